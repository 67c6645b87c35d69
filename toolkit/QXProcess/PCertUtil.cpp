/*
 * Decodes one X.509 certificate and answers questions about its fields and extensions.
 * parseCertificate must come first: it copies the input, decodes it into a record that refers into
 * that copy, and notes at which position each known extension stands. The extension getters then
 * go from a table row to that position and from there to the extension's value, while the field
 * getters read the decoded TBSCertificate or the outer certificate. Getters that return a
 * ByteString reference share one output buffer, m_bsOutput, so a caller must copy a result before
 * calling the next one. Their failures show in m_nErrorCode; methods returning int give the code
 * as their result.
 */
#include "PCertUtil.h"

#include <cstring>
#include <new>

#include "ASN1BitString.h"
#include "ASN1Integer.h"
#include "ASN1OctetString.h"
#include "ASN1Sequence.h"
#include "ObjectIdentifiers.h"
#include "QXHash.h"
#include "RAttribute.h"
#include "RBasicConstraints.h"
#include "RCertificate.h"
#include "RCertificatePolicies.h"
#include "RExtension.h"
#include "RExtensions.h"
#include "RPolicyInformation.h"
#include "RRDNSequence.h"
#include "RTBSCertificate.h"
#include "RTime.h"
#include "RValidity.h"
#include "UDNSettings.h"

namespace {

// The code for an extension or optional part that the certificate does not carry. It lies far from
// the small step numbers used for decoding failures, so a caller can accept a missing optional
// item and still refuse a malformed one. PCertListProcess uses the same value for its ERR_ABSENT.
const int kAbsent = 0x1000;

const char kNoTBSCert[] = "The m_pTBSCert is NULL.";
const char kNoCert[] = "First, use parseCertificate";
const char kNoDNString[] = "Make DN String failed.";
// Passed to knownValue by the two BasicConstraints field getters in place of the table's text. The
// same missing extension therefore gives a different message from getBasicConstraints than from
// them; code that compares messages depends on the exact spelling.
const char kBasicConstraintsAbsent[] = "BasicConstraints dose not exist.";

// Display names of public-key algorithms.
struct NameRow {
    const char* oid;
    const char* name;
};

// Two OIDs share the name "ecPublicKey", so the name alone does not identify the algorithm. A
// caller that must tell them apart takes the OID through pOid of getSubjectPublicKeyAlgorithm.
const NameRow kKeyAlgorithmNames[] = {
    {qx::oid::kRsaEncryption, "rsaEncryption"},
    {qx::oid::kEcPublicKey, "ecPublicKey"},
    {qx::oid::kEcPublicKeyNational, "ecPublicKey"},
    {qx::oid::kDsa, "dsa"},
    {qx::oid::kDhPublicNumber, "dhpublicnumber"},
    {qx::oid::kKcdsa, "kcdsa"},
    {qx::oid::kKcdsa1, "kcdsa1"},
};

// Names for the outer signatureAlgorithm, used by getCertSignatureAlgorithmValue. This table only
// supplies text; whether the hash can be computed is decided by kSignatureHashes, so a new
// algorithm needs a row in both to be named and hashed.
const NameRow kSignatureNames[] = {
    {qx::oid::kMd2WithRsa, "md2 With RSAEncryption"},
    {qx::oid::kMd4WithRsa, "md4 With RSAEncryption"},
    {qx::oid::kMd5WithRsa, "md5 With RSAEncryption"},
    {qx::oid::kSha1WithRsa, "sha1 With RSAEncryption"},
    {qx::oid::kSha256WithRsa, "sha256 With RSAEncryption"},
    {qx::oid::kSha384WithRsa, "sha384 With RSAEncryption"},
    {qx::oid::kSha512WithRsa, "sha512 With RSAEncryption"},
    {qx::oid::kHas160WithRsa, "RSA With HAS160"},
    {qx::oid::kDsaWithSha1, "DSA with Sha1"},
    {qx::oid::kEcdsaWithSha1, "ECDSA with SHA1"},
    {qx::oid::kEcdsaWithSha256, "ECDSA with SHA256"},
    {qx::oid::kKcdsaWithHas160, "KCDSA With HAS160"},
    {qx::oid::kKcdsaWithSha1, "KCDSA With SHA1"},
    {qx::oid::kKcdsa1WithHas160, "KCDSA1 With HAS160"},
    {qx::oid::kKcdsa1WithSha1, "KCDSA1 With SHA1"},
    {qx::oid::kKcdsa1WithSha256, "KCDSA1 With SHA256"},
};

// Linear search that returns the name of the first row whose OID text equals oid, or null when
// there is none. Both callers treat null as "unknown but valid": they build a text from the OID
// instead of failing.
const char* nameOf(const NameRow* rows, size_t count, const B514Q::ByteString& oid) {
    for (size_t i = 0; i < count; ++i)
        if (oid == rows[i].oid) return rows[i].name;
    return nullptr;
}

// The hash of a signature algorithm: its name, its OID text and toolkit code
// (0: named but not supported).
struct SignatureHashRow {
    const char* signOid;
    const char* hashName;
    const char* hashOid;
    int hashCode;
};

// Rows with code 0 have an empty hash OID that is not handed out, because
// getCertTBSCertificateHash stops at the code. They exist so that the error can name the hash: a
// sha384 With RSAEncryption certificate is reported as using unsupported SHA384, while an OID
// without a row is reported as unknown.
const SignatureHashRow kSignatureHashes[] = {
    {qx::oid::kSha1WithRsa, "SHA1", qx::oid::kSha1, 1011},
    {qx::oid::kEcdsaWithSha1, "SHA1", qx::oid::kSha1, 1011},
    {qx::oid::kKcdsaWithSha1, "SHA1", qx::oid::kSha1, 1011},
    {qx::oid::kKcdsa1WithSha1, "SHA1", qx::oid::kSha1, 1011},
    {qx::oid::kDsaWithSha1, "SHA1", qx::oid::kSha1, 1011},
    {qx::oid::kSha256WithRsa, "SHA256", qx::oid::kSha256, 1012},
    {qx::oid::kEcdsaWithSha256, "SHA256", qx::oid::kSha256, 1012},
    {qx::oid::kKcdsa1WithSha256, "SHA256", qx::oid::kSha256, 1012},
    {qx::oid::kSha512WithRsa, "SHA512", qx::oid::kSha512, 1014},
    {qx::oid::kMd5WithRsa, "MD5", qx::oid::kMd5, 1002},
    {qx::oid::kKcdsaWithHas160, "HAS160", qx::oid::kHas160, 1020},
    {qx::oid::kHas160WithRsa, "HAS160", qx::oid::kHas160, 1020},
    {qx::oid::kSha384WithRsa, "SHA384", "", 0},
    {qx::oid::kMd2WithRsa, "MD2", "", 0},
    {qx::oid::kMd4WithRsa, "MD4", "", 0},
};

}  // namespace

// The known extension types, in the order the parse compares them: the OID
// text, the index field, its label and the absent message of its getters.
struct PCertUtil::KnownExtension {
    const char* oid;
    int PCertUtil::*index;
    const char* label;
    const char* absent;
};

namespace {
// Row numbers of the table in knownExtensions(). The getters pass these values to knownValue,
// which uses them as array subscripts, so the order here must be exactly the order of the rows
// there. kKnownRows stays last because it serves as the count.
enum KnownRow {
    kAuthorityKeyIdentifier,
    kSubjectKeyIdentifier,
    kKeyUsage,
    kPrivateKeyUsagePeriod,
    kCertificatePolicies,
    kPolicyMappings,
    kIssuerAltName,
    kSubjectAltName,
    kSubjectDirectoryAttributes,
    kBasicConstraints,
    kNameConstraints,
    kPolicyConstraints,
    kExtendedKeyUsage,
    kCRLDistributionPoints,
    kAuthorityInformationAccess,
    kProcuration,
    kDomainInformation,
    kInhibitAnyPolicy,
    kFreshestCRL,
    kSubjectInfoAccess,
    kQCStatements,
    kSubjectAnnexedInfo,
    kBiometricInfo,
    kKnownRows
};
}  // namespace

// Stringizes the field name for the label, so the label in an error message is the name of the
// index field, for example "m_nKeyUsage", and follows a renaming of the field by itself.
#define QX_KNOWN(oid, field, absent) \
    { oid, &PCertUtil::field, #field, absent }

const PCertUtil::KnownExtension* PCertUtil::knownExtensions() {
    // The array is sized by the enum. A row too many does not compile, but a missing one does: the
    // last element would then hold null pointers, and resetIndex would write through a null member
    // pointer. Swapped rows also compile and make a getter return another extension's value, so
    // add to the enum and the table at the same place.
    static const KnownExtension rows[kKnownRows] = {
        QX_KNOWN(qx::oid::kAuthorityKeyIdentifier, m_nAuthorityKeyIdentifier, "AuthrityKeyIdentifier does not exist."),
        QX_KNOWN(qx::oid::kSubjectKeyIdentifier, m_nSubjectKeyIdentifier, "SubjectKeyIdentifier does not exist."),
        QX_KNOWN(qx::oid::kKeyUsage, m_nKeyUsage, "nKeyUsage does not exist."),
        QX_KNOWN(qx::oid::kPrivateKeyUsagePeriod, m_nPrivateKeyUsagePeriod, "Privatekeyusageperiod does not exist."),
        QX_KNOWN(qx::oid::kCertificatePolicies, m_nCertificatePolicies, "CertificatePolicy does not exist."),
        QX_KNOWN(qx::oid::kPolicyMappings, m_nPolicyMappings, "PolicyMapping does not exist."),
        QX_KNOWN(qx::oid::kIssuerAltName, m_nIssuerAlterNames, "IssuerAlterNames does not exist."),
        QX_KNOWN(qx::oid::kSubjectAltName, m_nSubjectAlternativeNames, "SubjectAlternativeNames does not exist."),
        QX_KNOWN(qx::oid::kSubjectDirectoryAttributes, m_nSubjectDirectoryAttributes,
                 "SubjectDirectoryAttributes does not exist."),
        QX_KNOWN(qx::oid::kBasicConstraints, m_nBasicConstraints, "BasicConstraints does not exist."),
        QX_KNOWN(qx::oid::kNameConstraints, m_nNameConstraints, "NameConstraints dose not exist."),
        QX_KNOWN(qx::oid::kPolicyConstraints, m_nPolicyConstraints, "PolicyConstraints dose not exist."),
        QX_KNOWN(qx::oid::kExtKeyUsage, m_nExtendedKeyUsage, "ExtendedKeyUsage dose not exist."),
        QX_KNOWN(qx::oid::kCrlDistributionPoints, m_nCRLDistributionPoints, "CRLDistributionPoints dose not exist."),
        QX_KNOWN(qx::oid::kAuthorityInfoAccess, m_nAuthorityInformationAccess,
                 "AuthorityInformationAccess dose not exist."),
        QX_KNOWN(qx::oid::kProcuration, m_nProcuration, "Procuration dose not exist."),
        QX_KNOWN(qx::oid::kDomainInformation, m_nDomainInformation, "DomainInformation dose not exist."),
        QX_KNOWN(qx::oid::kInhibitAnyPolicy, m_nInhibitAnyPolicy, "InhibitAnyPolicy dose not exist."),
        QX_KNOWN(qx::oid::kFreshestCrl, m_nFreshestCRL, "FreshestCRL dose not exist."),
        QX_KNOWN(qx::oid::kSubjectInfoAccess, m_nSubjectInfoAccess, "SubjectInfoAccess dose not exist."),
        QX_KNOWN(qx::oid::kQcStatements, m_nQCStatements, "QCStatements dose not exist."),
        QX_KNOWN(qx::oid::kSubjectAnnexedInfo, m_nSubjectAnnexedInfo, "SubjectAnnexedInfo dose not exist."),
        QX_KNOWN(qx::oid::kBiometricInfo, m_nBiometricInfo, "BiometricInfo dose not exist."),
    };
    return rows;
}

#undef QX_KNOWN

int PCertUtil::knownExtensionCount() { return kKnownRows; }

// The position fields are not in the initializer list; resetIndex gives them their first value, so
// it has to run before any getter can look at them.
PCertUtil::PCertUtil()
    : m_pCert(nullptr), m_pTBSCert(nullptr), m_nExtensionCnt(0), m_pExtensions(nullptr), m_nExtraExtensionCnt(0) {
    m_pszClassName = "PCertUtil";
    resetIndex();
}

// Delegates first, so that all members are set before the parse uses them. A constructor has no
// result, so the parse code is left in m_nErrorCode, which the caller must test before using the
// object.
PCertUtil::PCertUtil(B514Q::ByteString& bsCert) : PCertUtil() { m_nErrorCode = parseCertificate(bsCert); }

// Only m_pCert is owned. m_pTBSCert and m_pExtensions are obtained from it and must not be deleted
// on their own.
PCertUtil::~PCertUtil() { delete m_pCert; }

// Puts the object in the state "no extensions". The mark is -1 because 0 is a valid position, that
// of the first extension. It runs before each decode, so no position from an earlier certificate
// can be applied to a new one.
void PCertUtil::resetIndex() {
    const KnownExtension* rows = knownExtensions();
    for (int i = 0; i < knownExtensionCount(); ++i) this->*(rows[i].index) = -1;
    m_nExtraExtIndex.clear();
    m_nExtraExtensionCnt = 0;
    m_nExtensionCnt = 0;
    m_pExtensions = nullptr;
}

// Returns 0 or the number of the failed step: 1 allocation, 3 decoding the certificate, 7 fetching
// an extension, 8 decoding it. The object can be used for several certificates in turn; the record
// is allocated once and decoded into again, which ends the use of pointers taken from the previous
// certificate.
int PCertUtil::parseCertificate(B514Q::ByteString& bsCert) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "parseCertificate", kLastEntered);
    if (!m_pCert) {
        m_pCert = new (std::nothrow) RCertificate();
        if (!m_pCert) return fail("m_pCert", 1, "The memory allocation is failed.");
    }
    // Cleared before decoding, since the old TBSCertificate pointer belongs to the record about to
    // be overwritten. If the decode fails it stays null, and the field getters report that there
    // is no certificate.
    m_pTBSCert = nullptr;
    resetIndex();
    m_bsCert.empty();

    // The record refers into m_bsCert, which lives as long as this object.
    m_bsCert = bsCert;
    if (m_pCert->fromASN1Object(m_bsCert.getBuffer(), static_cast<int>(m_bsCert.getLength()), false) != 0) {
        return fail("m_pCert", 3, m_pCert->getErrorInfo());
    }
    m_pTBSCert = m_pCert->getTBSCertificate();
    // Bit 0x08 marks the optional extensions as present. A certificate without them is a
    // successful parse: m_pExtensions stays null and each position stays -1, so the getters answer
    // with the absent code instead of a decoding error.
    if (!(m_pTBSCert->getBitMask() & 0x08)) return 0;
    m_pExtensions = m_pTBSCert->getExtensions();
    m_nExtensionCnt = m_pExtensions->count();

    const KnownExtension* rows = knownExtensions();
    // Each extension is decoded here once just to learn its type; the record is dropped at the end
    // of the pass and only the position is kept. The getters decode the extension again when
    // asked, so the cost of a look-up is one decode and nothing has to be kept in step.
    for (int pos = 0; pos < m_nExtensionCnt; ++pos) {
        unsigned char* p = nullptr;
        int len = 0;
        if (m_pExtensions->get(pos, &p, &len) != 0) return fail("m_pExtensions", 7, m_pExtensions->getErrorInfo());
        RExtension extension;
        if (extension.fromASN1Object(p, len, false) != 0) return fail("extension", 8, extension.getErrorInfo());
        B514Q::ByteString& oid = extension.getExtensionID();
        // getExtensionID returns a reference and so cannot return a code; a failure shows only in
        // the record's error code. The same test follows the reference getters of the other
        // records in the methods below.
        if (extension.getErrorCode() != 0) return fail("extension", 8, extension.getErrorInfo());
        // Ends with row equal to the count when no OID matches, which is what the next test uses
        // to tell an unknown type.
        int row = 0;
        while (row < knownExtensionCount() && oid != rows[row].oid) ++row;
        if (row < knownExtensionCount()) {
            this->*(rows[row].index) = pos;
        } else {
            // Unknown types do not fail the parse, whether critical or not; they are collected for
            // the caller. With known extensions at positions 0 and 2 and unknown ones at 1 and 3,
            // the list becomes {1, 3} and the count 2.
            m_nExtraExtIndex.push_back(pos);
            m_nExtraExtensionCnt = static_cast<int>(m_nExtraExtIndex.size());
        }
    }
    return 0;
}

// Turns the number of an unknown extension into its position in the certificate, which
// getExtension, getExtensionID and the other by-position methods accept. With the list {1, 3},
// getExtIndex(1) gives 3 and getExtIndex(2) gives -1. That -1 may be passed on, since
// fetchExtension refuses negative positions.
int PCertUtil::getExtIndex(int i) const {
    if (i < 0 || i >= m_nExtraExtensionCnt) return -1;
    return m_nExtraExtIndex[static_cast<size_t>(i)];
}

// ------------------------------------------------------------ by position

int PCertUtil::fetchExtension(int nPos, RExtension* pExt, const unsigned char** pTlv, int* pTlvLen) {
    if (!m_pTBSCert) return fail("m_pTBSCert", 1, kNoTBSCert);
    unsigned char* p = nullptr;
    int len = 0;
    // The null test covers a certificate without extensions, where the count is 0 and every
    // position is out of range. For position 5 of 3 extensions the message reads "The extension
    // position(5) is out of range(3)."
    if (!m_pExtensions || nPos < 0 || nPos >= m_nExtensionCnt) {
        B514Q::ByteString msg;
        msg.format2K("The extension position(%d) is out of range(%d).", nPos, m_nExtensionCnt);
        return fail("m_pExtensions", 1, msg);
    }
    if (m_pExtensions->get(nPos, &p, &len) != 0) return fail("m_pExtensions", 1, m_pExtensions->getErrorInfo());
    if (pTlv) *pTlv = p;
    if (pTlvLen) *pTlvLen = len;
    if (pExt && pExt->fromASN1Object(p, len, false) != 0) return fail("ext", 2, pExt->getErrorInfo());
    return 0;
}

// Returns the content of the extension's value field, without its OID and critical flag.
// m_nErrorCode is written only on failure, so a caller that wants to read it afterwards clears it
// beforehand, as knownValue does.
B514Q::ByteString& PCertUtil::getExtensionValue(int nPos) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getExtensionValue", kLastEntered);
    m_bsOutput.empty();
    RExtension ext;
    const int rc = fetchExtension(nPos, &ext, nullptr, nullptr);
    if (rc != 0) {
        m_nErrorCode = rc;
        return m_bsOutput;
    }
    m_bsOutput = ext.getExtensionValue();
    return m_bsOutput;
}

B514Q::ByteString& PCertUtil::getExtensionID(int nPos) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getExtensionID", kLastEntered);
    m_bsOutput.empty();
    RExtension ext;
    const int rc = fetchExtension(nPos, &ext, nullptr, nullptr);
    if (rc != 0) {
        m_nErrorCode = rc;
        return m_bsOutput;
    }
    // Assigned before the error test, so the failure branch has to empty the output again;
    // otherwise a caller could take a partial result for an OID.
    m_bsOutput = ext.getExtensionID();
    if (ext.getErrorCode() != 0) {
        failAndSetErrorCode("ext", 2, ext.getErrorInfo());
        m_bsOutput.empty();
    }
    return m_bsOutput;
}

// Reports failure by its result alone and leaves *pCritical untouched then, so the caller must
// look at the result before the flag.
int PCertUtil::getExtensionCritical(int nPos, bool* pCritical) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getExtensionCritical", kLastEntered);
    RExtension ext;
    const int rc = fetchExtension(nPos, &ext, nullptr, nullptr);
    if (rc != 0) return rc;
    if (pCritical) *pCritical = ext.getCritical();
    return 0;
}

B514Q::ByteString& PCertUtil::getExtension(int nPos) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getExtension", kLastEntered);
    m_nErrorCode = 0;
    m_bsOutput.empty();
    const unsigned char* p = nullptr;
    int len = 0;
    const int rc = fetchExtension(nPos, nullptr, &p, &len);
    // No record was passed, so code 2 cannot occur here: the octets are handed over as the list
    // holds them, without being decoded.
    if (rc != 0) {
        m_nErrorCode = rc;
        return m_bsOutput;
    }
    m_bsOutput.setBuffer(p, len);
    return m_bsOutput;
}

B514Q::ByteString& PCertUtil::getExtensions() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getExtensions", kLastEntered);
    m_nErrorCode = 0;
    m_bsOutput.empty();
    RTBSCertificate* tbs = tbsOrFail();
    if (!tbs) return m_bsOutput;
    // Separates two cases: a parsed certificate without extensions gives the absent code, while an
    // object without a certificate has already failed with 1 in tbsOrFail.
    if (!m_pExtensions) {
        failAndSetErrorCode("m_pExtensions", kAbsent, "Extensions does not exist.");
        return m_bsOutput;
    }
    B514Q::ByteString& der = m_pExtensions->toASN1Object();
    if (m_pExtensions->getErrorCode() != 0) {
        failAndSetErrorCode("m_pExtensions", 1, m_pExtensions->getErrorInfo());
        return m_bsOutput;
    }
    m_bsOutput = der;
    return m_bsOutput;
}

// ------------------------------------------------------- known extensions

int PCertUtil::knownValue(const char* func, int row, const char* absentMessage) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, func, kLastEntered);
    // Has to be cleared before getExtensionValue runs, because that method does not reset it on
    // success and an old code would be taken for a new failure below.
    m_nErrorCode = 0;
    m_bsOutput.empty();
    const KnownExtension& k = knownExtensions()[row];
    const int pos = this->*(k.index);
    // The position is -1 also when no certificate has been decoded, so the result is kAbsent then
    // as well; the by-position methods report that state with 1.
    if (pos < 0) return failAndSetErrorCode(k.label, kAbsent, absentMessage ? absentMessage : k.absent);
    getExtensionValue(pos);
    // getExtensionValue has entered its own name as the current function. Without this step the
    // error below would be reported under that name instead of the getter's.
    funcScope.reenter();
    if (m_nErrorCode != 0) {
        // Wraps the inner error text in one for this getter. The inner code, 1 or 2, is reduced to
        // 1, so that the codes from 2 upwards remain free for the callers' own decoding steps.
        failAndSetErrorCode("this", 1, m_bsErrorInfo);
        m_bsOutput.empty();
        return 1;
    }
    return 0;
}

B514Q::ByteString& PCertUtil::getAuthorityKeyIdentifier() {
    knownValue("getAuthorityKeyIdentifier", kAuthorityKeyIdentifier);
    return m_bsOutput;
}

// The extension value is itself an OCTET STRING, so a second decode is needed to reach the key
// identifier: 04 03 0A 0B 0C gives 0A 0B 0C.
B514Q::ByteString& PCertUtil::get_SubjectKeyIdentifier_value() {
    if (knownValue("get_SubjectKeyIdentifier_value", kSubjectKeyIdentifier) != 0) return m_bsOutput;
    // Copied so that the output can be emptied before decoding. A failure then returns an empty
    // result and not the undecoded extension.
    B514Q::ByteString value = m_bsOutput;
    m_bsOutput.empty();
    ASN1OctetString asnKeyIdentifier;
    if (asnKeyIdentifier.fromASN1Object(value) != 0) {
        failAndSetErrorCode("asnKeyIdentifier", 2, asnKeyIdentifier.getErrorInfo());
        return m_bsOutput;
    }
    m_bsOutput = asnKeyIdentifier.getValue();
    return m_bsOutput;
}

// Returns the octets of the BIT STRING without the count of unused bits, which goes to
// pUnusedBits. For keyCertSign and cRLSign the value 03 02 01 06 gives the octet 06 and 1 unused
// bit. Bit 0 of the standard is the top bit of the first octet, so digitalSignature is 0x80 and
// cRLSign is 0x02.
B514Q::ByteString& PCertUtil::get_KeyUsage_value(int* pUnusedBits) {
    if (knownValue("get_KeyUsage_value", kKeyUsage) != 0) return m_bsOutput;
    B514Q::ByteString value = m_bsOutput;
    m_bsOutput.empty();
    ASN1BitString keyUsage;
    if (keyUsage.fromASN1Object(value) != 0) {
        failAndSetErrorCode("keyUsage", 2, keyUsage.getErrorInfo());
        return m_bsOutput;
    }
    int unused = 0;
    B514Q::ByteString bits = keyUsage.getBitString(&unused);
    if (keyUsage.getErrorCode() != 0) {
        failAndSetErrorCode("keyUsage", 3, keyUsage.getErrorInfo());
        return m_bsOutput;
    }
    m_bsOutput = bits;
    if (pUnusedBits) *pUnusedBits = unused;
    return m_bsOutput;
}

B514Q::ByteString& PCertUtil::getPrivateKeyUsagePeriod() {
    knownValue("getPrivateKeyUsagePeriod", kPrivateKeyUsagePeriod);
    return m_bsOutput;
}

// Reads one end of the private key's usage period, notAfter when bAfter is set and notBefore
// otherwise. Two encodings are accepted in turn, and *pTime is written only on success. Codes:
// those of knownValue, 2 for a malformed value, kAbsent when the extension is there but lacks the
// wanted time.
int PCertUtil::privateKeyUsageTime(const char* func, bool bAfter, long* pTime) {
    const int rc = knownValue(func, kPrivateKeyUsagePeriod);
    if (rc != 0) return rc;
    B514Q::ByteString value = m_bsOutput;
    // A Validity (two untagged times) first.
    RValidity validity;
    // A failure here is not reported, as it only means that the value is not in this form; the
    // tagged form is tried next. The order matters only for speed of success, since a Validity
    // needs universal time tags and the standard form has context tags.
    if (validity.fromASN1Object(value) == 0) {
        if (pTime) *pTime = bAfter ? validity.getNotAfterTime() : validity.getNotBeforeTime();
        return 0;
    }
    // PrivateKeyUsagePeriod ::= SEQUENCE { notBefore [0] IMPLICIT
    // GeneralizedTime OPTIONAL, notAfter [1] IMPLICIT GeneralizedTime OPTIONAL }
    ASN1Sequence privateKeyUsagePeriod;
    if (privateKeyUsagePeriod.fromASN1Object(value) != 0) {
        return fail("privateKeyUsagePeriod", 2, privateKeyUsagePeriod.getErrorInfo());
    }
    // The context tag numbers: [0] is notBefore and [1] is notAfter. Components are found by tag
    // and not by position, because either may be left out; with notAfter alone it is component 0
    // but still has tag 1.
    const int wanted = bAfter ? 1 : 0;
    for (int i = 0; i < privateKeyUsagePeriod.getComponentCount(); ++i) {
        if (privateKeyUsagePeriod.getOptionNo(i) != wanted) continue;
        B514Q::ByteString tlv = privateKeyUsagePeriod.getComponent(i);
        // Two octets, tag and length, are the least a TLV can have. Bit 0x20 marks a constructed
        // encoding; an implicitly tagged time is primitive, 80 or 81, so A0 or A1 is refused here
        // before the tag is replaced.
        if (privateKeyUsagePeriod.getErrorCode() != 0 || tlv.getLength() < 2 || (tlv.getBuffer()[0] & 0x20) != 0) {
            return fail("privateKeyUsagePeriod", 2, "The time component is not a GeneralizedTime.");
        }
        // Implicit tagging has replaced the type's own tag, so the universal tag of
        // GeneralizedTime, 0x18, is put back for RTime to recognise it: 81 0F ... becomes 18 0F
        // .... The length and content stay as they are, and the change is made in the local copy.
        tlv.setAt(0, 0x18);
        RTime time;
        if (time.fromASN1Object(tlv) != 0) return fail("privateKeyUsagePeriod", 2, time.getErrorInfo());
        if (pTime) *pTime = time.getTime();
        return 0;
    }
    return fail("privateKeyUsagePeriod", kAbsent, bAfter ? "notAfter does not exist." : "notBefore does not exist.");
}

int PCertUtil::getPriKeyUsagePeriod_After(long* pTime) {
    return privateKeyUsageTime("getPriKeyUsagePeriod_After", true, pTime);
}

int PCertUtil::getPriKeyUsagePeriod_Before(long* pTime) {
    return privateKeyUsageTime("getPriKeyUsagePeriod_Before", false, pTime);
}

B514Q::ByteString& PCertUtil::getCertPolicy() {
    knownValue("getCertPolicy", kCertificatePolicies);
    return m_bsOutput;
}

// Goes through knownValue, so it overwrites m_bsOutput with the whole extension value; a reference
// kept from an earlier getter then shows that value. *pCount is left untouched on failure.
int PCertUtil::getcertPolicyCNT(int* pCount) {
    const int rc = knownValue("getcertPolicyCNT", kCertificatePolicies);
    if (rc != 0) return rc;
    RCertificatePolicies certificatePolicies;
    if (certificatePolicies.fromASN1Object(m_bsOutput) != 0) {
        return fail("certificatePolicies", 2, certificatePolicies.getErrorInfo());
    }
    if (pCount) *pCount = certificatePolicies.count();
    return 0;
}

// Returns the OID of policy i, without its qualifiers. The code tells the step: 2 the extension's
// list, 3 fetching entry i, which covers an index the list refuses, 4 decoding the entry, 5
// reading its OID.
B514Q::ByteString& PCertUtil::getPolicyIdentifier(int i) {
    if (knownValue("getPolicyIdentifier", kCertificatePolicies) != 0) return m_bsOutput;
    RCertificatePolicies certificatePolicies;
    const int decoded = certificatePolicies.fromASN1Object(m_bsOutput);
    // Emptied before the decode result is tested, so that each failure below returns an empty
    // output and not the whole extension.
    m_bsOutput.empty();
    if (decoded != 0) {
        failAndSetErrorCode("certificatePolicies", 2, certificatePolicies.getErrorInfo());
        return m_bsOutput;
    }
    unsigned char* p = nullptr;
    int len = 0;
    if (certificatePolicies.get(i, &p, &len) != 0) {
        failAndSetErrorCode("certificatePolicies", 3, certificatePolicies.getErrorInfo());
        return m_bsOutput;
    }
    RPolicyInformation policyInformation;
    if (policyInformation.fromASN1Object(p, len, false) != 0) {
        failAndSetErrorCode("policyInformation", 4, policyInformation.getErrorInfo());
        return m_bsOutput;
    }
    B514Q::ByteString& oid = policyInformation.getPolicyIdentifier();
    if (policyInformation.getErrorCode() != 0) {
        failAndSetErrorCode("policyInformation", 5, policyInformation.getErrorInfo());
        return m_bsOutput;
    }
    m_bsOutput = oid;
    return m_bsOutput;
}

B514Q::ByteString& PCertUtil::getploicyMapping() {
    knownValue("getploicyMapping", kPolicyMappings);
    return m_bsOutput;
}

B514Q::ByteString& PCertUtil::getIssuerAltNames() {
    knownValue("getIssuerAltNames", kIssuerAltName);
    return m_bsOutput;
}

B514Q::ByteString& PCertUtil::getSubjectAltNames() {
    knownValue("getSubjectAltNames", kSubjectAltName);
    return m_bsOutput;
}

B514Q::ByteString& PCertUtil::getSubjectDirAttributes() {
    knownValue("getSubjectDirAttributes", kSubjectDirectoryAttributes);
    return m_bsOutput;
}

int PCertUtil::getSubjectDirAttribute_CNT(int* pCount) {
    const int rc = knownValue("getSubjectDirAttribute_CNT", kSubjectDirectoryAttributes);
    if (rc != 0) return rc;
    ASN1Sequence asnSubjectDirAttributes;
    if (asnSubjectDirAttributes.fromASN1Object(m_bsOutput) != 0) {
        return fail("asnSubjectDirAttributes", 2, asnSubjectDirAttributes.getErrorInfo());
    }
    if (pCount) *pCount = asnSubjectDirAttributes.getComponentCount();
    return 0;
}

// Common part of the two attribute getters: decodes attribute i into the caller's record. The
// codes 2 to 4 name the failed step and the callers continue with 5. On success m_bsOutput is
// empty and ready for the caller's result.
int PCertUtil::subjectDirAttribute(const char* func, int i, RAttribute* pAttribute) {
    if (knownValue(func, kSubjectDirectoryAttributes) != 0) return m_nErrorCode;
    ASN1Sequence asnSubjectDirAttributes;
    const int decoded = asnSubjectDirAttributes.fromASN1Object(m_bsOutput);
    m_bsOutput.empty();
    if (decoded != 0) {
        fail("asnSubjectDirAttributes", 2, asnSubjectDirAttributes.getErrorInfo());
        // Set explicitly because fail is used here, and the public getters return a reference, so
        // m_nErrorCode is the only place where their caller can see the code.
        return m_nErrorCode = 2;
    }
    unsigned char* p = nullptr;
    int len = 0;
    if (asnSubjectDirAttributes.getComponent(i, &p, &len) != 0) {
        fail("asnSubjectDirAttributes", 3, asnSubjectDirAttributes.getErrorInfo());
        return m_nErrorCode = 3;
    }
    // p points to data of the local sequence, which is gone when the caller reads the attribute.
    // That is why true is passed here, where records that do not outlive their data are decoded
    // with false.
    if (pAttribute->fromASN1Object(p, len, true) != 0) {
        fail("attribute", 4, pAttribute->getErrorInfo());
        return m_nErrorCode = 4;
    }
    return 0;
}

B514Q::ByteString& PCertUtil::getSubjectDirAttribute_Type(int i) {
    RAttribute attribute;
    if (subjectDirAttribute("getSubjectDirAttribute_Type", i, &attribute) != 0) return m_bsOutput;
    B514Q::ByteString& type = attribute.getAttrType();
    if (attribute.getErrorCode() != 0) {
        failAndSetErrorCode("attribute", 5, attribute.getErrorInfo());
        return m_bsOutput;
    }
    m_bsOutput = type;
    return m_bsOutput;
}

B514Q::ByteString& PCertUtil::getSubjectDirAttribute_Value(int i) {
    RAttribute attribute;
    if (subjectDirAttribute("getSubjectDirAttribute_Value", i, &attribute) != 0) return m_bsOutput;
    // An attribute holds a set of values; only the first is returned, and further ones have to be
    // taken from getSubjectDirAttributes.
    B514Q::ByteString& value = attribute.getAttrValue(0);
    if (attribute.getErrorCode() != 0) {
        failAndSetErrorCode("attribute", 5, attribute.getErrorInfo());
        return m_bsOutput;
    }
    m_bsOutput = value;
    return m_bsOutput;
}

B514Q::ByteString& PCertUtil::getBasicConstraints() {
    knownValue("getBasicConstraints", kBasicConstraints);
    return m_bsOutput;
}

// A missing extension is an error result, kAbsent, and not a false flag; *pCA is untouched then. A
// caller that treats such a certificate as an end entity has to handle that code itself.
int PCertUtil::getBasicConstraints_cA(bool* pCA) {
    const int rc = knownValue("getBasicConstraints_cA", kBasicConstraints, kBasicConstraintsAbsent);
    if (rc != 0) return rc;
    RBasicConstraints basicConstraints;
    if (basicConstraints.fromASN1Object(m_bsOutput) != 0) {
        return fail("basicConstraints", 2, basicConstraints.getErrorInfo());
    }
    if (pCA) *pCA = basicConstraints.getCA();
    return 0;
}

int PCertUtil::getBasicConstraints_pathLenConstraint(int* pPathLen) {
    const int rc = knownValue("getBasicConstraints_pathLenConstraint", kBasicConstraints, kBasicConstraintsAbsent);
    if (rc != 0) return rc;
    RBasicConstraints basicConstraints;
    if (basicConstraints.fromASN1Object(m_bsOutput) != 0) {
        return fail("basicConstraints", 2, basicConstraints.getErrorInfo());
    }
    // Bit 0x02 marks the optional pathLenConstraint as present. Its absence must not be given as
    // 0: in X.509 no constraint means an unlimited path, while 0 allows no further intermediate CA
    // below this one.
    if (!(basicConstraints.getBitMask() & 0x02)) {
        return fail("basicConstraints", kAbsent, "pathLenConstraint dose not exist.");
    }
    const long pathLen = basicConstraints.getIntPathLenConstraint();
    if (basicConstraints.getErrorCode() != 0) return fail("basicConstraints", 2, basicConstraints.getErrorInfo());
    if (pPathLen) *pPathLen = static_cast<int>(pathLen);
    return 0;
}

B514Q::ByteString& PCertUtil::getNameConstraints() {
    knownValue("getNameConstraints", kNameConstraints);
    return m_bsOutput;
}

B514Q::ByteString& PCertUtil::getploicyConstraints() {
    knownValue("getploicyConstraints", kPolicyConstraints);
    return m_bsOutput;
}

B514Q::ByteString& PCertUtil::getExtendedKeyUsage() {
    knownValue("getExtendedKeyUsage", kExtendedKeyUsage);
    return m_bsOutput;
}

B514Q::ByteString& PCertUtil::getCRLDistributionPoints() {
    knownValue("getCRLDistributionPoints", kCRLDistributionPoints);
    return m_bsOutput;
}

B514Q::ByteString& PCertUtil::getAuthorityInformationAccess() {
    knownValue("getAuthorityInformationAccess", kAuthorityInformationAccess);
    return m_bsOutput;
}

B514Q::ByteString& PCertUtil::getProcuration() {
    knownValue("getProcuration", kProcuration);
    return m_bsOutput;
}

B514Q::ByteString& PCertUtil::getDomainInformation() {
    knownValue("getDomainInformation", kDomainInformation);
    return m_bsOutput;
}

// Without pSkipCerts the value is returned undecoded. With it the output is still the extension's
// raw value, also when the INTEGER cannot be read, so m_nErrorCode tells whether *pSkipCerts was
// written.
B514Q::ByteString& PCertUtil::getInhibitAnyPolicy(int* pSkipCerts) {
    if (knownValue("getInhibitAnyPolicy", kInhibitAnyPolicy) != 0 || !pSkipCerts) return m_bsOutput;
    ASN1Integer skipCerts;
    if (skipCerts.fromASN1Object(m_bsOutput) != 0) {
        failAndSetErrorCode("skipCerts", 2, skipCerts.getErrorInfo());
        return m_bsOutput;
    }
    const long value = skipCerts.getInteger();
    if (skipCerts.getErrorCode() != 0) {
        failAndSetErrorCode("skipCerts", 2, skipCerts.getErrorInfo());
        return m_bsOutput;
    }
    *pSkipCerts = static_cast<int>(value);
    return m_bsOutput;
}

B514Q::ByteString& PCertUtil::getFreshestCRL() {
    knownValue("getFreshestCRL", kFreshestCRL);
    return m_bsOutput;
}

B514Q::ByteString& PCertUtil::getSubjectInfoAccess() {
    knownValue("getSubjectInfoAccess", kSubjectInfoAccess);
    return m_bsOutput;
}

B514Q::ByteString& PCertUtil::getQCStatements() {
    knownValue("getQCStatements", kQCStatements);
    return m_bsOutput;
}

B514Q::ByteString& PCertUtil::getSubjectAnnexedInfo() {
    knownValue("getSubjectAnnexedInfo", kSubjectAnnexedInfo);
    return m_bsOutput;
}

B514Q::ByteString& PCertUtil::getBiometricInfo() {
    knownValue("getBiometricInfo", kBiometricInfo);
    return m_bsOutput;
}

// ------------------------------------------------------------------ fields

RTBSCertificate* PCertUtil::tbsOrFail() {
    if (!m_pTBSCert) failAndSetErrorCode("m_pTBSCert", 1, kNoTBSCert);
    return m_pTBSCert;
}

// Guard for getters that read the outer certificate. Testing m_pCert alone would not do, since the
// record is allocated before the decode and remains allocated when that fails.
RCertificate* PCertUtil::certOrFail() {
    // A record without a successful parse holds no certificate.
    if (!m_pCert || !m_pTBSCert) {
        failAndSetErrorCode("m_pCert", 1, kNoCert);
        return nullptr;
    }
    return m_pCert;
}

B514Q::ByteString& PCertUtil::getSubjectPublicKey() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getSubjectPublicKey", kLastEntered);
    m_nErrorCode = 0;
    m_bsOutput.empty();
    RTBSCertificate* tbs = tbsOrFail();
    if (!tbs) return m_bsOutput;
    RSubjectPublicKeyInfo* pSubjectPublicKeyInfo = tbs->getSubjectPublicKeyInfo();
    B514Q::ByteString& key = pSubjectPublicKeyInfo->getSubjectPublicKey();
    if (pSubjectPublicKeyInfo->getErrorCode() != 0) {
        failAndSetErrorCode("pSubjectPublicKeyInfo", 2, pSubjectPublicKeyInfo->getErrorInfo());
        return m_bsOutput;
    }
    m_bsOutput = key;
    return m_bsOutput;
}

// Returns a display name; the OID and the parameters go to the optional outputs. An algorithm
// without a row is not an error: the output becomes the OID followed by " : UnKnown Subject
// Algorithm" and m_nErrorCode stays 0, so decisions belong on pOid and not on the text.
B514Q::ByteString& PCertUtil::getSubjectPublicKeyAlgorithm(B514Q::ByteString* pOid, B514Q::ByteString* pParams) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getSubjectPublicKeyAlgorithm", kLastEntered);
    m_nErrorCode = 0;
    m_bsOutput.empty();
    RTBSCertificate* tbs = tbsOrFail();
    if (!tbs) return m_bsOutput;
    RAlgorithmIdentifier* pAlgorithm = tbs->getSubjectPublicKeyInfo()->getAlgorithm();
    B514Q::ByteString oid = pAlgorithm->getAlgorithm();
    if (pAlgorithm->getErrorCode() != 0) {
        failAndSetErrorCode("pSubjectPublicKeyInfo", 2, pAlgorithm->getErrorInfo());
        return m_bsOutput;
    }
    const char* name = nameOf(kKeyAlgorithmNames, sizeof kKeyAlgorithmNames / sizeof kKeyAlgorithmNames[0], oid);
    if (name)
        m_bsOutput = name;
    else
        m_bsOutput.format2K("%s : UnKnown Subject Algorithm", static_cast<char*>(oid));
    if (pOid) *pOid = oid;
    if (pParams) *pParams = pAlgorithm->getParameters();
    return m_bsOutput;
}

// Returns the whole SubjectPublicKeyInfo structure, algorithm and key together, where
// getSubjectPublicKey gives only the key.
B514Q::ByteString& PCertUtil::getSubjectPublicKeyInfo() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getSubjectPublicKeyInfo", kLastEntered);
    m_nErrorCode = 0;
    m_bsOutput.empty();
    RTBSCertificate* tbs = tbsOrFail();
    if (!tbs) return m_bsOutput;
    RSubjectPublicKeyInfo* pSubjectPublicKeyInfo = tbs->getSubjectPublicKeyInfo();
    B514Q::ByteString& der = pSubjectPublicKeyInfo->toASN1Object();
    if (pSubjectPublicKeyInfo->getErrorCode() != 0) {
        failAndSetErrorCode("pSubjectPublicKeyInfo", 2, pSubjectPublicKeyInfo->getErrorInfo());
        return m_bsOutput;
    }
    m_bsOutput = der;
    return m_bsOutput;
}

// Gives the encoded Name. It relies on the caller having emptied m_bsOutput, as that is what a
// failure returns; label is the name shown in the error.
B514Q::ByteString& PCertUtil::nameDer(RRDNSequence* pName, const char* label) {
    B514Q::ByteString& der = pName->toASN1Object();
    if (pName->getErrorCode() != 0) {
        failAndSetErrorCode(label, 2, pName->getErrorInfo());
        return m_bsOutput;
    }
    m_bsOutput = der;
    return m_bsOutput;
}

// Gives the Name as readable text. The conversion goes into a local string, so a failed one leaves
// no partial text in m_bsOutput.
B514Q::ByteString& PCertUtil::nameText(RRDNSequence* pName) {
    B514Q::ByteString text;
    if (UDNSettings::RDN2Str(pName, &text) != 0) {
        failAndSetErrorCode("UDNSettings::RDN2Str", 2, kNoDNString);
        return m_bsOutput;
    }
    m_bsOutput = text;
    return m_bsOutput;
}

B514Q::ByteString& PCertUtil::getSubject() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getSubject", kLastEntered);
    m_nErrorCode = 0;
    m_bsOutput.empty();
    RTBSCertificate* tbs = tbsOrFail();
    return tbs ? nameDer(tbs->getSubject(), "pSubject") : m_bsOutput;
}

B514Q::ByteString& PCertUtil::getIssuer() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getIssuer", kLastEntered);
    m_nErrorCode = 0;
    m_bsOutput.empty();
    RTBSCertificate* tbs = tbsOrFail();
    return tbs ? nameDer(tbs->getIssuer(), "pIssuer") : m_bsOutput;
}

B514Q::ByteString& PCertUtil::getSubjectDN() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getSubjectDN", kLastEntered);
    m_nErrorCode = 0;
    m_bsOutput.empty();
    RTBSCertificate* tbs = tbsOrFail();
    return tbs ? nameText(tbs->getSubject()) : m_bsOutput;
}

B514Q::ByteString& PCertUtil::getIssuerDN() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getIssuerDN", kLastEntered);
    m_nErrorCode = 0;
    m_bsOutput.empty();
    RTBSCertificate* tbs = tbsOrFail();
    return tbs ? nameText(tbs->getIssuer()) : m_bsOutput;
}

B514Q::ByteString& PCertUtil::getValidity() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getValidity", kLastEntered);
    m_nErrorCode = 0;
    m_bsOutput.empty();
    RTBSCertificate* tbs = tbsOrFail();
    if (!tbs) return m_bsOutput;
    RValidity* pValidity = tbs->getValidity();
    B514Q::ByteString& der = pValidity->toASN1Object();
    if (pValidity->getErrorCode() != 0) {
        failAndSetErrorCode("pValidity", 2, pValidity->getErrorInfo());
        return m_bsOutput;
    }
    m_bsOutput = der;
    return m_bsOutput;
}

// Despite the name, the result is an algorithm OID: that of the signature field inside the
// TBSCertificate. The signature octets come from getCertSignatureValue, and the outer algorithm,
// which X.509 requires to be the same, from getCertSignatureAlgorithmValue.
B514Q::ByteString& PCertUtil::getSignature() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getSignature", kLastEntered);
    m_nErrorCode = 0;
    m_bsOutput.empty();
    RTBSCertificate* tbs = tbsOrFail();
    if (!tbs) return m_bsOutput;
    RAlgorithmIdentifier* pSignature = tbs->getSignature();
    B514Q::ByteString& oid = pSignature->getAlgorithm();
    if (pSignature->getErrorCode() != 0) {
        failAndSetErrorCode("pSignature", 2, pSignature->getErrorInfo());
        return m_bsOutput;
    }
    m_bsOutput = oid;
    return m_bsOutput;
}

// Returns the INTEGER content octets of the serial number. With bKeepSign false a leading 00 is
// dropped, so 00 FF becomes FF and can no longer be told from -1, which is also FF.
// PCertListProcess::isRevoked compares signed values, so a serial number meant for it must be
// fetched with bKeepSign true.
B514Q::ByteString& PCertUtil::getSerialNumber(bool bKeepSign) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getSerialNumber", kLastEntered);
    m_nErrorCode = 0;
    m_bsOutput.empty();
    RTBSCertificate* tbs = tbsOrFail();
    if (!tbs) return m_bsOutput;
    B514Q::ByteString serial = tbs->getSerialNumber(true);
    // An INTEGER has at least one content octet, so an empty serial number is treated as a failure
    // even if the record reports none.
    if (tbs->getErrorCode() != 0 || serial.getLength() == 0) {
        failAndSetErrorCode("m_pTBSCert", 2, tbs->getErrorInfo());
        return m_bsOutput;
    }
    // The length test keeps the serial number 0, a single 00, from becoming empty. Only one octet
    // is removed.
    if (!bKeepSign && serial.getLength() >= 2 && serial.getBuffer()[0] == 0x00)
        m_bsOutput = serial.getSub(1, serial.getLength() - 1);
    else
        m_bsOutput = serial;
    return m_bsOutput;
}

// Returns the OID of the outer signatureAlgorithm and, if wanted, a display name. An unknown
// algorithm still succeeds: *pName then holds the OID with " : Unknown AlgorithmIdentifier".
B514Q::ByteString& PCertUtil::getCertSignatureAlgorithmValue(B514Q::ByteString* pName) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getCertSignatureAlgorithmValue", kLastEntered);
    m_nErrorCode = 0;
    m_bsOutput.empty();
    RCertificate* cert = certOrFail();
    if (!cert) return m_bsOutput;
    RAlgorithmIdentifier* pAlgorithmId = cert->getSignatureAlgorithm();
    B514Q::ByteString oid = pAlgorithmId->getAlgorithm();
    if (pAlgorithmId->getErrorCode() != 0) {
        failAndSetErrorCode("pAlgorithmId", 2, pAlgorithmId->getErrorInfo());
        return m_bsOutput;
    }
    if (pName) {
        const char* name = nameOf(kSignatureNames, sizeof kSignatureNames / sizeof kSignatureNames[0], oid);
        if (name)
            *pName = name;
        else
            pName->format2K("%s : Unknown AlgorithmIdentifier", static_cast<char*>(oid));
    }
    m_bsOutput = oid;
    return m_bsOutput;
}

B514Q::ByteString& PCertUtil::getCertSignatureValue() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getCertSignatureValue", kLastEntered);
    m_nErrorCode = 0;
    m_bsOutput.empty();
    RCertificate* cert = certOrFail();
    if (!cert) return m_bsOutput;
    B514Q::ByteString& signature = cert->getSignature();
    if (cert->getErrorCode() != 0) {
        failAndSetErrorCode("m_pCert", 2, cert->getErrorInfo());
        return m_bsOutput;
    }
    m_bsOutput = signature;
    return m_bsOutput;
}

// Returns the octets the signature was made over, for a caller that verifies it. They are not
// encoded anew, because a different encoding of the same content would not match the signature.
// m_pTBSCert is tested first: it is null as long as m_pCert may be, so the record is not touched
// before it exists.
B514Q::ByteString& PCertUtil::getCertToBeSigned() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getCertToBeSigned", kLastEntered);
    m_nErrorCode = 0;
    m_bsOutput.empty();
    // The record keeps the TBSCertificate TLV as it stood in m_bsCert.
    if (!m_pTBSCert || m_pCert->getOrgTBSCertificate().getLength() == 0) {
        failAndSetErrorCode("asnSeq", 1, kNoCert);
        return m_bsOutput;
    }
    m_bsOutput = m_pCert->getOrgTBSCertificate();
    return m_bsOutput;
}

// Hashes the TBSCertificate with the hash that belongs to the certificate's signature algorithm.
// The digest and the hash name go to the arguments and the hash OID is returned: for sha256 With
// RSAEncryption the name is "SHA256" and the result qx::oid::kSha256. Only the digest is computed;
// the signature is not checked.
B514Q::ByteString& PCertUtil::getCertTBSCertificateHash(B514Q::ByteString& bsDigest, B514Q::ByteString& bsHashName) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getCertTBSCertificateHash", kLastEntered);
    m_nErrorCode = 0;
    m_bsOutput.empty();
    RCertificate* cert = certOrFail();
    if (!cert) return m_bsOutput;
    RAlgorithmIdentifier* pAlgorithmId = cert->getSignatureAlgorithm();
    B514Q::ByteString oid = pAlgorithmId->getAlgorithm();
    if (pAlgorithmId->getErrorCode() != 0) {
        failAndSetErrorCode("pAlgoritmId", 2, pAlgorithmId->getErrorInfo());
        return m_bsOutput;
    }
    const SignatureHashRow* row = nullptr;
    for (const SignatureHashRow& r : kSignatureHashes)
        if (oid == r.signOid) row = &r;
    if (!row) {
        failAndSetErrorCode("bsAlg", 3, "Unknown AlgorithmIdentifier.");
        return m_bsOutput;
    }
    // Set before the support test, so the caller learns the name of the hash even when the method
    // then fails with code 4. bsDigest is written only on success, so it keeps its former content
    // after a failure.
    bsHashName = row->hashName;
    if (row->hashCode == 0) {
        B514Q::ByteString msg;
        msg.format2K("The %s hash algorithm is not supported.", row->hashName);
        failAndSetErrorCode("bsAlg", 4, msg);
        return m_bsOutput;
    }
    // The signature covers the octets as received, whatever their encoding.
    B514Q::ByteString& tbs = cert->getOrgTBSCertificate();
    if (tbs.getLength() == 0) {
        failAndSetErrorCode("m_pTBSCert", 5, "The TBSCertificate is empty.");
        return m_bsOutput;
    }
    QXHash hash;
    B514Q::ByteString digest;
    if (hash.DigestData(row->hashCode, tbs, &digest, 1) != 0) {
        failAndSetErrorCode("hash", 6, hash.getErrorInfo());
        return m_bsOutput;
    }
    bsDigest = digest;
    m_bsOutput = row->hashOid;
    return m_bsOutput;
}

// Converts an encoded Name given by the caller and does not use the parsed certificate, so it
// works before any parse. The result is the code, and *pText is written only on success.
int PCertUtil::getDN(B514Q::ByteString& bsName, B514Q::ByteString* pText) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getDN", kLastEntered);
    RRDNSequence rdnSeq;
    if (rdnSeq.fromASN1Object(bsName) != 0) return fail("rdnSeq", 1, rdnSeq.getErrorInfo());
    B514Q::ByteString text;
    if (UDNSettings::RDN2Str(&rdnSeq, &text) != 0) return fail("UDNSettings::RDN2Str", 2, kNoDNString);
    if (pText) *pText = text;
    return 0;
}

// ------------------------------------------------------------ plain values

int PCertUtil::getVersion() {
    if (!m_pTBSCert) return -1;
    return static_cast<int>(m_pTBSCert->getVersion());
}

// Without a certificate this gives 0 and records no error, as getValidityBefore does. A caller
// that must tell that case from a real time can ask getVersion first, which gives -1 then.
long PCertUtil::getValidityAfter() { return m_pTBSCert ? m_pTBSCert->getValidity()->getNotAfterTime() : 0; }

long PCertUtil::getValidityBefore() { return m_pTBSCert ? m_pTBSCert->getValidity()->getNotBeforeTime() : 0; }
