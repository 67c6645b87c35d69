#!/bin/bash
# Makes cmp/peer/: requests and answers of `openssl cmp` against its mock
# server, acting for the CA of cmp/ (make_cmp.sh) with that CA's key, for the
# fixture user. Each pair is the request openssl sent (-reqout; its
# senderNonce is what a test puts into the session) and the answer its server
# gave (-rspout), signed by the CA key:
#   kur_req.der  -> kup.der           granted, the user's certificate, certReqId 0
#   rr_req.der   -> rp.der            revocation accepted
#   rr_refused_req.der -> rp_refused.der   rejection, badRequest, "not yours"
#   kur_refused_req.der -> kup_refused.der rejection, badPOP, "bad pop"
#   genm_err_req.der -> genm_error.der error message: rejection, badRequest,
#                                     "error processing message"
# openssl prints the fields it read in each answer; the tests expect those.
# Run from this folder; every run gives new bytes.
set -euo pipefail
cmp="$(cd "$(dirname "$0")" && pwd)/cmp"
out="$cmp/peer"
mkdir -p "$out"
rm -f "$out"/*.der
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
for n in ca user new; do openssl pkey -inform DER -in "$cmp/${n}_key.der" -out $n.key 2>/dev/null; done
openssl x509 -inform DER -in "$cmp/ca_cert.der" -out ca.pem
openssl x509 -inform DER -in "$cmp/user_cert.der" -out user.pem
mock="-use_mock_srv -srv_cert ca.pem -srv_key ca.key -srv_trusted ca.pem -rsp_cert user.pem -rsp_capubs ca.pem"
cl="-cert user.pem -key user.key -trusted ca.pem -srvcert ca.pem -certout got.pem"
run() { openssl cmp $mock $cl "$@" >/dev/null 2>&1 || true; }
run -cmd kur -newkey new.key -oldcert user.pem -reqout "$out/kur_req.der",conf.der -rspout "$out/kup.der",pkiconf.der
run -cmd rr -oldcert user.pem -revreason 1 -reqout "$out/rr_req.der" -rspout "$out/rp.der"
run -cmd rr -oldcert user.pem -pkistatus 2 -failurebits 4 -statusstring "not yours" \
    -reqout "$out/rr_refused_req.der" -rspout "$out/rp_refused.der"
run -cmd kur -newkey new.key -oldcert user.pem -pkistatus 2 -failurebits 512 -statusstring "bad pop" \
    -reqout "$out/kur_refused_req.der" -rspout "$out/kup_refused.der"
run -cmd genm -send_error -reqout "$out/genm_err_req.der" -rspout "$out/genm_error.der"
ls "$out"
