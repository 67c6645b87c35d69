// Verifies the protection of arbitrary bytes decoded as a CMP message, with
// a fixed shared secret and a fixed RSA public key: password-based MACs with
// any parameters (the iteration count is bounded) and signatures of any
// algorithm; then protects the message anew with the secret and checks it.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ByteString.h"
#include "PPKIProtection.h"
#include "RPKIMessage.h"

namespace {

// SubjectPublicKeyInfo of a fixed 2048-bit RSA key.
const char kSpkiHex[] =
    "30820122300d06092a864886f70d01010105000382010f003082010a0282010100994aa93dd1f0a2fa96cc6fc4616e8f62b0"
    "ea4fe4a67df078c3cfe77d61572fca2032d54325032e5f998c28c7c8b90886bdaae531e2b19033d7eea98a814c9b44d53fef"
    "4ad040d0d86109c8f148e7c0c2745085ba294dcf8444e93283b35fd895451ad80c676dd5523eb3144caa836d0f39df5f995a"
    "d68fea4b4bcb8fb7378555e233c0d14a0d10ac8d92b73c48e61f0071bcb6f8acebd800fa08c58200e736b4e180e761c88935"
    "f267d57fd7bc6dd3a25701b8c089f02889028e7b0b6a87d67cf3828fcdd8b47191d97771c9db7b47617c8ee06d09c6df00ad"
    "ea48a49694ae49a7753ebfbe413c8c56d8ccc5b36565ae2bbb17f6ff874d5df07b3da3ae8e125f0203010001";

B514Q::ByteString fromHex(const char* hex) {
    std::vector<unsigned char> buf;
    for (const char* p = hex; p[0] && p[1]; p += 2) {
        auto v = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
        buf.push_back(static_cast<unsigned char>(v(p[0]) * 16 + v(p[1])));
    }
    B514Q::ByteString out;
    out.setBuffer(buf.data(), static_cast<long>(buf.size()));
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    static const B514Q::ByteString spki = fromHex(kSpkiHex);
    B514Q::ByteString der(data, static_cast<long>(size));
    RPKIMessage message;
    if (message.fromASN1Object(der) != 0) return 0;
    B514Q::ByteString secret("fuzz-secret"), key = spki, none;
    PPKIProtection mac, signature;
    mac.verifyPKIProtection(&message, secret);
    signature.verifyPKIProtection(&message, key);
    PPKIProtection gen, check;
    if (gen.genPKIProtection(&message, secret, none) == 0 && check.verifyPKIProtection(&message, secret) != 0)
        __builtin_trap();
    return 0;
}
