// DecryptData of the process library on tagged frames under a fixed session:
// the input as text, inside the tags, as the payload of a type-0 frame, and
// as the plain text (trailer included) of a frame encrypted under pair B, so
// the frame reader, the cipher and the trailer check all see fuzzed bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "CryptoProcAPI.h"
#include "ProcessFuzz.h"

namespace {

using procfuzz::Base64;
using procfuzz::kFrameClose;
using procfuzz::kFrameOpen;
const unsigned char kKeyB[16] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17,
                                 0x18, 0x19, 0x1a, 0x1b, 0x1c, 0x1d, 0x1e, 0x1f};
const unsigned char kIvB[16] = {0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27,
                                0x28, 0x29, 0x2a, 0x2b, 0x2c, 0x2d, 0x2e, 0x2f};

CKestrovanProcessInterface* Ctx() {
    static CKestrovanProcessInterface* c = [] {
        CKestrovanProcessInterface* ctx = procfuzz::NewContext();
        tagSESSIONINFO& s = ctx->m_sessionInfo;
        memcpy(s.keyA, kKeyB, 16);
        memcpy(s.ivA, kIvB, 16);
        memcpy(s.keyB, kKeyB, 16);
        memcpy(s.ivB, kIvB, 16);
        s.nKeyALen = s.nIvALen = s.nKeyBLen = s.nIvBLen = 16;
        return ctx;
    }();
    return c;
}

std::string Frame(const std::string& payload) {
    std::string f = "10";
    f += '\0';
    const size_t n = payload.size();
    f += static_cast<char>(n >> 24);
    f += static_cast<char>(n >> 16);
    f += static_cast<char>(n >> 8);
    f += static_cast<char>(n);
    return kFrameOpen + Base64(f + payload) + kFrameClose;
}

void Decrypt(const std::string& text) {
    std::string sid = "fuzz";
    const int rc = KVP_DecryptData(Ctx(), &sid[0], 4, const_cast<char*>(text.data()), static_cast<int>(text.size()));
    CBinary& ret = Ctx()->m_binReturn;
    if (rc == 1 && ret.m_pData && ret.m_nLength < 0) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    const std::string in(reinterpret_cast<const char*>(data), size);
    Decrypt(in);
    Decrypt(kFrameOpen + in + kFrameClose);
    Decrypt(Frame(in));
    if (!in.empty()) {
        char* out = nullptr;
        int len = 0;
        if (CTP_EncryptData(Ctx()->m_hCrypto, 64, false, const_cast<char*>(reinterpret_cast<const char*>(kKeyB)), 16,
                            const_cast<char*>(reinterpret_cast<const char*>(kIvB)), 16, const_cast<char*>(in.data()),
                            static_cast<int>(in.size()), &out, &len) == 0 &&
            out) {
            Decrypt(Frame(std::string(out, static_cast<size_t>(len))));
            CTP_MemFree(&out);
        }
    }
    return 0;
}
