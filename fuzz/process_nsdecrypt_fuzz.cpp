// NS_Decrypt of the process library on Base64 texts under a fixed NS key and
// IV: the input as the text, and the Base64 of the input, so the cipher and
// its padding check see fuzzed bytes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ProcessFuzz.h"

namespace {

CKestrovanProcessInterface* Ctx() {
    static CKestrovanProcessInterface* c = [] {
        CKestrovanProcessInterface* ctx = procfuzz::NewContext();
        ctx->m_binNSKey.set(const_cast<char*>("0123456789abcdef"), 16);
        ctx->m_binNSIV.set(const_cast<char*>("fedcba9876543210"), 16);
        return ctx;
    }();
    return c;
}

void Decrypt(std::string text) {
    std::string sid = "fuzz";
    KVP_NS_Decrypt(Ctx(), &sid[0], 4, text.empty() ? nullptr : &text[0], static_cast<int>(text.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    const std::string in(reinterpret_cast<const char*>(data), size);
    Decrypt(in);
    Decrypt(procfuzz::Base64(in));
    return 0;
}
