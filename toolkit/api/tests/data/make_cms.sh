#!/bin/bash
# Makes the message fixtures in cms/ with the openssl command line (OpenSSL 3):
# a root and an intermediate CA, and end-entity certificates with their plain
# PrivateKeyInfo keys: signers under SHA-1 (RSA-1024), SHA-256 and SHA-512
# (RSA-2048), one under SHA-384 (no hash of its own for the toolkit), an
# encryption certificate, and certificates limited to signing or to key
# encipherment. Every file is written as DER (.der) and PEM (.pem).
# Run from this folder; every run gives new bytes.
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)/cms"
mkdir -p "$out"
rm -f "$out"/*.der "$out"/*.pem
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
o() { openssl "$@" 2>/dev/null; }

key() { o genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:$2 -out "$out/$1.key.pem"; }
ext() { printf '%s\n' "[e]" "$@" > "$work/ext.cnf"; }

key root 2048
ext "basicConstraints=critical,CA:TRUE" "keyUsage=critical,keyCertSign,cRLSign" "subjectKeyIdentifier=hash"
o req -x509 -new -key "$out/root.key.pem" -subj "/C=KR/O=QX Test/CN=QX Test Root" -days 7300 -sha256 \
  -extensions e -config <(printf '%s\n' "[req]" "distinguished_name=d" "[d]"; cat "$work/ext.cnf") -out "$out/root.pem"

# issue name issuer bits digest serial extensions...
issue() {
  local name=$1 issuer=$2 bits=$3 md=$4 serial=$5; shift 5
  key "$name" "$bits"
  ext "$@"
  o req -new -key "$out/$name.key.pem" -subj "/C=KR/O=QX Test/CN=QX Test $name" -out "$work/$name.csr"
  o x509 -req -in "$work/$name.csr" -CA "$out/$issuer.pem" -CAkey "$out/$issuer.key.pem" -set_serial "$serial" \
    -days 7000 -$md -extfile "$work/ext.cnf" -extensions e -out "$out/$name.pem"
}
issue ica root 2048 sha256 0x1001 "basicConstraints=critical,CA:TRUE" "keyUsage=critical,keyCertSign,cRLSign"
issue sign256 ica 2048 sha256 0x00a1b2 "keyUsage=critical,digitalSignature,nonRepudiation" "subjectKeyIdentifier=hash"
issue sign1 ica 1024 sha1 0x2002 "keyUsage=critical,digitalSignature,keyEncipherment" "subjectKeyIdentifier=hash"
issue sign512 ica 2048 sha512 0x2003 "subjectKeyIdentifier=hash"
issue sign384 ica 2048 sha384 0x2004 "keyUsage=critical,digitalSignature"
issue enc ica 2048 sha256 0x2005 "keyUsage=critical,keyEncipherment" "subjectKeyIdentifier=hash"

for f in "$out"/*.pem; do
  b=${f%.pem}
  case $f in
  *.key.pem) o pkcs8 -topk8 -nocrypt -in "$f" -outform DER -out "${b%.key}.key.der" ;;
  *) o x509 -in "$f" -outform DER -out "$b.der" ;;
  esac
done
ls "$out"

# Sets of certificates: the CA set (SEQUENCE OF Certificate, root first) and
# recipient sets (SEQUENCE OF OCTET STRING, one certificate each).
python3 - "$out" <<'PY'
import sys
d = sys.argv[1]
def tlv(tag, body):
    n = len(body)
    if n < 128:
        l = bytes([n])
    else:
        b = n.to_bytes((n.bit_length() + 7) // 8, "big")
        l = bytes([0x80 | len(b)]) + b
    return bytes([tag]) + l + body
def cert(name):
    return open("%s/%s.der" % (d, name), "rb").read()
open(d + "/capubs.der", "wb").write(tlv(0x30, cert("root") + cert("ica")))
def plain(names):
    return tlv(0x30, b"".join(tlv(0x04, cert(n)) for n in names))
open(d + "/recipients.der", "wb").write(plain(["enc", "sign1", "sign512"]))
open(d + "/recipients_bad.der", "wb").write(plain(["enc", "sign256", "sign512"]))
PY
