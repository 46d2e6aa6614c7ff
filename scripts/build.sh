#!/usr/bin/env bash
# Configures and builds everything into build/ (extra arguments go to cmake; KV_BUILD_JOBS
# limits the parallel jobs, all cores by default).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# Warnings are errors in the project's own builds.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_WERROR=ON "$@" >/dev/null
cmake --build build --parallel "${KV_BUILD_JOBS:-$(nproc)}"
