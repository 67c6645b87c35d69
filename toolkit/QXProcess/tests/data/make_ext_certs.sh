#!/usr/bin/env bash
# Makes the certificates of toolkit/QXProcess/tests/data/extcerts/, read by
# the extension formatter and national chain tests:
#  - disp_*.der: certificates issued by disp_ca.der whose extensions cover
#    every variant the display texts show, made from openssl extension
#    configs (a few values openssl cannot express are written as DER);
#  - n_*.der: a chain root -> CA -> end entity with the national extension
#    set (AKI, SKI, KU, CP, SAN, CDP, AIA; BC on the CAs), and copies of the
#    end entity (and of the CA) each without one of them.
# The tests read the expected values from the files with openssl and python3
# cryptography at run time, so the files may be made again at any time.
#   toolkit/QXProcess/tests/data/make_ext_certs.sh
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)/extcerts"
mkdir -p "$out"
rm -f "$out"/*.der
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export OPENSSL_CONF=/dev/null
cd "$tmp"

# DER hex of one genconf section.
der() {
    printf 'asn1 = %s\n%s\n' "$1" "$2" > g.cnf
    openssl asn1parse -genconf g.cnf -noout -out g.der > /dev/null
    od -An -v -tx1 g.der | tr -d ' \n'
}

# identifyData with a VID (SHA-256 over a fixed IDN and random number).
VID=$(printf '%s' "fixed virtual id input" | openssl dgst -sha256 -binary | od -An -v -tx1 | tr -d ' \n')

# An authorityKeyIdentifier openssl does not write itself: key id 0a0b, an
# issuer of a directoryName, a URI and an IPv6 address, serial 0x0100.
AKI_RAW=$(der SEQUENCE:aki "[aki]
kid = IMPLICIT:0,FORMAT:HEX,OCTETSTRING:0a0b
iss = IMPLICIT:1,SEQUENCE:iss
sn = IMPLICIT:2,INTEGER:0x0100
[iss]
dn = EXPLICIT:4,SEQUENCE:dn
uri = IMPLICIT:6,IA5STRING:http://issuer.example.test/ca.cer
ip = IMPLICIT:7,FORMAT:HEX,OCTETSTRING:20010db8000000000000000000000001
[dn]
c = SET:c
o = SET:o
[c]
a = SEQUENCE:ca
[ca]
t = OID:countryName
v = PRINTABLESTRING:KR
[o]
a = SEQUENCE:oa
[oa]
t = OID:organizationName
v = UTF8:Raw Issuer")

# A CRL distribution point whose reasons carry no bit, and one named
# relative to the CRL issuer.
CDP_RAW=$(der SEQUENCE:cdp "[cdp]
p1 = SEQUENCE:p1
p2 = SEQUENCE:p2
[p1]
dpn = IMPLICIT:0,SEQUENCE:dpn1
reasons = IMPLICIT:1,FORMAT:HEX,BITSTRING:00
[dpn1]
full = IMPLICIT:0,SEQUENCE:full
[full]
uri = IMPLICIT:6,IA5STRING:ldap://ldap.example.test:1389/cn=CRL2,o=Example
[p2]
dpn = IMPLICIT:0,SEQUENCE:dpn2
[dpn2]
rel = IMPLICIT:1,SET:rdn
[rdn]
a = SEQUENCE:cna
[cna]
t = OID:commonName
v = UTF8:CRL3")

# User notices openssl does not write itself: an organization as a Korean
# BMPString with an IA5String text, and a Korean BMPString text.
POL_RAW=$(der SEQUENCE:cp "[cp]
pi = SEQUENCE:pi
[pi]
id = OID:1.2.410.200004.5.2.1.7
q = SEQUENCE:qs
[qs]
q1 = SEQUENCE:q1
q2 = SEQUENCE:q2
[q2]
id = OID:1.3.6.1.5.5.7.2.2
un = SEQUENCE:un2
[un2]
txt = FORMAT:UTF8,BMPSTRING:한글 공지
[q1]
id = OID:1.3.6.1.5.5.7.2.2
un = SEQUENCE:un
[un]
ref = SEQUENCE:ref
txt = IA5STRING:ia5 notice
[ref]
org = FORMAT:UTF8,BMPSTRING:한국 기관
nums = SEQUENCE:nums
[nums]
n1 = INTEGER:7")

cat > x.cnf <<CNF
[req]
distinguished_name = dn
prompt = no
[dn]
CN = unused
[ca]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[aki_full]
authorityKeyIdentifier = keyid:always, issuer:always
[aki_issuer]
subjectKeyIdentifier = none
authorityKeyIdentifier = issuer:always
[aki_raw]
subjectKeyIdentifier = none
authorityKeyIdentifier = none
2.5.29.35 = DER:$AKI_RAW
[aia_a]
authorityInfoAccess = caIssuers;URI:http://ca.example.test/ca.cer, OCSP;URI:http://ocsp.example.test:8080/ocsp
[aia_b]
authorityInfoAccess = @aia_b_list
[aia_b_list]
OCSP;URI.1 = HTTP://ocsp2.example.test/status
caIssuers;URI.2 = ldap://dir.example.test/cn=CA,o=Example?cACertificate
1.2.3.4;IP.3 = 10.1.2.3
OCSP;dirName.4 = aia_dn
[aia_dn]
C = KR
O = Example
CN = OCSP Responder
[cdp_a]
crlDistributionPoints = dp1, dp2, dp4
[dp4]
fullname = URI:ldap://ldap.example.test/cn=CRL1?certificateRevocationList
[dp1]
fullname = URI:http://crl.example.test:8080/a.crl, URI:http://crl2.example.test/b.crl
reasons = keyCompromise, CACompromise
CRLissuer = dirName:crl_issuer_dn
[dp2]
fullname = dirName:crl_issuer_dn, IP:192.0.2.7, otherName:2.5.4.3;UTF8:AB
reasons = affiliationChanged, superseded, cessationOfOperation, certificateHold, privilegeWithdrawn, AACompromise
[crl_issuer_dn]
C = KR
O = Example
CN = CRL Issuer
[cdp_b]
2.5.29.31 = DER:$CDP_RAW
[cdp_c]
crlDistributionPoints = dp3
[dp3]
fullname = URI:http://crl.example.test/c.crl
CRLissuer = URI:http://issuer.example.test/
[san_all]
subjectAltName = @san_all_names
issuerAltName = email:ca@example.test, URI:http://ca.example.test/, IP:198.51.100.1, IP:fe80::1:0:0:1, dirName:ian_dn, otherName:1.2.3.4.5;UTF8:other
[san_all_names]
email.1 = holder@example.test
DNS.1 = holder.example.test
URI.1 = https://holder.example.test/path
IP.1 = 192.168.0.1
IP.2 = 2001:db8::1
IP.3 = ::1
IP.4 = 2001:db8:0:1:0:0:0:1
RID.1 = 1.2.3.4.5.6
dirName.1 = san_dn
otherName.1 = 2.5.4.3;UTF8:AB
otherName.2 = 1.2.410.200004.10.1.1;SEQUENCE:identifyData
[san_dn]
C = KR
O = Example
CN = Directory Name
[ian_dn]
C = KR
CN = Issuer Alt
[identifyData]
realName = FORMAT:UTF8,UTF8String:홍길동
userInfo = SEQUENCE:userInfo
[userInfo]
attr = SEQUENCE:vidAttr
[vidAttr]
type = OID:1.2.410.200004.10.1.1.1
value = SEQUENCE:vidValue
[vidValue]
hashAlg = SEQUENCE:sha256alg
virtualID = EXPLICIT:0,FORMAT:HEX,OCTETSTRING:$VID
[sha256alg]
alg = OID:sha256
[nc_a]
basicConstraints = critical, CA:TRUE, pathlen:0
nameConstraints = critical, permitted;DNS:example.test, permitted;email:.example.test, permitted;URI:.example.test, permitted;IP:192.168.0.0/255.255.0.0, permitted;IP:2001:db8::/ffff:ffff::, permitted;dirName:nc_dn, excluded;DNS:bad.example.test, excluded;IP:10.0.0.0/255.0.0.0
[nc_dn]
C = KR
O = Example
[nc_b]
basicConstraints = critical, CA:TRUE
nameConstraints = excluded;email:bad@example.test, excluded;URI:bad.example.test
[pol_a]
certificatePolicies = ia5org, @pol1, @pol2, 2.5.29.32.0
[pol1]
policyIdentifier = 1.2.410.200004.5.2.1.2
CPS.1 = http://cps.example.test/cps
userNotice.1 = @n1
[n1]
explicitText = "UTF8:서명 안내"
organization = "Example Org"
noticeNumbers = 1, 2, 3
[pol2]
policyIdentifier = 1.2.3.4.5
userNotice.1 = @n3
[pol_odd]
certificatePolicies = @pol4
[pol4]
policyIdentifier = 1.2.3.4.6
userNotice.1 = @n2
[n2]
# openssl copies the UTF-8 octets into the BMPString unconverted: 13 octets.
explicitText = "BMPSTRING:한글 공지"
[n3]
explicitText = "VISIBLESTRING:visible text"
organization = "Visible Org"
noticeNumbers = 42
[pol_b]
certificatePolicies = @pol3
[pol3]
policyIdentifier = 1.2.410.200004.5.2.1.1
userNotice.1 = @n3
[pol_c]
2.5.29.32 = DER:$POL_RAW
[map_a]
basicConstraints = critical, CA:TRUE
policyMappings = 1.2.3.1:1.2.3.2, 2.16.840.1.101.3.2.1.48.1:2.16.840.1.101.3.2.1.48.2
policyConstraints = requireExplicitPolicy:0, inhibitPolicyMapping:3
inhibitAnyPolicy = 2
[map_b]
basicConstraints = critical, CA:TRUE, pathlen:3
policyConstraints = inhibitPolicyMapping:1
[ku_all]
basicConstraints = CA:FALSE
keyUsage = digitalSignature, nonRepudiation, keyEncipherment, dataEncipherment, keyAgreement, keyCertSign, cRLSign, encipherOnly, decipherOnly
extendedKeyUsage = serverAuth, clientAuth, codeSigning, emailProtection, ipsecEndSystem, ipsecTunnel, ipsecUser, timeStamping, OCSPSigning, 1.2.410.200004.10.1.2, 1.2.3.4.5
[ku_two]
keyUsage = nonRepudiation, keyAgreement, decipherOnly
extendedKeyUsage = timeStamping
CNF

openssl req -x509 -new -newkey rsa:2048 -nodes -keyout disp_ca.key -subj "/C=KR/O=Example/CN=Display CA" \
    -config x.cnf -extensions ca -days 36500 -set_serial 1 -out disp_ca.pem 2> /dev/null
openssl x509 -in disp_ca.pem -outform DER -out "$out/disp_ca.der"

# issue <out name> <CA base> <subject> <serial> <section> [days]
issue() {
    local name=$1 ca=$2 subject=$3 serial=$4 section=$5 days=${6:-7300}
    openssl req -new -newkey rsa:2048 -nodes -keyout "$name.key" -subj "$subject" -out "$name.csr" 2> /dev/null
    openssl x509 -req -in "$name.csr" -CA "$ca.pem" -CAkey "$ca.key" -set_serial "$serial" -days "$days" \
        -extfile x.cnf -extensions "$section" -out "$name.pem" 2> err.txt || { cat err.txt; exit 1; }
    openssl x509 -in "$name.pem" -outform DER -out "$out/$name.der"
}

n=16
for s in aki_full aki_issuer aki_raw aia_a aia_b cdp_a cdp_b cdp_c san_all nc_a nc_b pol_a pol_b pol_c pol_odd map_a map_b ku_all ku_two; do
    issue "disp_$s" disp_ca "/C=KR/O=Example/CN=Display $s" $n "$s"
    n=$((n + 1))
done

# ---- national chains --------------------------------------------------------------
cat > n.cnf <<CNF
[req]
distinguished_name = dn
prompt = no
[dn]
CN = unused
[root]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always
certificatePolicies = 2.5.29.32.0
subjectAltName = DNS:root.example.test
crlDistributionPoints = URI:http://crl.example.test/root.crl
authorityInfoAccess = OCSP;URI:http://ocsp.example.test/root
[ca_full]
basicConstraints = critical, CA:TRUE, pathlen:0
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always
certificatePolicies = 1.2.410.200004.5.2.1.2
subjectAltName = DNS:ca.example.test
crlDistributionPoints = URI:http://crl.example.test/ca.crl
authorityInfoAccess = caIssuers;URI:http://ca.example.test/root.cer, OCSP;URI:http://ocsp.example.test:8080/ca
[ca_no_bc]
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always
certificatePolicies = 1.2.410.200004.5.2.1.2
subjectAltName = DNS:ca.example.test
crlDistributionPoints = URI:http://crl.example.test/ca.crl
authorityInfoAccess = caIssuers;URI:http://ca.example.test/root.cer, OCSP;URI:http://ocsp.example.test:8080/ca
CNF
ee_lines=(
    "aki|authorityKeyIdentifier = keyid:always"
    "ski|subjectKeyIdentifier = hash"
    "ku|keyUsage = critical, digitalSignature, nonRepudiation"
    "cp|certificatePolicies = 1.2.410.200004.5.2.1.2"
    "san|subjectAltName = email:user@example.test, DNS:user.example.test"
    "cdp|crlDistributionPoints = URI:http://crl.example.test/ee.crl"
    "aia|authorityInfoAccess = caIssuers;URI:http://ca.example.test/ca.cer, OCSP;URI:http://ocsp.example.test:8080/ee"
)
write_ee() {
    local section=$1 drop=$2
    echo "[$section]" >> n.cnf
    echo "subjectKeyIdentifier = none" >> n.cnf
    echo "authorityKeyIdentifier = none" >> n.cnf
    for line in "${ee_lines[@]}"; do
        [ "${line%%|*}" = "$drop" ] && continue
        echo "${line#*|}" >> n.cnf
    done
}
write_ee ee_full none
for d in aki ski ku cp san cdp aia; do write_ee "ee_no_$d" "$d"; done
# Key purposes against key usage: digitalSignature alone with serverAuth
# (non-critical, then critical), and OCSPSigning followed by timeStamping.
write_ee ee_eku_warn ku
echo "keyUsage = critical, digitalSignature" >> n.cnf
echo "extendedKeyUsage = serverAuth" >> n.cnf
write_ee ee_eku_crit ku
echo "keyUsage = critical, digitalSignature" >> n.cnf
echo "extendedKeyUsage = critical, serverAuth" >> n.cnf
write_ee ee_eku_ocsp_ts ku
echo "keyUsage = critical, digitalSignature" >> n.cnf
echo "extendedKeyUsage = OCSPSigning, timeStamping" >> n.cnf

openssl req -x509 -new -newkey rsa:2048 -nodes -keyout n_root.key -subj "/C=KR/O=National Test/CN=National Root" \
    -config n.cnf -extensions root -days 36500 -set_serial 1 -out n_root.pem 2> /dev/null
openssl x509 -in n_root.pem -outform DER -out "$out/n_root.der"
# A second root of the same name and key, for the root check.
openssl req -x509 -new -key n_root.key -subj "/C=KR/O=National Test/CN=National Root" \
    -config n.cnf -extensions root -days 36500 -set_serial 2 -out n_root2.pem 2> /dev/null
openssl x509 -in n_root2.pem -outform DER -out "$out/n_root2.der"

# nissue <out name> <CA base> <subject> <serial> <section> <days> [key of]
nissue() {
    local name=$1 ca=$2 subject=$3 serial=$4 section=$5 days=$6 key=${7:-}
    if [ -n "$key" ]; then
        openssl req -new -key "$key.key" -subj "$subject" -out "$name.csr" 2> /dev/null
    else
        openssl req -new -newkey rsa:2048 -nodes -keyout "$name.key" -subj "$subject" -out "$name.csr" 2> /dev/null
    fi
    openssl x509 -req -in "$name.csr" -CA "$ca.pem" -CAkey "$ca.key" -set_serial "$serial" -days "$days" \
        -extfile n.cnf -extensions "$section" -out "$name.pem" 2> err.txt || { cat err.txt; exit 1; }
    openssl x509 -in "$name.pem" -outform DER -out "$out/$name.der"
}
# The CA outlives its end certificates (20 against 10 years).
nissue n_ca n_root "/C=KR/O=National Test/CN=National CA" 10 ca_full 7300
nissue n_ca_no_bc n_root "/C=KR/O=National Test/CN=National CA" 11 ca_no_bc 7300 n_ca
nissue n_ee_full n_ca "/C=KR/O=National Test/CN=User Full" 100 ee_full 3650
s=101
for d in aki ski ku cp san cdp aia eku_warn eku_crit eku_ocsp_ts; do
    section="ee_no_$d"
    case $d in eku_*) section="ee_$d" ;; esac
    nissue "n_$section" n_ca "/C=KR/O=National Test/CN=User $section" $s "$section" 3650 n_ee_full
    s=$((s + 1))
done
