// ctest-shards: 3
// The public path-validation suite (PKITS) through QXTK_CERT_Verify: the
// chain less its end certificate is the preset CA set, the suite's anchor the
// one trusted root, revocation checking is off, the time 2020-01-01. Every
// case whose verdict needs no revocation status and no initial inhibit
// setting must end as the suite says (valid 0, invalid not 0); the cases
// left out are named below with the reason. Bad signatures are refused by
// path validation, not by path building: 1517 and its text.
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ApiTestUtil.h"
#include "QXToolkit.h"

using apitest::bin;
using apitest::Context;
using apitest::errorTextUtf8;

namespace {

const std::string kDir = std::string(QX_VECTORS_DIR) + "/pkits/";

struct PkitsCase {
    std::string name;
    bool valid = false;
    std::vector<std::string> chain;
    std::vector<std::string> policies;
    bool explicitPolicy = false;
};

void PrintTo(const PkitsCase& c, std::ostream* os) { *os << c.name; }

std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::stringstream ss(s);
    std::string item;
    while (std::getline(ss, item, sep))
        if (!item.empty()) out.push_back(item);
    return out;
}

std::string numberOf(const std::string& name) { return name.substr(0, name.find('/')); }
std::string sectionOf(const std::string& name) { return name.substr(0, name.find('.', name.find('.') + 1)); }

// Cases left out, with the reason.
bool leftOut(const std::string& name) {
    static const std::set<std::string> kRevocationSections = {
        "4.4",   // basic certificate revocation
        "4.14",  // distribution points
        "4.15",  // delta CRLs
    };
    static const std::set<std::string> kCases = {
        // The end certificate is invalid only because it is revoked.
        "4.5.2", "4.5.5", "4.5.7",
        // Invalid only because their CA may not sign the CRL that has to be checked.
        "4.7.4", "4.7.5",
        // DSA keys are not in the engine.
        "4.1.4", "4.1.5",
        // Differ from the suite by design (see the validator's own PKITS test).
        "4.2.8", "4.13.19",
    };
    return kRevocationSections.count(sectionOf(name)) != 0 || kCases.count(numberOf(name)) != 0;
}

// Invalid cases whose code and message are fixed: the path is built, and its
// validation fails on a signature.
struct Refusal {
    unsigned int code;
    const char* message;
};
const std::map<std::string, Refusal> kRefusals = {
    {"4.1.2", {1517, "[QXTK_CERT_Verify] 인증서 경로 검증 실패하였습니다."}},  // CA's signature
    {"4.1.3", {1517, "[QXTK_CERT_Verify] 인증서 경로 검증 실패하였습니다."}},  // end certificate's signature
    {"4.1.6", {1517, "[QXTK_CERT_Verify] 인증서 경로 검증 실패하였습니다."}},  // DSA signature
};

std::vector<PkitsCase> loadCases() {
    std::vector<PkitsCase> cases;
    std::ifstream in(kDir + "cases.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> f = split(line, ' ');
        if (f.size() < 4 || leftOut(f[0])) continue;
        PkitsCase c;
        c.name = f[0];
        c.valid = f[1] == "valid";
        c.chain = split(f[2], ',');
        bool inhibit = false;
        for (size_t i = 4; i < f.size(); ++i) {
            if (f[i].rfind("initial-policies=", 0) == 0) c.policies = split(f[i].substr(17), ',');
            if (f[i] == "explicit-policy") c.explicitPolicy = true;
            if (f[i] == "inhibit-mapping" || f[i] == "inhibit-any") inhibit = true;
        }
        if (!inhibit) cases.push_back(c);
    }
    return cases;
}

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string sequenceOf(const std::vector<std::string>& items) {
    std::string body;
    for (const std::string& i : items) body += i;
    std::string head = "\x30";
    const size_t n = body.size();
    if (n < 0x80) {
        head += static_cast<char>(n);
    } else if (n < 0x10000) {
        head += "\x82";
        head += static_cast<char>(n >> 8);
        head += static_cast<char>(n & 0xFF);
    } else {
        head += "\x83";
        head += static_cast<char>(n >> 16);
        head += static_cast<char>((n >> 8) & 0xFF);
        head += static_cast<char>(n & 0xFF);
    }
    return head + body;
}

class Pkits : public ::testing::TestWithParam<PkitsCase> {};

TEST_P(Pkits, VerdictThroughExport) {
    const PkitsCase& c = GetParam();
    std::vector<std::string> certs;
    for (const std::string& n : c.chain) {
        certs.push_back(fileText(kDir + "certs/" + n + ".crt"));
        ASSERT_FALSE(certs.back().empty()) << n;
    }
    Context ctx;
    std::string anchor = certs.front();
    BINSTR a = bin(anchor);
    ASSERT_EQ(QXTK_CERT_AddTrustedCert(ctx.h, &a), 0u);
    std::string caPubs = sequenceOf(std::vector<std::string>(certs.begin(), certs.end() - 1));
    BINSTR p = bin(caPubs);
    ASSERT_EQ(QXTK_CERT_SetCaPubs(ctx.h, &p), 0u);
    const int range = (!c.policies.empty() || c.explicitPolicy) ? 0x01 : 0x11;
    ASSERT_EQ(QXTK_CERT_SetVerifyEnv1(ctx.h, range, 0, false, nullptr), 0u);
    char when[] = "20200101000000Z";
    ASSERT_EQ(QXTK_CERT_SetVerifyEnv2(ctx.h, when, nullptr, nullptr), 0u);
    std::string policies;
    for (const std::string& o : c.policies) policies += (policies.empty() ? "" : ";") + o;
    std::string ee = certs.back();
    BINSTR e = bin(ee);
    const unsigned int rc =
        QXTK_CERT_Verify(ctx.h, &e, 0, policies.empty() ? nullptr : &policies[0], 0, nullptr, nullptr);
    const auto refusal = kRefusals.find(numberOf(c.name));
    if (c.valid) {
        EXPECT_EQ(rc, 0u) << errorTextUtf8(ctx.h);
    } else if (refusal != kRefusals.end()) {
        EXPECT_EQ(rc, refusal->second.code) << errorTextUtf8(ctx.h);
        EXPECT_EQ(errorTextUtf8(ctx.h).rfind(refusal->second.message, 0), 0u) << errorTextUtf8(ctx.h);
    } else {
        EXPECT_NE(rc, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Suite, Pkits, ::testing::ValuesIn(loadCases()), [](const ::testing::TestParamInfo<PkitsCase>& i) {
    std::string n = "c" + i.param.name;
    for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
});

}  // namespace
