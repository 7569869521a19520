#!/usr/bin/env bash
# Times stage import, whose assimp runs in a limited child process, beside the same import in
# one process (import_in_process), each as a fresh process as a person runs it, on a generated
# skinned character of 300,000 vertices unless told otherwise. Runs alternate; the medians and
# their ratio are printed. The figures are to read, not checks.
#
#   bench/import_cage.sh [--vertices N] [--runs R]
set -euo pipefail
cd "$(dirname "$0")/.."

vertices=300000
runs=15
while (($#)); do
  case "$1" in
    --vertices) vertices=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    *) echo "usage: bench/import_cage.sh [--vertices N] [--runs R]" >&2; exit 1 ;;
  esac
done

cmake --preset release >/dev/null
cmake --build --preset release --target stage import_in_process make_character >/dev/null
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
build/release/bench/make_character "$dir/character.glb" --vertices "$vertices" --seconds 1

# Wall-clock seconds of one run of the command, its output thrown away.
seconds() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f\n", b - a }'
}
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

caged=() plain=()
for ((i = 0; i < runs; ++i)); do
  caged+=("$(seconds build/release/stage/stage import "$dir/character.glb" -o "$dir/caged.scene")")
  plain+=("$(seconds build/release/bench/import_in_process "$dir/character.glb" "$dir/plain.scene")")
done
cmp -s "$dir/caged.scene" "$dir/plain.scene" || { echo "import_cage: the two scenes differ" >&2; exit 1; }
c=$(printf '%s\n' "${caged[@]}" | median)
p=$(printf '%s\n' "${plain[@]}" | median)
printf 'stage import (caged)   %.3f s\n' "$c"
printf 'in one process         %.3f s\n' "$p"
awk -v c="$c" -v p="$p" 'BEGIN { printf "caged / in one process %.2f\n", c / p }'
