#pragma once
// The stand-in update service's manifest: the eight listed titles, online,
// with no update offered.
#include <string>

#include "catalogue/title_info.hpp"

namespace kv_test {

inline std::string fake_manifest_reply() {
  std::string data = "[";
  for (auto title : kv_launcher_lib::catalogue::LISTED_TITLES) {
    if (data.size() > 1) data += ",";
    data += std::string(R"({"key":")") +
            std::string(kv_launcher_lib::catalogue::title_slug(title)) +
            R"(","icon_url":null,"banner_url":null,"update_data":null})";
  }
  return R"({"error":false,"msg":null,"data":)" + data + "]}";
}

}  // namespace kv_test
