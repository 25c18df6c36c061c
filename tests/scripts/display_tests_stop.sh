#!/usr/bin/env bash
# scripts/display-tests stopped while a run's X server starts leaves nothing
# behind: for Ctrl+C (INT to the script's process group), a closed terminal
# (HUP to the group) and each of INT, TERM and HUP sent to the script alone,
# the server it started is gone, with its lock file and its socket. The server never answers here (a
# stand-in setxkbmap fails every query), so the script is still waiting for
# it when the signal comes; the test program is a stand-in that is never
# reached.
#
#   tests/scripts/display_tests_stop.sh SOURCE_DIR
set -euo pipefail
# Job control: each background job is a process group of its own, as a
# terminal's job is, and takes INT (without it a background job ignores INT).
set -m
source_dir=$(cd "${1:?source folder}" && pwd)
work=$(mktemp -d)
script_pid=
server=
number=
# A server the script left: stopped the way it cleans up after itself, with
# what it left of its own (a lock file naming it, and then its socket).
stop_left_server() {
  kill "$server" 2> /dev/null || true
  within eval '! alive "$server" "$number"' || kill -KILL "$server" 2> /dev/null || true
  if [ "$({ tr -d ' \n' < "/tmp/.X$number-lock"; } 2> /dev/null)" = "$server" ]; then
    rm -f "/tmp/.X$number-lock" "/tmp/.X11-unix/X$number"
  fi
}
cleanup() {
  # What a failing case left: its server, then the script.
  [ -n "$server" ] && stop_left_server
  [ -n "$script_pid" ] && kill -KILL -- "-$script_pid" 2> /dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

for tool in Xvfb openbox xauth mcookie; do
  command -v "$tool" > /dev/null || { echo "FAIL: $tool is missing (scripts/deps installs it)"; exit 1; }
done
mkdir -p "$work/bin" "$work/build/tests"
printf '#!/bin/sh\nexit 1\n' > "$work/bin/setxkbmap"
printf '#!/bin/sh\nexit 0\n' > "$work/build/tests/test_display"
chmod +x "$work/bin/setxkbmap" "$work/build/tests/test_display"

# Waits up to 10 s for a condition.
within() {
  local end=$((SECONDS + 10))
  while [ "$SECONDS" -le "$end" ]; do
    "$@" && return 0
    sleep 0.05
  done
  return 1
}
server_of() { pgrep -P "$script_pid" -x Xvfb | head -n 1; }
alive() { [ -e "/proc/$1" ] && tr '\0' ' ' < "/proc/$1/cmdline" 2> /dev/null | grep -q "^Xvfb :$2 "; }

failed=0
# signal, and whom it goes to: the script's process group, or the script alone
for stop in INT:group INT:script TERM:script HUP:group HUP:script; do
  signal=${stop%%:*}
  whom=${stop#*:}
  PATH="$work/bin:$PATH" "$source_dir/scripts/display-tests" "$work/build" > "$work/out" 2>&1 &
  script_pid=$! # and its process group
  if ! within eval '[ -n "$(server_of)" ]'; then
    echo "FAIL ($signal): the script started no server"; cat "$work/out"; failed=1; continue
  fi
  server=$(server_of)
  number=$(tr '\0' '\n' < "/proc/$server/cmdline" | sed -n 's/^:\([0-9]*\)$/\1/p' | head -n 1)
  [ -n "$number" ] || { echo "FAIL ($signal): no display number in the server's command"; failed=1; continue; }
  # The server has made its lock file: it is starting.
  within test -e "/tmp/.X$number-lock" || true
  if [ "$whom" = group ]; then kill "-$signal" -- "-$script_pid"; else kill "-$signal" "$script_pid"; fi
  if ! within eval '! kill -0 "$script_pid" 2> /dev/null'; then
    echo "FAIL ($signal): the script did not end"; failed=1
  fi
  wait "$script_pid" 2> /dev/null || true
  script_pid=
  if ! within eval '! alive "$server" "$number"'; then
    echo "FAIL ($signal to the $whom): the server of :$number (pid $server) outlived the script"; failed=1
  fi
  for left in "/tmp/.X$number-lock" "/tmp/.X11-unix/X$number"; do
    if [ -e "$left" ]; then
      echo "FAIL ($signal to the $whom): $left is left"; failed=1
    fi
  done
  stop_left_server
  server=
done
[ "$failed" -eq 0 ] && echo "display-tests leaves nothing behind on INT, TERM and HUP"
exit "$failed"
