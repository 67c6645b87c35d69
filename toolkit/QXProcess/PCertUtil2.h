// Single fields of X.509 certificates, without an extension index. Two
// families with the same names:
//   - stored: setCertificate decodes a certificate once and keeps its
//     TBSCertificate (a copy of its own, so the caller's buffer may go); the
//     getters without a certificate argument read that;
//   - per call: each getter takes the DER certificate first, decodes it for
//     that one call and keeps nothing.
//
// Getters that return bytes return the object's result string by reference
// (the stored getSignature returns the kept signature itself) and leave their
// code in getErrorCode(): 1 no certificate set / the given one does not
// decode, 2 the field cannot be read, 4096 the asked-for extension is absent.
// OIDs are blank-separated text ("2 5 29 15"); a dotted OID matches nothing.
#pragma once
#include "ByteString.h"
#include "ProcessBase.h"

class RCertificate;
class RTBSCertificate;

class PCertUtil2 : public ProcessBase {
public:
    PCertUtil2();
    ~PCertUtil2() override;
    PCertUtil2(const PCertUtil2&) = delete;
    PCertUtil2& operator=(const PCertUtil2&) = delete;

    // 0; 1 the certificate does not decode, 2 its TBSCertificate does not
    // encode (the certificate set before stays in both cases); 3 or 4 no
    // certificate is set afterwards.
    int setCertificate(B514Q::ByteString& bsCert);

    // ---- stored family -------------------------------------------------------
    // The value of the first extension with that OID.
    B514Q::ByteString& getExtensionValue(const char* szOid);
    B514Q::ByteString& getSignature();
    B514Q::ByteString& getSubjectPublicKey();
    // SHA-1 of the subjectPublicKey bits (not the subjectKeyIdentifier
    // extension).
    B514Q::ByteString& getSubjectKeyId();
    B514Q::ByteString& getPublicKeyAlgorithm();
    B514Q::ByteString& getSubjectPublicKeyInfo();
    B514Q::ByteString& getSubject();
    B514Q::ByteString& getIssuer();
    B514Q::ByteString& getSubjectDN();
    B514Q::ByteString& getIssuerDN();
    // "YYMMDDhhmmssZ" for years 1950 to 2049, "YYYYMMDDhhmmssZ" otherwise
    // (never a wrapped two-digit year), from the time in UTC.
    B514Q::ByteString& getValidityNotAfter();
    B514Q::ByteString& getValidityNotBefore();
    // time_t (UTC); 0, or 1 without a certificate (the code field stays 0).
    int getValidityNotAfter_value(long* pTime);
    int getValidityNotBefore_value(long* pTime);
    // OID text of the TBSCertificate's signature field.
    B514Q::ByteString& getSignatureAlgorithm();
    // The serialNumber content; without bKeepSign a leading 0x00 or 0xFF is
    // dropped when there are at least two octets.
    B514Q::ByteString& getSerialNo(bool bKeepSign);
    // 0 version 1, 2 version 3; 0 also without a certificate.
    int getVersion();

    // ---- per-call family -----------------------------------------------------
    B514Q::ByteString& getExtensionValue(B514Q::ByteString& bsCert, const char* szOid);
    B514Q::ByteString& getSignature(B514Q::ByteString& bsCert);
    B514Q::ByteString& getSubjectPublicKey(B514Q::ByteString& bsCert);
    B514Q::ByteString& getSubjectKeyId(B514Q::ByteString& bsCert);
    B514Q::ByteString& getPublicKeyAlgorithm(B514Q::ByteString& bsCert);
    B514Q::ByteString& getSubjectPublicKeyInfo(B514Q::ByteString& bsCert);
    B514Q::ByteString& getSubject(B514Q::ByteString& bsCert);
    B514Q::ByteString& getIssuer(B514Q::ByteString& bsCert);
    B514Q::ByteString& getSubjectDN(B514Q::ByteString& bsCert);
    B514Q::ByteString& getIssuerDN(B514Q::ByteString& bsCert);
    B514Q::ByteString& getValidityNotAfter(B514Q::ByteString& bsCert);
    B514Q::ByteString& getValidityNotBefore(B514Q::ByteString& bsCert);
    int getValidityNotAfter_value(B514Q::ByteString& bsCert, long* pTime);
    int getValidityNotBefore_value(B514Q::ByteString& bsCert, long* pTime);
    B514Q::ByteString& getSignatureAlgorithm(B514Q::ByteString& bsCert);
    B514Q::ByteString& getSerialNo(B514Q::ByteString& bsCert, bool bKeepSign);
    // Writes the version; 0, or 1 when the certificate does not decode.
    int getVersion(B514Q::ByteString& bsCert, int* pVersion);

private:
    enum Field {
        kSubjectPublicKey,
        kPublicKeyAlgorithm,
        kSubjectPublicKeyInfo,
        kSubject,
        kIssuer,
        kSubjectDN,
        kIssuerDN,
        kNotAfter,
        kNotBefore,
        kSignatureAlgorithm,
    };
    // Starts a getter: the operation name, code 0, an empty result.
    void begin(const char* func);
    // The kept TBSCertificate, or null with code 1.
    RTBSCertificate* stored();
    // The given certificate decoded into *pCert (without a copy), or false
    // with code 1.
    bool decoded(B514Q::ByteString& bsCert, RCertificate* pCert);
    // One field of a TBSCertificate into the result (code 2 on failure).
    B514Q::ByteString& field(RTBSCertificate* pTBSCert, Field which);
    B514Q::ByteString& extensionValue(RTBSCertificate* pTBSCert, const char* szOid);
    B514Q::ByteString& serialNumber(RTBSCertificate* pTBSCert, bool bKeepSign, const char* label);
    // SHA-1 of the subjectPublicKey bits; the codes of the key and digest
    // failures differ between the families.
    B514Q::ByteString& subjectKeyId(RTBSCertificate* pTBSCert, int keyCode, int digestCode);
    int timeValue(RTBSCertificate* pTBSCert, bool bAfter, long* pTime);

    RTBSCertificate* m_pTBSCert;
    B514Q::ByteString m_bsTBSCert;
    B514Q::ByteString m_bsSignature;
};
