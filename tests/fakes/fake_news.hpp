#pragma once
// News replies of the stand-in update service: every title gets articles in
// English and German (one also in French), and one body carries markup-like
// text, line breaks and runs of spaces that the page must show as plain text.
#include <string>

namespace kv_test {

inline std::string fake_news_reply(const std::string& slug) {
  std::string data = R"([
    {"id":1203,"data":{
      "en":{"title":"Servers back online","body":"The maintenance is over.\nThanks for your patience, see you in the lobby!"},
      "de":{"title":"Server wieder online","body":"Die Wartung ist abgeschlossen.\nDanke für eure Geduld, wir sehen uns in der Lobby!"},
      "fr":{"title":"Serveurs de retour","body":"La maintenance est terminée.\nMerci de votre patience, rendez-vous dans le salon !"}}},
    {"id":1187,"data":{
      "de":{"title":"Patch 1.4 – Änderungen","body":"<b>Behoben:</b> Absturz beim Laden von Karten\n  - Matchmaking <i>schneller</i>\n  - Neue Karte: \"Kaon\"\n\n<script>alert('nur Text')</script>"},
      "en":{"title":"Patch 1.4 notes","body":"<b>Fixed:</b> crash when loading maps\n  - Faster <i>matchmaking</i>\n  - New map: \"Kaon\"\n\n<script>alert('just text')</script>"}}},
    {"id":1150,"data":{
      "en":{"title":"Community weekend","body":"Double XP all weekend long for )" +
                     slug + R"(."},
      "de":{"title":"Community-Wochenende","body":"Doppelte EP das ganze Wochenende in )" +
                     slug + R"(."}}}
  ])";
  return R"({"error":false,"msg":null,"data":)" + data + "}";
}

}  // namespace kv_test
