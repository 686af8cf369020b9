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

convert "$photograph" -resize '1100x614!' "$work/reference.png"

# The program's top-level window, once it is mapped and as large as the editor.
window_geometry() {
    local window info x y w h
    window=$(xwininfo -root -tree 2>/dev/null | grep -E '"Halvex"' | grep -oE '0x[0-9a-f]+' | head -1 || true)
    [ -n "$window" ] || return 1
    # The program may replace a window it has just shown (seen in the slower sanitizer build).
    info=$(xwininfo -id "$window" 2>/dev/null || true)
    grep -q 'Map State: IsViewable' <<<"$info" || return 1
    x=$(awk '/Absolute upper-left X/ { print $4 }' <<<"$info")
    y=$(awk '/Absolute upper-left Y/ { print $4 }' <<<"$info")
    w=$(awk '/Width:/ { print $2 }' <<<"$info")
    h=$(awk '/Height:/ { print $2 }' <<<"$info")
    [ "$w" -ge 1100 ] && [ "$h" -ge 614 ] || return 1
    echo "$x $y $w $h"
}

# Photographs the window and compares its editor area with the panel photograph. The editor
# fills the bottom of the window's content, inside an even border (a notice bar may stand above
# it). At the editor's size the panel's pixels are mostly the photograph's (its controls are drawn
# over their printed places), while a generic editor (a flat grey face: about 0.33) shares almost
# nothing with it. Sets difference (normalised RMS difference, 0 = identical).
photograph_window() {
    local x y w h editor_x editor_y
    read -r x y w h <<<"$1"
    mkdir -p "$(dirname "$out")"
    import -window root -crop "${w}x${h}+${x}+${y}" +repage "$out" || return 1
    editor_x=$(( (w - 1100) / 2 ))
    editor_y=$(( h - 614 - editor_x ))
    convert "$out" -crop "1100x614+${editor_x}+${editor_y}" +repage "$work/editor.png" || return 1
    difference=$( (compare -metric RMSE "$work/editor.png" "$work/reference.png" null: 2>&1 || true) | sed -E 's/.*\(([0-9.e-]+)\).*/\1/')
    echo "window at ${x},${y}, ${w} x ${h}: RMS difference from the panel photograph $difference"
}

# Taken again until the panel shows: the first frames and the display's power fade take their
# time, more of it on a loaded machine. A window that never shows the panel fails at the limit.
geometry=""
difference=""
deadline=$((SECONDS + hang_limit))
while [ "$SECONDS" -lt "$deadline" ]; do
    kill -0 "$app_pid" 2>/dev/null || { cat "$work/app.log"; echo "the program exited early"; exit 1; }
    if found=$(window_geometry); then
        geometry=$found
        if photograph_window "$geometry" && awk -v d="$difference" 'BEGIN { exit !(d != "" && d < 0.15) }'; then
            echo "the standalone window shows the panel: $out"
            exit 0
        fi
    fi
    sleep 0.5
done

cat "$work/app.log"
if [ -z "$geometry" ]; then
    echo "no window of at least 1100 x 614 appeared within $hang_limit s"
else
    echo "the window does not show the panel photograph (RMS difference $difference after $hang_limit s)"
fi
exit 1
