#!/bin/sh
# Makes the signers of the XML Signature tests (run once; the outputs are
# committed): two RSA-2048 self-signed certificates with their keys, as DER
# for the library and PEM for the xmlsec1 peer.
set -e
cd "$(dirname "$0")"
for name in signer other; do
  [ -f "$name.der" ] && continue
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$name.key.pem" -out "$name.pem" -days 7300 \
    -subj "/C=KR/O=Test Org/CN=XML $name" -set_serial 0x01F2A3B4C5D6E7F8 -sha256 2>/dev/null
  openssl x509 -in "$name.pem" -outform DER -out "$name.der"
  openssl pkcs8 -topk8 -nocrypt -in "$name.key.pem" -outform DER -out "$name.key.der"
done
# KCDSA signers from the published vectors: kcdsa-0002 (2048 bits, the
# toolkit's certificate fixture) and kcdsa-0001 (1024 bits, HAS-160), the
# latter's certificate made from the former's with its key put in. The keys
# are the toolkit's PrivateKeyInfo.
cp ../../../../toolkit/api/tests/data/cert/kcdsa.der kcdsa.der
python3 - <<'PY'
import os, subprocess, sys
sys.path.insert(0, "../../../../toolkit/api/tests/data/cert")
import derlite
vectors, rec = {}, None
for line in open("../../../../testdata/vectors/kcdsa.txt"):
    line = line.strip()
    if line.startswith("id = "):
        rec = line[5:]
        vectors[rec] = {}
    elif rec and " = " in line:
        k, v = line.split(" = ", 1)
        vectors[rec].setdefault(k, v)
def der(conf_text, out):
    open("tmp.cnf", "w").write(conf_text)
    subprocess.run(["openssl", "asn1parse", "-genconf", "tmp.cnf", "-noout", "-out", out], check=True,
                   env=dict(os.environ, OPENSSL_CONF="/dev/null"))
    os.remove("tmp.cnf")
    return open(out, "rb").read()
params = "[alg]\noid = OID:1.2.410.200004.1.21\nparams = SEQUENCE:params\n[params]\np = INTEGER:0x%s\nq = INTEGER:0x%s\ng = INTEGER:0x%s\n"
for name, vec in (("kcdsa", "kcdsa-0002"), ("kcdsa1024", "kcdsa-0001")):
    f = vectors[vec]
    der("asn1 = SEQUENCE:pki\n[pki]\nversion = INTEGER:0\nalg = SEQUENCE:alg\nkey = OCTWRAP,INTEGER:0x%s\n" % f["x"]
        + params % (f["p"], f["q"], f["g"]), name + ".key.der")
f = vectors["kcdsa-0001"]
spki = der("asn1 = SEQUENCE:spki\n[spki]\nalg = SEQUENCE:alg\nkey = BITWRAP,INTEGER:0x%s\n" % f["y"]
           + params % (f["p"], f["q"], f["g"]), "spki.tmp")
os.remove("spki.tmp")
cert = derlite.children(derlite.content(open("kcdsa.der", "rb").read()))
tbs = derlite.children(derlite.content(cert[0]))
tbs[6] = spki
open("kcdsa1024.der", "wb").write(derlite.enc(0x30, derlite.enc(0x30, b"".join(tbs)) + cert[1] + cert[2]))
PY
# An HMAC signature made by xmlsec1 whose key travels in its KeyInfo, after
# a KeyName, in an EncryptedKey wrapped with AES-128 (a key wrap the library
# does not take). The HMAC key is "the shared hmac key 24 b".
if [ ! -f hmac_wrapped_key.xml ]; then
  printf 'sixteen byte kek' > kek.tmp
  printf 'the shared hmac key 24 b' > hmac.tmp
  cat > tmpl.tmp <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<doc><item>signed content</item><Signature xmlns="http://www.w3.org/2000/09/xmldsig#"><SignedInfo><CanonicalizationMethod Algorithm="http://www.w3.org/TR/2001/REC-xml-c14n-20010315"/><SignatureMethod Algorithm="http://www.w3.org/2000/09/xmldsig#hmac-sha1"/><Reference URI=""><Transforms><Transform Algorithm="http://www.w3.org/2000/09/xmldsig#enveloped-signature"/></Transforms><DigestMethod Algorithm="http://www.w3.org/2000/09/xmldsig#sha1"/><DigestValue/></Reference></SignedInfo><SignatureValue/><KeyInfo><KeyName>shared key</KeyName><EncryptedKey xmlns="http://www.w3.org/2001/04/xmlenc#"><EncryptionMethod Algorithm="http://www.w3.org/2001/04/xmlenc#kw-aes128"/><KeyInfo xmlns="http://www.w3.org/2000/09/xmldsig#"><KeyName>kek</KeyName></KeyInfo><CipherData><CipherValue/></CipherData></EncryptedKey></KeyInfo></Signature></doc>
EOF
  xmlsec1 sign --hmackey:shared hmac.tmp --aeskey:kek kek.tmp --output hmac_wrapped_key.xml tmpl.tmp
  xmlsec1 verify --aeskey:kek kek.tmp hmac_wrapped_key.xml
  rm -f kek.tmp hmac.tmp tmpl.tmp
fi
