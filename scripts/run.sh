#!/usr/bin/env bash
# Builds Korvane, installs the bundle into ~/.vst3 and serves the editor's page.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

"$root/scripts/setup.sh"
"$root/scripts/build.sh" dev

bundle="$(find "$root/build/dev/Korvane_artefacts" -type d -name Korvane.vst3 | head -n 1)"
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/Korvane.vst3"
cp -r "$bundle" "$HOME/.vst3/"
echo "run: installed $HOME/.vst3/Korvane.vst3"

echo "run: serving the editor's page on http://127.0.0.1:5173 (Ctrl+C to stop)"
exec "$root/scripts/serve-page.sh"
