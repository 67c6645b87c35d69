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
#include <sys/mman.h>
#include <sys/resource.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ByteString.h"
#include "PeakMemory.h"
#include "ULargeBlock.h"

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

// The page faults this process has taken so far.
inline long minorFaults() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
}

// Times op after measuring the peak memory of one run of it, with the page
// faults one run takes per MiB of content (faults_per_mib). The toolkit's
// cache of released large blocks is emptied before the peak is measured:
// blocks it holds are resident before the run and would hide what the run
// itself needs.
template <class Op>
void timedRows(benchmark::State& state, size_t size, Op once) {
    qx::releaseCachedLargeBlocks();
    const double peak = peakOverInput(size, once);
    const long faults = minorFaults();
    for (auto _ : state) once();
    const double runs = static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
    state.counters["peak_x_input"] = peak;
    state.counters["faults_per_mib"] = static_cast<double>(minorFaults() - faults) / runs / static_cast<double>(size >> 20);
}

// The machine's price of fresh memory, which both sides pay for every
// buffer the allocator maps afresh: the first write of `mib` MiB of fresh
// anonymous memory in 4 KiB pages (huge == false) or on transparent huge
// pages, then its release. The faults and the time per fault show beside.
inline void freshMemory(benchmark::State& state, int mib, bool huge) {
    const size_t size = static_cast<size_t>(mib) << 20;
    const long faults = minorFaults();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) die("mmap");
        (void)madvise(p, size, huge ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
        std::memset(p, 0x5A, size);
        benchmark::DoNotOptimize(p);
        munmap(p, size);
    }
    const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    const double all = static_cast<double>(minorFaults() - faults);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
    state.counters["faults_per_mib"] = all / static_cast<double>(state.iterations()) / mib;
    state.counters["us_per_fault"] = all > 0 ? us / all : 0;
}

// The machine's price of one pass over `mib` MiB: a memcpy between two warm
// buffers of that size. Up to the last-level cache's size the pass stays in
// it; past that it goes to memory, which costs far more per byte, so that an
// operation that reads and writes its input a few times can take more than
// ten times as long at 100 MiB as at 10 MiB without doing more work per
// byte: the scaling bench_ratios.py prints beside each sized row.
inline void memoryPass(benchmark::State& state, int mib) {
    const size_t size = static_cast<size_t>(mib) << 20;
    std::vector<unsigned char> from(size, 0x5A), to(size, 0);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), size);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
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
// "<side>/<make>/<n>MiB" and "<side>/<open>/<n>MiB", and beside the 10 and
// 100 MiB rows the machine's price of that much fresh memory
// ("machine/fresh-4k-pages/<n>MiB", "machine/fresh-huge-pages/<n>MiB") and
// of one pass over that much ("machine/memory-pass/<n>MiB").
//
// Buffers of 1 and 10 MiB come from the heap and are used again, on both
// sides alike: the allocator's moving thresholds would otherwise put one
// run's buffers on fresh pages and the next run's not, after the order of
// the rows. Buffers of 100 MiB the C allocator maps afresh, every run: on
// openssl's side each is faulted in again. On a virtual machine a fault is
// dear (tens of microseconds for a 4 KiB page, shown by the machine rows),
// so that such a row costs more than ten times its 10 MiB row by the
// faults alone: faults_per_mib shows each row's (256 per MiB of buffers on
// 4 KiB pages). Ours take theirs on huge pages, half a fault per MiB, from
// a cache of released blocks that the next run takes again as the heap is
// for smaller ones: none after the first run.
template <class Fixture>
int runSizedRows(int argc, char** argv, const std::string& make, const std::string& open) {
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    benchmark::Initialize(&argc, argv);
    for (int mib : {1, 10, 100}) {
        const std::string size = "/" + std::to_string(mib) + "MiB";
        if (mib >= 10) {
            benchmark::RegisterBenchmark(("machine/fresh-4k-pages" + size).c_str(), freshMemory, mib, false)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("machine/fresh-huge-pages" + size).c_str(), freshMemory, mib, true)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("machine/memory-pass" + size).c_str(), memoryPass, mib)
                ->Unit(benchmark::kMillisecond);
        }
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
