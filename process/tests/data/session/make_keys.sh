#!/bin/sh
# The keys of the fake web server's PKI (its root CA and its own key). The
# certificates and the CRL are issued by session_server.py at each start,
# since they name the loopback port it serves them on.
set -e
cd "$(dirname "$0")"
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out root.key
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out server.key
