#!/usr/bin/env bash
# Writes the fixtures of the directory tests: the RSA keys of a root, six
# CAs, an end entity and a user, and CRLs made by `openssl ca -gencrl` (the
# root's ARL, CA1's CRL and delta CRL, and the CRL of the distribution point
# named by a directory name), and a user's signing and key-management
# certificates issued by CA1. Certificates of paths are made by the tests
# themselves, since the addresses in them carry the ports of the servers they
# start. Existing keys are kept.
# Run from anywhere; writes next to this script.
set -euo pipefail
cd "$(dirname "$0")"
for k in root ca1 ca2 ca3 ca4 ca5 ca6 ee user; do
  [ -f "$k.key" ] || openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$k.key" 2>/dev/null
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
crl() {  # <issuer key> <issuer cn> <out> <crlnumber> [extra crl extension line]
  local key=$1 cn=$2 out=$3 num=$4 extra=${5:-}
  local d="$work/$out"
  mkdir -p "$d"
  openssl req -x509 -new -key "$key" -subj "/C=KR/O=QXTest/CN=$cn" -days 3650 -set_serial 1 -out "$d/ca.pem"
  printf 'R\t301231235959Z\t240101000000Z,keyCompromise\t0A\tunknown\t/CN=Revoked\n' > "$d/index.txt"
  echo "$num" > "$d/crlnumber"
  cat > "$d/ca.cnf" <<CNF
[ca]
default_ca = c
[c]
database = $d/index.txt
crlnumber = $d/crlnumber
default_md = sha256
default_crl_days = 3650
crl_extensions = ext
[ext]
authorityKeyIdentifier = keyid
$extra
CNF
  openssl ca -config "$d/ca.cnf" -gencrl -keyfile "$key" -cert "$d/ca.pem" -out "$d/crl.pem" 2>/dev/null
  openssl crl -in "$d/crl.pem" -outform DER -out "$out"
}
crl root.key Root root_arl.der 01
crl ca1.key CA1 ca1_crl.der 10
crl ca1.key CA1 ca1_delta.der 11 "2.5.29.27 = critical,ASN1:INTEGER:16"
crl ca1.key CA1 crl1_dp.der 20

# The user's two certificates (no addresses in them).
openssl req -x509 -new -key ca1.key -subj "/C=KR/O=QXTest/CN=CA1" -days 3650 -set_serial 1 -out "$work/ca1.pem"
user() {  # <out> <serial> <keyUsage>
  printf 'keyUsage=critical,%s\n' "$3" > "$work/$1.ext"
  openssl req -new -key user.key -subj "/C=KR/O=QXTest/CN=User" -out "$work/$1.csr"
  openssl x509 -req -in "$work/$1.csr" -CA "$work/ca1.pem" -CAkey ca1.key -set_serial "$2" -days 3650 \
    -extfile "$work/$1.ext" -outform DER -out "$1" 2>/dev/null
}
user user_sign.der 100 digitalSignature,nonRepudiation
user user_km.der 101 keyEncipherment
user user_none.der 102 cRLSign
# The signing certificate as an HTTP server may serve it.
openssl x509 -inform DER -in user_sign.der -out user_sign.pem
openssl base64 -A -in user_sign.der -out user_sign.b64
openssl base64 -in user_sign.der -out user_sign.b64lines
