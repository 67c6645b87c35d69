#!/usr/bin/env bash
# Makes the signing-certificate attribute values of
# toolkit/ASN1Pkix/tests/data/ess/ with the openssl command line, as read by
# ess_test.cpp: CAdES signatures (`openssl cms -sign -cades`) by SHA-1 (a
# version-1 SigningCertificate), SHA-256 (version 2, hash algorithm left to
# its default) and SHA-384 (version 2, hash algorithm named), and time-stamp
# tokens (`openssl ts -reply`) with one ESSCertID and with the chain. Each
# <name>.der is the attribute value, <name>_signer.der the certificate it names
# (and <name>_ca.der the CA certificate of a chain).
#   toolkit/ASN1Pkix/tests/data/make_ess.sh
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)/ess"
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export OPENSSL_CONF=/dev/null
cd "$tmp"
ossl() { openssl "$@" 2>/dev/null; }
# The value of the first signing-certificate attribute in a DER file.
attr_value() {  # in out
  local off
  off=$(openssl asn1parse -inform DER -in "$1" | awk '/:id-smime-aa-signingCertificate/ {found=1; next}
        found == 1 {found = 2; next}
        found == 2 {split($1, a, ":"); print a[1]; exit}')
  openssl asn1parse -inform DER -in "$1" -strparse "$off" -noout -out "$2"
}
ossl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 3650 -subj "/C=KR/O=ESS Test/CN=ESS Test CA" \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=keyCertSign,cRLSign
ossl req -newkey rsa:2048 -nodes -keyout signer.key -out signer.csr -subj "/C=KR/O=ESS Test/CN=Signer"
printf 'basicConstraints=CA:FALSE\n' > signer.ext
ossl x509 -req -in signer.csr -CA ca.pem -CAkey ca.key -set_serial 0x00c0ffee01 -days 3650 -extfile signer.ext -out signer.pem
ossl req -newkey rsa:2048 -nodes -keyout tsa.key -out tsa.csr -subj "/C=KR/O=ESS Test/CN=TSA"
printf 'basicConstraints=CA:FALSE\nextendedKeyUsage=critical,timeStamping\n' > tsa.ext
ossl x509 -req -in tsa.csr -CA ca.pem -CAkey ca.key -set_serial 77 -days 3650 -extfile tsa.ext -out tsa.pem
echo "signed content" > msg.txt
for md in sha1 sha256 sha384; do
  ossl cms -sign -cades -md $md -in msg.txt -signer signer.pem -inkey signer.key -outform DER -out cms_$md.p7s -nodetach
  attr_value cms_$md.p7s "$out/cades_$md.der"
  openssl x509 -in signer.pem -outform DER -out "$out/cades_${md}_signer.der"
done
# Time-stamp tokens.
echo 01 > serial.txt
tsconf() {  # alg chain
  cat <<CNF
[tsa]
default_tsa = t
[t]
serial = serial.txt
signer_cert = tsa.pem
signer_key = tsa.key
signer_digest = sha256
certs = ca.pem
default_policy = 1.2.3.4.1
digests = sha256
ess_cert_id_alg = $1
ess_cert_id_chain = $2
CNF
}
ossl ts -query -data msg.txt -sha256 -cert -out q.tsq
for alg in sha1 sha256 sha512; do
  tsconf $alg no > ts.cnf
  ossl ts -reply -config ts.cnf -queryfile q.tsq -out ts_$alg.tsr
  attr_value ts_$alg.tsr "$out/ts_$alg.der"
  openssl x509 -in tsa.pem -outform DER -out "$out/ts_${alg}_signer.der"
done
tsconf sha1 yes > ts.cnf
ossl ts -reply -config ts.cnf -queryfile q.tsq -out ts_chain.tsr
attr_value ts_chain.tsr "$out/ts_chain.der"
openssl x509 -in tsa.pem -outform DER -out "$out/ts_chain_signer.der"
openssl x509 -in ca.pem -outform DER -out "$out/ts_chain_ca.der"
echo "written to $out"
