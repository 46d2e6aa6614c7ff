/*
 * Converts the names of an install plan to the bytes of a restore marker and back. Encoding
 * normalises the paths and does not check them; decoding checks each path and gives a record only
 * when the header, the entries and the end all hold, never a partial one. Both directions must
 * keep the same header, kind letters and NUL endings.
 */
#include "game_updater/restore_record.hpp"

#include "game_updater/backup.hpp"

namespace kv_launcher_lib::game_updater {
namespace {

namespace fs = std::filesystem;

// A header line, then one entry per name: a kind letter and the path, each
// ended by a NUL (no path can hold one), then an end entry, so a record cut
// short is told from a whole one.
constexpr std::string_view HEADER = "kv-launcher restore record 1\n";
constexpr char ADDED = 'A';
constexpr char REPLACED = 'R';
constexpr char FOLDER = 'D';
constexpr std::string_view END = "E";

// Checks one '/'-separated part at a time: "data/a.bin" passes, "data//a" and "data/" fail on an
// empty part, and "a/../b" fails even though it would resolve inside.
bool stays_inside(std::string_view path) {
  if (path.empty() || path.front() == '/') return false;
  std::size_t start = 0;
  bool first = true;
  for (;;) {
    const std::size_t slash = path.find('/', start);
    const std::string_view part = path.substr(start, slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    // Only the first part is compared, so a folder of that name deeper down is accepted.
    if (first && part == BACKUP_DIR_NAME) return false;
    first = false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

}  // namespace

std::vector<fs::path> RestoreRecord::partial_names() const {
  std::vector<fs::path> out;
  for (const auto* list : {&added, &replaced}) {
    // += extends the file name itself, where /= would add a path component.
    for (const auto& p : *list) out.push_back(fs::path(p) += PARTIAL_FILE_SUFFIX);
  }
  return out;
}

RestoreRecord restore_record_of(const InstallPlan& plan) {
  return {plan.added(), plan.replaced(), plan.new_folders};
}

std::string encode_restore_record(const RestoreRecord& record) {
  std::string out(HEADER);
  auto put = [&](char kind, const std::vector<fs::path>& paths) {
    for (const auto& p : paths) {
      out += kind;
      // The generic form uses '/', which stays_inside splits on. Normalising keeps a trailing
      // slash, and decoding would refuse such a path.
      out += p.lexically_normal().generic_string();
      out += '\0';
    }
  };
  put(ADDED, record.added);
  put(REPLACED, record.replaced);
  put(FOLDER, record.new_folders);
  out += END;
  out += '\0';
  return out;
}

std::optional<RestoreRecord> decode_restore_record(std::string_view bytes) {
  if (!bytes.starts_with(HEADER)) return std::nullopt;
  bytes.remove_prefix(HEADER.size());
  RestoreRecord record;
  for (;;) {
    const std::size_t end = bytes.find('\0');
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view entry = bytes.substr(0, end);
    bytes.remove_prefix(end + 1);
    if (entry == END) return bytes.empty() ? std::optional(record) : std::nullopt;
    // The empty test must come first: substr(1) throws on an empty entry.
    if (entry.empty() || !stays_inside(entry.substr(1))) return std::nullopt;
    const fs::path path(std::string(entry.substr(1)));
    switch (entry.front()) {
      case ADDED: record.added.push_back(path); break;
      case REPLACED: record.replaced.push_back(path); break;
      case FOLDER: record.new_folders.push_back(path); break;
      default: return std::nullopt;
    }
  }
}

}  // namespace kv_launcher_lib::game_updater
