#!/usr/bin/env bash
# Runs Steinberg's VST3 validator on a bundle, plain and extensive, and fails
# on anything but the one failure the product accepts: its single program has
# an empty name, which "Scan Programs" reports.
# Full logs go to $KORVANE_ARTIFACTS_DIR (default build/artifacts).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
allowedTest="Scan Programs"
allowedError="ERROR: Programlist 000->Program 000: has no name!!!"
timeLimit="${KORVANE_VALIDATOR_TIMEOUT:-300}"

if (($# != 1)); then
    echo "usage: $0 path/to/Korvane.vst3" >&2
    exit 2
fi
bundle="$(realpath -e "$1" 2> /dev/null)" || { echo "run-validator: no such bundle: $1" >&2; exit 1; }
[[ -d "$bundle" ]] || { echo "run-validator: $bundle is not a .vst3 bundle directory" >&2; exit 1; }
validator="$("$root/scripts/build-validator.sh" | tail -n 1)"
artifacts="${KORVANE_ARTIFACTS_DIR:-$root/build/artifacts}"
mkdir -p "$artifacts"

status=0
for mode in plain extensive; do
    log="$artifacts/validator-$mode.log"
    args=()
    [[ "$mode" == extensive ]] && args=(-e)

    start="$(date +%s%N)"
    rc=0
    timeout --kill-after=10 "$timeLimit" "$validator" "${args[@]}" "$bundle" > "$log" 2>&1 || rc=$?
    seconds="$(awk -v ns=$(($(date +%s%N) - start)) 'BEGIN { printf "%.2f", ns / 1e9 }')"

    # One line per failed test: "<test header>\t<its ERROR lines joined by ' | '>".
    failures="$(awk '
        /^\[(Succeeded|XXXXXXX Failed)\]$/ { if ($0 ~ /Failed/) print test "\t" errors; next }
        /^\[.*\]$/ { test = substr($0, 2, length($0) - 2); errors = ""; next }
        /^ERROR: / { errors = errors (errors == "" ? "" : " | ") $0 }
        /^Failed to setup test!$/ { print test "\t(setup failed)" (errors == "" ? "" : " " errors) }
    ' "$log")"
    result="$(grep -E '^Result: [0-9]+ tests passed, [0-9]+ tests failed$' "$log" | tail -n 1 || true)"
    read -r passed failed < <(awk '{ print $2, $5 }' <<< "${result:-Result: 0 tests passed, 0 tests failed}")

    problems=()
    allowed=0
    if ((rc == 124 || rc == 137)); then
        problems+=("timed out after ${timeLimit}s")
    elif [[ -z "$result" ]]; then
        problems+=("no result (exit code $rc): crashed or could not load the plug-in; log ends: $(grep -v '^$' "$log" | tail -n 2 | paste -sd ' ' -)")
    elif ((passed == 0)); then
        problems+=("no tests ran: the validator found no audio processor class")
    fi
    while IFS=$'\t' read -r test errors; do
        [[ -n "$test" ]] || continue
        if [[ "$test" == "$allowedTest" && "$errors" == "$allowedError" ]]; then
            allowed=$((allowed + 1))
        else
            problems+=("test [$test] failed: ${errors:-no error message}")
        fi
    done <<< "$failures"
    markers="$(grep -c '^\[XXXXXXX Failed\]$' "$log" || true)"
    if [[ -n "$result" ]] && ((failed != markers)); then
        problems+=("$((failed - markers)) failure(s) outside the test suites: $(grep -E '^Error: ' "$log" | paste -sd '|' -)")
    fi
    if [[ -n "$result" ]] && ! { ((rc == 0 && failed == 0)) || ((rc == 255 && failed > 0)); }; then
        problems+=("exit code $rc does not match $failed failed test(s)")
    fi

    echo "validator ($mode): $passed passed, $failed failed ($allowed accepted: $allowedTest, empty program name), ${seconds}s, log: $log"
    if ((${#problems[@]})); then
        for problem in "${problems[@]}"; do echo "  FAIL ($mode): $problem" >&2; done
        status=1
    fi
done

if ((status)); then
    echo "run-validator: FAILED for $bundle (see the logs in $artifacts)" >&2
else
    echo "run-validator: OK"
fi
exit "$status"
