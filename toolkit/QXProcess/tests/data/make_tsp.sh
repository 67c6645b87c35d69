#!/usr/bin/env bash
# Makes the time-stamp fixtures of toolkit/QXProcess/tests/data/tsp/: a test
# root, a time-stamping authority certificate (critical timeStamping extended
# key usage) and one without that usage, tokens and responses issued by
# `openssl ts -reply`, refusals it gives for unaccepted policies and digests,
# and tokens that openssl cannot issue (TSTInfo version 2, two signers, tsa
# names that do not match, no timeStamping usage) signed by `openssl cms`
# over TSTInfo values made with `openssl asn1parse -genconf`.
# The test TSA of the API tests signs with tsa.key; server.p8 is a requester
# key for signed requests. Test keys only.
#   toolkit/QXProcess/tests/data/make_tsp.sh
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)/tsp"
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export OPENSSL_CONF=/dev/null
cd "$tmp"

cat > ext.cnf <<'CNF'
[root]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
[tsa]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature,nonRepudiation
extendedKeyUsage = critical,timeStamping
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[server]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = serverAuth
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
CNF

openssl req -x509 -newkey rsa:2048 -nodes -keyout root.key -out root.pem -days 7300 \
    -subj "/C=KR/O=QX Test/CN=TSA Test Root" -config ext.cnf -extensions root -set_serial 1 2>/dev/null
issue() {  # name subject extensions serial
    openssl req -new -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.csr" -subj "$2" -config ext.cnf 2>/dev/null
    openssl x509 -req -in "$1.csr" -CA root.pem -CAkey root.key -set_serial "$4" -days 7000 \
        -extfile ext.cnf -extensions "$3" -out "$1.pem" 2>/dev/null
}
issue tsa "/C=KR/O=QX Test/OU=Time Stamping/CN=QX Test TSA" tsa 2
issue server "/C=KR/O=QX Test/CN=Not A TSA" server 3

tsacnf() {  # digits accuracy ordering tsa_name ess_alg
cat > tsa.cnf <<CNF
[ tsa ]
default_tsa = tsa_config
[ tsa_config ]
dir = .
serial = ./serial
crypto_device = builtin
signer_cert = ./tsa.pem
certs = ./root.pem
signer_key = ./tsa.key
signer_digest = sha256
default_policy = 1.2.410.200004.5.4
other_policies = 1.2.3.4.1
digests = sha1, sha256, sha512, md5
accuracy = $2
clock_precision_digits = $1
ordering = $3
tsa_name = $4
ess_cert_id_chain = no
ess_cert_id_alg = $5
CNF
}
echo 0A > serial
printf 'data to be stamped\n' > data.txt
cp data.txt "$out/data.txt"
od -An -v -tx1 data.txt | tr -d ' \n' > /dev/null

# Granted answers: one per digest, with and without a nonce, precision 0/3/6.
reply() {  # name query-options config-args...
    local name=$1 qopts=$2
    openssl ts -query -data data.txt $qopts -cert -out "$name.tsq" 2>/dev/null
    openssl ts -reply -config tsa.cnf -queryfile "$name.tsq" -out "$name.tsr" 2>/dev/null
    openssl ts -reply -config tsa.cnf -queryfile "$name.tsq" -token_out -out "$name.tst" 2>/dev/null
    cp "$name.tsq" "$name.tsr" "$name.tst" "$out/"
    openssl ts -reply -in "$name.tsr" -text > "$out/$name.txt" 2>/dev/null
}
tsacnf 0 "secs:1, millisecs:500, microsecs:100" yes yes sha256
reply sha256 "-sha256"
reply sha1 "-sha1"
reply sha512 "-sha512"
reply md5 "-md5"
reply nononce "-sha256 -no_nonce"
reply policy "-sha256 -tspolicy 1.2.3.4.1"
tsacnf 3 "secs:2" no no sha1
reply digits3 "-sha256"
tsacnf 6 "millisecs:20" no no sha256
reply digits6 "-sha256"

# Refusals: a policy and a digest the TSA does not accept.
tsacnf 0 "secs:1" no no sha256
openssl ts -query -data data.txt -sha256 -tspolicy 1.2.3.99 -cert -out badpolicy.tsq 2>/dev/null
openssl ts -reply -config tsa.cnf -queryfile badpolicy.tsq -out "$out/badpolicy.tsr" 2>/dev/null
sed -i 's/^digests = .*/digests = sha1/' tsa.cnf
openssl ts -query -data data.txt -sha256 -cert -out badalg.tsq 2>/dev/null
openssl ts -reply -config tsa.cnf -queryfile badalg.tsq -out "$out/badalg.tsr" 2>/dev/null

# Tokens openssl does not issue: a TSTInfo from genconf signed with cms.
tstinfo() {  # name version tsa-section
    cat > t.cnf <<CNF
asn1 = SEQUENCE:tst
[tst]
version = INTEGER:$2
policy = OID:1.2.410.200004.5.4
imprint = SEQUENCE:imprint
serial = INTEGER:0x1234
gentime = GENERALIZEDTIME:20261214120000.5Z
nonce = INTEGER:0x00ABCDEF0123456789
$3
[imprint]
alg = SEQUENCE:sha256
hash = FORMAT:HEX,OCTETSTRING:$(openssl dgst -sha256 -r data.txt | cut -c1-64)
[sha256]
oid = OID:sha256
[dirname]
c = SET:c
o = SET:o
ou = SET:ou
cn = SET:cn
[c]
a = SEQUENCE:ca
[ca]
t = OID:countryName
v = PRINTABLESTRING:KR
[o]
a = SEQUENCE:oa
[oa]
t = OID:organizationName
v = UTF8String:QX Test
[ou]
a = SEQUENCE:oua
[oua]
t = OID:organizationalUnitName
v = UTF8String:Time Stamping
[cn]
a = SEQUENCE:cna
[cna]
t = OID:commonName
v = UTF8String:QX Test TSA
[otherdn]
c = SET:c
o = SET:o2
[o2]
a = SEQUENCE:o2a
[o2a]
t = OID:organizationName
v = UTF8String:Another Org
CNF
    openssl asn1parse -genconf t.cnf -noout -out "$1.tstinfo" > /dev/null
}
signtok() {  # name signer-pem signer-key [extra cms args]
    local name=$1 cert=$2 key=$3
    shift 3
    openssl cms -sign -binary -nodetach -in "$name.tstinfo" -econtent_type 1.2.840.113549.1.9.16.1.4 \
        -signer "$cert" -inkey "$key" -md sha256 -outform DER -out "$out/$name.tst" "$@"
}
tstinfo v1 1 ""
signtok v1 tsa.pem tsa.key
tstinfo v2 2 ""
signtok v2 tsa.pem tsa.key
tstinfo tsadn 1 "tsa = EXPLICIT:0,EXPLICIT:4,SEQUENCE:dirname"
signtok tsadn tsa.pem tsa.key
tstinfo tsaother 1 "tsa = EXPLICIT:0,EXPLICIT:4,SEQUENCE:otherdn"
signtok tsaother tsa.pem tsa.key
tstinfo tsadns 1 "tsa = EXPLICIT:0,IMPLICIT:2,IA5STRING:tsa.example"
signtok tsadns tsa.pem tsa.key
cp v1.tstinfo server.tstinfo
signtok server server.pem server.key
cp v1.tstinfo twosigners.tstinfo
signtok twosigners tsa.pem tsa.key -signer server.pem -inkey server.key
cp v1.tstinfo wrongtype.tstinfo
openssl cms -sign -binary -nodetach -in wrongtype.tstinfo -signer tsa.pem -inkey tsa.key -md sha256 \
    -outform DER -out "$out/wrongtype.tst"
cp v1.tstinfo v1.tstinfo.keep
cp v1.tstinfo "$out/v1.tstinfo"

openssl x509 -in root.pem -outform DER -out "$out/root.der"
openssl x509 -in tsa.pem -outform DER -out "$out/tsa.der"
openssl x509 -in server.pem -outform DER -out "$out/server.der"
cp root.pem tsa.pem tsa.key server.pem "$out/"
openssl pkcs8 -topk8 -nocrypt -in server.key -outform DER -out "$out/server.p8"
# A self-signed certificate of another name, trusted by nobody's token.
openssl req -x509 -newkey rsa:2048 -nodes -keyout other.key -out other.pem -days 7300 \
    -subj "/C=KR/O=QX Test/CN=Unrelated Root" -config ext.cnf -extensions root -set_serial 9 2>/dev/null
openssl x509 -in other.pem -outform DER -out "$out/other.der"
