#!/usr/bin/env bash
# Makes the certificate trust list fixtures of toolkit/QXProcess/tests/data/ctl/:
# a root, a list signer issued by it, and trust lists whose content is written
# with `openssl asn1parse -genconf` (usage 1.2.410.200004.8.1.1.1, the SHA-1
# digest of root.der from `openssl dgst -sha1 -binary`) and signed with
# `openssl cms -sign -econtent_type 1.3.6.1.4.1.311.10.1`. Keys are not kept.
#   toolkit/QXProcess/tests/data/make_ctl.sh
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)/ctl"
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export OPENSSL_CONF=/dev/null
cd "$tmp"

cat > ext.cnf <<'CNF'
[root]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
[signer]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
CNF
openssl req -new -x509 -newkey rsa:2048 -nodes -keyout root.key -subj "/C=KR/O=Ctl Test/CN=Ctl Test Root" \
    -days 36500 -set_serial 1 -extensions root -config ext.cnf -out root.pem 2>/dev/null
openssl req -new -newkey rsa:2048 -nodes -keyout signer.key -subj "/C=KR/O=Ctl Test/CN=Ctl Signer" \
    -out signer.csr 2>/dev/null
openssl x509 -req -in signer.csr -CA root.pem -CAkey root.key -set_serial 2 -days 36500 -extfile ext.cnf \
    -extensions signer -out signer.pem 2>/dev/null
openssl x509 -in root.pem -outform DER -out root.der
openssl x509 -in signer.pem -outform DER -out signer.der
ROOTHASH=$(openssl dgst -sha1 -binary root.der | od -An -v -tx1 | tr -d ' \n')
OTHERHASH=$(openssl dgst -sha1 -binary signer.der | od -An -v -tx1 | tr -d ' \n')

cat > ctl.cnf <<CNF
asn1 = SEQUENCE:ctl
[ctl]
usage = SEQUENCE:usage
listId = FORMAT:HEX,OCTETSTRING:0102
sequenceNumber = INTEGER:7
thisUpdate = UTCTIME:260101000000Z
nextUpdate = UTCTIME:360101000000Z
alg = SEQUENCE:sha1
subjects = SEQUENCE:subjects
[usage]
u1 = OID:1.2.410.200004.8.1.1.1
u2 = OID:1.3.6.1.5.5.7.3.3
[sha1]
oid = OID:sha1
[subjects]
s1 = SEQUENCE:subject1
s2 = SEQUENCE:subject2
[subject1]
id = FORMAT:HEX,OCTETSTRING:$OTHERHASH
[subject2]
id = FORMAT:HEX,OCTETSTRING:$ROOTHASH
CNF
openssl asn1parse -genconf ctl.cnf -noout -out list.der > /dev/null
sign() {  # output [certfile]
    local extra=()
    [ $# -gt 1 ] && extra=(-certfile "$2")
    openssl cms -sign -in list.der -signer signer.pem -inkey signer.key -econtent_type 1.3.6.1.4.1.311.10.1 \
        -nodetach -binary -outform DER "${extra[@]}" -out "$1"
}
sign "$out/ctl.der" root.pem
sign "$out/ctl_signer_only.der"
# one byte of the signed list changed: the signature no longer verifies
python3 - "$out/ctl.der" "$out/ctl_flipped.der" list.der <<'PY'
import sys
d = bytearray(open(sys.argv[1], "rb").read())
lst = open(sys.argv[3], "rb").read()
at = d.find(lst)
assert at > 0
d[at + len(lst) - 1] ^= 0x01
open(sys.argv[2], "wb").write(bytes(d))
PY
cp list.der "$out/list.der"
cp root.der signer.der "$out/"
