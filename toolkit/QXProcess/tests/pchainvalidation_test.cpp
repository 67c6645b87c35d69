// The national-profile validator on the chains of data/extcerts (root -> CA
// -> end entity with the national extension set, made by
// data/make_ext_certs.sh): openssl verify judges the same chains, openssl
// x509 gives the OCSP addresses, python3 encodes the user texts in code page
// 949. The suite-wide behaviour is in pchainvalidation_pkits_test.cpp.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ASN1Sequence.h"
#include "ByteString.h"
#include "ByteStringHex.h"
#include "CaseName.h"
#include "ChainTestUtil.h"
#include "PCertUtil.h"
#include "PythonView.h"
#include "TestUtil.h"

namespace {

// Ends in a slash because callers append the bare fixture name and the extension directly.
const std::string kCerts = std::string(QX_TEST_DATA_DIR) + "/extcerts/";

// Takes the bare fixture name, such as "n_ca". The file is read again on each call and returned by
// value, so a test can compare a certificate from the path with a fresh copy.
B514Q::ByteString cert(const std::string& name) { return qxtest::bsOf(qxtest::readFile(kCerts + name + ".der")); }

// Built from pointer and length, so zero bytes do not cut the text. The bytes are copied
// unconverted: user texts stay in code page 949 and must be compared with texts in that same
// encoding.
std::string str(const B514Q::ByteString& b) {
    return std::string(reinterpret_cast<const char*>(b.getBuffer()), static_cast<size_t>(b.getLength()));
}

// openssl verify of ee against the root with the CA as untrusted
// intermediate; true when it prints OK.
bool opensslAccepts(const std::string& ca, const std::string& ee, std::string* out) {
    // Holds the PEM copies of the DER fixtures and lives until the function returns, so the verify
    // call below must stay in this scope.
    qxtest::TempDir dir;
    for (const std::string& n : {std::string("n_root"), ca, ee})
        if (qxtest::openssl("x509 -inform DER -in " + qxtest::shq(kCerts + n + ".der") + " -out " +
                            qxtest::shq(dir.file(n + ".pem"))) != 0)
            return false;
    // The root is the sole trust anchor named here, and the CA is passed as untrusted, so openssl
    // has to prove the CA through the root. No time is given, so openssl judges at the machine's
    // clock, while the validator is run at a fixed time.
    const int rc = qxtest::openssl("verify -CAfile " + qxtest::shq(dir.file("n_root.pem")) + " -untrusted " +
                                       qxtest::shq(dir.file(ca + ".pem")) + " " + qxtest::shq(dir.file(ee + ".pem")),
                                   out);
    // The exit status decides. The printed text goes to the caller for the failure message.
    return rc == 0;
}

// The user texts in code page 949, by python3's own codec.
const std::map<std::string, std::string>& userTexts() {
    // A static local filled by a lambda: python3 runs once, at the first lookup, and later calls
    // reuse the map.
    static const std::map<std::string, std::string> texts = [] {
        std::map<std::string, std::string> t;
        std::string out;
        // One line per text, the key, a space and the encoded bytes in hex, so no code page 949
        // byte has to pass through the output. The doubled backslashes reach python as \n, which
        // gives two of the texts two trailing line feeds that belong to the expected value.
        const char script[] =
            "texts = {'compose': '인증서 경로 구축에 실패하였습니다.', 'expired': '만료된 인증서입니다.',\n"
            "         'notyet': '현재 유효하지 않은 인증서 입니다.', 'ca_expired': '만료된 발급자 인증서가 있습니다.',\n"
            "         'not_km': '암호화용 인증서가 아닙니다.', 'not_sign': '서명용 인증서가 아닙니다.',\n"
            "         'not_ocsp': 'OCSP 서버용 인증서가 아닙니다.', 'not_tsa': 'TSA 서버용 인증서가 아닙니다.',\n"
            "         'user_is_ca': '사용자 인증서가 CA 인증서입니다.\\n\\n',\n"
            "         'issuer_not_ca': 'CA 인증서가 아닌 발급자 인증서가 있습니다.\\n\\n',\n"
            "         'not_allowed': '허용되지않는 인증서 입니다.'}\n"
            "for k, v in texts.items(): print(k, v.encode('cp949').hex())\n";
        // ADD_FAILURE is used because an ASSERT macro needs a function returning void. The empty
        // map is kept for the rest of the run, so later lookups give "<missing>".
        if (qxtest::runPython(script, {}, &out) != 0) {
            ADD_FAILURE() << out;
            return t;
        }
        for (const std::string& line : qxtest::linesOf(out)) {
            // The line is split at its first space. For the key "expired" sp is 7, so the key is
            // characters 0 to 6 and the hex starts at 8.
            const size_t sp = line.find(' ');
            B514Q::ByteString hex(line.substr(sp + 1).c_str());
            t[line.substr(0, sp)] = str(hex.str2bin());
        }
        return t;
    }();
    return texts;
}

// An unknown key gives a visible marker instead of an empty string, so a mistyped key cannot match
// an empty user text.
std::string userText(const std::string& key) {
    auto it = userTexts().find(key);
    return it == userTexts().end() ? std::string("<missing>") : it->second;
}

// From when the fixtures were made the end certificates are valid for 10
// years, the CA for 20, the root for 100.
const time_t kNow = 1893456000;         // 2030-01-01
// The fixtures are in their period in 2030 and end certificates last 10 years, so they date from
// 2020 to 2030. In 2100 the end certificates and the CA have therefore expired, while the root
// with its 100 years has not.
const time_t kLongAfter = 4102444800;   // 2100-01-01
// Earlier than the start of the fixtures' validity, so the certificates on the path are not valid
// yet.
const time_t kLongBefore = 946684800;   // 2000-01-01

// The root is passed twice: as the trusted certificate and as a member of the CA set. Composition
// needs it in the set, since the path is built from there.
qxchain::ChainOutcome run(const std::string& ca, const std::string& ee, qxchain::ChainInputs in) {
    return qxchain::runChain(cert("n_root"), {cert("n_root"), cert(ca)}, cert(ee), in);
}

// ---- the mandatory extension profile, one extension dropped at a time ----------------

struct DropCase {
    std::string name;
    std::string ca;
    std::string ee;
    // A nonzero value is the number expected inside "-ucExtBitMask(...)" of the error text: 22 to
    // 28 for an extension missing from the end certificate, 29 for the CA.
    int innerCode;       // 0: the chain composes
    bool opensslAccepts;
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of the struct.
// Without it a failure would show the parameter as raw bytes.
void PrintTo(const DropCase& c, std::ostream* os) { *os << c.name; }

class MandatoryProfile : public ::testing::TestWithParam<DropCase> {};

// Three judgements on one chain: openssl verify, the validator with the profile, and, for a
// dropped extension, the validator without it. For "no_ku" openssl accepts, the profile fails
// composition with 4 and "-ucExtBitMask(24)", and the plain run is valid. That shows the refusal
// comes from the profile and not from a broken fixture.
TEST_P(MandatoryProfile, AgainstOpensslVerify) {
    const DropCase& c = GetParam();
    std::string verifyOut;
    EXPECT_EQ(opensslAccepts(c.ca, c.ee, &verifyOut), c.opensslAccepts) << verifyOut;
    qxchain::ChainInputs in;
    in.validationTime = kNow;
    // The profile is enforced while the path is composed, so a missing extension shows up in
    // composeCode and path validation is not what reports it.
    in.mandatory = true;
    in.certType = PChainValidation::TYPE_SIGN;
    const qxchain::ChainOutcome out = run(c.ca, c.ee, in);
    if (c.innerCode == 0) {
        EXPECT_TRUE(out.valid()) << out.summary() << ": " << out.errorInfo;
        // Root, CA and end certificate.
        EXPECT_EQ(out.certCnt, 3);
        return;
    }
    EXPECT_EQ(out.composeCode, 4) << out.errorInfo;
    // Code 4 is also what a missing issuer or an unknown critical extension gives, so the number
    // in the text is needed to tell which extension was missed.
    EXPECT_NE(out.errorInfo.find("-ucExtBitMask(" + std::to_string(c.innerCode) + ")"), std::string::npos)
        << out.errorInfo;
    // Without the profile the same chain composes and validates (the CA
    // without basicConstraints excepted: no CA without it).
    qxchain::ChainInputs plain;
    plain.validationTime = kNow;
    plain.certType = PChainValidation::TYPE_SIGN;
    const qxchain::ChainOutcome relaxed = run(c.ca, c.ee, plain);
    // For 22 to 28 the relaxed run must be valid. For 29 it must not be.
    EXPECT_EQ(relaxed.valid(), c.innerCode != 29) << relaxed.summary() << ": " << relaxed.errorInfo;
}

// Each dropped-extension row changes one certificate of the "full" chain. The last row keeps
// n_ee_full and swaps the CA, so its failure can only come from the CA.
INSTANTIATE_TEST_SUITE_P(
    Chains, MandatoryProfile,
    ::testing::Values(DropCase{"full", "n_ca", "n_ee_full", 0, true},
                      DropCase{"no_aki", "n_ca", "n_ee_no_aki", 22, true},
                      DropCase{"no_ski", "n_ca", "n_ee_no_ski", 23, true},
                      DropCase{"no_ku", "n_ca", "n_ee_no_ku", 24, true},
                      DropCase{"no_cp", "n_ca", "n_ee_no_cp", 25, true},
                      DropCase{"no_san", "n_ca", "n_ee_no_san", 26, true},
                      DropCase{"no_cdp", "n_ca", "n_ee_no_cdp", 27, true},
                      DropCase{"no_aia", "n_ca", "n_ee_no_aia", 28, true},
                      // openssl refuses a CA without basicConstraints as well.
                      DropCase{"ca_no_bc", "n_ca_no_bc", "n_ee_full", 29, false}),
    qxtest::ByName());

// Without the profile such a CA still composes, because composition does not ask for
// basicConstraints then. The refusal comes later, from path validation, with a code of its own.
TEST(ChainValidation, CaWithoutBasicConstraintsIsNoCa) {
    qxchain::ChainInputs in;
    in.validationTime = kNow;
    const qxchain::ChainOutcome out = run("n_ca_no_bc", "n_ee_full", in);
    // Stops here on failure, since verifyCode says nothing about a path that was not composed.
    ASSERT_EQ(out.composeCode, 0) << out.errorInfo;
    EXPECT_EQ(out.verifyCode, PChainValidation::ERR_BASIC_CONSTRAINTS) << out.errorInfo;
    EXPECT_NE(out.errorInfo.find("basicConstraints(2)"), std::string::npos) << out.errorInfo;
}

// ---- composition ---------------------------------------------------------------------

TEST(ChainValidation, AnySetOrderComposesThePath) {
    // The third set mixes in two certificates that do not belong to this path. They must be passed
    // over, not reported.
    const std::vector<std::vector<std::string>> orders = {
        {"n_root", "n_ca"}, {"n_ca", "n_root"}, {"disp_ca", "n_ca", "disp_san_all", "n_root"}};
    for (const auto& order : orders) {
        std::vector<B514Q::ByteString> set;
        for (const std::string& n : order) set.push_back(cert(n));
        // A new validator for each order, so that no path from the previous round can satisfy the
        // checks.
        PChainValidation v;
        B514Q::ByteString caPubs = qxpath::caSet(set), ee = cert("n_ee_full");
        ASSERT_EQ(v.composeCertPath(caPubs, ee, 0), 0) << str(v.getErrorInfo());
        // Stays 3 for the set of four as well, which shows that the unrelated certificates were
        // left out.
        ASSERT_EQ(v.getCertCnt(), 3);
        B514Q::ByteString got;
        // The path is numbered from the root down: 0 is the root, 1 the CA, 2 the end certificate.
        // The index getters rely on this order.
        const char* expected[] = {"n_root", "n_ca", "n_ee_full"};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(v.getCert(i, &got), 0);
            EXPECT_TRUE(got == cert(expected[i])) << i;
        }
        EXPECT_EQ(v.getRootCert(&got), 0);
        EXPECT_TRUE(got == cert("n_root"));
        // The subject of certificate 1 and the issuer of certificate 2 must be the same text,
        // because that name is the link between them.
        EXPECT_EQ(v.getSubjectDN(1, &got), 0);
        EXPECT_EQ(str(got), "cn=National CA,o=National Test,c=KR");
        EXPECT_EQ(v.getIssuerDN(2, &got), 0);
        EXPECT_EQ(str(got), "cn=National CA,o=National Test,c=KR");
        EXPECT_EQ(v.getSerialNumber(2, &got), 0);
        // Hex 64, which is serial number 100.
        EXPECT_EQ(qxtest::hexOf(got), "64");
    }
}

// Before composition even index 0 is refused. Afterwards the path has three certificates, so 3 is
// the first index past the end, and -1 covers the lower side.
TEST(ChainValidation, IndexGettersRefuseIndexesOutsideThePath) {
    PChainValidation v;
    // Filled beforehand so that the checks can see a refused call empty the output instead of
    // leaving old bytes in it.
    B514Q::ByteString out("kept");
    EXPECT_EQ(v.getCert(0, &out), 1);
    EXPECT_TRUE(out.isEmpty());
    EXPECT_EQ(v.getRootCert(&out), 1);
    B514Q::ByteString caPubs = qxpath::caSet({cert("disp_ca"), cert("n_root"), cert("n_ca")}), ee = cert("n_ee_full");
    ASSERT_EQ(v.composeCertPath(caPubs, ee, 0), 0) << str(v.getErrorInfo());
    for (int bad : {-1, 3, 4, 1000}) {
        // Filled again in each round, since the refused calls of the round before left it empty.
        out = "kept";
        EXPECT_EQ(v.getCert(bad, &out), 1) << bad;
        EXPECT_TRUE(out.isEmpty());
        EXPECT_EQ(v.getSubjectDN(bad, &out), 1);
        EXPECT_EQ(v.getIssuerDN(bad, &out), 1);
        EXPECT_EQ(v.getSerialNumber(bad, &out), 1);
        EXPECT_EQ(v.getCRLDPs(bad, &out), 1);
        bool flag = true;
        EXPECT_EQ(v.getOCSPInfo(bad, &flag, &out), 1);
    }
    EXPECT_NE(str(v.getErrorInfo()).find("nIndex(1)"), std::string::npos);
}

// The set holds a root and a foreign CA but not n_ca, so the search by name finds no issuer for
// the end certificate. The technical text and the text for the user are checked separately.
TEST(ChainValidation, IssuerOutsideTheSetFailsWithTheUserText) {
    qxchain::ChainInputs in;
    const qxchain::ChainOutcome out =
        qxchain::runChain(cert("n_root"), {cert("disp_ca"), cert("n_root")}, cert("n_ee_full"), in);
    EXPECT_EQ(out.composeCode, 4);
    EXPECT_NE(out.errorInfo.find("UDNSettings::CompareByName(3)"), std::string::npos) << out.errorInfo;
    EXPECT_EQ(out.errForUser, userText("compose"));
    // An empty set never composes, also for a self-signed certificate.
    const qxchain::ChainOutcome self = qxchain::runChain(cert("n_root"), {}, cert("n_root"), in);
    EXPECT_EQ(self.composeCode, 4);
}

TEST(ChainValidation, UnknownCriticalExtensionIsRefused) {
    // data/certs/unknown.der carries the critical private extension 1.2.3.4.3.
    const std::string dir = std::string(QX_TEST_DATA_DIR) + "/certs/";
    B514Q::ByteString ca = qxtest::bsOf(qxtest::readFile(dir + "ca.der"));
    B514Q::ByteString unknown = qxtest::bsOf(qxtest::readFile(dir + "unknown.der"));
    PChainValidation v;
    B514Q::ByteString caPubs = qxpath::caSet({ca});
    // The refusal already comes from composition, so path validation never gets to see such a
    // certificate.
    EXPECT_EQ(v.composeCertPath(caPubs, unknown, 1), 4);
    EXPECT_NE(str(v.getErrorInfo()).find("extension(30)"), std::string::npos) << str(v.getErrorInfo());
}

// n_root2 stands for the same key and name as n_root, so names and signatures cannot tell them
// apart. It is still refused with 3, because the comparison is by a hash over the certificate.
TEST(ChainValidation, RootCheckBySha1OfTheCertificate) {
    PChainValidation v;
    B514Q::ByteString caPubs = qxpath::caSet({cert("n_root"), cert("n_ca")}), ee = cert("n_ee_full");
    ASSERT_EQ(v.composeCertPath(caPubs, ee, 0), 0);
    B514Q::ByteString root = cert("n_root"), sameKeyAndName = cert("n_root2"), ca = cert("n_ca");
    EXPECT_EQ(v.checkRootCert(root), 0);
    EXPECT_EQ(v.checkRootCert(sameKeyAndName), 3);
    EXPECT_NE(str(v.getErrorInfo()).find("HashValue(3),This RootCertificate is not trusted certificate."),
              std::string::npos);
    // Being on the path is not enough: the CA is certificate 1, and the check is against
    // certificate 0.
    EXPECT_EQ(v.checkRootCert(ca), 3);
    // With no composed path there is nothing to compare, which gives 2 and not the 3 of a
    // mismatch.
    PChainValidation fresh;
    EXPECT_EQ(fresh.checkRootCert(root), 2);
}

TEST(ChainValidation, OcspAddressesMatchOpenssl) {
    PChainValidation v;
    B514Q::ByteString caPubs = qxpath::caSet({cert("n_root"), cert("n_ca")}), ee = cert("n_ee_full");
    ASSERT_EQ(v.composeCertPath(caPubs, ee, 0), 0);
    // Must stay in path order, since the same index picks the fixture file and the certificate in
    // the validator.
    const char* names[] = {"n_root", "n_ca", "n_ee_full"};
    for (int i = 0; i < 3; ++i) {
        std::string expected;
        ASSERT_EQ(qxtest::openssl("x509 -inform DER -noout -ocsp_uri -in " + qxtest::shq(kCerts + names[i] + ".der"),
                                  &expected),
                  0);
        while (!expected.empty() && (expected.back() == '\n' || expected.back() == '\r')) expected.pop_back();
        // Starts as true so that the later EXPECT_FALSE proves the getter has written it.
        bool flag = true;
        B514Q::ByteString url;
        EXPECT_EQ(v.getOCSPInfo(i, &flag, &url), 0) << str(v.getErrorInfo());
        // If openssl prints no address, the expected text is empty and the getter must still have
        // returned 0.
        EXPECT_EQ(str(url), expected) << names[i];
        EXPECT_FALSE(flag);
        // The CRL distribution points are the certificate's extension value.
        PCertUtil reader;
        B514Q::ByteString c = cert(names[i]);
        ASSERT_EQ(reader.parseCertificate(c), 0);
        B514Q::ByteString dps, mine = reader.getCRLDistributionPoints();
        EXPECT_EQ(v.getCRLDPs(i, &dps), 0);
        EXPECT_TRUE(dps == mine);
    }
}

// ---- the path checks -------------------------------------------------------------------

struct CheckCase {
    std::string name;
    std::string ee;
    // 0 asks for no particular kind of certificate.
    int certType;
    // Changes how much of the path is judged: at the same late time mode 0 reports the expired CA
    // with 0x1001, mode 2 the end certificate itself with 0x1002.
    int mode;
    time_t time;
    int verifyCode;
    // On a refusal, an empty key leaves the user text unchecked.
    std::string userText;  // key of userTexts(), empty for none
    std::string warning;   // the whole warning text after a success
};

void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

class PathChecks : public ::testing::TestWithParam<CheckCase> {};

// The CA stays n_ca throughout, so a case differs in the end certificate, the wanted kind, the
// mode or the time. Composition must succeed first, which makes each expected code one of path
// validation.
TEST_P(PathChecks, CodeAndUserText) {
    const CheckCase& c = GetParam();
    qxchain::ChainInputs in;
    in.certType = c.certType;
    in.mode = c.mode;
    in.validationTime = c.time;
    const qxchain::ChainOutcome out = run("n_ca", c.ee, in);
    ASSERT_EQ(out.composeCode, 0) << out.errorInfo;
    EXPECT_EQ(out.verifyCode, c.verifyCode) << out.errorInfo;
    if (!c.userText.empty()) {
        EXPECT_EQ(out.errForUser, userText(c.userText)) << out.errorInfo;
    }
    // After a success the user text carries warnings. It is compared as a whole, so a case with an
    // empty warning also fails when an unexpected one appears.
    if (c.verifyCode == 0) {
        EXPECT_EQ(out.errForUser, c.warning);
    }
}

// Several rows work as pairs. n_ee_full is refused for TYPE_KM, but the certificate without key
// usage passes, since an absent extension restricts nothing. The two eku rows show a conflict that
// ends as a warning in one certificate and as 0x1003 in the other. n_ee_eku_ocsp_ts is refused for
// OCSP and accepted for TSA.
INSTANTIATE_TEST_SUITE_P(
    Cases, PathChecks,
    ::testing::Values(CheckCase{"sign_ok", "n_ee_full", PChainValidation::TYPE_SIGN, 0, kNow, 0, "", ""},
                      CheckCase{"km_refused", "n_ee_full", PChainValidation::TYPE_KM, 0, kNow, 0x1003, "not_km", ""},
                      CheckCase{"no_ku_passes_km", "n_ee_no_ku", PChainValidation::TYPE_KM, 0, kNow, 0, "", ""},
                      CheckCase{"ocsp_refused", "n_ee_full", PChainValidation::TYPE_OCSP, 0, kNow, 0x1003, "not_ocsp", ""},
                      CheckCase{"tsa_refused", "n_ee_full", PChainValidation::TYPE_TSA, 0, kNow, 0x1003, "not_tsa", ""},
                      CheckCase{"expired_everything", "n_ee_full", 0, 0, kLongAfter, 0x1001, "ca_expired", ""},
                      CheckCase{"not_yet_valid", "n_ee_full", 0, 0, kLongBefore, 0x1001, "", ""},
                      CheckCase{"self_only_expired", "n_ee_full", 0, 2, kLongAfter, 0x1002, "expired", ""},
                      CheckCase{"self_only_not_yet", "n_ee_full", 0, 2, kLongBefore, 0x1002, "notyet", ""},
                      CheckCase{"ca_mode_end_entity", "n_ee_full", 0, 1, kNow, 0x1003, "", ""},
                      CheckCase{"eku_warning", "n_ee_eku_warn", PChainValidation::TYPE_SIGN, 0, kNow, 0, "",
                                "[0]KeyUsage : ExtendedKeyUsage_ServerAuth have KeyUsageBits keyEncipherMent or "
                                "keyAgreement.\r\n"},
                      CheckCase{"eku_critical", "n_ee_eku_crit", PChainValidation::TYPE_SIGN, 0, kNow, 0x1003, "", ""},
                      CheckCase{"ocsp_then_tsa", "n_ee_eku_ocsp_ts", PChainValidation::TYPE_OCSP, 0, kNow, 0x1003,
                                "not_ocsp", ""},
                      CheckCase{"tsa_last", "n_ee_eku_ocsp_ts", PChainValidation::TYPE_TSA, 0, kNow, 0, "", ""}),
    qxtest::ByName());

TEST(ChainValidation, InitialPolicySet) {
    qxchain::ChainInputs in;
    in.validationTime = kNow;
    // The policy that n_ee_full carries, as the error text expected below spells out.
    in.initialPolicies = {"1.2.410.200004.5.2.1.2"};
    EXPECT_TRUE(run("n_ca", "n_ee_full", in).valid());
    // The root lists anyPolicy: the CA's policy is accepted, the end
    // certificate's must be in the set.
    in.initialPolicies = {"1.2.410.200004.5.2.1.1"};
    const qxchain::ChainOutcome out = run("n_ca", "n_ee_full", in);
    EXPECT_EQ(out.verifyCode, 0x1006) << out.errorInfo;
    EXPECT_EQ(out.errForUser, userText("not_allowed"));
    EXPECT_NE(out.errorInfo.find("The certificatePolicy(1 2 410 200004 5 2 1 2) does not exist in IPS."),
              std::string::npos)
        << out.errorInfo;

    PChainValidation v;
    // The second argument is the separator between the arcs. Text that is no OID gives 2, and
    // empty text gives 1.
    EXPECT_EQ(v.addIPS("1.2.3", '.'), 0);
    EXPECT_EQ(v.addIPS("1 2 4", ' '), 0);
    EXPECT_EQ(v.addIPS("not an oid", ' '), 2);
    EXPECT_EQ(v.addIPS("", '.'), 1);
    bool found = false;
    EXPECT_EQ(v.isInIPS("1 2 4", &found), 0);
    EXPECT_TRUE(found);
    // Lookups want the arcs separated by spaces. The dotted form is no error but is not found,
    // although the same policy was added above.
    EXPECT_EQ(v.isInIPS("1.2.3", &found), 0);
    EXPECT_FALSE(found);
    // DER: 30 04 is a SEQUENCE of four bytes, 06 02 an OID of two. 2a is 42 = 40 * 1 + 2, giving
    // arcs 1 and 2, and 05 is the third arc, so the set holds 1.2.5.
    B514Q::ByteString set = qxtest::bsHex("300406022a05");
    EXPECT_EQ(v.setIPS(set), 0);
    EXPECT_EQ(v.isInIPS("1 2 3", &found), 0);
    // setIPS replaces the set instead of adding to it, so the policy added earlier is gone.
    EXPECT_FALSE(found);
    EXPECT_EQ(v.isInIPS("1 2 5", &found), 0);
    EXPECT_TRUE(found);
    // The header announces five content bytes and none follow.
    B514Q::ByteString bad = qxtest::bsHex("3005");
    EXPECT_EQ(v.setIPS(bad), 2);
}

// A failed composition counts like none at all: pathValidation returns 1 in both cases.
TEST(ChainValidation, ValidationNeedsAComposedPath) {
    PChainValidation v;
    EXPECT_EQ(v.pathValidation(), 1);
    B514Q::ByteString caPubs = qxpath::caSet({cert("disp_ca")}), ee = cert("n_ee_full");
    EXPECT_EQ(v.composeCertPath(caPubs, ee, 0), 4);
    EXPECT_EQ(v.pathValidation(), 1);
}

TEST(ChainValidation, OneCallForms) {
    PChainValidation v;
    // The time has to be set before the call, because isValidChain composes and validates in one
    // go.
    v.setTime(static_cast<long>(kNow));
    B514Q::ByteString caPubs = qxpath::caSet({cert("n_ca"), cert("n_root")}), ee = cert("n_ee_full");
    EXPECT_EQ(v.isValidChain(caPubs, ee, 0), 0) << str(v.getErrorInfo());
    // Certificates pair: SEQUENCE { userCertificate, SEQUENCE OF Certificate }.
    ASN1Sequence pair;
    // The order of the two components is part of the format: the user certificate first, then the
    // CA set.
    pair.addComponent(ee, -1);
    pair.addComponent(caPubs, -1);
    B514Q::ByteString pairDer = pair.toASN1Object();
    PChainValidation w;
    w.setTime(static_cast<long>(kNow));
    EXPECT_EQ(w.isValidChain(pairDer, 0), 0) << str(w.getErrorInfo());
    EXPECT_EQ(w.getCertCnt(), 3);
    ASN1Sequence emptyPair;
    B514Q::ByteString none = qxpath::caSet({});
    emptyPair.addComponent(ee, -1);
    emptyPair.addComponent(none, -1);
    B514Q::ByteString emptyDer = emptyPair.toASN1Object();
    PChainValidation x;
    // The pair itself parses, so this is the composition failure for an empty set. The garbage
    // below fails earlier, at parsing, with 1.
    EXPECT_EQ(x.isValidChain(emptyDer, 0), 4);
    B514Q::ByteString garbage = qxtest::bsHex("300100");
    EXPECT_EQ(x.isValidChain(garbage, 0), 1);
    PChainValidation y;
    y.setTime(static_cast<long>(kLongAfter));
    // The code of path validation comes through the one-call form unchanged, the same 0x1001 as in
    // the PathChecks case for this time.
    EXPECT_EQ(y.isValidChain(caPubs, ee, 0), 0x1001);
}

}  // namespace
