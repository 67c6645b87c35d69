#!/usr/bin/env bash
# Makes the OCSP requests and responses of toolkit/ASN1Pkix/tests/data/ocsp/
# with the openssl command line, as read by ocsp_test.cpp: a test CA, three
# certificates (good, revoked with a reason, unknown to the index), requests
# with and without nonce, signed and unsigned, by SHA-1 and SHA-256 CertID, and
# the responder's answers (by name and by key hash, with and without the
# responder certificate, one per status), plus an unsuccessful response.
#   toolkit/ASN1Pkix/tests/data/make_ocsp.sh
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)/ocsp"
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export OPENSSL_CONF=/dev/null
cd "$tmp"
ossl() { openssl "$@" 2>/dev/null; }
ossl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 3650 -subj "/C=KR/O=OCSP Test/CN=OCSP Test CA" \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=keyCertSign,cRLSign
cat > leaf.ext <<'EXT'
basicConstraints=CA:FALSE
EXT
cat > resp.ext <<'EXT'
basicConstraints=CA:FALSE
extendedKeyUsage=OCSPSigning
EXT
issue() {  # name serial extfile
  ossl req -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.csr" -subj "/C=KR/O=OCSP Test/CN=$1"
  ossl x509 -req -in "$1.csr" -CA ca.pem -CAkey ca.key -set_serial "$2" -days 3650 -extfile "$3" -out "$1.pem"
}
issue good 0x1001 leaf.ext
issue revoked 0x81aa leaf.ext
issue unknown 0x2222 leaf.ext
issue responder 0x3003 resp.ext
subj_good=$(openssl x509 -in good.pem -noout -subject -nameopt compat | sed 's/^subject=//')
subj_rev=$(openssl x509 -in revoked.pem -noout -subject -nameopt compat | sed 's/^subject=//')
printf 'V\t351231000000Z\t\t1001\tunknown\t%s\n' "$subj_good" > index.txt
printf 'R\t351231000000Z\t240102030405Z,keyCompromise\t81AA\tunknown\t%s\n' "$subj_rev" >> index.txt
for f in ca good revoked unknown responder; do openssl x509 -in $f.pem -outform DER -out "$out/$f.der"; done
# Requests.
ossl ocsp -issuer ca.pem -cert good.pem -reqout "$out/req_good.der"
ossl ocsp -issuer ca.pem -cert good.pem -no_nonce -reqout "$out/req_nononce.der"
ossl ocsp -issuer ca.pem -cert good.pem -cert revoked.pem -cert unknown.pem -reqout "$out/req_three.der"
ossl ocsp -issuer ca.pem -sha256 -cert revoked.pem -reqout "$out/req_sha256.der"
ossl ocsp -issuer ca.pem -cert good.pem -signer good.pem -signkey good.key -reqout "$out/req_signed.der"
ossl ocsp -issuer ca.pem -cert good.pem -signer good.pem -signkey good.key -sign_other ca.pem -reqout "$out/req_signed_certs.der"
ossl ocsp -issuer ca.pem -cert good.pem -signer good.pem -signkey good.key -no_certs -reqout "$out/req_signed_nocerts.der"
# Responses.
respond() {  # request response extra-args...
  local req=$1 resp=$2; shift 2
  ossl ocsp -index index.txt -CA ca.pem -rsigner responder.pem -rkey responder.key -reqin "$out/$req" \
    -respout "$out/$resp" -ndays 7 "$@"
}
respond req_good.der resp_good.der
respond req_three.der resp_three.der
respond req_sha256.der resp_revoked_sha256.der
respond req_nononce.der resp_bykey_nocerts.der -resp_key_id -resp_no_certs
respond req_good.der resp_ca_signed.der -rsigner ca.pem -rkey ca.key
# An unsuccessful response: tryLater (3) without response bytes, and
# malformedRequest (1), written with asn1parse.
printf 'asn1=SEQUENCE:r\n[r]\nstatus=ENUMERATED:3\n' > try.cnf
openssl asn1parse -genconf try.cnf -noout -out "$out/resp_trylater.der"
printf 'asn1=SEQUENCE:r\n[r]\nstatus=ENUMERATED:1\n' > mal.cnf
openssl asn1parse -genconf mal.cnf -noout -out "$out/resp_malformed.der"
echo "written to $out"
