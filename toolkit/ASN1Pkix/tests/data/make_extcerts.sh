#!/usr/bin/env bash
# Makes the certificates of toolkit/ASN1Pkix/tests/data/extcerts/: one
# self-signed EC certificate per name-constraints or CRL distribution points
# case, as read by distpoints_test.cpp. The key is thrown away: the tests read
# only the extensions. The same configuration and -addext values sit in the
# test, which makes one set again with openssl on every run and compares.
#   toolkit/ASN1Pkix/tests/data/make_extcerts.sh
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)/extcerts"
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export OPENSSL_CONF=/dev/null
cat > "$tmp/d.cnf" <<'CNF'
[req]
distinguished_name = dn
prompt = no
[dn]
CN = dp test
[dp_full]
fullname = URI:http://crl.example.test/a.crl, URI:ldap://ldap.example.test/cn=x
reasons = keyCompromise, CACompromise
CRLissuer = dirName:issuer_dn
[dp_rel]
relativename = rel_dn
[rel_dn]
CN = crl part
[issuer_dn]
CN = CRL Issuer
O = Test
[dp_issuer]
CRLissuer = email:crl@example.test, DNS:crl.example.test
reasons = superseded, privilegeWithdrawn, AACompromise
[dp_all_reasons]
fullname = URI:http://all.test/
reasons = keyCompromise, CACompromise, affiliationChanged, superseded, cessationOfOperation, certificateHold, privilegeWithdrawn, AACompromise
CNF
make() {
    openssl req -x509 -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$tmp/k.pem" \
        -config "$tmp/d.cnf" -days 36500 -addext "$2" -outform DER -out "$out/$1.der"
}
make nc_mixed "nameConstraints=critical,permitted;DNS:example.test,permitted;email:.example.test,excluded;IP:10.0.0.0/255.0.0.0,excluded;IP:2001:db8::/ffff:ffff::,permitted;URI:.example.test,excluded;dirName:issuer_dn,permitted;RID:1.2.3.4"
make nc_excluded_only "nameConstraints=excluded;DNS:bad.test,excluded;email:bad@mail.test"
make nc_permitted_only "nameConstraints=permitted;IP:192.168.0.0/255.255.0.0"
make dp_uri "crlDistributionPoints=URI:http://simple.test/x.crl"
make dp_several "crlDistributionPoints=URI:http://simple.test/x.crl,dp_full,dp_rel,dp_issuer"
make dp_all_reasons "crlDistributionPoints=dp_all_reasons"
