// One certificate checked against a CRL of 100,000 entries made by the
// openssl command line (scripts/make_fixtures.sh): ours parses the CRL with
// its checks and the signature (PCertListProcess::parseCertList) and looks
// one serial number up (isRevoked, which indexes the entries on first use);
// OpenSSL runs d2i_X509_CRL, X509_CRL_verify and X509_CRL_get0_by_serial.
// Then a second look-up on the already indexed list, beside
// X509_CRL_get0_by_serial on a list OpenSSL has already sorted.
#include <benchmark/benchmark.h>
#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ByteString.h"
#include "PCertListProcess.h"

namespace {

// Every benchmark here draws on one pair of DER byte arrays, the CRL and its CA certificate, which
// fixture() makes on first use and keeps for the life of the process. The parse-and-look-up pair
// repeats decoding, signature check and search in each iteration. The second-look-up pair does its
// parsing and a first search before the loop, so only the repeated search is timed. A parse or
// look-up that fails ends the process through die(), so no figure is printed for it.
struct Fixture {
    std::vector<unsigned char> crl;
    std::vector<unsigned char> ca;
};

// A path that cannot be opened yields an empty vector, not an error; fixture() tests for that.
std::vector<unsigned char> readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The function-local static runs the script once, however often the library calls a benchmark to
// settle its iteration count. Callers fetch the fixture before their loop, so this cost is not
// timed.
const Fixture& fixture() {
    static Fixture f = [] {
        // mkdtemp replaces the X's in place, so the template must be a writable array.
        char tmpl[] = "/tmp/qxbench.XXXXXX";
        std::string dir = mkdtemp(tmpl);
        std::string cmd = "bash " + std::string(QX_SOURCE_DIR) + "/scripts/make_fixtures.sh " + dir + " 100000 >/dev/null";
        if (std::system(cmd.c_str()) != 0) std::abort();
        // Both files are read into memory before the directory is deleted, so the benchmarks do no
        // disk access.
        Fixture x{readAll(dir + "/crl.der"), readAll(dir + "/ca.der")};
        std::system(("rm -rf " + dir).c_str());
        if (x.crl.empty() || x.ca.empty()) std::abort();
        return x;
    }();
    return f;
}

// A serial in the middle of the list (entry 50,001: 0xC351), as INTEGER
// content octets and as OpenSSL's ASN1_INTEGER.
const unsigned char kSerial[] = {0x00, 0xC3, 0x51};

void die(const char* what) {
    std::fprintf(stderr, "bench_crl: %s\n", what);
    std::exit(1);
}

void oursParseAndLookUp(benchmark::State& state) {
    const Fixture& f = fixture();
    B514Q::ByteString ca(f.ca.data(), static_cast<long>(f.ca.size()));
    B514Q::ByteString serial(kSerial, sizeof kSerial);
    for (auto _ : state) {
        // The list and the parser are built inside the loop, so each iteration starts without an
        // index and pays for building one.
        B514Q::ByteString crl(f.crl.data(), static_cast<long>(f.crl.size()));
        PCertListProcess p;
        if (p.parseCertList(crl, &ca, nullptr) != 0) die(static_cast<char*>(p.getErrorInfo()));
        bool revoked = false;
        // The return code and the answer are separate: zero only means that the look-up ran, and
        // revoked must also be true because the serial is known to be listed.
        if (p.isRevoked(serial, &revoked, nullptr) != 0 || !revoked) die("ours: look-up");
    }
}

ASN1_INTEGER* opensslSerial() {
    // The leading zero octet keeps the INTEGER positive, since 0xC3 has its top bit set; BN_bin2bn
    // reads unsigned bytes, so the value is still 0xC351 = 50,001. The caller frees the result.
    BIGNUM* bn = BN_bin2bn(kSerial, sizeof kSerial, nullptr);
    ASN1_INTEGER* i = BN_to_ASN1_INTEGER(bn, nullptr);
    BN_free(bn);
    return i;
}

void opensslParseAndLookUp(benchmark::State& state) {
    const Fixture& f = fixture();
    const unsigned char* cp = f.ca.data();
    X509* ca = d2i_X509(nullptr, &cp, static_cast<long>(f.ca.size()));
    // A get0 call lends its result: key belongs to ca, which must therefore outlive the loop.
    EVP_PKEY* key = X509_get0_pubkey(ca);
    ASN1_INTEGER* serial = opensslSerial();
    for (auto _ : state) {
        // d2i_X509_CRL moves the pointer past what it read, so each iteration needs a new one set
        // to the start.
        const unsigned char* p = f.crl.data();
        X509_CRL* crl = d2i_X509_CRL(nullptr, &p, static_cast<long>(f.crl.size()));
        if (!crl || X509_CRL_verify(crl, key) != 1) die("openssl: verify");
        // rev will point into crl, so it is not freed by itself and is dead after X509_CRL_free.
        X509_REVOKED* rev = nullptr;
        if (X509_CRL_get0_by_serial(crl, &rev, serial) != 1) die("openssl: look-up");
        X509_CRL_free(crl);
    }
    ASN1_INTEGER_free(serial);
    X509_free(ca);
}

void oursSecondLookUp(benchmark::State& state) {
    const Fixture& f = fixture();
    B514Q::ByteString ca(f.ca.data(), static_cast<long>(f.ca.size()));
    B514Q::ByteString crl(f.crl.data(), static_cast<long>(f.crl.size()));
    B514Q::ByteString serial(kSerial, sizeof kSerial);
    PCertListProcess p;
    bool revoked = false;
    // This first isRevoked builds the index, leaving the loop to measure searches alone.
    if (p.parseCertList(crl, &ca, nullptr) != 0 || p.isRevoked(serial, &revoked, nullptr) != 0) die("ours: setup");
    for (auto _ : state) {
        if (p.isRevoked(serial, &revoked, nullptr) != 0 || !revoked) die("ours: look-up");
    }
}

void opensslSecondLookUp(benchmark::State& state) {
    const Fixture& f = fixture();
    const unsigned char* p = f.crl.data();
    X509_CRL* crl = d2i_X509_CRL(nullptr, &p, static_cast<long>(f.crl.size()));
    ASN1_INTEGER* serial = opensslSerial();
    X509_REVOKED* rev = nullptr;
    // The untimed look-up makes OpenSSL sort the entries. The signature is not verified here,
    // which does not affect the timed part.
    if (!crl || X509_CRL_get0_by_serial(crl, &rev, serial) != 1) die("openssl: setup");
    for (auto _ : state) {
        if (X509_CRL_get0_by_serial(crl, &rev, serial) != 1) die("openssl: look-up");
    }
    ASN1_INTEGER_free(serial);
    X509_CRL_free(crl);
}

int registerAll() {
    benchmark::RegisterBenchmark("ours/crl_100k_parse_verify_lookup", oursParseAndLookUp)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("openssl/crl_100k_parse_verify_lookup", opensslParseAndLookUp)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ours/crl_100k_second_lookup", oursSecondLookUp)->Unit(benchmark::kNanosecond);
    benchmark::RegisterBenchmark("openssl/crl_100k_second_lookup", opensslSecondLookUp)->Unit(benchmark::kNanosecond);
    return 0;
}

// The initialiser runs before main, so the rows exist when BENCHMARK_MAIN looks for them; the int
// is there only to allow the call.
const int registered = registerAll();

}  // namespace

BENCHMARK_MAIN();
