// The disk loader's LoadCertList over a generated NPKI store of 1,000
// certificate directories (sign pair only) under a temporary home, through
// the build's own toolkit (ours/), beside an OpenSSL loop that reads the same
// files once, as the loader does, and extracts the same fields: d2i_X509,
// subject and issuer text, serial hex, the seven extensions and the validity
// (openssl/).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "CertStoreEnv.h"
#include "LoadDISK.h"
#include "QXAPIWrap.h"

namespace {

const int kCerts = 1000;

std::vector<char> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string& path, const std::vector<char>& data) {
    std::ofstream out(path, std::ios::binary);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

// The store, made once: home/NPKI/yessign/USER/u0000 ... u0999.
struct Store {
    std::string home;
    std::vector<std::string> dirs;
    Store() {
        char tmpl[] = "/tmp/qxbench_certlist.XXXXXX";
        home = mkdtemp(tmpl);
        std::string base = home;
        for (const char* part : {"/NPKI", "/NPKI/yessign", "/NPKI/yessign/USER"}) {
            base = home + part;
            mkdir(base.c_str(), 0700);
        }
        std::string data = std::string(QX_SOURCE_DIR) + "/certstore/tests/data/store/";
        std::vector<char> cert = ReadAll(data + "ys2_sign.cer");
        std::vector<char> key = ReadAll(data + "ys2_sign.key");
        for (int i = 0; i < kCerts; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "u%04d", i);
            std::string dir = base + "/" + name;
            mkdir(dir.c_str(), 0700);
            WriteAll(dir + "/signCert.der", cert);
            WriteAll(dir + "/signPri.key", key);
            dirs.push_back(dir);
        }
    }
    ~Store() { std::system(("rm -rf '" + home + "'").c_str()); }
};

Store& TheStore() {
    static Store store;
    return store;
}

void Ours(benchmark::State& state) {
    Store& store = TheStore();
    CCertStoreEnv::SetHomeDirectory(store.home.c_str());
    void* h = nullptr;
    if (QX_Initalize(&h, 0, const_cast<char*>(QX_TOOLKIT_DIR)) != 0) state.SkipWithError("no toolkit");
    CLoadDISK disk;
    disk.m_hBinding = h;
    disk.m_LoadOpt.nPKITypeMask = 2;
    for (auto _ : state) {
        disk.ClearCertList();
        if (disk.LoadCertList() != 0 || disk.m_nCertCount != kCerts) state.SkipWithError("load failed");
    }
    disk.ClearCertList();
    QX_Finish(h);
    CCertStoreEnv::SetHomeDirectory(nullptr);
}

void Text(X509_NAME* name, std::string* out) {
    char buf[1024];
    X509_NAME_oneline(name, buf, sizeof buf);
    *out = buf;
}

// One candidate as the loader handles it: both files read, the certificate
// parsed and its fields extracted.
bool OpenSSLOne(const std::string& dir, std::string* sink) {
    std::vector<char> cert = ReadAll(dir + "/signCert.der");
    std::vector<char> key = ReadAll(dir + "/signPri.key");
    if (cert.empty() || key.empty()) return false;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(cert.data());
    X509* x = d2i_X509(nullptr, &p, static_cast<long>(cert.size()));
    if (!x) return false;
    std::string s;
    Text(X509_get_subject_name(x), &s);
    *sink += s;
    Text(X509_get_issuer_name(x), &s);
    *sink += s;
    BIGNUM* bn = ASN1_INTEGER_to_BN(X509_get_serialNumber(x), nullptr);
    char* hex = BN_bn2hex(bn);
    *sink += hex;
    OPENSSL_free(hex);
    BN_free(bn);
    static const int kNids[] = {NID_key_usage,          NID_crl_distribution_points, NID_certificate_policies,
                                NID_authority_key_identifier, NID_subject_key_identifier, NID_subject_alt_name,
                                NID_info_access};
    BIO* mem = BIO_new(BIO_s_mem());
    for (int nid : kNids) {
        int at = X509_get_ext_by_NID(x, nid, -1);
        if (at < 0) continue;
        X509V3_EXT_print(mem, X509_get_ext(x, at), 0, 0);
    }
    ASN1_TIME_print(mem, X509_get0_notBefore(x));
    ASN1_TIME_print(mem, X509_get0_notAfter(x));
    char* data = nullptr;
    long n = BIO_get_mem_data(mem, &data);
    sink->append(data, static_cast<size_t>(n));
    BIO_free(mem);
    X509_free(x);
    return true;
}

void OpenSSL(benchmark::State& state) {
    Store& store = TheStore();
    for (auto _ : state) {
        std::string sink;
        int ok = 0;
        for (const std::string& dir : store.dirs) {
            sink.clear();
            ok += OpenSSLOne(dir, &sink) ? 1 : 0;
        }
        if (ok != kCerts) state.SkipWithError("openssl loop failed");
        benchmark::DoNotOptimize(sink);
    }
}

}  // namespace

BENCHMARK(Ours)->Name("ours/certlist_load_npki_1000")->Unit(benchmark::kMillisecond);
BENCHMARK(OpenSSL)->Name("openssl/certlist_load_npki_1000")->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
