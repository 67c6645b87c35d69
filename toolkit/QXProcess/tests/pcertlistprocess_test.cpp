// CRL processing against CRLs made by `openssl ca -gencrl`
// (tests/data/make_crls.sh): the parse's codes for each fault the fixtures
// carry, the same verdicts as `openssl verify -crl_check[_all]` where the
// rules agree, the revoked entries' details as `openssl crl -text` prints
// them, the look-up with signed serial numbers, the extension getters, and
// first, middle, last and absent serials of a 100,000-entry CRL.
#include <gtest/gtest.h>

#include <ctime>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ByteStringHex.h"
#include "CaseName.h"
#include "PCertListProcess.h"
#include "RCertificate.h"
#include "RTBSCertificate.h"
#include "TestUtil.h"

namespace {

using qxtest::hexOf;
using qxtest::textOf;

const std::string kData = std::string(QX_TEST_DATA_DIR) + "/crl/";
const std::string kPkits = std::string(QX_VECTORS_DIR) + "/pkits/";

std::string path(const std::string& name) { return kData + name + ".der"; }
B514Q::ByteString fixture(const std::string& name) { return qxtest::bsOf(qxtest::readFile(path(name))); }
std::string chain(ProcessBase& p) { return static_cast<char*>(p.getErrorInfo()); }
bool has(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

B514Q::ByteString signedSerial(const std::string& cert) {
    B514Q::ByteString der = fixture(cert);
    RCertificate c;
    EXPECT_EQ(c.fromASN1Object(der), 0);
    return c.getTBSCertificate()->getSerialNumber(true);
}

// ---- the parse's codes --------------------------------------------------------

struct ParseCase {
    const char* name;
    const char* crl;
    const char* issuer;   // nullptr: none given
    const char* subject;  // nullptr: none given
    bool mandatory;
    int code;
    const char* message;  // part of the error info
};

const ParseCase kParseCases[] = {
    {"good", "crl", "ca", "ee_good", false, 0, ""},
    {"good_mandatory", "crl", "ca", "ee_good", true, 0, ""},
    {"good_without_subject", "crl", "ca", nullptr, false, 0, ""},
    {"wrong_issuer", "crl", "other", "ee_good", false, 17, "CRL Issuer Dn is different from Issuer Certificate subjectName."},
    {"bad_signature", "crl_badsig", "ca", "ee_good", false, 21, "PPublicKey::verifySignature"},
    {"issuer_without_crlsign", "crl", "ca_nocrlsign", "ee_good", false, 25,
     "The KeyUsage in the IssuerCert does not have crlSign bit."},
    {"v1", "crl_v1", "ca", "subca", false, 0, ""},
    {"v1_mandatory", "crl_v1", "ca", "subca", true, 6, "CRL Version does not exist."},
    {"unknown_critical", "crl_unknown", "ca", "ee_good", false, 47, "CRL Extension(1 2 3 4, critical) is UNKNOWN"},
    {"onlyca_for_ee", "crl_onlyca", "ca", "ee_good", false, 45,
     "The onlyContainsCACerts is true but, the subject Certificate is User Certificate."},
    {"onlyca_for_ca", "crl_onlyca", "ca", "subca", false, 0, ""},
    {"onlyca_without_subject", "crl_onlyca", "ca", nullptr, false, 45, "onlyContainsCACerts"},
    {"onlyuser_for_ca", "crl_onlyuser", "ca", "subca", false, 44,
     "The onlyContainsUserCerts is true but, the subject Certificate is CA Certificate."},
    {"onlyuser_for_ee", "crl_onlyuser", "ca", "ee_good", false, 0, ""},
    {"noaki", "crl_noaki", "ca", "ee_good", false, 0, ""},
    {"noaki_mandatory", "crl_noaki", "ca", "ee_good", true, 49, "CRL Extension AuthorityKeyIdentifier does not exist."},
    {"nonumber_mandatory", "crl_nonumber", "ca", "ee_good", true, 50, "CRL Extension CRLNumber does not exist."},
    {"v1_mandatory_first", "crl_v1", "ca", "subca", true, 6, ""},
    {"no_next_update", "crl_nonext", "ca", nullptr, false, 28, "NaxtUpdate does not exist."},
    {"no_issuer_certificate", "crl", nullptr, "ee_good", false, 16, "The certificate of the CRL issuer is required."},
    {"other_issuers_certificate", "crl", "ca", "ee_sub", false, 51,
     "The CRL issuer is neither the certificate's issuer nor a cRLIssuer"},
    {"idp_name_without_dp", "crl", "ca", "subca", false, 43, "One of the names in the IDP does not match"},
    {"not_a_crl", "ca", "ca", nullptr, false, 0x100e, "certList"},
    {"ian_critical_unlike_the_ca", "crl_ian_critical", "ca", "ee_good", false, 36,
     "CRL Issuer Alt Name is different from IssuerCert SubjectAltName."},
    {"only_some_reasons", "crl_reasons", "ca", "ee_good", false, 39, "onlySomeReasons"},
    {"indirect_without_idp", "crl_other", "other", "ee_indirect", false, 38,
     "The CRL does not contain an IDP with the indirectCRL boolean asserted."},
    {"indirect", "crl_other_indirect", "other", "ee_indirect", false, 0, ""},
    {"cRLIssuer_named_but_issuers_crl", "crl", "ca", "ee_indirect", false, 14,
     "The issuer field in the CRL does not matches cRLIssuer in the DP."},
};

class Parse : public ::testing::TestWithParam<ParseCase> {};
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

TEST_P(Parse, Code) {
    const ParseCase& c = GetParam();
    B514Q::ByteString crl = fixture(c.crl);
    ASSERT_GT(crl.getLength(), 0);
    B514Q::ByteString issuer = c.issuer ? fixture(c.issuer) : B514Q::ByteString();
    B514Q::ByteString subject = c.subject ? fixture(c.subject) : B514Q::ByteString();
    PCertListProcess p;
    p.checkMandatory(c.mandatory);
    EXPECT_EQ(p.parseCertList(crl, c.issuer ? &issuer : nullptr, c.subject ? &subject : nullptr), c.code) << chain(p);
    EXPECT_TRUE(has(chain(p), c.message)) << chain(p);
    if (c.code != 0) {
        EXPECT_TRUE(has(chain(p), "PCertListProcess::parseCertList")) << chain(p);
    }
    EXPECT_EQ(p.getErrorCode(), 0);  // the parse returns its code without storing it
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Parse, ::testing::ValuesIn(kParseCases),
                         [](const ::testing::TestParamInfo<ParseCase>& i) { return std::string(i.param.name); });

// ---- the same verdicts as openssl verify ----------------------------------------

struct VerifyCase {
    const char* name;
    const char* cert;
    const char* anchor;
    std::vector<const char*> untrusted;
    std::vector<const char*> crls;
    bool all;  // -crl_check_all
};

// Our verdict the way the verification export reaches it: each certificate
// below the anchor needs its issuer's CRL accepted (parse 0) and unlisted.
bool oursValid(const VerifyCase& c, std::string* why) {
    std::vector<std::string> path{c.anchor};
    for (const char* u : c.untrusted) path.push_back(u);
    path.push_back(c.cert);
    const size_t first = c.all ? 1 : path.size() - 1;
    for (size_t i = first; i < path.size(); ++i) {
        B514Q::ByteString cert = fixture(path[i]);
        B514Q::ByteString issuer = fixture(path[i - 1]);
        bool usable = false, revoked = false;
        for (const char* name : c.crls) {
            B514Q::ByteString crl = fixture(name);
            PCertListProcess p;
            const int rc = p.parseCertList(crl, &issuer, &cert);
            if (rc != 0) {
                *why += std::string(name) + ": " + chain(p) + "; ";
                continue;
            }
            bool listed = false;
            B514Q::ByteString serial = signedSerial(path[i]);
            if (p.isRevoked(serial, &listed, nullptr) != 0) continue;
            usable = true;
            revoked = revoked || listed;
        }
        if (!usable || revoked) {
            *why += path[i] + (revoked ? " revoked" : " without a usable CRL");
            return false;
        }
    }
    return true;
}

bool opensslValid(const VerifyCase& c, const qxtest::TempDir& dir, std::string* out) {
    auto pem = [&](const std::string& name, const char* kind) {
        const std::string file = dir.file(name + ".pem");
        qxtest::openssl(std::string(kind) + " -inform DER -in " + qxtest::shq(path(name)) + " -out " + qxtest::shq(file));
        return file;
    };
    std::string args = "verify -attime 1893456000 ";  // 2030-01-01
    args += c.all ? "-crl_check_all" : "-crl_check";
    args += " -CAfile " + qxtest::shq(pem(c.anchor, "x509"));
    for (const char* u : c.untrusted) args += " -untrusted " + qxtest::shq(pem(u, "x509"));
    for (const char* crl : c.crls) args += " -CRLfile " + qxtest::shq(pem(crl, "crl"));
    args += " " + qxtest::shq(pem(c.cert, "x509"));
    return qxtest::openssl(args, out) == 0;
}

const VerifyCase kVerifyCases[] = {
    {"good", "ee_good", "ca", {}, {"crl"}, false},
    {"revoked_keycompromise", "ee", "ca", {}, {"crl"}, false},
    {"revoked_hold", "ee_hold", "ca", {}, {"crl"}, false},
    {"revoked_high_serial", "ee_high", "ca", {}, {"crl"}, false},
    {"bad_signature", "ee_good", "ca", {}, {"crl_badsig"}, false},
    {"unknown_critical", "ee_good", "ca", {}, {"crl_unknown"}, false},
    {"other_issuers_crl", "ee_good", "ca", {}, {"crl_other"}, false},
    {"no_crlsign", "ee_good", "ca_nocrlsign", {}, {"crl"}, false},
    {"onlyca_for_ee", "ee_good", "ca", {}, {"crl_onlyca"}, false},
    {"onlyuser_for_ee", "ee_good", "ca", {}, {"crl_onlyuser"}, false},
    {"v1", "ee_good", "ca", {}, {"crl_v1"}, false},
    {"only_some_reasons", "ee_good", "ca", {}, {"crl_reasons"}, false},
    {"all_sub_ca_revoked", "ee_sub", "ca", {"subca"}, {"crl_v1", "crl_sub"}, true},
    {"all_sub_ca_without_its_crl", "ee_sub", "ca", {"subca"}, {"crl_sub"}, true},
    {"leaf_only_below_sub_ca", "ee_sub", "ca", {"subca"}, {"crl_sub"}, false},
};

class OpensslVerify : public ::testing::TestWithParam<VerifyCase> {};
void PrintTo(const VerifyCase& c, std::ostream* os) { *os << c.name; }

TEST_P(OpensslVerify, SameVerdict) {
    const VerifyCase& c = GetParam();
    qxtest::TempDir dir;
    std::string openssl, why;
    const bool theirs = opensslValid(c, dir, &openssl);
    EXPECT_EQ(oursValid(c, &why), theirs) << "openssl: " << openssl << "\nours: " << why;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, OpensslVerify, ::testing::ValuesIn(kVerifyCases),
                         [](const ::testing::TestParamInfo<VerifyCase>& i) { return std::string(i.param.name); });

// ---- entries as openssl crl -text prints them ------------------------------------

struct TextEntry {
    std::string serial, date, reason, hold, invalidity;
};

std::vector<TextEntry> opensslEntries(const std::string& file) {
    std::string text;
    EXPECT_EQ(qxtest::openssl("crl -inform DER -in " + qxtest::shq(file) + " -noout -text", &text), 0);
    std::vector<TextEntry> out;
    std::istringstream in(text);
    std::string line, pending;
    auto trim = [](std::string s) {
        const size_t a = s.find_first_not_of(' ');
        if (a == std::string::npos) return std::string();
        const size_t b = s.find_last_not_of(' ');
        return s.substr(a, b - a + 1);
    };
    while (std::getline(in, line)) {
        line = trim(line);
        if (line.rfind("Serial Number: ", 0) == 0) {
            out.push_back(TextEntry{line.substr(15), "", "", "", ""});
        } else if (!out.empty() && line.rfind("Revocation Date: ", 0) == 0) {
            out.back().date = line.substr(17);
        } else if (line == "X509v3 CRL Reason Code:" || line == "Hold Instruction Code:" || line == "Invalidity Date:") {
            pending = line;
        } else if (!pending.empty() && !out.empty()) {
            if (pending == "X509v3 CRL Reason Code:") out.back().reason = line;
            if (pending == "Hold Instruction Code:") out.back().hold = line;
            if (pending == "Invalidity Date:") out.back().invalidity = line;
            pending.clear();
        }
    }
    return out;
}

std::string gmtText(long t) {
    const time_t tt = static_cast<time_t>(t);
    struct tm tmv;
    gmtime_r(&tt, &tmv);
    char buf[64];
    strftime(buf, sizeof buf, "%b %e %H:%M:%S %Y GMT", &tmv);
    return buf;
}

std::string upperHex(const B514Q::ByteString& b) {
    std::string s = hexOf(b);
    for (char& ch : s) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
    return s;
}

TEST(PCertListProcess, EntriesAsOpensslPrintsThem) {
    const std::map<std::string, int> reasons = {{"Unspecified", 0},      {"Key Compromise", 1},
                                                {"CA Compromise", 2},    {"Affiliation Changed", 3},
                                                {"Superseded", 4},       {"Cessation Of Operation", 5},
                                                {"Certificate Hold", 6}, {"Remove From CRL", 8}};
    const std::map<std::string, std::string> holds = {{"Hold Instruction Reject", "1 2 840 10040 2 3"},
                                                      {"Hold Instruction Call Issuer", "1 2 840 10040 2 2"}};
    const std::vector<TextEntry> expected = opensslEntries(path("crl"));
    ASSERT_EQ(expected.size(), 4u);
    B514Q::ByteString crl = fixture("crl"), ca = fixture("ca");
    PCertListProcess p;
    ASSERT_EQ(p.parseCertList(crl, &ca, nullptr), 0) << chain(p);
    ASSERT_EQ(p.getRevokedCertificateCount(), 4);
    for (int i = 0; i < 4; ++i) {
        const TextEntry& e = expected[static_cast<size_t>(i)];
        B514Q::ByteString serial, hold, certIssuer;
        long revoked = -1, invalidity = -1;
        CRLReason reason = CRLREASON_AACOMPROMISE;
        ASSERT_EQ(p.getRevokedCertificate(i, &serial, &revoked, &reason, &hold, &invalidity, &certIssuer), 0) << chain(p);
        EXPECT_EQ(upperHex(serial), e.serial) << i;
        EXPECT_EQ(gmtText(revoked), e.date) << i;
        ASSERT_TRUE(reasons.count(e.reason)) << e.reason;
        EXPECT_EQ(static_cast<int>(reason), reasons.at(e.reason)) << i;
        EXPECT_EQ(textOf(hold), e.hold.empty() ? "" : holds.at(e.hold)) << i;
        EXPECT_EQ(invalidity == 0 ? "" : gmtText(invalidity), e.invalidity) << i;
        EXPECT_EQ(certIssuer.getLength(), 0);
    }
    B514Q::ByteString serial;
    EXPECT_EQ(p.getRevokedCertificate(4, &serial, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_TRUE(has(chain(p), "index(4) is exceed the number of RevokedCertificates."));
    EXPECT_EQ(p.getRevokedCertificate(-1, &serial, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
}

// ---- the look-up: serial numbers as signed INTEGERs -------------------------------

TEST(PCertListProcess, LookUpBySignedSerial) {
    B514Q::ByteString crl = fixture("crl"), ca = fixture("ca");
    PCertListProcess p;
    ASSERT_EQ(p.parseCertList(crl, &ca, nullptr), 0) << chain(p);
    struct Row {
        const char* serial;
        bool revoked;
        int index;
    };
    // The entries: 0x80 (DER 00 80), 0x1001, 0x1002, 0x1003, in this order.
    const Row rows[] = {
        {"0080", true, 0},  {"80", false, -1},   {"ff80", false, -1}, {"1001", true, 1}, {"001001", true, 1},
        {"1003", true, 3},  {"1004", false, -1}, {"01", false, -1},   {"00", false, -1}, {"ff", false, -1},
    };
    for (const Row& r : rows) {
        B514Q::ByteString s = qxtest::bsHex(r.serial);
        bool revoked = !r.revoked;
        int index = -1;
        EXPECT_EQ(p.isRevoked(s, &revoked, &index), 0) << r.serial << chain(p);
        EXPECT_EQ(revoked, r.revoked) << r.serial;
        if (r.revoked) {
            EXPECT_EQ(index, r.index) << r.serial;
        }
    }
    // the serial of the certificate itself, sign octet included
    B514Q::ByteString high = signedSerial("ee_high");
    EXPECT_EQ(hexOf(high), "0080");
    bool revoked = false;
    EXPECT_EQ(p.isRevoked(high, &revoked, nullptr), 0);
    EXPECT_TRUE(revoked);
}

TEST(PCertListProcess, NegativeAndLongSerialsOfPkits) {
    // 4.4.14/15: serial numbers -1 ... in the CRL; 4.4.16-18: 20-octet serials.
    struct Row {
        const char* crl;
        const char* ca;
        const char* cert;
        bool revoked;
    };
    const Row rows[] = {
        {"NegativeSerialNumberCACRL", "NegativeSerialNumberCACert", "ValidNegativeSerialNumberTest14EE", false},
        {"NegativeSerialNumberCACRL", "NegativeSerialNumberCACert", "InvalidNegativeSerialNumberTest15EE", true},
        {"LongSerialNumberCACRL", "LongSerialNumberCACert", "ValidLongSerialNumberTest16EE", false},
        {"LongSerialNumberCACRL", "LongSerialNumberCACert", "ValidLongSerialNumberTest17EE", false},
        {"LongSerialNumberCACRL", "LongSerialNumberCACert", "InvalidLongSerialNumberTest18EE", true},
    };
    for (const Row& r : rows) {
        B514Q::ByteString crl = qxtest::bsOf(qxtest::readFile(kPkits + "crls/" + r.crl + ".crl"));
        B514Q::ByteString ca = qxtest::bsOf(qxtest::readFile(kPkits + "certs/" + r.ca + ".crt"));
        B514Q::ByteString cert = qxtest::bsOf(qxtest::readFile(kPkits + "certs/" + r.cert + ".crt"));
        PCertListProcess p;
        ASSERT_EQ(p.parseCertList(crl, &ca, &cert), 0) << r.cert << chain(p);
        RCertificate c;
        ASSERT_EQ(c.fromASN1Object(cert), 0);
        B514Q::ByteString serial = c.getTBSCertificate()->getSerialNumber(true);
        bool revoked = !r.revoked;
        EXPECT_EQ(p.isRevoked(serial, &revoked, nullptr), 0) << r.cert;
        EXPECT_EQ(revoked, r.revoked) << r.cert << " " << hexOf(serial);
    }
}

// In an indirect CRL an entry without certificateIssuer belongs to the CRL's
// own issuer: the same serial of another CA's certificate is not revoked by it.
TEST(PCertListProcess, IndirectEntriesCountForTheirIssuerOnly) {
    B514Q::ByteString crl = fixture("crl_other_indirect"), other = fixture("other"), ee = fixture("ee_indirect");
    B514Q::ByteString serial = signedSerial("ee_indirect");
    PCertListProcess p;
    ASSERT_EQ(p.parseCertList(crl, &other, &ee), 0) << chain(p);
    bool revoked = true;
    EXPECT_EQ(p.isRevoked(serial, &revoked, nullptr), 0) << chain(p);
    EXPECT_FALSE(revoked);
    bool indirect = false;
    EXPECT_EQ(p.getIssuingDistributionPoint(nullptr, nullptr, nullptr, nullptr, &indirect, nullptr), 0);
    EXPECT_TRUE(indirect);
    // without the certificate, the serial number alone decides
    PCertListProcess q;
    ASSERT_EQ(q.parseCertList(crl, &other, nullptr), 0) << chain(q);
    EXPECT_EQ(q.isRevoked(serial, &revoked, nullptr), 0);
    EXPECT_TRUE(revoked);
}

TEST(PCertListProcess, UnknownCriticalEntryExtensionMakesTheCrlUnusable) {
    B514Q::ByteString crl = qxtest::bsOf(qxtest::readFile(kPkits + "crls/UnknownCRLEntryExtensionCACRL.crl"));
    B514Q::ByteString ca = qxtest::bsOf(qxtest::readFile(kPkits + "certs/UnknownCRLEntryExtensionCACert.crt"));
    PCertListProcess p;
    ASSERT_EQ(p.parseCertList(crl, &ca, nullptr), 0) << chain(p);
    B514Q::ByteString absent = qxtest::bsHex("7fffffff");
    bool revoked = true;
    EXPECT_EQ(p.isRevoked(absent, &revoked, nullptr), 6);  // whatever the serial
    EXPECT_TRUE(has(chain(p), "critical) is UNKNOWN")) << chain(p);
    B514Q::ByteString serial;
    int withExtension = -1;
    for (int i = 0; i < p.getRevokedCertificateCount(); ++i)
        if (p.getRevokedCertificate(i, &serial, nullptr, nullptr, nullptr, nullptr, nullptr) == 19) withExtension = i;
    EXPECT_GE(withExtension, 0);
}

TEST(PCertListProcess, LookUpsBeforeAParse) {
    PCertListProcess p;
    B514Q::ByteString serial = qxtest::bsHex("01");
    bool revoked = true;
    EXPECT_EQ(p.isRevoked(serial, &revoked, nullptr), 1);
    EXPECT_EQ(p.getRevokedCertificateCount(), 0);
    EXPECT_EQ(p.getRevokedCertificate(0, &serial, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    B514Q::ByteString v;
    EXPECT_EQ(p.getCRLNumber(&v), 0x1000);
    EXPECT_EQ(p.getExtension(0, &v), 2);
    EXPECT_EQ(p.getExtension(-1, &v), 1);
}

// ---- extension getters --------------------------------------------------------------

TEST(PCertListProcess, ExtensionGetters) {
    B514Q::ByteString crl = fixture("crl"), ca = fixture("ca"), ee = fixture("ee_good");
    PCertListProcess p;
    ASSERT_EQ(p.parseCertList(crl, &ca, &ee), 0) << chain(p);
    EXPECT_EQ(p.getVersion(), 1);
    B514Q::ByteString issuer;
    p.getIssuer(&issuer);
    EXPECT_TRUE(has(textOf(issuer), "Crl Test CA")) << textOf(issuer);
    long thisUpdate = 0, nextUpdate = 0;
    p.getThisUpdate(&thisUpdate);
    p.getNextUpdate(&nextUpdate);
    EXPECT_EQ(thisUpdate, 1767225600L);  // 2026-01-01
    EXPECT_EQ(nextUpdate, 2082758400L);  // 2036-01-01
    B514Q::ByteString alg, sig;
    p.getSignature(&alg, &sig);
    EXPECT_EQ(textOf(alg), "1 2 840 113549 1 1 11");
    EXPECT_EQ(sig.getLength(), 256);

    // crlNumber 4096 (openssl's crlnumber file held 1000 hex)
    B514Q::ByteString number;
    EXPECT_EQ(p.getCRLNumber(&number), 0) << chain(p);
    EXPECT_EQ(hexOf(number), "1000");
    // the key identifier equals the CA's subjectKeyIdentifier (openssl x509 -ext)
    std::string ski;
    ASSERT_EQ(qxtest::openssl("x509 -inform DER -in " + qxtest::shq(path("ca")) + " -noout -ext subjectKeyIdentifier", &ski), 0);
    B514Q::ByteString keyId, akiIssuer, akiSerial;
    EXPECT_EQ(p.getAuthorityKeyIdentifier(&keyId, &akiIssuer, &akiSerial), 0) << chain(p);
    std::string skiHex;
    for (char ch : ski.substr(ski.find('\n') + 1))
        if (isxdigit(static_cast<unsigned char>(ch))) skiHex += static_cast<char>(tolower(ch));
    EXPECT_EQ(hexOf(keyId), skiHex);
    EXPECT_TRUE(has(textOf(akiIssuer), "Crl Test CA"));
    EXPECT_EQ(hexOf(akiSerial), "01");

    B514Q::ByteString dpName, someReasons;
    bool user = true, caOnly = true, indirect = true, attr = true;
    EXPECT_EQ(p.getIssuingDistributionPoint(&dpName, &user, &caOnly, &someReasons, &indirect, &attr), 0) << chain(p);
    EXPECT_TRUE(has(textOf(dpName), "http://crl.example.test/ca.crl"));
    EXPECT_FALSE(user || caOnly || indirect || attr);
    EXPECT_EQ(someReasons.getLength(), 0);

    B514Q::ByteString v;
    EXPECT_EQ(p.getDeltaCRLIndicator(&v), 0x1000);
    EXPECT_TRUE(has(chain(p), "DeltaCRLIndicator dose not exist."));
    EXPECT_EQ(p.getFreshestCRL(&v), 0x1000);
    EXPECT_EQ(p.getIssuerAltName(&v), 0x1000);
    EXPECT_EQ(p.getExtension(15, &v), 1);
    EXPECT_TRUE(has(chain(p), "The Index(15) is more or equal than CRL_EXTENSION_MAX_CNT(15)"));
    EXPECT_EQ(p.getExtension(5, &v), 2);
    long t = 0;
    EXPECT_EQ(p.getBaseUpdate(&t), 3);
    EXPECT_EQ(p.getDeltaInformation(&v, &t), 4);
    OrderedListSyntax order;
    EXPECT_EQ(p.getOrderedList(&order), 3);
    EXPECT_EQ(p.getCRLStreamIdentifier(&v), 4);
    EXPECT_EQ(p.getStatusReferral(&v), 2);
    EXPECT_EQ(p.getCRLScope(&v), 2);
    EXPECT_TRUE(has(chain(p), "The CrlScope is not supported."));

    // a CRL without extensions answers 4096 for each slot getter
    B514Q::ByteString v1 = fixture("crl_v1");
    PCertListProcess q;
    ASSERT_EQ(q.parseCertList(v1, &ca, nullptr), 0) << chain(q);
    EXPECT_EQ(q.getVersion(), 0);
    EXPECT_EQ(q.getCRLNumber(&v), 0x1000);
    EXPECT_TRUE(has(chain(q), "CrlNumber dose not exist."));
    EXPECT_EQ(q.getAuthorityKeyIdentifier(&v, &v, &v), 0x1000);

    // a non-critical issuerAltName unlike the CA's (which has none) is kept
    B514Q::ByteString noaki = fixture("crl_noaki");
    PCertListProcess r;
    ASSERT_EQ(r.parseCertList(noaki, &ca, nullptr), 0) << chain(r);
    EXPECT_EQ(r.getIssuerAltName(&v), 0);
    EXPECT_TRUE(has(textOf(v), "crl@example.test"));
}

// A reused object: the extension table of an earlier CRL does not answer for
// a later one without extensions.
TEST(PCertListProcess, SecondParseStartsAfresh) {
    B514Q::ByteString crl = fixture("crl"), v1 = fixture("crl_v1"), ca = fixture("ca");
    PCertListProcess p;
    ASSERT_EQ(p.parseCertList(crl, &ca, nullptr), 0) << chain(p);
    bool revoked = false;
    B514Q::ByteString serial = qxtest::bsHex("1001");
    EXPECT_EQ(p.isRevoked(serial, &revoked, nullptr), 0);
    EXPECT_TRUE(revoked);
    ASSERT_EQ(p.parseCertList(v1, &ca, nullptr), 0) << chain(p);
    B514Q::ByteString v;
    EXPECT_EQ(p.getCRLNumber(&v), 0x1000);
    EXPECT_EQ(p.isRevoked(serial, &revoked, nullptr), 0);
    EXPECT_FALSE(revoked);
    B514Q::ByteString sub = signedSerial("subca");
    EXPECT_EQ(p.isRevoked(sub, &revoked, nullptr), 0);
    EXPECT_TRUE(revoked);
}

// ---- 100,000 entries ----------------------------------------------------------------

TEST(PCertListProcess, HundredThousandEntries) {
    qxtest::TempDir dir;
    ASSERT_EQ(qxtest::runCommand("bash " + qxtest::shq(std::string(QX_SOURCE_DIR) + "/scripts/make_fixtures.sh") + " " +
                                 qxtest::shq(dir.path()) + " 100000 >/dev/null 2>&1"),
              0);
    std::string text;
    ASSERT_EQ(qxtest::runCommand("openssl crl -inform DER -in " + qxtest::shq(dir.file("crl.der")) +
                                     " -noout -text | sed -n 's/^ *Serial Number: //p'",
                                 &text),
              0);
    std::vector<std::string> serials;
    std::istringstream in(text);
    for (std::string s; std::getline(in, s);) serials.push_back(s);
    ASSERT_EQ(serials.size(), 100000u);

    B514Q::ByteString crl = qxtest::bsOf(qxtest::readFile(dir.file("crl.der")));
    B514Q::ByteString ca = qxtest::bsOf(qxtest::readFile(dir.file("ca.der")));
    PCertListProcess p;
    ASSERT_EQ(p.parseCertList(crl, &ca, nullptr), 0) << chain(p);
    ASSERT_EQ(p.getRevokedCertificateCount(), 100000);
    for (size_t i : {size_t(0), size_t(49999), size_t(50001), size_t(99999)}) {
        // openssl prints the magnitude; the content octets carry a sign octet
        // when the top bit is set
        std::vector<uint8_t> bytes = qxtest::hexv(serials[i]);
        if (bytes[0] & 0x80) bytes.insert(bytes.begin(), 0x00);
        B514Q::ByteString serial = qxtest::bsOf(bytes);
        bool revoked = false;
        int index = -1;
        ASSERT_EQ(p.isRevoked(serial, &revoked, &index), 0) << chain(p);
        EXPECT_TRUE(revoked) << serials[i];
        EXPECT_EQ(index, static_cast<int>(i));
        B514Q::ByteString got;
        ASSERT_EQ(p.getRevokedCertificate(index, &got, nullptr, nullptr, nullptr, nullptr, nullptr), 0) << chain(p);
        EXPECT_EQ(upperHex(got), serials[i]);
    }
    for (const char* absent : {"00", "0186a1", "7fffffffffff", "00ffffffffffffffffffffff"}) {
        B514Q::ByteString serial = qxtest::bsHex(absent);
        bool revoked = true;
        ASSERT_EQ(p.isRevoked(serial, &revoked, nullptr), 0);
        EXPECT_FALSE(revoked) << absent;
    }
}

}  // namespace
