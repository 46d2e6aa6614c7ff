/*
 * Runs the GTK shell with generate_context and returns its exit status.
 */
#include "app_config/app_context.hpp"
#include "shell/gtk/run.hpp"

int main(int argc, char** argv) {
  return kv_launcher_lib::shell::gtk::run(argc, argv,
                                          kv_launcher_lib::app_config::generate_context);
}
