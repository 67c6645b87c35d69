#!/usr/bin/env bash
# Makes the window tests' fixtures once; the results are committed.
#  - sign.p12: a PKCS#12 file (legacy algorithms) with the signing pair of the
#    list's fixture store (password "pfx-pass")
#  - nokey.p12: the same certificate without its key
#  - logo.bmp / logo.b64: a navy 371x81 BMP and its Base64 text in one line
#  - logo.png.b64: a PNG picture as Base64 (not a BMP)
set -euo pipefail
cd "$(dirname "$0")"
store=../../../certstore/tests/data/store
t=$(mktemp -d)
trap 'rm -rf "$t"' EXIT
openssl x509 -inform DER -in "$store/ys_sign.cer" -out "$t/cert.pem"
openssl pkcs8 -inform DER -in "$store/ys_sign.key" -passin pass:fixture-pass \
  -provider legacy -provider default -out "$t/key.pem"
openssl pkcs12 -export -legacy -in "$t/cert.pem" -inkey "$t/key.pem" -passout pass:pfx-pass -out sign.p12
openssl pkcs12 -export -legacy -in "$t/cert.pem" -nokeys -passout pass:pfx-pass -out nokey.p12
convert -size 371x81 xc:navy bmp3:logo.bmp
base64 -w0 logo.bmp > logo.b64
convert -size 20x20 xc:navy png:"$t/logo.png"
base64 -w0 "$t/logo.png" > logo.png.b64
# The signing key of the same pair, decrypted (DER PrivateKeyInfo), as a
# caller hands it over in memory.
openssl pkcs8 -inform DER -in "$store/ys_sign.key" -passin pass:fixture-pass \
  -provider legacy -provider default -outform DER -out sign_key.der
