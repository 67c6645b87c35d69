// Feeds arbitrary bytes to the certificate readers: the indexed reader with
// every field and extension getter (known extensions, by position, the
// decoding getters), and the field getters in both families (per call on the
// bytes, and stored after setCertificate).
#include <cstddef>
#include <cstdint>

#include "ByteString.h"
#include "PCertUtil.h"
#include "PCertUtil2.h"

namespace {

const int kMaxPositions = 64;

void indexed(B514Q::ByteString& in) {
    PCertUtil u;
    u.parseCertificate(in);
    int n = 0;
    bool b = false;
    long t = 0;
    B514Q::ByteString a, c;
    u.getAuthorityKeyIdentifier();
    u.get_SubjectKeyIdentifier_value();
    u.get_KeyUsage_value(&n);
    u.getPrivateKeyUsagePeriod();
    u.getPriKeyUsagePeriod_After(&t);
    u.getPriKeyUsagePeriod_Before(&t);
    u.getCertPolicy();
    if (u.getcertPolicyCNT(&n) == 0)
        for (int i = 0; i <= n && i < kMaxPositions; ++i) u.getPolicyIdentifier(i);
    u.getploicyMapping();
    u.getIssuerAltNames();
    u.getSubjectAltNames();
    u.getSubjectDirAttributes();
    if (u.getSubjectDirAttribute_CNT(&n) == 0) {
        for (int i = 0; i <= n && i < kMaxPositions; ++i) {
            u.getSubjectDirAttribute_Type(i);
            u.getSubjectDirAttribute_Value(i);
        }
    }
    u.getBasicConstraints();
    u.getBasicConstraints_cA(&b);
    u.getBasicConstraints_pathLenConstraint(&n);
    u.getNameConstraints();
    u.getploicyConstraints();
    u.getExtendedKeyUsage();
    u.getCRLDistributionPoints();
    u.getAuthorityInformationAccess();
    u.getProcuration();
    u.getDomainInformation();
    u.getInhibitAnyPolicy(&n);
    u.getFreshestCRL();
    u.getSubjectInfoAccess();
    u.getQCStatements();
    u.getSubjectAnnexedInfo();
    u.getBiometricInfo();

    u.getSubjectPublicKey();
    u.getSubjectPublicKeyAlgorithm(&a, &c);
    u.getSubjectPublicKeyInfo();
    u.getSubject();
    u.getIssuer();
    u.getSubjectDN();
    u.getIssuerDN();
    u.getValidity();
    u.getSignature();
    u.getSerialNumber(true);
    u.getSerialNumber(false);
    u.getCertSignatureAlgorithmValue(&a);
    u.getCertSignatureValue();
    u.getCertToBeSigned();
    u.getCertTBSCertificateHash(a, c);
    u.getVersion();
    u.getValidityAfter();
    u.getValidityBefore();
    u.getExtensions();
    for (int i = -1; i <= u.getExtensionCnt() && i < kMaxPositions; ++i) {
        u.getExtensionValue(i);
        u.getExtensionID(i);
        u.getExtensionCritical(i, &b);
        u.getExtension(i);
    }
    for (int i = 0; i <= u.getExtraExtensionCnt() && i < kMaxPositions; ++i) u.getExtIndex(i);
    u.getDN(in, &a);
}

void fields(B514Q::ByteString& in) {
    PCertUtil2 u;
    long t = 0;
    int v = 0;
    u.getExtensionValue(in, "2 5 29 17");
    u.getSignature(in);
    u.getSubjectPublicKey(in);
    u.getSubjectKeyId(in);
    u.getPublicKeyAlgorithm(in);
    u.getSubjectPublicKeyInfo(in);
    u.getSubject(in);
    u.getIssuer(in);
    u.getSubjectDN(in);
    u.getIssuerDN(in);
    u.getValidityNotAfter(in);
    u.getValidityNotBefore(in);
    u.getValidityNotAfter_value(in, &t);
    u.getValidityNotBefore_value(in, &t);
    u.getSignatureAlgorithm(in);
    u.getSerialNo(in, true);
    u.getSerialNo(in, false);
    u.getVersion(in, &v);
    if (u.setCertificate(in) != 0) return;
    u.getExtensionValue("2 5 29 15");
    u.getSignature();
    u.getSubjectPublicKey();
    u.getSubjectKeyId();
    u.getPublicKeyAlgorithm();
    u.getSubjectPublicKeyInfo();
    u.getSubject();
    u.getIssuer();
    u.getSubjectDN();
    u.getIssuerDN();
    u.getValidityNotAfter();
    u.getValidityNotBefore();
    u.getValidityNotAfter_value(&t);
    u.getValidityNotBefore_value(&t);
    u.getSignatureAlgorithm();
    u.getSerialNo(false);
    u.getVersion();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    B514Q::ByteString in;
    in.setBuffer(data, static_cast<long>(size));
    indexed(in);
    fields(in);
    return 0;
}
