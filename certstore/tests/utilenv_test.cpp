// CUtil over its surroundings: the mount table, the language file, the home
// directory, the error-log writers and folder listings.
// GCC 12 with the address sanitizer reports a false -Wmaybe-uninitialized
// inside std::regex's own std::function members.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>

#include "CertStoreEnv.h"
#include "Util.h"

namespace {

// CUtil takes non-const char pointers, hence the cast. The pointer is valid only while its string
// lives; a temporary built inside a call's argument list lasts until that full expression ends,
// which covers direct use as an argument.
char* txt(const std::string& s) { return const_cast<char*>(s.c_str()); }

std::string data(const char* name) { return std::string(QX_TEST_DATA_DIR) + "/" + name; }

std::string slurp(const std::string& path) {
    // A file that cannot be opened reads as an empty string, so callers cannot tell a missing file
    // from an empty one.
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Turns a UTF-8 literal into the bytes CUtil is expected to return, using CUtil's own converter. A
// failed conversion gives an empty string.
std::string cp949(const char* utf8) {
    char out[256];
    // Goes in as the capacity of the buffer and comes back as the number of bytes written, which
    // is why the result is built from a length and not from a terminator.
    int len = sizeof out;
    std::string in(utf8);
    CUtil util(1, txt("/x"));
    if (util.WideDataToMultibyte(&in[0], out, &len) != 0) return "";
    return std::string(out, static_cast<size_t>(len));
}

time_t fixedClock() { return 1741584600; }  // 2025-03-10 05:30:00 UTC

// Gives each test a fresh directory and undoes every environment override afterwards. The
// overrides are static, so one left in place would leak into the next test of the same process.
class TempDir : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so the template has to be a writable array
        // and not a string literal.
        char t[] = "/tmp/qxcertstore_XXXXXX";
        ASSERT_NE(mkdtemp(t), nullptr);
        m_dir = t;
    }
    void TearDown() override {
        // Null puts each setting back to its default. This comes before the assertion below, so
        // the overrides are gone even if the directory cannot be removed.
        CCertStoreEnv::SetMountTable(nullptr);
        CCertStoreEnv::SetHomeDirectory(nullptr);
        CCertStoreEnv::SetErrorLogBase(nullptr);
        CCertStoreEnv::SetClock(nullptr);
        std::string cmd = "rm -rf '" + m_dir + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    std::string m_dir;
};

using CUtilEnv = TempDir;

// Count mode is called first to learn the array size, then the fill call writes that many entries.
// The mount table comes from a data file, so the result does not depend on drives attached to the
// machine.
TEST_F(CUtilEnv, RemovableDrivesFromTheMountTable) {
    CCertStoreEnv::SetMountTable(data("mtab").c_str());
    CUtil util(1, txt("/x"));
    int count = -1;
    EXPECT_EQ(util.GetRemDriveCount(false, &count), 0);
    ASSERT_EQ(count, 3);  // vfat, FUSEBLK, fuseblk; not ext4 or tmpfs
    tagDRIVEINFO drives[3];
    // The non-zero fill makes a missing terminator or an unwritten field show up in the string
    // comparisons.
    std::memset(drives, 'z', sizeof drives);
    EXPECT_EQ(util.GetRemDriveInfo(true, drives), 0);
    EXPECT_EQ(drives[0].nIndex, 0);
    EXPECT_STREQ(drives[0].szMountPath, "/media/user/USB");
    // The drive name is the mount path from its last slash on, slash included: /media/user/USB
    // gives /USB. The display name is that name followed by the path in brackets.
    EXPECT_STREQ(drives[0].szDriveName, "/USB");
    EXPECT_STREQ(drives[0].szDisplayName, "/USB (/media/user/USB)");
    EXPECT_EQ(drives[1].nIndex, 1);
    EXPECT_STREQ(drives[1].szMountPath, "/media/user/My Disk");  // the table's \040 read as a blank
    EXPECT_STREQ(drives[1].szDriveName, "/My Disk");
    EXPECT_STREQ(drives[1].szDisplayName, "/My Disk (/media/user/My Disk)");
    EXPECT_EQ(drives[2].nIndex, 2);
    EXPECT_STREQ(drives[2].szMountPath, "nomountdir");
    // A mount path without a slash has no last component to take, so the name is empty and the
    // display name starts with the blank before the bracket.
    EXPECT_STREQ(drives[2].szDriveName, "");
    EXPECT_STREQ(drives[2].szDisplayName, " (nomountdir)");

    // A mount table that cannot be opened counts as no drives and not as an error. Starting the
    // count at -1 proves that the zero was written by the call.
    CCertStoreEnv::SetMountTable((m_dir + "/missing").c_str());
    count = -1;
    EXPECT_EQ(util.GetRemDriveCount(false, &count), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(util.GetRemDriveInfo(false, drives), 0);
}

TEST_F(CUtilEnv, LanguageTextsAndKeyUsageCaptions) {
    std::string kor = data("KOR.ini");
    CUtil util(1, txt(std::string(QX_TEST_DATA_DIR)));
    EXPECT_EQ(std::string(util.m_szLanguageFile), kor);
    char out[256];
    util.GetLanguageUIText(txt(kor), txt("DLG_BUTTONMEDIA_HDD"), sizeof out, out);
    EXPECT_EQ(std::string(out), cp949("하드디스크"));
    util.GetLanguageMessageText(txt(kor), txt("MSG_WRONG_PASSWORD"), sizeof out, out);
    EXPECT_EQ(std::string(out), cp949("비밀번호가 올바르지 않습니다."));
    util.GetLanguageUIText(txt(kor), txt("MSG_WRONG_PASSWORD"), sizeof out, out);  // other section
    EXPECT_STREQ(out, "");
    // A size of 5 leaves room for four bytes and the terminator. Hangul syllables take two bytes
    // each in this code page, so exactly two of them remain.
    util.GetLanguageUIText(txt(kor), txt("DLG_BUTTONMEDIA_HDD"), 5, out);
    EXPECT_EQ(std::string(out), cp949("하드디스크").substr(0, 4));

    // The captions come out in a fixed order whatever the order of the usage text: row three lists
    // crlSign first, yet its caption is last. Names match by case, so crlSign gives a caption and
    // cRLSign gives none. With the two-character separator the expected text keeps a leading
    // blank. A size of 5 cuts the result to four bytes, two syllables.
    const struct {
        const char* usage;
        const char* sep;
        int size;
        const char* want;
    } rows[] = {
        {"digitalSignature, nonRepudiation", ",", 256, "전자서명,부인방지"},
        {"keyEncipherment", ",", 256, "키 암호화"},
        {"crlSign, keyCertSign, digitalSignature", "/", 256, "전자서명/인증서 서명/CRL 서명"},
        {"encipherOnly, decipherOnly, keyAgreement, dataEncipherment", ",", 256,
         "데이터 암호화,키 합의,암호화 전용,복호화 전용"},
        {"cRLSign", ",", 256, ""},
        {"none", ",", 256, ""},
        {"digitalSignature, nonRepudiation", ", ", 256, " 전자서명, 부인방지"},
        {"digitalSignature, nonRepudiation", ",", 5, "전자"},
    };
    for (auto& r : rows) {
        // Refilling before each row keeps a previous caption from passing as this row's result,
        // and shows that rows with no caption still write a terminator.
        std::memset(out, 'z', sizeof out);
        util.GetKeyUsageName(txt(kor), txt(r.usage), txt(r.sep), r.size, out);
        EXPECT_EQ(std::string(out), cp949(r.want)) << r.usage;
    }

    tagDRIVEINFO hdd;
    int count = 0;
    // The first argument selects the mode: true only counts and accepts a null record, false fills
    // the record and accepts a null count. The hard disk is the single entry, mounted at the root
    // and named by the language file.
    EXPECT_EQ(util.GetDriveInfo(true, false, &count, nullptr), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(util.GetDriveInfo(false, false, nullptr, &hdd), 0);
    EXPECT_EQ(hdd.nIndex, 0);
    EXPECT_STREQ(hdd.szMountPath, "/");
    EXPECT_EQ(std::string(hdd.szDriveName), cp949("하드디스크"));
    EXPECT_EQ(std::string(hdd.szDisplayName), cp949("하드디스크") + " (/)");
}

// The default constructor builds the path below the home directory, while the other one uses the
// directory it is given. Language 1 selects KOR.ini, 2 selects ENG.ini, and 3 leaves the path
// empty.
TEST_F(CUtilEnv, LanguageFilePaths) {
    CCertStoreEnv::SetHomeDirectory("/home/someone");
    EXPECT_STREQ(CUtil().m_szLanguageFile, "/home/someone/VorelSecure/Orvane/KOR.ini");
    EXPECT_STREQ(CUtil(2, txt("/opt/dir")).m_szLanguageFile, "/opt/dir/ENG.ini");
    EXPECT_STREQ(CUtil(3, txt("/opt/dir")).m_szLanguageFile, "");
    std::string longDir(300, 'd');
    // A directory of 300 characters does not fit, and the stored path is expected to be cut to 258
    // characters and still be terminated.
    EXPECT_EQ(std::strlen(CUtil(1, txt(longDir)).m_szLanguageFile), 258u);
    CCertStoreEnv::SetHomeDirectory(nullptr);
    // the platform's own: the password database entry of the real user
    char home[512];
    ASSERT_TRUE(CCertStoreEnv::HomeDirectory(home, sizeof home));
    EXPECT_EQ(std::string(CUtil().m_szLanguageFile), std::string(home) + "/VorelSecure/Orvane/KOR.ini");
}

TEST_F(CUtilEnv, SetLogInfoLines) {
    // The clock is fixed because each line starts with a time stamp that is compared exactly
    // further down.
    CCertStoreEnv::SetClock(fixedClock);
    std::string log = m_dir + "/err.log";
    CUtil util(1, txt("/x"));
    util.SetLogInfo(txt(log), txt("CLoadExtra::VerifyCert()"), txt("ERR_VERIFYCERT"), txt("CertVerify()"), 1120,
                    txt("root not trusted"));
    // A null or empty error name, call or message drops that part of the line instead of printing
    // an empty one. The next call mixes the two forms and adds a negative code.
    util.SetLogInfo(txt(log), txt("CLoadDISK::LoadCert()"), nullptr, txt(""), 0, txt(""));
    util.SetLogInfo(txt(log), txt("F()"), txt(""), txt("Call()"), -3, nullptr);
    // These three calls must add nothing: the path is null, then empty, then the function name is
    // null.
    util.SetLogInfo(nullptr, txt("F()"), txt("L"), txt("C"), 1, txt("M"));
    util.SetLogInfo(txt(""), txt("F()"), txt("L"), txt("C"), 1, txt("M"));
    util.SetLogInfo(txt(log), nullptr, txt("L"), txt("C"), 1, txt("M"));
    std::string text = slurp(log);
    // Groups are time, function, error name, call, code and message, the last four optional. In a
    // UTC zone the first call gives "2025-03-10 05:30:00 >> CLoadExtra::VerifyCert() -
    // ERR_VERIFYCERT >> CertVerify() : 1120 (Msg : root not trusted)", ended by CR LF.
    const std::regex line(
        R"((\d{4}-\d\d-\d\d \d\d:\d\d:\d\d) >> ([^ ]+)(?: - ([^ ]+) >>| >>)(?: ([^ ]+) : (-?\d+))?(?: \(Msg : (.*)\))?\r\n)");
    std::vector<std::smatch> found;
    // The matches keep iterators into the text, so the text must stay alive and unchanged while
    // they are used.
    for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator(); ++it)
        found.push_back(*it);
    ASSERT_EQ(found.size(), 3u) << text;
    tm parts;
    time_t now = fixedClock();
    // The expected stamp is computed in local time, which lets the test pass in any time zone.
    localtime_r(&now, &parts);
    char when[32];
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &parts);
    EXPECT_EQ(found[0][1], when);
    EXPECT_EQ(found[0][2], "CLoadExtra::VerifyCert()");
    EXPECT_EQ(found[0][3], "ERR_VERIFYCERT");
    EXPECT_EQ(found[0][4], "CertVerify()");
    EXPECT_EQ(found[0][5], "1120");
    EXPECT_EQ(found[0][6], "root not trusted");
    EXPECT_EQ(found[1][2], "CLoadDISK::LoadCert()");
    EXPECT_FALSE(found[1][3].matched);
    EXPECT_FALSE(found[1][4].matched);
    EXPECT_FALSE(found[1][6].matched);
    EXPECT_EQ(found[2][4], "Call()");
    EXPECT_EQ(found[2][5], "-3");
    // The three matches joined must equal the whole file. Without this, stray bytes between or
    // after the lines would go unnoticed, since the search skips them.
    EXPECT_EQ(text, found[0].str() + found[1].str() + found[2].str());
    struct stat st;
    ASSERT_EQ(stat(log.c_str(), &st), 0);
    // The mask removes the file type bits, leaving only the permissions: read and write for the
    // owner, nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The log writers never follow a link and never append to another user's
// file or to anything but a regular file.
TEST_F(CUtilEnv, LogWritersRefuseLinksAndForeignFiles) {
    CUtil util(1, txt("/x"));
    std::string target = m_dir + "/target";
    // The unnamed stream is closed at the end of the statement, so the text is on disk before the
    // writer is tried.
    std::ofstream(target) << "kept\n";
    std::string link = m_dir + "/link";
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    util.SetLogInfo(txt(link), txt("F()"), txt("L"), txt("C"), 1, txt("M"));
    EXPECT_EQ(slurp(target), "kept\n");
    // There is no content to compare here; the call only has to return without harm.
    util.SetLogInfo(txt(m_dir), txt("F()"), txt("L"), txt("C"), 1, txt("M"));  // a directory
    // Giving a file to another user needs root rights, so an ordinary run leaves this part out.
    if (geteuid() == 0) {
        std::string foreign = m_dir + "/foreign";
        std::ofstream(foreign) << "theirs\n";
        ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
        util.SetLogInfo(txt(foreign), txt("F()"), txt("L"), txt("C"), 1, txt("M"));
        EXPECT_EQ(slurp(foreign), "theirs\n");
    }
}

TEST_F(CUtilEnv, WriteLogDataDailyFile) {
    CCertStoreEnv::SetClock(fixedClock);
    CCertStoreEnv::SetErrorLogBase(m_dir.c_str());
    CUtil util(1, txt("/x"));
    // no ERROR_LOG file: nothing to write
    EXPECT_EQ(util.WriteLogData(txt("text"), 4), 0);
    std::string logs = m_dir + "/logs";
    ASSERT_EQ(mkdir(logs.c_str(), 0700), 0);
    // The folder is read from PATH in the ERROR section. This form has blanks around the equals
    // sign and the later one has none, so both spellings are covered.
    std::ofstream(m_dir + "/ERROR_LOG") << "[ERROR]\nPATH = " << logs << "\n";
    EXPECT_EQ(util.WriteLogData(txt("first"), 5), 0);
    EXPECT_EQ(util.WriteLogData(txt("second"), 6), 0);
    // The call reports -1, yet the five bytes that exist are still appended, as the file
    // comparison below shows.
    EXPECT_EQ(util.WriteLogData(txt("short"), 1000), -1);  // fewer bytes than asked for
    tm parts;
    time_t now = fixedClock();
    localtime_r(&now, &parts);
    char date[16], when[32];
    std::strftime(date, sizeof date, "%Y-%m-%d", &parts);
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &parts);
    std::string w(when);
    // One file per day, here 2025-03-10_A.log in a UTC zone. Entries follow each other without a
    // line break, each with its own stamp in square brackets.
    EXPECT_EQ(slurp(logs + "/" + date + "_A.log"), "[" + w + "] first[" + w + "] second[" + w + "] short");
    // Opening the stream truncates the old configuration. The same CUtil object then fails with
    // -1, so the path is read again for each call and not kept from the first one.
    std::ofstream(m_dir + "/ERROR_LOG") << "[ERROR]\nPATH=" << m_dir << "/missing\n";
    EXPECT_EQ(util.WriteLogData(txt("x"), 1), -1);
    EXPECT_EQ(util.WriteLogData(txt("a"), txt("b"), 1), -1);
}

TEST_F(CUtilEnv, FolderListing) {
    // The Hangul name is stored as the UTF-8 bytes EA B0 80. The listing below is expected to
    // return it as B0 A1, so names are converted on the way out.
    for (const char* d : {"/NPKI", "/Sub\xEA\xB0\x80", "/.hidden"}) ASSERT_EQ(mkdir((m_dir + d).c_str(), 0700), 0);
    for (const char* f : {"/a.p12", "/B.PFX", "/c.P12", "/d.txt", "/noext", "/\xEA\xB0\x80.p12"})
        std::ofstream(m_dir + f) << "x";
    ASSERT_EQ(symlink((m_dir + "/NPKI").c_str(), (m_dir + "/linkdir").c_str()), 0);
    ASSERT_EQ(symlink((m_dir + "/a.p12").c_str(), (m_dir + "/link.p12").c_str()), 0);
    CUtil util(1, txt("/x"));
    int dirs = -1, files = -1;
    util.GetFolderFilePath(true, txt(m_dir), txt("p12"), &dirs, &files, nullptr, nullptr);
    // The hidden folder counts; the link to a folder does not, nor do the entries for the folder
    // itself and its parent.
    EXPECT_EQ(dirs, 3);
    EXPECT_EQ(files, 3);  // a.p12, c.P12 and the Hangul name; not the link
    tagEXPFILELIST fl[3], dl[3];
    std::memset(fl, 0, sizeof fl);
    std::memset(dl, 0, sizeof dl);
    util.GetFolderFilePath(false, txt(m_dir), txt("p12"), &dirs, &files, fl, dl);
    // Sets make the comparison independent of the order in which the directory returns its
    // entries.
    std::set<std::string> gotDirs, gotFiles;
    for (auto& e : dl) gotDirs.insert(e.szFileName);
    for (auto& e : fl) gotFiles.insert(e.szFileName);
    EXPECT_EQ(gotDirs, (std::set<std::string>{"NPKI", ".hidden", "Sub\xB0\xA1"}));
    EXPECT_EQ(gotFiles, (std::set<std::string>{"a.p12", "c.P12", "\xB0\xA1.p12"}));
    // list mode writes no more entries than the counts allow
    tagEXPFILELIST one[2];
    std::memset(one, 'z', sizeof one);
    // In list mode the counts are also input: they state how much room the arrays have. Zero
    // folders allows a null folder array, and one file must leave the second record untouched.
    dirs = 0;
    files = 1;
    util.GetFolderFilePath(false, txt(m_dir), txt("p12"), &dirs, &files, one, nullptr);
    EXPECT_NE(one[0].szFileName[0], 'z');
    EXPECT_EQ(one[1].szFileName[0], 'z');
    EXPECT_EQ(files, 1);
    // Starting from 9 shows that a folder that cannot be opened resets both counts to zero.
    dirs = files = 9;
    util.GetFolderFilePath(true, txt(m_dir + "/none"), txt("p12"), &dirs, &files, nullptr, nullptr);
    EXPECT_EQ(dirs, 0);
    EXPECT_EQ(files, 0);
}

TEST_F(CUtilEnv, FreeDiskAndSystemError) {
    CUtil util(1, txt("/x"));
    char out[260];
    std::memset(out, 'z', sizeof out);
    // The non-zero start value and the filled buffer prove that the call clears its outputs: the
    // first and last of the 260 bytes and the byte count must all become zero.
    long long bytes = 5;
    EXPECT_EQ(util.GetFreeDisk(1, out, &bytes), 0);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[259], 0);
    EXPECT_EQ(bytes, 0);
    // Set directly before the query, because library calls in between may change errno.
    errno = ENOENT;
    EXPECT_EQ(util.GetSystemError(), ENOENT);
}

}  // namespace
