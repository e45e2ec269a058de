#!/usr/bin/env bash
# The whole test suite, setup included: unit tests, the plug-in hosted through
# JUCE's VST3 hosting (the editor in a real web view under Xvfb), Steinberg's
# validator, the front end in headless Chromium, the unit tests under
# AddressSanitizer + UndefinedBehaviorSanitizer and ThreadSanitizer, and the fuzzers.
# KORVANE_QUICK=1 skips the sanitizer builds and the fuzzers.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export KORVANE_ARTIFACTS_DIR="${KORVANE_ARTIFACTS_DIR:-$root/build/artifacts}"
mkdir -p "$KORVANE_ARTIFACTS_DIR"
jobs="$(nproc)"

section() { printf '\n==== %s (%s)\n' "$1" "$(date +%T)"; }

section "setup"
"$root/scripts/setup.sh"

section "build"
# The benchmarks are built (not run) so that they keep compiling.
"$root/scripts/build.sh" dev -DKORVANE_BUILD_BENCHMARKS=ON
bundle="$(find "$root/build/dev/Korvane_artefacts" -type d -name Korvane.vst3 | head -n 1)"

section "front end packages"
(cd "$root/web" && npm ci --no-audit --no-fund)

section "unit, host and editor tests"
"$root/scripts/with-display.sh" ctest --test-dir "$root/build/dev" -j "$jobs" --output-on-failure

section "Steinberg's VST3 validator"
"$root/scripts/run-validator.sh" "$bundle"

section "front end in headless Chromium"
(cd "$root/web" && npm test)

if [[ "${KORVANE_QUICK:-0}" != 1 ]]; then
    section "unit tests under AddressSanitizer and UndefinedBehaviorSanitizer"
    KORVANE_BUILD_TYPE=Debug KORVANE_TARGETS="Korvane_VST3 KorvaneEngineTests KorvaneProcessorTests KorvaneConcurrencyTests KorvaneHostTests" \
        "$root/scripts/build.sh" asan -DKORVANE_SANITIZERS=address,undefined
    # This GCC's LeakSanitizer misreads the thread-local blocks of libraries that
    # the bare VST3 host tests dlopen, and crashes at exit scanning them; it
    # still scans every thread's static storage and stack.
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "$root/scripts/with-display.sh" ctest --test-dir "$root/build/asan" -j "$jobs" -L 'unit|host' --output-on-failure

    section "concurrency test under ThreadSanitizer"
    KORVANE_TARGETS=KorvaneConcurrencyTests "$root/scripts/build.sh" tsan -DKORVANE_SANITIZERS=thread
    TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
        ctest --test-dir "$root/build/tsan" -j "$jobs" -R '^ProcessorConcurrency\.' --output-on-failure

    section "fuzzers"
    "$root/scripts/fuzz.sh"
fi

section "all tests passed"
