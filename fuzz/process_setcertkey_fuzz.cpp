// SetCertAndPriekey of the process library on Base64 certificate and key
// texts (the input split at its first newline), with a dialog stand-in that
// confirms the memory medium: decoding, the size limits, protection of the
// key and the memory record handed to the dialog.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ProcessFuzz.h"
#include "SelectCertRecords.h"

extern "C" __attribute__((visibility("default"))) int ShowUserCert(int, char**, tagINITOPT*,
                                                                   tagLOADSELECTCERTOPTION* load, void*,
                                                                   tagEXTRAOPTION*, tagSELCERTINFO* out) {
    if (!load->bMemoryCert || load->nMemCertLen < 0 || load->nMemCertLen > 4096 || load->nMemPriKeyLen < 0 ||
        load->nMemPriKeyLen > 4096)
        abort();
    out->nMediaType = 6;
    memcpy(out->szSignCert, load->szMemCert, static_cast<size_t>(load->nMemCertLen));
    out->nSignCertLen = load->nMemCertLen;
    return 0;
}

namespace {

void* Ctx() {
    static void* c = procfuzz::NewContext("https://fuzz.test");
    return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 15) return 0;
    std::string in(reinterpret_cast<const char*>(data), size);
    const size_t nl = in.find('\n');
    std::string cert = in.substr(0, nl), key = nl == std::string::npos ? std::string() : in.substr(nl + 1);
    KVP_SetCertAndPrikey(Ctx(), cert.empty() ? nullptr : &cert[0], static_cast<int>(cert.size()),
                         key.empty() ? nullptr : &key[0], static_cast<int>(key.size()));
    return 0;
}
