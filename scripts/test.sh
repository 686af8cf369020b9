#!/usr/bin/env bash
# Installs what is missing, configures, builds (Release) and runs every test.
#   --sanitizers  instead builds the tests under AddressSanitizer, LeakSanitizer and
#                 UndefinedBehaviorSanitizer in their own folder (build-asan) and runs them there;
#                 the benchmarks and the allocation-and-lock counting tests are left out.
set -euo pipefail
cd "$(dirname "$0")/.."

sanitizers=0
for argument in "$@"; do
    case "$argument" in
        --sanitizers) sanitizers=1 ;;
        *) echo "usage: $0 [--sanitizers]" >&2; exit 2 ;;
    esac
done

bash scripts/install-deps.sh

jobs=$(nproc)

if [ "$sanitizers" -eq 1 ]; then
    build_dir=${HALVEX_SANITIZER_BUILD_DIR:-build-asan}
    configuration=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALVEX_SANITIZERS=ON -DHALVEX_BUILD_BENCH=OFF)
else
    build_dir=${HALVEX_BUILD_DIR:-build}
    configuration=(-DCMAKE_BUILD_TYPE=Release)
fi

cmake -S . -B "$build_dir" -G Ninja "${configuration[@]}"
cmake --build "$build_dir" --parallel "$jobs"

# GUI tests paint into images and need no display, but some (menus, the standalone) do:
# run the whole suite under a virtual X server.
xvfb-run -a -s "-screen 0 1920x1080x24" \
    ctest --test-dir "$build_dir" --output-on-failure --parallel "$jobs" --timeout 600
