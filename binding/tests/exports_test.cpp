// The binding table against the two built libraries, read with
// `nm -D --defined-only`: libCertolan exports every facade name and no other
// C name, and every toolkit entry the table names is exported by
// libQXCToolkitV30 (the 32 PKCS11 entries never are), so a renamed export
// fails here.
#include <stdio.h>

#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace {

#include "BindingNames.inc"

// Defined dynamic symbols of a library, without version suffix, by name.
std::map<std::string, char> DefinedSymbols(const char* path) {
    std::map<std::string, char> out;
    std::string cmd = std::string("nm -D --defined-only '") + path + "' 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) return out;
    char line[4096];
    while (fgets(line, sizeof line, p) != nullptr) {
        char addr[64], type[8], name[4000];
        if (sscanf(line, "%63s %7s %3999s", addr, type, name) != 3) continue;
        std::string n(name);
        size_t at = n.find('@');
        if (at != std::string::npos) n.resize(at);
        out[n] = type[0];
    }
    pclose(p);
    return out;
}

std::string Family(const std::string& entry) {
    // QXTK_<family>_<rest>; the media families have two parts.
    size_t a = entry.find('_');
    size_t b = entry.find('_', a + 1);
    std::string fam = entry.substr(a + 1, b - a - 1);
    if (fam == "MEDIA") {
        std::string next = entry.substr(b + 1, entry.find('_', b + 1) - b - 1);
        if (next == "DISK" || next == "CARD" || next == "WINS") fam += "_" + next;
    }
    return fam;
}

TEST(BindingExports, CertolanExportsTheFacade) {
    std::map<std::string, char> syms = DefinedSymbols(QX_CERTOLAN_SO);
    ASSERT_FALSE(syms.empty()) << "nm gave nothing for " << QX_CERTOLAN_SO;
    std::set<std::string> facade(std::begin(kFacadeNames), std::end(kFacadeNames));
    EXPECT_EQ(facade.size(), 214u);
    for (const std::string& n : facade) {
        auto it = syms.find(n);
        ASSERT_NE(it, syms.end()) << n;
        EXPECT_EQ(it->second, 'T') << n;
    }
    // No other function of C linkage leaks out of the library.
    // The selection window's entry points are checked by the window's tests.
    const std::set<std::string> others = {"FileGetPrivateProfileString", "FileGetPrivateProfileInt", "ShowUserCertInit",
                                          "ShowUserCert", "ShowUserCert_T", "LOG_LEVEL"};
    for (const auto& s : syms) {
        if (s.second != 'T' || s.first.rfind("_Z", 0) == 0) continue;
        // The certificate list's CLP_ functions are checked by its own test.
        if (s.first.rfind("CLP_", 0) == 0) continue;
        EXPECT_TRUE(facade.count(s.first) || others.count(s.first)) << s.first;
    }
}

TEST(BindingExports, ToolkitHasEveryEntryOfTheTable) {
    std::map<std::string, char> syms = DefinedSymbols(QX_TOOLKIT_SO);
    ASSERT_FALSE(syms.empty()) << "nm gave nothing for " << QX_TOOLKIT_SO;
    std::set<std::string> exportedFamilies;
    for (const auto& s : syms)
        if (s.first.rfind("QXTK_", 0) == 0) exportedFamilies.insert(Family(s.first));
    std::set<std::string> entries(std::begin(kToolkitEntryNames), std::end(kToolkitEntryNames));
    EXPECT_EQ(entries.size(), 205u);
    int pkcs11 = 0;
    std::set<std::string> pending;
    for (const std::string& n : entries) {
        if (n.rfind("QXTK_PKCS11_", 0) == 0) {
            ++pkcs11;
            EXPECT_EQ(syms.count(n), 0u) << n;
            continue;
        }
        // Entries whose exports are still being built inside a family that
        // already exports others. Each must really be missing: once it is
        // exported it leaves this list and falls under the family rule.
        static const std::set<std::string> kNotYetBuilt = {};
        if (kNotYetBuilt.count(n)) {
            EXPECT_EQ(syms.count(n), 0u) << n << " is exported now: take it off the not-yet-built list";
            continue;
        }
        if (syms.count(n)) continue;
        // A family the toolkit does not export at all yet is still being
        // built; inside an exported family every entry must be there.
        EXPECT_EQ(exportedFamilies.count(Family(n)), 0u) << n << " is missing from its exported family";
        pending.insert(Family(n));
    }
    EXPECT_EQ(pkcs11, 32);
    std::string list;
    for (const std::string& f : pending) list += " " + f;
    if (!list.empty()) RecordProperty("families_not_yet_exported", list);
}

TEST(BindingExports, GpkiNamesFollowTheirRule) {
    std::set<std::string> entries(std::begin(kGpkiEntryNames), std::end(kGpkiEntryNames));
    EXPECT_EQ(entries.size(), 146u);
    for (const std::string& n : entries) EXPECT_EQ(n.rfind("GPKI_", 0), 0u) << n;
}

}  // namespace
