#!/bin/bash
# Makes the CMP fixtures in cmp/ with the openssl command line (OpenSSL 3):
#  - a CA (RSA 2048, self-signed) and a user sign key and certificate issued
#    by it (serial with its top bit set, so the DER INTEGER carries a sign
#    octet), a KM key and certificate, and an "other" key;
#  - kur and rr requests of that user written by `openssl cmp` against its
#    mock server (-reqout): signature-protected by the user's key;
#  - an ir protected by RFC 4210's PasswordBasedMac with the secret "pass".
# Run from this folder; every run gives new bytes.
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)/cmp"
mkdir -p "$out"
rm -f "$out"/*.der
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
o() { openssl "$@" 2>/dev/null; }
key() {  # name bits
    o genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:"$2" -out "$1.key"
    o pkcs8 -topk8 -nocrypt -in "$1.key" -outform DER -out "$out/$1_key.der"
    o pkey -in "$1.key" -pubout -outform DER -out "$out/$1_spki.der"
}

key ca 2048
o req -x509 -new -key ca.key -subj "/C=KR/O=pki/CN=Test CA" -days 3650 -out ca.pem
o x509 -in ca.pem -outform DER -out "$out/ca_cert.der"
key user 2048
o req -new -key user.key -subj "/C=KR/O=pki/CN=user" -out user.csr
o x509 -req -in user.csr -CA ca.pem -CAkey ca.key -set_serial 0x8a1b2c3d -days 3650 -out user.pem
o x509 -in user.pem -outform DER -out "$out/user_cert.der"
key km 2048
o req -new -key km.key -subj "/C=KR/O=pki/CN=user" -out km.csr
o x509 -req -in km.csr -CA ca.pem -CAkey ca.key -set_serial 0x0102 -days 3650 -out km.pem
o x509 -in km.pem -outform DER -out "$out/km_cert.der"
key other 1024
key new 2048

mock="-use_mock_srv -srv_ref mock -srv_secret pass:test -srv_cert ca.pem -srv_key ca.key -srv_trusted ca.pem -rsp_cert user.pem -recipient /CN=Test -certout out.pem"
openssl cmp $mock -cert user.pem -key user.key -trusted ca.pem -srvcert ca.pem -cmd kur -newkey new.key \
    -oldcert user.pem -reqout "$out/kur.der" >/dev/null 2>&1 || true
openssl cmp $mock -cert user.pem -key user.key -trusted ca.pem -srvcert ca.pem -cmd rr -oldcert user.pem \
    -reqout "$out/rr.der" >/dev/null 2>&1 || true
openssl cmp $mock -ref client1 -secret pass:pass -cmd ir -newkey new.key -subject /CN=leaf \
    -reqout "$out/ir_rfc_pbm.der" >/dev/null 2>&1 || true
ls "$out"
