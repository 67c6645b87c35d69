#!/usr/bin/env python3
"""Pairs benchmarks named ours/<op> and openssl/<op> and prints the ratio of
their speeds (openssl time / our time: above 1 we are faster)."""
import json
import sys

rows = {}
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
        if side not in ("ours", "openssl") or not op:
            continue
        rows.setdefault(op, {})[side] = b["real_time"], b["time_unit"]

unit = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
print(f"{'operation':44} {'ours':>14} {'openssl':>14} {'ratio':>7}")
for op in sorted(rows):
    r = rows[op]
    if "ours" not in r:
        continue
    if "openssl" not in r:  # no counterpart: our time alone
        o = r["ours"][0] * unit[r["ours"][1]]
        print(f"{op:44} {o * 1e6:12.3f}us {'-':>14} {'-':>7}")
        continue
    o = r["ours"][0] * unit[r["ours"][1]]
    s = r["openssl"][0] * unit[r["openssl"][1]]
    print(f"{op:44} {o * 1e6:12.3f}us {s * 1e6:12.3f}us {s / o:7.2f}")
