// A scripted stand-in for the certificate manager's dialog entry point,
// exported by the test program that includes this header (once): it answers
// from a queue of results built from openssl fixtures and records the
// option records, the origin and the number of dialogs. Also the fixture
// pieces the selection and signing tests share.
#pragma once
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <string>

#include <gtest/gtest.h>

#include "ProcessTestUtil.h"
#include "PythonView.h"
#include "SelectCertRecords.h"
#include "SessionFixture.h"
#include "TestUtil.h"

// The stand-in dialog entry point, found by name in this executable: it
// answers from a queue and records what it was handed.
namespace dialog {
struct Answer {
    int rc;
    tagSELCERTINFO info;
};
inline std::deque<Answer> queue;
inline int calls = 0;
inline tagINITOPT init;
inline tagLOADSELECTCERTOPTION load;
inline std::string logo;
inline void* reserved = nullptr;
inline std::string origin;  // "<none>" when no origin record came
}  // namespace dialog

extern "C" __attribute__((visibility("default"))) int ShowUserCert(int, char**, tagINITOPT* init,
                                                                   tagLOADSELECTCERTOPTION* load, void* reserved,
                                                                   tagEXTRAOPTION* extra, tagSELCERTINFO* out) {
    dialog::calls++;
    dialog::init = *init;
    dialog::load = *load;
    dialog::logo.assign(extra->szLogoData, strnlen(extra->szLogoData, sizeof extra->szLogoData));
    dialog::reserved = reserved;
    const tagREQUESTORIGIN* o = static_cast<const tagREQUESTORIGIN*>(reserved);
    dialog::origin = o && o->nSize == static_cast<int>(sizeof *o) ? std::string(o->szOrigin) : "<none>";
    if (dialog::queue.empty()) return -1;
    dialog::Answer a = dialog::queue.front();
    dialog::queue.pop_front();
    if (a.rc == 0) *out = a.info;
    return a.rc;
}

namespace dialog {

using ptest::FileText;
using ptest::Unhex;

inline const std::string kCerts = std::string(QX_SOURCE_DIR) + "/toolkit/QXProcess/tests/data/certs/";
inline const std::string kCms = std::string(QX_SOURCE_DIR) + "/toolkit/api/tests/data/cms/";

inline time_t g_now = 1700000000;
inline time_t FakeClock() { return g_now; }

inline std::string Shell(const std::string& cmd) {
    std::string out;
    EXPECT_EQ(qxtest::runCommand(cmd, &out), 0) << cmd << "\n" << out;
    return out;
}

inline std::string Trim(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    return s;
}

// A key in openssl's unencrypted PKCS#8 DER.
inline std::string Pkcs8Der(const std::string& pem) {
    qxtest::TempDir t;
    Shell("openssl pkcs8 -topk8 -nocrypt -outform DER -in " + qxtest::shq(pem) + " -out " + qxtest::shq(t.file("k")));
    return FileText(t.file("k"));
}

struct Fixture {
    std::string vidCert = FileText(kCerts + "vid.der");
    std::string vidKey = Pkcs8Der(kCerts + "vid.key.pem");
    std::string kmCert = FileText(kCms + "enc.der");
    std::string kmKey = Pkcs8Der(kCms + "enc.key.pem");
    std::string idn, random;
    Fixture() {
        for (const std::string& line : qxtest::linesOf(FileText(kCerts + "vid.txt"))) {
            if (line.rfind("idn=", 0) == 0) idn = line.substr(4);
            if (line.rfind("r=", 0) == 0) random = Unhex(line.substr(2));
        }
    }
};

inline const Fixture& Fx() {
    static Fixture f;
    return f;
}

inline void Put(unsigned char* dst, int* len, const std::string& v) {
    memcpy(dst, v.data(), v.size());
    *len = static_cast<int>(v.size());
}

// A confirmed selection of the VID certificate with its key-management pair.
inline dialog::Answer Confirmed(int media = 1, const std::string& random = Fx().random) {
    dialog::Answer a{};
    a.rc = 0;
    tagSELCERTINFO& i = a.info;
    i.nMediaType = media;
    Put(i.szSignCert, &i.nSignCertLen, Fx().vidCert);
    Put(i.szSignPriKey, &i.nSignPriKeyLen, Fx().vidKey);
    Put(i.szKmCert, &i.nKmCertLen, Fx().kmCert);
    Put(i.szKmPriKey, &i.nKmPriKeyLen, Fx().kmKey);
    Put(i.szVIDRandom, &i.nVIDRandomLen, random);
    strcpy(i.szSubjectDN, "cn=holder,o=QXTest,c=KR");
    strcpy(i.szSubjectCN, "holder");
    strcpy(i.szIssuerDN, "cn=ca,c=KR");
    strcpy(i.szSerialNumber, "0a 0b");
    strcpy(i.szPolicyOID, "1.2.410.200004.5.2.1.2");
    strcpy(i.szValidFrom, "2024-01-01");
    strcpy(i.szValidTo, "2030-01-01");
    strcpy(i.szSignCertPath, media == 6 ? "" : "/home/u/NPKI/yessign/USER/holder/signCert.der");
    strcpy(i.szSignPriKeyPath, media == 6 ? "" : "/home/u/NPKI/yessign/USER/holder/signPri.key");
    return a;
}

inline dialog::Answer Cancelled() {
    dialog::Answer a{};
    a.rc = -1;
    return a;
}

// A context on the fake server with the fake clock, and the stand-in
// dialog reset for every test.
class StandInFixture : public ptest::SessionFixture {
protected:
    void SetUp() override {
        SessionFixture::SetUp();
        dialog::queue.clear();
        dialog::calls = 0;
        g_now = 1700000000;
        unsetenv("DYLD_LIBRARY_PATH");
    }
    void Open(int alg = 48) {
        OpenWith(alg, "", "", false);
        Context()->m_pfnClock = &FakeClock;
    }
    void Scope(const std::string& origin, const std::string& sid) {
        ASSERT_EQ(KVP_SetRequestScope(h, ptest::S(origin), ptest::S(sid)), 0);
    }
    std::string Info(const char* key) {
        char* out = nullptr;
        int len = 0;
        KVP_GetCertInfo(h, const_cast<char*>(key), &out, &len);
        if (!out) return "<none>";
        std::string s(out, static_cast<size_t>(len));
        KVP_MemFree(h, reinterpret_cast<void**>(&out));
        return s;
    }
    int SetMemory(const std::string& cert, const std::string& key) {
        std::string c = B64(cert), k = B64(key);
        return KVP_SetCertAndPrikey(h, ptest::S(c), ptest::L(c), ptest::S(k), ptest::L(k));
    }
    static std::string B64(const std::string& bytes) {
        qxtest::TempDir t;
        qxtest::writeFile(t.file("in"), bytes);
        return Trim(Shell("openssl base64 -A -in " + qxtest::shq(t.file("in"))));
    }
};

}  // namespace dialog
