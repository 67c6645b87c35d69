#!/usr/bin/env bash
# Makes the trust-list fixtures of the certificate verification tests in this
# folder: a trusted root t.der that signs the lists itself, the root r.der
# whose trust is asked, a second root o.der, and trust lists whose content is
# written with `openssl asn1parse -genconf` (usage 1.2.410.200004.8.1.1.1
# unless said otherwise, subject hashes from `openssl dgst -binary`) and
# signed with `openssl cms -sign -econtent_type 1.3.6.1.4.1.311.10.1`:
#   good       SHA-1 hashes of o.der and r.der, signed by t
#   sha256     SHA-256 hashes, md5 MD5 hashes, sha384 SHA-384 hashes (refused)
#   unlisted   only o.der listed
#   usage      r.der listed but only the code-signing usage
#   other      r.der listed, signed by o
#   flipped    good with one byte of the signed content changed
# The lists are valid from 2026-01-01 to 2036-01-01 (UTC). Also writes the
# fuzz targets' header fuzz/CtlFuzzCerts.h with t.der and r.der. Keys are not
# kept.   toolkit/api/tests/data/ctl/make_ctls.sh
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$out/../../../../.." && pwd)"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export OPENSSL_CONF=/dev/null
cd "$tmp"
cat > ext.cnf <<'CNF'
[root]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign,digitalSignature
subjectKeyIdentifier = hash
CNF
for n in t r o; do
    case $n in t) cn="Trusted Root";; r) cn="Judged Root";; o) cn="Other Root";; esac
    openssl req -new -x509 -newkey rsa:2048 -nodes -keyout $n.key -subj "/C=KR/O=QXTest/CN=$cn" \
        -days 36500 -set_serial 1 -extensions root -config ext.cnf -out $n.pem 2>/dev/null
    openssl x509 -in $n.pem -outform DER -out $n.der
done
hash() { openssl dgst -"$1" -binary "$2" | od -An -v -tx1 | tr -d ' \n'; }

# list NAME DIGEST USAGE_OID SUBJECTS...
list() {
    local name=$1 alg=$2 usage=$3
    shift 3
    {
        echo "asn1 = SEQUENCE:ctl"
        echo "[ctl]"
        echo "usage = SEQUENCE:usage"
        echo "listId = FORMAT:HEX,OCTETSTRING:0102"
        echo "sequenceNumber = INTEGER:7"
        echo "thisUpdate = UTCTIME:260101000000Z"
        echo "nextUpdate = UTCTIME:360101000000Z"
        echo "alg = SEQUENCE:alg"
        echo "subjects = SEQUENCE:subjects"
        echo "[usage]"
        echo "u1 = OID:$usage"
        echo "[alg]"
        echo "oid = OID:$alg"
        echo "[subjects]"
        local i=1
        for s in "$@"; do echo "s$i = SEQUENCE:subject$i"; i=$((i + 1)); done
        i=1
        for s in "$@"; do
            echo "[subject$i]"
            echo "id = FORMAT:HEX,OCTETSTRING:$(hash "$alg" "$s.der")"
            i=$((i + 1))
        done
    } > $name.cnf
    openssl asn1parse -genconf $name.cnf -noout -out $name.list > /dev/null
}
# The lists carry the certificates of the roots they may name, as the reader
# expects CA certificates beside the signer's.
cat o.pem r.pem > listed_t.pem
cp r.pem listed_o.pem
sign() {  # list signer output
    openssl cms -sign -in "$1.list" -signer "$2.pem" -inkey "$2.key" -econtent_type 1.3.6.1.4.1.311.10.1 \
        -nodetach -binary -outform DER -certfile "listed_$2.pem" -out "$3"
}
U=1.2.410.200004.8.1.1.1
list good sha1 $U o r && sign good t "$out/ctl_good.der"
list sha256 sha256 $U o r && sign sha256 t "$out/ctl_sha256.der"
list md5 md5 $U r && sign md5 t "$out/ctl_md5.der"
list sha384 sha384 $U r && sign sha384 t "$out/ctl_sha384.der"
list unlisted sha1 $U o && sign unlisted t "$out/ctl_unlisted.der"
list usage sha1 1.3.6.1.5.5.7.3.3 r && sign usage t "$out/ctl_usage.der"
sign good o "$out/ctl_other.der"
python3 - "$out/ctl_good.der" "$out/ctl_flipped.der" good.list <<'PY'
import sys
d = bytearray(open(sys.argv[1], "rb").read())
lst = open(sys.argv[3], "rb").read()
at = d.find(lst)
assert at > 0
d[at + len(lst) - 1] ^= 0x01
open(sys.argv[2], "wb").write(bytes(d))
PY
cp t.der r.der o.der "$out/"
python3 - "$out/t.der" "$out/r.der" "$repo/fuzz/CtlFuzzCerts.h" <<'PY'
import sys
t, r = open(sys.argv[1], "rb").read(), open(sys.argv[2], "rb").read()
def arr(name, b):
    lines = ["static const unsigned char %s[] = {" % name]
    for i in range(0, len(b), 16):
        lines.append("    " + ", ".join("0x%02x" % x for x in b[i:i + 16]) + ",")
    lines.append("};")
    return "\n".join(lines)
with open(sys.argv[3], "w") as f:
    f.write("// The trusted root and the judged root of the trust-list fuzz target.\n"
            "// Written by toolkit/api/tests/data/ctl/make_ctls.sh.\n#pragma once\n\n")
    f.write(arr("kCtlTrustedRoot", t) + "\n\n" + arr("kCtlJudgedRoot", r) + "\n")
PY
