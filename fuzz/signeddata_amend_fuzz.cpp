// Re-opens arbitrary bytes as a SignedData and amends it: re-encoding as it
// is, a queued unsigned attribute, an attribute for a fixed certificate, and
// a counter-signature by a fixed RSA-1024 party (certificate and key made
// once with openssl for this target only, never used elsewhere), whose
// result is walked and counter-signed again. Seeds: openssl cms -sign
// messages and chains of counter-signatures made here.
#include <cstddef>
#include <cstdint>

#include "ByteString.h"
#include "FuzzParty.h"
#include "PSignedData.h"
#include "RAttribute.h"
#include "RAttributes.h"
#include "RSignedData.h"
#include "RSignerInfo.h"
#include "RSignerInfos.h"

namespace {

// The first value of the first counterSignature attribute of the first
// signer, if any.
B514Q::ByteString firstCounterSignature(B514Q::ByteString& signedData) {
    RSignedData sd;
    if (sd.fromASN1Object(signedData) != 0 || sd.getSignerInfos()->count() == 0) return B514Q::ByteString();
    B514Q::ByteString der = sd.getSignerInfos()->get(0);
    RSignerInfo si;
    if (si.fromASN1Object(der) != 0 || !(si.getBitMask() & 0x02)) return B514Q::ByteString();
    RAttributes* attrs = si.getUnsignedAttrs();
    for (int i = 0; i < attrs->count() && i < 16; ++i) {
        B514Q::ByteString a = attrs->get(i);
        RAttribute attr;
        if (attr.fromASN1Object(a) != 0) continue;
        if (attr.getAttrType() == B514Q::ByteString("1 2 840 113549 1 9 6")) return attr.getAttrValue(0);
    }
    return B514Q::ByteString();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    B514Q::ByteString in(data, static_cast<long>(size));
    static const B514Q::ByteString cert = qxfuzz::partyCert();
    static const B514Q::ByteString key = qxfuzz::partyKey();
    B514Q::ByteString certCopy = cert, keyCopy = key, content("fuzz content\n"), value("fuzz"), out;
    {
        PSignedData sd;
        if (sd.setSignedData(in, &content) == 0) sd.makeSignedData(&out);
    }
    {
        PSignedData sd;
        if (sd.setSignedData(in, &content) == 0) {
            sd.addUnsignedAttribute("1 2 410 200004 99 1", value, 2);
            sd.makeSignedData(&out);
        }
    }
    {
        PSignedData sd;
        if (sd.setSignedData(in, &content) == 0 && sd.addUnsignedAttribute(certCopy, "1 2 3 4", value, 2) == 0)
            sd.makeSignedData(&out);
    }
    PSignedData cs;
    B514Q::ByteString once = cs.addCounterSignature(certCopy, keyCopy, in, 1012, size & 1 ? 1 : 2,
                                                    static_cast<unsigned char>(size & 3));
    if (cs.getErrorCode() != 0) return 0;
    B514Q::ByteString top = firstCounterSignature(once);
    if (top.getLength() > 0) {
        PSignedData walker;
        B514Q::ByteString deepest;
        int depth = 0;
        if (walker.getLastCounterSignature(top, &deepest, &depth) == 0) {
            B514Q::ByteString attr = qxfuzz::fromHex("3000");
            walker.insertCounterSignature(top, attr, depth);
        }
    }
    PSignedData again;
    again.addCounterSignature(certCopy, keyCopy, once, 1011, 1, 0);
    return 0;
}
