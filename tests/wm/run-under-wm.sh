#!/usr/bin/env bash
# Runs a test program on a real X server with a window manager (Xvfb and
# openbox), where minimising and maximising really happen.  Skips (exit 77)
# where neither is installed.  ARBOLYN_WM_SCREEN gives the screen's size
# (WIDTHxHEIGHTxDEPTH, 1280x800x24 unless set).
set -u
command -v Xvfb >/dev/null && command -v openbox >/dev/null || { echo "no Xvfb/openbox"; exit 77; }
exec 3< <(exec Xvfb -displayfd 1 -screen 0 "${ARBOLYN_WM_SCREEN:-1280x800x24}" -nolisten tcp 2>/dev/null)
server=$!
read -r -t 20 display <&3 || { echo "Xvfb did not start"; exit 1; }
export DISPLAY=":$display" QT_QPA_PLATFORM=xcb
openbox >/dev/null 2>&1 &
wm=$!
# The window manager owns the screen once it has set its properties.
for _ in $(seq 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done
# It sets that property before it manages new windows; a window mapped in
# between is taken as one that was already placed.
sleep 0.5
"$@"
status=$?
kill "$wm" "$server" 2>/dev/null
exit $status
