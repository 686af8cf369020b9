#!/usr/bin/env bash
# Installs what is missing, configures, builds (Release) and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

build_dir=${HALVEX_BUILD_DIR:-build}
jobs=$(nproc)

cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build_dir" --parallel "$jobs"

# GUI tests paint into images and need no display, but some (menus, the standalone) do:
# run the whole suite under a virtual X server.
xvfb-run -a -s "-screen 0 1920x1080x24" \
    ctest --test-dir "$build_dir" --output-on-failure --parallel "$jobs" --timeout 600
