// The key exchange's challenge reader (GetParsingJSessionID) on plain texts
// the harness encrypts under the test's challenge key and IV, and on the raw
// input as the message.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "CryptoProcAPI.h"
#include "KestrovanProcessAPI.h"
#include "KestrovanProcessInterface.h"

namespace {

const char kKey[16] = {'c', 'h', 'a', 'l', 'l', 'e', 'n', 'g', 'e', '-', 'k', 'e', 'y', '-', '1', '6'};
const char kIv[16] = {'c', 'h', 'a', 'l', 'l', 'e', 'n', 'g', 'e', '-', 'i', 'v', '-', '-', '1', '6'};

CKestrovanProcessInterface* Ctx() {
    static CKestrovanProcessInterface* c = [] {
        void* p = nullptr;
        char arg0[] = "fuzz";
        char* argv[] = {arg0, nullptr};
        KVP_InitQT(&p, 0, argv);
        if (!p || KVP_Init(p, 48, 2, const_cast<char*>(QX_TOOLKIT_DIR)) != 0) abort();
        CKestrovanProcessInterface* ctx = static_cast<CKestrovanProcessInterface*>(p);
        ctx->m_binChallengeKey.set(const_cast<char*>(kKey), 16);
        ctx->m_binChallengeIV.set(const_cast<char*>(kIv), 16);
        return ctx;
    }();
    return c;
}

void Parse(char* message, int length) {
    CBinary msg(message, length), sid, challenge;
    if (Ctx()->GetParsingJSessionID(msg, sid, challenge) == 0) {
        if (sid.m_nLength <= 0 || sid.m_nLength >= 1024 || challenge.m_nLength <= 0) abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 1 << 16) return 0;
    std::string in(reinterpret_cast<const char*>(data), size);
    Parse(&in[0], static_cast<int>(in.size()));
    char* cipher = nullptr;
    int cipherLen = 0;
    if (CTP_EncryptData(Ctx()->m_hCrypto, 64, false, const_cast<char*>(kKey), 16, const_cast<char*>(kIv), 16, &in[0],
                        static_cast<int>(in.size()), &cipher, &cipherLen) != 0 || !cipher)
        return 0;
    char* text = nullptr;
    int textLen = 0;
    if (CTP_Base64Encode(Ctx()->m_hCrypto, cipher, cipherLen, &text, &textLen) == 0 && text) {
        Parse(text, textLen);
        CTP_MemFree(&text);
    }
    CTP_MemFree(&cipher);
    return 0;
}
