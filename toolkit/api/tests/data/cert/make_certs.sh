#!/bin/bash
# Makes the certificate and PKCS#12 fixtures of the certificate and PKCS#12
# export tests with the openssl command line (OpenSSL 3) and python3's
# cryptography module, then writes expected.txt: the fields of every
# certificate as cryptography reads them (see make_expected.py).
# Run from anywhere; every run gives new keys and bytes.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
cd "$here"
rm -f ./*.der ./*.p12 ./*.pem expected.txt
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export OPENSSL_CONF=/dev/null
o() { openssl "$@" 2>/dev/null; }

# Keys: PrivateKeyInfo DER.
gen() { o genpkey "${@:2}" -out "$work/k.pem"; o pkcs8 -topk8 -nocrypt -in "$work/k.pem" -outform DER -out "$1.key.der"; }
gen ca -algorithm RSA -pkeyopt rsa_keygen_bits:2048
gen sub -algorithm RSA -pkeyopt rsa_keygen_bits:2048
gen ee -algorithm RSA -pkeyopt rsa_keygen_bits:2048
gen km -algorithm RSA -pkeyopt rsa_keygen_bits:2048
for bits in 1024 3072 4096; do gen rsa$bits -algorithm RSA -pkeyopt rsa_keygen_bits:$bits; done
gen ec -algorithm EC -pkeyopt ec_paramgen_curve:P-256

# Root and intermediate CA.
cat > "$work/ca.ext" <<'X'
basicConstraints = critical, CA:true
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
X
o req -new -key ca.key.der -keyform DER -subj "/C=KR/O=Example/CN=Example Root CA" -out "$work/ca.csr"
o x509 -req -in "$work/ca.csr" -key ca.key.der -keyform DER -set_serial 1 -days 7300 -sha256 \
  -extfile "$work/ca.ext" -outform DER -out ca.der
o req -new -key sub.key.der -keyform DER -subj "/C=KR/O=Example/OU=Licensed CA/CN=Example CA 1" -out "$work/sub.csr"
o x509 -req -in "$work/sub.csr" -CA ca.der -CAform DER -CAkey ca.key.der -CAkeyform DER -set_serial 2 -days 7000 \
  -sha256 -extfile "$work/ca.ext" -outform DER -out sub.der

# Version 1, self-signed, no extensions.
o req -x509 -new -key rsa1024.key.der -keyform DER -subj "/C=KR/O=Example CA/OU=People/CN=User01" -days 3650 \
  -set_serial 1 -sha256 -outform DER -out v1.der

# The national profile: every extension the getters read.
cat > "$work/ee.ext" <<'X'
keyUsage = critical, digitalSignature, nonRepudiation, keyAgreement, decipherOnly
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always, issuer:always
subjectAltName = email:user01@example.kr, DNS:www.example.kr, URI:http://www.example.kr/
issuerAltName = DNS:ca.example.kr
authorityInfoAccess = caIssuers;URI:http://ca.example.kr/ca.der, OCSP;URI:http://ocsp.example.kr:8080/
basicConstraints = critical, CA:true, pathlen:0
extendedKeyUsage = 1.2.410.200004.10.1.2, clientAuth
policyConstraints = requireExplicitPolicy:0, inhibitPolicyMapping:1
certificatePolicies = ia5org, @pol1, 1.2.410.200004.5.2.1.2
crlDistributionPoints = dp1, dp2, dp3
[pol1]
policyIdentifier = 1.2.410.200004.5.2.1.1
CPS.1 = "http://www.example.kr/cps.html"
userNotice.1 = @notice
[notice]
explicitText = "Example notice"
organization = "Example Org"
noticeNumbers = 1, 2
[dp1]
fullname = @dp1names
[dp1names]
URI.1 = ldap://dir.example.kr:389/cn=CRL1p1dp1,ou=crldp,ou=AccreditedCA,o=Example,c=KR
[dp2]
fullname = URI:http://crl.example.kr/a.crl, URI:http://crl2.example.kr/b.crl
[dp3]
fullname = URI:http://crl3.example.kr/c.crl, dirName:dpdn
[dpdn]
C = KR
CN = CRL5
X
o req -new -key ee.key.der -keyform DER -utf8 -multivalue-rdn \
  -subj "/C=KR/O=Example/OU=People+L=Seoul/CN=홍길동()0012345" -out "$work/ee.csr"
o x509 -req -in "$work/ee.csr" -CA sub.der -CAform DER -CAkey sub.key.der -CAkeyform DER -set_serial 0x8F12 \
  -days 3650 -sha256 -extfile "$work/ee.ext" -outform DER -out ee.der

# A key-management pair beside it.
cat > "$work/km.ext" <<'X'
keyUsage = critical, keyEncipherment
basicConstraints = CA:false
X
o req -new -key km.key.der -keyform DER -utf8 -subj "/C=KR/O=Example/OU=People/CN=KM01" -out "$work/km.csr"
o x509 -req -in "$work/km.csr" -CA sub.der -CAform DER -CAkey sub.key.der -CAkeyform DER -set_serial 0x11 \
  -days 3650 -sha256 -extfile "$work/km.ext" -outform DER -out km.der

# Further key types and sizes, with a comma in a value.
for k in rsa3072 rsa4096 ec; do
  o req -new -key $k.key.der -keyform DER -subj "/C=KR/CN=$k, test" -out "$work/$k.csr"
  o x509 -req -in "$work/$k.csr" -CA ca.der -CAform DER -CAkey ca.key.der -CAkeyform DER -set_serial 0x33 \
    -days 3650 -sha256 -outform DER -out $k.der
done

# Certificates openssl cannot make (UniversalString subject, a KCDSA key,
# an expired one, an empty key usage and an empty BasicConstraints).
python3 "$here/make_special.py" "$here" "$work"

# PKCS#12 files made by openssl.
pem() { o x509 -inform DER -in "$1" -out "$work/$(basename "$1" .der).pem"; }
for c in ca sub ee km; do pem $c.der; done
o pkey -inform DER -in ee.key.der -out "$work/ee.key.pem"
o pkey -inform DER -in km.key.der -out "$work/km.key.pem"
cat "$work/sub.pem" "$work/ca.pem" > "$work/chain.pem"
o pkcs12 -export -legacy -certpbe PBE-SHA1-RC2-40 -keypbe PBE-SHA1-3DES -macalg sha1 -passout pass:test1234 \
  -in "$work/ee.pem" -inkey "$work/ee.key.pem" -certfile "$work/chain.pem" -out legacy_ca.p12
o pkcs12 -export -legacy -certpbe PBE-SHA1-RC2-40 -keypbe PBE-SHA1-3DES -macalg sha1 -passout pass:test1234 \
  -in "$work/ee.pem" -inkey "$work/ee.key.pem" -out legacy.p12
o pkcs12 -export -passout pass:test1234 -in "$work/ee.pem" -inkey "$work/ee.key.pem" -out default.p12
o pkcs12 -export -keypbe AES-256-CBC -certpbe PBE-SHA1-3DES -macalg sha1 -passout pass:test1234 \
  -in "$work/ee.pem" -inkey "$work/ee.key.pem" -out aeskey.p12
# A PKCS#8 key under PBE-SHA1-3DES, for the option-16 export.
o pkcs8 -topk8 -inform DER -in ee.key.der -v1 PBE-SHA1-3DES -passout pass:test1234 -outform DER -out ee.p8enc.der

python3 "$here/make_expected.py" "$here" > expected.txt
rm -f rsa1024.key.der rsa3072.key.der rsa4096.key.der ec.key.der ca.key.der sub.key.der
