#!/usr/bin/env bash
# Installs what is missing, builds the release tree and runs the main job on the default scene.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target stage
exec build/release/stage/stage demo "$@"
