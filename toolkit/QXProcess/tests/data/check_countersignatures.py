#!/usr/bin/env python3
"""Checks the chain of counter-signatures on the first signer of a bare DER
SignedData with the openssl command line only: each level is taken out with
`openssl asn1parse -strparse`, its signature is verified with `openssl dgst
-verify` over its signed attributes re-tagged as a SET (0x31), or over the
countersigned signature when it has none, and its messageDigest is compared
with `openssl dgst -binary` of the countersigned signature.

  check_countersignatures.py signeddata.der cert-level1.pem [cert-level2.pem ...]

Prints one line per level; exits 0 when there are exactly as many levels as
certificates and every one checks out, 1 otherwise."""
import os
import re
import subprocess
import sys
import tempfile

LINE = re.compile(r"\s*(\d+):d=\s*(\d+)\s+hl=\s*(\d+)\s+l=\s*(\d+|inf)\s+(prim|cons):\s*(.*)$")


def openssl(*args):
    return subprocess.run(["openssl", *args], capture_output=True, env=dict(os.environ, OPENSSL_CONF="/dev/null"))


def parse(path):
    r = openssl("asn1parse", "-inform", "DER", "-in", path)
    if r.returncode != 0:
        sys.exit("asn1parse refused %s: %s" % (path, r.stderr.decode()))
    out = []
    for line in r.stdout.decode().splitlines():
        m = LINE.match(line)
        if not m:
            continue
        kind, _, value = m.group(6).partition(":")
        kind = re.split(r"\s{2,}", kind.strip())[0]
        out.append(dict(off=int(m.group(1)), d=int(m.group(2)), hl=int(m.group(3)), l=int(m.group(4)),
                        cons=m.group(5) == "cons", type=kind, value=value.strip()))
    return out


def children(elems, i):
    d = elems[i]["d"]
    out = []
    for j in range(i + 1, len(elems)):
        if elems[j]["d"] <= d:
            break
        if elems[j]["d"] == d + 1:
            out.append(j)
    return out


def strparse(path, off, out):
    r = openssl("asn1parse", "-inform", "DER", "-in", path, "-strparse", str(off), "-noout", "-out", out)
    if r.returncode != 0:
        sys.exit("asn1parse -strparse %d refused: %s" % (off, r.stderr.decode()))


def content(data, e):
    return data[e["off"] + e["hl"]:e["off"] + e["hl"] + e["l"]]


def tlv(data, e):
    return data[e["off"]:e["off"] + e["hl"] + e["l"]]


def write(path, b):
    with open(path, "wb") as f:
        f.write(b)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    certs = sys.argv[2:]
    tmp = tempfile.mkdtemp()
    # Level 0: the first SignerInfo of the SignedData.
    elems = parse(sys.argv[1])
    signer_infos = children(elems, 0)[-1]
    strparse(sys.argv[1], elems[children(elems, signer_infos)[0]]["off"], os.path.join(tmp, "level0.der"))
    level, ok = 0, True
    countersigned = None
    while True:
        path = os.path.join(tmp, "level%d.der" % level)
        data, elems = read(path), parse(path)
        fields = children(elems, 0)
        signed_attrs = fields[3] if elems[fields[3]]["type"] == "cont [ 0 ]" else None
        sig = [f for f in fields if elems[f]["type"] == "OCTET STRING" and elems[f]["d"] == 1][-1]
        signature = content(data, elems[sig])
        if level > 0:
            md = elems[children(elems, fields[2])[0]]["value"]
            if md not in ("sha1", "sha256", "sha512"):
                sys.exit("level %d: digest %s" % (level, md))
            pub = os.path.join(tmp, "pub%d.pem" % level)
            r = openssl("x509", "-in", certs[level - 1], "-pubkey", "-noout", "-out", pub)
            if r.returncode != 0:
                sys.exit("certificate %s: %s" % (certs[level - 1], r.stderr.decode()))
            write(os.path.join(tmp, "cs.bin"), countersigned)
            if signed_attrs is not None:
                tbs = bytearray(tlv(data, elems[signed_attrs]))
                tbs[0] = 0x31
                r = openssl("dgst", "-" + md, "-binary", os.path.join(tmp, "cs.bin"))
                digest = r.stdout
                found = None
                for j in range(signed_attrs + 1, len(elems)):
                    if elems[j]["d"] <= elems[signed_attrs]["d"]:
                        break
                    if elems[j]["type"] == "OBJECT" and elems[j]["value"] == "messageDigest":
                        found = elems[j + 2]
                if found is None or content(data, found) != digest:
                    print("level %d: messageDigest does not match" % level)
                    ok = False
            else:
                tbs = countersigned
            write(os.path.join(tmp, "tbs.bin"), bytes(tbs))
            write(os.path.join(tmp, "sig.bin"), signature)
            r = openssl("dgst", "-" + md, "-verify", pub, "-signature", os.path.join(tmp, "sig.bin"),
                        os.path.join(tmp, "tbs.bin"))
            verified = r.returncode == 0 and b"Verified OK" in r.stdout
            print("level %d: %s %s %s" % (level, md, "attributes" if signed_attrs is not None else "no-attributes",
                                          "verified" if verified else "FAILED"))
            ok = ok and verified
        countersigned = signature
        # The next level: the first value of the counterSignature attribute.
        unsigned = [f for f in fields if elems[f]["type"] == "cont [ 1 ]"]
        nxt = None
        if unsigned:
            for j in range(unsigned[0] + 1, len(elems)):
                if elems[j]["d"] <= elems[unsigned[0]]["d"]:
                    break
                if elems[j]["type"] == "OBJECT" and elems[j]["value"] == "countersignature":
                    nxt = elems[children(elems, j + 1)[0]]
                    break
        if nxt is None:
            break
        level += 1
        strparse(path, nxt["off"], os.path.join(tmp, "level%d.der" % level))
    print("levels %d" % level)
    if level != len(certs):
        ok = False
    sys.exit(0 if ok else 1)


main()
