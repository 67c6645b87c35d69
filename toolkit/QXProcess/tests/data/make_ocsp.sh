#!/usr/bin/env bash
# Makes the OCSP fixtures of toolkit/QXProcess/tests/data/ocsp/: a test CA, a
# responder (OCSPSigning), a second signer, four end-entity certificates
# (good, revoked with reason, revoked without reason, unknown), a requester
# key and certificate for signed requests, a CA whose key identifier has
# 8 octets with one certificate under it, and responses issued by
# `openssl ocsp -index` (by name, by key hash, without certificates, 128 and
# 129 CertIDs) with openssl's own text of each. Responses openssl cannot
# issue come from make_ocsp.py. Test keys only.
#   toolkit/QXProcess/tests/data/make_ocsp.sh
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$here/ocsp"
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export OPENSSL_CONF=/dev/null
cd "$tmp"

cat > ext.cnf <<'CNF'
[ca]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
[ca8]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = 0102030405060708
[responder]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = critical,OCSPSigning
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[ee]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
CNF

openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 7300 \
    -subj "/C=KR/O=QX Test/CN=OCSP Test CA" -config ext.cnf -extensions ca -set_serial 1 2>/dev/null
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca8.key -out ca8.pem -days 7300 \
    -subj "/C=KR/O=QX Test/CN=Short Key Id CA" -config ext.cnf -extensions ca8 -set_serial 2 2>/dev/null
issue() {  # name subject extensions serial ca
    openssl req -new -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.csr" -subj "$2" -config ext.cnf 2>/dev/null
    openssl x509 -req -in "$1.csr" -CA "$5.pem" -CAkey "$5.key" -set_serial "$4" -days 7000 \
        -extfile ext.cnf -extensions "$3" -out "$1.pem" 2>/dev/null
}
issue responder "/C=KR/O=QX Test/CN=OCSP Responder" responder 0x10 ca
issue other "/C=KR/O=QX Test/CN=Other Signer" responder 0x11 ca
issue good "/C=KR/O=QX Test/CN=Good" ee 0x1001 ca
issue revoked "/C=KR/O=QX Test/CN=Revoked" ee 0x1002 ca
issue revokednr "/C=KR/O=QX Test/CN=Revoked No Reason" ee 0x1003 ca
issue unknown "/C=KR/O=QX Test/CN=Unknown" ee 0x80F1 ca
issue requester "/C=KR/O=QX Test/CN=OCSP Requester" ee 0x20 ca
issue short "/C=KR/O=QX Test/CN=Short AKI" ee 0x30 ca8

# index: good valid, revoked with keyCompromise, revoked without a reason.
{
    printf 'V\t391231235959Z\t\t1001\tunknown\t/C=KR/O=QX Test/CN=Good\n'
    printf 'R\t391231235959Z\t240115093000Z,keyCompromise\t1002\tunknown\t/C=KR/O=QX Test/CN=Revoked\n'
    printf 'R\t391231235959Z\t230301120000Z\t1003\tunknown\t/C=KR/O=QX Test/CN=Revoked No Reason\n'
} > index.txt

respond() {  # name request extra-options...
    local name=$1 req=$2
    shift 2
    openssl ocsp -index index.txt -CA ca.pem -rsigner responder.pem -rkey responder.key \
        -reqin "$req" -respout "$out/$name.der" "$@" 2>/dev/null
    case $name in many*) return ;; esac
    openssl ocsp -respin "$out/$name.der" -resp_text -noverify > "$out/$name.txt" 2>/dev/null
}

openssl ocsp -issuer ca.pem -cert good.pem -cert revoked.pem -cert revokednr.pem -cert unknown.pem \
    -reqout status.req 2>/dev/null
respond status status.req -ndays 7
respond keyid status.req -ndays 7 -resp_key_id
respond nocerts status.req -ndays 7 -resp_no_certs
openssl ocsp -issuer ca.pem -cert good.pem -no_nonce -reqout nonce.req 2>/dev/null
respond nonext nonce.req
for n in 128 129; do
    args=()
    for i in $(seq 1 "$n"); do args+=(-serial "$((0x1000 + i))"); done
    openssl ocsp -issuer ca.pem "${args[@]}" -reqout "many$n.req" 2>/dev/null
    respond "many$n" "many$n.req" -ndays 7
done

for f in ca responder other good revoked revokednr unknown requester ca8 short; do
    openssl x509 -in "$f.pem" -outform DER -out "$out/$f.der"
done
for f in responder other requester; do
    openssl pkcs8 -topk8 -nocrypt -in "$f.key" -outform DER -out "$out/$f.p8"
done
cp index.txt "$out/index.txt"
cp ca.key responder.key responder.pem ca.pem "$out/"

python3 "$here/make_ocsp.py" "$out"
