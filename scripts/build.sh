#!/usr/bin/env bash
# Configures and builds the plug-in (and its tests) into build/<name>.
# Usage: scripts/build.sh [build-name] [extra cmake arguments...]
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
name="${1:-dev}"
shift || true
buildDir="$root/build/$name"

if [[ ! -f "$buildDir/build.ninja" ]]; then
    cmake -S "$root" -B "$buildDir" -G Ninja -DCMAKE_BUILD_TYPE="${KORVANE_BUILD_TYPE:-RelWithDebInfo}" "$@"
fi
cmake --build "$buildDir" -j "$(nproc)"
