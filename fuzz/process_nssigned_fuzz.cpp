// NS_SignedData of the process library on Base64 data, with a dialog
// stand-in that confirms the test signing certificate: decoding of the
// page's text, the signing call and the Base64 answer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "ProcessFuzz.h"
#include "SelectCertRecords.h"

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

const std::string& Cert() {
    static const std::string c = ReadAll(std::string(QX_SOURCE_DIR) + "/toolkit/api/tests/data/cms/sign256.der");
    return c;
}
const std::string& Key() {
    static const std::string k = ReadAll(std::string(QX_SOURCE_DIR) + "/toolkit/api/tests/data/cms/sign256.key.der");
    return k;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int ShowUserCert(int, char**, tagINITOPT*,
                                                                   tagLOADSELECTCERTOPTION*, void*,
                                                                   tagEXTRAOPTION*, tagSELCERTINFO* out) {
    if (Cert().empty() || Cert().size() > 4096 || Key().empty() || Key().size() > 2048) abort();
    out->nMediaType = 1;
    memcpy(out->szSignCert, Cert().data(), Cert().size());
    out->nSignCertLen = static_cast<int>(Cert().size());
    memcpy(out->szSignPriKey, Key().data(), Key().size());
    out->nSignPriKeyLen = static_cast<int>(Key().size());
    strcpy(out->szSerialNumber, "a1 b2");
    return 0;
}

namespace {

void* Ctx() {
    static void* c = procfuzz::NewContext("https://fuzz.test");
    return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 14) return 0;
    std::string in(reinterpret_cast<const char*>(data), size);
    std::string sid = "sid";
    void* h = Ctx();
    const int rc = KVP_NS_SignedData(h, &sid[0], 3, in.empty() ? nullptr : &in[0], static_cast<int>(in.size()), true);
    if (rc == 1) {
        char* out = nullptr;
        int len = 0;
        if (KVP_GetReturnData(h, &out, &len) != 0 || !out || len <= 0) abort();
        KVP_MemFree(h, reinterpret_cast<void**>(&out));
    }
    return 0;
}
