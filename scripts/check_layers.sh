#!/usr/bin/env bash
# Checks every quoted include under src/ against the layer table of docs/architecture.md: a
# module may include its own headers and those of the modules its row names, nothing else.
# Prints each include that breaks the table and exits 1 when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A allowed
# Rows of the table between the two markers: | `module` | `dep` `dep` ... |
while IFS='|' read -r _ mod deps _; do
  mod=$(tr -d '` ' <<<"$mod")
  [ -n "$mod" ] || continue
  allowed[$mod]=" $(tr -d '`' <<<"$deps" | tr -s ' ,' '  ') "
done < <(sed -n '/<!-- layers:begin -->/,/<!-- layers:end -->/p' docs/architecture.md |
  grep -E '^\| `' )
if ((${#allowed[@]} == 0)); then
  echo "check_layers: no layer table in docs/architecture.md" >&2
  exit 1
fi

# The module of a path under src/: shell/core and shell/gtk are modules of their own, a file
# directly in src/ is the program's entry point.
module_of() {
  local p=${1#src/}
  case "$p" in
    shell/*/*) echo "${p%%/*}/$(cut -d/ -f2 <<<"$p")" ;;
    */*) echo "${p%%/*}" ;;
    *) echo main ;;
  esac
}

# What an include names: a folder path names its module; the generated headers name the
# build settings and the application context.
target_of() {
  case "$1" in
    build_config.hpp) echo build_config ;;
    app_context.hpp) echo app_config ;;
    shell/*/*) echo "shell/$(cut -d/ -f2 <<<"$1")" ;;
    */*) echo "${1%%/*}" ;;
    *) echo "" ;;
  esac
}

status=0
while IFS= read -r file; do
  mod=$(module_of "$file")
  if [ -z "${allowed[$mod]+x}" ]; then
    echo "$file: module '$mod' has no row in the layer table"
    status=1
    continue
  fi
  while IFS= read -r inc; do
    target=$(target_of "$inc")
    [ -z "$target" ] || [ "$target" = "$mod" ] && continue
    case "${allowed[$mod]}" in
      *" $target "*) ;;
      *) echo "$file: includes \"$inc\" ($target), which $mod may not use"; status=1 ;;
    esac
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(find src -name '*.cpp' -o -name '*.hpp' | sort)
exit $status
