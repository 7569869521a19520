#!/usr/bin/env bash
# Installs what is missing, builds the stage, its plug-in module and the browser front end, and
# serves the embedded default scene, already rigged. The URL to open is printed on a line of its
# own; Ctrl+C stops the stage.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target stage
(cd web && npm ci --no-audit --no-fund >/dev/null && npm run build >/dev/null)
exec build/release/stage/stage serve "$@"
