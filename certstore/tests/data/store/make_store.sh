#!/usr/bin/env bash
# Makes the certificates of the store-scan and memory-medium tests (run once;
# the results are committed). The tests lay them out as NPKI, GPKI, MPKI and
# private stores under a temporary home and set the clock from "now": each
# certificate is valid for 365 days from its making except "expired" (1 day)
# and the two "near" ones (40 days); "now" lies 20 days after the making.
# Certificates are DER with the national extension set; keys are PKCS#8
# DER encrypted with SEED-CBC (NPKI) or AES-256-CBC (others).
set -euo pipefail
cd "$(dirname "$0")"
export OPENSSL_CONF=/dev/null
t=$(mktemp -d)
trap 'rm -rf "$t"' EXIT

openssl req -x509 -newkey rsa:2048 -nodes -keyout "$t/ca.key" -out "$t/ca.pem" -days 3650 -utf8 \
  -subj "/C=KR/O=yessign/OU=AccreditedCA/CN=yessignCA Class 2" 2>/dev/null

# name  bits  days  serial  policy  crldp(1/0)  subject
make() {
  local name=$1 bits=$2 days=$3 serial=$4 policy=$5 crldp=$6 subj=$7 cipher=$8
  openssl req -new -newkey "rsa:$bits" -nodes -keyout "$t/$name.key" -out "$t/$name.csr" -utf8 \
    -subj "$subj" 2>/dev/null
  {
    echo "keyUsage=critical,digitalSignature,nonRepudiation"
    [ "$crldp" = 1 ] && echo "crlDistributionPoints=URI:ldap://ldap.yessign.co.kr:389/ou=dp5p1"
    [ -n "$policy" ] && echo "certificatePolicies=$policy"
    echo "authorityKeyIdentifier=keyid,issuer"
    echo "subjectKeyIdentifier=hash"
  } > "$t/ext"
  openssl x509 -req -in "$t/$name.csr" -CA "$t/ca.pem" -CAkey "$t/ca.key" -set_serial "$serial" \
    -days "$days" -extfile "$t/ext" -outform DER -out "$name.cer"
  if [ "$cipher" = seed ]; then
    openssl pkcs8 -topk8 -in "$t/$name.key" -v2 seed-cbc -provider legacy -provider default \
      -passout pass:fixture-pass -outform DER -out "$name.key"
  else
    openssl pkcs8 -topk8 -in "$t/$name.key" -v2 aes-256-cbc -passout pass:fixture-pass -outform DER -out "$name.key"
  fi
}

P=1.2.410.200004.5.2.1.2
make gpki_sig     2048 365 0x0A01 1.2.410.100001.5.3.1.3 1 "/C=KR/O=Government of Korea/OU=Ministry/CN=김철수" aes
make gpki_env     2048 365 0x0A02 1.2.410.100001.5.3.1.3 1 "/C=KR/O=Government of Korea/OU=Ministry/CN=김철수" aes
make ys_sign      2048 365 0x1F2E3D01 $P 1 "/C=KR/O=yessign/OU=personal4IB/OU=KFB/CN=홍길동()0011042020061612345678" seed
make ys_km        2048 365 0x1F2E3D02 $P 1 "/C=KR/O=yessign/OU=personal4IB/OU=KFB/CN=홍길동()0011042020061612345678" seed
make ys2_sign     2048 365 0x0B0C0D0E 1.2.410.200005.1.1.1 1 "/C=KR/O=yessign/OU=personal4IB/CN=Hong Gildong()0011042020061699999999" seed
make sk_sign      2048 365 0x5A01 1.2.410.200004.5.1.1.5 1 "/C=KR/O=SignKorea/OU=personal/CN=Lee Younghee()0011" seed
make sk_km        2048 365 0x5A02 1.2.410.200004.5.1.1.5 1 "/C=KR/O=SignKorea/OU=personal/CN=Lee Younghee()0011" seed
make cc_expired   2048 1   0x7E01 $P 1 "/C=KR/O=CrossCert/OU=personal/CN=Park Expired()0011" seed
make kica_nocrldp 2048 365 0x7E02 $P 0 "/C=KR/O=KICA/OU=personal/CN=Choi NoCRLDP()0011" seed
make mpki_u1      2048 365 0x3C01 1.2.410.100001.2.1.1 1 "/C=KR/O=Ministry of National Defense/OU=Army/CN=Soldier One" aes
make priv_a       2048 365 0x9901 1.2.3.4.5 1 "/C=KR/O=Example Corp/CN=Private A" aes
make priv_b       2048 365 0x9902 1.2.3.4.6 1 "/C=KR/O=Example Corp/CN=Private B" aes
make rem_sign     2048 365 0x4401 $P 1 "/C=KR/O=yessign/OU=personal4IB/CN=Removable User()0011" seed
make rem_gpki     2048 365 0x4402 1.2.410.100001.5.3.1.3 1 "/C=KR/O=Government of Korea/CN=Removable Gov" aes
make near1024     1024 40  0x6601 $P 1 "/C=KR/O=yessign/OU=personal4IB/CN=Near Small()0011" seed
make near2048     2048 40  0x6602 $P 1 "/C=KR/O=yessign/OU=personal4IB/CN=Near Large()0011" seed
make nopolicy     2048 365 0x6603 "" 1 "/C=KR/O=yessign/OU=personal4IB/CN=No Policy()0011" seed
openssl x509 -in "$t/ca.pem" -outform DER -out ca.cer
# "now" of the tests: 20 days after the making, as seconds since the epoch.
echo $(( $(date +%s) + 20 * 86400 )) > now.txt
