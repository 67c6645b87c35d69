#!/usr/bin/env bash
# Makes the certificates of toolkit/ASN1Pkix/tests/data/policycerts/: one
# self-signed EC certificate per certificate-policies case and per policy
# mapping case, as read by policies_test.cpp. The key is thrown away: the
# tests read only the extensions. The test keeps the same configuration and
# -addext values, makes the set again with openssl on every run and compares.
#   toolkit/ASN1Pkix/tests/data/make_policycerts.sh
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)/policycerts"
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export OPENSSL_CONF=/dev/null
cat > "$tmp/p.cnf" <<'CNF'
[req]
distinguished_name = dn
prompt = no
[dn]
CN = policy test
[cps_only]
policyIdentifier = 1.3.6.1.4.1.99999.7
CPS.1 = "http://cps.example.test/cps"
[two_cps_notice]
policyIdentifier = 1.3.6.1.4.1.99999.1
CPS.1 = "http://cps.example.test/cps"
CPS.2 = "http://other.example.test/"
userNotice.1 = @notice_full
[notice_full]
explicitText = "UTF8:Explicit text here"
organization = "Org Name"
noticeNumbers = 1, 2, 3, 4
[notice_utf8_korean]
policyIdentifier = 1.2.410.200004.99.1
userNotice.1 = @korean
[korean]
explicitText = "UTF8:한글 안내"
[notice_visible]
policyIdentifier = 2.16.840.1.101.3.2.1.48.1
userNotice.1 = @visible
[visible]
explicitText = "VISIBLE:visible text"
organization = "Visible Org"
noticeNumbers = 70000, 0, 127, 128
[notice_bmp]
policyIdentifier = 1.3.6.1.4.1.99999.3
userNotice.1 = @bmp
[bmp]
explicitText = "BMP:BMP!"
[notice_only_ref]
policyIdentifier = 1.3.6.1.4.1.99999.4
userNotice.1 = @refonly
[refonly]
organization = "Only Ref Org"
noticeNumbers = 5
CNF
newcert() {
    openssl req -x509 -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$tmp/k.pem" -days 36500 "$@"
}
policy() { newcert -config "$tmp/p.cnf" -addext "$2" -outform DER -out "$out/$1.der"; }
mapping() {
    newcert -subj /CN=pm -addext "policyMappings=$2" -addext "policyConstraints=$3" -outform DER -out "$out/mapping$1.der"
}
policy oid_only "certificatePolicies=1.2.3.4"
policy any_policy "certificatePolicies=2.5.29.32.0"
policy cps_only "certificatePolicies=@cps_only"
policy several "certificatePolicies=ia5org,1.2.3.4,@two_cps_notice,@notice_bmp"
policy ia5org_notice "certificatePolicies=ia5org,@two_cps_notice"
policy visible_org "certificatePolicies=@notice_visible"
policy korean_utf8 "certificatePolicies=@notice_utf8_korean,@cps_only"
policy ref_without_text "certificatePolicies=critical,@notice_only_ref"
policy setter_reference "certificatePolicies=1.2.3.4,@two_cps_notice"
mapping 0 "1.2.3.4:1.2.3.5,1.3.6.1.4.1.99.1:1.3.6.1.4.1.99.2" "requireExplicitPolicy:0,inhibitPolicyMapping:2"
mapping 1 "2.5.29.32.0:1.2.840.113549.1.1.1" "requireExplicitPolicy:3"
mapping 2 "1.2.3.4:1.2.3.4" "inhibitPolicyMapping:1000"
mapping 3 "1.2.3.4.5.6.7.8.9.10.11.12.13.14.15.16.17.18.19:2.999.1" "requireExplicitPolicy:127,inhibitPolicyMapping:0"
