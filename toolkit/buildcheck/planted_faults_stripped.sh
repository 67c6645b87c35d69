#!/usr/bin/env bash
# The test of no_planted_faults.sh's power: on a stripped copy of a program
# of the engine's test build (which holds every planted fault), where nm
# sees no symbol at all, the check must still find the faults and fail.
#   planted_faults_stripped.sh <no_planted_faults.sh> <CtFault.cpp> <program> <copy>
set -u
check=$1 source=$2 program=$3 copy=$4
strip -o "$copy" "$program" || exit 2
if [ -n "$(nm "$copy" 2>/dev/null)" ]; then
  echo "the stripped copy still has symbols" >&2
  exit 1
fi
out=$(bash "$check" "$source" "$copy" 2>&1)
rc=$?
echo "$out"
if [ $rc -ne 1 ] || ! grep -qx 'montc-branch' <<<"$out"; then
  echo "the check did not find the planted faults in the stripped program (exit status $rc)" >&2
  exit 1
fi
echo "found in the stripped program"
