#!/bin/sh
# Makes the signers of the XML Signature tests (run once; the outputs are
# committed): two RSA-2048 self-signed certificates with their keys, as DER
# for the library and PEM for the xmlsec1 peer.
set -e
cd "$(dirname "$0")"
for name in signer other; do
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$name.key.pem" -out "$name.pem" -days 7300 \
    -subj "/C=KR/O=Test Org/CN=XML $name" -set_serial 0x01F2A3B4C5D6E7F8 -sha256 2>/dev/null
  openssl x509 -in "$name.pem" -outform DER -out "$name.der"
  openssl pkcs8 -topk8 -nocrypt -in "$name.key.pem" -outform DER -out "$name.key.der"
done
# A KCDSA certificate (the key of a published domain-parameter vector) for
# the KeyInfo markup of KCDSA signers.
cp ../../../../toolkit/api/tests/data/cert/kcdsa.der kcdsa.der
