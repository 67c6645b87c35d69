#!/bin/bash
# Makes the key fixtures in keys/ with the openssl command line (OpenSSL 3):
# plain PrivateKeyInfo keys of several sizes and algorithms, self-signed
# certificates for two of them, and one RSA key protected under each
# password-based scheme the private-key exports read (password "test1234").
# Run from this folder; every run gives new bytes.
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)/keys"
mkdir -p "$out"
rm -f "$out"/*.der
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
o() { openssl "$@" 2>/dev/null; }
legacy="-provider legacy -provider default"

# genpkey's DER is the traditional form for RSA: each key is turned into a
# PrivateKeyInfo.
gen() { o genpkey "$@" -out "$work/k.pem"; o pkcs8 -topk8 -nocrypt -in "$work/k.pem" -outform DER -out "$out/$name.der"; }
for bits in 1024 2048 3072 4096; do
  name=rsa$bits gen -algorithm RSA -pkeyopt rsa_keygen_bits:$bits
done
name=rsa2048b gen -algorithm RSA -pkeyopt rsa_keygen_bits:2048
name=ec_p256 gen -algorithm EC -pkeyopt ec_paramgen_curve:P-256
name=ed25519 gen -algorithm ED25519
for k in rsa2048 rsa2048b; do
  o req -x509 -new -key "$out/$k.der" -keyform DER -subj "/CN=$k" -days 3650 -outform DER -out "$out/${k}_cert.der"
done

p8() { o pkcs8 -topk8 -inform DER -in "$out/rsa2048.der" -outform DER -passout pass:test1234 "$@"; }
p8 -v2 aes-256-cbc -v2prf hmacWithSHA256 -out "$out/enc_aes256_sha256.der"
p8 -v2 aes-128-cbc -out "$out/enc_aes128_sha256.der"
p8 -v2 des3 -out "$out/enc_des3.der"
p8 $legacy -v2 seed-cbc -out "$out/enc_seed.der"
p8 -v2 aria-192-cbc -out "$out/enc_aria192.der"
p8 -v2 aria-256-cbc -out "$out/enc_aria256.der"
p8 $legacy -v1 PBE-SHA1-DES -out "$out/enc_pbe_sha1_des.der"
p8 -v1 PBE-SHA1-3DES -out "$out/enc_pbe_sha1_3des.der"
# The benchmark's two files.
p8 $legacy -v2 seed-cbc -iter 2048 -out "$out/bench_seed.der"
p8 -v2 aes-256-cbc -v2prf hmacWithSHA256 -out "$out/bench_aes256.der"
ls "$out"
