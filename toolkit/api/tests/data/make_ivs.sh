#!/usr/bin/env bash
# Makes the identity-verification server fixtures of
# toolkit/api/tests/data/ivs/: a test root, the server's signing certificate
# (digitalSignature) and key-management certificate (keyEncipherment) under
# it, a self-signed signer the directory does not hold, and a requester
# certificate. Test keys only.
#   toolkit/api/tests/data/make_ivs.sh
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)/ivs"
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
[sign]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature,nonRepudiation
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[km]
basicConstraints = CA:FALSE
keyUsage = critical,keyEncipherment
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[rogue]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature
subjectKeyIdentifier = hash
CNF
openssl req -x509 -newkey rsa:2048 -nodes -keyout root.key -out root.pem -days 7300 \
    -subj "/C=KR/O=QXTest/CN=IVS Test Root" -config ext.cnf -extensions root -set_serial 1 2>/dev/null
issue() {  # name subject extensions serial
    openssl req -new -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.csr" -subj "$2" -config ext.cnf 2>/dev/null
    openssl x509 -req -in "$1.csr" -CA root.pem -CAkey root.key -set_serial "$4" -days 7000 \
        -extfile ext.cnf -extensions "$3" -out "$1.pem" 2>/dev/null
}
issue sign "/C=KR/O=QXTest/CN=IVS Sign" sign 2
issue km "/C=KR/O=QXTest/CN=IVS KM" km 3
issue requester "/C=KR/O=QXTest/CN=IVS Requester" sign 4
openssl req -x509 -newkey rsa:2048 -nodes -keyout rogue.key -out rogue.pem -days 7000 \
    -subj "/C=KR/O=QXTest/CN=IVS Sign" -config ext.cnf -extensions rogue -set_serial 2 2>/dev/null
for f in root sign km requester rogue; do
    openssl x509 -in "$f.pem" -outform DER -out "$out/$f.der"
done
for f in sign km rogue; do cp "$f.key" "$out/$f.key"; done


# The fuzz target of the answer checks signs with the server's test key and
# trusts the test root: both as arrays in fuzz/IvsFuzzKeys.h.
openssl pkcs8 -topk8 -nocrypt -in sign.key -outform DER -out sign.p8
python3 - "$out/../../../../../fuzz/IvsFuzzKeys.h" root.pem sign.pem sign.p8 <<'PY'
import subprocess, sys
def der(path):
    if path.endswith(".p8"):
        return open(path, "rb").read()
    return subprocess.run(["openssl", "x509", "-in", path, "-outform", "DER"], capture_output=True, check=True).stdout
def array(name, data):
    rows = [", ".join("0x%02x" % b for b in data[i:i + 16]) for i in range(0, len(data), 16)]
    return "const unsigned char %s[] = {\n    %s,\n};\n" % (name, ",\n    ".join(rows))
with open(sys.argv[1], "w") as f:
    f.write("// Made by toolkit/api/tests/data/make_ivs.sh: the test root of the\n"
            "// identity-verification server, its signing certificate and that\n"
            "// certificate's key (PKCS#8, for signing fuzzed answers only).\n#pragma once\n")
    f.write(array("kIvsFuzzRoot", der(sys.argv[2])))
    f.write(array("kIvsFuzzSignCert", der(sys.argv[3])))
    f.write(array("kIvsFuzzSignKey", der(sys.argv[4])))
PY
