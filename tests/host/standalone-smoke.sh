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

work=$(mktemp -d /tmp/halvex-smoke-XXXXXX)
jack_pid=""
app_pid=""

cleanup() {
    if [ -n "$app_pid" ] && kill -0 "$app_pid" 2>/dev/null; then
        kill "$app_pid" 2>/dev/null || true
        for _ in $(seq 50); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
        kill -9 "$app_pid" 2>/dev/null || true
    fi
    if [ -n "$jack_pid" ] && kill -0 "$jack_pid" 2>/dev/null; then
        kill "$jack_pid" 2>/dev/null || true
        for _ in $(seq 50); do kill -0 "$jack_pid" 2>/dev/null || break; sleep 0.1; done
        kill -9 "$jack_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# A private server name lets this run beside other JACK users and other test runs; the program's
# settings and application-data folders go to the throw-away folder.
export JACK_DEFAULT_SERVER="halvex-smoke-$$"
export HOME="$work/home"
export XDG_CONFIG_HOME="$work/config"
export XDG_DATA_DIRS="$work/data"
mkdir -p "$HOME"

jackd --no-realtime -d dummy -r 48000 -p 512 >"$work/jackd.log" 2>&1 &
jack_pid=$!

for _ in $(seq 100); do
    jack_lsp >/dev/null 2>&1 && break
    kill -0 "$jack_pid" 2>/dev/null || { cat "$work/jackd.log"; echo "jackd did not start"; exit 1; }
    sleep 0.1
done

"$program" >"$work/app.log" 2>&1 &
app_pid=$!

# Wait for the program's ports to appear.
ports=""
for _ in $(seq 150); do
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
for _ in $(seq 300); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$app_pid" 2>/dev/null; then
    cat "$work/app.log"
    echo "the program did not quit within 30 s of Ctrl-C"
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
