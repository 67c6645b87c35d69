// The public path-validation suite (PKITS) through the RFC 3280 validator and
// the CRL checks (PCertListProcess) run as the certificate-verification
// export runs them: the expected verdict of every case comes from the suite's
// own table. A few cases differ from the suite by design; they are listed
// with the reason and must keep differing.
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CaseName.h"
#include "PathTestUtil.h"
#include "RevocationTestUtil.h"

namespace {

const std::string kDir = std::string(QX_VECTORS_DIR) + "/pkits/";

struct PkitsCase {
    std::string name;  // the suite's number, e.g. "4.8.1/2"
    bool valid;
    std::vector<std::string> chain;
    std::vector<std::string> crls;
    qxpath::PathInputs inputs;
};

enum class Treatment { Run, Differs };

struct Exception {
    Treatment treatment;
    const char* reason;
};

std::string sectionOf(const std::string& name) {
    const size_t first = name.find('.');
    const size_t second = name.find('.', first + 1);
    return name.substr(0, second);
}

std::string numberOf(const std::string& name) { return name.substr(0, name.find('/')); }

Exception treatmentOf(const std::string& name) {
    static const std::map<std::string, Exception> kExceptions = {
        {"4.1.4", {Treatment::Differs, "DSA keys are not in the engine: the signature does not verify"}},
        {"4.1.5", {Treatment::Differs, "DSA keys are not in the engine; parameters are not inherited either"}},
        {"4.2.8", {Treatment::Differs, "a certificate must not expire after its issuer (profile rule)"}},
        {"4.13.19", {Treatment::Differs, "self-issued certificates are held to the name constraints too"}},
        {"4.14.4", {Treatment::Differs, "a distribution point named relative to the CRL issuer never matches"}},
        {"4.14.5", {Treatment::Differs, "a distribution point named relative to the CRL issuer never matches"}},
        {"4.14.7", {Treatment::Differs, "a distribution point named relative to the CRL issuer never matches"}},
        {"4.14.29", {Treatment::Differs, "a distribution point named relative to the CRL issuer never matches"}},
        {"4.14.18", {Treatment::Differs, "a CRL for some reasons only is refused: no complete CRL"}},
        {"4.14.19", {Treatment::Differs, "a CRL for some reasons only is refused: no complete CRL"}},
        {"4.15.4", {Treatment::Differs, "pairing a delta CRL with its base is the caller's: the delta is never complete"}},
        {"4.15.5", {Treatment::Differs, "pairing a delta CRL with its base is the caller's: the delta is never complete"}},
    };
    auto it = kExceptions.find(numberOf(name));
    return it == kExceptions.end() ? Exception{Treatment::Run, ""} : it->second;
}

std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::stringstream ss(s);
    std::string item;
    while (std::getline(ss, item, sep))
        if (!item.empty()) out.push_back(item);
    return out;
}

std::vector<PkitsCase> loadCases() {
    std::vector<PkitsCase> cases;
    std::ifstream in(kDir + "cases.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> f = split(line, ' ');
        if (f.size() < 4) continue;
        PkitsCase c;
        c.name = f[0];
        c.valid = f[1] == "valid";
        c.chain = split(f[2], ',');
        if (f[3] != "-") c.crls = split(f[3], ',');
        for (size_t i = 4; i < f.size(); ++i) {
            const std::string& s = f[i];
            if (s.rfind("initial-policies=", 0) == 0)
                c.inputs.initialPolicies = split(s.substr(17), ',');
            else if (s == "explicit-policy")
                c.inputs.explicitPolicy = true;
            else if (s == "inhibit-mapping")
                c.inputs.inhibitMapping = true;
            else if (s == "inhibit-any")
                c.inputs.inhibitAny = true;
        }
        cases.push_back(c);
    }
    return cases;
}

// The code an invalid case must end with, where the suite's section names
// one check: a category code, or for a bad signature the step that found it.
int expectedCategory(const PkitsCase& c) {
    const std::string section = sectionOf(c.name);
    const std::string number = numberOf(c.name);
    if (number == "4.1.2") return 4;  // basic processing of the CA
    if (number == "4.1.3") return 6;  // basic processing of the end certificate
    // 4.2.2's end certificate also outlives its CA, which is checked first.
    if (number == "4.2.1" || number == "4.2.2" || number == "4.2.5") return 0x1001;
    if (number == "4.2.6" || number == "4.2.7") return 0x1002;
    if (number == "4.6.2" || number == "4.6.3") return 0x1004;
    if (number == "4.7.1" || number == "4.7.2") return 0x1003;
    if (section == "4.8" || section == "4.9" || section == "4.10" || section == "4.11" || section == "4.12")
        return 0x1006;
    if (section == "4.13") return 0x1005;
    return 0;
}

class Pkits : public ::testing::TestWithParam<PkitsCase> {};

void PrintTo(const PkitsCase& c, std::ostream* os) { *os << c.name; }

TEST_P(Pkits, Verdict) {
    const PkitsCase& c = GetParam();
    const Exception ex = treatmentOf(c.name);

    std::vector<B514Q::ByteString> certs;
    for (const std::string& n : c.chain) {
        certs.push_back(qxpath::fileBytes(kDir + "certs/" + n + ".crt"));
        ASSERT_GT(certs.back().getLength(), 0) << n;
    }
    B514Q::ByteString ee = certs.back();
    std::vector<B514Q::ByteString> cas(certs.begin(), certs.end() - 1);
    PRFC3280_PathValidation path;
    const qxpath::PathOutcome out = qxpath::runPath(certs.front(), cas, ee, c.inputs, &path);

    // Every case composes: where no key verifies a signature, the issuer the
    // key identifiers name is taken, and validation refuses the signature.
    ASSERT_EQ(out.composeCode, 0) << out.errorInfo;
    EXPECT_TRUE(out.trusted);
    qxrev::CaseData data;
    data.anchor = certs.front();
    data.certs = cas;
    data.time = c.inputs.validationTime;
    for (const std::string& n : c.crls) {
        data.crls.push_back(qxpath::fileBytes(kDir + "crls/" + n + ".crl"));
        ASSERT_GT(data.crls.back().getLength(), 0) << n;
    }
    const std::string revocation = out.valid() ? qxrev::checkPath(data, path, 0) : "";
    const bool valid = out.valid() && revocation.empty();
    const std::string why = out.valid() ? revocation : "code " + std::to_string(out.verifyCode) + ": " + out.errorInfo;
    if (ex.treatment == Treatment::Differs) {
        EXPECT_NE(valid, c.valid) << "known difference (" << ex.reason << ") no longer shows: " << why;
        return;
    }
    EXPECT_EQ(valid, c.valid) << why;
    const int category = expectedCategory(c);
    if (!c.valid && category != 0) {
        EXPECT_EQ(out.verifyCode, category) << out.errorInfo;
    }
}

INSTANTIATE_TEST_SUITE_P(Suite, Pkits, ::testing::ValuesIn(loadCases()),
                         [](const ::testing::TestParamInfo<PkitsCase>& info) {
                             return "t" + qxtest::nameOf(info.param.name);
                         });

// 4.1.6 is invalid in the suite and here, but for the same reason as 4.1.4:
// the DSA signature cannot be checked at all. The path is composed all the
// same, and validation refuses the end certificate's signature.
TEST(PkitsDsa, InvalidSignatureFailsAtTheEndCertificate) {
    std::vector<B514Q::ByteString> certs;
    for (const char* n : {"TrustAnchorRootCertificate", "DSACACert", "InvalidDSASignatureTest6EE"})
        certs.push_back(qxpath::fileBytes(kDir + "certs/" + n + ".crt"));
    std::vector<B514Q::ByteString> cas(certs.begin(), certs.end() - 1);
    const qxpath::PathOutcome out = qxpath::runPath(certs.front(), cas, certs.back(), qxpath::PathInputs());
    ASSERT_EQ(out.composeCode, 0) << out.errorInfo;
    EXPECT_EQ(out.verifyCode, 6) << out.errorInfo;
}

}  // namespace
