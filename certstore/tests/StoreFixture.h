// Helpers of the list loader tests: the fixture certificates of
// data/store (made once by make_store.sh), a binding handle on the build's
// own toolkit, the clock fixed at the fixtures' "now", and what python3 with
// the cryptography module reads from each certificate.
#pragma once
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "CertStoreEnv.h"
#include "PythonView.h"
#include "QXAPIWrap.h"
#include "TestUtil.h"

namespace storefx {

inline std::string Data(const std::string& name) { return std::string(QX_TEST_DATA_DIR) + "/" + name; }
inline std::string Store(const std::string& name) { return Data("store/" + name); }

inline time_t FixtureNow() {
    std::ifstream in(Store("now.txt"));
    long long v = 0;
    in >> v;
    return static_cast<time_t>(v);
}
inline time_t g_now = 0;
inline time_t FixedClock() { return g_now; }
inline void FixClock(time_t t) {
    g_now = t;
    CCertStoreEnv::SetClock(&FixedClock);
}

inline std::vector<uint8_t> Bytes(const std::string& path) { return qxtest::readFile(path); }

// Copies a fixture file to dst, making the directories on the way.
inline void Place(const std::string& fixture, const std::string& dst) {
    std::filesystem::create_directories(dst.substr(0, dst.rfind('/')));
    std::filesystem::copy_file(Store(fixture), dst, std::filesystem::copy_options::overwrite_existing);
}
inline void MakeDir(const std::string& dir) { std::filesystem::create_directories(dir); }

// A binding handle on the real toolkit.
struct Binding {
    void* h = nullptr;
    Binding() { QX_Initalize(&h, 0, const_cast<char*>(QX_TOOLKIT_DIR)); }
    ~Binding() {
        if (h) QX_Finish(h);
    }
    Binding(const Binding&) = delete;
    Binding& operator=(const Binding&) = delete;
};

// What python3-cryptography reads from a fixture certificate: the serial
// number's DER content octets in lower-case hex (a leading 00 kept), the subject and issuer as the toolkit's DN text ("cn=...,
// ..., c=KR", last RDN first) in code page 949, the validity dates and the
// public key size.
struct Expected {
    std::string serial, subject, issuer, fromDate, toDate;
    long long notAfter = 0;
    int bits = 0;
};

inline std::map<std::string, Expected> ReadExpected() {
    static const char* kScript = R"PY(
import sys, os
from cryptography import x509
from cryptography.x509.oid import NameOID
short = {NameOID.COMMON_NAME: 'cn', NameOID.ORGANIZATIONAL_UNIT_NAME: 'ou', NameOID.ORGANIZATION_NAME: 'o',
         NameOID.COUNTRY_NAME: 'c'}
def dn(name):
    parts = []
    for rdn in reversed(list(name.rdns)):
        for a in rdn:
            parts.append(short[a.oid] + '=' + a.value)
    return ','.join(parts).encode('cp949').hex()
d = sys.argv[1]
for f in sorted(os.listdir(d)):
    if not f.endswith('.cer'):
        continue
    c = x509.load_der_x509_certificate(open(os.path.join(d, f), 'rb').read())
    n = c.serial_number
    serial = n.to_bytes((n.bit_length() + 8) // 8, 'big').hex()  # the INTEGER's content octets
    print(f[:-4], serial, dn(c.subject), dn(c.issuer),
          c.not_valid_before_utc.strftime('%Y-%m-%d'), c.not_valid_after_utc.strftime('%Y-%m-%d'),
          int(c.not_valid_after_utc.timestamp()), c.public_key().key_size)
)PY";
    std::string out;
    std::map<std::string, Expected> m;
    if (qxtest::runPython(kScript, {Data("store")}, &out) != 0) return m;
    for (const std::string& line : qxtest::linesOf(out)) {
        std::istringstream in(line);
        std::string name, subjectHex, issuerHex;
        Expected e;
        in >> name >> e.serial >> subjectHex >> issuerHex >> e.fromDate >> e.toDate >> e.notAfter >> e.bits;
        auto unhex = [](const std::string& h) {
            std::string s;
            for (size_t i = 0; i + 1 < h.size(); i += 2) s += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
            return s;
        };
        e.subject = unhex(subjectHex);
        e.issuer = unhex(issuerHex);
        m[name] = e;
    }
    return m;
}

}  // namespace storefx
