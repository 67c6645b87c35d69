#!/usr/bin/env bash
# No shipped binary carries a planted fault of the constant-time checks'
# tests (CtFault.h): none of their symbols (qx_ct_fault_sites, ctfault::),
# not even a local one, and, since a stripped binary has no symbol table,
# none of the fault sites' names either (the strings by which the check
# programs name them, taken from CtFault.cpp).
#   no_planted_faults.sh <CtFault.cpp> <binary>...
# Exit status 0: none found; 1: a fault found (named on stderr); 2: the
# check could not look (no site names in the source, nm or strings failed).
set -u
source=$1
shift
names=$(grep -oE '"[a-z0-9]+(-[a-z0-9]+)*-(branch|read|copy)"' "$source" | tr -d '"')
if [ -z "$names" ]; then
  echo "no fault site names in $source" >&2
  exit 2
fi
status=0
for f in "$@"; do
  if [ ! -f "$f" ]; then
    echo "missing: $f" >&2
    exit 2
  fi
  # (on a stripped binary nm says "no symbols")
  if ! symbols=$(nm -C "$f" 2>&1); then
    echo "nm failed on $f: $symbols" >&2
    exit 2
  fi
  found=$(grep -E 'qx_ct_fault_sites|ctfault::' <<<"$symbols")
  if [ -n "$found" ]; then
    echo "$f holds planted-fault symbols:" >&2
    echo "$found" >&2
    status=1
  fi
  if ! text=$(strings -a "$f"); then
    echo "strings failed on $f" >&2
    exit 2
  fi
  found=$(grep -xF "$names" <<<"$text" | sort -u)
  if [ -n "$found" ]; then
    echo "$f holds the names of planted-fault sites:" >&2
    echo "$found" >&2
    status=1
  fi
done
exit $status
