// The encdata path of the agent's end-to-end layer: "edata" hex text under a
// fixed session key through the toolkit manager's hex reading and SEED-CBC
// decryption, then the inner envelope's parse and accessors. An input that
// starts with 'P' skips the cipher: the rest is the decrypted text itself.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Binary.h"
#include "JSONManager.h"
#include "QXToolkitManager.h"

namespace {

const unsigned char kKey[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef,
                                0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10};
const unsigned char kIv[16] = {0xa0, 0xa1, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7,
                               0xa8, 0xa9, 0xaa, 0xab, 0xac, 0xad, 0xae, 0xaf};

CQXToolkitManager* manager() {
    static CQXToolkitManager* m = [] {
        CQXToolkitManager* p = new CQXToolkitManager;
        if (p->Init(const_cast<char*>(".")) != 0) abort();
        p->SetE2EMacKey("fz6Mk2");
        return p;
    }();
    return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    std::string plain;
    if (!input.empty() && input[0] == 'P') {
        plain = input.substr(1);
    } else {
        std::string hex(input.c_str());  // as the envelope hands it over: up to a zero byte
        CBinary out;
        int rc = manager()->FN_QXTK_CRYPT_Decrypt(kKey, 16, kIv, 16, hex.c_str(), out);
        // only the digits of whole pairs count; an odd last character is dropped
        bool allHex = true;
        for (size_t i = 0; i < hex.size() - hex.size() % 2; ++i)
            if (!isxdigit(static_cast<unsigned char>(hex[i]))) allHex = false;
        if (allHex != (rc != CQXToolkitManager::kNotHex)) abort();
        if (rc != 0) {
            if (out.m_nLength != 0) abort();
            (void)manager()->GetToolkitLastError();
            return 0;
        }
        if (out.m_nLength < 0 || static_cast<size_t>(out.m_nLength) + 16 < hex.size() / 2) abort();
        plain.assign(out.m_pData ? out.m_pData : "", out.m_pData ? strnlen(out.m_pData, out.m_nLength) : 0);
    }

    CJSONManager inner;
    inner.setQXToolkitManager(manager());
    if (inner.setJSONstring(plain.c_str()) != 0) return 0;
    std::string id = inner.getMessageID();
    (void)inner.getVersion();
    (void)inner.getServiceID();
    static const char* names[] = {"0", "1", "2", "3", "4", "5", "6", "7", "binyIDN"};
    for (const char* n : names) {
        (void)inner.getKeyStringValue(n);
        (void)inner.getKeyIntValue(n);
    }
    // a wrapped reply from what was read must read back with outer code 0
    CJSONManager outer;
    outer.setQXToolkitManager(manager());
    outer.setE2EMode(1);
    outer.setE2EKey(kKey, 16);
    outer.setE2EIv(kIv, 16);
    outer.setE2EHeader("1", "s", id.empty() ? "m" : id.c_str());
    std::string reply = outer.setCommonResultValue("1", "s", "encdata", 7, id.c_str());
    CJSONManager back;
    if (back.setJSONstring(reply.c_str()) != 0) abort();
    if (back.getKeyIntValue("ResultCode") != 0) abort();
    if (back.getKeyStringValue("edatamac").size() != 64) abort();
    return 0;
}
