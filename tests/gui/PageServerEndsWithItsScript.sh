#!/usr/bin/env bash
# scripts/serve-page.sh (what scripts/run.sh ends with) must take the page server with it
# whatever signal ends it. Needs port 5173.
set -euo pipefail
# Job control: each background job gets a process group of its own (left behind only when the
# test fails, and then ended by its ID) and keeps SIGINT, as a script started from a terminal does.
set -m

serve="$1"
port=5173

answers() { (exec 3<> "/dev/tcp/127.0.0.1/$port") 2> /dev/null; }

# Polls until the condition holds; the deadline only bounds a hang.
waitFor() {
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        ((SECONDS < deadline)) || return 1
        sleep 0.1
    done
}

if answers; then
    echo "port $port is already in use" >&2
    exit 1
fi

status=0
for signal in INT TERM HUP QUIT KILL; do
    "$serve" > /dev/null 2>&1 &
    pid=$!

    if ! waitFor 60 answers; then
        echo "SIG$signal: the page server did not start" >&2
        kill -KILL -- "-$pid" 2> /dev/null || true
        exit 1
    fi

    kill -s "$signal" "$pid"
    if waitFor 20 eval '! answers' && waitFor 20 eval '! kill -0 "$pid" 2> /dev/null'; then
        echo "SIG$signal: the page server ended with its script"
    else
        echo "SIG$signal: the page server outlived its script" >&2
        status=1
        kill -KILL -- "-$pid" 2> /dev/null || true
    fi
    wait "$pid" 2> /dev/null || true
done
exit "$status"
