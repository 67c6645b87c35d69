#!/usr/bin/env bash
# Makes the fixtures of the public-key export tests with the openssl command
# line (run once; the files are committed):
#   rsa.key.pem / rsa.p8.der / rsa.pub.pem / rsa.spki.der   an RSA-2048 key
#   sign_sha256.der   sha256WithRSA, keyUsage digitalSignature, nonRepudiation
#   enc_sha256.der    sha256WithRSA, keyUsage keyEncipherment
#   agree_sha512.der  sha512WithRSA, keyUsage keyAgreement
#   none_sha1.der     sha1WithRSA, no keyUsage extension
#   ec_sha256.der     ecdsa-with-SHA256 (its own P-256 key)
#   ed25519.der       Ed25519 (a signature algorithm without a hash)
set -euo pipefail
cd "$(dirname "$0")"
export OPENSSL_CONF=/dev/null
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out rsa.key.pem
openssl pkcs8 -topk8 -nocrypt -in rsa.key.pem -outform DER -out rsa.p8.der
openssl pkey -in rsa.key.pem -pubout -out rsa.pub.pem
openssl pkey -in rsa.key.pem -pubout -outform DER -out rsa.spki.der
cert() {  # name digest key [extension]
  local ext=()
  [ -n "${4:-}" ] && ext=(-addext "$4")
  openssl req -x509 -new -key "$3" -"$2" -days 36500 -subj "/C=KR/O=Test/CN=$1" -set_serial 7 \
    "${ext[@]}" -outform DER -out "$1.der"
}
cert sign_sha256 sha256 rsa.key.pem "keyUsage=critical,digitalSignature,nonRepudiation"
cert enc_sha256 sha256 rsa.key.pem "keyUsage=critical,keyEncipherment"
cert agree_sha512 sha512 rsa.key.pem "keyUsage=keyAgreement"
cert none_sha1 sha1 rsa.key.pem
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out ec.key.pem
cert ec_sha256 sha256 ec.key.pem
rm ec.key.pem
openssl genpkey -algorithm ED25519 -out ed.key.pem
openssl req -x509 -new -key ed.key.pem -days 36500 -subj "/C=KR/O=Test/CN=ed25519" -outform DER -out ed25519.der
rm ed.key.pem
