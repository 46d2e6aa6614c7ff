/*
 * Slugs are found by scanning TITLES, whose compile-time checks keep them distinct, so at most one
 * row matches.
 */
#include "catalogue/known_title.hpp"

#include "catalogue/title_info.hpp"

namespace kv_launcher_lib::catalogue {

std::optional<KnownTitle> parse_game_id(std::string_view text) {
  for (const TitleInfo& info : TITLES) {
    if (info.slug == text) return info.title;
  }
  return std::nullopt;
}

std::string_view title_slug(KnownTitle title) {
  // title_info indexes by enumerator number, so `title` must be a real enumerator.
  return title_info(title).slug;
}

std::string_view title_display_name(KnownTitle title) {
  return title_info(title).display_name;
}

}  // namespace kv_launcher_lib::catalogue
