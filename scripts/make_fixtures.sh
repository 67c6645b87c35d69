#!/usr/bin/env bash
# Makes ASN.1 fixture files with the openssl command line, as an independent
# producer of DER/BER for the decoder tests and benchmarks.
#   scripts/make_fixtures.sh <dir> [crl_entries]
# Writes: ca.key ca.der (v3 certificate), crl.der (crl_entries revoked entries
# with reasons and invalidity dates), cms_stream.der (BER, indefinite lengths),
# cms.der (DER signed data), p12.der (PKCS#12).
set -euo pipefail
dir=${1:?output dir}
n=${2:-1000}
mkdir -p "$dir"
cd "$dir"
export OPENSSL_CONF=/dev/null

openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 3650 \
  -subj "/C=KR/O=Test Org/OU=Unit/CN=Fixture CA" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
  -addext "subjectAltName=DNS:example.test,email:ca@example.test" 2>/dev/null
openssl x509 -in ca.pem -outform DER -out ca.der

# CA database with n revoked entries
mkdir -p newcerts
: > index.txt
python3 - "$n" > index.txt <<'PY'
import sys
n = int(sys.argv[1])
reasons = ["keyCompromise", "cACompromise", "affiliationChanged", "superseded", "cessationOfOperation", "certificateHold"]
for i in range(n):
    serial = "%04X" % (i + 1) if i % 7 else "%020X" % (0x8000000000000000000 + i)
    if len(serial) % 2:
        serial = "0" + serial
    rev = "260101000000Z"
    if i % 3 == 0:
        rev += "," + reasons[i % len(reasons)]
    if i % 5 == 0:
        rev = "260102000000Z,keyCompromise,20251231000000Z"
    print("R\t301231000000Z\t%s\t%s\tunknown\t/CN=entry%d" % (rev, serial, i))
PY
echo 1000 > crlnumber
cat > ca.cnf <<CNF
[ ca ]
default_ca = CA_default
[ CA_default ]
dir = .
database = index.txt
crlnumber = crlnumber
default_md = sha256
default_crl_days = 30
crl_extensions = crl_ext
[ crl_ext ]
authorityKeyIdentifier = keyid:always
CNF
openssl ca -config ca.cnf -gencrl -keyfile ca.key -cert ca.pem -out crl.pem -batch 2>/dev/null
openssl crl -in crl.pem -outform DER -out crl.der

printf 'content to sign, streamed in BER\n%.0s' $(seq 1 200) > content.txt
openssl cms -sign -in content.txt -signer ca.pem -inkey ca.key -stream -outform DER -binary -out cms_stream.der
openssl cms -sign -in content.txt -signer ca.pem -inkey ca.key -outform DER -binary -nodetach -out cms.der
openssl pkcs12 -export -in ca.pem -inkey ca.key -passout pass:fixture -out p12.der -name fixture
