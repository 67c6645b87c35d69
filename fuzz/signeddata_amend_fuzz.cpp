// Re-opens arbitrary bytes as a SignedData and amends it: re-encoding as it
// is, a queued unsigned attribute, an attribute for a fixed certificate, and
// a counter-signature by a fixed RSA-1024 party (certificate and key made
// once with openssl for this target only, never used elsewhere), whose
// result is walked and counter-signed again. Seeds: openssl cms -sign
// messages and chains of counter-signatures made here.
#include <cstddef>
#include <cstdint>

#include "ByteString.h"
#include "PSignedData.h"
#include "RAttribute.h"
#include "RAttributes.h"
#include "RSignedData.h"
#include "RSignerInfo.h"
#include "RSignerInfos.h"

namespace {

const char kCertHex[] =
    "308201dd30820146a00302010202020103300d06092a864886f70d01010b05003022310b3009060355040613024b5231"
    "13301106035504030c0a46757a7a205061727479301e170d3236313231353031313832315a170d343631323130303131"
    "3832315a3022310b3009060355040613024b523113301106035504030c0a46757a7a20506172747930819f300d06092a"
    "864886f70d010101050003818d0030818902818100e064a6a7776f18e35736be6e45632d059807501a3a008a5ce89be4"
    "3b50c5ffc89eae33a0ce3e371d88e944a64465c5022b6b2187b1654cb170ca196b5764c9b76e1b6a24727583def7b94e"
    "9bb8df244357a33fd43e04802a218440ae49ea225fb5a1e01cb249a23c80597efd2b10f42e132929df920f00c7842f7f"
    "72bff4ec470203010001a322302030090603551d130402300030130603551d0e040c040a0a0b0c0d0e0f10111213300d"
    "06092a864886f70d01010b0500038181006bd537181078a6b8c7bd005322fa080c4bf4eb8223be7303698e13a132d0c9"
    "cfa16a3def30f6cbb971030b03e4e5eb7c44aca00d37c6f414a4ac825279dc747f9eac40c7bed640be122a26b5122c2c"
    "f7d0a87ceab24c71abca61a2060376758591c717f493678e1d9c2c9ae6bc24f6f5f836fa2641ecb346d97542c74d0219"
    "69";
const char kKeyHex[] =
    "30820277020100300d06092a864886f70d0101010500048202613082025d02010002818100e064a6a7776f18e35736be"
    "6e45632d059807501a3a008a5ce89be43b50c5ffc89eae33a0ce3e371d88e944a64465c5022b6b2187b1654cb170ca19"
    "6b5764c9b76e1b6a24727583def7b94e9bb8df244357a33fd43e04802a218440ae49ea225fb5a1e01cb249a23c80597e"
    "fd2b10f42e132929df920f00c7842f7f72bff4ec47020301000102818100b21bd2182cf9b6e4848e445b1ca25ad30cd8"
    "0921b81643bcf938fbd0850d9438769349118382e8967ddcc20bc350902e67ae32401573958b663e542cda827a84acb7"
    "52541c59c44cc0dafaaaef6e0f8647c5de6e5200ba4e902a02df9754f766fdb1b26eed1aa456b724cabe6f746588fca6"
    "60c8c3cfd8dc288f667658bff111024100f628279fe5bbe199f8f7153091d8577d4f9d9556d389e6d83541289cc67acc"
    "6fe11fdba7374deb3c11bbefe4904eed29e92f03a8772157e56276f222f9dbb869024100e95db4f5c165ef39d53ab59a"
    "3fa48fc2039ca79c2ab7f4b4ec04a34c5b2bd26cfb908f25b6b33f30ff70f7c2c078730d1c2584b3fe956d7e49688462"
    "bac3692f02400ffb556f453c288e95a27d26b52165b4c619861ba80a59098a939b6e6a5888b36edb61a87ea7b97121f9"
    "a0bea73be89c02fec16f0ba5078ee610b0f1e26508990240388e804bcb1a343714e94c97dc72ba706fc5a88d5d8105aa"
    "4f44f47a8de1f9f675a55c3beca2565f3e991742b8b8b851660fe5b065b3bb3c8ef7e895b0e3a8fb0241008a3b7cec90"
    "9708de03a4036272b73e347f6979baab35b2aca845fe0ca40ab974b1f637a4513f57c60d3159af2efb80299366c3a5e4"
    "e4c06d252184fbf8c99241";

B514Q::ByteString fromHex(const char* hex) {
    B514Q::ByteString text(hex);
    return text.str2bin();
}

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
    static const B514Q::ByteString cert = fromHex(kCertHex);
    static const B514Q::ByteString key = fromHex(kKeyHex);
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
            B514Q::ByteString attr = fromHex("3000");
            walker.insertCounterSignature(top, attr, depth);
        }
    }
    PSignedData again;
    again.addCounterSignature(certCopy, keyCopy, once, 1011, 1, 0);
    return 0;
}
