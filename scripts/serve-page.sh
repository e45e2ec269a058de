#!/usr/bin/env bash
# Serves the editor's page on http://127.0.0.1:5173 until this script is ended.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

cd "$root/web"
[[ -d node_modules ]] || npm ci --no-audit --no-fund

# The script's process becomes the server itself, so that whatever ends the script, any signal
# included, ends the server: `npm run dev` would leave it running when ended by anything but Ctrl+C.
exec node node_modules/vite/bin/vite.js --clearScreen false "$@"
