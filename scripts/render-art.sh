#!/usr/bin/env bash
# Re-renders the panel art from the Blender scenes in art/: resources/knob.png,
# resources/small_knob.png and resources/background.jpg.
# Usage: scripts/render-art.sh [knobs|panel|all]   (default all)
# Blender renders larger than needed (there is no denoiser in Debian's build); ImageMagick
# scales down and writes the final files.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
what="${1:-all}"
work="$root/build/art"
mkdir -p "$work"

if ! command -v blender >/dev/null; then
    sudo_cmd=()
    [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get install -y blender
fi
command -v convert >/dev/null || { echo "ImageMagick's convert is needed" >&2; exit 1; }

render() { blender -b --factory-startup -P "$@" > "$work/blender.log" 2>&1 || { tail -20 "$work/blender.log"; exit 1; }; }

if [ "$what" = knobs ] || [ "$what" = all ]; then
    for kind in big small; do
        render "$root/art/knob.py" -- "$kind" "$work/knob_$kind.png" 1024 96
    done
    convert "$work/knob_big.png" -filter Lanczos -resize 512x512 -depth 8 -strip PNG32:"$root/resources/knob.png"
    convert "$work/knob_small.png" -filter Lanczos -resize 512x512 -depth 8 -strip PNG32:"$root/resources/small_knob.png"
fi

if [ "$what" = panel ] || [ "$what" = all ]; then
    render "$root/art/panel.py" -- "$work/panel.png" 4128 2304 "${PANEL_SAMPLES:-32}"
    convert "$work/panel.png" -filter Lanczos -resize 2752x1536! -alpha off -depth 8 -strip \
        -sampling-factor 1x1 -interlace none -quality 92 "$root/resources/background.jpg"
fi
