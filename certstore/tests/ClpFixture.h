// The list interface's test surroundings: a library directory holding a
// link to the build's toolkit, the name files and the log settings; fixture
// stores under a temporary home and a removable drive in a mount table; and
// a handle opened on them.
#pragma once
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "CertListAPI.h"
#include "CertListProcInterface.h"
#include "KeyFixture.h"

namespace keyfx {

const char kPass[] = "fixture-pass";

// The library directory (toolkit, name files, log settings) and the stores.
struct Env {
    qxtest::TempDir lib, home, usb;
    std::string mtab;
    Env() {
        std::string so = std::string(QX_TOOLKIT_DIR) + "/libQXCToolkitV30.so";
        EXPECT_EQ(symlink(so.c_str(), lib.file("libQXCToolkitV30.so").c_str()), 0);
        for (const char* f : {"Policy_KOR.conf", "Issuer_KOR.conf"})
            std::filesystem::copy_file(storefx::Data(std::string("names/ok/") + f), lib.file(f));
        qxtest::writeFile(lib.file("RIVAV_LOG.ini"), "[KV_Info]\nPATH=" + lib.file("list.log") + "\n");
        Conf("");
        Pair("ys_sign", "ys_km", home.path() + "/NPKI/yessign/USER/ys1");
        Pair("ys2_sign", "", home.path() + "/NPKI/yessign/USER/ys2");
        storefx::Place("gpki_sig.cer", home.path() + "/GPKI/Certificate/class1/kimcs_sig.cer");
        storefx::Place("gpki_sig.key", home.path() + "/GPKI/Certificate/class1/kimcs_sig.key");
        mtab = lib.file("mtab");
        qxtest::writeFile(mtab, "/dev/sda1 / ext4 rw 0 0\n/dev/sdb1 " + usb.path() + " vfat rw 0 0\n");
        CCertStoreEnv::SetHomeDirectory(home.path().c_str());
        CCertStoreEnv::SetMountTable(mtab.c_str());
        storefx::FixClock(storefx::FixtureNow());
    }
    ~Env() {
        CCertStoreEnv::SetHomeDirectory(nullptr);
        CCertStoreEnv::SetMountTable(nullptr);
        CCertStoreEnv::SetClock(nullptr);
    }
    void Pair(const std::string& sign, const std::string& km, const std::string& dir) {
        storefx::Place(sign + ".cer", dir + "/signCert.der");
        storefx::Place(sign + ".key", dir + "/signPri.key");
        if (km.empty()) return;
        storefx::Place(km + ".cer", dir + "/kmCert.der");
        storefx::Place(km + ".key", dir + "/kmPri.key");
    }
    void Conf(const std::string& text) { qxtest::writeFile(lib.file("QXCToolkitV30.conf"), text); }
};

// An open handle on the home medium with the list loaded.
struct Handle {
    void* h = nullptr;
    int init = -1;
    explicit Handle(Env& env, int mask = 1 | 2) {
        init = CLP_Initalize(&h, nullptr, 0, 1, txt(env.lib.path().c_str()));
        tagLOADCERTOPT opt;
        std::memset(&opt, 0, sizeof opt);
        opt.nPKITypeMask = mask;
        CLP_SetType(h, &opt);
    }
    ~Handle() { CLP_UnInitalize(h); }
    int Load(int medium = 1, const char* path = nullptr) {
        int rc = CLP_SetMediaType(h, medium, txt(path ? path : ""), 0);
        return rc ? rc : CLP_LoadCertList(h);
    }
    // The index of the listed certificate with serial, -1 when absent.
    int Find(const char* serial) {
        for (int i = 0; i < CLP_GetCertCount(h); ++i) {
            tagCERTINFO* rec = new tagCERTINFO();
            CLP_GetCertInfo(h, i, rec);
            bool hit = std::strcmp(rec->szSerialNumber, serial) == 0;
            delete rec;
            if (hit) return i;
        }
        return -1;
    }
    CCertListProcInterface* list() { return static_cast<CCertListProcInterface*>(h); }
};

}  // namespace keyfx
