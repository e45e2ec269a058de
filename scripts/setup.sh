#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build and test Korvane, and
# fetches JUCE 8 (Debian's source package) into third_party/juce.
# Idempotent: a second run only checks and returns.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jucePackageVersion="8.0.6+ds-2"
juceDir="$root/third_party/juce"
# Bump when the patches below change, so that existing trees are fetched again.
patchLevel=2
stamp="$juceDir/.korvane-fetched-$jucePackageVersion-$patchLevel"

packages=(
    build-essential cmake ninja-build pkg-config dpkg-dev patch xz-utils ca-certificates
    libwebkit2gtk-4.1-dev libgtk-3-dev libasound2-dev libfreetype-dev libfontconfig1-dev
    libx11-dev libxext-dev libxinerama-dev libxrandr-dev libxcursor-dev libxcomposite-dev libxtst-dev
    libjpeg-dev libpng-dev zlib1g-dev libgl-dev libgtest-dev libbenchmark-dev
    clang libclang-rt-14-dev xvfb xauth procps chromium
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
command -v npm > /dev/null || missing+=(nodejs npm)

if ((${#missing[@]})); then
    echo "setup: installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# JUCE 8 is only packaged for trixie; its source package builds fine on bookworm.
# A private apt directory fetches it without touching the system's sources.
if [[ ! -f "$stamp" ]]; then
    work="$(mktemp -d)"
    trap 'rm -rf "$work"' EXIT
    mkdir -p "$work/sources" "$work/lists/partial" "$work/download"
    awk 'BEGIN { RS = ""; ORS = "\n\n" } NR == 1 { print; exit }' /etc/apt/sources.list.d/debian.sources \
        | sed -e 's/^Types:.*/Types: deb-src/' -e 's/^Suites:.*/Suites: trixie/' > "$work/sources/trixie-src.sources"
    aptOpts=(-o Dir::Etc::sourcelist=/dev/null -o "Dir::Etc::sourceparts=$work/sources"
             -o "Dir::State::Lists=$work/lists" -o APT::Sandbox::User=root)
    apt-get "${aptOpts[@]}" update -qq
    (cd "$work/download" && apt-get "${aptOpts[@]}" source --download-only -qq "juce=$jucePackageVersion")
    rm -rf "$juceDir"
    mkdir -p "$(dirname "$juceDir")"
    dpkg-source --no-check -x "$work/download/juce_$jucePackageVersion.dsc" "$juceDir" > /dev/null

    # Fix: the Linux web view dlopens the unversioned library names, which only
    # the -dev packages install, so the editor would stay blank on a user's
    # machine. Load the runtime sonames instead.
    sed -i \
        -e 's/"libgtk-3\.so"/"libgtk-3.so.0"/' \
        -e 's/"libglib-2\.0\.so"/"libglib-2.0.so.0"/' \
        -e 's/"libwebkit2gtk-4\.1\.so"/"libwebkit2gtk-4.1.so.0"/' \
        -e 's/"libjavascriptcoregtk-4\.1\.so"/"libjavascriptcoregtk-4.1.so.0"/' \
        -e 's/"libsoup-3\.0\.so"/"libsoup-3.0.so.0"/' \
        -e 's/"libwebkit2gtk-4\.0\.so"/"libwebkit2gtk-4.0.so.37"/' \
        -e 's/"libjavascriptcoregtk-4\.0\.so"/"libjavascriptcoregtk-4.0.so.18"/' \
        -e 's/"libsoup-2\.4\.so"/"libsoup-2.4.so.1"/' \
        "$juceDir/modules/juce_gui_extra/native/juce_WebBrowserComponent_linux.cpp"
    if grep -qE '"lib(gtk-3|glib-2\.0|webkit2gtk-4\.[01]|javascriptcoregtk-4\.[01]|soup-(3\.0|2\.4))\.so"' \
        "$juceDir/modules/juce_gui_extra/native/juce_WebBrowserComponent_linux.cpp"; then
        echo "setup: could not patch the web view's library names" >&2
        exit 1
    fi

    # Fix: the synthesiser preallocates its list of voices to steal, then frees it
    # with clear() on every steal, so stealing a voice allocates on the audio thread.
    sed -i 's/usableVoicesToStealArray\.clear();/usableVoicesToStealArray.clearQuick();/' \
        "$juceDir/modules/juce_audio_basics/synthesisers/juce_Synthesiser.cpp"
    grep -q 'usableVoicesToStealArray.clearQuick();' "$juceDir/modules/juce_audio_basics/synthesisers/juce_Synthesiser.cpp" || {
        echo "setup: could not patch the synthesiser's voice stealing" >&2
        exit 1
    }

    touch "$stamp"
fi

# Further fixes of real faults in JUCE, one patch file each in scripts/juce-patches/, whose header
# says what it fixes. Each is applied once, in name order: its "Check-file:" and "Check-line:"
# header lines name a line that only the fixed source holds, and a patch that does not apply, or
# leaves that line missing, stops the setup.
for patchFile in "$root"/scripts/juce-patches/*.patch; do
    [[ -e "$patchFile" ]] || continue
    checkFile="$(sed -n 's/^Check-file: //p' "$patchFile")"
    checkLine="$(sed -n 's/^Check-line: //p' "$patchFile")"
    if [[ -z "$checkFile" || -z "$checkLine" ]]; then
        echo "setup: $(basename "$patchFile") names no check" >&2
        exit 1
    fi
    grep -qF -- "$checkLine" "$juceDir/$checkFile" && continue
    patch -d "$juceDir" -p1 --forward --silent < "$patchFile" || {
        echo "setup: $(basename "$patchFile") does not apply to JUCE $jucePackageVersion" >&2
        exit 1
    }
    grep -qF -- "$checkLine" "$juceDir/$checkFile" || {
        echo "setup: $(basename "$patchFile") applied, but its fix is missing" >&2
        exit 1
    }
done
echo "setup: ready (JUCE $jucePackageVersion in third_party/juce)"
