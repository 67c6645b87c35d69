// Feeds arbitrary bytes to the proof-of-possession check as a
// ProofOfPossession: over a fixed CertRequest with a fixed RSA key, and with
// no key (a POP carrying its own key input must then supply it).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ByteString.h"
#include "PCryptUtil.h"

namespace {

// SubjectPublicKeyInfo of a fixed 1024-bit RSA key.
const char kSpkiHex[] =
    "30819f300d06092a864886f70d010101050003818d0030818902818100b35e8533725840c387130a6b002ef4527689d934d1"
    "f473998e09fe7626e075bef77ad7a53e12450d7c0c40a1833f78af4cd9bfff72d44efa2def2a286e3c300529ae2c6019dc2d"
    "83d099a2c1c4729fd4746a6990d52e8630517e61c362f43a15d649807c693342bc531fa1c8f0890bdd23c0e9bda9b5ef25be"
    "8766de5c1d4bc70203010001";

B514Q::ByteString fromHex(const char* hex) {
    B514Q::ByteString out;
    std::vector<unsigned char> buf;
    for (const char* p = hex; p[0] && p[1]; p += 2) {
        auto v = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
        buf.push_back(static_cast<unsigned char>(v(p[0]) * 16 + v(p[1])));
    }
    out.setBuffer(buf.data(), static_cast<long>(buf.size()));
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    static const B514Q::ByteString spki = fromHex(kSpkiHex);
    B514Q::ByteString pop(data, static_cast<long>(size));
    static const unsigned char kCertReq[] = {0x30, 0x03, 0x02, 0x01, 0x00};
    B514Q::ByteString certReq(kCertReq, sizeof kCertReq);
    B514Q::ByteString key = spki, none;
    PCryptUtil util;
    util.verifyPOP(pop, certReq, key);
    util.verifyPOP(pop, none, none);
    return 0;
}
