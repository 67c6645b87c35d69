#!/usr/bin/env bash
# Makes the key and PKCS#12 fixtures of the certificate list's password tests
# (run once; the results are committed), from the store fixtures in ../store
# and the virtual-ID holder of toolkit/QXProcess/tests/data/certs:
#   vid_sign.key   the holder's key as PKCS#8 with the random attribute
#                  1.2.410.200004.10.1.1.3 (assembled by openssl asn1parse
#                  -genconf), encrypted PBES2 PBKDF2-SHA256/AES-256-CBC with
#                  "fixture-pass" by openssl kdf and openssl enc
#   vid_sign.p8    the same PrivateKeyInfo unencrypted
#   ke.cer/ke.pem  a certificate with keyUsage keyEncipherment only, and its key
#   ke.key         that key as SEED-CBC PKCS#8 with "fixture-pass"
#   sign.p12       ys_sign's pair, openssl pkcs12 -export -legacy
#   km.p12         ke's pair, the same way
#   aes.p12        ys_sign's pair, -keypbe AES-256-CBC -certpbe PBE-SHA1-3DES -macalg sha1
#   default.p12    ys_sign's pair with OpenSSL 3's default algorithms
# PKCS#12 files use the password "p12-pass".
set -euo pipefail
cd "$(dirname "$0")"
export OPENSSL_CONF=/dev/null
certs=../../../../toolkit/QXProcess/tests/data/certs
t=$(mktemp -d)
trap 'rm -rf "$t"' EXIT
legacy="-provider legacy -provider default"

# The holder's key with its random value R.
r=$(sed -n 's/^r=//p' "$certs/vid.txt")
openssl rsa -in "$certs/vid.key.pem" -traditional -outform DER -out "$t/rsa.der" 2>/dev/null
cat > "$t/pki.cnf" <<CNF
asn1 = SEQUENCE:pki
[pki]
version = INTEGER:0
alg = SEQUENCE:alg
key = FORMAT:HEX,OCTETSTRING:$(xxd -p "$t/rsa.der" | tr -d '\n')
attrs = IMPLICIT:0,SEQUENCE:attrs
[alg]
oid = OID:rsaEncryption
null = NULL
[attrs]
a0 = SEQUENCE:r0
[r0]
type = OID:1.2.410.200004.10.1.1.3
values = SET:v0
[v0]
v = FORMAT:HEX,BITSTRING:$r
CNF
openssl asn1parse -genconf "$t/pki.cnf" -noout -out "$t/pki.der"
cp "$t/pki.der" vid_sign.p8
salt=0011223344556677
iv=8899aabbccddeeff0011223344556677
iter=2048
key=$(openssl kdf -keylen 32 -kdfopt digest:SHA256 -kdfopt pass:fixture-pass -kdfopt hexsalt:$salt \
  -kdfopt iter:$iter PBKDF2 | tr -d ':\n')
openssl enc -aes-256-cbc -K "$key" -iv "$iv" -in "$t/pki.der" -out "$t/enc.bin"
cat > "$t/epki.cnf" <<CNF
asn1 = SEQUENCE:epki
[epki]
alg = SEQUENCE:pbes2
data = FORMAT:HEX,OCTETSTRING:$(xxd -p "$t/enc.bin" | tr -d '\n')
[pbes2]
oid = OID:1.2.840.113549.1.5.13
params = SEQUENCE:pbes2params
[pbes2params]
kdf = SEQUENCE:kdf
enc = SEQUENCE:enc
[kdf]
oid = OID:1.2.840.113549.1.5.12
params = SEQUENCE:kdfparams
[kdfparams]
salt = FORMAT:HEX,OCTETSTRING:$salt
iter = INTEGER:$iter
prf = SEQUENCE:prf
[prf]
oid = OID:hmacWithSHA256
null = NULL
[enc]
oid = OID:aes-256-cbc
iv = FORMAT:HEX,OCTETSTRING:$iv
CNF
openssl asn1parse -genconf "$t/epki.cnf" -noout -out vid_sign.key
# openssl opens it with the password.
openssl pkcs8 -inform DER -in vid_sign.key -passin pass:fixture-pass -out /dev/null

# A key-encipherment certificate of its own issuer.
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$t/kca.key" -out "$t/kca.pem" -days 3650 \
  -subj "/C=KR/O=yessign/CN=Fixture KM CA" 2>/dev/null
openssl req -new -newkey rsa:2048 -nodes -keyout ke.pem -out "$t/ke.csr" \
  -subj "/C=KR/O=yessign/OU=personal4IB/CN=Key Encipherment()0011" 2>/dev/null
printf 'keyUsage=critical,keyEncipherment\ncertificatePolicies=1.2.410.200004.5.2.1.2\n' > "$t/ke.ext"
openssl x509 -req -in "$t/ke.csr" -CA "$t/kca.pem" -CAkey "$t/kca.key" -set_serial 0x4B01 -days 3650 \
  -extfile "$t/ke.ext" -outform DER -out ke.cer 2>/dev/null

openssl pkcs8 -topk8 -in ke.pem -v2 seed-cbc $legacy -passout pass:fixture-pass -outform DER -out ke.key
openssl pkcs8 -inform DER -in ../store/ys_sign.key -passin pass:fixture-pass $legacy -out "$t/ys.pem"
openssl x509 -inform DER -in ../store/ys_sign.cer -out "$t/ys.crt"
openssl x509 -inform DER -in ke.cer -out "$t/ke.crt"
openssl pkcs12 -export -legacy -inkey "$t/ys.pem" -in "$t/ys.crt" -passout pass:p12-pass -out sign.p12
openssl pkcs12 -export -legacy -inkey ke.pem -in "$t/ke.crt" -passout pass:p12-pass -out km.p12
openssl pkcs12 -export -inkey "$t/ys.pem" -in "$t/ys.crt" -keypbe AES-256-CBC -certpbe PBE-SHA1-3DES \
  -macalg sha1 -passout pass:p12-pass -out aes.p12
openssl pkcs12 -export -inkey "$t/ys.pem" -in "$t/ys.crt" -passout pass:p12-pass -out default.p12

# Subjects whose texts are not path components, self-signed with ke's key.
evil() {
  openssl req -x509 -new -key ke.pem -days 3650 -set_serial "$2" -subj "$3" -outform DER -out "$1" 2>/dev/null
}
evil path_dotdot.cer 0x5001 "/C=KR/O=yessign/CN=..\/..\/x"
evil path_slash.cer 0x5002 "/C=KR/O=a\/b/CN=Slash"
evil path_odot.cer 0x5003 "/C=KR/O=../CN=Dots"
evil path_gov.cer 0x5004 "/C=KR/O=Government of Korea/OU=people/CN=..\/..\/gov"
evil path_vorel.cer 0x5005 "/C=KR/O=VorelSecurity/CN=Vorel"
echo "written to $(pwd)"
