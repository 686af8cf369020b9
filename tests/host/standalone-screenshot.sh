#!/usr/bin/env bash
# Starts the standalone program under a virtual X display with a JACK dummy server, photographs
# its real window, and checks that the editor area shows the panel photograph (the plug-in's own
# editor, not a generic one).
# Usage: standalone-screenshot.sh <standalone program> <panel photograph> <out.png>
set -euo pipefail

program=${1:?path to the standalone program}
photograph=${2:?path to the panel photograph}
out=${3:?where the screenshot goes}
[ -x "$program" ] || { echo "not built: $program"; exit 1; }

# A display of our own, of known size, whatever the caller has.
if [ -z "${HALVEX_SCREENSHOT_DISPLAY:-}" ]; then
    export HALVEX_SCREENSHOT_DISPLAY=1
    exec xvfb-run -a -s "-screen 0 1920x1080x24" bash "$0" "$@"
fi

source "$(dirname "$0")/standalone-env.sh"
begin_standalone_session halvex-screenshot || exit 1

"$program" >"$work/app.log" 2>&1 &
app_pid=$!

# The program's top-level window, once it is mapped and as large as the editor.
geometry=""
for _ in $(seq 150); do
    kill -0 "$app_pid" 2>/dev/null || { cat "$work/app.log"; echo "the program exited early"; exit 1; }
    window=$(xwininfo -root -tree 2>/dev/null | grep -E '"Halvex"' | grep -oE '0x[0-9a-f]+' | head -1 || true)
    if [ -n "$window" ]; then
        # The program may replace a window it has just shown (seen in the slower sanitizer build).
        info=$(xwininfo -id "$window" 2>/dev/null || true)
        if grep -q 'Map State: IsViewable' <<<"$info"; then
            x=$(awk '/Absolute upper-left X/ { print $4 }' <<<"$info")
            y=$(awk '/Absolute upper-left Y/ { print $4 }' <<<"$info")
            w=$(awk '/Width:/ { print $2 }' <<<"$info")
            h=$(awk '/Height:/ { print $2 }' <<<"$info")
            if [ "$w" -ge 1100 ] && [ "$h" -ge 614 ]; then
                geometry="$x $y $w $h"
                break
            fi
        fi
    fi
    sleep 0.1
done
[ -n "$geometry" ] || { cat "$work/app.log"; echo "no window of at least 1100 x 614 appeared"; exit 1; }
read -r x y w h <<<"$geometry"

# Let the first frames and the display's power fade settle.
sleep 2

mkdir -p "$(dirname "$out")"
import -window root -crop "${w}x${h}+${x}+${y}" +repage "$out"
echo "window at ${x},${y}, ${w} x ${h}: $out"

# The editor fills the bottom of the window's content, inside an even border (a notice bar may
# stand above it). Compare it with the photograph at the editor's size: the panel's pixels are
# mostly the photograph's (its controls are drawn over their printed places), while a generic
# editor (a flat grey face: about 0.33) shares almost nothing with it.
editor_x=$(( (w - 1100) / 2 ))
editor_y=$(( h - 614 - editor_x ))
convert "$out" -crop "1100x614+${editor_x}+${editor_y}" +repage "$work/editor.png"
convert "$photograph" -resize '1100x614!' "$work/reference.png"

# Normalised RMS difference, 0 = identical.
difference=$( (compare -metric RMSE "$work/editor.png" "$work/reference.png" null: 2>&1 || true) | sed -E 's/.*\(([0-9.e-]+)\).*/\1/')
echo "RMS difference from the panel photograph: $difference"
awk -v d="$difference" 'BEGIN { exit !(d < 0.15) }' || { echo "the window does not show the panel photograph"; exit 1; }
echo "the standalone window shows the panel"
