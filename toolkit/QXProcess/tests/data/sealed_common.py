"""Shared helpers of the signed-and-enveloped-data scripts: the openssl
command line, its asn1parse output as a list of elements, and DER lengths."""
import os
import re
import subprocess
import sys

LINE = re.compile(r"\s*(\d+):d=\s*(\d+)\s+hl=\s*(\d+)\s+l=\s*(\d+|inf)\s+(prim|cons):\s*(.*)$")
LEGACY = ["-provider", "legacy", "-provider", "default"]


def openssl(*args, check=True):
    r = subprocess.run(["openssl", *args], capture_output=True, env=dict(os.environ, OPENSSL_CONF="/dev/null"))
    if check and r.returncode != 0:
        sys.exit("openssl %s failed: %s" % (" ".join(args), r.stderr.decode()))
    return r


def parse(path):
    out = []
    for line in openssl("asn1parse", "-inform", "DER", "-in", path).stdout.decode().splitlines():
        m = LINE.match(line)
        if not m:
            continue
        kind, _, value = m.group(6).partition(":")
        out.append(dict(off=int(m.group(1)), d=int(m.group(2)), hl=int(m.group(3)), l=int(m.group(4)),
                        cons=m.group(5) == "cons", type=re.split(r"\s{2,}", kind.strip())[0], value=value.strip()))
    return out


def children(elems, i):
    out = []
    for j in range(i + 1, len(elems)):
        if elems[j]["d"] <= elems[i]["d"]:
            break
        if elems[j]["d"] == elems[i]["d"] + 1:
            out.append(j)
    return out


def below(elems, i):
    """Every element inside element i."""
    out = []
    for j in range(i + 1, len(elems)):
        if elems[j]["d"] <= elems[i]["d"]:
            break
        out.append(j)
    return out


def content(data, e):
    return data[e["off"] + e["hl"]:e["off"] + e["hl"] + e["l"]]


def tlv(tag, body):
    n = len(body)
    if n < 0x80:
        head = bytes([n])
    else:
        b = n.to_bytes((n.bit_length() + 7) // 8, "big")
        head = bytes([0x80 | len(b)]) + b
    return bytes([tag]) + head + body


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, b):
    with open(path, "wb") as f:
        f.write(b)


# Content ciphers by the names asn1parse prints and the openssl enc names.
CIPHERS = {"seed-cbc": "seed-cbc", "aes-256-cbc": "aes-256-cbc", "aes-128-cbc": "aes-128-cbc",
           "des-ede3-cbc": "des-ede3-cbc"}
