// Feeds arbitrary bytes to the key operations: as a SubjectPublicKeyInfo,
// certificate or elliptic-curve point for the public-key operations, as the
// signature and the certificate checked with a fixed RSA key, as a
// PrivateKeyInfo whose random value is read, stored and removed and with
// which the private-key operations run, and as a KCDSA signature value.
#include <cstddef>
#include <cstdint>

#include "ByteString.h"
#include "PPrivateKey.h"
#include "PPublicKey.h"

namespace {

// SubjectPublicKeyInfo of a fixed 1024-bit RSA key (exponent 65537).
const char kSpkiHex[] =
    "30819f300d06092a864886f70d010101050003818d0030818902818100e9490714b00e9ebbe95cae8cfd66f07cfe37446b83"
    "a39097f165d4a6f29b2cc166042cf9f97278d0df5d983dca3f2d7c59afa4f9aa74a509374fbf2f756326645fe67ace0796e0"
    "9d19d5f69f225fa3dce72977bf120f98741e94de0cbf6d13c322a37fcf0050be02a163bcfe9f1e5c758be2a6ecb49b9d22a8"
    "e8cffd386139df0203010001";

B514Q::ByteString fromHex(const char* hex) {
    B514Q::ByteString out;
    unsigned char buf[256];
    long n = 0;
    for (const char* p = hex; p[0] && p[1] && n < 256; p += 2) {
        auto v = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
        buf[n++] = static_cast<unsigned char>(v(p[0]) * 16 + v(p[1]));
    }
    out.setBuffer(buf, n);
    return out;
}

void publicKey(B514Q::ByteString& in) {
    PPublicKey pub;
    B514Q::ByteString data("fuzz"), out;
    B514Q::ByteString sig = fromHex(kSpkiHex);  // any 128 octets and more
    pub.verifySignature(in, data, sig, 1011, 0);
    pub.verifySignature(in, data, sig, 1012, 1);
    pub.encrypt(in, data, &out, 0, 0);
    pub.encrypt(in, data, &out, 1, 1012);
    pub.decrypt(in, sig, &out);
    pub.getPublicKeyInfoFromCert(in, &out);
    pub.verifySignatureWithCert(in, data, sig, 1011, 0);
    pub.GetECCPubXCoordinate(in, &out);

    B514Q::ByteString spki = fromHex(kSpkiHex);
    pub.verifySignature(spki, data, in, 1011, 0);
    pub.verifySignature(spki, data, in, 1011, 1);
    pub.decrypt(spki, in, &out);
    pub.isIssuerCert(spki, in, true);
    pub.isIssuerCert(in, in, false);
}

void privateKey(B514Q::ByteString& in) {
    PPrivateKey pri;
    B514Q::ByteString r, out, data("fuzz"), block("block");
    B514Q::ByteString keep = in;
    pri.getRandomNumber(&keep, &r, true);
    B514Q::ByteString removed = in;
    pri.getRandomNumber(&removed, &r, false);
    B514Q::ByteString stored = in, value("0123456789abcdefghij");
    pri.setRandomNumber(&stored, value);
    B514Q::ByteString ct = fromHex(kSpkiHex);
    pri.decrypt(in, ct, &out, 0, 0);
    pri.decrypt(in, ct, &out, 1, 1011);
    pri.encrypt(in, block, &out);
    pri.genSignature(in, 1011, data, &out, nullptr, false, 0);
    pri.parseKCDSASignValue(in, &r, &out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    B514Q::ByteString in(data, static_cast<long>(size));
    publicKey(in);
    privateKey(in);
    return 0;
}
