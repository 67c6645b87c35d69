// Opens arbitrary bytes as an enveloped message addressed to a fixed test
// recipient (an RSA-1024 certificate and key made once with openssl for this
// target only, never used elsewhere) and to fixed triple-DES and RC2 KEKs under
// one identifier: parse, content decryption, the key held elsewhere
// (setDecryptedKey), unprotected attributes, the recipient listing and the
// originator key search.
#include <cstddef>
#include <cstdint>

#include "ByteString.h"
#include "PEnvelopedDataProcess.h"

namespace {

const char kCertHex[] =
    "308202163082017fa00302010202020102300d06092a864886f70d01010b05003026310b3009060355040613024b5231"
    "17301506035504030c0e46757a7a20526563697069656e74301e170d3236313231343232303633365a170d3336313231"
    "313232303633365a3026310b3009060355040613024b523117301506035504030c0e46757a7a20526563697069656e74"
    "30819f300d06092a864886f70d010101050003818d0030818902818100bed6142078b17dfa5a80b4d53f06a3c48aab39"
    "44cb7c167168ade41f772789def583ddbadceb5f97af5898f04a4443c55f0f6d2be4538d5e3f0314c2ba282b1961eeda"
    "4519c4fd5a3f470b5bd79acd3a24797d4e3c20debdc04fdb2fe0ad0f9e2d30a822a27ccab5f58106a88f2f123b5ad1c5"
    "f9bb3158718d3c14b47e45988d0203010001a3533051301d0603551d0e0416041458393bf38b36acd1d135e03ae33aad"
    "8fb1d2f2ea301f0603551d2304183016801458393bf38b36acd1d135e03ae33aad8fb1d2f2ea300f0603551d130101ff"
    "040530030101ff300d06092a864886f70d01010b05000381810010697d029cbdd2e11d20ecd3522a542fd316a7fc023c"
    "e196b73e9e7457345f43dfd4948bc72d70986f7802dc4344893c071bd67ac4c0b051d645742d4555d6ff6d21e4b553dd"
    "dbf19d164138b3612b3e69023abf3cbea0e7a5054129dbf74f214f3280460ea71c4591d5962d38702a0108b6cf20c910"
    "467b7c8224f21709200d";
const char kKeyHex[] =
    "30820277020100300d06092a864886f70d0101010500048202613082025d02010002818100bed6142078b17dfa5a80b4"
    "d53f06a3c48aab3944cb7c167168ade41f772789def583ddbadceb5f97af5898f04a4443c55f0f6d2be4538d5e3f0314"
    "c2ba282b1961eeda4519c4fd5a3f470b5bd79acd3a24797d4e3c20debdc04fdb2fe0ad0f9e2d30a822a27ccab5f58106"
    "a88f2f123b5ad1c5f9bb3158718d3c14b47e45988d020301000102818100aef3b04bfc9a2bf642d64ff257ef8c5ff908"
    "f45dbf7729541b35a037c0933cf06c80d1dc2800990884b662af9846712316fd1b86ebb2359e3b82659c07f21f5f735d"
    "9e810422a98f708b5b4a55dbbb4628b03ab3792629a81e8a3a43f9ed0fcd2e2226a13546eca34875dd6ea2e335fb4729"
    "3b13125b45150e0659273e8919f9024100fa647fdc01e565d7519f141a3cb8d575f51060f16e9abbde8e784d84c939bc"
    "740d3e142ec2a18a6353951e71aee663c6e56cc713aa74b2a3d653ded1d26f9443024100c31c248acf93a808d8a13577"
    "450b1f6d3f425fb191957f54b9974be3786386dd560dfafdb7a68b846b87fda2c0334e2cc092176a0f6a2272eb722104"
    "7ec13aef02410095fd81c1eeb8d5caa7b01d40a2432e4b5ca3950ecaec91c17da27efd1df521f87abe4724c39e34e1ce"
    "fdb2a0f2de3bc2b747f3f0c9d8e1f1d6bfa2e819a0913502404cf0a828653b21247be8f6a0960590db0ffb28a96973be"
    "c6b679475fe875b715497e31e023aff58cbeaade06742cc743369d65c65955cd47ec391174285822d90240229fc78dd2"
    "0bbf7b2ba565b96e4f37fdc00b1856e9806bd10774f880c92f4331be12f1ea53c030a33a2ea7e258ba921ae4eff0f19b"
    "bbac6a315cc975b430fdcc";

B514Q::ByteString fromHex(const char* hex) {
    B514Q::ByteString text(hex);
    return text.str2bin();
}

void listing(B514Q::ByteString& message) {
    PEnvelopedDataProcess p;
    int count = 0;
    if (p.getRecipientCnt(message, &count) != 0) return;
    for (int i = 0; i <= count && i < 16; ++i) {
        int type = 0;
        B514Q::ByteString a, b;
        p.getRecipientInfoType(i, &type);
        p.getRecipientInfo_ktri_IssAndSerialNum(i, &a, &b, (i & 1) != 0);
        p.getRecipientInfo_ktri_SubjectKeyID(i, &a);
    }
    int n = 0;
    if (p.getUnprotectedAttributeCnt(&n) == 0) {
        B514Q::ByteString type, value;
        for (int i = 0; i <= n && i < 16; ++i) p.getUnprotectedAttribute(i, &type, &value);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    B514Q::ByteString message(data, static_cast<long>(size));
    static const B514Q::ByteString cert = fromHex(kCertHex);
    static const B514Q::ByteString key = fromHex(kKeyHex);
    B514Q::ByteString certCopy = cert, keyCopy = key, noKey;
    B514Q::ByteString kekId = fromHex("a1a2a3a4");
    B514Q::ByteString kek24 = fromHex("0123456789abcdeffedcba98765432100123456789abcdef");
    B514Q::ByteString kek5 = fromHex("0102030405");

    {
        PEnvelopedDataProcess p;
        p.setRecipientIdentifier(certCopy, keyCopy);
        p.setKEKInfo(kekId, kek24);
        B514Q::ByteString in = message, out, type;
        if (p.parseEnvelopedData(in) == 0) {
            p.getContent(&out);
            p.getContentType(&type);
            B514Q::ByteString ias = fromHex("3003020101"), pub;
            p.findOriginaterPubKey(1, ias, &pub);
            p.findOriginaterPubKey(2, ias, &pub);
        }
    }
    {
        // The key held elsewhere: any key the message's cipher may take.
        PEnvelopedDataProcess p;
        B514Q::ByteString issuer("c=KR,cn=Fuzz Recipient"), serial = fromHex("0102");
        p.setRecipientIdentifier(issuer, serial, noKey);
        B514Q::ByteString in = message, out;
        p.parseEnvelopedData(in);
        B514Q::ByteString encryptedKey;
        p.getEncryptedKey(&encryptedKey);
        B514Q::ByteString guess = fromHex("000102030405060708090a0b0c0d0e0f1011121314151617");
        p.setDecryptedKey(guess);
        p.getContent(&out);
    }
    {
        PEnvelopedDataProcess p;
        p.setKEKInfo(kekId, kek5);
        B514Q::ByteString in = message, out;
        if (p.parseEnvelopedData(in) == 0) p.getContent(&out);
    }
    listing(message);
    return 0;
}
