#!/usr/bin/env bash
# Makes the certificate fixtures of the list record tests (run once; the
# results are committed): a sign pair and a key-management pair issued by a
# small CA, certificates in DER, keys as password-encrypted PKCS#8 DER.
set -euo pipefail
cd "$(dirname "$0")"
export OPENSSL_CONF=/dev/null
t=$(mktemp -d)
trap 'rm -rf "$t"' EXIT

openssl req -x509 -newkey rsa:2048 -nodes -keyout "$t/ca.key" -out "$t/ca.pem" -days 3650 \
  -subj "/C=KR/O=yessign/OU=AccreditedCA/CN=yessignCA Class 2" 2>/dev/null
for role in sign km; do
  openssl req -new -newkey rsa:2048 -nodes -keyout "$t/$role.key" -out "$t/$role.csr" \
    -subj "/C=KR/O=yessign/OU=personal4IB/OU=KFB/CN=Hong Gildong()0011042020061612345678" 2>/dev/null
  printf 'keyUsage=critical,digitalSignature,nonRepudiation\ncertificatePolicies=1.2.410.200005.1.1.1\n' > "$t/ext"
  [ "$role" = km ] && printf 'keyUsage=critical,keyEncipherment\ncertificatePolicies=1.2.410.200005.1.1.1\n' > "$t/ext"
  openssl x509 -req -in "$t/$role.csr" -CA "$t/ca.pem" -CAkey "$t/ca.key" -set_serial 0x1f2e3d \
    -days 365 -extfile "$t/ext" -outform DER -out "${role}Cert.der" 2>/dev/null
  openssl pkcs8 -topk8 -in "$t/$role.key" -v2 aes-256-cbc -passout pass:fixture-pass \
    -outform DER -out "${role}Pri.key"
done
