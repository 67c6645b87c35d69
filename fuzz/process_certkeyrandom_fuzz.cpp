// GetCertKeyRandomData of the process library on PEM texts: the input as the
// text, and the input's bytes Base64-encoded inside certificate armour, after
// a selection that left a VID random. Certificates that fail the server
// check are refused before anything is sealed.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "KestrovanProcessAPI.h"
#include "KestrovanProcessInterface.h"
#include "SelectCertRecords.h"

extern "C" __attribute__((visibility("default"))) int ShowUserCert(int, char**, tagINITOPT*,
                                                                   tagLOADSELECTCERTOPTION*, void*,
                                                                   tagEXTRAOPTION*, tagSELCERTINFO* out) {
    out->nMediaType = 1;
    for (int i = 0; i < 32; ++i) out->szVIDRandom[i] = static_cast<unsigned char>(i + 1);
    out->nVIDRandomLen = 32;
    return 0;
}

namespace {

void* Ctx() {
    static void* c = [] {
        void* p = nullptr;
        char arg0[] = "fuzz";
        char* argv[] = {arg0, nullptr};
        KVP_InitQT(&p, 0, argv);
        if (!p || KVP_Init(p, 48, 2, const_cast<char*>(QX_TOOLKIT_DIR)) != 0) abort();
        KVP_SetRequestScope(p, const_cast<char*>("https://fuzz.test"), const_cast<char*>("s"));
        if (KVP_GetSelectCertInfo(p) != 1) abort();
        return p;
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

void Seal(std::string text) {
    char* out = nullptr;
    int len = 0;
    void* h = Ctx();
    if (KVP_GetCertKeyRandom(h, text.empty() ? nullptr : &text[0], static_cast<int>(text.size()), &out, &len) == 0 &&
        out)
        KVP_MemFree(h, reinterpret_cast<void**>(&out));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 15) return 0;
    const std::string in(reinterpret_cast<const char*>(data), size);
    Seal(in);
    Seal("-----BEGIN CERTIFICATE-----\n" + Base64(in) + "\n-----END CERTIFICATE-----\n");
    return 0;
}
