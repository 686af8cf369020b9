#!/usr/bin/env bash
# Starts the standalone program against a JACK server with the dummy driver, checks that it
# registers two inputs and two outputs with JACK, that it keeps running for a few seconds and that
# it quits cleanly on Ctrl-C.
# Usage: standalone-smoke.sh <path to the standalone program>
set -euo pipefail

program=${1:?path to the standalone program}
[ -x "$program" ] || { echo "not built: $program"; exit 1; }

# The program needs an X display; without one, run this script again under a virtual one.
if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a bash "$0" "$@"
fi

source "$(dirname "$0")/standalone-env.sh"
begin_standalone_session halvex-smoke || exit 1

"$program" >"$work/app.log" 2>&1 &
app_pid=$!

# Wait for the program's ports to appear.
ports=""
deadline=$((SECONDS + hang_limit))
while [ "$SECONDS" -lt "$deadline" ]; do
    ports=$(jack_lsp 2>/dev/null | grep '^Halvex:' || true)
    [ "$(printf '%s\n' "$ports" | grep -c .)" -ge 4 ] && break
    kill -0 "$app_pid" 2>/dev/null || { cat "$work/app.log"; echo "the program exited early"; exit 1; }
    sleep 0.1
done

echo "JACK ports:"
jack_lsp -p 2>/dev/null | sed 's/^/  /'

inputs=0
outputs=0
while read -r port; do
    [ -n "$port" ] || continue
    properties=$(jack_lsp -p "$port" 2>/dev/null | grep properties || true)
    case "$properties" in
        *input*) inputs=$((inputs + 1)) ;;
        *output*) outputs=$((outputs + 1)) ;;
    esac
done <<<"$ports"

if [ "$inputs" -ne 2 ] || [ "$outputs" -ne 2 ]; then
    cat "$work/app.log"
    echo "expected 2 inputs and 2 outputs of client Halvex, found $inputs inputs and $outputs outputs"
    exit 1
fi

# Let it process audio for a while.
sleep 4
if ! kill -0 "$app_pid" 2>/dev/null; then
    cat "$work/app.log"
    echo "the program stopped while running"
    exit 1
fi

# Ctrl-C asks a JUCE program to quit: it must shut down on its own and exit with status 0, so
# faults on the way out (and, in the sanitizer build, leaks and bad accesses) fail this test.
kill -INT "$app_pid"
deadline=$((SECONDS + hang_limit))
while [ "$SECONDS" -lt "$deadline" ] && kill -0 "$app_pid" 2>/dev/null; do sleep 0.1; done
if kill -0 "$app_pid" 2>/dev/null; then
    cat "$work/app.log"
    echo "the program did not quit within $hang_limit s of Ctrl-C"
    exit 1
fi
status=0
wait "$app_pid" || status=$?
app_pid=""
if [ "$status" -ne 0 ]; then
    cat "$work/app.log"
    echo "the program exited with status $status after Ctrl-C"
    exit 1
fi

echo "standalone ran with 2 JACK inputs and 2 JACK outputs and quit cleanly"
