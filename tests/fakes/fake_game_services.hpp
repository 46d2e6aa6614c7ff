#pragma once
// Stand-in game-services API under "/api/v2": player counts that move a little
// with every request, and open sessions of the four titles that list them,
// with `extra_data` in the shapes the page meets (objects, empty and odd
// values, a text, none at all).
#include <httplib.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/title_info.hpp"

namespace kv_test {

inline void serve_game_services(httplib::Server& server) {
  auto requests = std::make_shared<std::atomic<unsigned>>(0);
  server.Get("/api/v2/data/players_count", [requests](const httplib::Request&,
                                                      httplib::Response& res) {
    unsigned n = (*requests)++;
    // Every title id the launcher knows, EndWar's 0 included, and one it does not;
    // a few titles are busier than others.
    const std::map<unsigned, unsigned> busy = {{18341, 412}, {5173, 238},  {4968, 96},
                                               {4923, 51},   {25000, 143}, {30000, 77}};
    std::vector<unsigned> ids;
    for (const auto& info : kv_launcher_lib::catalogue::TITLES) ids.push_back(info.online_title_id);
    ids.push_back(99999);
    std::string body = "[";
    for (unsigned id : ids) {
      if (body.size() > 1) body += ",";
      const auto found = busy.find(id);
      unsigned players = (found == busy.end() ? 5 : found->second) + (n * 7 + id) % 13;
      body += "{\"id\":" + std::to_string(id) + ",\"num_of_players\":" + std::to_string(players) +
              ",\"name\":\"title " + std::to_string(id) + "\"}";
    }
    res.set_content(body + "]", "application/json");
  });
  server.Get(R"(/api/v2/titles/([^/]+)/sessions)", [](const httplib::Request& req,
                                                      httplib::Response& res) {
    const std::string key = req.matches[1];
    const char* data = nullptr;
    if (key == "tfcfoc_pc") {
      data = R"([{"id":9001,"game_type":5,"max_players":10,"players":7,
                  "extra_data":{"map_name":"Kaon","start_time":"2026-12-17T08:00:00Z"}},
                 {"id":"9002","game_type":1,"max_players":10,"players":2,"extra_data":{"map_name":""}},
                 {"id":9003,"game_type":3,"max_players":8,"players":8,"extra_data":null}])";
    } else if (key == "tfcwfc_pc") {
      data = R"([{"id":"wfc-17","game_type":4,"max_players":10,"players":4,
                  "extra_data":{"map_name":"Iacon","start_time":"2026-12-17T07:45:00Z","region":"eu"}},
                 {"id":"wfc-18","game_type":8,"max_players":6,"players":1,"extra_data":{"map_name":42}}])";
    } else if (key == "gh3_pc") {
      data = R"([{"id":310,"game_type":0,"max_players":4,"players":2,
                  "extra_data":{"host_username":"Riffmaster","difficulty":3,"game_mode":1,"number_of_songs":5}},
                 {"id":311,"game_type":0,"max_players":2,"players":1}])";
    } else if (key == "nfs_c_pc") {
      data = R"([{"id":"c-1","game_type":2,"max_players":8,"players":5,
                  "extra_data":{"game_type":"sprint","track":"Kempton Docks","game_mode":"quick_race","car_tier":2}},
                 {"id":"c-2","game_type":1,"max_players":8,"players":3,
                  "extra_data":{"game_type":"Circuit","car_tier":null,"crew":["Nikki","Sal"]}},
                 {"id":"c-3","game_type":6,"max_players":4,"players":4,"extra_data":{"track":"   "}},
                 {"id":"c-4","game_type":3,"max_players":2,"players":1,"extra_data":"lobby"}])";
    }
    if (data == nullptr) {
      res.status = 404;
      res.set_content("unknown title", "text/plain");
      return;
    }
    std::string sessions = data;
    // "amount" is the number of sessions, as the real API reports it.
    unsigned amount = 0;
    for (std::size_t at = 0; (at = sessions.find("\"max_players\"", at)) != std::string::npos; ++at)
      ++amount;
    res.set_content("{\"amount\":" + std::to_string(amount) + ",\"data\":" + sessions + "}",
                    "application/json");
  });
}

}  // namespace kv_test
