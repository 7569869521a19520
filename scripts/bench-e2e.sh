#!/usr/bin/env bash
# Times the stage end to end on a generated skinned character (1,000,000 vertices and 32 joints
# unless told otherwise): import, rig, eval as OBJ, eval as glTF, skin. Each step is printed
# beside the time cp takes to copy the bytes that step wrote, from the page cache into the page
# cache: the least a step that writes those bytes could take. The figures are to read, not
# checks.
#
#   scripts/bench-e2e.sh [--vertices N] [--joints J] [--frames A:B] [--dir DIR] [--keep]
#
# --frames are the frames both evals write (default 0:99); --dir is the working folder (default
# a new one under $TMPDIR or /tmp), removed at the end unless --keep.
set -euo pipefail
cd "$(dirname "$0")/.."

vertices=1000000
joints=32
frames=0:99
dir=""
keep=0
usage() {
  echo "usage: scripts/bench-e2e.sh [--vertices N] [--joints J] [--frames A:B] [--dir DIR] [--keep]" >&2
  exit 1
}
while (($#)); do
  case "$1" in
    --vertices) [ $# -ge 2 ] || usage; vertices=$2; shift 2 ;;
    --joints) [ $# -ge 2 ] || usage; joints=$2; shift 2 ;;
    --frames) [ $# -ge 2 ] || usage; frames=$2; shift 2 ;;
    --dir) [ $# -ge 2 ] || usage; dir=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    *) usage ;;
  esac
done
[[ $frames =~ ^[0-9]+:[0-9]+$ ]] || { echo "bench-e2e: --frames takes A:B, got $frames" >&2; exit 1; }
last=${frames#*:}
seconds=$(((last + 29) / 30))
((seconds > 0)) || seconds=1

scripts/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target stage Sarkel make_character >/dev/null

if [ -z "$dir" ]; then
  dir=$(mktemp -d "${TMPDIR:-/tmp}/sarkel-e2e.XXXXXX")
else
  mkdir -p "$dir"
fi
if ((keep == 0)); then trap 'rm -rf "$dir"' EXIT; fi

stage=build/release/stage/stage
memory=""
[ -x /usr/bin/time ] && memory=/usr/bin/time

now() { date +%s.%N; }
seconds_since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.2f", b - a }'; }

# How long cp takes to copy paths (read from the page cache, written into it), and their size.
# Each file goes to the same name in turn, so the copies never take more room than the largest.
copy_floor() {
  local copy="$dir/copy"
  rm -rf "$copy"
  mkdir -p "$copy"
  cat "$@" >/dev/null
  local start f
  start=$(now)
  for f in "$@"; do cp --reflink=never "$f" "$copy/file"; done
  floor=$(seconds_since "$start")
  bytes=$(stat -c %s "$@" | awk '{ n += $1 } END { print n }')
  rm -rf "$copy"
}

# step NAME OUTPUT... -- COMMAND...: runs COMMAND, then prints its time beside the copy floor
# of the OUTPUT paths (globs expanded after the run).
step() {
  local name=$1
  shift
  local outputs=()
  while [ "$1" != "--" ]; do
    outputs+=("$1")
    shift
  done
  shift
  local start peak="-"
  start=$(now)
  if [ -n "$memory" ]; then
    "$memory" -f %M -o "$dir/peak" "$@" >"$dir/$name.log"
    peak=$(awk '{ printf "%.0f", $1 / 1024 }' "$dir/peak")
  else
    "$@" >"$dir/$name.log"
  fi
  local took
  took=$(seconds_since "$start")
  local files=()
  for o in "${outputs[@]}"; do
    # shellcheck disable=SC2206
    files+=($o)
  done
  copy_floor "${files[@]}"
  printf '%-12s %10s %12.1f %10s %8s %10s\n' "$name" "$took" "$(awk -v b="$bytes" 'BEGIN { print b / 1e6 }')" \
    "$floor" "$(awk -v a="$took" -v b="$floor" 'BEGIN { if (b > 0) printf "%.0fx", a / b; else print "-" }')" "$peak"
}

echo "character: $vertices vertices, $joints joints, frames $frames, in $dir"
printf '%-12s %10s %12s %10s %8s %10s\n' step seconds "written MB" "cp s" ratio "peak MB"
build/release/bench/make_character "$dir/character.glb" --vertices "$vertices" --joints "$joints" \
  --seconds "$seconds" >/dev/null
step import "$dir/character.scene" -- "$stage" import "$dir/character.glb" -o "$dir/character.scene"
step rig "$dir/rigged.scene" -- "$stage" rig "$dir/character.scene" --mesh Body -o "$dir/rigged.scene"
step eval-obj "$dir/obj/*.obj" -- "$stage" eval "$dir/rigged.scene" --frames "$frames" --out "$dir/obj"
rm -rf "$dir/obj"
step eval-gltf "$dir/gltf/*.glb" -- "$stage" eval "$dir/rigged.scene" --frames "$frames" --out "$dir/gltf" \
  --format gltf
rm -rf "$dir/gltf"
step skin "$dir/skin.json" -- "$stage" skin "$dir/rigged.scene" --mesh Body -o "$dir/skin.json"
