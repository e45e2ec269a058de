#!/usr/bin/env bash
# Runs a command with an X display: the one given, or a private Xvfb that is
# torn down afterwards together with anything the command left behind.
set -euo pipefail

if [[ -n "${DISPLAY:-}" ]]; then
    exec "$@"
fi

xvfbDir="$(mktemp -d)"
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3> "$xvfbDir/display" 2> "$xvfbDir/xvfb.log" &
xvfbPid=$!

for _ in $(seq 100); do
    [[ -s "$xvfbDir/display" ]] && break
    sleep 0.1
done
[[ -s "$xvfbDir/display" ]] || { cat "$xvfbDir/xvfb.log" >&2; echo "with-display: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(cat "$xvfbDir/display")"

# JUCE writes its WebKit helper executable into the temporary folder; the
# command gets a folder of its own, so that nothing it leaves there stays.
export TMPDIR="$xvfbDir/tmp"
mkdir -p "$TMPDIR"

cleanup() {
    # End the command's process group, then the display.
    pkill -TERM -g "$commandGroup" 2> /dev/null || true
    kill "$xvfbPid" 2> /dev/null || true
    wait "$xvfbPid" 2> /dev/null || true
    rm -rf "$xvfbDir"
}
trap cleanup EXIT

set +e
setsid "$@" &
commandPid=$!
commandGroup=$commandPid
wait "$commandPid"
status=$?
set -e
exit "$status"
