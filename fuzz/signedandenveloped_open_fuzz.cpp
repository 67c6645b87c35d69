// Opens arbitrary bytes as a signed-and-enveloped message: decode-only with
// every field getter, a full parse for a fixed RSA-1024 receiver (certificate
// and key made once with openssl for this target only, never used
// elsewhere), and the two-step opening with the encrypted key and with a
// fixed content key. Seeds: messages made here and by
// make_signed_and_enveloped.py for that receiver.
#include <cstddef>
#include <cstdint>

#include "ByteString.h"
#include "FuzzParty.h"
#include "PSignedAndEnvelopedDataProcess.h"

namespace {

void getters(PSignedAndEnvelopedDataProcess& p) {
    B514Q::ByteString a, b;
    int n = 0;
    p.getVersion(&n);
    p.getEncContentType(&a);
    for (int i = 0; i < p.getDigestAlgCnt() && i < 8; ++i) p.getDigestAlg(i, &a);
    if (p.getSignerInfoCnt(&n) == 0) {
        for (int i = 0; i <= n && i < 8; ++i) {
            int v = 0;
            p.getSignerInfo_Version(i, &v);
            p.getSignerInfo_DigestAlg(i, &a);
            p.getSignerInfo_SignAlg(i, &a);
            p.getSignerInfo_IssAndSerialNum(i, &a, &b);
        }
    }
    if (p.getCrlCnt(&n) == 0)
        for (int i = 0; i <= n && i < 8; ++i) p.getCRL(i, &a);
}

void results(PSignedAndEnvelopedDataProcess& p) {
    B514Q::ByteString a, b, c, d;
    int x = 0, y = 0;
    p.getContent(&a, &b);
    p.getSymmetricKey(&x, &y, &c, &d);
    for (int i = 0; i <= p.getSignerCertCnt() && i < 8; ++i) p.getSignerCert(i, &a);
    p.getCaPubs(&a);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    B514Q::ByteString in(data, static_cast<long>(size));
    static const B514Q::ByteString cert = qxfuzz::partyCert();
    static const B514Q::ByteString key = qxfuzz::partyKey();
    B514Q::ByteString certCopy = cert, keyCopy = key;
    {
        PSignedAndEnvelopedDataProcess p;
        if (p.parseSignedAndEnvelopedData(in, true) != 0) return 0;
        getters(p);
    }
    {
        PSignedAndEnvelopedDataProcess p;
        p.setReceiverInfo(certCopy, keyCopy);
        p.parseSignedAndEnvelopedData(in, false);
        results(p);
        getters(p);
    }
    {
        PSignedAndEnvelopedDataProcess p;
        B514Q::ByteString encryptedKey;
        if (p.getEncryptedKey(in, certCopy, &encryptedKey) == 0) {
            B514Q::ByteString fixed = qxfuzz::fromHex("000102030405060708090a0b0c0d0e0f");
            p.parseSignAndEnvDataByKey(fixed);
            results(p);
        }
    }
    return 0;
}
