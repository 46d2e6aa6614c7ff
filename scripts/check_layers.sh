#!/usr/bin/env bash
# Checks every include of a module's header in the C++ sources (src/, app_config/, tools/)
# against the layer table of docs/architecture.md: a module may include its own headers and
# those of the modules its row names, nothing else. Both forms count, "db/x.hpp" and
# <db/x.hpp>: an include names a module when its first folder is one (a folder under src/,
# shell/core and shell/gtk each, or app_config), and "build_config.hpp" names the build
# settings. Prints each include that breaks the table and exits 1 when there is one.
# Usage: check_layers.sh [TREE]   (the tree to check; this checkout by default)
set -euo pipefail
if (($# > 0)); then
  cd "$1"
else
  cd "$(dirname "$0")/.."
fi

declare -A allowed
# Rows of the table between the two markers: | `module` | `dep` `dep` ... |
in_table=0
while IFS= read -r row; do
  case "$row" in
    '<!-- layers:begin -->'*) in_table=1 ;;
    '<!-- layers:end -->'*) in_table=0 ;;
    '| `'*)
      ((in_table)) || continue
      IFS='|' read -r _ mod deps _ <<<"$row"
      mod=${mod//[\` ]/}
      deps=${deps//\`/}
      deps=${deps//,/ }
      read -ra parts <<<"$deps"
      allowed[$mod]=" ${parts[*]} "
      ;;
  esac
done <docs/architecture.md
if ((${#allowed[@]} == 0)); then
  echo "check_layers: no layer table in docs/architecture.md" >&2
  exit 1
fi

# The module folders an include can name.
declare -A modules=([app_config]=1)
for dir in src/*/; do
  dir=${dir#src/}
  modules[${dir%/}]=1
done

# The module a source file belongs to: shell/core and shell/gtk are modules of their own, a
# file directly in src/ is the program's entry point, app_config/ and tools/ are one each.
module_of() {
  local p=$1 rest
  case "$p" in
    src/shell/*/*) rest=${p#src/shell/}; mod=shell/${rest%%/*} ;;
    src/*/*) rest=${p#src/}; mod=${rest%%/*} ;;
    src/*) mod=main ;;
    *) mod=${p%%/*} ;;
  esac
}

# The module an include names, or nothing when it names none (the standard library, other
# libraries, a header beside the including file, the tests' helpers).
target_of() {
  local first=${1%%/*} rest
  target=""
  if [ "$1" = build_config.hpp ]; then
    target=build_config
  elif [ "$first" != "$1" ] && [ -n "${modules[$first]+x}" ]; then
    target=$first
    if [ "$first" = shell ]; then
      rest=${1#shell/}
      target=shell/${rest%%/*}
    fi
  fi
}

roots=()
for root in src app_config tools; do
  [ -d "$root" ] && roots+=("$root")
done
include_re='^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]([^">]*)[">]'
status=0
declare -A seen
# One pass over all files: "file:line" for every include line.
while IFS= read -r line; do
  file=${line%%:*}
  module_of "$file"
  if [ -z "${allowed[$mod]+x}" ]; then
    if [ -z "${seen[$file]+x}" ]; then
      echo "$file: module '$mod' has no row in the layer table"
      seen[$file]=1
    fi
    status=1
    continue
  fi
  [[ ${line#*:} =~ $include_re ]] || continue
  inc=${BASH_REMATCH[1]}
  target_of "$inc"
  [ -z "$target" ] || [ "$target" = "$mod" ] && continue
  case "${allowed[$mod]}" in
    *" $target "*) ;;
    *) echo "$file: includes \"$inc\" ($target), which $mod may not use"; status=1 ;;
  esac
done < <(find "${roots[@]}" \( -name '*.cpp' -o -name '*.hpp' -o -name '*.c' -o -name '*.h' \) \
  -print0 | sort -z | xargs -0 -r grep -HE '^[[:space:]]*#[[:space:]]*include')
exit $status
