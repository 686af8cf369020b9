#!/usr/bin/env bash
# Draws every live control of the editor over the panel photograph, so a reviewer can see that each
# lands on its printed place. The picture comes from the editor itself: the alignment test builds
# the real editor at the photograph's size (2752 x 1536), lays it half transparent over the bare
# photograph and outlines every control from the editor's own bounds and layout tables
# (editor/PanelLayout.h), so nothing here can drift from what the editor does.
# Usage: scripts/check-alignment.sh [background.jpg] [out.png]
#   background.jpg  another photograph to check against (default: the one compiled into the editor)
#   out.png         default: build/alignment.png
# Outlines:
#   red circle      knob cap (the rotated cap image covers exactly this)
#   cyan square     knob component (1.2 x the cap)
#   orange circles  dial scale: outer radius of the tick band and the label radius
#   green rect      lever switch bounds; yellow: the lever cap at each stop
#   magenta rect    mode highlight band at each stop
#   blue rect       keys (POWER, RESET, PRESET <, PRESET >, A/B hotspot)
#   white rects     screen tint, scope display, A/B tag window and its tag at A and at B
#   red circle      power lamp glow
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
background="${1:-}"
out="${2:-$root/build/alignment.png}"
build="${HALVEX_BUILD_DIR:-$root/build}"

if [ -n "$background" ]; then
    background="$(cd "$(dirname "$background")" && pwd)/$(basename "$background")"
    [ -f "$background" ] || { echo "no such photograph: $background" >&2; exit 1; }
fi

[ -f "$build/build.ninja" ] || cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target halvex_tests --parallel 4 >/dev/null

pictures="$(mktemp -d)"
trap 'rm -rf "$pictures"' EXIT

HALVEX_TEST_OUTPUT_DIR="$pictures" HALVEX_ALIGNMENT_BACKGROUND="$background" \
    "$build/tests/halvex_tests" --gtest_filter='EditorTest.AlignmentPictureOverThePhotograph' >/dev/null

mkdir -p "$(dirname "$out")"
cp "$pictures/editor/alignment.png" "$out"
echo "$out"
