// Decodes arbitrary bytes with the X.509 leaf records, by copy and by
// reference, reads their fields and re-encodes what decoded.
#include <cstdint>
#include <cstring>

#include "RAlgorithmIdentifier.h"
#include "RAttributeTypeAndValue.h"
#include "RRDNSequence.h"
#include "RRelativeDistinguishedName.h"
#include "RSubjectPublicKeyInfo.h"
#include "RTime.h"
#include "RValidity.h"
#include "RX520name.h"
#include "RoundTrip.h"

namespace {

void run(const unsigned char* p, int n, bool copy) {
    RAlgorithmIdentifier alg;
    if (alg.fromASN1Object(p, n, copy) == 0) {
        alg.getAlgorithm();
        alg.getParameters();
        qxfuzz::redecodes(alg, "alg");
    }
    RAlgorithmIdentifier implicitAlg;
    implicitAlg.setImplicitType();
    if (implicitAlg.fromASN1Object(p, n, copy) == 0) qxfuzz::redecodes(implicitAlg, "implicitAlg", [](RAlgorithmIdentifier& r) { r.setImplicitType(); });
    RSubjectPublicKeyInfo spki;
    if (spki.fromASN1Object(p, n, copy) == 0) {
        spki.getSubjectPublicKey();
        spki.getAlgorithm()->getAlgorithm();
        qxfuzz::redecodes(spki, "spki");
    }
    RRDNSequence dn;
    if (dn.fromASN1Object(p, n, copy) == 0) {
        for (int i = 0; i < dn.count() && i < 64; ++i) {
            unsigned char* rp;
            int rl;
            if (dn.get(i, &rp, &rl) != 0) continue;
            RRelativeDistinguishedName rdn;
            if (rdn.fromASN1Object(rp, rl, copy) != 0) continue;
            for (int j = 0; j < rdn.count() && j < 64; ++j) {
                unsigned char* ap;
                int al;
                if (rdn.get(j, &ap, &al) != 0) continue;
                RAttributeTypeAndValue atv;
                if (atv.fromASN1Object(ap, al, copy) != 0) continue;
                atv.getType();
                RX520name name;
                B514Q::ByteString& v = atv.getValue();
                if (name.fromASN1Object(v.getBuffer(), static_cast<int>(v.getLength()), copy) == 0) {
                    name.getUTF8String();
                    name.getPrintableString();
                    name.getBMPString();
                    name.getTeletexString();
                    qxfuzz::redecodes(name, "name");
                }
                qxfuzz::redecodes(atv, "atv");
            }
            qxfuzz::redecodes(rdn, "rdn");
        }
        qxfuzz::redecodes(dn, "dn");
    }
    RTime t;
    if (t.fromASN1Object(p, n, copy) == 0) {
        t.getUTCTime();
        t.getGeneralizedTime();
        qxfuzz::redecodes(t, "t");
    }
    RTime tagged;
    tagged.setExplicit(0, 0x80);
    if (tagged.fromASN1Object(p, n, copy) == 0) qxfuzz::redecodes(tagged, "tagged", [](RTime& r) { r.setExplicit(0, 0x80); });
    RValidity v;
    if (v.fromASN1Object(p, n, copy) == 0) {
        v.getNotAfterGeneralizedTime();
        qxfuzz::redecodes(v, "v");
    }
    RX520name x;
    if (x.fromASN1Object(p, n, copy) == 0) x.getUTF8String();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    unsigned char* buf = new unsigned char[size ? size : 1];
    if (size) std::memcpy(buf, data, size);
    run(buf, static_cast<int>(size), true);
    run(buf, static_cast<int>(size), false);
    delete[] buf;
    return 0;
}
