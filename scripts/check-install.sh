#!/usr/bin/env bash
# Builds the Debian package from the release tree, unpacks it into a folder of its own and runs
# the stage from there, away from the source and build trees: the demo, and stage serve
# answering one request for the page. Run after scripts/test.sh (which builds the tree and the
# front end).
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/release
work=$(mktemp -d)
trap 'kill "${serve_pid:-}" 2>/dev/null || true; rm -rf "$work"' EXIT

(cd "$build" && cpack -G DEB >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$build"/sarkel_*.deb | head -n 1)
echo "Built $deb"
dpkg-deb --info "$deb" | grep -E '^ (Package|Version|Depends):'
dpkg-deb -x "$deb" "$work/root"
stage="$work/root/usr/bin/stage"

# From any working directory the stage finds its modules and front end beside itself.
mkdir "$work/elsewhere"
cd "$work/elsewhere"
"$stage" demo --out demo >/dev/null
test -f demo/Arm.0100.obj && test -f demo/default.glb
echo "stage demo from the unpacked package: ok"

"$stage" serve >"$work/serve.log" 2>&1 &
serve_pid=$!
url=""
for _ in $(seq 1 100); do
  url=$(grep -o 'http://127\.0\.0\.1:[0-9]*/?token=[0-9a-f]*' "$work/serve.log" || true)
  [ -n "$url" ] && break
  sleep 0.1
done
[ -n "$url" ] || { cat "$work/serve.log"; echo "stage serve printed no URL" >&2; exit 1; }
port=${url#http://127.0.0.1:}
port=${port%%/*}
exec 3<>"/dev/tcp/127.0.0.1/$port"
printf 'GET /?%s HTTP/1.1\r\nHost: 127.0.0.1:%s\r\nConnection: close\r\n\r\n' "${url#*\?}" "$port" >&3
answer=$(cat <&3)
exec 3<&-
status=$(printf '%s' "$answer" | head -n 1 | tr -d '\r')
case "$status" in
  "HTTP/1.1 200"*) ;;
  *) echo "stage serve answered: $status" >&2; exit 1 ;;
esac
printf '%s' "$answer" | grep -q '<html' || { echo "stage serve's page is not the front end" >&2; exit 1; }
echo "stage serve from the unpacked package answered the page: ok"
