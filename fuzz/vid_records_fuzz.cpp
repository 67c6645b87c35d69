// Decodes arbitrary bytes with the virtual-ID records (VID, HashContent,
// EncryptContent, EncryptedVID, identifyData), by copy and by reference,
// reads the fields (the real name converted from UTF-8) and re-encodes what
// decoded.
#include <cstdint>
#include <vector>

#include "REncryptContent.h"
#include "REncryptedVID.h"
#include "RHashContent.h"
#include "RIdentifyData.h"
#include "RVID.h"
#include "RoundTrip.h"

namespace {

const int kMaxElements = 16;

void vid(RVID& v) {
    v.getHashAlg()->getAlgorithm();
    v.getVirtualID();
    qxfuzz::redecodes(v, "vid");
}

void run(const unsigned char* p, int n, bool copy) {
    RVID v;
    if (v.fromASN1Object(p, n, copy) == 0) vid(v);
    RHashContent h;
    if (h.fromASN1Object(p, n, copy) == 0) {
        h.getIdn();
        h.getRandomNum();
        qxfuzz::redecodes(h, "hashContent");
        RHashContent other;
        other.setIdn(h.getIdn());
        other.setRandomNum(h.getRandomNum());
        other.toASN1Object();
    }
    REncryptContent e;
    if (e.fromASN1Object(p, n, copy) == 0) {
        vid(*e.getVid());
        e.getRandomNum();
        qxfuzz::redecodes(e, "encryptContent");
    }
    REncryptedVID ev;
    if (ev.fromASN1Object(p, n, copy) == 0) {
        ev.getVersion();
        ev.getVidHashAlg()->getAlgorithm();
        ev.getVidEncAlg()->getParameters();
        ev.getCertID()->getSerialNumber(false);
        ev.getEncryptedVID();
        qxfuzz::redecodes(ev, "encryptedVid");
        REncryptedVID other;
        if (ev.getBitMask() & 1) other.setVersion(ev.getVersion());
        other.setVidHashAlg(ev.getVidHashAlg());
        other.setVidEncAlg(ev.getVidEncAlg());
        other.setCertID(ev.getCertID());
        other.setEncryptedVID(ev.getEncryptedVID());
        other.toASN1Object();
    }
    RIdentifyData d;
    if (d.fromASN1Object(p, n, copy) == 0) {
        B514Q::ByteString name = d.getRealName();
        for (int i = 0; i <= d.getUserInfoCnt() && i < kMaxElements; ++i) d.getUserInfo(i);
        qxfuzz::redecodes(d, "identifyData");
        RIdentifyData other;
        other.setRealName(name);
        other.toASN1Object();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    // Exact-size copies, so a read past the input is caught.
    std::vector<unsigned char> a(data, data + size);
    run(a.data(), static_cast<int>(a.size()), true);
    std::vector<unsigned char> b(data, data + size);
    run(b.data(), static_cast<int>(b.size()), false);
    return 0;
}
