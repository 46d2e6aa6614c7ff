#include "shell/gtk/run.hpp"

int main(int argc, char** argv) {
  return kv_launcher_lib::shell::gtk::run(argc, argv);
}
