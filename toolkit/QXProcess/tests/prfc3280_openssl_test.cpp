// ctest-shards: 2
// Chains made with the openssl command line, verified both by `openssl
// verify -x509_strict` and by the RFC 3280 validator: the verdicts must agree
// and a failure must carry the category of the check it broke.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CaseName.h"
#include "PathTestUtil.h"
#include "TestUtil.h"

namespace {

const char kP1[] = "1.3.6.1.4.1.55555.1.1";
const char kP2[] = "1.3.6.1.4.1.55555.1.2";
// The same instant twice, midnight UTC: as text for openssl's -attime and as a number for the
// validator. Change both together, or the two verdicts are taken at different times.
const char kValidationTime[] = "1717200000";  // 2024-06-01
const time_t kValidationTimeT = 1717200000;

// Each line ends with a newline, so a case can append further extension lines directly to this
// text.
const char kCaExt[] =
    "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n"
    "subjectKeyIdentifier=hash\nauthorityKeyIdentifier=keyid:always\n";
const char kEeExt[] =
    "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature,keyEncipherment\n"
    "subjectKeyIdentifier=hash\nauthorityKeyIdentifier=keyid:always\n";

// Keys shared by every chain: root, two CAs, end entity.
class Keys {
public:
    static Keys& get() {
        // The keys are made once, on the first call, and shared by the tests of this process,
        // since generating four RSA keys for each chain would be slow. The directory lives as long
        // as this object.
        static Keys keys;
        return keys;
    }
    std::string file(const std::string& role) const { return m_dir.file(role + ".key"); }
    // A constructor has no return value, so a failed key generation is noted here and each test
    // asserts it before building a chain.
    bool ok = true;

private:
    Keys() {
        for (const char* role : {"root", "ca1", "ca2", "ee"})
            if (qxtest::openssl("genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out " +
                                qxtest::shq(file(role))) != 0)
                ok = false;
    }
    qxtest::TempDir m_dir;
};

struct CertSpec {
    // Also selects the key. Roles must differ within a chain, or a later certificate would
    // overwrite the files of an earlier one. The first has to be root and the last ee, because the
    // test opens root.pem, root's DER file and ee's files by these names.
    std::string role;     // key and file name: root, ca1, ca2, ee
    std::string subject;  // "/C=KR/O=Test/CN=..."
    std::string start;    // YYMMDDHHMMSSZ
    std::string end;
    std::string ext;      // x509 extension lines
};

struct ChainCase {
    std::string name;
    std::vector<CertSpec> chain;       // root first, end entity last
    // One word per element. "-policy" must be followed by its OID as the next element, since the
    // test reads verifyArgs[i + 1].
    std::vector<std::string> verifyArgs;  // policy options of openssl verify
    // Kept apart from ourCode because the two may differ on purpose, as in EEOutlivesCA.
    bool opensslValid;                 // what openssl is expected to say
    int ourCode;                       // what verifyCert must return (0 valid)
};

void PrintTo(const ChainCase& c, std::ostream* os) { *os << c.name; }

// Issues every certificate of the chain with `openssl ca` (explicit dates).
bool buildChain(const qxtest::TempDir& dir, const std::vector<CertSpec>& chain, std::string* error) {
    const Keys& keys = Keys::get();
    // The order matters: each certificate after the root is signed with the key and PEM file of
    // the one before it, which must already exist.
    for (size_t i = 0; i < chain.size(); ++i) {
        const CertSpec& c = chain[i];
        const std::string sub = dir.file("ca_" + c.role);
        qxtest::runCommand("mkdir -p " + qxtest::shq(sub + "/new"));
        // openssl ca wants its database file to exist, even if empty. Each certificate gets a
        // directory of its own, so no state passes from one issue to the next.
        qxtest::writeFile(sub + "/index.txt", std::string());
        // openssl reads this file as hex, so the texts "10", "11", "12" become serials 0x10, 0x11,
        // 0x12. They have an even number of digits and differ within the chain.
        qxtest::writeFile(sub + "/serial", std::to_string(10 + i) + "\n");
        // c.ext comes last so that its lines fall into the [v3] section, which -extensions v3
        // selects below.
        qxtest::writeFile(sub + "/cnf",
                          "[ca]\ndefault_ca = d\n[d]\ndatabase = " + sub + "/index.txt\nnew_certs_dir = " + sub +
                              "/new\nserial = " + sub + "/serial\ndefault_md = sha256\npolicy = pol\n"
                              "unique_subject = no\n[pol]\ncommonName = optional\n[v3]\n" + c.ext);
        const std::string csr = dir.file(c.role + ".csr");
        std::string out;
        // The option makes req take '+' as joining two attributes in one RDN. The two-attribute
        // subjects depend on that, so it is passed just for them.
        if (qxtest::openssl("req -new -key " + qxtest::shq(keys.file(c.role)) + " -subj " + qxtest::shq(c.subject) +
                                (c.subject.find('+') != std::string::npos ? " -multivalue-rdn" : "") + " -out " +
                                qxtest::shq(csr),
                            &out) != 0) {
            *error = out;
            return false;
        }
        std::string signer = i == 0 ? std::string(" -selfsign -keyfile ") + qxtest::shq(keys.file(c.role))
                                    : " -keyfile " + qxtest::shq(keys.file(chain[i - 1].role)) + " -cert " +
                                          qxtest::shq(dir.file(chain[i - 1].role + ".pem"));
        // Without -preserveDN, openssl ca would drop the subject fields that [pol] does not name,
        // here C and O. The PEM file serves openssl verify and the next issue; the DER copy is for
        // the validator. The || skips the conversion if issuing failed.
        if (qxtest::openssl("ca -batch -notext -preserveDN -config " + qxtest::shq(sub + "/cnf") + signer + " -in " +
                                qxtest::shq(csr) + " -out " + qxtest::shq(dir.file(c.role + ".pem")) +
                                " -startdate " + c.start + " -enddate " + c.end + " -extensions v3",
                            &out) != 0 ||
            qxtest::openssl("x509 -in " + qxtest::shq(dir.file(c.role + ".pem")) + " -outform DER -out " +
                                qxtest::shq(dir.file(c.role + ".der")),
                            &out) != 0) {
            *error = out;
            return false;
        }
    }
    return true;
}

class OpensslChains : public ::testing::TestWithParam<ChainCase> {};

TEST_P(OpensslChains, SameVerdict) {
    const ChainCase& c = GetParam();
    ASSERT_TRUE(Keys::get().ok);
    qxtest::TempDir dir;
    std::string error;
    ASSERT_TRUE(buildChain(dir, c.chain, &error)) << error;

    // openssl: root trusted, the CAs untrusted.
    std::string untrusted;
    // Leaves out the first and last elements: with root, ca1 and ee only i = 1 is taken. Writing i
    // + 1 < size() avoids the unsigned wrap that size() - 1 would have on an empty chain.
    for (size_t i = 1; i + 1 < c.chain.size(); ++i) {
        std::string pem;
        qxtest::runCommand("cat " + qxtest::shq(dir.file(c.chain[i].role + ".pem")), &pem);
        untrusted += pem;
    }
    std::string args = "verify -x509_strict -CAfile " + qxtest::shq(dir.file("root.pem")) + " -attime " +
                       kValidationTime;
    if (!untrusted.empty()) {
        qxtest::writeFile(dir.file("untrusted.pem"), untrusted);
        args += " -untrusted " + qxtest::shq(dir.file("untrusted.pem"));
    }
    for (const std::string& a : c.verifyArgs) args += " " + a;
    std::string out;
    const bool opensslValid = qxtest::openssl(args + " " + qxtest::shq(dir.file("ee.pem")), &out) == 0;
    // Checked before the validator runs, so a row whose chain does not have the expected effect on
    // openssl stops here and is not blamed on our code.
    ASSERT_EQ(opensslValid, c.opensslValid) << out;

    qxpath::PathInputs in;
    in.validationTime = kValidationTimeT;
    // Gives the validator the same policy inputs as openssl. "-policy_check" sets nothing here: it
    // only turns on openssl's policy processing, and the requirement itself comes from the CA's
    // policyConstraints.
    for (size_t i = 0; i < c.verifyArgs.size(); ++i) {
        if (c.verifyArgs[i] == "-policy") in.initialPolicies.push_back(c.verifyArgs[i + 1]);
        if (c.verifyArgs[i] == "-explicit_policy") in.explicitPolicy = true;
        if (c.verifyArgs[i] == "-inhibit_map") in.inhibitMapping = true;
        if (c.verifyArgs[i] == "-inhibit_any") in.inhibitAny = true;
    }
    std::vector<B514Q::ByteString> cas;
    // The root is both the trust anchor and the first of the CA certificates handed over; the end
    // entity is passed separately.
    for (size_t i = 0; i + 1 < c.chain.size(); ++i) cas.push_back(qxpath::fileBytes(dir.file(c.chain[i].role + ".der")));
    const qxpath::PathOutcome ours = qxpath::runPath(cas.front(), cas, qxpath::fileBytes(dir.file("ee.der")), in);
    // Rows that must fail are also expected to compose and to be trusted. The broken check may
    // show only in verifyCode.
    ASSERT_EQ(ours.composeCode, 0) << ours.errorInfo;
    EXPECT_TRUE(ours.trusted);
    EXPECT_EQ(ours.verifyCode, c.ourCode) << ours.errorInfo;
}

// The default lifetimes nest: root to 2030, CA to 2029, end entity to 2028. Changing one can trip
// the rule that a certificate must not outlive its issuer.
CertSpec root() { return {"root", "/C=KR/O=Test/CN=Root", "200101000000Z", "300101000000Z", kCaExt}; }
// extra adds lines to the usual CA extensions, while ext replaces the whole set. Cases that change
// basicConstraints or keyUsage use ext, so that the extension does not appear twice.
CertSpec ca(const std::string& extra = "", const std::string& ext = kCaExt) {
    return {"ca1", "/C=KR/O=Test/CN=CA One", "200101000000Z", "290101000000Z", ext + extra};
}
CertSpec ee(const std::string& extra = "", const std::string& end = "280101000000Z") {
    return {"ee", "/C=KR/O=Test/CN=End Entity", "200101000000Z", end, std::string(kEeExt) + extra};
}

std::vector<ChainCase> cases() {
    // In PolicyMapped the CA holds kP1 and maps it to kP2, so an end entity with kP2 satisfies a
    // caller asking for kP1. With -inhibit_map the mapping has no effect, no acceptable policy is
    // left, and the code is 0x1006.
    const std::string policyP1 = std::string("certificatePolicies=") + kP1 + "\n";
    const std::string policyP2 = std::string("certificatePolicies=") + kP2 + "\n";
    CertSpec expiredCa = ca();
    // Ends before the validation time. The end entity used with it ends a month earlier, so it
    // does not outlive this CA; it has expired as well, but the result is still the CA's 0x1001
    // and not 0x1002.
    expiredCa.end = "230101000000Z";
    // Stands below ca1 in the path length case. pathlen:0 on ca1 allows end entities under it but
    // no further CA, so adding this one breaks the chain.
    const CertSpec subCa = {"ca2", "/C=KR/O=Test/CN=CA Two", "200101000000Z", "290101000000Z", kCaExt};
    return {
        {"Baseline", {root(), ca(), ee()}, {}, true, 0},
        {"IntermediateNotCA",
         {root(),
          ca("", "basicConstraints=critical,CA:FALSE\nkeyUsage=critical,keyCertSign,cRLSign\n"
                 "subjectKeyIdentifier=hash\nauthorityKeyIdentifier=keyid:always\n"),
          ee()},
         {},
         false,
         0x1004},
        {"PathLenZeroAboveSubCA",
         {root(),
          ca("", "basicConstraints=critical,CA:TRUE,pathlen:0\nkeyUsage=critical,keyCertSign,cRLSign\n"
                 "subjectKeyIdentifier=hash\nauthorityKeyIdentifier=keyid:always\n"),
          subCa, ee()},
         {},
         false,
         5},
        {"CAWithoutKeyCertSign",
         {root(),
          ca("", "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,digitalSignature,cRLSign\n"
                 "subjectKeyIdentifier=hash\nauthorityKeyIdentifier=keyid:always\n"),
          ee()},
         {},
         false,
         0x1003},
        {"ExpiredCA", {root(), expiredCa, ee("", "221201000000Z")}, {}, false, 0x1001},
        {"ExpiredEE", {root(), ca(), ee("", "230101000000Z")}, {}, false, 0x1002},
        {"UnknownCriticalExtension", {root(), ca(), ee("1.2.3.4=critical,ASN1:NULL\n")}, {}, false, 6},
        {"DnsPermittedSuffixTrick",
         {root(), ca("nameConstraints=critical,permitted;DNS:example.com\n"),
          ee("subjectAltName=DNS:example.com.evil.net\n")},
         {},
         false,
         0x1005},
        {"DnsPermittedSubdomain",
         {root(), ca("nameConstraints=critical,permitted;DNS:example.com\n"), ee("subjectAltName=DNS:host.example.com\n")},
         {},
         true,
         0},
        {"EmailExcluded",
         {root(), ca("nameConstraints=critical,excluded;email:bad.example\n"),
          ee("subjectAltName=email:user@bad.example\n")},
         {},
         false,
         0x1005},
        {"EmailNotExcluded",
         {root(), ca("nameConstraints=critical,excluded;email:bad.example\n"),
          ee("subjectAltName=email:user@good.example\n")},
         {},
         true,
         0},
        {"IpPermitted",
         {root(), ca("nameConstraints=critical,permitted;IP:10.0.0.0/255.0.0.0\n"), ee("subjectAltName=IP:10.1.2.3\n")},
         {},
         true,
         0},
        {"IpOutsidePermitted",
         {root(), ca("nameConstraints=critical,permitted;IP:10.0.0.0/255.0.0.0\n"), ee("subjectAltName=IP:11.1.2.3\n")},
         {},
         false,
         0x1005},
        {"PolicyP1", {root(), ca(policyP1), ee(policyP1)}, {"-policy", kP1, "-explicit_policy"}, true, 0},
        {"PolicyP2NotGiven", {root(), ca(policyP1), ee(policyP1)}, {"-policy", kP2, "-explicit_policy"}, false, 0x1006},
        {"PolicyMapped",
         {root(), ca(policyP1 + "policyMappings=" + kP1 + ":" + kP2 + "\n"), ee(policyP2)},
         {"-policy", kP1, "-explicit_policy"},
         true,
         0},
        {"PolicyMappingInhibited",
         {root(), ca(policyP1 + "policyMappings=" + kP1 + ":" + kP2 + "\n"), ee(policyP2)},
         {"-policy", kP1, "-explicit_policy", "-inhibit_map"},
         false,
         0x1006},
        {"RequireExplicitPolicyZero",
         {root(), ca(policyP1 + "policyConstraints=requireExplicitPolicy:0\n"), ee()},
         {"-policy_check"},
         false,
         0x1006},
        {"InhibitAnyPolicyOverAnyPolicyEE",
         {root(), ca(policyP1 + "inhibitAnyPolicy=0\n"), ee("certificatePolicies=2.5.29.32.0\n")},
         {"-policy", kP1, "-explicit_policy"},
         false,
         0x1006},
        {"AnyPolicyEEAllowed",
         {root(), ca(policyP1), ee("certificatePolicies=2.5.29.32.0\n")},
         {"-policy", kP1, "-explicit_policy"},
         true,
         0},
        {"MultiValuedRdnSubject",
         {root(), ca(), {"ee", "/C=KR/O=Test/CN=End Entity+serialNumber=1234", "200101000000Z", "280101000000Z", kEeExt}},
         {},
         true,
         0},
        {"ExcludedEmailInMultiValuedRdn",
         {root(), ca("nameConstraints=critical,excluded;email:bad.example\n"),
          {"ee", "/C=KR/O=Test/CN=End Entity+emailAddress=user@bad.example", "200101000000Z", "280101000000Z",
           std::string(kEeExt) + "subjectAltName=email:user@good.example\n"}},
         {},
         false,
         0x1005},
        {"MultiValuedRdnUnderEmailConstraint",
         {root(), ca("nameConstraints=critical,excluded;email:bad.example\n"),
          {"ee", "/C=KR/O=Test/CN=End Entity+serialNumber=1234", "200101000000Z", "280101000000Z",
           std::string(kEeExt) + "subjectAltName=email:user@good.example\n"}},
         {},
         true,
         0},
        // One way only: an end certificate outliving its CA is refused here.
        {"EEOutlivesCA", {root(), ca(), ee("", "291201000000Z")}, {}, true, 0x1001},
    };
}

// cases() only builds descriptions. Keys and certificates are made when a test body runs, so
// listing the tests needs no openssl call.
INSTANTIATE_TEST_SUITE_P(Chains, OpensslChains, ::testing::ValuesIn(cases()), qxtest::ByName());

}  // namespace
