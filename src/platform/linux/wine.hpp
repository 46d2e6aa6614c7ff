#pragma once
// What the Linux side knows about Wine, which runs the Windows games: where its
// loader is, whether it runs 32-bit programs, and whether a wineserver holds a
// prefix's registry in memory.
#include <filesystem>
#include <optional>
#include <string_view>

namespace kv_launcher_lib::platform {

// Whether WINEPREFIX is set to a relative path, which Wine refuses to run with.
bool wineprefix_is_relative();

// The executable file `name` in the folders of PATH, found as posix_spawnp finds
// it (an empty entry is the current folder; without PATH the system's default).
std::optional<std::filesystem::path> find_on_path(std::string_view name);

enum class PeMachine { Unknown, I386, Amd64, Other };
// The machine type in a Windows executable's PE header; Unknown when the file
// cannot be read or is no PE image.
PeMachine pe_machine(const std::filesystem::path& exe);

// Whether the Wine started as `wine` can run 32-bit programs. It can when its
// loader is a 32-bit program, or a 64-bit one that has the i386 Windows modules
// beside its x86_64 ones (a WoW64 build); Debian's wrapper script runs
// /usr/lib/wine/wine (32-bit) when there is one, else /usr/lib/wine/wine64. A
// layout that tells neither counts as able: only what is known missing refuses.
bool wine_runs_32bit(const std::filesystem::path& wine);

// The folder of the wineserver that runs for `prefix`, wherever the installed
// Wine keeps it: server-<dev>-<inode> (the prefix folder's device and inode in
// hexadecimal) in /run/user/<uid>/wine (Debian's, when that folder exists), in
// the folder that the prefix's "wineserver" file names below $TMPDIR or /tmp
// (Debian's otherwise), or in /tmp/.wine-<uid> (upstream's). A server runs
// while its socket is there and it holds the lock file beside it. None when no
// server runs or the prefix cannot be examined.
std::optional<std::filesystem::path> running_wineserver_dir(const std::filesystem::path& prefix);
bool wineserver_running(const std::filesystem::path& prefix);

}  // namespace kv_launcher_lib::platform
