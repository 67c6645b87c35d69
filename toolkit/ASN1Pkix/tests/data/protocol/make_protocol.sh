#!/bin/bash
# Makes the DER fixtures of the protocol record tests with the openssl command
# line (OpenSSL 3): PKCS#10 requests, time-stamp requests, responses and
# TSTInfo contents, and CMP messages written by the client and the mock server.
# Run from this directory; the keys are thrown away, only the DER stays.
set -euo pipefail
out=$(pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# PKCS#10: RSA with an extension request, EC with a challenge password, and
# one without attributes ([0] with no content).
cat > req.cnf <<'CNF'
[req]
distinguished_name = dn
attributes = attrs
prompt = no
[dn]
C = KR
O = Protocol Records
CN = Request
[attrs]
challengePassword = sesame
CNF
openssl req -new -newkey rsa:2048 -nodes -keyout rsa.key -subj "/C=KR/O=Protocol Records/CN=RSA Request" \
    -addext "subjectAltName=DNS:req.example,email:req@example.com" -addext "keyUsage=digitalSignature" \
    -outform DER -out "$out/p10_rsa.der"
openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout ec.key -config req.cnf \
    -outform DER -out "$out/p10_ec.der"
cat > plain.cnf <<'CNF'
[req]
distinguished_name = dn
prompt = no
[dn]
CN = Plain
CNF
openssl req -new -key ec.key -config plain.cnf -outform DER -out "$out/p10_noattrs.der"

# Time stamps: a CA, a TSA certificate for timeStamping, requests and replies.
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout ca.key -subj "/CN=Test TSA CA" \
    -days 3650 -out ca.pem
openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout tsa.key -subj "/O=Protocol Records/CN=Test TSA" \
    -out tsa.csr
printf 'extendedKeyUsage=critical,timeStamping\nkeyUsage=critical,digitalSignature\n' > tsa.ext
openssl x509 -req -in tsa.csr -CA ca.pem -CAkey ca.key -set_serial 7 -days 3650 -extfile tsa.ext -out tsa.pem
head -c 1000 /dev/zero | tr '\0' 'a' > data.txt
for variant in full noacc; do
cat > tsa_$variant.cnf <<CNF
[tsa]
default_tsa = tsa_config
[tsa_config]
dir = .
serial = ./serial
crypto_device = builtin
signer_cert = ./tsa.pem
certs = ./ca.pem
signer_key = ./tsa.key
signer_digest = sha256
default_policy = 1.2.3.4.1
other_policies = 1.2.3.4.5
digests = sha1, sha256, sha384
ess_cert_id_chain = no
ess_cert_id_alg = sha256
CNF
done
cat >> tsa_full.cnf <<'CNF'
accuracy = secs:1, millisecs:500, microsecs:100
clock_precision_digits = 6
ordering = yes
tsa_name = yes
CNF
cat >> tsa_noacc.cnf <<'CNF'
clock_precision_digits = 0
ordering = no
tsa_name = no
CNF
echo 0100 > serial
openssl ts -query -data data.txt -sha256 -cert -out "$out/tsq_sha256_cert.der"
openssl ts -query -data data.txt -sha1 -no_nonce -tspolicy 1.2.3.4.5 -out "$out/tsq_sha1_policy.der"
openssl ts -query -data data.txt -sha384 -out "$out/tsq_sha384.der"
openssl ts -query -data data.txt -md5 -no_nonce -out md5.tsq
openssl ts -reply -config tsa_full.cnf -queryfile "$out/tsq_sha256_cert.der" -out "$out/tsr_full.der"
openssl ts -reply -config tsa_noacc.cnf -queryfile "$out/tsq_sha1_policy.der" -out "$out/tsr_noacc.der"
# refused digest: a rejection with status only
openssl ts -reply -config tsa_noacc.cnf -queryfile md5.tsq -out "$out/tsr_rejected.der"
for n in full noacc; do
    f=tst_$n.der
    openssl ts -reply -in "$out/tsr_$n.der" -token_out -out "$f"
    openssl cms -verify -noverify -certfile tsa.pem -inform DER -in "$f" -binary -out "$out/tstinfo_$n.der"
done
cp ca.pem "$out/tsa_ca.pem"
cp tsa.pem "$out/tsa_cert.pem"

# CMP: the client and the mock server, protected with a shared secret (PBM).
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout srv.key -subj "/CN=Mock CA" \
    -days 3650 -out srv.pem
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out new.key
openssl req -x509 -key new.key -subj "/CN=Issued" -days 3650 -out issued.pem
openssl req -new -key new.key -subj "/CN=P10" -out p10.csr
cmp() {
    openssl cmp -use_mock_srv -srv_ref mock -srv_secret pass:1234-5678 -rsp_cert issued.pem \
        -secret pass:1234-5678 -ref client -recipient "/CN=Mock CA" "$@"
}
cmp -rsp_capubs srv.pem -rsp_extracerts srv.pem -cmd ir -newkey new.key -subject "/CN=Issued" -certout a.pem \
    -reqout "$out/cmp_ir.der,$out/cmp_ir_certconf.der" -rspout "$out/cmp_ip.der,$out/cmp_ip_pkiconf.der"
cmp -cmd cr -newkey new.key -subject "/CN=Issued" -certout b.pem -reqout "$out/cmp_cr.der,c1.der" \
    -rspout "$out/cmp_cp.der,c2.der"
cmp -cmd kur -newkey new.key -oldcert issued.pem -certout c.pem -reqout "$out/cmp_kur.der,c3.der" \
    -rspout "$out/cmp_kup.der,c4.der"
cmp -cmd p10cr -csr p10.csr -certout d.pem -reqout "$out/cmp_p10cr.der,c5.der" -rspout "$out/cmp_p10cr_cp.der,c6.der"
cmp -cmd rr -oldcert issued.pem -revreason 1 -reqout "$out/cmp_rr.der" -rspout "$out/cmp_rp.der"
cmp -cmd genm -reqout "$out/cmp_genm.der" -rspout "$out/cmp_genp.der"
# a refused request: the certificate response carries a rejection and no certificate
cmp -cmd cr -newkey new.key -subject "/CN=Issued" -pkistatus 2 -failure 2 -statusstring "refused here" -certout e.pem \
    -reqout c7.der -rspout "$out/cmp_cp_rejected.der" || true
cmp -cmd cr -newkey new.key -subject "/CN=Issued" -send_error -certout f.pem -reqout c8.der -rspout "$out/cmp_error.der" || true
