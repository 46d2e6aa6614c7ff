// The install plan from what the two folders hold, without touching a disk.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_updater/install_plan.hpp"

namespace gu = kv_launcher_lib::game_updater;
using gu::FileAction;
using gu::PathKind;

namespace {

constexpr PathKind MISSING = PathKind::Missing;
constexpr PathKind FILE_ = PathKind::File;
constexpr PathKind FOLDER = PathKind::Folder;

}  // namespace

TEST(PlanInstall, ReplacesSavesAndAddsByWhatEachFolderHolds) {
  struct Case {
    const char* what;
    // Each entry gives the path, what the game folder holds there and then what the unpacked
    // update holds.
    std::vector<gu::SurveyedPath> listed;
    PathKind version_file;
    std::vector<gu::PlannedFile> files;
    // False when the version file is missing or is already saved as a replaced file, so that it is
    // not moved twice.
    bool saves_version_file;
  };
  const Case cases[] = {
      {"replaced and added keep the unpacking's order",
       {{"b.pak", FILE_, FILE_}, {"data/new.pak", MISSING, FILE_}, {"a.pak", FILE_, FILE_}},
       FILE_,
       {{"b.pak", FileAction::Replace},
        {"data/new.pak", FileAction::Add},
        {"a.pak", FileAction::Replace}},
       true},
      {"nothing listed: only the version file is saved", {}, FILE_, {}, true},
      {"no version file to save",
       {{"a.pak", FILE_, FILE_}},
       MISSING,
       {{"a.pak", FileAction::Replace}},
       false},
      {"the update brings a folder or nothing: the game's file stays",
       {{"dir", FILE_, FOLDER}, {"ghost", FILE_, MISSING}, {"both", MISSING, MISSING}},
       MISSING,
       {},
       false},
      {"a folder in the game where a file goes is not saved",
       {{"dir", FOLDER, FILE_}},
       MISSING,
       {{"dir", FileAction::Add}},
       false},
      {"a path listed twice is planned once",
       {{"a.pak", FILE_, FILE_}, {"./a.pak", FILE_, FILE_}, {"x/../a.pak", FILE_, FILE_}},
       MISSING,
       {{"a.pak", FileAction::Replace}},
       false},
      {"a listed version file is saved as a replaced file, not twice",
       {{"version", FILE_, FILE_}},
       FILE_,
       {{"version", FileAction::Replace}},
       false},
      {"a listed version file the update does not bring is still saved",
       {{"version", FILE_, MISSING}},
       FILE_,
       {},
       true},
      {"a version folder in the way of a listed version file goes into the backup",
       {{"version", FOLDER, FILE_}},
       FOLDER,
       {{"version", FileAction::Add}},
       true},
  };
  // A file in the update decides whether a path is planned at all; what the game holds then picks
  // Replace for a file and Add for a folder or nothing. For example, FOLDER with FILE_ gives Add,
  // and FILE_ with MISSING gives no entry.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The folder list stays empty here, as these cases look just at files and the version.
    gu::InstallSurvey survey{c.listed, c.version_file, {}};
    // Nothing needs to exist at these paths; plan_install works from the survey and passes both
    // folders and the version through.
    const auto plan = gu::plan_install("/games/Grid", "/tmp/unpacked", survey, "2.0");
    EXPECT_EQ(plan.files, c.files);
    EXPECT_EQ(plan.saves_version_file, c.saves_version_file);
    EXPECT_EQ(plan.version, "2.0");
    EXPECT_EQ(plan.install_dir, "/games/Grid");
    EXPECT_EQ(plan.unpacked_dir, "/tmp/unpacked");
  }
}

TEST(PlanInstall, ReplacedAndAddedSplitThePlannedFiles) {
  gu::InstallSurvey survey{
      {{"a", FILE_, FILE_}, {"b", MISSING, FILE_}, {"c", FILE_, FILE_}, {"d", FOLDER, FILE_}},
      MISSING,
      {}};
  const auto plan = gu::plan_install("/g", "/u", survey, "");
  using Paths = std::vector<std::filesystem::path>;
  // d counts as added although the game has a folder of that name, since only an existing file is
  // replaced. Both lists keep the survey's order.
  EXPECT_EQ(plan.replaced(), (Paths{"a", "c"}));
  EXPECT_EQ(plan.added(), (Paths{"b", "d"}));
}

TEST(PlanInstall, FoldersTheGameLacksAboveAddedFilesAreNewParentsFirst) {
  gu::InstallSurvey survey{
      {{"data/new/deep/a.pak", MISSING, FILE_},
       {"data/new/b.pak", MISSING, FILE_},
       {"data/c.pak", FILE_, FILE_},
       {"x/y.pak", MISSING, FILE_}},
      MISSING,
      {{"data", FOLDER}, {"data/new", MISSING}, {"data/new/deep", MISSING}, {"x", FOLDER}}};
  const auto plan = gu::plan_install("/g", "/u", survey, "");
  // data/new is listed once although two added files lie below it; data and x exist already and
  // are left out. Removing the new folders again has to go in the reverse order.
  EXPECT_EQ(plan.new_folders, (std::vector<std::filesystem::path>{"data/new", "data/new/deep"}));
}
