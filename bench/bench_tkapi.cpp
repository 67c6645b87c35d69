// The toolkit API's Base64 export on 8 KiB, beside the foundation's encoder
// alone (what the export adds: the entry pattern with logging off, the copies
// in and out) and beside OpenSSL's EVP_EncodeBlock on the same bytes.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <vector>

#include "QXToolkit.h"
#include "UBase.h"

namespace {

const size_t kSize = 8192;

std::vector<unsigned char> input() {
    std::vector<unsigned char> v(kSize);
    for (size_t i = 0; i < kSize; ++i) v[i] = static_cast<unsigned char>(i * 131 + 7);
    return v;
}

void ours_base64_encode_8k(benchmark::State& state) {
    std::vector<unsigned char> in = input();
    void* ctx = nullptr;
    if (QXTK_API_Init(&ctx, const_cast<char*>("/nonexistent-bench-workdir")) != 0) std::abort();
    BINSTR src{in.data(), static_cast<int>(in.size())};
    BINSTR out{nullptr, 0};
    for (auto _ : state) {
        if (QXTK_BASE64_Encode(ctx, &src, &out) != 0) std::abort();
        benchmark::DoNotOptimize(out.data);
    }
    QXTK_BINSTR_Delete(&out);
    QXTK_API_Finish(&ctx);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kSize));
}

void ours_base64_encode_8k_util(benchmark::State& state) {
    std::vector<unsigned char> in = input();
    B514Q::ByteString src(in.data(), static_cast<long>(in.size()));
    B514Q::ByteString out;
    for (auto _ : state) {
        if (UBase::base64Encode(src, &out) != 0) std::abort();
        benchmark::DoNotOptimize(out.getBuffer());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kSize));
}

void openssl_base64_encode_8k(benchmark::State& state) {
    std::vector<unsigned char> in = input();
    std::vector<unsigned char> out(kSize / 3 * 4 + 8);
    for (auto _ : state) {
        int n = EVP_EncodeBlock(out.data(), in.data(), static_cast<int>(in.size()));
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kSize));
}

}  // namespace

BENCHMARK(ours_base64_encode_8k)->Name("ours/base64_encode_8k");
BENCHMARK(openssl_base64_encode_8k)->Name("openssl/base64_encode_8k");
BENCHMARK(ours_base64_encode_8k_util)->Name("ours/base64_encode_8k_util_alone");
BENCHMARK(openssl_base64_encode_8k)->Name("openssl/base64_encode_8k_util_alone");

BENCHMARK_MAIN();
