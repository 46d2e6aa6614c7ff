#pragma once
// The stand-in update service's manifest: the eight listed titles, online,
// with no update offered.
#include <string>

namespace kv_test {

inline std::string fake_manifest_reply() {
  std::string data = "[";
  const char* slugs[] = {"tom_clancys_ghost_recon_future_soldier",
                         "transformers_fall_of_cybertron",
                         "transformers_war_for_cybertron",
                         "grid",
                         "guitar_hero_3",
                         "transformers_revenge_of_the_fallen",
                         "singularity",
                         "need_for_speed_carbon"};
  for (const char* slug : slugs) {
    if (data.size() > 1) data += ",";
    data += std::string(R"({"key":")") + slug +
            R"(","icon_url":null,"banner_url":null,"update_data":null})";
  }
  return R"({"error":false,"msg":null,"data":)" + data + "]}";
}

}  // namespace kv_test
