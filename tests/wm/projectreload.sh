#!/usr/bin/env bash
# The workbench window and its project file changed by another program: when
# the window is activated again it asks whether to reload; No is not asked
# again for the same content, Yes reads the file anew. Runs under
# run-under-wm.sh: WORKBENCH. Skips (77) without xdotool.
set -u
workbench=$(realpath "$1")
command -v xdotool >/dev/null || { echo "no xdotool"; exit 77; }
dir=$(mktemp -d)
trap 'kill $wb 2>/dev/null; wait $wb 2>/dev/null; rm -rf "$dir"' EXIT
cd "$dir"
printf '{"name": "Demo", "units": [{"file": "A.src"}]}\n' > Demo.qpr
echo "unit A;" > A.src
echo "unit B;" > B.src
echo "unit C;" > C.src

fail() { echo "FAIL: $*"; exit 1; }
activate() {
  xdotool windowminimize --sync "$win" 2>/dev/null
  sleep 0.2
  xdotool windowactivate --sync "$win" 2>/dev/null
}
question() { xdotool search --name '^Project Changed$' 2>/dev/null | head -1; }
# Waits up to 5 s for the question and answers it with the key.
answer() {
  local box=
  for _ in $(seq 50); do
    box=$(question)
    [ -n "$box" ] && break
    sleep 0.1
  done
  [ -n "$box" ] || fail "no question after $1"
  xdotool windowactivate --sync "$box" 2>/dev/null
  xdotool key "$2"
  for _ in $(seq 50); do
    [ -z "$(question)" ] && return
    sleep 0.1
  done
  fail "the question stayed after $2"
}
no_question() {
  sleep 1
  [ -z "$(question)" ] || fail "asked again $1"
}

"$workbench" --no-default-addin Demo.qpr >out.txt 2>&1 &
wb=$!
win=$(timeout 20 xdotool search --sync --pid $wb --onlyvisible --name 'Workbench - Demo' | head -1)
[ -n "$win" ] || fail "no workbench window"
activate
no_question "with the file unchanged"

printf '{"name": "Demo", "units": [{"file": "A.src"}, {"file": "B.src"}]}\n' > Demo.qpr
activate
answer "the file changed" Escape
echo "asked after the change, answered No"
activate
no_question "for the same content after No"
echo "not asked again for the same content"

printf '{"name": "Demo", "units": [{"file": "A.src"}, {"file": "C.src"}]}\n' > Demo.qpr
activate
answer "the file changed again" Return
echo "asked after another change, answered Yes"
activate
no_question "after the reload"
echo "not asked after the reload"
grep -q '"C.src"' Demo.qpr || fail "the file was written over"
kill -0 $wb 2>/dev/null || fail "the workbench ended"
echo "PASS"
