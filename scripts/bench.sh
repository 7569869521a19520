#!/usr/bin/env bash
# Builds the release tree and runs every benchmark; the figures are throughputs to read, not checks.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target point_mapping_bench assignment_bench modify_object_bench output_bench hit_test_bench import_bench
for b in point_mapping_bench assignment_bench modify_object_bench output_bench hit_test_bench import_bench; do
  echo "== $b"
  build/release/bench/$b "$@"
done
