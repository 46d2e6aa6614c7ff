# Writes the bridge's built page script into a C++ source as one raw string
# (cmake -P embed_bridge_script.cmake -DIN=inject.js -DOUT=bridge_script.cpp).
file(READ "${IN}" script)
if(script MATCHES "\\)kv_bridge\"")
  message(FATAL_ERROR "${IN} contains the raw-string delimiter )kv_bridge\"")
endif()
file(WRITE "${OUT}.tmp" "// Generated from ${IN}; do not edit.\n#include \"shell/gtk/bridge_script.hpp\"\n\nnamespace kv_launcher_lib::shell::gtk {\n\nconst char* const BRIDGE_SCRIPT = R\"kv_bridge(${script})kv_bridge\";\n\n}  // namespace kv_launcher_lib::shell::gtk\n")
configure_file("${OUT}.tmp" "${OUT}" COPYONLY)
