#!/usr/bin/env bash
# No shipped binary lets a test seam out: the dynamic symbols each one
# defines (nm -D --defined-only, demangled) hold no name of a test seam.
#   test_seams.sh <shared library or program>...
set -u
pattern='ForTest|TestRandom|TestSeam|_SetSystemSource|SignWithNonce|LimitAccel|SetPortableOnly'
status=0
for f in "$@"; do
  if [ ! -f "$f" ]; then
    echo "missing: $f" >&2
    status=1
    continue
  fi
  if ! symbols=$(nm -D --defined-only -C "$f"); then
    echo "nm failed on $f" >&2
    status=1
    continue
  fi
  if [ -z "$symbols" ]; then
    echo "no dynamic symbols in $f" >&2
    status=1
    continue
  fi
  found=$(grep -E "$pattern" <<<"$symbols")
  if [ -n "$found" ]; then
    echo "$f exports test seams:" >&2
    echo "$found" >&2
    status=1
  fi
done
exit $status
