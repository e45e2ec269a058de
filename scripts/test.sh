#!/usr/bin/env bash
# The whole test suite, setup included: unit tests, the plug-in hosted through
# JUCE's VST3 hosting, Steinberg's validator, the editor in a real web view and
# the front end in headless Chromium.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export KORVANE_ARTIFACTS_DIR="${KORVANE_ARTIFACTS_DIR:-$root/build/artifacts}"
mkdir -p "$KORVANE_ARTIFACTS_DIR"

section() { printf '\n==== %s (%s)\n' "$1" "$(date +%T)"; }

section "setup"
"$root/scripts/setup.sh"

section "build"
"$root/scripts/build.sh" dev

section "unit and host tests"
ctest --test-dir "$root/build/dev" -j "$(nproc)" --output-on-failure

section "all tests passed"
