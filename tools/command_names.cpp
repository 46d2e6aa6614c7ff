// Writes the page's list of the dispatcher's command names from the table itself,
// so the page's typed command map cannot drift from it:
//   kv-command-names OUT_TS
#include <cstdio>
#include <fstream>
#include <string>

#include "launcher/commands/mod.hpp"

namespace commands = kv_launcher_lib::launcher::commands;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kv-command-names OUT_TS\n");
    return 2;
  }
  std::string out =
      "// Generated at build time from the dispatcher's table by kv-command-names:\n"
      "// edit src/launcher/commands/mod.cpp, not this file.\n\n"
      "export const COMMAND_NAMES = [\n";
  for (const std::string& name : commands::command_names()) out += "  \"" + name + "\",\n";
  out += "] as const;\n\nexport type DispatcherCommandName = (typeof COMMAND_NAMES)[number];\n";
  std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
  file << out;
  file.close();
  if (!file) {
    std::fprintf(stderr, "kv-command-names: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
