// GetCertKeyRandomData of the process library on PEM texts: the input as the
// text, and the input's bytes Base64-encoded inside certificate armour, after
// a selection that left a VID random. Certificates that fail the server
// check are refused before anything is sealed.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ProcessFuzz.h"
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
        void* p = procfuzz::NewContext("https://fuzz.test");
        if (KVP_GetSelectCertInfo(p) != 1) abort();
        return p;
    }();
    return c;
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
    Seal("-----BEGIN CERTIFICATE-----\n" + procfuzz::Base64(in) + "\n-----END CERTIFICATE-----\n");
    return 0;
}
