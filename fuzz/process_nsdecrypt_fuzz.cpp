// NS_Decrypt of the process library on Base64 texts under a fixed NS key and
// IV: the input as the text, and the Base64 of the input, so the cipher and
// its padding check see fuzzed bytes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "KestrovanProcessAPI.h"
#include "KestrovanProcessInterface.h"

namespace {

CKestrovanProcessInterface* Ctx() {
    static CKestrovanProcessInterface* c = [] {
        void* p = nullptr;
        char arg0[] = "fuzz";
        char* argv[] = {arg0, nullptr};
        KVP_InitQT(&p, 0, argv);
        if (!p || KVP_Init(p, 48, 2, const_cast<char*>(QX_TOOLKIT_DIR)) != 0) abort();
        CKestrovanProcessInterface* ctx = static_cast<CKestrovanProcessInterface*>(p);
        ctx->m_binNSKey.set(const_cast<char*>("0123456789abcdef"), 16);
        ctx->m_binNSIV.set(const_cast<char*>("fedcba9876543210"), 16);
        return ctx;
    }();
    return c;
}

std::string Base64(const std::string& in) {
    static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned v = 0;
    int bits = 0;
    for (unsigned char c : in) {
        v = (v << 8) | c;
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            out += a[(v >> bits) & 63];
        }
    }
    if (bits) out += a[(v << (6 - bits)) & 63];
    while (out.size() % 4) out += '=';
    return out;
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
    Decrypt(Base64(in));
    return 0;
}
