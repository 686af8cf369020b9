# Sourced by the standalone tests: a throw-away home for the program, a private JACK server with
# the dummy driver (no sound card needed), and stopping what was started.

# How long one step (a server or program starting, a window appearing, a program quitting) may
# take before it counts as hung. Far beyond what a step takes under the sanitizers on an idle
# machine: a machine busy with other work stretches every step many times.
hang_limit=90

# Home, settings and application-data folders under <work>; the editor's automatic update check
# is switched off, so the program never goes online.
enter_sandbox() {
    export HOME="$1/home"
    export XDG_CONFIG_HOME="$1/config"
    export XDG_DATA_DIRS="$1/data"
    mkdir -p "$HOME" "$XDG_CONFIG_HOME/QUILLAX/Halvex"
    echo '{ "checkForUpdates": false }' > "$XDG_CONFIG_HOME/QUILLAX/Halvex/settings.json"
}

# Starts jackd under a private server name, so that this runs beside other JACK users and other
# test runs, and waits until it answers. Sets jack_pid.
# Usage: start_jack_dummy <server name> <log file>
start_jack_dummy() {
    export JACK_DEFAULT_SERVER="$1"
    jackd --no-realtime -d dummy -r 48000 -p 512 >"$2" 2>&1 &
    jack_pid=$!

    local deadline=$((SECONDS + hang_limit))
    while [ "$SECONDS" -lt "$deadline" ]; do
        jack_lsp >/dev/null 2>&1 && return 0
        kill -0 "$jack_pid" 2>/dev/null || { cat "$2"; echo "jackd did not start"; return 1; }
        sleep 0.1
    done
    echo "jackd did not answer within $hang_limit s"
    return 1
}

# Asks a process to end, waits up to 5 s, then kills it.
stop_process() {
    local pid=$1
    if [ -z "$pid" ] || ! kill -0 "$pid" 2>/dev/null; then
        return 0
    fi
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || return 0; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
}

# A work folder, the sandbox in it and a JACK server; at exit the program (app_pid, set by the
# caller), the server and the folder go. Sets work, jack_pid and app_pid.
# Usage: begin_standalone_session <name>
begin_standalone_session() {
    work=$(mktemp -d "/tmp/$1-XXXXXX")
    jack_pid=""
    app_pid=""
    trap end_standalone_session EXIT
    enter_sandbox "$work"
    start_jack_dummy "$1-$$" "$work/jackd.log"
}

end_standalone_session() {
    stop_process "$app_pid"
    stop_process "$jack_pid"
    rm -rf "$work"
}
