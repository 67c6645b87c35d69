#!/usr/bin/env bash
# Makes the certificates and keys of toolkit/QXProcess/tests/data/cmsamend/,
# read by the signed-data amendment, counter-signature and
# signed-and-enveloped-data tests: a root CA, two signers, two
# counter-signers, two RSA recipients, an EC recipient and one CRL. Each
# party as <name>.pem (certificate), <name>.der, <name>.key (PEM key) and
# <name>.p8 (DER PKCS #8). The tests only use them as keys and names: they may
# be made again at any time.
#   toolkit/QXProcess/tests/data/make_cmsamend.sh
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)/cmsamend"
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export OPENSSL_CONF=/dev/null
cd "$tmp"

cat > ext.cnf <<'CNF'
[req]
distinguished_name = dn
[dn]
[ca]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[ski]
basicConstraints = CA:FALSE
subjectKeyIdentifier = hash
[fixedski]
basicConstraints = CA:FALSE
subjectKeyIdentifier = 0102030405060708090a0b0c0d0e0f1011121314
[noski]
basicConstraints = CA:FALSE
subjectKeyIdentifier = none
CNF

openssl req -x509 -newkey rsa:2048 -nodes -keyout "$out/ca.key" -out "$out/ca.pem" -days 7300 \
    -subj "/C=KR/O=QX Test/CN=Amend Test Root" -set_serial 1 -config ext.cnf -extensions ca 2>/dev/null
openssl x509 -in "$out/ca.pem" -outform DER -out "$out/ca.der"

# name key-spec subject serial extension-section
issue() {
    openssl req -new -newkey $2 -nodes -keyout "$out/$1.key" -out "$1.csr" -subj "$3" -config /dev/null 2>/dev/null
    openssl x509 -req -in "$1.csr" -CA "$out/ca.pem" -CAkey "$out/ca.key" -set_serial "$4" -days 7300 \
        -extfile ext.cnf -extensions "$5" -out "$out/$1.pem" 2>/dev/null
    openssl x509 -in "$out/$1.pem" -outform DER -out "$out/$1.der"
    openssl pkcs8 -topk8 -nocrypt -in "$out/$1.key" -outform DER -out "$out/$1.p8"
}
issue signer1 rsa:2048 "/C=KR/O=QX Test/CN=First Signer" 0x1001 ski
issue signer2 rsa:2048 "/C=KR/O=QX Test/CN=Second Signer" 0x1002 noski
issue counter1 rsa:2048 "/C=KR/O=QX Test/CN=Counter Signer One" 0x1003 fixedski
issue counter2 rsa:1024 "/C=KR/O=QX Test/CN=Counter Signer Two" 0x80a4 noski
issue recipient1 rsa:2048 "/C=KR/O=QX Test/CN=Recipient One" 0x2001 noski
issue recipient2 rsa:1024 "/C=KR/O=QX Test/CN=Recipient Two" 0x2002 ski
issue recipientec "ec -pkeyopt ec_paramgen_curve:P-256" "/C=KR/O=QX Test/CN=EC Recipient" 0x2003 noski

# One CRL of the root with one revoked entry.
mkdir -p db
printf 'R\t401231000000Z\t260101000000Z\t2002\tunknown\t/CN=Revoked\n' > db/index.txt
echo 01 > db/crlnumber
cat > ca.cnf <<CNF
[ ca ]
default_ca = d
[ d ]
database = db/index.txt
crlnumber = db/crlnumber
default_md = sha256
default_crl_days = 7300
CNF
openssl ca -config ca.cnf -gencrl -keyfile "$out/ca.key" -cert "$out/ca.pem" -out crl.pem -batch 2>/dev/null
openssl crl -in crl.pem -outform DER -out "$out/crl.der"
rm -f "$out"/*.csr
