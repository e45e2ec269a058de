#!/usr/bin/env bash
# Configures and builds the plug-in (and its tests) into build/<name>.
# Usage: scripts/build.sh [build-name] [extra cmake arguments...]
# KORVANE_TARGETS limits the build to the given targets (space-separated).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
name="${1:-dev}"
shift || true
buildDir="$root/build/$name"

if [[ ! -f "$buildDir/build.ninja" ]]; then
    cmake -S "$root" -B "$buildDir" -G Ninja -DCMAKE_BUILD_TYPE="${KORVANE_BUILD_TYPE:-RelWithDebInfo}" "$@"
fi
targets=()
for target in ${KORVANE_TARGETS:-}; do
    targets+=(--target "$target")
done
cmake --build "$buildDir" -j "$(nproc)" "${targets[@]}"
