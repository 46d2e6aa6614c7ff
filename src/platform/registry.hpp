#pragma once
// Read access to HKEY_LOCAL_MACHINE. On Linux the Windows games run under Wine,
// so the machine hive is the Wine prefix's "system.reg" ($WINEPREFIX, default
// ~/.wine), read with the registry's case-insensitive key and value names.
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kv_launcher_lib::platform {

// What the keys opened together share while Wine answers for them.
struct RegistryRead;

// One opened key: a snapshot of its values, taken when it was opened.
class RegistryKey {
 public:
  struct Value {
    unsigned type =
        0;  // REG_SZ = 1, REG_EXPAND_SZ = 2, REG_BINARY = 3, REG_DWORD = 4, REG_MULTI_SZ = 7
    std::string text;  // string types: UTF-8 with every NUL kept; others: raw bytes
  };

  RegistryKey(std::string path, std::map<std::string, Value> values,
              std::shared_ptr<RegistryRead> read = nullptr)
      : path_(std::move(path)), values_(std::move(values)), read_(std::move(read)) {}
  const std::string& path() const { return path_; }
  const Value* find(std::string_view name) const;

 private:
  friend std::optional<RegistryKey> open_subkey(const RegistryKey& key, std::string_view name);

  std::string path_;                     // as the caller named it
  std::map<std::string, Value> values_;  // keyed by lower-cased name ("" = default value)
  std::shared_ptr<RegistryRead> read_;   // shared with the key it was opened from
};

// Opens a key below HKEY_LOCAL_MACHINE for reading ("SOFTWARE\WOW6432Node\...",
// backslash-separated, any letter case). None when it does not exist. On Linux,
// while the prefix's wineserver runs, the key is asked of it (`wine reg export`),
// since the server writes what programs stored to the file only up to half a
// minute later; the file answers when no server runs or the server gives no
// answer. A key and the subkeys opened from it wait at most 5 seconds in all
// for the server, and once it has not answered in time it is not asked again
// for them.
std::optional<RegistryKey> open_local_machine_key(std::string_view path);
std::optional<RegistryKey> open_subkey(const RegistryKey& key, std::string_view name);

// A string value (REG_SZ, REG_EXPAND_SZ unexpanded, REG_MULTI_SZ with its strings
// joined by line feeds) without trailing NULs. None when missing or of another type.
std::optional<std::string> read_string_value(const RegistryKey& key, std::string_view name);

// Where a Windows path that a registry value holds lies on this machine. On Linux
// "X:\..." is looked up through the prefix's drive mapping (dosdevices, with
// drive_c for C:) and its components are matched in any letter case, the way Wine
// opens files; any other text is taken as a native path unchanged.
std::filesystem::path path_from_registry(std::string_view windows_path);

// The Wine prefix on Linux: $WINEPREFIX, else ~/.wine. None when WINEPREFIX is
// relative (Wine refuses to run with it) or there is no home folder.
std::optional<std::filesystem::path> wine_prefix_dir();
// The hive file read on Linux, "system.reg" in the prefix.
std::optional<std::filesystem::path> wine_system_registry_file();

}  // namespace kv_launcher_lib::platform
