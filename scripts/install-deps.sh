#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Halvex need.
#   --run  also installs what only the running program uses (scripts/run.sh passes it).
# Safe to run again: the package lists are refreshed once, and only missing packages are installed.
set -euo pipefail

packages=(
    # build
    cmake g++ ninja-build pkg-config ccache
    juce-modules-source libjack-jackd2-dev libcurl4-openssl-dev libssl-dev
    libflac-dev libvorbis-dev libogg-dev libexpat1-dev
    libgtest-dev libbenchmark-dev
    # headless GUI tests, the standalone smoke test, screenshots
    xvfb xauth jackd2 imagemagick x11-utils
)

for argument in "$@"; do
    case "$argument" in
        # xdg-open, through which "Open presets folder" shows the folder (the tests replace it)
        --run) packages+=(xdg-utils) ;;
        *) echo "usage: $0 [--run]" >&2; exit 2 ;;
    esac
done

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
