// The set-up and rows shared by the enveloping benches: one RSA-2048 key and
// self-signed certificate made by libcrypto and handed to both sides as DER,
// content of 1, 10 and 100 MiB, and for each size four rows (ours and
// openssl's making, ours and openssl's opening) with the peak memory of one
// operation beside the time (PeakMemory.h).
//
// A bench derives its fixture from Material and adds ourMake, ourOpen,
// theirMake and theirOpen (and makes its two messages in its constructor),
// then hands its row names to runSizedRows from main.
#pragma once
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ByteString.h"
#include "PeakMemory.h"

namespace qxbench {

[[noreturn]] inline void die(const char* what) {
    std::fprintf(stderr, "bench: %s\n", what);
    std::exit(1);
}

// The content, the key pair and certificate in both sides' forms.
struct Material {
    EVP_PKEY* pkey = nullptr;
    X509* cert = nullptr;
    std::vector<unsigned char> content;
    B514Q::ByteString certDer, keyDer, bsContent;

    explicit Material(size_t size) : content(size) {
        for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<unsigned char>(i * 131 + (i >> 9));
        pkey = EVP_RSA_gen(2048);
        cert = X509_new();
        if (!pkey || !cert) die("key");
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 0x1234);
        X509_gmtime_adj(X509_getm_notBefore(cert), 0);
        X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Bench"), -1, -1,
                                   0);
        X509_set_issuer_name(cert, name);
        X509_set_pubkey(cert, pkey);
        if (!X509_sign(cert, pkey, EVP_sha256())) die("certificate");
        unsigned char* p = nullptr;
        int n = i2d_X509(cert, &p);
        if (n <= 0) die("certificate DER");
        certDer.setBuffer(p, n);
        OPENSSL_free(p);
        PKCS8_PRIV_KEY_INFO* p8 = EVP_PKEY2PKCS8(pkey);
        p = nullptr;
        n = i2d_PKCS8_PRIV_KEY_INFO(p8, &p);
        if (n <= 0) die("key DER");
        keyDer.setBuffer(p, n);
        OPENSSL_clear_free(p, n);
        PKCS8_PRIV_KEY_INFO_free(p8);
        bsContent.setBuffer(content.data(), static_cast<long>(content.size()));
    }
};

// One fixture per size, made on first use.
template <class Fixture>
Fixture& fixture(size_t size) {
    static std::map<size_t, std::unique_ptr<Fixture>> fixtures;
    std::unique_ptr<Fixture>& f = fixtures[size];
    if (!f) f.reset(new Fixture(size));
    return *f;
}

// Times op after measuring the peak memory of one run of it.
template <class Op>
void timedRows(benchmark::State& state, size_t size, Op once) {
    const double peak = peakOverInput(size, once);
    for (auto _ : state) once();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
    state.counters["peak_x_input"] = peak;
}

template <class Fixture>
void oursMake(benchmark::State& state, int mib) {
    const size_t size = static_cast<size_t>(mib) << 20;
    Fixture& f = fixture<Fixture>(size);
    timedRows(state, size, [&] {
        B514Q::ByteString out;
        if (f.ourMake(&out) != 0) die("make");
        benchmark::DoNotOptimize(out.getBuffer());
    });
}

template <class Fixture>
void opensslMake(benchmark::State& state, int mib) {
    const size_t size = static_cast<size_t>(mib) << 20;
    Fixture& f = fixture<Fixture>(size);
    timedRows(state, size, [&] { benchmark::DoNotOptimize(f.theirMake().size()); });
}

template <class Fixture>
void oursOpen(benchmark::State& state, int mib) {
    const size_t size = static_cast<size_t>(mib) << 20;
    Fixture& f = fixture<Fixture>(size);
    timedRows(state, size, [&] {
        B514Q::ByteString out;
        if (f.ourOpen(f.ourMessage, &out) != 0 || out.getLength() != static_cast<long>(size)) die("open");
    });
}

template <class Fixture>
void opensslOpen(benchmark::State& state, int mib) {
    const size_t size = static_cast<size_t>(mib) << 20;
    Fixture& f = fixture<Fixture>(size);
    timedRows(state, size, [&] {
        if (f.theirOpen(f.theirMessage) != size) die("open");
    });
}

// Registers and runs the four rows of each size under the names
// "<side>/<make>/<n>MiB" and "<side>/<open>/<n>MiB".
//
// Buffers of 1 and 10 MiB come from the heap and are used again, on both
// sides alike: the allocator's moving thresholds would otherwise put one
// run's buffers on fresh pages (a page fault every 4 KiB, dear on a virtual
// machine) and the next run's not, after the order of the rows. Buffers of
// 100 MiB are mapped afresh on both sides.
template <class Fixture>
int runSizedRows(int argc, char** argv, const std::string& make, const std::string& open) {
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    benchmark::Initialize(&argc, argv);
    for (int mib : {1, 10, 100}) {
        const std::string size = "/" + std::to_string(mib) + "MiB";
        benchmark::RegisterBenchmark(("ours/" + make + size).c_str(), oursMake<Fixture>, mib)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("openssl/" + make + size).c_str(), opensslMake<Fixture>, mib)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("ours/" + open + size).c_str(), oursOpen<Fixture>, mib)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("openssl/" + open + size).c_str(), opensslOpen<Fixture>, mib)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace qxbench
