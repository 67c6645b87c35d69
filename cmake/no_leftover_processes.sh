#!/usr/bin/env bash
# Test programs leave no process behind: each runs with a mark in its
# environment, which every server it starts (Xvfb, python3 servers, slapd,
# openssl) inherits; after the program ends, run through or killed with
# SIGKILL while its server runs, no process with the mark remains.
#   no_leftover_processes.sh run <program> [args...]
#   no_leftover_processes.sh kill <server name> <program> [args...]
set -u
mode=$1
shift
if [ "$mode" = kill ]; then
  server=$1
  shift
fi
tag="QX_LEFTOVER_MARK=$$-$RANDOM-$(date +%s%N)"

# Process ids whose environment holds the mark (the script's own shell is
# not marked: the mark is given to the program only).
marked() {
  grep -lzxF "$tag" /proc/[0-9]*/environ 2>/dev/null | sed 's|^/proc/||; s|/environ$||'
}

# The marked processes named server (comm).
marked_server() {
  local p
  for p in $(marked); do
    if [ "$(cat "/proc/$p/comm" 2>/dev/null)" = "$server" ]; then echo "$p"; fi
  done
}

env "$tag" "$@" >/dev/null 2>&1 &
pid=$!
if [ "$mode" = kill ]; then
  for _ in $(seq 1 600); do
    [ -n "$(marked_server)" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$(marked_server)" ]; then
    echo "$server never ran under $1" >&2
    kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    exit 1
  fi
  kill -9 "$pid"
fi
wait "$pid"
status=$?
if [ "$mode" = run ] && [ "$status" -ne 0 ]; then
  echo "$1 failed ($status)" >&2
fi

# The servers need a moment to see their parent go.
left=""
for _ in $(seq 1 50); do
  left=$(marked)
  [ -z "$left" ] && break
  sleep 0.1
done
if [ -n "$left" ]; then
  echo "left behind by $1:" >&2
  for p in $left; do
    echo "  $p $( { tr '\0' ' ' <"/proc/$p/cmdline"; } 2>/dev/null)" >&2
    kill -9 "$p" 2>/dev/null
  done
  exit 1
fi
[ "$mode" = kill ] || exit "$status"
