// The object identifiers the toolkit knows, each named once.
//
// Inside the toolkit an OID travels as its decimal arcs separated by single
// blanks ("1 2 840 113549 1 1 1"), the form ASN1ObjectIdentifier reads and
// writes; every name here is that text (qx::oid::kRsaEncryption), so it goes
// wherever a literal went: tables of const char*, setOID, comparisons with a
// ByteString. dotted() gives the dotted text ("1.2.840.113549.1.1.1") and
// der() the DER encoding (06, length, contents), both at compile time.
//
// A new identifier is one row of QX_OBJECT_IDENTIFIERS, in its family; the
// table test compares each row's DER with what openssl makes of the dotted
// text and with what ASN1ObjectIdentifier writes. What a caller shows for an
// OID (a display name, a code) stays in the caller's own table, keyed by the
// names below.
//
// Use: #define a macro X(name, text) and write QX_OBJECT_IDENTIFIERS(X).
#pragma once
#include <cstddef>

#define QX_OBJECT_IDENTIFIERS(X) \
    /* digests and MACs */ \
    X(kMd2, "1 2 840 113549 2 2") \
    X(kMd5, "1 2 840 113549 2 5") \
    X(kSha1, "1 3 14 3 2 26") \
    X(kSha256, "2 16 840 1 101 3 4 2 1") \
    X(kSha384, "2 16 840 1 101 3 4 2 2") \
    X(kSha512, "2 16 840 1 101 3 4 2 3") \
    X(kHas160, "1 2 410 200004 1 2") \
    X(kDigest25, "1 2 410 200004 1 25") \
    X(kHmacSha1, "1 2 840 113549 2 7") \
    X(kHmacSha256, "1 2 840 113549 2 9") \
    X(kHmacSha1Ipsec, "1 3 6 1 5 5 8 1 2") \
    X(kDesMac, "1 3 14 3 2 10") \
    X(kPasswordBasedMac, "1 2 840 113533 7 66 13") \
    /* symmetric ciphers */ \
    X(kDesEcb, "1 3 14 3 2 6") \
    X(kDesCbc, "1 3 14 3 2 7") \
    X(kDesOfb, "1 3 14 3 2 8") \
    X(kDesEde3Cbc, "1 2 840 113549 3 7") \
    X(kRc2Cbc, "1 2 840 113549 3 2") \
    X(kRc5CbcPad, "1 2 840 113549 3 9") \
    X(kSeedEcb, "1 2 410 200004 1 3") \
    X(kSeedCbc, "1 2 410 200004 1 4") \
    X(kSeedOfb, "1 2 410 200004 1 5") \
    X(kNeatCbc, "1 2 410 100001 1 3") \
    X(kAria128Cbc, "1 2 410 100001 1 20") \
    X(kAria128CbcStd, "1 2 410 200046 1 1 2") \
    X(kAria128CbcAlt, "1 2 410 200004 5 100 2 1") \
    X(kAria192Cbc, "1 2 410 200046 1 1 7") \
    X(kAria256Cbc, "1 2 410 200046 1 1 12") \
    X(kAes128Cbc, "2 16 840 1 101 3 4 1 2") \
    X(kAes192Cbc, "2 16 840 1 101 3 4 1 22") \
    X(kAes256Cbc, "2 16 840 1 101 3 4 1 42") \
    X(kCms3DesWrap, "1 2 840 113549 1 9 16 3 6") \
    X(kCmsRc2Wrap, "1 2 840 113549 1 9 16 3 7") \
    /* password-based encryption */ \
    X(kPbeMd2Des, "1 2 840 113549 1 5 1") \
    X(kPbeMd2Rc2, "1 2 840 113549 1 5 4") \
    X(kPbeMd5Des, "1 2 840 113549 1 5 3") \
    X(kPbeMd5Rc2, "1 2 840 113549 1 5 6") \
    X(kPbeSha1Des, "1 2 840 113549 1 5 10") \
    X(kPbeSha1Rc2, "1 2 840 113549 1 5 11") \
    X(kPbkdf2, "1 2 840 113549 1 5 12") \
    X(kPbes2, "1 2 840 113549 1 5 13") \
    X(kPbeSha1Rc4_128, "1 2 840 113549 1 12 1 1") \
    X(kPbeSha1Rc4_40, "1 2 840 113549 1 12 1 2") \
    X(kPbeSha1Des3Key, "1 2 840 113549 1 12 1 3") \
    X(kPbeSha1Des2Key, "1 2 840 113549 1 12 1 4") \
    X(kPbeSha1Rc2_128, "1 2 840 113549 1 12 1 5") \
    X(kPbeSha1Rc2_40, "1 2 840 113549 1 12 1 6") \
    X(kPbeSha1SeedCbc, "1 2 410 200004 1 15") \
    X(kPbeSeedCbc, "1 2 410 200004 1 4 2") \
    X(kPbeSha1Neat, "1 2 410 100001 1 7") \
    X(kPbeHas160Neat, "1 2 410 100001 1 8") \
    X(kPbeSha1Aria128, "1 2 410 100001 1 24") \
    X(kPbeHas160Aria128, "1 2 410 100001 1 26") \
    X(kPbeSha1Aria128Alt, "1 2 410 200004 5 100 2 2") \
    X(kPbeHas160Aria128Alt, "1 2 410 200004 5 100 2 3") \
    /* public keys and their parameters */ \
    X(kRsaEncryption, "1 2 840 113549 1 1 1") \
    X(kRsaesOaep, "1 2 840 113549 1 1 7") \
    X(kMgf1, "1 2 840 113549 1 1 8") \
    X(kPSpecified, "1 2 840 113549 1 1 9") \
    X(kRsassaPss, "1 2 840 113549 1 1 10") \
    X(kDsa, "1 2 840 10040 4 1") \
    X(kDhPublicNumber, "1 2 840 10046 2 1") \
    X(kEcPublicKey, "1 2 840 10045 2 1") \
    X(kEcPublicKeyNational, "1 2 410 200004 1 100 2 1") \
    X(kKcdsa, "1 2 410 200004 1 1") \
    X(kKcdsa1, "1 2 410 200004 1 21") \
    X(kPrime256v1, "1 2 840 10045 3 1 7") \
    X(kSecp384r1, "1 3 132 0 34") \
    X(kSecp521r1, "1 3 132 0 35") \
    X(kSect163k1, "1 3 132 0 1") \
    X(kC2pnb163v1, "1 2 840 10045 3 0 1") \
    X(kSecp160r1, "1 3 132 0 8") \
    /* signatures */ \
    X(kMd2WithRsa, "1 2 840 113549 1 1 2") \
    X(kMd4WithRsa, "1 2 840 113549 1 1 3") \
    X(kMd5WithRsa, "1 2 840 113549 1 1 4") \
    X(kSha1WithRsa, "1 2 840 113549 1 1 5") \
    X(kSha256WithRsa, "1 2 840 113549 1 1 11") \
    X(kSha384WithRsa, "1 2 840 113549 1 1 12") \
    X(kSha512WithRsa, "1 2 840 113549 1 1 13") \
    X(kHas160WithRsa, "1 2 410 200004 1 20") \
    X(kDsaWithSha1, "1 2 840 10040 4 3") \
    X(kEcdsaWithSha1, "1 2 840 10045 4 1") \
    X(kEcdsaWithSha256, "1 2 840 10045 4 3 2") \
    X(kEcdsaWithHas160, "1 2 410 200004 1 100 4 1") \
    X(kKcdsaWithHas160, "1 2 410 200004 1 8") \
    X(kKcdsaWithSha1, "1 2 410 200004 1 9") \
    X(kKcdsa1WithHas160, "1 2 410 200004 1 22") \
    X(kKcdsa1WithSha1, "1 2 410 200004 1 23") \
    X(kKcdsa1WithSha256, "1 2 410 200004 1 38") \
    /* CMS and PKCS #7 content types, PKCS #9 attributes */ \
    X(kData, "1 2 840 113549 1 7 1") \
    X(kSignedData, "1 2 840 113549 1 7 2") \
    X(kEnvelopedData, "1 2 840 113549 1 7 3") \
    X(kSignedAndEnvelopedData, "1 2 840 113549 1 7 4") \
    X(kEncryptedData, "1 2 840 113549 1 7 6") \
    X(kTstInfo, "1 2 840 113549 1 9 16 1 4") \
    X(kEmailAddress, "1 2 840 113549 1 9 1") \
    X(kContentType, "1 2 840 113549 1 9 3") \
    X(kMessageDigest, "1 2 840 113549 1 9 4") \
    X(kSigningTime, "1 2 840 113549 1 9 5") \
    X(kCountersignature, "1 2 840 113549 1 9 6") \
    X(kLocalKeyId, "1 2 840 113549 1 9 21") \
    X(kSigningCertificate, "1 2 840 113549 1 9 16 2 12") \
    X(kSigningCertificateV2, "1 2 840 113549 1 9 16 2 47") \
    /* PKCS #12 bags */ \
    X(kKeyBag, "1 2 840 113549 1 12 10 1 1") \
    X(kPkcs8ShroudedKeyBag, "1 2 840 113549 1 12 10 1 2") \
    X(kCertBag, "1 2 840 113549 1 12 10 1 3") \
    X(kCrlBag, "1 2 840 113549 1 12 10 1 4") \
    X(kX509Certificate, "1 2 840 113549 1 9 22 1") \
    X(kSdsiCertificate, "1 2 840 113549 1 9 22 2") \
    X(kX509Crl, "1 2 840 113549 1 9 23 1") \
    /* directory attributes */ \
    X(kCommonName, "2 5 4 3") \
    X(kSurname, "2 5 4 4") \
    X(kSerialNumber, "2 5 4 5") \
    X(kCountryName, "2 5 4 6") \
    X(kLocalityName, "2 5 4 7") \
    X(kStateOrProvinceName, "2 5 4 8") \
    X(kStreetAddress, "2 5 4 9") \
    X(kOrganizationName, "2 5 4 10") \
    X(kOrganizationalUnitName, "2 5 4 11") \
    X(kTitle, "2 5 4 12") \
    X(kBusinessCategory, "2 5 4 15") \
    X(kPostalCode, "2 5 4 17") \
    X(kGivenName, "2 5 4 42") \
    X(kInitials, "2 5 4 43") \
    X(kGenerationQualifier, "2 5 4 44") \
    X(kDnQualifier, "2 5 4 46") \
    X(kPseudonym, "2 5 4 65") \
    X(kDomainComponent, "0 9 2342 19200300 100 1 25") \
    X(kJurisdictionLocality, "1 3 6 1 4 1 311 60 2 1 1") \
    X(kJurisdictionStateOrProvince, "1 3 6 1 4 1 311 60 2 1 2") \
    X(kJurisdictionCountry, "1 3 6 1 4 1 311 60 2 1 3") \
    /* certificate and CRL extensions */ \
    X(kSubjectDirectoryAttributes, "2 5 29 9") \
    X(kSubjectKeyIdentifier, "2 5 29 14") \
    X(kKeyUsage, "2 5 29 15") \
    X(kPrivateKeyUsagePeriod, "2 5 29 16") \
    X(kSubjectAltName, "2 5 29 17") \
    X(kIssuerAltName, "2 5 29 18") \
    X(kBasicConstraints, "2 5 29 19") \
    X(kCrlNumber, "2 5 29 20") \
    X(kReasonCode, "2 5 29 21") \
    X(kHoldInstructionCode, "2 5 29 23") \
    X(kInvalidityDate, "2 5 29 24") \
    X(kDeltaCrlIndicator, "2 5 29 27") \
    X(kIssuingDistributionPoint, "2 5 29 28") \
    X(kCertificateIssuer, "2 5 29 29") \
    X(kNameConstraints, "2 5 29 30") \
    X(kCrlDistributionPoints, "2 5 29 31") \
    X(kCertificatePolicies, "2 5 29 32") \
    X(kAnyPolicy, "2 5 29 32 0") \
    X(kPolicyMappings, "2 5 29 33") \
    X(kAuthorityKeyIdentifier, "2 5 29 35") \
    X(kPolicyConstraints, "2 5 29 36") \
    X(kExtKeyUsage, "2 5 29 37") \
    X(kCrlStreamIdentifier, "2 5 29 40") \
    X(kCrlScope, "2 5 29 44") \
    X(kStatusReferrals, "2 5 29 45") \
    X(kFreshestCrl, "2 5 29 46") \
    X(kOrderedList, "2 5 29 47") \
    X(kBaseUpdateTime, "2 5 29 51") \
    X(kDeltaInfo, "2 5 29 53") \
    X(kInhibitAnyPolicy, "2 5 29 54") \
    X(kAuthorityInfoAccess, "1 3 6 1 5 5 7 1 1") \
    X(kBiometricInfo, "1 3 6 1 5 5 7 1 2") \
    X(kQcStatements, "1 3 6 1 5 5 7 1 3") \
    X(kSubjectInfoAccess, "1 3 6 1 5 5 7 1 11") \
    X(kDomainInformation, "2 23 43 3 1") \
    X(kProcuration, "1 2 410 200004 4 1") \
    X(kSubjectAnnexedInfo, "1 2 410 200012 1 2 1") \
    /* policy qualifiers, access methods, key purposes */ \
    X(kQtCps, "1 3 6 1 5 5 7 2 1") \
    X(kQtUnotice, "1 3 6 1 5 5 7 2 2") \
    X(kAdOcsp, "1 3 6 1 5 5 7 48 1") \
    X(kAdCaIssuers, "1 3 6 1 5 5 7 48 2") \
    X(kKpServerAuth, "1 3 6 1 5 5 7 3 1") \
    X(kKpClientAuth, "1 3 6 1 5 5 7 3 2") \
    X(kKpCodeSigning, "1 3 6 1 5 5 7 3 3") \
    X(kKpEmailProtection, "1 3 6 1 5 5 7 3 4") \
    X(kKpIpsecEndSystem, "1 3 6 1 5 5 7 3 5") \
    X(kKpIpsecTunnel, "1 3 6 1 5 5 7 3 6") \
    X(kKpIpsecUser, "1 3 6 1 5 5 7 3 7") \
    X(kKpTimeStamping, "1 3 6 1 5 5 7 3 8") \
    X(kKpOcspSigning, "1 3 6 1 5 5 7 3 9") \
    X(kKeyPairByHsm, "1 2 410 200004 10 1 2") \
    X(kTrustListSigning, "1 2 410 200004 8 1 1 1") \
    X(kCertTrustList, "1 3 6 1 4 1 311 10 1") \
    X(kUserPrincipalName, "1 3 6 1 4 1 311 20 2 3") \
    /* OCSP */ \
    X(kOcspBasic, "1 3 6 1 5 5 7 48 1 1") \
    X(kOcspNonce, "1 3 6 1 5 5 7 48 1 2") \
    X(kOcspAcceptableResponses, "1 3 6 1 5 5 7 48 1 4") \
    X(kOcspNoCheck, "1 3 6 1 5 5 7 48 1 5") \
    /* certificate management */ \
    X(kItCaProtEncCert, "1 3 6 1 5 5 7 4 1") \
    X(kRegCtrlPkiArchiveOptions, "1 3 6 1 5 5 7 5 1 4") \
    X(kRegCtrlOldCertId, "1 3 6 1 5 5 7 5 1 5") \
    X(kRegCtrlProtocolEncrKey, "1 3 6 1 5 5 7 5 1 6") \
    X(kCaKmCert, "1 2 410 200005 1 10 1") \
    X(kIdentifyData, "1 2 410 200004 10 1 1") \
    X(kVid, "1 2 410 200004 10 1 1 1") \
    X(kEncryptedVid, "1 2 410 200004 10 1 1 2") \
    X(kRandomNum, "1 2 410 200004 10 1 1 3")

namespace qx {
namespace oid {

// The names: constexpr char arrays of internal linkage, one copy per user.
#define QX_OID_NAME(name, text) constexpr char name[] = text;
QX_OBJECT_IDENTIFIERS(QX_OID_NAME)
#undef QX_OID_NAME

// One row of the table, for code that walks it (the table test).
struct Entry {
    const char* name;
    const char* text;
};

#define QX_OID_ENTRY(name, text) {#name, text},
constexpr Entry kTable[] = {QX_OBJECT_IDENTIFIERS(QX_OID_ENTRY)};
#undef QX_OID_ENTRY

constexpr std::size_t kMaxDer = 32;
constexpr std::size_t kMaxDotted = 64;

// The DER of an identifier: 06, one length octet, the contents.
struct Der {
    unsigned char bytes[kMaxDer] = {};
    std::size_t length = 0;
};

struct Dotted {
    char text[kMaxDotted] = {};
};

// Reads the next arc of blank-separated text at *p; false at the end.
constexpr bool nextArc(const char*& p, unsigned long long* arc) {
    while (*p == ' ') ++p;
    if (*p < '0' || *p > '9') return false;
    unsigned long long v = 0;
    while (*p >= '0' && *p <= '9') v = v * 10 + static_cast<unsigned long long>(*p++ - '0');
    *arc = v;
    return true;
}

// Appends one subidentifier in base 128, high groups first with bit 8 set.
constexpr void putBase128(Der& d, unsigned long long v) {
    int groups = 1;
    for (unsigned long long t = v >> 7; t != 0; t >>= 7) ++groups;
    for (int g = groups - 1; g >= 0; --g) {
        const unsigned char b = static_cast<unsigned char>((v >> (7 * g)) & 0x7f);
        d.bytes[d.length++] = static_cast<unsigned char>(g > 0 ? (b | 0x80) : b);
    }
}

constexpr Der der(const char* text) {
    Der d;
    d.bytes[0] = 0x06;
    d.length = 2;
    const char* p = text;
    unsigned long long first = 0, second = 0;
    if (!nextArc(p, &first) || !nextArc(p, &second)) return Der{};
    putBase128(d, first * 40 + second);
    for (unsigned long long arc = 0; nextArc(p, &arc);) putBase128(d, arc);
    d.bytes[1] = static_cast<unsigned char>(d.length - 2);
    return d;
}

constexpr Dotted dotted(const char* text) {
    Dotted out;
    std::size_t i = 0;
    for (; text[i] != '\0' && i + 1 < kMaxDotted; ++i) out.text[i] = text[i] == ' ' ? '.' : text[i];
    return out;
}

}  // namespace oid
}  // namespace qx
