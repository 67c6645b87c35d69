// The binding layer's cost per call: CRYPTHash of 64 bytes and
// CertGetSubjectName through the facade (ours/) beside the same toolkit
// export called directly on a context of its own (baseline/). The
// difference of the two times is the layer's overhead: the handle check,
// the argument checks and the call through the binding's entry table (each
// function is looked up by name once per loaded library).
#include <dlfcn.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "QXAPIWrap.h"

namespace {

std::vector<unsigned char> Certificate() {
    std::ifstream in(std::string(QX_SOURCE_DIR) + "/certstore/tests/data/signCert.der", std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

struct Direct {
    void* lib = dlopen(QX_TOOLKIT_SO, RTLD_NOW | RTLD_LOCAL);
    void* ctx = nullptr;
    Direct() {
        auto init = reinterpret_cast<unsigned int (*)(void**, char*)>(dlsym(lib, "QXTK_API_Init"));
        init(&ctx, const_cast<char*>(QX_TOOLKIT_DIR));
    }
    ~Direct() {
        reinterpret_cast<unsigned int (*)(void**)>(dlsym(lib, "QXTK_API_Finish"))(&ctx);
        dlclose(lib);
    }
    template <class F>
    F fn(const char* name) {
        return reinterpret_cast<F>(dlsym(lib, name));
    }
};

void FacadeHash(benchmark::State& state) {
    void* h = nullptr;
    if (QX_Initalize(&h, 0, const_cast<char*>(QX_TOOLKIT_DIR)) != 0) state.SkipWithError("no toolkit");
    std::vector<unsigned char> data(64, 0x5a);
    BINSTR in{data.data(), 64}, out{nullptr, 0};
    for (auto _ : state) {
        if (CRYPTHash(h, 4, &in, &out) != 0) state.SkipWithError("hash failed");
    }
    QX_BINSTR_Delete(h, &out);
    QX_Finish(h);
}

void DirectHash(benchmark::State& state) {
    Direct d;
    auto hash = d.fn<unsigned int (*)(void*, int, BINSTR*, BINSTR*)>("QXTK_CRYPT_Hash");
    std::vector<unsigned char> data(64, 0x5a);
    BINSTR in{data.data(), 64}, out{nullptr, 0};
    for (auto _ : state) {
        if (hash(d.ctx, 4, &in, &out) != 0) state.SkipWithError("hash failed");
    }
    d.fn<unsigned int (*)(BINSTR*)>("QXTK_BINSTR_Delete")(&out);
}

void FacadeSubject(benchmark::State& state) {
    void* h = nullptr;
    if (QX_Initalize(&h, 0, const_cast<char*>(QX_TOOLKIT_DIR)) != 0) state.SkipWithError("no toolkit");
    std::vector<unsigned char> cert = Certificate();
    BINSTR in{cert.data(), static_cast<int>(cert.size())};
    if (CertLoad(h, &in) != 0) state.SkipWithError("the toolkit does not load certificates yet");
    char buf[512];
    for (auto _ : state) {
        if (CertGetSubjectName(h, sizeof buf, buf) != 0) state.SkipWithError("getter failed");
    }
    QX_Finish(h);
}

void DirectSubject(benchmark::State& state) {
    Direct d;
    auto load = d.fn<unsigned int (*)(void*, BINSTR*)>("QXTK_CERT_Load");
    auto get = d.fn<unsigned int (*)(void*, int, char*)>("QXTK_CERT_GetSubjectName");
    std::vector<unsigned char> cert = Certificate();
    BINSTR in{cert.data(), static_cast<int>(cert.size())};
    if (!load || !get || load(d.ctx, &in) != 0) {
        state.SkipWithError("the toolkit does not load certificates yet");
        return;
    }
    char buf[512];
    for (auto _ : state) {
        if (get(d.ctx, sizeof buf, buf) != 0) state.SkipWithError("getter failed");
    }
}

}  // namespace

BENCHMARK(FacadeHash)->Name("ours/binding_crypthash_64");
BENCHMARK(DirectHash)->Name("baseline/binding_crypthash_64");
BENCHMARK(FacadeSubject)->Name("ours/binding_certgetsubjectname");
BENCHMARK(DirectSubject)->Name("baseline/binding_certgetsubjectname");
BENCHMARK_MAIN();
