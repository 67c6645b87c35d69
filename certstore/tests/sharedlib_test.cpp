// The exports of libCertolan: the profile reader resolved by name, CUtil and
// CBinary through the shared library (this program links nothing else of the
// certificate manager), every CUtil member exported and the internals kept
// inside.
#include <dlfcn.h>

#include <cstdio>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "LibFile.h"
#include "Util.h"

namespace {

// The exports take plain char*, so the const is cast away for text they only read. The pointer
// belongs to s: with a temporary argument it is valid until the end of the calling statement.
char* txt(const std::string& s) { return const_cast<char*>(s.c_str()); }

// Runs cmd in a shell and gathers its output lines as a set, so repeated names collapse into one.
// If the shell cannot be started the set is empty, and the caller has to notice that.
std::set<std::string> symbols(const std::string& cmd) {
    std::set<std::string> out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char line[4096];
    while (std::fgets(line, sizeof line, p)) {
        std::string s(line);
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
        // nm -D may append a symbol version, so "name@@V1" is stored as "name" and compares equal
        // to the name taken from the objects.
        size_t at = s.find('@');
        out.insert(at == std::string::npos ? s : s.substr(0, at));
    }
    pclose(p);
    return out;
}

TEST(Certolan, ProfileReaderResolvesByName) {
    // RTLD_NOW resolves undefined functions at load time, so a missing dependency fails here with
    // a dlerror text and not at a later call.
    void* h = dlopen(QX_CERTOLAN_SO, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(h, nullptr) << dlerror();
    using ReadString = int (*)(char*, char*, char*, char*, int, char*);
    using ReadInt = int (*)(char*, char*, int, char*);
    auto rs = reinterpret_cast<ReadString>(dlsym(h, "FileGetPrivateProfileString"));
    auto ri = reinterpret_cast<ReadInt>(dlsym(h, "FileGetPrivateProfileInt"));
    ASSERT_NE(rs, nullptr);
    ASSERT_NE(ri, nullptr);
    std::string file = std::string(QX_TEST_DATA_DIR) + "/profile/ints.ini";
    char out[32];
    // The return value is the length of the copied text: "-17" gives 3.
    EXPECT_EQ(rs(txt("Num"), txt("I2"), txt(""), out, sizeof out, txt(file)), 3);
    EXPECT_STREQ(out, "-17");
    EXPECT_EQ(ri(txt("Num"), txt("I1"), 0, txt(file)), 42);
    // C++ members are looked up by their mangled names: here CUtil::BinaryMid(CBinary, CBinary*,
    // int, int), then the constructor CUtil(int, char*). Changing a parameter type changes the
    // name and fails the lookup.
    EXPECT_EQ(dlsym(h, "_ZN5CUtil9BinaryMidE7CBinaryPS0_ii") != nullptr, true);
    EXPECT_EQ(dlsym(h, "_ZN5CUtilC1EiPc") != nullptr, true);
    // internals stay inside
    EXPECT_EQ(dlsym(h, "_ZN11ConvertUTF87ksc2uniE"), nullptr);
    EXPECT_EQ(dlsym(h, "_ZN13CCertStoreEnv8SetClockEPFlvE"), nullptr);
    EXPECT_EQ(dlsym(h, "StrTrimString"), nullptr);
    dlclose(h);
}

TEST(Certolan, UtilThroughTheSharedLibrary) {
    CUtil util(1, txt(QX_TEST_DATA_DIR));
    char out[64];
    util.GetLanguageUIText(util.m_szLanguageFile, txt("DLG_CERVIEWNORAL_KEYUSAGE_CRLSIGN"), sizeof out, out);
    EXPECT_EQ(std::string(out).substr(0, 4), "CRL ");
    CBinary src(txt("0123456789"), 10);
    CBinary mid;
    util.BinaryMid(src, &mid, 3, 4);
    EXPECT_STREQ(mid.toString(), "3456");
    char file[] = QX_TEST_DATA_DIR "/profile/blanks.ini";
    EXPECT_EQ(FileGetPrivateProfileString(txt("Sec"), txt("Key2"), txt(""), out, sizeof out, file), 2);
}

TEST(Certolan, EveryUtilMemberIsExported) {
    // Keeps global code symbols of CUtil and strips address and type letter, leaving the demangled
    // signature. The complete and base variants of a constructor demangle to the same text, so the
    // set holds one entry for both.
    std::set<std::string> built =
        symbols(std::string("nm -C --defined-only ") + QX_CERTSTORE_OBJECTS +
                " 2>/dev/null | grep ' T CUtil::' | sed 's/^[0-9a-f]* T //'");
    std::set<std::string> exported =
        symbols(std::string("nm -D -C --defined-only ") + QX_CERTOLAN_SO + " | sed 's/^[0-9a-f]* [A-Za-z] //'");
    // An empty list would let the loop below pass without comparing anything, for example when nm
    // fails with its errors discarded.
    ASSERT_GT(built.size(), 45u);  // every member, constructors and destructor counted once
    for (const std::string& s : built) EXPECT_TRUE(exported.count(s)) << s;
    EXPECT_TRUE(exported.count("FileGetPrivateProfileString"));
    EXPECT_TRUE(exported.count("FileGetPrivateProfileInt"));
    // The search covers the whole demangled signature, so an exported function that merely takes
    // one of these types as a parameter fails as well.
    for (const std::string& s : exported) {
        EXPECT_EQ(s.find("ConvertUTF8"), std::string::npos) << s;
        EXPECT_EQ(s.find("CCertStoreEnv"), std::string::npos) << s;
        EXPECT_EQ(s.find("CLoadDISK"), std::string::npos) << s;
    }
}

}  // namespace
