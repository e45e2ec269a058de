#!/usr/bin/env bash
# Builds the libFuzzer targets with AddressSanitizer and UndefinedBehaviorSanitizer
# (clang) into build/fuzz and runs each for a bounded time, starting from its
# committed seed corpus. Fails on any crash, leak, sanitizer report, violated
# property or time-out; the input that reproduces it is left in the artefacts
# directory (rerun it with build/fuzz/fuzz/<target> <file>).
#
# Environment:
#   KORVANE_FUZZ_SECONDS   run time per target (default 60)
#   KORVANE_ARTIFACTS_DIR  where logs, crash inputs and the grown corpora go
#                          (default build/artifacts)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${KORVANE_FUZZ_SECONDS:-60}"
artifacts="${KORVANE_ARTIFACTS_DIR:-$root/build/artifacts}/fuzz"
buildDir="$root/build/fuzz"

# target name and the largest input worth trying: a saved state is under a
# kilobyte, so 4 KiB leaves room for hostile values; the page's argument
# lists are a few dozen bytes. The bundle's targets take a host chunk (about a
# kilobyte) and a few blocks of parameter changes and events.
targets=(FuzzStateRestore:4096 FuzzSendMidiNote:256 FuzzBundleState:4096 FuzzBundleProcess:2048)

mkdir -p "$artifacts"
start=$SECONDS

if [[ ! -f "$buildDir/build.ninja" ]]; then
    CC=clang CXX=clang++ cmake -S "$root" -B "$buildDir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DKORVANE_BUILD_FUZZERS=ON -DKORVANE_BUILD_TESTS=OFF "-DKORVANE_SANITIZERS=address,undefined"
fi

cmake --build "$buildDir" -j "$(nproc)" --target "${targets[@]%%:*}"
echo "fuzz: built in $((SECONDS - start)) s; running each target for $seconds s"

# No target needs a display. The bundle's own message thread connects to one if
# it can, and Xlib ends the whole process when that display goes away.
unset DISPLAY

export ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

# The targets run side by side; each writes its own log and corpus.
declare -A pids
for entry in "${targets[@]}"; do
    name="${entry%%:*}"
    maxLen="${entry##*:}"
    corpus="$artifacts/$name-corpus"
    mkdir -p "$corpus"
    rm -f "$artifacts/$name".log "$artifacts/$name"-crash-* "$artifacts/$name"-leak-* \
        "$artifacts/$name"-timeout-* "$artifacts/$name"-oom-*

    # New inputs go into the working corpus; the committed seeds are only read.
    "$buildDir/fuzz/$name" -max_total_time="$seconds" -max_len="$maxLen" -timeout=10 -rss_limit_mb=4096 \
        -print_final_stats=1 -artifact_prefix="$artifacts/$name-" "$corpus" "$root/fuzz/corpus/$name" \
        > "$artifacts/$name.log" 2>&1 &
    pids[$name]=$!
done

failed=0
for entry in "${targets[@]}"; do
    name="${entry%%:*}"
    log="$artifacts/$name.log"
    status=0
    wait "${pids[$name]}" || status=$?

    if [[ $status -ne 0 ]] || grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:|Property violated|JUCE leak detector|Leaked objects detected' "$log"; then
        failed=1
        echo "fuzz: $name FAILED (exit $status); last lines of $log:"
        grep -vE '^#[0-9]+.*(NEW|REDUCE|pulse)' "$log" | tail -40
        ls "$artifacts/$name"-{crash,leak,timeout,oom}-* 2>/dev/null | sed 's/^/fuzz: reproducer /' || true
    else
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
        rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
        coverage=$(grep -oE 'cov: [0-9]+ ft: [0-9]+' "$log" | tail -1)
        echo "fuzz: $name passed: $runs inputs, $rate inputs/s, $coverage, corpus $(ls "$artifacts/$name-corpus" | wc -l) files"
    fi

    # Failed JUCE assertions are logged, not fatal: list them as hints.
    grep -h '^\[first time\] JUCE Assertion' "$log" | sed "s/^\[first time\]/fuzz: $name hit/" || true
done

echo "fuzz: done in $((SECONDS - start)) s"
exit $failed
