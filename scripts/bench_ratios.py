#!/usr/bin/env python3
"""Pairs benchmarks named ours/<op> and openssl/<op> and prints the ratio of
their speeds (openssl time / our time: above 1 we are faster). Then, for
each operation timed at 10 and 100 MiB, the 100 MiB time over the 10 MiB
time on both sides, beside the machine's own for one pass over that much
memory (machine/memory-pass/<n>MiB). A row that failed (its benchmark
reported an error, or gave no time) is printed as failed with its message,
and the ratios of the other rows still come out."""
import json
import sys

rows = {}
failed = {}
for path in sys.argv[1:]:
    with open(path) as f:
        data = json.load(f)
    for b in data.get("benchmarks", []):
        if b.get("run_type") == "aggregate":
            continue
        name = b["name"]
        side, _, op = name.partition("/")
        # A plain-system baseline (no OpenSSL counterpart) stands in its place.
        if side == "baseline":
            side = "openssl"
        if side == "machine" and op.startswith("memory-pass/"):
            side, op = "ours", "machine/" + op
        if side not in ("ours", "openssl") or not op:
            continue
        if b.get("error_occurred") or not b.get("real_time"):
            failed.setdefault(op, []).append((name, b.get("error_message") or "no time measured"))
            continue
        rows.setdefault(op, {})[side] = b["real_time"], b["time_unit"]

unit = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
print(f"{'operation':44} {'ours':>14} {'openssl':>14} {'ratio':>7}")
for op in sorted(set(rows) | set(failed)):
    for name, message in failed.get(op, []):
        print(f"{name:44} FAILED: {message}")
    r = rows.get(op, {})
    if "ours" not in r:
        continue
    if "openssl" not in r:  # no counterpart: our time alone
        o = r["ours"][0] * unit[r["ours"][1]]
        print(f"{op:44} {o * 1e6:12.3f}us {'-':>14} {'-':>7}")
        continue
    o = r["ours"][0] * unit[r["ours"][1]]
    s = r["openssl"][0] * unit[r["openssl"][1]]
    print(f"{op:44} {o * 1e6:12.3f}us {s * 1e6:12.3f}us {s / o:7.2f}")

steps = []
for op in sorted(rows):
    if not op.endswith("/100MiB") or op.startswith("machine/"):
        continue
    small = rows.get(op[: -len("100MiB")] + "10MiB")
    if not small:
        continue
    big = rows[op]
    scale = {}
    for side in ("ours", "openssl"):
        if side in big and side in small:
            scale[side] = (big[side][0] * unit[big[side][1]]) / (small[side][0] * unit[small[side][1]])
    if scale:
        steps.append((op[: -len("/100MiB")], scale))
if steps:
    mp = rows.get("machine/memory-pass/100MiB", {}).get("ours")
    ms = rows.get("machine/memory-pass/10MiB", {}).get("ours")
    print()
    print(f"{'100 MiB time / 10 MiB time':44} {'ours':>14} {'openssl':>14}")
    for op, scale in steps:
        o = f"{scale['ours']:.1f}" if "ours" in scale else "-"
        t = f"{scale['openssl']:.1f}" if "openssl" in scale else "-"
        print(f"{op:44} {o:>14} {t:>14}")
    if mp and ms:
        m = (mp[0] * unit[mp[1]]) / (ms[0] * unit[ms[1]])
        print(f"{'machine: one pass over memory (memcpy)':44} {m:14.1f}")
