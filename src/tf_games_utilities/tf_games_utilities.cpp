/*
 * Resets one of a user's two save files: the customchar file is moved to a backup name and
 * replaced by a built-in default, the transprofile file is deleted. reset_profile_file parses the
 * game id, lets reset_with do the work and turns its result, or an exception, into a notification.
 * reset_with picks the save folder, from the install path in the database or from the user's
 * Documents, and then acts on the file there. The default bytes start in
 * default_customchar_record, are hashed and compressed by build_default_customchar, and are kept
 * by default_customchar for later resets.
 */
#include "tf_games_utilities/tf_games_utilities.hpp"

#include <stdio.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>
#include <span>

#include <fmt/format.h>
#include <openssl/evp.h>
#include <zlib.h>

#include "base/logging.hpp"
#include "base/text/os_error.hpp"
#include "base/text/utf8.hpp"
#include "base/try.hpp"
#include "catalogue/known_title.hpp"
#include "platform/file.hpp"
#include "platform/user.hpp"

namespace kv_launcher_lib::tf_games_utilities {
namespace {

constexpr std::string_view TARGET = "kv_launcher_lib::tf_games_utilities";
namespace fs = std::filesystem;
using base::NotificationLevel;

// The game's tagged property list, little-endian throughout.
class RecordWriter {
 public:
  // The shifts work on an unsigned copy and put the low byte first whatever the host's byte order:
  // 98 comes out as 62 00 00 00 in hex.
  void i32(std::int32_t v) {
    auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
  }
  void f32(float v) {
    std::uint32_t u = 0;
    // Copies the bit pattern rather than converting the value: 1.0f is 0x3F800000 and comes out as
    // 00 00 80 3F.
    std::memcpy(&u, &v, sizeof u);
    i32(static_cast<std::int32_t>(u));
  }
  // The length counts the closing zero byte, so "Sprint" is written as 7, six letters and a zero,
  // 11 bytes in all. An empty string is the length 0 alone, with no zero byte after it.
  void text(std::string_view s) {
    if (s.empty()) {
      i32(0);
      return;
    }
    i32(static_cast<std::int32_t>(s.size() + 1));
    bytes_.insert(bytes_.end(), s.begin(), s.end());
    bytes_.push_back(0);
  }
  // A name is a text with a zero integer behind it: "None" takes 4 + 5 + 4 = 13 bytes.
  void name(std::string_view s) {
    text(s);
    i32(0);
  }
  void raw(const std::vector<std::uint8_t>& b) { bytes_.insert(bytes_.end(), b.begin(), b.end()); }
  // The size field covers the value alone, not the names or the zero that follows the size. That
  // is why callers build the value in a writer of its own first: its length has to be known before
  // its bytes are appended.
  void property(std::string_view prop_name, std::string_view type, const RecordWriter& value) {
    name(prop_name);
    name(type);
    i32(static_cast<std::int32_t>(value.bytes_.size()));
    i32(0);
    raw(value.bytes_);
  }
  void str_property(std::string_view n, std::string_view v) {
    RecordWriter w;
    w.text(v);
    property(n, "StrProperty", w);
  }
  // The value is written as a name, not a text, so "TF_Robot" gives a size of 17 (4 + 9 + 4) where
  // a text would give 13.
  void byte_property(std::string_view n, std::string_view v) {
    RecordWriter w;
    w.name(v);
    property(n, "ByteProperty", w);
  }
  // Differs from text_array in the zero integer after each item, though both carry the type
  // "ArrayProperty". The type does not tell them apart, so the right method must be picked for
  // each property.
  void name_array(std::string_view n, std::initializer_list<std::string_view> items) {
    RecordWriter w;
    w.i32(static_cast<std::int32_t>(items.size()));
    for (auto i : items) w.name(i);
    property(n, "ArrayProperty", w);
  }
  void text_array(std::string_view n, std::initializer_list<std::string_view> items) {
    RecordWriter w;
    w.i32(static_cast<std::int32_t>(items.size()));
    for (auto i : items) w.text(i);
    property(n, "ArrayProperty", w);
  }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

// The views and lists own nothing. A list's elements live as long as the object it was
// brace-initialised in, so a copied row must not outlive its original; the static table in
// default_customchar_record meets this.
struct DefaultCharacter {
  std::string_view friendly_name, character_name, specialty, chassis;
  std::initializer_list<std::string_view> parts;
  std::string_view robot_voice, decepticon_swatch;
  std::initializer_list<std::string_view> weapons;
  bool weapon_upgrades;  // two empty slots, or none
  std::string_view ability, vehicle_weapon;
  float metallicness;
};

RecordWriter character_list(const DefaultCharacter& c) {
  RecordWriter w;
  w.str_property("FriendlyName", c.friendly_name);
  w.str_property("CharacterName", c.character_name);
  w.byte_property("CharacterType", "CType_Invalid");
  w.str_property("Specialty", c.specialty);
  w.name_array("Factions", {"kFactionAutobot", "kFactionDecepticon"});
  w.text_array("ChassisTypes", {c.chassis, c.chassis});
  {
    RecordWriter v;
    // Same layout as text_array: a count, 7 for each row of the table, then the strings.
    v.i32(static_cast<std::int32_t>(c.parts.size()));
    for (auto p : c.parts) v.text(p);
    w.property("Parts", "ArrayProperty", v);
  }
  w.str_property("RobotVoice", c.robot_voice);
  w.str_property("MeleeAttachment", "IonBlade");
  w.text_array("ColorSwatches", {"AutobotSwatch121", c.decepticon_swatch});
  w.text_array("PrimaryColors", {});
  w.text_array("SecondaryColors", {});
  w.byte_property("StartingForm", "TF_Robot");
  w.byte_property("RevivedForm", "TF_Robot");
  w.text_array("Skills", {});
  {
    RecordWriter v;
    v.i32(static_cast<std::int32_t>(c.weapons.size()));
    for (auto p : c.weapons) v.text(p);
    w.property("WeaponTypes", "ArrayProperty", v);
  }
  // Two empty slots are not the same as none: the first gives a 12-byte value (count 2 and two
  // zero lengths), the second a 4-byte value (count 0).
  if (c.weapon_upgrades)
    w.text_array("WeaponUpgrades", {"", ""});
  else
    w.text_array("WeaponUpgrades", {});
  w.text_array("Abilities", {c.ability, "Sprint"});
  w.text_array("VehicleWeapons", {c.vehicle_weapon});
  {
    RecordWriter v;
    v.f32(c.metallicness);
    w.property("Metallicness", "FloatProperty", v);
  }
  // No length is written ahead of a character, so this name is what marks its end before the next
  // one starts.
  w.name("None");
  return w;
}

// File layout: digest at offset 0, unpacked size at 20, packed size at 24, zlib stream from 28 on.
// With a 1074-byte file the stream takes 1046 bytes.
std::vector<std::uint8_t> build_default_customchar() {
  std::vector<std::uint8_t> record = default_customchar_record();
  // compressBound gives the worst case, so the buffer is large enough for any outcome. compress2
  // then overwrites packed_size with the length it used, and the resize below cuts the unused tail
  // that would otherwise end up in the file.
  uLongf packed_size = compressBound(static_cast<uLong>(record.size()));
  std::vector<std::uint8_t> packed(packed_size);
  // Level 6 is the one zlib's default stands for; another level could change the packed bytes and
  // their count.
  if (compress2(packed.data(), &packed_size, record.data(), static_cast<uLong>(record.size()), 6) !=
      Z_OK) {
    return {};
  }
  packed.resize(packed_size);

  std::array<std::uint8_t, 20> sha1{};
  unsigned int len = 0;
  // The digest is taken over the unpacked record, not over the zlib stream.
  EVP_Digest(record.data(), record.size(), sha1.data(), &len, EVP_sha1(), nullptr);

  std::vector<std::uint8_t> out(sha1.begin(), sha1.end());
  // Both sizes go out low byte first, unpacked before packed: 6179 is 0x1823 and becomes 23 18 00
  // 00.
  for (std::uint32_t v :
       {static_cast<std::uint32_t>(record.size()), static_cast<std::uint32_t>(packed.size())}) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  out.insert(out.end(), packed.begin(), packed.end());
  return out;
}

// Both kinds of slash are refused on every platform, and ".." is refused anywhere in the name:
// "a..b" fails while "a.b" passes.
bool has_forbidden_part(const std::string& name) {
  return name.find('/') != std::string::npos || name.find('\\') != std::string::npos ||
         name.find('\0') != std::string::npos || name.find("..") != std::string::npos;
}

// Writes the default file: create (or truncate) and write the whole buffer.
std::expected<void, std::string> write_default_customchar(const fs::path& file) {
  auto fd = platform::create_file(file, platform::Create::Replace, 0666);
  if (!fd) {
    return std::unexpected(fmt::format("Failed to create new customchar file: {}",
                                       base::text::os_error_text(fd.error())));
  }
  auto data = default_customchar();
  if (auto w = platform::write_all(*fd, std::as_bytes(std::span(data))); !w) {
    return std::unexpected(fmt::format("Failed to write default customchar: {}",
                                       base::text::os_error_text(w.error())));
  }
  return {};
}

// Error texts returned from here reach the user unchanged as the notification, so they must read
// well on their own.
std::expected<void, std::string> reset_with(db::Database& db, catalogue::KnownTitle title,
                                            ProfileFile file,
                                            std::chrono::system_clock::time_point now) {
  auto row = db.get_game_entry(std::string(catalogue::title_slug(title)));
  // Two layers to check: the outer one fails when the query does, the inner one is empty when the
  // title has no row.
  if (!row) return std::unexpected(fmt::format("Database error: {}", row.error().message));
  if (!*row) return std::unexpected("Game not found in database");

  const std::string username = TRY(windows_username());
  base::debug(TARGET, "username is {}", username);

  fs::path install_candidate;
  if ((*row)->local_path) {
    fs::path trans = platform::join_any_case(fs::path(*(*row)->local_path), "TransGame");
    install_candidate = platform::join_any_case(trans, "SaveData");
  }

  auto profile = platform::user_profile_dir();
  if (!profile)
    return std::unexpected(fmt::format("Failed to resolve Documents path: {}", profile.error()));
  fs::path documents_candidate =
      *profile / "Documents" / "My Games" / "TransformersFOC" / "TransGame" / "SaveData";

  // The install folder wins when both qualify. Either file qualifies a folder, not just the one
  // being reset: if the install folder holds only the customchar file, a transprofile reset stays
  // there and finds nothing to delete.
  fs::path folder;
  if (is_valid_savedata_dir(install_candidate, username)) {
    base::debug(TARGET, "Using install path: {}", install_candidate.string());
    folder = install_candidate;
  } else if (is_valid_savedata_dir(documents_candidate, username)) {
    base::debug(TARGET, "Using documents path: {}", documents_candidate.string());
    folder = documents_candidate;
  } else {
    base::debug(TARGET, "No valid savedata path found, defaulting to documents_path");
    folder = documents_candidate;
  }

  fs::path target =
      folder / (username + (file == ProfileFile::Customchar ? ".customchar" : ".transprofile"));
  bool present = platform::entry_exists(target);

  if (file == ProfileFile::Customchar) {
    if (!present) {
      if (auto w = write_default_customchar(target); !w) return w;
      base::debug(TARGET, "Created new customchar file: {}", target.string());
      return {};
    }
    // One-second names collide when resets come quickly; the earlier backup
    // holds the user's own file and must survive, so a free name is taken.
    std::string stamped = customchar_backup_name(username, now);
    // The counter goes between the time and the extension, so a second backup in the same second
    // ends in "_2.BAK".
    std::string stem = stamped.substr(0, stamped.size() - 4);  // without ".BAK"
    const auto exists = std::make_error_code(std::errc::file_exists);
    // Starts out as the "file exists" error so that the loop condition holds on the first pass.
    platform::FileResult renamed = std::unexpected(exists);
    fs::path backup;
    // Only a taken name leads to another try; any other error ends the loop at once and is
    // reported below. If the plain name and "_2" are taken, the third pass uses "_3". After 1000
    // taken names the reset fails with the user's file still in place.
    for (int n = 1; n <= 1000 && !renamed && renamed.error() == exists; ++n) {
      backup = folder / (n == 1 ? stamped : fmt::format("{}_{}.BAK", stem, n));
      renamed = platform::rename_no_replace(target, backup);
    }
    if (!renamed)
      return std::unexpected(fmt::format("Failed to rename customchar file: {}",
                                         base::text::os_error_text(renamed.error())));
    base::debug(TARGET, "Customchar backed up to {}", backup.string());
    // Must come after the successful rename: writing the default truncates whatever is at the
    // target.
    if (auto w = write_default_customchar(target); !w) return w;
    base::debug(TARGET, "Created default customchar file: {}", target.string());
    return {};
  }

  // A missing file counts as success, so repeating the reset does no harm and the user still sees
  // the "cleared" message.
  if (!present) {
    base::debug(TARGET, "Transprofile not found, nothing to delete");
    return {};
  }
  std::error_code ec;
  // The error_code form reports failure as a value instead of throwing. A file that vanished since
  // the check above sets no error and also counts as deleted.
  fs::remove(target, ec);
  if (ec)
    return std::unexpected(
        fmt::format("Failed to delete config profile: {}", base::text::os_error_text(ec.value())));
  base::debug(TARGET, "Transprofile deleted: {}", target.string());
  return {};
}

}  // namespace

// Rows are written in table order. Editing them changes the digest and the packed bytes, which
// build_default_customchar works out again; the byte counts in the header's comments do not follow
// by themselves.
std::vector<std::uint8_t> default_customchar_record() {
  static const DefaultCharacter characters[] = {
      {"Destroyer 1",
       "Leader1",
       "Leader",
       "CustomLeader",
       {"LeaderArmLo5", "LeaderArmUp5", "LeaderChest15", "LeaderHead7", "LeaderLegs5",
        "ScoutWheels1", "DecalSetNone"},
       "LeaderVoice2",
       "DecepticonSwatch111",
       {"Bazooka", "HomingRocket"},
       true,
       "Barrier",
       "RocketVehicle",
       0.46155378f},
      {"Titan 1",
       "Soldier1",
       "Soldier",
       "CustomSoldier",
       {"SoldierArmLo1", "SoldierArmUp6", "SoldierChest1", "SoldierHead12", "SoldierLegs14",
        "SoldierCannon3", "DecalSetNone"},
       "SoldierVoice1",
       "DecepticonSwatch111",
       {"HeavyMG", "DrainGun"},
       true,
       "Whirlwind",
       "TankCannon",
       0.68924302f},
      {"Scientist 1",
       "Scientist1",
       "Scientist",
       "CustomScientist",
       {"ScientistArmLo7", "ScientistArmUp6", "ScientistChest12", "ScientistHead12",
        "ScientistLegs3", "ScientistWings6", "DecalSetNone"},
       "ScientistVoice2",
       "DecepticonSwatch111",
       {"AssaultRifle", "TracerDart"},
       false,
       "HealBeam",
       "HomingRocketVehicle",
       0.55258965f},
      {"Infiltrator 1",
       "Scout1",
       "Scout",
       "CustomCar",
       {"ScoutArmLo7", "ScoutArmUp1", "ScoutChest1", "ScoutHead7", "ScoutLegs2", "ScoutWheels2",
        "DecalSetNone"},
       "ScoutVoice3",
       "DecepticonSwatch110",
       {"Shotgun", "HeavyPistol"},
       true,
       "Cloaking",
       "AssaultRifleVehicle",
       1.0f},
  };
  RecordWriter rec;
  rec.i32(0);
  RecordWriter chars;
  // The count is written by hand and must equal the number of rows in the table.
  chars.i32(4);
  for (const auto& c : characters) chars.raw(character_list(c).bytes());
  rec.property("Characters", "ArrayProperty", chars);
  RecordWriter version;
  version.i32(98);
  rec.property("DataVersion", "IntProperty", version);
  rec.name("None");
  return rec.bytes();
}

std::span<const std::uint8_t> default_customchar() {
  // A function-local static is initialised once even when several threads arrive together, and the
  // returned span stays valid because the vector is never changed afterwards.
  static const std::vector<std::uint8_t> bytes = build_default_customchar();
  return bytes;
}

std::expected<std::string, std::string> windows_username() {
  auto name = platform::user_name();
  // The order matters: the name is read only once it is known to exist. All three causes give the
  // same message.
  if (!name || !base::text::is_valid_utf8(*name) || has_forbidden_part(*name)) {
    return std::unexpected("Could not determine Windows username");
  }
  return *name;
}

bool is_valid_savedata_dir(const fs::path& folder, const std::string& username) {
  if (!platform::entry_exists(folder)) return false;
  return platform::entry_exists(folder / (username + ".transprofile")) ||
         platform::entry_exists(folder / (username + ".customchar"));
}

std::string customchar_backup_name(const std::string& username,
                                   std::chrono::system_clock::time_point when) {
  // localtime_r fills the caller's own struct, so concurrent calls do not share a buffer. The
  // stamp is 19 characters and a zero, which fits in 32, and it uses no colons, which Windows
  // forbids in file names. reset_with relies on ".BAK" being the last four characters.
  std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  ::localtime_r(&t, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H-%M-%S", &local);
  return username + ".customchar" + stamp + ".BAK";
}

std::expected<void, std::string> reset_profile_file(
    const base::Notifier& notifier, db::Database& db, const std::string& id, ProfileFile file,
    std::optional<std::chrono::system_clock::time_point> now) {
  auto title = catalogue::parse_game_id(id);
  if (!title) {
    // Returns right after this, so the notification at the end is not sent as well.
    notifier.notify(NotificationLevel::Error, "Invalid game id");
    return std::unexpected("Invalid game id");
  }
  std::expected<void, std::string> result;
  // Turns exceptions from the path, database or file work into an ordinary error, so that the user
  // is still notified.
  try {
    result = reset_with(db, *title, file, now.value_or(std::chrono::system_clock::now()));
  } catch (const std::exception& e) {
    result = std::unexpected(std::string(e.what()));
  }
  if (result) {
    notifier.notify(NotificationLevel::Success, file == ProfileFile::Customchar
                                                    ? "Customchar has been cleared"
                                                    : "Transprofile has been cleared");
  } else {
    notifier.notify(NotificationLevel::Error, result.error());
  }
  return result;
}

}  // namespace kv_launcher_lib::tf_games_utilities
