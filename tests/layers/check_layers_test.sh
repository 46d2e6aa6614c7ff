#!/usr/bin/env bash
# The include check refuses an include across each layer boundary, in both forms, from every
# folder it scans. Each case runs the check on a scratch tree that holds the project's layer
# table, its module folders and one probe file.
# Usage: check_layers_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
check=$source_dir/scripts/check_layers.sh
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

mkdir -p "$scratch/docs" "$scratch/app_config" "$scratch/tools"
cp "$source_dir/docs/architecture.md" "$scratch/docs/"
(cd "$source_dir" && find src -mindepth 1 -type d) | while IFS= read -r dir; do
  mkdir -p "$scratch/$dir"
done

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Writes `lines` into `probe` alone and runs the check; sets `out` and `rc`.
run_probe() {
  local probe=$1 lines=$2
  printf '%s\n' "$lines" >"$scratch/$probe"
  rc=0
  out=$(bash "$check" "$scratch" 2>&1) || rc=$?
  rm -f "$scratch/$probe"
}

# probe file | the header it must not include
refused=(
  "src/base/probe.cpp|platform/file.hpp"
  "src/platform/probe.cpp|catalogue/known_title.hpp"
  "src/catalogue/probe.hpp|db/database.hpp"
  "src/i18n/probe.cpp|catalogue/title_info.hpp"
  "src/db/probe.cpp|launcher/state.hpp"
  "src/db/probe.cpp|build_config.hpp"
  "src/launcher_api_client/probe.cpp|platform/file.hpp"
  "src/kv_api_client/probe.cpp|game_finder/game_finder.hpp"
  "src/game_finder/probe.cpp|game_updater/install_plan.hpp"
  "src/game_updater/probe.cpp|launcher/commands/mod.hpp"
  "src/tf_games_utilities/probe.cpp|i18n/i18n.hpp"
  "src/tf_games_utilities/probe.cpp|game_finder/game_finder.hpp"
  "src/self_update/probe.cpp|launcher/self_update.hpp"
  "src/launcher/commands/probe.cpp|shell/core/bridge.hpp"
  "src/shell/core/probe.cpp|db/database.hpp"
  "src/shell/core/probe.cpp|game_updater/install_plan.hpp"
  "src/shell/core/probe.cpp|app_config/app_context.hpp"
  "src/shell/core/probe.cpp|shell/gtk/run.hpp"
  "app_config/probe.cpp|shell/gtk/run.hpp"
  "src/shell/gtk/probe.cpp|app_config/app_context.hpp"
  "src/probe.cpp|launcher/bootstrap.hpp"
  "tools/probe.cpp|shell/gtk/main_window.hpp"
)
for case in "${refused[@]}"; do
  probe=${case%%|*}
  header=${case#*|}
  for line in "#include \"$header\"" "#include <$header>"; do
    run_probe "$probe" "$line"
    if [ "$rc" -ne 1 ] || ! grep -qF "$probe: includes \"$header\"" <<<"$out"; then
      fail "$probe with '$line' was not refused (exit $rc): $out"
    fi
  done
done

# Spacing inside the directive changes nothing.
run_probe src/db/probe.cpp '  #  include  <launcher/state.hpp>  // spaced'
[[ $rc -eq 1 && $out == *'"launcher/state.hpp"'* ]] || fail "a spaced include passed: $out"

# A file of a folder without a row is refused too.
mkdir -p "$scratch/src/newmodule"
run_probe src/newmodule/probe.cpp '#include "base/try.hpp"'
[[ $rc -eq 1 && $out == *"module 'newmodule' has no row"* ]] || fail "a module without a row passed: $out"
rmdir "$scratch/src/newmodule"

# What the table allows passes in both forms, and so does what names no module.
run_probe src/db/probe.cpp "$(printf '%s\n' '#include "catalogue/known_title.hpp"' \
  '#include <base/try.hpp>' '#include <nlohmann/json.hpp>' '#include "database.hpp"' \
  '#include "support/fixture.hpp"')"
[ "$rc" -eq 0 ] || fail "allowed includes were refused: $out"
run_probe src/shell/gtk/probe.cpp '#include <shell/core/bridge.hpp>'
[ "$rc" -eq 0 ] || fail "shell/gtk including shell/core was refused: $out"

# The project's own tree passes.
bash "$check" >/dev/null || fail "the project's own sources break the layer table"

if ((failures > 0)); then
  echo "$failures case(s) failed"
  exit 1
fi
echo "all cases refused"
