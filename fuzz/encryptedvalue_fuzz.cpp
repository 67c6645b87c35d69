// Feeds arbitrary bytes to the EncryptedValue reader and opener, with a
// fixed RSA recipient key, for the DES-OFB and SEED-CBC conventions.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ByteString.h"
#include "PCryptUtil.h"

namespace {

// PrivateKeyInfo of a fixed 1024-bit RSA key.
const char kKeyHex[] =
    "30820276020100300d06092a864886f70d0101010500048202603082025c02010002818100b35e8533725840c387130a6b00"
    "2ef4527689d934d1f473998e09fe7626e075bef77ad7a53e12450d7c0c40a1833f78af4cd9bfff72d44efa2def2a286e3c30"
    "0529ae2c6019dc2d83d099a2c1c4729fd4746a6990d52e8630517e61c362f43a15d649807c693342bc531fa1c8f0890bdd23"
    "c0e9bda9b5ef25be8766de5c1d4bc7020301000102818009e20c5ed04f128a7377d61c1d2f7920ce0d3c5d8faff36aa38be3"
    "6c6929f6f2e5b9ec05dbccafe7554d6b863ab0159b3b15c8616fd748deba07328075ca752ecbfa0cee516679a5b6989dcbb8"
    "f65332828b68a08387364c5a2a28786a7dd94cc47ca7175f52a937b9aa8fb57bc643a6dd717c4a7c0d50104ba45abd4e9d3b"
    "d9024100e4ba721ecc6752f08b4abc9b9d3766982e3ce79d5a48db687af79e353a7af2f68cc5e9b1558ed89b151ff00a89dd"
    "98cbe8bee0ddbcda78ab5f44774fffabd70b024100c8c1784c0e176957ea2f770889589005a1fdecdd900b0a72bb5670916c"
    "04755f6411d55207cced8a75348e14a5376f959571c8812f95570754cb3d237f7f63b5024074b52dc5c9466f6b8da774d572"
    "42f27674215f8d4aa422500d6e8bab5d4b9eed6ea70db70e90f4b52cf23ee921af90677b3aea423a3abf97b1e49d7c94587a"
    "41024075ecf7de2d34e1638c23ff971b1ed3d30b3a1ec6739398ba96830b32d131b944a482b93d2b69dc6b45b7ee72002f15"
    "33d80a738e3746514df42842acb47b3f35024100ce575dc3813504016f0b907a3fe4986d018b7b317a950424e04b5c196f6d"
    "bad1bf90dee56187295b242e133bd0773334b2a45b3ac16068e1d3c3d4ffb1d98e00";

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
    static const B514Q::ByteString key = fromHex(kKeyHex);
    B514Q::ByteString value(data, static_cast<long>(size));
    B514Q::ByteString priv = key, encSymmKey, encValue, plain, symm;
    PCryptUtil util;
    util.parseEncryptedValue(value, &encSymmKey, &encValue);
    util.decryptEncryptedValue(3000, 6, priv, value, &plain, &symm);
    util.decryptEncryptedValue(3020, 4, priv, value, &plain, &symm);
    return 0;
}
