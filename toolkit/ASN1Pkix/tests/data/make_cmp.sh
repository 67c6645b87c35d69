#!/bin/bash
# Makes the CMP messages in cmp/ with the openssl command line (OpenSSL 3):
# requests written by `openssl cmp` (-reqout) and the answers of its local
# mock server (-rspout). Run from this folder; the keys and certificates are
# made fresh in a scratch folder and not kept, so every run gives new bytes.
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)/cmp"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
o() { openssl "$@" 2>/dev/null; }

o req -x509 -newkey rsa:2048 -nodes -keyout ca.key -subj /CN=TestCA -days 30 -out ca.pem
o genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out new.key
o genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out new_rsa.key
o req -new -key new.key -subj /CN=leaf -out leaf.csr
o x509 -req -in leaf.csr -CA ca.pem -CAkey ca.key -set_serial 7 -days 30 -out leaf.pem
o genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out client.key
o req -new -key client.key -subj /CN=client -out client.csr
o x509 -req -in client.csr -CA ca.pem -CAkey ca.key -set_serial 9 -days 30 -out client.pem

mock="-use_mock_srv -srv_ref mock -srv_secret pass:test -srv_cert ca.pem -srv_key ca.key -srv_trusted ca.pem -rsp_cert leaf.pem -recipient /CN=TestCA -certout out.pem"
pbm="-ref client1 -secret pass:test"
sig="-cert client.pem -key client.key -trusted ca.pem -srvcert ca.pem"

cmp() { openssl cmp $mock "$@" 2>&1 | grep -E "error|CMP info: (sending|received)" | sed "s/^.*CMP //" || true; }
rm -f "$out"/*.der
# ir, PBM protection, signature POP, certConf/pkiConf after it
cmp $pbm -cmd ir -newkey new.key -subject /CN=leaf -reqout "$out/ir_pbm.der,$out/certconf_pbm.der" \
    -rspout "$out/ip_pbm.der,$out/pkiconf_pbm.der"
# ir with validity, SANs, policies, issuer in the template and implicit confirmation
cmp $pbm -cmd ir -newkey new_rsa.key -subject "/CN=leaf/O=Example/C=KR" -issuer /CN=TestCA -days 10 \
    -sans "leaf.example 10.0.0.1" -policy_oids 1.2.3.4 -implicit_confirm -reqout "$out/ir_template.der" \
    -rspout "$out/ip_template.der" -geninfo 1.2.3.5:int:42
# cr, signature protection
cmp $sig -cmd cr -newkey new.key -subject /CN=leaf -reqout "$out/cr_sig.der,$out/certconf_sig.der" \
    -rspout "$out/cp_sig.der,$out/pkiconf_sig.der"
# cr with raVerified POP
cmp $pbm -cmd cr -newkey new.key -subject /CN=leaf -popo 0 -accept_raverified -reqout "$out/cr_raverified.der" \
    -rspout "$out/cp_raverified.der"
# cr with a key-encipherment POP (subsequent message)
cmp $pbm -cmd cr -newkey new_rsa.key -subject /CN=leaf -popo 2 -reqout "$out/cr_keyenc.der" \
    -rspout "$out/cp_keyenc.der" || true
# kur
cmp $sig -cmd kur -newkey new.key -oldcert client.pem -reqout "$out/kur_sig.der" -rspout "$out/kup_sig.der"
# p10cr
cmp $pbm -cmd p10cr -csr leaf.csr -reqout "$out/p10cr_pbm.der" -rspout "$out/cp_p10.der"
# rr
cmp $pbm -cmd rr -oldcert leaf.pem -revreason 1 -reqout "$out/rr_pbm.der" -rspout "$out/rp_pbm.der"
# genm / genp
cmp $pbm -cmd genm -infotype signKeyPairTypes -reqout "$out/genm_pbm.der" -rspout "$out/genp_pbm.der"
# an error answer with status, failure bits and text
cmp $pbm -cmd ir -newkey new.key -subject /CN=leaf -send_error -reqout "$out/ir_for_error.der" \
    -rspout "$out/error_pbm.der" || true
# a rejection in the certificate response
cmp $pbm -cmd cr -newkey new.key -subject /CN=leaf -pkistatus 2 -failurebits 0x2000005 \
    -statusstring "request refused" -reqout "$out/cr_rejected.der" -rspout "$out/cp_rejected.der" || true
ls -l "$out"
