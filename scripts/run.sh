#!/usr/bin/env bash
# Installs what is missing, builds Halvex in Release, installs the VST3 plug-in into ~/.vst3
# with the factory presets, and starts the standalone program.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh --run

build_dir=${HALVEX_BUILD_DIR:-build}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build_dir" --target Halvex_VST3 Halvex_Standalone --parallel "$(nproc)"

artefacts="$build_dir/plugin/Halvex_artefacts/Release"
vst3_folder="$HOME/.vst3"
mkdir -p "$vst3_folder"
rm -rf "$vst3_folder/Halvex.vst3"
cp -R "$artefacts/VST3/Halvex.vst3" "$vst3_folder/"
echo "Installed $vst3_folder/Halvex.vst3"

bash scripts/install-presets.sh

standalone="$artefacts/Standalone/Halvex"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    # A machine without a desktop still gets a running program, on a virtual X display.
    echo "No display found: starting Halvex on a virtual X display (xvfb-run); stop it with Ctrl+C."
    exec xvfb-run -a "$standalone"
fi

exec "$standalone"
