#!/usr/bin/env bash
# Makes what the CRL processing fuzz target (fuzz/crl_process_fuzz.cpp) is
# built from: a 1024-bit CA key and certificate, an end-entity and a sub-CA
# certificate (printed as C arrays for fuzz/CrlFuzzKeys.h), and the seeds of
# fuzz/corpus/crl_process/: one flag octet and the TBSCertList of CRLs made
# by `openssl ca -gencrl` with that CA (the target signs what it is given).
#   toolkit/QXProcess/tests/data/make_fuzz_crl.sh > fuzz/CrlFuzzKeys.h
set -euo pipefail
root="$(cd "$(dirname "$0")/../../../.." && pwd)"
corpus="$root/fuzz/corpus/crl_process"
mkdir -p "$corpus"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export OPENSSL_CONF=/dev/null
cd "$tmp"
cat > ext.cnf <<'CNF'
[ca]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
[ee]
basicConstraints = CA:FALSE
authorityKeyIdentifier = keyid
crlDistributionPoints = URI:http://crl.example.test/fuzz.crl
[sub]
basicConstraints = critical,CA:TRUE
authorityKeyIdentifier = keyid
crlDistributionPoints = @dp
[dp]
URI.1 = http://crl.example.test/fuzz.crl?x=1
CNF
openssl genrsa -out ca.key 1024 2>/dev/null
openssl req -new -x509 -key ca.key -subj "/C=KR/O=Fuzz/CN=Fuzz CRL CA" -days 36500 -set_serial 1 \
    -extensions ca -config ext.cnf -out ca.pem 2>/dev/null
for c in ee:0x10 sub:0x11; do
    IFS=: read -r name serial <<< "$c"
    openssl req -new -key ca.key -subj "/C=KR/O=Fuzz/CN=$name" -out "$name.csr" 2>/dev/null
    openssl x509 -req -in "$name.csr" -CA ca.pem -CAkey ca.key -set_serial "$serial" -days 36500 -extfile ext.cnf \
        -extensions "$name" -out "$name.pem" 2>/dev/null
done
openssl pkcs8 -topk8 -nocrypt -in ca.key -outform DER -out ca.p8
for f in ca ee sub; do openssl x509 -in "$f.pem" -outform DER -out "$f.der"; done

carray() {
    echo "const unsigned char $1[] = {"
    od -An -v -tx1 "$2" | sed 's/ \([0-9a-f][0-9a-f]\)/0x\1, /g; s/^/    /; s/, $/,/'
    echo "};"
}
echo "// Made by toolkit/QXProcess/tests/data/make_fuzz_crl.sh: the fuzz CRL CA's"
echo "// 1024-bit key (PKCS#8, for signing fuzzed CRLs only), its certificate, an"
echo "// end-entity and a sub-CA certificate it issued."
echo "#pragma once"
carray kFuzzCaKey ca.p8
carray kFuzzCaCert ca.der
carray kFuzzEeCert ee.der
carray kFuzzSubCert sub.der

n=0
crl() {  # flags extensions-section-or-none revocations...
    local flags=$1 section=$2
    shift 2
    mkdir -p db
    : > db/index.txt
    echo 01 > db/crlnumber
    {
        echo "[ca]"; echo "default_ca = d"; echo "[d]"; echo "database = db/index.txt"; echo "new_certs_dir = db"
        echo "default_md = sha256"; echo "private_key = ca.key"; echo "certificate = ca.pem"
        if [ "$section" != none ]; then echo "crlnumber = db/crlnumber"; echo "crl_extensions = $section"; fi
        cat <<'CNF'
[full]
authorityKeyIdentifier = keyid:always,issuer:always
issuingDistributionPoint = critical,@idp
freshestCRL = URI:http://crl.example.test/delta.crl
authorityInfoAccess = caIssuers;URI:http://crl.example.test/ca.der
[idp]
fullname = URI:http://crl.example.test/fuzz.crl
[indirect]
authorityKeyIdentifier = keyid:always
issuingDistributionPoint = critical,@idp_indirect
[idp_indirect]
indirectCRL = TRUE
[delta]
authorityKeyIdentifier = keyid:always
2.5.29.27 = critical,DER:02:01:01
[unknown]
1.2.3.4 = critical,DER:05:00
issuerAltName = email:fuzz@example.test
CNF
    } > db.cnf
    for r in "$@"; do
        IFS=: read -r cert opt arg <<< "$r"
        if [ -n "$opt" ]; then
            openssl ca -config db.cnf -revoke "$cert.pem" "$opt" "$arg" -batch 2>/dev/null
        else
            openssl ca -config db.cnf -revoke "$cert.pem" -batch 2>/dev/null
        fi
    done
    openssl ca -config db.cnf -gencrl -crl_lastupdate 20260101000000Z -crl_nextupdate 20360101000000Z \
        -out crl.pem -batch 2>/dev/null
    openssl crl -in crl.pem -outform DER -out crl.der
    # the TBSCertList is the first element inside the outer SEQUENCE
    python3 - crl.der tbs.der <<'PY'
import sys
d = open(sys.argv[1], "rb").read()
def hdr(b, i):
    l = b[i + 1]
    if l < 0x80:
        return 2, l
    k = l & 0x7f
    return 2 + k, int.from_bytes(b[i + 2:i + 2 + k], "big")
h, _ = hdr(d, 0)
h2, l2 = hdr(d, h)
open(sys.argv[2], "wb").write(d[h:h + h2 + l2])
PY
    printf "\\x$(printf %02x "$flags")" > "$corpus/seed$n"
    cat tbs.der >> "$corpus/seed$n"
    n=$((n + 1))
    rm -rf db
}
crl 2 full ee:-crl_reason:keyCompromise sub:-crl_hold:holdInstructionCallIssuer
crl 3 full ee:-crl_compromise:20251115000000Z
crl 6 indirect ee:-crl_reason:superseded
crl 0 delta sub:-crl_reason:cACompromise
crl 2 unknown ee
crl 0 none ee
crl 2 full
crl 5 none
