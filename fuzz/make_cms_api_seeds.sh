#!/bin/bash
# Seeds of cms_api: messages made with the openssl command line for the fixed
# party of FuzzParty.h, each behind the byte that chooses its export (see
# cms_api_fuzz.cpp), and the signed-and-enveloped seeds of that party's own
# target behind byte 4. Run from this folder; every run gives new bytes.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$here/corpus/cms_api"
mkdir -p "$out"
rm -f "$out"/*
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
o() { openssl "$@" 2>/dev/null; }
hexof() { sed -n "/const char $1\[\] =/,/;/p" "$here/FuzzParty.h" | grep -o '"[0-9a-f]*"' | tr -d '"\n'; }
hexof kCertHex | xxd -r -p > "$work/cert.der"
hexof kKeyHex | xxd -r -p > "$work/key.der"
o x509 -inform DER -in "$work/cert.der" -out "$work/cert.pem"
o pkey -inform DER -in "$work/key.der" -out "$work/key.pem"
printf 'fuzz content' > "$work/c"
seed() { { printf "\\x$1"; cat "$2"; } > "$work/s"; cp "$work/s" "$out/$(sha1sum "$work/s" | cut -c1-40)"; }
sign() { o cms -sign -binary -outform DER -signer "$work/cert.pem" -inkey "$work/key.pem" -in "$work/c" "$@"; }
sign -nodetach -out "$work/m"; seed 00 "$work/m"; seed 07 "$work/m"
sign -nodetach -keyopt rsa_padding_mode:pss -keyopt rsa_pss_saltlen:digest -out "$work/m"; seed 00 "$work/m"
sign -out "$work/m"; seed 01 "$work/m"
for c in -aes128 -des3 -aria-256-cbc; do
  o cms -encrypt -binary -outform DER $c -in "$work/c" -out "$work/m" "$work/cert.pem"; seed 02 "$work/m"; seed 05 "$work/m"
done
o cms -encrypt -binary -outform DER -aes128 -keyid -in "$work/c" -out "$work/m" "$work/cert.pem"; seed 05 "$work/m"
# Signed then enveloped, the content typed id-signedData.
sign -nodetach -out "$work/sd"
o cms -encrypt -binary -inform DER -outform DER -aes128 -in "$work/sd" -out "$work/m" "$work/cert.pem"
python3 - "$work/m" <<'PY'
import sys
p = sys.argv[1]
b = bytearray(open(p, "rb").read())
oid = bytes.fromhex("06092a864886f70d010701")
i = b.find(oid)
b[i + 10] = 2
open(p, "wb").write(b)
PY
seed 03 "$work/m"
for f in "$here"/corpus/signedandenveloped_open/*; do seed 04 "$f"; done
o cms -EncryptedData_encrypt -binary -outform DER -aes-128-cbc -secretkey 000102030405060708090a0b0c0d0e0f \
  -in "$work/c" -out "$work/m"
seed 06 "$work/m"
ls "$out" | wc -l
