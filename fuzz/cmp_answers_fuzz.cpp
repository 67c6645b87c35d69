// Reads arbitrary bytes as the CA's ip/kup, krp and rp for a session holding
// a fixed shared secret, a fixed CA public key (the CMP test CA's), fixed
// nonces and two "other" slots: every check on the way, and what a granted
// answer would store.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ByteString.h"
#include "PCMPCodeBase.h"
#include "PInitResProcess.h"
#include "PKeyRecovResProcess.h"
#include "PRevocationResProcess.h"

namespace {

// SubjectPublicKeyInfo of the CMP test CA (QXProcess/tests/data/cmp/ca_spki.der).
const char kCaSpkiHex[] =
    "30820122300d06092a864886f70d01010105000382010f003082010a0282010100b77ae3a2a30d6b9c2f906fca00ef6ae15a"
    "370db7fa3b05b9038d425407427dda04b9931139265c235da3eed2550ec1f28af1b08eb66bef23b9195a72bc901818b72043"
    "af436e07ed2cf5751892e2274c9eb131a707604f8c88eb4906ee3065251ca081f6be86473dfb243709ff4c64713c5550f4af"
    "ada1dba93b98ef10309b5430d7ba48f7f5b6eaceef1540c75cf066e3606a4b773cdf38ed803f93badb91b172bb6d206c13af"
    "4d85905904eff67ba835f52ec227ab1d429ac26eebdd299e07c3928fb0b733f53930340618000bbf61e77e0a7713f348a8a1"
    "72bdabfd7df556078ee4916e43e9f79dc291efabe8d6dd6c4e069e0b6841a30de2dac1471bd8c30203010001";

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

void fill(PCMPCodeBase& s, int caType) {
    static const B514Q::ByteString spki = fromHex(kCaSpkiHex);
    s.setReferenceAuthCode("fuzz-ref", "fuzz-secret");
    s.m_bsCaPubKeyInfo = spki;
    s.m_bsSenderNonce = "fuzz-nonce";
    s.m_bsGenCert = "both";
    s.m_bsKmAlgName = "ECDH";
    s.m_nKmAlgInfo = 3;
    s.m_nCAType = caType;
    s.setOtherCertCnt(2);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    B514Q::ByteString der(data, static_cast<long>(size));
    {
        PCMPCodeBase s;
        fill(s, 3);
        PInitResProcess ip(&s);
        ip.processIP(der);
        s.m_bKmKeyGenUser = false;
        s.m_bsRecipNonce.empty();
        ip.processKUP(der);
    }
    {
        PCMPCodeBase s;
        fill(s, 0);
        PKeyRecovResProcess krp(&s);
        krp.processKRP(der);
    }
    {
        PCMPCodeBase s;
        fill(s, 0);
        s.m_bsCaPubs = der;
        PRevocationResProcess rp(&s);
        rp.processRP(der);
    }
    return 0;
}
