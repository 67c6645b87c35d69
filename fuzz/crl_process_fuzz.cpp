// CRL processing over arbitrary TBSCertLists: the first octet chooses the
// mandatory checks (0x01) and the certificate whose status is wanted (0x02 an
// end entity, 0x04 a sub-CA, both issued by the fuzz CA); the rest is a
// TBSCertList, signed here with the fuzz CA's key so that the checks behind
// the signature are reached. Then the look-up (serials from the input and
// fixed ones), every entry's details and every getter. The seeds are the
// TBSCertLists of CRLs made by `openssl ca -gencrl` with that CA
// (toolkit/QXProcess/tests/data/make_fuzz_crl.sh).
#include <cstddef>
#include <cstdint>

#include "ASN1Sequence.h"
#include "ByteString.h"
#include "CrlFuzzKeys.h"
#include "PCertListProcess.h"
#include "PPrivateKey.h"

namespace {

const unsigned char kSha256WithRsa[] = {0x30, 0x0d, 0x06, 0x09, 0x2a, 0x86, 0x48, 0x86, 0xf7,
                                        0x0d, 0x01, 0x01, 0x0b, 0x05, 0x00};

// SEQUENCE { tbs, sha256WithRSAEncryption, BIT STRING signature }
B514Q::ByteString signedCrl(B514Q::ByteString& tbs) {
    B514Q::ByteString key(kFuzzCaKey, sizeof kFuzzCaKey);
    B514Q::ByteString signature;
    PPrivateKey signer;
    if (signer.genSignature(key, 1012, tbs, &signature, nullptr, false, 0) != 0) signature = B514Q::ByteString("x");
    const unsigned char noUnusedBits = 0x00;
    B514Q::ByteString bits(&noUnusedBits, 1);
    bits += signature;
    B514Q::ByteString alg(kSha256WithRsa, sizeof kSha256WithRsa);
    unsigned char hdr[6];
    int h = 0;
    const long n = bits.getLength();
    hdr[h++] = 0x03;
    if (n < 0x80) {
        hdr[h++] = static_cast<unsigned char>(n);
    } else {
        hdr[h++] = 0x82;
        hdr[h++] = static_cast<unsigned char>(n >> 8);
        hdr[h++] = static_cast<unsigned char>(n);
    }
    B514Q::ByteString bitTlv(hdr, h);
    bitTlv += bits;
    ASN1Sequence crl;
    crl.addComponent(tbs, -1);
    crl.addComponent(alg, -1);
    crl.addComponent(bitTlv, -1);
    return crl.toASN1Object();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 16)) return 0;
    const uint8_t flags = data[0];
    B514Q::ByteString tbs(data + 1, static_cast<long>(size - 1));
    B514Q::ByteString crl = signedCrl(tbs);
    B514Q::ByteString issuer(kFuzzCaCert, sizeof kFuzzCaCert);
    B514Q::ByteString subject = (flags & 0x04) ? B514Q::ByteString(kFuzzSubCert, sizeof kFuzzSubCert)
                                               : B514Q::ByteString(kFuzzEeCert, sizeof kFuzzEeCert);
    PCertListProcess p;
    p.checkMandatory((flags & 0x01) != 0);
    const bool withSubject = (flags & 0x06) != 0;
    // the unsigned bytes as a CRL of their own, too
    PCertListProcess raw;
    raw.parseCertList(tbs, &issuer, withSubject ? &subject : nullptr);
    if (p.parseCertList(crl, &issuer, withSubject ? &subject : nullptr) != 0) return 0;

    bool revoked = false;
    int index = -1;
    const unsigned char serials[][2] = {{0x10, 0}, {0x11, 0}, {0x00, 0x80}, {0x80, 0}, {0xff, 0}, {0x00, 0}};
    for (const auto& s : serials) {
        B514Q::ByteString serial(s, s[0] == 0x00 && s[1] != 0 ? 2 : 1);
        p.isRevoked(serial, &revoked, &index);
    }
    for (size_t i = 1; i + 2 <= size && i < 64; i += 7) {
        B514Q::ByteString serial(data + i, static_cast<long>(size - i < 9 ? size - i : 9));
        p.isRevoked(serial, &revoked, &index);
    }
    const int count = p.getRevokedCertificateCount();
    for (int i = -1; i <= count && i < 256; ++i) {
        B514Q::ByteString serial, hold, certIssuer;
        long revokedAt = 0, invalidity = 0;
        CRLReason reason = CRLREASON_UNSPECIFIED;
        p.getRevokedCertificate(i, &serial, &revokedAt, &reason, &hold, &invalidity, &certIssuer);
    }
    B514Q::ByteString a, b, c, d;
    long t = 0;
    bool f1, f2, f3, f4;
    p.getThisUpdate(&t);
    p.getNextUpdate(&t);
    p.getVersion();
    p.getIssuer(&a);
    p.getSignature(&a, &b);
    for (int slot = -1; slot <= PCertListProcess::CRL_EXTENSION_MAX_CNT; ++slot) p.getExtension(slot, &a);
    p.getAuthorityKeyIdentifier(&a, &b, &c);
    p.getIssuerAltName(&a);
    p.getIssuingDistributionPoint(&a);
    p.getIssuingDistributionPoint(&a, &f1, &f2, &b, &f3, &f4);
    p.getFreshestCRL(&a);
    p.getAuthorityInformationAccess(&a);
    p.getCRLNumber(&a);
    p.getDeltaCRLIndicator(&a);
    return 0;
}
