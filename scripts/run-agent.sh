#!/usr/bin/env bash
# Sets up the machine, builds the agent and its libraries, installs them
# (cmake --install) and runs the installed agent in the foreground. The agent
# prints its addresses, the path of its CA certificate and the command that
# makes Chromium (NSS) trust that CA. Ctrl-C ends it. Its certificate
# windows open on $DISPLAY.
#
# The install folder is /opt/Kestrovan4NPRB when it exists or can be made;
# otherwise .run/Kestrovan4NPRB in the checkout. Its settings file
# Kestrovan4NP.ini is written once, when missing, 0600, with the origins of
# $KV4NP_ORIGINS (default: a page served on http://127.0.0.1:8000); one
# written earlier that others can open is put to 0600 (write-settings.sh).
# Run as root, the install folder is kept root's alone to write, as a root
# start of the agent needs it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
export CCACHE_BASEDIR="$PWD"
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$(nproc)" --target Kestrovan4NP qxtkxml

root=/opt/Kestrovan4NPRB
args=()
if ! mkdir -p "$root" 2>/dev/null || [ ! -w "$root" ]; then
  root="$PWD/.run/Kestrovan4NPRB"
  mkdir -p "$root"
  args+=(--test-install-root "$root")
  echo "run-agent: /opt/Kestrovan4NPRB is not writable; using $root"
fi
[ "$(id -u)" != 0 ] || chmod go-w "$root"
cmake --install build --prefix "$root" >/dev/null
echo "run-agent: installed into $root"
bash scripts/write-settings.sh "$root"
[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] ||
  echo "run-agent: no display: the certificate windows cannot open (set DISPLAY)"
exec "$root/Kestrovan4NP" --foreground "${args[@]}" "$@"
