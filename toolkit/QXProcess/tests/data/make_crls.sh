#!/usr/bin/env bash
# Makes the CRL fixtures of toolkit/QXProcess/tests/data/crl/, read by the CRL
# processing tests: CA and end-entity certificates, and CRLs made by
# `openssl ca -gencrl` from revocations made by `openssl ca -revoke`
# (-crl_reason, -crl_hold, -crl_compromise), with CRL extensions from the
# config (authorityKeyIdentifier, crlNumber, a critical issuingDistributionPoint,
# an unknown critical extension). The CRL without nextUpdate is a TBSCertList
# written with `openssl asn1parse -genconf` and signed with `openssl dgst -sign`.
# The revocation dates in the CA databases are set to one fixed instant and
# the CRL times are fixed, so that the files do not age. Keys are not kept.
#   toolkit/QXProcess/tests/data/make_crls.sh
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)/crl"
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export OPENSSL_CONF=/dev/null
cd "$tmp"

LAST=20260101000000Z
NEXT=20360101000000Z
REVOKED=251201000000Z

cat > ext.cnf <<'CNF'
[ca]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
[ca_nocrlsign]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign
subjectKeyIdentifier = hash
[subca]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[ee]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature,nonRepudiation
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
crlDistributionPoints = URI:http://crl.example.test/ca.crl
[ee_indirect]
basicConstraints = CA:FALSE
authorityKeyIdentifier = keyid
crlDistributionPoints = dp_indirect
[dp_indirect]
fullname = URI:http://crl.example.test/other.crl
CRLissuer = dirName:other_dn
[other_dn]
C = KR
O = Crl Test
CN = Other CA
[ee_sub]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature
authorityKeyIdentifier = keyid
CNF

openssl genrsa -out ca.key 2048 2>/dev/null
openssl genrsa -out other.key 2048 2>/dev/null
openssl genrsa -out subca.key 2048 2>/dev/null
openssl genrsa -out ee.key 2048 2>/dev/null

root() {  # name key subject section
    openssl req -new -x509 -key "$2" -subj "$3" -days 36500 -set_serial "$5" -extensions "$4" -config ext.cnf \
        -out "$1.pem" 2>/dev/null
}
issue() {  # name issuer-name issuer-key subject section serial
    openssl req -new -key ee.key -subj "$4" -out "$1.csr" 2>/dev/null
    openssl x509 -req -in "$1.csr" -CA "$2.pem" -CAkey "$3" -set_serial "$6" -days 36500 -extfile ext.cnf \
        -extensions "$5" -out "$1.pem" 2>/dev/null
}
root ca ca.key "/C=KR/O=Crl Test/CN=Crl Test CA" ca 1
root ca_nocrlsign ca.key "/C=KR/O=Crl Test/CN=Crl Test CA" ca_nocrlsign 2
root other other.key "/C=KR/O=Crl Test/CN=Other CA" ca 3
openssl req -new -key subca.key -subj "/C=KR/O=Crl Test/CN=Crl Test Sub CA" -out subca.csr 2>/dev/null
openssl x509 -req -in subca.csr -CA ca.pem -CAkey ca.key -set_serial 0x2001 -days 36500 -extfile ext.cnf \
    -extensions subca -out subca.pem 2>/dev/null
issue ee ca ca.key "/C=KR/O=Crl Test/CN=Revoked" ee 0x1001
issue ee_hold ca ca.key "/C=KR/O=Crl Test/CN=On Hold" ee 0x1002
issue ee_comp ca ca.key "/C=KR/O=Crl Test/CN=Compromised" ee 0x1003
issue ee_good ca ca.key "/C=KR/O=Crl Test/CN=Good" ee 0x1004
issue ee_high ca ca.key "/C=KR/O=Crl Test/CN=High Serial" ee 0x80
issue ee_sub subca subca.key "/C=KR/O=Crl Test/CN=Below Sub CA" ee_sub 0x3001
issue ee_indirect ca ca.key "/C=KR/O=Crl Test/CN=Listed By Other CA" ee_indirect 0x1005

# One CA database per CRL content; the config names the CRL extensions.
cadb() {  # dir key cert crl-extension-section|none number:yes|no
    mkdir -p "$1"
    : > "$1/index.txt"
    {
        echo "[ca]"
        echo "default_ca = d"
        echo "[d]"
        echo "database = $1/index.txt"
        echo "new_certs_dir = $1"
        echo "default_md = sha256"
        echo "private_key = $2"
        echo "certificate = $3"
        [ "$5" = yes ] && echo "crlnumber = $1/crlnumber"
        [ "$4" != none ] && echo "crl_extensions = $4"
        cat <<'CNF'
[aki]
authorityKeyIdentifier = keyid:always
[aki_idp]
authorityKeyIdentifier = keyid:always,issuer:always
issuingDistributionPoint = critical,@idp
[idp]
fullname = URI:http://crl.example.test/ca.crl
[aki_unknown]
authorityKeyIdentifier = keyid:always
1.2.3.4 = critical,DER:05:00
[aki_onlyca]
authorityKeyIdentifier = keyid:always
issuingDistributionPoint = critical,@idp_onlyca
[idp_onlyca]
onlyCA = TRUE
[aki_onlyuser]
authorityKeyIdentifier = keyid:always
issuingDistributionPoint = critical,@idp_onlyuser
[idp_onlyuser]
onlyuser = TRUE
[number_only]
issuerAltName = email:crl@example.test
[ian_critical]
authorityKeyIdentifier = keyid:always
issuerAltName = critical,email:crl@example.test
[aki_reasons]
authorityKeyIdentifier = keyid:always
issuingDistributionPoint = critical,@idp_reasons
[idp_reasons]
fullname = URI:http://crl.example.test/ca.crl
onlysomereasons = keyCompromise,CACompromise
[aki_indirect]
authorityKeyIdentifier = keyid:always
issuingDistributionPoint = critical,@idp_indirect
[idp_indirect]
fullname = URI:http://crl.example.test/other.crl
indirectCRL = TRUE
CNF
    } > "$1.cnf"
    [ "$5" = yes ] && echo 1000 > "$1/crlnumber"
    true
}
revoke() {  # db cert [options...]
    local db=$1 cert=$2
    shift 2
    openssl ca -config "$db.cnf" -revoke "$cert.pem" "$@" -batch 2>/dev/null
}
gencrl() {  # db name
    # fixed revocation dates: the third column of every revoked row
    awk -F'\t' -v OFS='\t' -v d="$REVOKED" '$1 == "R" { split($3, a, ","); a[1] = d; s = a[1]; for (i = 2; i in a; i++) s = s "," a[i]; $3 = s } { print }' \
        "$1/index.txt" > "$1/index.new" && mv "$1/index.new" "$1/index.txt"
    openssl ca -config "$1.cnf" -gencrl -crl_lastupdate "$LAST" -crl_nextupdate "$NEXT" -out "$2.pem" -batch 2>/dev/null
    openssl crl -in "$2.pem" -outform DER -out "$out/$2.der"
}

# The main CRL: AKI (key id, issuer, serial), number, critical IDP; four entries.
cadb main ca.key ca.pem aki_idp yes
revoke main ee -crl_reason keyCompromise
revoke main ee_hold -crl_hold holdInstructionReject
revoke main ee_comp -crl_compromise 20251115000000Z
revoke main ee_high -crl_reason superseded
gencrl main crl
cp main/index.txt unknown_index.txt
for v in unknown:aki_unknown:yes onlyca:aki_onlyca:yes onlyuser:aki_onlyuser:yes noaki:number_only:yes \
    nonumber:aki:no ian_critical:ian_critical:yes reasons:aki_reasons:yes; do
    IFS=: read -r name section number <<< "$v"
    cadb "$name" ca.key ca.pem "$section" "$number"
    cp main/index.txt "$name/index.txt"
    gencrl "$name" "crl_$name"
done
# a version 1 CRL (no extensions at all) revoking the sub CA
cadb v1 ca.key ca.pem none no
revoke v1 subca
gencrl v1 crl_v1
# the sub CA's own CRL, and a CRL of another CA
cadb sub subca.key subca.pem aki yes
gencrl sub crl_sub
cadb oth other.key other.pem aki yes
gencrl oth crl_other
# the other CA's indirect CRL, listing a certificate of the first CA
cadb oth2 other.key other.pem aki_indirect yes
revoke oth2 ee_indirect -crl_reason keyCompromise
gencrl oth2 crl_other_indirect

# a signature with one bit flipped
python3 - "$out/crl.der" "$out/crl_badsig.der" <<'PY'
import sys
d = bytearray(open(sys.argv[1], "rb").read())
d[-1] ^= 0x01
open(sys.argv[2], "wb").write(bytes(d))
PY

# no nextUpdate: the TBSCertList written field by field and signed
{
    echo "asn1 = SEQUENCE:crl"
    echo "[crl]"
    echo "tbs = SEQUENCE:tbs"
    echo "alg = SEQUENCE:alg"
    echo "sig = FORMAT:HEX,BITSTRING:SIGNATURE"
    echo "[tbs]"
    echo "version = INTEGER:1"
    echo "alg = SEQUENCE:alg"
    echo "issuer = SEQUENCE:issuer"
    echo "thisUpdate = GENERALIZEDTIME:$LAST"
    echo "[alg]"
    echo "oid = OID:sha256WithRSAEncryption"
    echo "null = NULL"
    echo "[issuer]"
    echo "c = SET:c"
    echo "o = SET:o"
    echo "cn = SET:cn"
    echo "[c]"
    echo "a = SEQUENCE:c_a"
    echo "[c_a]"
    echo "t = OID:countryName"
    echo "v = PRINTABLESTRING:KR"
    echo "[o]"
    echo "a = SEQUENCE:o_a"
    echo "[o_a]"
    echo "t = OID:organizationName"
    echo "v = UTF8:Crl Test"
    echo "[cn]"
    echo "a = SEQUENCE:cn_a"
    echo "[cn_a]"
    echo "t = OID:commonName"
    echo "v = UTF8:Crl Test CA"
} > nonext.cnf
sed -n '/^\[tbs\]/,$p' nonext.cnf | sed '1s/.*/asn1 = SEQUENCE:tbs\n[tbs]/' > tbs.cnf
openssl asn1parse -genconf tbs.cnf -noout -out tbs.der > /dev/null
openssl dgst -sha256 -sign ca.key -out tbs.sig tbs.der
sed -i "s/SIGNATURE/$(od -An -v -tx1 tbs.sig | tr -d ' \n')/" nonext.cnf
openssl asn1parse -genconf nonext.cnf -noout -out "$out/crl_nonext.der" > /dev/null

for c in ca ca_nocrlsign other subca ee ee_hold ee_comp ee_good ee_high ee_sub ee_indirect; do
    openssl x509 -in "$c.pem" -outform DER -out "$out/$c.der"
done
