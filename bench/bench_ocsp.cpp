// A signed basic OCSP response with 128 single responses (the committed
// answer of `openssl ocsp -index`, toolkit/QXProcess/tests/data/make_ocsp.sh):
// ours parses it with the responder check and the signature
// (POCSPResProcess::parseOcspResponse); OpenSSL runs d2i_OCSP_RESPONSE,
// OCSP_response_get1_basic and OCSP_basic_verify without chain building.
#include <benchmark/benchmark.h>
#include <openssl/ocsp.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ByteString.h"
#include "POCSPResProcess.h"

namespace {

std::vector<unsigned char> readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

const std::vector<unsigned char>& response() {
    static const std::vector<unsigned char> r = [] {
        std::vector<unsigned char> v =
            readAll(std::string(QX_SOURCE_DIR) + "/toolkit/QXProcess/tests/data/ocsp/many128.der");
        if (v.empty()) std::abort();
        return v;
    }();
    return r;
}

void die(const char* what) {
    std::fprintf(stderr, "bench_ocsp: %s\n", what);
    std::exit(1);
}

void oursParseOcspResponse(benchmark::State& state) {
    const std::vector<unsigned char>& r = response();
    for (auto _ : state) {
        B514Q::ByteString der(r.data(), static_cast<long>(r.size()));
        POCSPResProcess p;
        if (p.parseOcspResponse(der) != 0) die(static_cast<char*>(p.getErrorInfo()));
        if (p.getSingleResCount() != 128) die("ours: count");
        benchmark::DoNotOptimize(p.getSingleRes(127));
    }
}

void opensslParseOcspResponse(benchmark::State& state) {
    const std::vector<unsigned char>& r = response();
    X509_STORE* store = X509_STORE_new();
    for (auto _ : state) {
        const unsigned char* p = r.data();
        OCSP_RESPONSE* resp = d2i_OCSP_RESPONSE(nullptr, &p, static_cast<long>(r.size()));
        if (!resp) die("openssl: d2i");
        OCSP_BASICRESP* bs = OCSP_response_get1_basic(resp);
        if (!bs) die("openssl: basic");
        if (OCSP_basic_verify(bs, nullptr, store, OCSP_NOVERIFY) != 1) die("openssl: verify");
        if (OCSP_resp_count(bs) != 128) die("openssl: count");
        OCSP_BASICRESP_free(bs);
        OCSP_RESPONSE_free(resp);
    }
    X509_STORE_free(store);
}

}  // namespace

BENCHMARK(oursParseOcspResponse)->Name("ours/parseOcspResponse");
BENCHMARK(opensslParseOcspResponse)->Name("openssl/parseOcspResponse");
BENCHMARK_MAIN();
