#!/usr/bin/env bash
# Makes the fixtures of the binding tests (run once; the results are
# committed): the list tests' sign certificate as PEM text, and the SHA-256
# digest of the 64 bytes 00..3f as the openssl command line computes it.
set -euo pipefail
cd "$(dirname "$0")"
export OPENSSL_CONF=/dev/null
openssl x509 -inform DER -in ../../../certstore/tests/data/signCert.der -out signCert.pem
python3 -c 'import sys; sys.stdout.buffer.write(bytes(range(64)))' | openssl dgst -sha256 -binary | xxd -p -c 64 > sha256_00_3f.hex
