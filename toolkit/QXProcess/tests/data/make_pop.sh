#!/bin/bash
# Makes the proof-of-possession fixtures in pop/ with the openssl command line
# (OpenSSL 3): an RSA key pair (PrivateKeyInfo, SubjectPublicKeyInfo and a
# self-signed certificate), a second key for mismatches, and ir and kur
# requests for the first key written by `openssl cmp` against its mock
# server (-reqout), whose POPs are signatures over the CertRequest.
# Run from this folder; every run gives new bytes.
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)/pop"
mkdir -p "$out"
rm -f "$out"/*.der
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
o() { openssl "$@" 2>/dev/null; }

o genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out new.key
o pkcs8 -topk8 -nocrypt -in new.key -outform DER -out "$out/new_key.der"
o pkey -in new.key -pubout -outform DER -out "$out/new_spki.der"
o req -x509 -new -key new.key -subj /CN=new -days 3650 -outform DER -out "$out/new_cert.der"
o genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out other.key
o pkcs8 -topk8 -nocrypt -in other.key -outform DER -out "$out/other_key.der"
o pkey -in other.key -pubout -outform DER -out "$out/other_spki.der"

o req -x509 -newkey rsa:2048 -nodes -keyout ca.key -subj /CN=TestCA -days 30 -out ca.pem
o genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out client.key
o req -new -key client.key -subj /CN=client -out client.csr
o x509 -req -in client.csr -CA ca.pem -CAkey ca.key -set_serial 9 -days 30 -out client.pem
o req -new -key new.key -subj /CN=leaf -out leaf.csr
o x509 -req -in leaf.csr -CA ca.pem -CAkey ca.key -set_serial 7 -days 30 -out leaf.pem

mock="-use_mock_srv -srv_ref mock -srv_secret pass:test -srv_cert ca.pem -srv_key ca.key -srv_trusted ca.pem -rsp_cert leaf.pem -recipient /CN=TestCA -certout out.pem"
openssl cmp $mock -ref client1 -secret pass:test -cmd ir -newkey new.key -subject /CN=leaf \
    -reqout "$out/ir.der" >/dev/null 2>&1 || true
openssl cmp $mock -cert client.pem -key client.key -trusted ca.pem -srvcert ca.pem -cmd kur -newkey new.key \
    -oldcert client.pem -reqout "$out/kur.der" >/dev/null 2>&1 || true
ls "$out"
