#!/usr/bin/env bash
# Makes the virtual-ID structures of toolkit/ASN1Pkix/tests/data/vid/ with
# `openssl asn1parse -genconf`, as read by vid_test.cpp: VID (virtualID [0]
# explicit and implicit), HashContent, EncryptContent, EncryptedVID (with and
# without version) and identifyData (with a Korean real name and a userInfo
# holding a VID, and with a real name outside Hangul).
#   toolkit/ASN1Pkix/tests/data/make_vid.sh
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)/vid"
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export OPENSSL_CONF=/dev/null
cd "$tmp"
gen() {  # name, then the configuration on stdin
  cat > "$1.cnf"
  openssl asn1parse -genconf "$1.cnf" -noout -out "$out/$1.der"
}
common='
[sha256]
alg=OID:sha256
params=NULL
[vid]
hashAlg=SEQUENCE:sha256
virtualID=EXPLICIT:0,FORMAT:HEX,OCTETSTRING:1c7cbf9f1eb4f9b6ad2dd4a0d3b75ea8d2b2c0b3fbbbb7a2dd3c9b0b38d4d66e
[seedcbc]
alg=OID:1.2.410.200004.1.4
iv=FORMAT:HEX,OCTETSTRING:00112233445566778899aabbccddeeff
[ias]
issuer=SEQUENCE:issuerName
serial=INTEGER:0x01d8a3f1
[issuerName]
c=SET:rdnC
o=SET:rdnO
[rdnC]
a=SEQUENCE:atvC
[atvC]
t=OID:countryName
v=PRINTABLESTRING:KR
[rdnO]
a=SEQUENCE:atvO
[atvO]
t=OID:organizationName
v=UTF8:VID Test CA
'
gen vid <<CNF
asn1=SEQUENCE:vid
$common
CNF
gen vid_implicit <<CNF
asn1=SEQUENCE:v
[v]
hashAlg=SEQUENCE:sha256
virtualID=IMPLICIT:0,FORMAT:HEX,OCTETSTRING:00ff10
$common
CNF
gen vid_untagged <<CNF
asn1=SEQUENCE:v
[v]
hashAlg=SEQUENCE:sha256
virtualID=FORMAT:HEX,OCTETSTRING:00ff10
$common
CNF
gen hashcontent <<CNF
asn1=SEQUENCE:h
[h]
idn=PRINTABLESTRING:8001011234567
randomNum=FORMAT:HEX,BITSTRING:5a1e0c7d9b3f2e4a6c8d0f1b3d5e7a9c2b4d6f80
$common
CNF
gen encryptcontent <<CNF
asn1=SEQUENCE:e
[e]
vid=SEQUENCE:vid
randomNum=FORMAT:HEX,BITSTRING:5a1e0c7d9b3f2e4a6c8d0f1b3d5e7a9c2b4d6f80
$common
CNF
gen encryptedvid <<CNF
asn1=SEQUENCE:ev
[ev]
version=EXPLICIT:0,INTEGER:0
vidHashAlg=EXPLICIT:1,SEQUENCE:sha256
vidEncAlg=EXPLICIT:2,SEQUENCE:seedcbc
certID=EXPLICIT:3,SEQUENCE:ias
encryptedVID=EXPLICIT:4,FORMAT:HEX,OCTETSTRING:8e1f2a3b4c5d6e7f8091a2b3c4d5e6f7
$common
CNF
gen encryptedvid_noversion <<CNF
asn1=SEQUENCE:ev
[ev]
vidHashAlg=EXPLICIT:1,SEQUENCE:sha256
vidEncAlg=EXPLICIT:2,SEQUENCE:seedcbc
certID=EXPLICIT:3,SEQUENCE:ias
encryptedVID=EXPLICIT:4,FORMAT:HEX,OCTETSTRING:8e1f2a3b4c5d6e7f8091a2b3c4d5e6f7
$common
CNF
gen identifydata <<CNF
asn1=SEQUENCE:id
[id]
realName=FORMAT:UTF8,UTF8String:홍길동
userInfo=SEQUENCE:ui
[ui]
a=SEQUENCE:atv
[atv]
type=OID:1.2.410.200004.10.1.1.1
value=SEQUENCE:vid
$common
CNF
gen identifydata_mixed <<CNF
asn1=SEQUENCE:id
[id]
realName=FORMAT:UTF8,UTF8String:Zoë 李小龍 😀 김
$common
CNF
echo "written to $out"
