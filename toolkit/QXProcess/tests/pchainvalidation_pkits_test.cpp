// The public path-validation suite (PKITS) through the national-profile
// validator, driven as the certificate verification drives it: no particular
// certificate kind, mode 0, no mandatory-extension profile, the given initial
// policies (none: no policy check), the suite's anchor as trusted root.
//
// Every case either ends as the suite says, or its outcome is pinned in
// data/pkits_national.txt with the rule of this profile that explains it. A
// pinned case that starts to agree with the suite fails too: the table must
// then be corrected.
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CaseName.h"
#include "ChainTestUtil.h"

namespace {

const std::string kDir = std::string(QX_VECTORS_DIR) + "/pkits/";

struct PkitsCase {
    std::string name;
    bool valid = false;
    std::vector<std::string> chain;
    std::vector<std::string> policies;
};

struct Pinned {
    std::string outcome;
    std::string reason;
};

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
        for (size_t i = 4; i < f.size(); ++i)
            if (f[i].rfind("initial-policies=", 0) == 0) c.policies = split(f[i].substr(17), ',');
        cases.push_back(c);
    }
    return cases;
}

// case outcome reason...
std::map<std::string, Pinned> loadPinned() {
    std::map<std::string, Pinned> pinned;
    std::ifstream in(std::string(QX_TEST_DATA_DIR) + "/pkits_national.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream ss(line);
        std::string name, outcome, reason;
        ss >> name >> outcome;
        std::getline(ss, reason);
        pinned[name] = {outcome, reason};
    }
    return pinned;
}

class NationalPkits : public ::testing::TestWithParam<PkitsCase> {};

void PrintTo(const PkitsCase& c, std::ostream* os) { *os << c.name; }

TEST_P(NationalPkits, Outcome) {
    const PkitsCase& c = GetParam();
    static const std::map<std::string, Pinned> pinned = loadPinned();
    const std::string section = c.name.substr(0, c.name.find('.', c.name.find('.') + 1));
    if (section == "4.4" || section == "4.14" || section == "4.15")
        GTEST_SKIP() << "revocation by CRL is the caller's check (its certificates are not kept here)";
    std::vector<B514Q::ByteString> certs;
    for (const std::string& n : c.chain) {
        certs.push_back(qxpath::fileBytes(kDir + "certs/" + n + ".crt"));
        ASSERT_GT(certs.back().getLength(), 0) << n;
    }
    B514Q::ByteString ee = certs.back();
    std::vector<B514Q::ByteString> cas(certs.begin(), certs.end() - 1);
    qxchain::ChainInputs in;
    in.initialPolicies = c.policies;
    const qxchain::ChainOutcome out = qxchain::runChain(certs.front(), cas, ee, in);
    const std::string outcome = out.summary();
    const auto it = pinned.find(c.name);
    if (it != pinned.end()) {
        EXPECT_EQ(outcome, it->second.outcome) << "pinned:" << it->second.reason << "\n" << out.errorInfo;
        EXPECT_NE(out.valid(), c.valid) << "the pinned case now agrees with the suite: correct the table";
        return;
    }
    EXPECT_EQ(out.valid(), c.valid) << outcome << ": " << out.errorInfo;
}

INSTANTIATE_TEST_SUITE_P(Suite, NationalPkits, ::testing::ValuesIn(loadCases()),
                         [](const ::testing::TestParamInfo<PkitsCase>& info) {
                             return "t" + qxtest::nameOf(info.param.name);
                         });

}  // namespace
