// The name lists and the policy filter list of both list loaders, from the
// fixture files of data/names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "LoadDISK.h"
#include "LoadMemory.h"
#include "StoreFixture.h"

using namespace storefx;

namespace {

// Checks how the two list loaders turn name files and a policy filter text into lists in memory.
// The constructor fixes the file paths from a language number and a directory, SetInitalize reads
// the name lists, and SetPolicyIDS separately splits m_LoadOpt.szPolicyOIDs. Counts are asserted
// before entries are indexed, since a shorter list would be read past its end. Failures are told
// apart by code, and in the log by the method that met them.
char* txt(const char* s) { return const_cast<char*>(s); }

TEST(NameList, PolicyFileEdgeCases) {
    CLoadDISK disk(1, txt(Data("names/ok").c_str()));
    ASSERT_EQ(disk.SetInitalize(), 0);
    // Three lines without a final newline: two entries, the CR kept, blanks
    // for dots.
    ASSERT_EQ(disk.m_nPolicyNameCount, 2);
    EXPECT_STREQ(disk.m_pPolicyNames[0].szOID, "1 2 410 200004 5 2 1 2");
    EXPECT_STREQ(disk.m_pPolicyNames[0].szName, "yessign personal\r");
    EXPECT_STREQ(disk.m_pPolicyNames[1].szOID, "1 2 410 100001 5 3 1 3");
    EXPECT_STREQ(disk.m_pPolicyNames[1].szName, "GPKI user");
    ASSERT_EQ(disk.m_nIssuerCount, 2);
    // Each issuer entry is a pair of texts: column 0 is the issuer's name, column 1 the display
    // name that a loaded record carries in szIssuerName.
    EXPECT_STREQ(disk.m_pIssuerNames[1][0], "YESSIGNCA CLASS 2");
    EXPECT_STREQ(disk.m_pIssuerNames[1][1], "Yessign Display");
}

// An OID is cut to 29 characters, here just behind the blank after 99999. The name that follows is
// still read whole, so the cut does not shift the next field.
TEST(NameList, LongOidCutAtField) {
    CLoadDISK disk(1, txt(Data("names/noissuer").c_str()));
    ASSERT_EQ(disk.SetInitalize(), 0);
    ASSERT_EQ(disk.m_nPolicyNameCount, 2);
    EXPECT_EQ(std::string(disk.m_pPolicyNames[1].szOID), std::string("1 2 410 200004 5 2 1 2 99999 88888 77777").substr(0, 29));
    EXPECT_STREQ(disk.m_pPolicyNames[1].szName, "long oid");
    // No issuer file: an empty list and no error.
    EXPECT_EQ(disk.m_nIssuerCount, 0);
    // The pointer stays null for an empty list, so m_nIssuerCount has to be looked at before any
    // entry.
    EXPECT_EQ(disk.m_pIssuerNames, nullptr);
}

// One directory and language, with the code expected from each loader in a column of its own.
struct InitCase {
    const char* name;
    const char* dir;
    int language;
    int disk;
    int memory;
};
// gtest finds PrintTo by argument type and prints the case's name instead of the raw bytes of the
// struct.
void PrintTo(const InitCase& c, std::ostream* os) { *os << c.name; }

class NameListInit : public ::testing::TestWithParam<InitCase> {};

// Both loaders read the same directory independently, so a change made to only one of them shows
// up as a mismatch here.
TEST_P(NameListInit, Answers) {
    const InitCase& c = GetParam();
    std::string dir = Data(c.dir);
    CLoadDISK disk(c.language, txt(dir.c_str()));
    EXPECT_EQ(disk.SetInitalize(), c.disk);
    CLoadMemory mem(c.language, txt(dir.c_str()));
    EXPECT_EQ(mem.SetInitalize(), c.memory);
}

// names/ok appears twice: its files are found with language 1, while language 2 looks for English
// files that are not there and answers 1100. A missing issuer file alone is no error, but an
// issuer without a name is.
INSTANTIATE_TEST_SUITE_P(Files, NameListInit,
                         ::testing::Values(InitCase{"ok", "names/ok", 1, 0, 0},
                                           InitCase{"issuerWithoutName", "names/noname", 1, 1100, 1100},
                                           InitCase{"noIssuerFile", "names/noissuer", 1, 0, 0},
                                           InitCase{"emptyPolicyFile", "names/empty", 1, 1102, 1102},
                                           InitCase{"englishFilesMissing", "names/ok", 2, 1100, 1100},
                                           InitCase{"noDirectory", "names/absent", 1, 1100, 1100}),
                         [](const ::testing::TestParamInfo<InitCase>& i) { return std::string(i.param.name); });

// Reading stops at the entry that lacks its name. Earlier entries stay filled, the failing one
// reads as empty text, and m_binErrInfo holds the message.
TEST(NameList, IssuerWithoutNameKeepsEarlierEntries) {
    CLoadDISK disk(1, txt(Data("names/noname").c_str()));
    EXPECT_EQ(disk.SetIssuerNameList(), 1100);
    EXPECT_STREQ(disk.m_pIssuerNames[0][0], "A CA");
    EXPECT_STREQ(disk.m_pIssuerNames[0][1], "A");
    EXPECT_STREQ(disk.m_pIssuerNames[1][0], "");
    EXPECT_STREQ(disk.m_binErrInfo.m_pData, "read fail( Isser_info,name info)");
}

// Only the constructors run, so the directory need not exist. Language 2 selects the ENG names; 7,
// which is neither 1 nor 2, gets the KOR names.
TEST(NameList, PathsByLanguage) {
    CLoadDISK en(2, txt("/lib/dir"));
    EXPECT_STREQ(en.m_szPolicyFile, "/lib/dir/Policy_ENG.conf");
    EXPECT_STREQ(en.m_szIssuerFile, "/lib/dir/Issuer_ENG.conf");
    EXPECT_STREQ(en.m_szLanguageFile, "/lib/dir/ENG.ini");
    CLoadMemory ko(7, txt("/lib/dir"));
    EXPECT_STREQ(ko.m_szPolicyFile, "/lib/dir/Policy_KOR.conf");
    EXPECT_STREQ(ko.m_szIssuerFile, "/lib/dir/Issuer_KOR.conf");
    EXPECT_STREQ(ko.m_szLanguageFile, "/lib/dir/KOR.ini");
    EXPECT_EQ(ko.m_nCertCount, 0);
    EXPECT_EQ(en.m_nMediaType, CERTLIST_MEDIA_HOME);
}

struct FilterCase {
    const char* name;
    const char* text;
    std::vector<std::string> items;
};
void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.name; }

class PolicyFilter : public ::testing::TestWithParam<FilterCase> {};

// The count returned by ParsingPolicyIDS and the one that SetPolicyIDS stores must both equal the
// number of items. No name files are needed for this, so the loader is built without a directory.
TEST_P(PolicyFilter, Items) {
    const FilterCase& c = GetParam();
    CLoadDISK disk;
    std::snprintf(disk.m_LoadOpt.szPolicyOIDs, sizeof disk.m_LoadOpt.szPolicyOIDs, "%s", c.text);
    EXPECT_EQ(disk.ParsingPolicyIDS(disk.m_LoadOpt.szPolicyOIDs, false), static_cast<int>(c.items.size()));
    ASSERT_EQ(disk.SetPolicyIDS(), 0);
    ASSERT_EQ(disk.m_nPolicyIDCount, static_cast<int>(c.items.size()));
    for (size_t i = 0; i < c.items.size(); ++i) EXPECT_EQ(std::string(disk.m_pPolicyIDs[i].szOID), c.items[i]);
    if (c.items.empty()) {
        EXPECT_EQ(disk.m_pPolicyIDs, nullptr);
    }
}

// A bar ends an item, and text behind the last bar is one more, so "1 2 3|" and "1 2 3" both give
// a single item. A bar with nothing before it still yields an empty item. An item keeps at most 39
// characters: the 43 digits of cutAt39 lose their last four.
INSTANTIATE_TEST_SUITE_P(
    Texts, PolicyFilter,
    ::testing::Values(FilterCase{"empty", "", {}}, FilterCase{"oneWithBar", "1 2 3|", {"1 2 3"}},
                      FilterCase{"oneWithoutBar", "1 2 3", {"1 2 3"}},
                      FilterCase{"twoLastWithoutBar", "1 2 3|4 5 6", {"1 2 3", "4 5 6"}},
                      FilterCase{"emptyMiddle", "1||2|", {"1", "", "2"}}, FilterCase{"onlyBar", "|", {""}},
                      FilterCase{"cutAt39", "1234567890123456789012345678901234567890123|",
                                 {"123456789012345678901234567890123456789"}}),
    [](const ::testing::TestParamInfo<FilterCase>& i) { return std::string(i.param.name); });

// A second filter text replaces the whole list and its count.
TEST(NameList, SecondFilterReplacesFirst) {
    CLoadMemory mem(1, txt(Data("names/ok").c_str()));
    std::snprintf(mem.m_LoadOpt.szPolicyOIDs, sizeof mem.m_LoadOpt.szPolicyOIDs, "%s", "1|");
    ASSERT_EQ(mem.SetPolicyIDS(), 0);
    EXPECT_EQ(mem.m_nPolicyIDCount, 1);
    std::snprintf(mem.m_LoadOpt.szPolicyOIDs, sizeof mem.m_LoadOpt.szPolicyOIDs, "%s", "a|b|c|");
    ASSERT_EQ(mem.SetPolicyIDS(), 0);
    ASSERT_EQ(mem.m_nPolicyIDCount, 3);
    EXPECT_STREQ(mem.m_pPolicyIDs[2].szOID, "c");
    // An empty text clears the list: the three entries from before must not linger in the count.
    mem.m_LoadOpt.szPolicyOIDs[0] = 0;
    ASSERT_EQ(mem.SetPolicyIDS(), 0);
    EXPECT_EQ(mem.m_nPolicyIDCount, 0);
}

// Log lines of the name lists go to the configured log only.
TEST(NameList, LogLines) {
    qxtest::TempDir d;
    std::string log = d.file("names.log");
    CLoadDISK disk(1, txt(Data("names/empty").c_str()));
    // Set before SetInitalize, because the lines are written while the lists are being read.
    std::snprintf(disk.m_szLogPath, sizeof disk.m_szLogPath, "%s", log.c_str());
    EXPECT_EQ(disk.SetInitalize(), 1102);
    CLoadMemory mem(1, txt(Data("names/noname").c_str()));
    std::snprintf(mem.m_szLogPath, sizeof mem.m_szLogPath, "%s", log.c_str());
    EXPECT_EQ(mem.SetInitalize(), 1100);
    // Both loaders were given the same log. Finding the first loader's line after the second has
    // written shows that lines are appended.
    std::vector<uint8_t> bytes = Bytes(log);
    std::string s(bytes.begin(), bytes.end());
    EXPECT_NE(s.find("CLoadDISK::SetPolicyIDNameList() - ERR_FILEREAD_NODATA >> fseek"), std::string::npos) << s;
    EXPECT_NE(s.find("CLoadMemory::SetIssuerNameList() - ERR_LOADCONF"), std::string::npos) << s;
    EXPECT_NE(s.find("read fail( Isser_info,name info)"), std::string::npos) << s;
}

}  // namespace
