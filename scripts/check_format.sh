#!/usr/bin/env bash
# Checks that every C++ file of the sources, tests, tools and application
# configuration is formatted by the repository's .clang-format. Changes nothing;
# lists the files that differ and fails when there is any.
set -euo pipefail
cd "$(dirname "$0")/.."

CLANG_FORMAT="${CLANG_FORMAT:-clang-format}"
if ! command -v "$CLANG_FORMAT" >/dev/null; then
  echo "check_format: $CLANG_FORMAT is not installed" >&2
  exit 2
fi

mapfile -d '' files < <(git ls-files -z --cached --others --exclude-standard -- \
  'src/*.cpp' 'src/*.hpp' 'src/*.h' 'tests/*.cpp' 'tests/*.hpp' 'tests/*.h' \
  'tools/*.cpp' 'tools/*.hpp' 'tools/*.h' 'app_config/*.cpp' 'app_config/*.hpp' 'app_config/*.h')

status=0
for f in "${files[@]}"; do
  [ -f "$f" ] || continue
  if ! "$CLANG_FORMAT" --style=file --dry-run -Werror "$f" >/dev/null 2>&1; then
    echo "not formatted: $f"
    status=1
  fi
done
if ((status)); then
  echo "check_format: run $CLANG_FORMAT -i on the files above" >&2
fi
exit $status
