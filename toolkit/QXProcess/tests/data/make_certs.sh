#!/usr/bin/env bash
# Makes the certificates of toolkit/QXProcess/tests/data/certs/, read by the
# certificate reader, field getter, general name and identify data tests.
# Everything is made with the openssl command line; python3 only patches one
# extension identifier and puts a certificate together from its three parts.
# The tests compare every value they read with openssl and python3
# cryptography at run time, so the files may be made again at any time.
#   toolkit/QXProcess/tests/data/make_certs.sh
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)/certs"
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export OPENSSL_CONF=/dev/null
cd "$tmp"

# DER hex of one genconf section.
der() {
    printf 'asn1 = %s\n%s\n' "$1" "$2" > g.cnf
    openssl asn1parse -genconf g.cnf -noout -out g.der > /dev/null
    od -An -v -tx1 g.der | tr -d ' \n'
}

# The identify data: IDN, R and the VID over them (SHA-256, twice).
IDN=8001011234567
R=0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20
printf 'asn1 = SEQUENCE:hc\n[hc]\nidn = PRINTABLESTRING:%s\nrn = FORMAT:HEX,BITSTRING:%s\n' "$IDN" "$R" > hc.cnf
openssl asn1parse -genconf hc.cnf -noout -out hc.der > /dev/null
openssl dgst -sha256 -binary -out h1 hc.der
openssl dgst -sha256 -binary -out h2 h1
VID=$(od -An -v -tx1 h2 | tr -d ' \n')
REALNAME='홍길동'
{
    echo "idn=$IDN"
    echo "r=$R"
    echo "virtualid=$VID"
    echo "realname=$REALNAME"
} > "$out/vid.txt"

cat > x.cnf <<CNF
[req]
distinguished_name = dn
prompt = no
[dn]
CN = unused
[ca]
basicConstraints = critical, CA:TRUE, pathlen:2
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = none
[none]
subjectKeyIdentifier = none
authorityKeyIdentifier = none
[full]
basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature, nonRepudiation, keyEncipherment
extendedKeyUsage = serverAuth, clientAuth, 1.2.3.4.5
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always, issuer:always
subjectAltName = email:user@example.test, DNS:www.example.test, URI:https://www.example.test/p
issuerAltName = email:ca@example.test, URI:http://ca.example.test/
certificatePolicies = 1.2.410.200004.5.2.1.2, @pol1
policyMappings = 1.2.3.1:1.2.3.2, 1.2.3.3:1.2.3.4
policyConstraints = requireExplicitPolicy:1, inhibitPolicyMapping:2
inhibitAnyPolicy = 3
nameConstraints = permitted;DNS:example.test, excluded;IP:10.0.0.0/255.0.0.0
crlDistributionPoints = URI:http://crl.example.test/ca.crl
freshestCRL = URI:http://crl.example.test/delta.crl
authorityInfoAccess = OCSP;URI:http://ocsp.example.test/, caIssuers;URI:http://ca.example.test/ca.cer
subjectInfoAccess = caRepository;URI:http://repo.example.test/
2.5.29.9 = DER:$(der SEQUENCE:sda "[sda]
a1 = SEQUENCE:dob
a2 = SEQUENCE:coc
[dob]
type = OID:1.3.6.1.5.5.7.9.1
values = SET:dobv
[dobv]
v = GENERALIZEDTIME:19800101000000Z
[coc]
type = OID:1.3.6.1.5.5.7.9.4
values = SET:cocv
[cocv]
v = PRINTABLESTRING:KR")
2.5.29.16 = DER:$(der SEQUENCE:pkup "[pkup]
nb = IMPLICIT:0,GENERALIZEDTIME:20240101000000Z
na = IMPLICIT:1,GENERALIZEDTIME:20260630120000Z")
1.2.410.200004.4.1 = DER:$(der SEQUENCE:proc "[proc]
agent = UTF8:agent name
cn = SEQUENCE:procn
[procn]
o = OID:2.5.4.3")
1.2.410.200012.1.2.1 = DER:$(der SEQUENCE:annex "[annex]
info = UTF8:annexed")
1.3.6.1.5.5.7.1.2 = DER:$(der SEQUENCE:bio "[bio]
b1 = SEQUENCE:bio1
[bio1]
type = INTEGER:0
alg = SEQUENCE:sha256alg
hash = FORMAT:HEX,OCTETSTRING:00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff
[sha256alg]
alg = OID:sha256")
1.3.6.1.5.5.7.1.3 = DER:$(der SEQUENCE:qc "[qc]
s1 = SEQUENCE:qc1
[qc1]
id = OID:0.4.0.1862.1.1")
2.23.43.3.1 = DER:$(der SEQUENCE:dom "[dom]
d = IA5STRING:domain.example.test")
[pol1]
policyIdentifier = 1.2.410.200004.5.2.1.1
CPS.1 = http://cps.example.test/
userNotice.1 = @notice
[notice]
explicitText = "notice text"
[twosan]
subjectKeyIdentifier = none
authorityKeyIdentifier = none
subjectAltName = DNS:first.example.test
2.5.29.99 = DER:$(der SEQUENCE:san2 "[san2]
d = IMPLICIT:2,IA5STRING:second.example.test")
[unknown]
subjectKeyIdentifier = none
authorityKeyIdentifier = none
basicConstraints = CA:TRUE
1.2.3.4.1 = DER:0500
1.2.3.4.2 = DER:0101ff
1.2.3.4.3 = critical, DER:020103
1.2.3.4.4 = DER:0403010203
1.2.3.4.5 = DER:0c0161
1.2.3.4.6 = DER:3000
1.2.3.4.7 = DER:3100
1.2.3.4.8 = DER:1603616263
1.2.3.4.9 = DER:06032a0304
1.2.3.4.10 = DER:0a0101
1.2.3.4.11 = DER:020200ff
keyUsage = digitalSignature
1.2.3.4.12 = DER:0500
[vid]
subjectKeyIdentifier = none
authorityKeyIdentifier = none
subjectAltName = @vidsan
[vidsan]
email.1 = holder@example.test
DNS.1 = holder.example.test
URI.1 = https://holder.example.test/
IP.1 = 192.168.0.1
IP.2 = 2001:db8::1
RID.1 = 1.2.3.4.5.6
dirName.1 = san_dn
otherName.1 = 2.5.4.3;UTF8:AB
otherName.2 = 1.2.410.200004.10.1.1;SEQUENCE:identifyData
[san_dn]
C = KR
O = Example
CN = Directory Name
[identifyData]
realName = FORMAT:UTF8,UTF8String:$REALNAME
userInfo = SEQUENCE:userInfo
[userInfo]
attr = SEQUENCE:vidAttr
[vidAttr]
type = OID:1.2.410.200004.10.1.1.1
value = SEQUENCE:vidValue
[vidValue]
hashAlg = SEQUENCE:sha256alg
virtualID = EXPLICIT:0,FORMAT:HEX,OCTETSTRING:$VID
[sha256alg]
alg = OID:sha256
[vidnoinfo]
subjectKeyIdentifier = none
authorityKeyIdentifier = none
subjectAltName = DNS:noinfo.example.test, otherName:1.2.410.200004.10.1.1;SEQUENCE:bareIdentifyData, otherName:1.2.410.200004.10.1.1;SEQUENCE:identifyData
[bareIdentifyData]
realName = FORMAT:UTF8,UTF8String:$REALNAME
CNF

openssl req -x509 -new -newkey rsa:2048 -nodes -keyout ca.key -subj "/C=KR/O=Example CA/CN=Example Root" \
    -config x.cnf -extensions ca -days 36500 -set_serial 1 -outform DER -out "$out/ca.der" 2> /dev/null
openssl x509 -inform DER -in "$out/ca.der" -out ca.pem
openssl pkey -in ca.key -out "$out/ca.key.pem"

# issue <name> <key spec> <subject> <serial> <extension section or ""> [more x509 options]
issue() {
    local name=$1 keyspec=$2 subject=$3 serial=$4 section=$5
    shift 5
    openssl req -new -newkey $keyspec -nodes -keyout "$name.key" -subj "$subject" -out "$name.csr" 2> /dev/null
    local ext=()
    [ -n "$section" ] && ext=(-extfile x.cnf -extensions "$section")
    openssl x509 -req -in "$name.csr" -CA ca.pem -CAkey ca.key -set_serial "$serial" -days 3650 \
        "${ext[@]}" "$@" -outform DER -out "$out/$name.der" 2> /dev/null
}

issue v1 rsa:2048 "/CN=Version One" 0 ""
issue full rsa:2048 "/C=KR/O=Example/OU=Test Unit/CN=Full Extensions" 36626 full
issue unknown rsa:2048 "/CN=Unknown Extensions" -129 unknown
issue sha384 rsa:2048 "/CN=SHA384 Signed" 5 none -sha384
issue sha512 rsa:2048 "/CN=SHA512 Signed" 6 none -sha512
issue sha1 rsa:2048 "/CN=SHA1 Signed" 7 none -sha1
issue pss rsa:2048 "/CN=PSS Signed" 8 none -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:32
issue ec "ec -pkeyopt ec_paramgen_curve:P-256" "/CN=EC Key" 9 none
issue vid rsa:2048 "/C=KR/O=Example/CN=Holder" 10 vid
issue vidnoinfo rsa:2048 "/CN=No User Info" 11 vidnoinfo
issue twosan rsa:2048 "/CN=Two SANs" 12 twosan
openssl pkey -in vid.key -out "$out/vid.key.pem"

# An EC certificate signed by an EC key of its own (ecdsa-with-SHA256).
openssl req -x509 -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout ecself.key \
    -subj "/CN=EC Self" -config x.cnf -extensions none -days 3650 -set_serial 13 -outform DER \
    -out "$out/ecself.der" 2> /dev/null

# A key and signature algorithm the reader has no name for.
openssl req -x509 -new -newkey ed25519 -nodes -keyout ed.key -subj "/CN=Ed25519 Self" -config x.cnf \
    -extensions none -days 3650 -set_serial 14 -outform DER -out "$out/ed25519.der" 2> /dev/null

# Validity outside 1950-2049, by the CA command's start and end dates.
mkdir -p db && : > db/index.txt && echo 0F > db/serial
cat > ca.cnf <<CNF
[ca]
default_ca = c
[c]
database = db/index.txt
serial = db/serial
new_certs_dir = db
default_md = sha256
policy = p
unique_subject = no
[p]
commonName = supplied
CNF
openssl req -new -newkey rsa:2048 -nodes -keyout w.key -subj "/CN=Wide Validity" -out w.csr 2> /dev/null
openssl ca -batch -config ca.cnf -cert ca.pem -keyfile ca.key -in w.csr -notext \
    -startdate 19491231120000Z -enddate 20500101000000Z -out w.pem 2> /dev/null
openssl x509 -in w.pem -outform DER -out "$out/wide.der"

# The second subjectAltName: the placeholder extension 2.5.29.99 becomes
# 2.5.29.17 and the TBSCertificate is signed again by the CA.
python3 - "$out/twosan.der" tbs.der <<'PY'
import sys
der = open(sys.argv[1], 'rb').read()
def tlv(b, i):
    n = b[i + 1]
    if n < 0x80:
        return i + 2, n
    k = n & 0x7f
    return i + 2 + k, int.from_bytes(b[i + 2:i + 2 + k], 'big')
start, _ = tlv(der, 0)
h, l = tlv(der, start)
tbs = der[start:h + l]
assert tbs.count(bytes.fromhex('0603551d63')) == 1
open(sys.argv[2], 'wb').write(tbs.replace(bytes.fromhex('0603551d63'), bytes.fromhex('0603551d11')))
PY
openssl dgst -sha256 -sign ca.key -out sig.bin tbs.der
python3 - tbs.der sig.bin "$out/twosan.der" <<'PY'
import sys
def enc(tag, body):
    n = len(body)
    if n < 0x80:
        head = bytes([n])
    else:
        b = n.to_bytes((n.bit_length() + 7) // 8, 'big')
        head = bytes([0x80 | len(b)]) + b
    return bytes([tag]) + head + body
tbs = open(sys.argv[1], 'rb').read()
sig = open(sys.argv[2], 'rb').read()
alg = bytes.fromhex('300d06092a864886f70d01010b0500')
open(sys.argv[3], 'wb').write(enc(0x30, tbs + alg + enc(0x03, b'\x00' + sig)))
PY
# (openssl verify refuses a certificate with a repeated extension: the
# signature alone is checked.)
openssl pkey -in ca.key -pubout -out ca.pub
openssl dgst -sha256 -verify ca.pub -signature sig.bin tbs.der > /dev/null
