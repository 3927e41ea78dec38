#!/bin/sh
# Runs a command on the current X display as on a desktop: a window manager (openbox) and a
# session bus with the accessibility bus that screen readers use. Everything started here ends
# with the command.
set -u
openbox >/dev/null 2>&1 &
wm=$!
dbus-run-session -- sh -c '
  /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
  bus=$!
  sleep 0.5
  status=0
  "$@" || status=$?
  kill $bus 2>/dev/null
  exit $status
' sh "$@"
status=$?
kill $wm 2>/dev/null
exit $status
