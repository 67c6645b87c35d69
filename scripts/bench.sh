#!/usr/bin/env bash
# Builds the benchmarks (Release) and prints each of our operations beside
# OpenSSL's with the ratio of speeds (>1: ours is faster).
#   scripts/bench.sh [bench_name ...]
# "agent_kept_state" (only when named, and within "agent_hostile") measures
# what pages leave in the agent and its largest requests (see below).
# With QX_BENCH_KERNEL=3 and OPENSSL_ia32cap=":~0xdc230000" in the
# environment, bench_rsa times both sides as on a processor without AVX-512.
# "agent_load" (only when named) starts an agent in the foreground on a free
# port and runs the load client against it: req/s, p50 and p99.
# "agent_hostile" (only when named) runs the long form of the hostile-load
# test against the Release agent: 1,000 slow connections with a normal page's
# p50/p99 and the agent's threads and descriptors, a session flood from one
# origin while another opens pages, 30 concurrent 15 MB bodies with the
# peak resident memory and that of a minute later, then the four lockouts
# (slow senders of 16 MiB bodies, slow readers of 16 MB replies, forty
# pipelining keep-alive connections, seventy requests with a 15 MB
# ServiceID), each with a normal page's success rate and p50/p99 during it
# and the resident memory before, at the peak and after (about four minutes),
# and the clients that would tie up the workers for 20 s each (30 and 100
# that never read, 200 heavy ones of another origin, a flood past the
# connection cap) with a normal page's time to connect, to finish the
# handshake and to get its answer apart, and the resident memory;
# then (agent_kept_state) the installed agent's resident memory before and
# after pages of one origin hand over values larger than it keeps, and the
# time and peak of the largest input a page may send (signed, enveloped,
# encrypted); then
# (page_fetches) how long a page whose certificate leads to a trickling or
# silent server waits and how another origin is served meanwhile, and
# (xml_page_fetches) the same for an XML signer's certificate; then
# (agent_conn_memory) the resident memory before, at the peak and after
# half-sent handshakes and idle connections.
# "ct_timing" (also at the end of a run without names) times the private-key
# operations with a fixed secret against random ones (random inputs in both),
# interleaved, and prints Welch's |t| for each with its verdict against 4.5:
# RSA-2048 with a fixed key against random keys (the CRT exponentiation
# alone, and the blinded private operation) on the kernels the processor
# uses by default, named, and the scalar multiplications of secp224r1 and
# sect233k1 with a fixed scalar against random ones. QX_CT_SAMPLES sets the
# measurements per operation (20000). A dependence fails the run: the
# script's exit status is then non-zero (after the other benchmarks named).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh >/dev/null
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQX_BENCH=ON -DQX_TESTS=OFF >/dev/null
cmake --build build-bench -j "$(nproc)" > build-bench/build.log 2>&1 || { tail -40 build-bench/build.log; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
if [ $# -gt 0 ]; then names=("$@"); else
  names=(); for f in bench/bench_*.cpp; do b=$(basename "$f" .cpp); names+=("$b"); done
  names+=(ct_timing)
fi
agent_load() {
  local root="$out/agent" port pid line
  mkdir -p "$root/root" "$root/cfg"
  printf '[Server]\nAllowedOrigins=https://bench.example\n' > "$root/root/Kestrovan4NP.ini"
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  mkfifo "$root/banner"
  XDG_CONFIG_HOME="$root/cfg" build-bench/agent/program/Kestrovan4NP --foreground \
    --test-install-root "$root/root" --test-ports "$port" > "$root/banner" 2>&1 &
  pid=$!
  while IFS= read -r line; do
    case "$line" in Ctrl-C*) break ;; esac
  done < "$root/banner"
  build-bench/bench/agent_load "$port" "$root/cfg/Kestrovan4NP/ca.pem" https://bench.example 8 200000 10 || true
  kill -INT "$pid"; wait "$pid" || true
}
# What pages leave in the installed agent (its own section of agent_hostile,
# or named alone): the time and peak resident memory of the largest input a
# page may send, signed with a certificate and key it hands over, enveloped
# and encrypted, and resident memory once they are done against the
# README's ceiling; then resident memory before and after 30 sessions of one
# origin hand over a 15,000,000-byte certificate text and 15 a
# 15,000,000-byte PKI value.
agent_kept_state() {
  python3 agent/program/tests/agent_kept_state.py build-bench bench || true
}
# With "agent_hostile": a page whose server certificate leads the agent's
# check to a server that trickles or never answers (its issuer's address,
# its CRL's under the pinned root), against the Release agent installed in a
# temporary prefix: how long that page's EnvelopData takes, and another
# origin's requests meanwhile (how many, answered, p50, p99, worst).
page_fetches() {
  python3 agent/program/tests/agent_isolation_fetch.py build-bench bench || true
}
# The same for a signed XML document whose signer certificate leads the XML
# adapter's check there (XBSP_VerifyXMLSignCert; the test build of the XML
# security library, trusting a root of the script's own).
xml_page_fetches() {
  QX_XML_LIBRARY=build-bench/xmlsecurity/testroots/libqxtkxml.so \
    python3 agent/program/tests/agent_isolation_xmlfetch.py build-bench bench || true
}
# With "agent_hostile": requests that wait for their turn behind checks on a
# silent CRL server, against the Release agent installed in a temporary
# prefix under a desktop's descriptor limit of 1,024: a page that aborts its
# fetches, a local client of 4,300 waiting connections, 300 waiting
# 250,405-byte bodies, 96 slow requests across the four origins beside one
# origin's own page, each with the normal page's success rate and p99, the
# descriptors and resident memory before, at the peak and after; then every
# shape at once with the worker shapes and the flood for 150 s (MIX_SECONDS);
# then the mix once more under the descriptor limit this shell has (the
# agent's cap at its 4,096 connections where the limit allows). In the mix
# the flood is sized to reach the agent's connection cap (it says whether
# the descriptors did), two processes send hellos (of ffdhe8192 and of
# X25519) on connections they close at once, and the normal page calls on a fixed schedule, each
# call on a new connection on a thread of its own whether or not the one
# before was answered, with its time to connect, to finish the handshake and
# to get its answer apart; a kept-alive page calls on that schedule beside it.
turn_waits() {
  python3 agent/program/tests/agent_isolation_turns.py build-bench bench || true
  DESCRIPTOR_LIMIT=default python3 agent/program/tests/agent_isolation_turns.py build-bench mix || true
}
# Resident memory before, at the peak and after thousands of half-sent
# handshakes, idle connections and both at once, and how long it took to
# come back once they were closed (part of "agent_hostile", about a minute).
agent_conn_memory() {
  python3 agent/program/tests/agent_conn_memory.py build-bench/agent/program/Kestrovan4NP bench || true
}
# Fixed-against-random timing of the private-key operations (see above).
ct_timing() {
  echo "ct_timing:"
  build-bench/bench/ct_timing "${QX_CT_SAMPLES:-20000}"
}
status=0
json=()
for b in "${names[@]}"; do
  if [ "$b" = ct_timing ]; then ct_timing || status=$?; continue; fi
  if [ "$b" = agent_load ]; then agent_load; continue; fi
  if [ "$b" = agent_kept_state ]; then agent_kept_state; continue; fi
  if [ "$b" = agent_hostile ]; then
    python3 agent/program/tests/agent_hostile.py build-bench/agent/program/Kestrovan4NP bench || true
    agent_kept_state
    page_fetches
    xml_page_fetches
    turn_waits
    agent_conn_memory
    continue
  fi
  json+=("$out/$b.json")
  "build-bench/bench/$b" --benchmark_format=json --benchmark_out="$out/$b.json" \
    --benchmark_out_format=json --benchmark_min_time=0.2 >/dev/null
done
if [ ${#json[@]} -gt 0 ]; then python3 scripts/bench_ratios.py "${json[@]}"; fi
exit "$status"
