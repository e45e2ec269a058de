#!/usr/bin/env bash
# Measures what the open editor costs in CPU while the host automates, for each page given: a
# folder holding the page (like web/) or a git revision of web/. Default: the working tree's
# web/. Each page is measured in a run of its own (a private X display, a fresh temporary home,
# its own copy of the page served by the dev server), so that pages can be compared in one go:
#   scripts/bench-editor.sh HEAD web
# Options before the pages go to the benchmark (build/bench-editor): --seconds=<per automated
# stretch> (15), --idle-seconds=<s> (10). Needs port 5173, as the editor tests do.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

options=()
while [[ $# -gt 0 && "$1" == --* ]]; do
    options+=("$1")
    shift
done
pages=("$@")
((${#pages[@]})) || pages=("$root/web")

"$root/scripts/setup.sh"
[[ -d "$root/web/node_modules" ]] || (cd "$root/web" && npm ci --no-audit --no-fund)
KORVANE_TARGETS="Korvane_VST3 KorvaneEditorBenchmark" "$root/scripts/build.sh" bench-editor \
    -DKORVANE_BUILD_BENCHMARKS=ON -DKORVANE_BUILD_TESTS=OFF
benchmark="$root/build/bench-editor/bench/editor/KorvaneEditorBenchmark"

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

# A copy of the page in $2/web, sharing the installed packages of the working tree's web/ but
# with a node_modules folder of its own, where the dev server keeps its cache.
copyPage() {
    local page="$1" into="$2"
    mkdir -p "$into"
    if [[ -d "$page" ]]; then
        tar -C "$page" --exclude=./node_modules --exclude=./dist --exclude=./test-results -cf - . \
            | (mkdir -p "$into/web" && tar -C "$into/web" -xf -)
    else
        git -C "$root" rev-parse --verify --quiet "$page^{commit}" > /dev/null \
            || { echo "bench-editor: $page is neither a folder nor a git revision" >&2; exit 2; }
        git -C "$root" archive "$page" web | tar -C "$into" -xf -
    fi
    mkdir "$into/web/node_modules"
    for entry in "$root/web/node_modules"/* "$root/web/node_modules"/.bin; do
        ln -s "$entry" "$into/web/node_modules/"
    done
}

index=0
for page in "${pages[@]}"; do
    index=$((index + 1))
    run="$scratch/$index"
    copyPage "$page" "$run"
    mkdir -p "$run/home"
    echo
    echo "==== page $page; load average: $(cut -d ' ' -f 1-3 /proc/loadavg)"
    HOME="$run/home" XDG_CONFIG_HOME="$run/home/.config" XDG_CACHE_HOME="$run/home/.cache" \
        XDG_DATA_HOME="$run/home/.local/share" \
        "$root/scripts/with-display.sh" "$benchmark" --web-dir="$run/web" --label="$page" "${options[@]}"
done
