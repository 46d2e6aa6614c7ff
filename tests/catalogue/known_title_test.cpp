/*
 * Pins the link between KnownTitle values and their slugs in both directions. Parsing has to
 * accept the exact slug and turn away near misses in case, spacing or wording. The loops run over
 * ALL_TITLES, so a title added there is checked without a change here.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "catalogue/known_title.hpp"

using namespace kv_launcher_lib::catalogue;

TEST(GameCatalogue, ParsesOnlyExactSlugs) {
  struct Case {
    const char* text;
    std::optional<KnownTitle> expected;
  };
  const Case cases[] = {
      {"grid", KnownTitle::Grid},
      {"GRID", std::nullopt},
      {"Grid", std::nullopt},
      {" grid", std::nullopt},
      {"grid ", std::nullopt},
      {"", std::nullopt},
      {"transformers_fall_of_cybertron", KnownTitle::TransformersFallOfCybertron},
      {"transformers_war_for_cybertron", KnownTitle::TransformersWarForCybertron},
      {"transformers_fall_for_cybertron", std::nullopt},
      {"Need for Speed: Carbon", std::nullopt},
      {"tom_clancys_endwar", KnownTitle::TomClancysEndwar},
      {"4", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_game_id(c.text), c.expected) << '"' << c.text << '"';
}

TEST(GameCatalogue, SlugsAndNamesRoundTripAndListOrder) {
  // The parsed optional is compared with a plain title, so a slug the parser does not know fails
  // here as well.
  for (KnownTitle t : ALL_TITLES) EXPECT_EQ(parse_game_id(title_slug(t)), t);
  EXPECT_EQ(title_display_name(KnownTitle::TomClancysEndwar), "Tom Clancy's EndWar");
  // Only the two ends of the order are pinned.
  EXPECT_EQ(LISTED_TITLES.front(), KnownTitle::TomClancysGhostReconFutureSoldier);
  EXPECT_EQ(LISTED_TITLES.back(), KnownTitle::NeedForSpeedCarbon);
  // Every known title but EndWar is listed, each once.
  for (KnownTitle t : ALL_TITLES) {
    const auto times = std::ranges::count(LISTED_TITLES, t);
    EXPECT_EQ(times, t == KnownTitle::TomClancysEndwar ? 0 : 1) << title_slug(t);
  }
}
