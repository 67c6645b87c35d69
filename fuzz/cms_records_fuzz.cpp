// Decodes arbitrary bytes with the CMS records (content info, signed data and
// its parts, signer infos, identifiers, attributes, extended certificates), by
// copy and by reference, follows the nested contents, reads the fields and
// re-encodes what decoded.
#include <cstdint>
#include <cstring>
#include <vector>

#include "RAttribute.h"
#include "RAttributes.h"
#include "RCertificateChoices.h"
#include "RCertificateRevocationLists.h"
#include "RCertificateSet.h"
#include "RContentInfo.h"
#include "RDigestAlgorithmIdentifiers.h"
#include "REncapsulatedContentInfo.h"
#include "RExtendedCertificate.h"
#include "RExtendedCertificateInfo.h"
#include "RExtendedCertificateOrCertificate.h"
#include "RExtendedCertificatesAndCertificates.h"
#include "RIssuerAndSerialNumber.h"
#include "RSignedData.h"
#include "RSignerIdentifier.h"
#include "RSignerInfo.h"
#include "RSignerInfos.h"
#include "RoundTrip.h"

namespace {

const int kMaxElements = 16;

void attribute(const unsigned char* p, int n, bool copy) {
    RAttribute a;
    if (a.fromASN1Object(p, n, copy) != 0) return;
    a.getAttrType();
    for (int i = 0; i < a.getAttrValueCount() && i < kMaxElements; ++i) a.getAttrValue(i);
    a.getAttrValue(a.getAttrValueCount());
    qxfuzz::redecodes(a, "a");
}

void attributes(RAttributes& list, bool copy) {
    for (int i = 0; i < list.count() && i < kMaxElements; ++i) {
        unsigned char* p;
        int n;
        if (list.get(i, &p, &n) == 0) attribute(p, n, copy);
    }
    list.toASN1Object();
}

void issuerAndSerial(RIssuerAndSerialNumber& ias) {
    ias.getSerialNumber(false);
    ias.getSerialNumber(true);
    ias.getIntSerialNumber();
    ias.getSerialNumberValue();
    B514Q::ByteString serial = ias.getSerialNumberValue();
    RRDNSequence name;
    ias.matches(ias.getIssuer(), serial);
    ias.matches(&name, serial);
    qxfuzz::redecodes(ias, "ias");
}

void signerInfo(const unsigned char* p, int n, bool copy) {
    RSignerInfo si;
    if (si.fromASN1Object(p, n, copy) != 0) return;
    si.getVersion();
    RSignerIdentifier* sid = si.getSid();
    sid->getSubjectKeyIdentifier();
    issuerAndSerial(*sid->getIssuerAndSerialNumber());
    qxfuzz::redecodes(*sid, "sid");
    si.getDigestAlgorithm()->getAlgorithm();
    si.getSignatureAlgorithm()->getAlgorithm();
    si.getSignature();
    si.getSignedAttrsDigestInput();
    attributes(*si.getSignedAttres(), copy);
    attributes(*si.getUnsignedAttrs(), copy);
    qxfuzz::redecodes(si, "si");
    // Copies into a fresh signer info through the setters.
    RSignerInfo other;
    other.setSid(si.getSid());
    other.setSignedAttres(si.getSignedAttres());
    other.setUnsignedAttrs(si.getUnsignedAttrs());
    qxfuzz::redecodes(other, "other");
}

void extendedCertificate(const unsigned char* p, int n, bool copy) {
    RExtendedCertificateOrCertificate choice;
    if (choice.fromASN1Object(p, n, copy) == 0) {
        RExtendedCertificate* ext = choice.getExtendedCertificate();
        ext->getSignature();
        ext->getExtendedCertificateInfo()->getVersion();
        attributes(*ext->getExtendedCertificateInfo()->getattributes(), copy);
        qxfuzz::redecodes(choice, "choice");
        RExtendedCertificateOrCertificate again;
        again.setExtendedCertificate(ext);
        qxfuzz::redecodes(again, "again");
    }
    RExtendedCertificate plain;
    if (plain.fromASN1Object(p, n, copy) == 0) qxfuzz::redecodes(plain, "plain");
}

void certificateChoice(const unsigned char* p, int n, bool copy) {
    RCertificateChoices c;
    if (c.fromASN1Object(p, n, copy) != 0) return;
    qxfuzz::redecodes(c, "c");
    B514Q::ByteString& seq = c.getExtendedCertificate();
    B514Q::ByteString held = seq;
    extendedCertificate(held.getBuffer(), static_cast<int>(held.getLength()), copy);
    c.getCertificate();
    qxfuzz::redecodes(c, "c");
}

void signedData(const unsigned char* p, int n, bool copy) {
    RSignedData sd;
    if (sd.fromASN1Object(p, n, copy) != 0) return;
    sd.getVersion();
    sd.isPKCS7();
    REncapsulatedContentInfo* eci = sd.getEncapContentInfo();
    eci->getContentType();
    eci->getContent();
    RContentInfo* ci = sd.getContentInfo();
    ci->getContentType();
    ci->getContent();
    RDigestAlgorithmIdentifiers* digests = sd.getDigestAlgorithms();
    for (int i = 0; i < digests->count() && i < kMaxElements; ++i) {
        RAlgorithmIdentifier alg;
        unsigned char* q;
        int m;
        if (digests->get(i, &q, &m) == 0 && alg.fromASN1Object(q, m, copy) == 0) alg.getAlgorithm();
    }
    RCertificateSet* certs = sd.getCertificates();
    for (int i = 0; i < certs->count() && i < kMaxElements; ++i) {
        unsigned char* q;
        int m;
        if (certs->get(i, &q, &m) == 0) certificateChoice(q, m, copy);
    }
    RSignerInfos* signers = sd.getSignerInfos();
    for (int i = 0; i < signers->count() && i < kMaxElements; ++i) {
        unsigned char* q;
        int m;
        if (signers->get(i, &q, &m) == 0) signerInfo(q, m, copy);
    }
    qxfuzz::redecodes(sd, "sd");
    // Take the lists and set them again, as a message builder would.
    sd.setCertificates(sd.getCertificates());
    sd.setCrls(sd.getCrls());
    sd.setSignerInfos(sd.getSignerInfos());
    qxfuzz::redecodes(sd, "sd");
}

void run(const unsigned char* p, int n, bool copy) {
    RContentInfo ci;
    if (ci.fromASN1Object(p, n, copy) == 0) {
        ci.getContentType();
        B514Q::ByteString content = ci.getContent();
        signedData(content.getBuffer(), static_cast<int>(content.getLength()), copy);
        qxfuzz::redecodes(ci, "ci");
    }
    signedData(p, n, copy);
    signerInfo(p, n, copy);
    REncapsulatedContentInfo eci;
    if (eci.fromASN1Object(p, n, copy) == 0) {
        eci.getContent();
        qxfuzz::redecodes(eci, "eci");
    }
    RSignerIdentifier sid;
    if (sid.fromASN1Object(p, n, copy) == 0) qxfuzz::redecodes(sid, "sid");
    RIssuerAndSerialNumber ias;
    if (ias.fromASN1Object(p, n, copy) == 0) issuerAndSerial(ias);
    attribute(p, n, copy);
    RAttributes attrs;
    attrs.setImplicitType();
    if (attrs.fromASN1Object(p, n, copy) == 0) {
        attributes(attrs, copy);
        qxfuzz::redecodes(attrs, "attrs", [](RAttributes& r) { r.setImplicitType(); });
    }
    certificateChoice(p, n, copy);
    extendedCertificate(p, n, copy);
    RExtendedCertificateInfo info;
    if (info.fromASN1Object(p, n, copy) == 0) {
        info.getVersion();
        qxfuzz::redecodes(info, "info");
    }
    RExtendedCertificatesAndCertificates set;
    if (set.fromASN1Object(p, n, copy) == 0) {
        for (int i = 0; i < set.count() && i < kMaxElements; ++i) {
            unsigned char* q;
            int m;
            if (set.get(i, &q, &m) == 0) extendedCertificate(q, m, copy);
        }
        qxfuzz::redecodes(set, "set");
    }
    RCertificateRevocationLists crls;
    if (crls.fromASN1Object(p, n, copy) == 0) qxfuzz::redecodes(crls, "crls");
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
