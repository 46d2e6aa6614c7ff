#include "catalogue/known_title.hpp"

namespace kv_launcher_lib::catalogue {
namespace {

struct TitleNames {
  std::string_view slug;
  std::string_view display;
};

constexpr std::array<TitleNames, TITLE_COUNT> NAMES = {{
    {"transformers_fall_of_cybertron", "Transformers: Fall of Cybertron"},
    {"transformers_war_for_cybertron", "Transformers: War for Cybertron"},
    {"transformers_revenge_of_the_fallen", "Transformers: Revenge of the Fallen"},
    {"guitar_hero_3", "Guitar Hero III"},
    {"grid", "GRID"},
    {"singularity", "Singularity"},
    {"tom_clancys_endwar", "Tom Clancy's EndWar"},
    {"tom_clancys_ghost_recon_future_soldier", "Tom Clancy's Ghost Recon: Future Soldier"},
    {"need_for_speed_carbon", "Need for Speed: Carbon"},
}};

}  // namespace

std::optional<KnownTitle> parse_game_id(std::string_view text) {
  for (KnownTitle t : ALL_TITLES) {
    if (NAMES[title_index(t)].slug == text) return t;
  }
  return std::nullopt;
}

std::string_view title_slug(KnownTitle title) {
  return NAMES[title_index(title)].slug;
}

std::string_view title_display_name(KnownTitle title) {
  return NAMES[title_index(title)].display;
}

}  // namespace kv_launcher_lib::catalogue
