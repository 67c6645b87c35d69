// Drives the message exports of the toolkit API with arbitrary bytes through
// a context, the way a caller would: the first byte chooses the export and
// the rest is the message. 0 verifies a SignedData and reads every signer
// and CA index, 1 the same with detached content, 2 opens an EnvelopedData,
// 3 and 4 open a signed-and-enveloped message in the CMS and PKCS#7 forms,
// 5 counts the recipients and reads each, 6 opens an EncryptedData under a
// fixed key, 7 adds an unsigned attribute. The receiver is the fixed party of
// FuzzParty.h; seeds are made by make_cms_api_seeds.sh.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ByteString.h"
#include "FuzzParty.h"
#include "QXToolkit.h"

namespace {

// A context over a scratch work directory made once.
void* context() {
    static void* h = [] {
        char dir[] = "/tmp/qx_cms_api_fuzz_XXXXXX";
        void* handle = nullptr;
        if (mkdtemp(dir)) QXTK_API_Init(&handle, dir);
        return handle;
    }();
    return h;
}

struct Out {
    BINSTR b{nullptr, 0};
    ~Out() { QXTK_BINSTR_Delete(&b); }
};

BINSTR view(const B514Q::ByteString& s) { return BINSTR{s.getBuffer(), static_cast<int>(s.getLength())}; }

void signers(void* h) {
    for (int i : {0, 1, 2, 255, 256, 257, 258}) {
        Out cert;
        char when[32];
        long t = 0;
        QXTK_CMS_GetSignerCert(h, i, &cert.b, when);
        QXTK_CMS_GetSignerCert1(h, i, &cert.b, &t);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 16)) return 0;
    void* h = context();
    if (!h) return 0;
    const uint8_t mode = data[0] % 8;
    unsigned char* body = const_cast<unsigned char*>(data + 1);
    BINSTR msg{size > 1 ? body : nullptr, static_cast<int>(size - 1)};
    B514Q::ByteString cert = qxfuzz::partyCert(), key = qxfuzz::partyKey();
    BINSTR c = view(cert), k = view(key);
    Out out, signer;
    int n = 0;
    switch (mode) {
    case 0: QXTK_CMS_ProcessSignedData(h, 0, &msg, &out.b, &n), signers(h); break;
    case 1: {
        static unsigned char content[] = "detached content";
        QXTK_BINSTR_SetData(content, sizeof content - 1, &out.b);
        QXTK_CMS_ProcessSignedData(h, 0x04, &msg, &out.b, &n);
        signers(h);
        break;
    }
    case 2: QXTK_CMS_ProcessEnvelopedData(h, &c, &k, &msg, &out.b); break;
    case 3: QXTK_CMS_ProcessSignedAndEnvData(h, 0, &c, &k, &msg, &out.b, &signer.b); break;
    case 4: QXTK_CMS_ProcessSignedAndEnvData(h, 1, &c, &k, &msg, &out.b, &signer.b); break;
    case 5:
        if (QXTK_CMS_GetEnvDataRecipCnt(h, &msg, &n) == 0) {
            for (int i = 0; i <= n && i < 8; ++i) {
                char a[512], b[512], s[512];
                QXTK_CMS_GetEnvDataRecipInfo(h, i, sizeof a, a, b, s);
                QXTK_CMS_GetEnvDataRecipInfo(h, i, 4, a, b, s);
            }
        }
        break;
    case 6: {
        static unsigned char fixed[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
        BINSTR fk{fixed, sizeof fixed};
        QXTK_CMS_ProcessEncryptedData(h, &fk, &msg, &out.b);
        break;
    }
    default: {
        QXTK_BINSTR_SetData(msg.data, msg.length, &out.b);
        static unsigned char value[] = "value";
        BINSTR v{value, 5};
        QXTK_CMS_AddUnsignedAttr(h, const_cast<char*>("1 2 410 200004 99"), &v, &out.b);
        break;
    }
    }
    return 0;
}
