#!/usr/bin/env bash
# The stage with scene files that go wrong: `stage open` on a damaged file and `stage demo
# --save` to a path it cannot write exit 1 with one line on stderr naming the file, and a save
# that fails over an existing file leaves that file as it was.
# Usage: stage_files_test.sh STAGE
set -u
stage=$1
[[ -x $stage ]] || { echo "FAIL: no stage at $stage" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# run NAME WANT_STATUS ARGS...: runs the stage, leaving its stderr in $work/NAME.err.
run() {
  local name=$1 want=$2
  shift 2
  "$stage" "$@" >"$work/$name.out" 2>"$work/$name.err"
  local got=$?
  [[ $got == "$want" ]] || fail "$name: exit status $got, $want expected; stderr: $(cat "$work/$name.err")"
}

# one_line NAME PATTERN: stderr of NAME is exactly one line and matches the extended regex.
one_line() {
  local err="$work/$1.err"
  local lines
  lines=$(wc -l <"$err")
  [[ $lines == 1 ]] || fail "$1: $lines lines on stderr: $(cat "$err")"
  grep -Eq -- "$2" "$err" || fail "$1: stderr does not match '$2': $(cat "$err")"
}

run demo 0 demo --out "$work/frames" --save "$work/demo.scene"
[[ -s $work/demo.scene ]] || fail "demo: no scene saved"
run open 0 open "$work/demo.scene"
grep -q "SarkelSys" "$work/open.out" || fail "open: the skin modifier is not listed"

# Cut short at several places: in the header, in the middle, one byte before the end.
size=$(stat -c %s "$work/demo.scene")
for cut in 10 $((size / 2)) $((size - 1)); do
  head -c "$cut" "$work/demo.scene" >"$work/cut.scene"
  run "cut$cut" 1 open "$work/cut.scene"
  one_line "cut$cut" "^stage open: $work/cut.scene: byte [0-9]+: "
  offset=$(sed -E 's/.*: byte ([0-9]+): .*/\1/' "$work/cut$cut.err")
  ((offset <= cut)) 2>/dev/null || fail "cut$cut: offset $offset past the $cut bytes"
done

# A file that is not there, and a folder that is not a file.
run missing 1 open "$work/missing.scene"
one_line missing "^stage open: $work/missing.scene: cannot open: "
run folder 1 open "$work"
one_line folder "^stage open: $work: is not a regular file"

# Saving where no file can go.
run nodir 1 demo --out "$work/frames" --save "$work/no/such/dir/a.scene"
one_line nodir "^stage demo: $work/no/such/dir/a.scene: "
mkdir "$work/taken"
run ontofolder 1 demo --out "$work/frames" --save "$work/taken"
one_line ontofolder "^stage demo: $work/taken: is not a regular file"

# Over an existing file, a save that cannot be written whole (the file size limit is reached)
# fails with the system's reason and leaves the old file whole. A long name still saves: the
# temporary's name is cut to fit.
long="$work/$(printf 'n%.0s' {1..250})"
cp "$work/cut.scene" "$long"
(trap '' XFSZ; ulimit -f 4; "$stage" demo --out "$work/frames" --save "$long" >"$work/overold.out" 2>"$work/overold.err")
status=$?
[[ $status == 1 ]] || fail "overold: exit status $status, 1 expected"
one_line overold "^stage demo: $long: cannot write: File too large"
cmp -s "$work/cut.scene" "$long" || fail "overold: the old file changed"
[[ $(ls -A "$work" | grep -c '\.tmp$') == 0 ]] || fail "overold: a temporary was left"
run longname 0 demo --out "$work/frames" --save "$long"
cmp -s "$work/demo.scene" "$long" || fail "longname: the scene was not saved"

((failures == 0)) && echo "all stage file checks passed"
exit $((failures != 0))
