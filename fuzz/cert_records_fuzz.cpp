// Decodes arbitrary bytes with the certificate and extension records, by copy
// and by reference: a certificate with every getter and each of its
// extensions decoded by OID with its value record, and the bytes directly as
// each record; whatever decodes is re-encoded.
#include <cstdint>
#include <cstring>
#include <string>

#include "RAccessDescription.h"
#include "RAuthorityInfoAccessSyntax.h"
#include "RAuthorityKeyIdentifier.h"
#include "RBasicConstraints.h"
#include "RCertificate.h"
#include "RCertificates.h"
#include "RExtKeyUsageSyntax.h"
#include "RExtension.h"
#include "RExtensions.h"
#include "RGeneralName.h"
#include "RGeneralNames.h"
#include "RPCaPubs.h"
#include "RTBSCertificate.h"
#include "RoundTrip.h"

namespace {

const int kMaxItems = 64;

void names(RGeneralNames& list) {
    for (int i = 0; i < list.count() && i < kMaxItems; ++i) {
        B514Q::ByteString tlv = list.get(i);
        RGeneralName g;
        if (g.fromASN1Object(tlv) == 0) {
            g.getDNSName();
            qxfuzz::redecodes(g, "g");
        }
    }
}

void value(const std::string& oid, const unsigned char* p, int n, bool copy) {
    if (oid == "2 5 29 19") {
        RBasicConstraints bc;
        if (bc.fromASN1Object(p, n, copy) == 0) {
            bc.getCA();
            bc.getPathLenConstraint();
            bc.getIntPathLenConstraint();
            qxfuzz::redecodes(bc, "bc");
        }
    } else if (oid == "2 5 29 37") {
        RExtKeyUsageSyntax eku;
        if (eku.fromASN1Object(p, n, copy) == 0) {
            for (int i = 0; i <= eku.count() && i < kMaxItems; ++i) eku.getOid(i);
            qxfuzz::redecodes(eku, "eku");
        }
    } else if (oid == "2 5 29 35") {
        RAuthorityKeyIdentifier aki;
        if (aki.fromASN1Object(p, n, copy) == 0) {
            aki.getKeyIdentifier();
            aki.getAuthorityCertSerialNumber();
            aki.getIntAuthorityCertSerialNumber();
            names(*aki.getAuthorityCertIssuer());
            qxfuzz::redecodes(aki, "aki");
        }
    } else if (oid == "1 3 6 1 5 5 7 1 1") {
        RAuthorityInfoAccessSyntax aia;
        if (aia.fromASN1Object(p, n, copy) == 0) {
            for (int i = 0; i < aia.count() && i < kMaxItems; ++i) {
                unsigned char* ep;
                int el;
                if (aia.get(i, &ep, &el) != 0) continue;
                RAccessDescription ad;
                if (ad.fromASN1Object(ep, el, copy) != 0) continue;
                ad.getAccessMethod();
                ad.getAccessLocation()->getUniformResourceIdentifier();
                qxfuzz::redecodes(ad, "ad");
            }
            qxfuzz::redecodes(aia, "aia");
        }
    }
}

void extensions(RExtensions& list, bool copy) {
    for (int i = 0; i < list.count() && i < kMaxItems; ++i) {
        unsigned char* ep;
        int el;
        if (list.get(i, &ep, &el) != 0) continue;
        RExtension ext;
        if (ext.fromASN1Object(ep, el, copy) != 0) continue;
        B514Q::ByteString id = ext.getExtensionID();
        ext.getCritical();
        B514Q::ByteString& v = ext.getExtensionValue();
        value(std::string(static_cast<char*>(id)), v.getBuffer(), static_cast<int>(v.getLength()), true);
        qxfuzz::redecodes(ext, "ext");
    }
}

void certificate(RCertificate& cert, bool copy) {
    cert.getOrgCert();
    cert.getOrgTBSCertificate();
    cert.getSignature();
    cert.getSignatureAlgorithm()->getAlgorithm();
    RTBSCertificate* tbs = cert.getTBSCertificate();
    tbs->getVersion();
    tbs->getIntSerialNumber();
    tbs->getSerialNumber(false);
    tbs->getIssuerUniqueID();
    tbs->getSubjectUniqueID();
    tbs->getValidity()->getNotAfterGeneralizedTime();
    tbs->getSubjectPublicKeyInfo()->getSubjectPublicKey();
    if (tbs->getBitMask() & 0x08) extensions(*tbs->getExtensions(), copy);
    qxfuzz::redecodes(*tbs, "tbs");
    cert.toASN1Object(false);
    cert.toASN1Object(true);
}

void run(const unsigned char* p, int n, bool copy) {
    RCertificate cert;
    if (cert.fromASN1Object(p, n, copy) == 0) certificate(cert, copy);
    RTBSCertificate tbs;
    if (tbs.fromASN1Object(p, n, copy) == 0) {
        tbs.getVersion();
        tbs.getSerialNumber(true);
        qxfuzz::redecodes(tbs, "tbs");
    }
    RExtensions exts;
    if (exts.fromASN1Object(p, n, copy) == 0) {
        extensions(exts, copy);
        qxfuzz::redecodes(exts, "exts");
    }
    RExtension ext;
    if (ext.fromASN1Object(p, n, copy) == 0) {
        ext.getExtensionID();
        qxfuzz::redecodes(ext, "ext");
    }
    for (const char* oid : {"2 5 29 19", "2 5 29 37", "2 5 29 35", "1 3 6 1 5 5 7 1 1"}) value(oid, p, n, copy);
    RAccessDescription ad;
    if (ad.fromASN1Object(p, n, copy) == 0) qxfuzz::redecodes(ad, "ad");
    RPCaPubs list;
    if (list.fromASN1Object(p, n, copy) == 0) {
        for (int i = 0; i < list.count() && i < 8; ++i) {
            unsigned char* cp;
            int cl;
            if (list.get(i, &cp, &cl) != 0) continue;
            RCertificate c;
            if (c.fromASN1Object(cp, cl, copy) == 0) certificate(c, copy);
        }
        list.setPrimiviteType();
        qxfuzz::redecodes(list, "list");
    }
    RCertificates pair;
    if (pair.fromASN1Object(p, n, copy) == 0) {
        pair.getUserCertificate()->getOrgCert();
        qxfuzz::redecodes(pair, "pair");
    }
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
