#!/usr/bin/env bash
# Draws where the editor lays its live controls over the panel photograph, so a reviewer can see
# that every printed place lines up. The places are the editor's own (in its 5504-wide design
# space); the photograph is half that size, so everything is halved here.
# Usage: scripts/check-alignment.sh [background.jpg] [out.png]
# Default output: build/alignment.png
#   red circle      knob cap (the rotated cap image covers exactly this)
#   cyan square     knob component (1.2 x the cap)
#   orange circles  live dial scale: tick band (outer radius and 44 inside it) and label radius
#   green rect      lever switch bounds; yellow: the 31 x 33 lever cap at each stop
#   magenta rect    mode highlight band at each stop
#   blue rect       keys (POWER, RESET, PRESET <, PRESET >, A/B hotspot)
#   white rects     screen tint, scope display, A/B tag window and its tag at A and at B
#   red square      power lamp glow, with its warm core
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
background="${1:-$root/resources/background.jpg}"
out="${2:-$root/build/alignment.png}"
mkdir -p "$(dirname "$out")"
command -v convert >/dev/null || { echo "ImageMagick's convert is needed" >&2; exit 1; }

mvg="$(mktemp --suffix=.mvg)"
trap 'rm -f "$mvg"' EXIT

# kind, then numbers in design units.
#   knob cx cy diameter
#   scale cx cy outerRadius labelRadius
#   switch x y w h knobX highlightX0 highlightX1 highlightHeight stop...
#   key cx cy w h
#   rect x y w h
#   lamp cx cy side
#   tag x y w h   (the A/B tag window, 190 x 136)
awk '
function H(v) { return v / 2.0 }
function circ(c, cx, cy, r) { printf "stroke %s\ncircle %.2f,%.2f %.2f,%.2f\n", c, H(cx), H(cy), H(cx) + H(r), H(cy) }
function box(c, x, y, w, h) { printf "stroke %s\nrectangle %.2f,%.2f %.2f,%.2f\n", c, H(x), H(y), H(x + w), H(y + h) }
BEGIN { print "fill none\nstroke-width 1.5" }
$1 == "knob"   { circ("red", $2, $3, $4 / 2); box("cyan", $2 - $4 * 0.6, $3 - $4 * 0.6, $4 * 1.2, $4 * 1.2)
                 printf "stroke red\nline %.2f,%.2f %.2f,%.2f\nline %.2f,%.2f %.2f,%.2f\n", H($2 - 12), H($3), H($2 + 12), H($3), H($2), H($3 - 12), H($2), H($3 + 12) }
$1 == "scale"  { circ("orange", $2, $3, $4); circ("orange", $2, $3, $4 - 44); circ("#ff990080", $2, $3, $5) }
$1 == "switch" { box("lime", $2, $3, $4, $5)
                 for (i = 10; i <= NF; ++i) {
                     box("yellow", $6 - 31, $i - 33, 62, 66)
                     if ($9 > 0) box("magenta", $7, $i - $9 / 2, $8 - $7, $9)
                 } }
$1 == "key"    { box("#3399ff", $2 - $4 / 2, $3 - $5 / 2, $4, $5) }
$1 == "rect"   { box("white", $2, $3, $4, $5) }
$1 == "lamp"   { box("red", $2 - $4 / 2, $3 - $4 / 2, $4, $4); circ("red", $2, $3, $4 / 2 * 0.16) }
$1 == "tag"    { box("white", $2, $3, $4, $5)
                 box("#ffffff90", $2 + 73, 2688 - 25, 88, 50); box("#ffffff90", $2 + 73, 2742 - 25, 88, 50) }
' > "$mvg" <<'TABLE'
knob 3504 696 460
knob 3551 2123 400
knob 4602 2122 400
knob 2897 452 195
knob 2897 758 195
knob 2897 1058 200
knob 4208 1072 210
knob 4176 603 220
scale 3504 696 367 285
scale 3551 2123 303 232
scale 4602 2122 302 232
switch 3990 1960 310 510 4070 4097 4282 76 2067 2172 2290 2397
switch 4450 406 240 314 4510 0 0 0 476 650
switch 4729 407 270 400 4789 0 0 0 477 611 737
switch 5009 404 321 440 5069 0 0 0 474 613 774
key 2897 1690 150 130
key 2897 2290 150 130
key 1170 2365 150 130
key 1670 2365 150 130
key 4073 2718 139 130
rect 462 712 1910 1524
rect 504 730 1832 1480
lamp 2894 1368 387.2
tag 4150 2650 190 136
TABLE

# Passed inline: the stock ImageMagick policy refuses to read drawing files by @name.
convert "$background" -draw "$(cat "$mvg")" "$out"
echo "$out"
