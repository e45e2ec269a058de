#!/usr/bin/env bash
# Builds Steinberg's VST3 `validator` from Debian's vst3sdk source package and
# prints the binary's path as the last line of stdout.
# Cached in $KORVANE_VALIDATOR_DIR (default build/validator): a second run only
# prints the path.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
packageVersion="3.7.10.14+~4.13.3-4"
outDir="${KORVANE_VALIDATOR_DIR:-$root/build/validator}"
validator="$outDir/validator"

if [[ -x "$validator" ]]; then
    echo "$validator"
    exit 0
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/sources" "$work/lists/partial" "$work/download" "$work/sdk" "$outDir"
log="$outDir/build.log"
: > "$log"
trap 'tail -n 30 "$log" >&2; echo "build-validator: failed, full log in $log" >&2' ERR

# The SDK is only packaged for trixie, and the mirror may lack the package's
# .dsc, so `apt-get source` can fail. Ask apt for the orig tarballs' URIs and
# hashes (from the signed Sources index) through a private source list and
# fetch those with apt's own downloader, which checks each hash.
awk 'BEGIN { RS = ""; ORS = "\n\n" } NR == 1 { print; exit }' /etc/apt/sources.list.d/debian.sources \
    | sed -e 's/^Types:.*/Types: deb-src/' -e 's/^Suites:.*/Suites: trixie/' > "$work/sources/trixie-src.sources"
aptOpts=(-o Dir::Etc::sourcelist=/dev/null -o "Dir::Etc::sourceparts=$work/sources"
         -o "Dir::State::Lists=$work/lists" -o APT::Sandbox::User=root)
echo "build-validator: fetching vst3sdk $packageVersion" >&2
apt-get "${aptOpts[@]}" update -qq >> "$log" 2>&1
apt-get "${aptOpts[@]}" source --download-only --print-uris -qq "vst3sdk=$packageVersion" > "$work/uris"

# Each "<tarball tag>:<directory>" pair; VSTGUI is not needed.
for entry in orig:. orig-base:base orig-cmake:cmake orig-pluginterfaces:pluginterfaces orig-public-sdk:public.sdk; do
    tag="${entry%%:*}" dir="${entry#*:}"
    read -r uri file hash < <(awk -v want=".$tag.tar." 'index($2, want) { print $1, $2, $4 }' "$work/uris") \
        || { echo "build-validator: vst3sdk $packageVersion has no $tag tarball" >&2; exit 1; }
    /usr/lib/apt/apt-helper "${aptOpts[@]}" download-file "${uri//\'/}" "$work/download/$file" "$hash" >> "$log" 2>&1
    mkdir -p "$work/sdk/$dir"
    tar -xf "$work/download/$file" -C "$work/sdk/$dir" --strip-components=1
done

echo "build-validator: building (log: $log)" >&2
cmake -S "$work/sdk" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DSMTG_ENABLE_VSTGUI_SUPPORT=OFF -DSMTG_ENABLE_VST3_PLUGIN_EXAMPLES=OFF \
    -DSMTG_ENABLE_VST3_HOSTING_EXAMPLES=OFF -DSMTG_ADD_VST3_UTILITIES=OFF \
    -DSMTG_RUN_VST_VALIDATOR=OFF -DSMTG_CREATE_PLUGIN_LINK=OFF >> "$log" 2>&1
cmake --build "$work/build" --target validator --parallel "$(nproc)" >> "$log" 2>&1

# Install atomically so an interrupted run never leaves a binary that looks cached.
install -m 755 "$work/build/bin/Release/validator" "$validator.tmp"
mv "$validator.tmp" "$validator"
echo "$validator"
