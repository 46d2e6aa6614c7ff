#!/usr/bin/env bash
# Builds and runs every test: the C++ suite, the page's tests, and the
# end-to-end checks through the real window under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
# The end-to-end tests drive the folder picker and the opener through test-only seams.
bash scripts/build.sh -DKV_TEST_HOOKS=ON
status=0
bash scripts/check_format.sh || status=1
# Every module includes only what the layer table of docs/architecture.md allows it.
bash scripts/check_layers.sh || status=1
if [ -f ui/package.json ]; then
  (cd ui && npx tsc --noEmit -p tsconfig.json && npx prettier --check . && npx eslint . && npx vitest run --reporter=dot) || status=1
fi
(cd build && ctest --output-on-failure --parallel "$(nproc)" --timeout 600) || status=1
exit $status
