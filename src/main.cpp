#include "shell/run.hpp"

int main(int argc, char** argv) { return kv_shell::run(argc, argv); }
