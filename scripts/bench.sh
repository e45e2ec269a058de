#!/usr/bin/env bash
# Builds the benchmarks optimised (build/bench) and runs them; arguments go to
# Google Benchmark (or --profile=<case> --blocks=N for a callgrind run).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

"$root/scripts/setup.sh"
KORVANE_BUILD_TYPE=Release KORVANE_TARGETS=KorvaneBenchmarks "$root/scripts/build.sh" bench \
    -DKORVANE_BUILD_BENCHMARKS=ON -DKORVANE_BUILD_TESTS=OFF
exec "$root/build/bench/bench/KorvaneBenchmarks" "$@"
