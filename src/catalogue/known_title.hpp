#pragma once
// The closed set of games the launcher knows. Outside the process a title is
// always written as its slug.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kv_launcher_lib::catalogue {

enum class KnownTitle : std::uint8_t {
  TransformersFallOfCybertron = 0,
  TransformersWarForCybertron = 1,
  TransformersRevengeOfTheFallen = 2,
  GuitarHero3 = 3,
  Grid = 4,
  Singularity = 5,
  TomClancysEndwar = 6,
  TomClancysGhostReconFutureSoldier = 7,
  NeedForSpeedCarbon = 8,
};

// Whether `t` is one of the enumerators above. A title added there without its
// case here does not compile, so the count below cannot fall behind.
#pragma GCC diagnostic push
#pragma GCC diagnostic error "-Wswitch"
constexpr bool is_enumerated(KnownTitle t) {
  switch (t) {
    case KnownTitle::TransformersFallOfCybertron:
    case KnownTitle::TransformersWarForCybertron:
    case KnownTitle::TransformersRevengeOfTheFallen:
    case KnownTitle::GuitarHero3:
    case KnownTitle::Grid:
    case KnownTitle::Singularity:
    case KnownTitle::TomClancysEndwar:
    case KnownTitle::TomClancysGhostReconFutureSoldier:
    case KnownTitle::NeedForSpeedCarbon: return true;
  }
  return false;
}
#pragma GCC diagnostic pop

// The titles are numbered from 0 without a gap, so they are as many as the
// first number that is none of them.
inline constexpr std::size_t TITLE_COUNT = [] {
  std::size_t n = 0;
  while (is_enumerated(static_cast<KnownTitle>(n))) ++n;
  return n;
}();

static_assert(
    [] {
      for (std::size_t n = TITLE_COUNT; n <= UINT8_MAX; ++n) {
        if (is_enumerated(static_cast<KnownTitle>(n))) return false;
      }
      return true;
    }(),
    "the titles are numbered from 0 without a gap");

// Every title in enumerator order; each has its row in TITLES (title_info.hpp).
inline constexpr std::array<KnownTitle, TITLE_COUNT> ALL_TITLES = [] {
  std::array<KnownTitle, TITLE_COUNT> all{};
  for (std::size_t i = 0; i < TITLE_COUNT; ++i) all[i] = static_cast<KnownTitle>(i);
  return all;
}();

// The game list's order; EndWar is known but never listed.
inline constexpr auto LISTED_TITLES = std::to_array<KnownTitle>({
    KnownTitle::TomClancysGhostReconFutureSoldier,
    KnownTitle::TransformersFallOfCybertron,
    KnownTitle::TransformersWarForCybertron,
    KnownTitle::Grid,
    KnownTitle::GuitarHero3,
    KnownTitle::TransformersRevengeOfTheFallen,
    KnownTitle::Singularity,
    KnownTitle::NeedForSpeedCarbon,
});

constexpr std::uint8_t title_index(KnownTitle t) {
  return static_cast<std::uint8_t>(t);
}

// Exact, case-sensitive match of the whole text against the slugs.
std::optional<KnownTitle> parse_game_id(std::string_view text);
std::string_view title_slug(KnownTitle title);
std::string_view title_display_name(KnownTitle title);

}  // namespace kv_launcher_lib::catalogue
