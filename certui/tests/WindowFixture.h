// Helpers of the window tests: an install folder in a scratch directory (the
// language files, the list's name files and a link to the build's toolkit),
// the list's fixture store under a scratch home, two vfat drives in a scratch
// mount table (one with a Hangul path), the language files read through
// iconv, and the information boxes caught instead of shown.
#pragma once
#include <QApplication>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "CertStoreEnv.h"
#include "InfoBox.h"
#include "SelectCertRecords.h"
#include "TestUtil.h"

namespace winfx {

inline std::string UiDir() { return QX_CERTUI_DIR; }
inline std::string Data(const std::string& name) { return UiDir() + "/tests/data/" + name; }
inline std::string StoreFile(const std::string& name) {
    return std::string(QX_CERTSTORE_DATA_DIR) + "/store/" + name;
}

// The one application object of a test program: offscreen, unless the
// program pointed it at an X display first (XvfbDisplay::UseForQt).
inline QApplication* App() {
    static int argc = 1;
    static char name[] = "certui_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = nullptr;
    if (!app) {
        if (qgetenv("QT_QPA_PLATFORM") != "xcb") qputenv("QT_QPA_PLATFORM", "offscreen");
        app = new QApplication(argc, argv);
    }
    return app;
}

inline void Copy(const std::string& from, const std::string& to) {
    std::filesystem::create_directories(std::filesystem::path(to).parent_path());
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

// An install folder: which language files it holds is up to the test.
struct Install {
    qxtest::TempDir dir;
    explicit Install(bool kor = true, bool eng = true) {
        if (kor) Copy(UiDir() + "/lang/KOR.ini", dir.file("KOR.ini"));
        if (eng) Copy(UiDir() + "/lang/ENG.ini", dir.file("ENG.ini"));
        const std::string names = std::string(QX_CERTSTORE_DATA_DIR) + "/names/ok/";
        for (const char* lang : {"KOR", "ENG"}) {
            Copy(names + "Policy_KOR.conf", dir.file(std::string("Policy_") + lang + ".conf"));
            Copy(names + "Issuer_KOR.conf", dir.file(std::string("Issuer_") + lang + ".conf"));
        }
        std::filesystem::create_symlink(std::string(QX_TOOLKIT_DIR) + "/libQXCToolkitV30.so",
                                        dir.file("libQXCToolkitV30.so"));
    }
    const std::string& path() const { return dir.path(); }
};

// The fixture store under a scratch home and on two removable drives.
struct Stores {
    qxtest::TempDir dir;
    std::string home, usb1, usb2, mtab;
    Stores() {
        home = dir.path() + "/home";
        usb1 = dir.path() + "/media/USB";
        usb2 = dir.path() + "/media/\xEC\x9D\xB4\xEB\x8F\x99\xEC\x8B\x9D";  // "이동식" in UTF-8
        Pair("ys_sign", home + "/NPKI/yessign/USER/ys1");
        Copy(StoreFile("ys_km.cer"), home + "/NPKI/yessign/USER/ys1/kmCert.der");
        Copy(StoreFile("ys_km.key"), home + "/NPKI/yessign/USER/ys1/kmPri.key");
        Pair("ys2_sign", home + "/NPKI/yessign/USER/ys2");
        Pair("sk_sign", home + "/NPKI/SignKorea/USER/sk1");
        Pair("cc_expired", home + "/NPKI/CrossCert/USER/exp1");
        Pair("rem_sign", usb2 + "/NPKI/yessign/USER/r1");
        std::filesystem::create_directories(usb1);
        mtab = dir.file("mtab");
        qxtest::writeFile(mtab, "/dev/sda1 / ext4 rw 0 0\n/dev/sdb1 " + usb1 + " vfat rw 0 0\n/dev/sdc1 " + usb2 +
                                    " vfat rw 0 0\n");
    }
    void Pair(const std::string& name, const std::string& d) {
        Copy(StoreFile(name + ".cer"), d + "/signCert.der");
        Copy(StoreFile(name + ".key"), d + "/signPri.key");
    }
};

// The fixtures' clock, home and mount table for the list while alive.
struct Environment {
    static time_t Now() {
        static time_t now = [] {
            std::vector<uint8_t> b = qxtest::readFile(StoreFile("now.txt"));
            return static_cast<time_t>(std::atoll(std::string(b.begin(), b.end()).c_str()));
        }();
        return now;
    }
    explicit Environment(const Stores& s) {
        CCertStoreEnv::SetClock(&Now);
        CCertStoreEnv::SetHomeDirectory(s.home.c_str());
        CCertStoreEnv::SetMountTable(s.mtab.c_str());
    }
    ~Environment() {
        CCertStoreEnv::SetClock(nullptr);
        CCertStoreEnv::SetHomeDirectory(nullptr);
        CCertStoreEnv::SetMountTable(nullptr);
    }
};

// A language file read by iconv as UTF-8: section -> key -> value.
inline std::map<std::string, std::map<std::string, std::string>> ReadLanguage(const std::string& file) {
    std::string out;
    std::map<std::string, std::map<std::string, std::string>> m;
    if (qxtest::runCommand("iconv -f EUC-KR -t UTF-8 " + qxtest::shq(file), &out) != 0) return m;
    std::string section;
    size_t at = 0;
    while (at < out.size()) {
        size_t end = out.find('\n', at);
        if (end == std::string::npos) end = out.size();
        std::string line = out.substr(at, end - at);
        at = end + 1;
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            section = line.substr(1, line.find(']') - 1);
            continue;
        }
        const size_t eq = line.find('=');
        if (eq != std::string::npos) m[section][line.substr(0, eq)] = line.substr(eq + 1);
    }
    return m;
}

// Information boxes, caught.
struct Boxes {
    struct Box {
        QString title, text;
    };
    static std::vector<Box>& All() {
        static std::vector<Box> all;
        return all;
    }
    static void Catch(QWidget*, const QString& title, const QString& text) { All().push_back({title, text}); }
    Boxes() {
        All().clear();
        InfoBox::SetHook(&Catch);
    }
    ~Boxes() { InfoBox::SetHook(nullptr); }
    size_t size() const { return All().size(); }
    const Box& last() const { return All().back(); }
};

// Zero-filled option records of one selection, on the heap (the logo record
// is large).
struct Options {
    tagINITOPT init{};
    tagLOADSELECTCERTOPTION load{};
    std::unique_ptr<tagEXTRAOPTION> extra{new tagEXTRAOPTION()};
    Options(const std::string& installPath, int language) {
        std::snprintf(init.szInstallPath, sizeof init.szInstallPath, "%s", installPath.c_str());
        init.nLanguage = language;
        load.nLoadCAType = 15;
    }
};

}  // namespace winfx
