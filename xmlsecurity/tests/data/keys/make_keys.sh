#!/bin/sh
# Regenerates the key-object fixtures with the openssl command line:
# an RSA 2048 certificate whose names need escaping and carry Korean text,
# its PKCS#8 key (DER), a second unrelated RSA key, and an EC certificate.
set -e
cd "$(dirname "$0")"
openssl req -x509 -newkey rsa:2048 -nodes -keyout rsa.key.pem -days 7300 -sha256 -utf8 \
  -subj "$(printf '/C=KR/O=QX Test, Signers\\+Co/OU=\355\205\214\354\212\244\355\212\270/CN=XML Key #1')" \
  -set_serial 0x00f1e2d3c4b5a6978812 -outform DER -out rsa.der
openssl pkcs8 -topk8 -nocrypt -in rsa.key.pem -outform DER -out rsa.p8.der
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out other.key.pem
openssl pkcs8 -topk8 -nocrypt -in other.key.pem -outform DER -out other.p8.der
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout ec.key.pem -days 7300 \
  -subj "/CN=EC Key" -outform DER -out ec.der
rm -f ec.key.pem
