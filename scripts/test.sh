#!/usr/bin/env bash
# Installs what is missing, builds the release tree and runs every test: the C++ tests, then
# the browser tests.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release
ctest --preset release -j "$(nproc)"
# The browser front end, built from the lockfile, and its tests in headless Chromium against
# the stage just built.
(cd web && npm ci --no-audit --no-fund && npm run build)
node --test web/tests
