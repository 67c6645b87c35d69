#!/usr/bin/env bash
# Writes the agent's settings file Kestrovan4NP.ini into the install folder
# given as the argument, once, when it is missing: the origins of
# $KV4NP_ORIGINS (default: a page served on http://127.0.0.1:8000). The file
# may come to hold secrets (E2EMacKey, ChallengeKey/ChallengeIV,
# FirmKey/FirmIV), which the agent uses only from a file that is its owner's
# alone: it is made 0600, and one of ours that others can open is put to 0600.
# Run as root (for a root start of the agent, which takes its settings only
# from a file of root's that neither the group nor others can write), a file
# that is not so is left as it is and said, with the commands that mend it.
set -euo pipefail
root="${1:?usage: write-settings.sh <install folder>}"
ini="$root/Kestrovan4NP.ini"
if [ ! -e "$ini" ]; then
  origins="${KV4NP_ORIGINS:-http://127.0.0.1:8000 http://localhost:8000}"
  (umask 077 && printf '[Server]\nAllowedOrigins=%s\n' "$origins" > "$ini")
  echo "write-settings: wrote $ini (AllowedOrigins=$origins)"
elif [ -O "$ini" ] && [ -n "$(find "$ini" -maxdepth 0 -perm /077)" ]; then
  chmod 600 "$ini"
  echo "write-settings: $ini was open to other users; now 0600"
fi
if [ "$(id -u)" = 0 ] && { [ -L "$ini" ] || [ ! -O "$ini" ] || [ -n "$(find "$ini" -maxdepth 0 -perm /022)" ]; }; then
  echo "write-settings: $ini is not root's alone to write: a root start of the agent ends;" \
    "mend it with: chown root:root $ini; chmod 600 $ini" >&2
fi
