#pragma once
// A folder's regular files with their bytes, to compare whole trees.
#include <filesystem>
#include <map>
#include <string>

#include "support/signed_archive_builder.hpp"

namespace kv_test {

using Tree = std::map<std::string, std::string>;

// Every regular file below `root` (".kv_bak" included) with its bytes.
inline Tree snapshot(const std::filesystem::path& root) {
  Tree t;
  for (auto& e : std::filesystem::recursive_directory_iterator(root)) {
    if (e.is_regular_file()) t[e.path().lexically_relative(root).string()] = read_file(e.path());
  }
  return t;
}

inline Tree without_backup(const Tree& t) {
  Tree out;
  for (const auto& [k, v] : t) {
    if (!k.starts_with(".kv_bak/")) out[k] = v;
  }
  return out;
}

}  // namespace kv_test
