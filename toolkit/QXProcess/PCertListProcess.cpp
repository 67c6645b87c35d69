/*
 * Decodes an X.509 CRL, checks it against its issuer's certificate and optionally the certificate
 * whose status is wanted, then answers look-ups by serial number, entry or extension.
 * parseCertList comes first: its steps share one ParseFacts, the first failing step's code is
 * returned, and m_bParsed is set after the last. Accepted extension values go into
 * m_pCrlExtensions, with m_pCrlExtIndex giving each slot's position for the getters. The first
 * isRevoked builds a sorted index whose keys point into the decoded CRL's bytes, so a new parse
 * drops it before decoding. In an indirect CRL, issuer groups decide which equal serials count.
 */
#include "PCertListProcess.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "ASN1BitString.h"
#include "ASN1Enumerated.h"
#include "ASN1Integer.h"
#include "ASN1ObjectIdentifier.h"
#include "ASN1OctetString.h"
#include "ASN1Sequence.h"
#include "DerCursor.h"
#include "ObjectIdentifiers.h"
#include "PAlgorithmUtil.h"
#include "PPublicKey.h"
#include "QXHash.h"
#include "RAuthorityKeyIdentifier.h"
#include "RBasicConstraints.h"
#include "RCRLDistPointsSyntax.h"
#include "RCertificate.h"
#include "RCertificateList.h"
#include "RDistributionPoint.h"
#include "RDistributionPointName.h"
#include "RExtension.h"
#include "RExtensions.h"
#include "RGeneralName.h"
#include "RGeneralNames.h"
#include "RIssuingDistributionPoint.h"
#include "RRDNSequence.h"
#include "RRevokedCertificate.h"
#include "RSubjectPublicKeyInfo.h"
#include "RTBSCertList.h"
#include "RTBSCertificate.h"
#include "RTime.h"
#include "UDNSettings.h"
#include "ULog.h"

using B514Q::ByteString;

namespace {

// Algorithm number handed to QXHash when readIssuerExtensions has to derive a key identifier. It
// plays no part in checking the CRL's signature, whose hash follows from the signature algorithm.
const int kSha1 = 1011;
// KeyUsage bits are numbered from the top bit of the first octet and cRLSign is bit 6, so its mask
// is 0x80 >> 6 = 0x02. Key usage octet 0x06 (keyCertSign and cRLSign) passes the test, 0x80
// (digitalSignature alone) does not.
const unsigned char kCrlSignBit = 0x02;

// Slots 3 and 4 .. 14 by OID; slots 0 .. 2 belong to authorityKeyIdentifier
// and 6 to the issuing distribution point, which have checks of their own.
struct SlotRow {
    const char* oid;
    // Index into m_pCrlExtIndex. It must stay below CRL_EXTENSION_MAX_CNT, or setExtension refuses
    // the value, and the getters repeat the same numbers as literals, so a change here needs the
    // matching change there.
    int slot;
};
// Being listed here is what makes an extension known to fileCrlExtension: a critical extension
// that has neither a row nor a branch of its own refuses the CRL with code 47. A new row therefore
// also lets CRLs through in which that extension is critical.
const SlotRow kPlainSlots[] = {
    {qx::oid::kCrlNumber, 4},
    {qx::oid::kDeltaCrlIndicator, 5},
    {qx::oid::kFreshestCrl, 7},
    {qx::oid::kAuthorityInfoAccess, 8},
    {qx::oid::kCrlScope, 9},
    {qx::oid::kStatusReferrals, 10},
    {qx::oid::kCrlStreamIdentifier, 11},
    {qx::oid::kOrderedList, 12},
    {qx::oid::kDeltaInfo, 13},
    {qx::oid::kBaseUpdateTime, 14},
};

const char kNotParsed[] = "First, use parseCertList().";

// The log texts are kept as octal escapes, so their bytes do not depend on the encoding of the
// source. kLogSignAlg and the four URI texts contain a %s and are passed as the format itself, so
// exactly one string argument must go with each of them.
const char kLogIssuer[] = "   +- CRL/ARL \271\337\261\336\300\332 \260\313\301\365";
const char kLogIssuerCertName[] = "    +- \271\337\261\336\300\332 \300\316\301\365\274\255\300\307 \300\314\270\247";
const char kLogCrlIssuerName[] = "    +- CRL/ARL\300\307 \271\337\261\336\300\332 \300\314\270\247";
const char kLogSuccess[] = "   +- \274\272\260\370 ...";
const char kLogFailure[] = "   +- \275\307\306\320 ...";
const char kLogSignature[] = "   +- \300\374\300\332\274\255\270\355 \260\313\301\365";
const char kLogOriginal[] = "+- \277\370\272\273";
const char kLogSignAlg[] = "    +- \274\255\270\355 \276\313\260\355\270\256\301\362 : %s";
const char kLogSignValue[] = "    +- \274\255\270\355\260\252";
const char kLogKeyUsage[] =
    "   +- \271\337\261\336\300\332 \300\316\301\365\274\255\300\307 CRL/ARL \271\337\261\336\261\307\307\321 "
    "\260\313\301\365";
const char kLogKeyUsageBits[] = "    +- \305\260 \277\353\265\265";
const char kLogIdp[] = "   +- \271\337\261\336\272\320\271\350\301\241 \310\256\300\345\307\312\265\345 \260\313\301\365";
const char kLogDpCheck[] = "    +- \271\350\306\367\301\366\301\241 \310\256\300\316";
const char kLogCrlUriOrg[] = "      +- CRL/ARL\300\307 \271\350\306\367\301\366\301\241 \301\244\272\270 (org) : %s";
const char kLogCertUriOrg[] =
    "      +- \300\316\301\365\274\255\300\307 CRL \271\350\306\367\301\366\301\241 \301\244\272\270 (org) : %s";
const char kLogCrlUri[] = "      +- CRL/ARL\300\307 \271\350\306\367\301\366\301\241 \301\244\272\270 : %s";
const char kLogCertUri[] =
    "      +- \300\316\301\365\274\255\300\307 CRL \271\350\306\367\301\366\301\241 \301\244\272\270 : %s";
const char kLogUriSuccess[] = "     +- \274\272\260\370 ...";
const char kLogUriFailure[] = "     +- \275\307\306\320 ...";

// The minimal two's-complement form of INTEGER content octets: a leading
// 00 before a clear top bit and a leading FF before a set top bit say nothing.
void minimalInteger(const unsigned char** p, int* len) {
    // Two octets are the least that can be shortened, so one always remains of a non-empty value.
    // 00 00 8F becomes 00 8F and stops there, because dropping the second 00 would turn the number
    // negative; FF FF 80 becomes 80. Only the caller's pointer and length move, the octets are not
    // touched.
    while (*len >= 2 && (((*p)[0] == 0x00 && !((*p)[1] & 0x80)) || ((*p)[0] == 0xFF && ((*p)[1] & 0x80)))) {
        ++*p;
        --*len;
    }
}

// Packs the first eight octets big-endian into one number so that most comparisons need no memcmp.
// Shorter values are padded with zero octets on the right: 01 02 03 gives 0x0102030000000000. The
// values 01 and 01 00 thus get the same head, which is why the key comparisons must look at the
// length as well.
unsigned long long headOf(const unsigned char* p, int len) {
    unsigned long long h = 0;
    for (int i = 0; i < 8; ++i) h = (h << 8) | (i < len ? p[i] : 0);
    return h;
}

// The index's order: any total order in which equal serials sit together
// (by length, then the first eight octets, then the rest).
template <class K>
bool keyLess(const K& a, const K& b) {
    // Length decides first, so this is not numeric order for negative values, and need not be.
    // Past this line both lengths are equal, which makes the zero padding in head harmless and the
    // memcmp below stay within both serials. For two 20-octet serials with the same head it
    // compares the last 12 octets.
    if (a.length != b.length) return a.length < b.length;
    if (a.head != b.head) return a.head < b.head;
    return a.length > 8 && std::memcmp(a.serial + 8, b.serial + 8, static_cast<size_t>(a.length - 8)) < 0;
}

// Has to agree with keyLess: two keys are equal here exactly when neither is less than the other.
// isRevoked relies on it to walk the run of equal serials that starts where lower_bound stops.
template <class K>
bool keyEqual(const K& a, const K& b) {
    return a.length == b.length && a.head == b.head &&
           (a.length <= 8 || std::memcmp(a.serial + 8, b.serial + 8, static_cast<size_t>(a.length - 8)) == 0);
}

// The usual form of a CRL entry, read in place without decoding it:
// SEQUENCE { INTEGER, UTCTime or GeneralizedTime, SEQUENCE OF Extension }
// in strict DER, the extensions (when present) only the reason code, hold
// instruction and invalidity date, which neither name another issuer nor
// stop the CRL's use. True with the serial number's content octets; false
// for any other entry, which the full decode then reads.
bool plainEntry(const unsigned char* p, int len, const unsigned char** serial, int* serialLength) {
    static const unsigned char kPlainExtensions[][3] = {
        {0x55, 0x1D, 0x15},  // reasonCode
        {0x55, 0x1D, 0x17},  // holdInstructionCode
        {0x55, 0x1D, 0x18},  // invalidityDate
    };
    qx::DerCursor whole(p, len, qx::kStrictDer);
    qx::DerElement entry, number, when;
    // The atEnd test refuses octets after the entry's SEQUENCE, so an entry with trailing data
    // goes to the full decode instead of being accepted on its first element.
    if (!whole.read(0x30, &entry) || !whole.atEnd()) return false;
    qx::DerCursor fields(entry.content, entry.contentLength, qx::kStrictDer);
    if (!fields.read(0x02, &number) || number.contentLength < 1) return false;
    // Only the tag of the date is looked at (0x17 UTCTime, 0x18 GeneralizedTime). A date with
    // unreadable content still gets its serial indexed, and getRevokedCertificate reports the
    // problem when it decodes the entry.
    if (!fields.next(&when) || (when.identifier != 0x17 && when.identifier != 0x18)) return false;
    if (!fields.atEnd()) {
        qx::DerElement list;
        // An extension list that is present but empty is not the usual form; false leaves the
        // verdict on it to the decoder.
        if (!fields.read(0x30, &list) || !fields.atEnd() || list.contentLength == 0) return false;
        qx::DerCursor extensions(list.content, list.contentLength, qx::kStrictDer);
        while (!extensions.atEnd()) {
            qx::DerElement extension, oid, flag, value;
            if (!extensions.read(0x30, &extension)) return false;
            qx::DerCursor parts(extension.content, extension.contentLength, qx::kStrictDer);
            if (!parts.read(0x06, &oid) || oid.contentLength != 3) return false;
            bool known = false;
            for (const auto& k : kPlainExtensions) known = known || std::memcmp(oid.content, k, 3) == 0;
            if (!known) return false;
            // The critical flag is optional in an Extension, so it is read only when a BOOLEAN
            // comes next. Its value does not matter here: the three extensions of the table are
            // understood, critical or not.
            if (parts.peekIdentifier() == 0x01 && (!parts.read(0x01, &flag) || flag.contentLength != 1)) return false;
            if (!parts.read(0x04, &value) || !parts.atEnd()) return false;
        }
    }
    *serial = number.content;
    *serialLength = static_cast<int>(number.contentLength);
    return true;
}

// A URI cut before its first "?" when that is not its first character.
ByteString uriWithoutQuery(const ByteString& uri) {
    const long n = uri.getLength();
    const unsigned char* p = uri.getBuffer();
    for (long i = 1; i < n; ++i)
        if (p[i] == '?') return ByteString(p, i);
    return uri;
}

}  // namespace

// The extension table and the decoded CRL start as null and are allocated by the first parse that
// needs them; later parses reuse them.
PCertListProcess::PCertListProcess()
    : m_bMandatory(false),
      m_bParsed(false),
      m_pCertList(nullptr),
      m_pTBSCertList(nullptr),
      m_tThisUpdate(0),
      m_tNextUpdate(0),
      m_nVersion(0),
      m_nIndex(0),
      m_pCrlExtIndex(nullptr),
      m_pCrlExtensions(nullptr),
      m_bIndirectCRL(false),
      m_bIndexed(false) {
    m_pszClassName = "PCertListProcess";
}

PCertListProcess::~PCertListProcess() {
    // m_pTBSCertList is not deleted, since it points at the part m_pCertList owns.
    delete m_pCertList;
    delete[] m_pCrlExtIndex;
    delete m_pCrlExtensions;
}

void PCertListProcess::resetExtensionTable() {
    m_nIndex = 0;
    // -1 marks a slot as absent, which is what every slot getter tests. The counter, the slots and
    // the stored components are reset together because a slot holds a position in
    // m_pCrlExtensions; clearing only one of them would leave slots that point at the wrong value.
    // Works before the first allocation too, when both pointers are null.
    if (m_pCrlExtIndex)
        for (int i = 0; i < CRL_EXTENSION_MAX_CNT; ++i) m_pCrlExtIndex[i] = -1;
    if (m_pCrlExtensions) m_pCrlExtensions->clear();
}

// What one parse gathers of the two certificates for its later steps.
struct PCertListProcess::ParseFacts {
    // the certificate whose status is wanted (step 7)
    bool bHaveSubject = false;
    bool bIndirect = false;  // one of its distribution points names this CRL's issuer as cRLIssuer
    // Stays false for a certificate without basicConstraints, which the onlyContainsUserCerts and
    // onlyContainsCACerts checks then treat as a user certificate.
    bool bSubjectIsCA = false;
    RCRLDistPointsSyntax crlDPs;
    // the certificate of the CRL's issuer (step 9)
    RCertificate issuerCert;
    // Valid only as long as issuerCert in this same struct is alive and not decoded again. It is
    // set by checkIssuerCert and read when the CRL's authority key identifier is checked.
    RRDNSequence* pIssuerIssuer = nullptr;  // inside issuerCert
    ByteString issuerSerial;
    // The identifier's content octets without the OCTET STRING header, the form in which the
    // authority key identifier gives its own. Never empty once readIssuerExtensions has succeeded
    // through the subjectKeyIdentifier branch with a value or through the digest.
    ByteString issuerKeyId;
    // The whole extension value of the subject alternative name, compared as octets with the CRL's
    // issuerAltName; the names inside are not decoded.
    ByteString issuerAltName;
    bool hasIssuerAltName = false;
    // the CRL extensions (steps 12, 13)
    bool hasIdp = false;
};

// The order matters. The subject certificate is read before the test that the CRL speaks for it,
// because its distribution points may make the CRL indirect; the issuer certificate is decoded and
// the signature verified before the issuer's key identifier and names are used; the CRL extensions
// come after both certificates, since they are checked against facts from each. Without
// pSubjectCert the checks that need a subject issuer or distribution points are skipped, but
// pIssuerCert is required.
int PCertListProcess::parseCertList(ByteString& bsCertList, ByteString* pIssuerCert, ByteString* pSubjectCert) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "parseCertList", kLastEntered);
    resetParse();
    ParseFacts facts;
    int rc = decodeCertList(bsCertList);
    if (rc == 0) rc = readVersionAndIssuer();
    if (rc == 0 && pSubjectCert) rc = readSubjectCert(*pSubjectCert, facts);
    if (rc == 0) rc = checkCrlSpeaksForSubject(facts);
    if (rc == 0) rc = checkIssuerCert(pIssuerCert, facts);
    if (rc == 0) rc = readIssuerExtensions(facts);
    if (rc == 0) rc = readTimes();
    if (rc == 0) rc = readCrlExtensions(facts);
    if (rc == 0) rc = checkMandatoryExtensions();
    if (rc != 0) return rc;
    // Set last, so that after any failed step isRevoked and getRevokedCertificate refuse to answer
    // and the entry count is 0, although parts of the CRL may already be decoded.
    m_bParsed = true;
    return 0;
}

void PCertListProcess::resetParse() {
    m_bParsed = false;
    m_bIndexed = false;
    // The index must go before decodeCertList replaces the CRL, because its keys hold pointers
    // into the old CRL's octets. m_issuerGroups and m_groupMatch run in parallel, one cached
    // result for each group, and are cleared together.
    m_index.clear();
    m_issuerGroups.clear();
    m_groupMatch.clear();
    m_bIndirectCRL = false;
    m_bsCrlIssuerName.empty();
    m_bsSubjectIssuerName.empty();
    resetExtensionTable();
}

// 1-4: the CRL, decoded once; its TBSCertList keeps the bytes as received.
int PCertListProcess::decodeCertList(ByteString& bsCertList) {
    // The decoder object is kept between parses and only its content is replaced. m_pTBSCertList
    // is nulled before the decode and set again only on success, so it does not keep pointing into
    // content that a failed decode has disturbed.
    if (!m_pCertList) {
        m_pCertList = new (std::nothrow) RCertificateList();
        if (!m_pCertList) return fail("m_pTBSCertList", 3, "The memory(m_pTBSCertList) allocation is failed.");
    }
    m_pTBSCertList = nullptr;
    RCertificateList& certList = *m_pCertList;
    if (certList.fromASN1Object(bsCertList.getBuffer(), static_cast<int>(bsCertList.getLength()), false) != 0) {
        return fail("certList", ERR_CRL_DECODE, certList.getErrorInfo());
    }
    // The signature is verified over these received octets, so a CRL that does not supply them is
    // refused here.
    if (certList.getOrgTBSCertList().getLength() == 0) return fail("pTBSCertList", 2, certList.getErrorInfo());
    // 8: signature algorithm and value (read here, while the CRL is at hand).
    m_bsSignatureAlgorithm = certList.getTBSCertList()->getSignature()->getAlgorithm();
    m_bsSignature = certList.getSignature();
    // A signature that cannot be read is not reported at this point. Both members are emptied, and
    // checkCrlSpeaksForSubject turns that into code 18, so a wrong version or an issuer mismatch
    // is reported ahead of it.
    if (certList.getErrorCode() != 0 || m_bsSignatureAlgorithm.getLength() == 0) {
        m_bsSignatureAlgorithm.empty();
        m_bsSignature.empty();
    }
    m_pTBSCertList = certList.getTBSCertList();
    return 0;
}

// 5: version; 6: issuer text.
int PCertListProcess::readVersionAndIssuer() {
    RTBSCertList* tbs = m_pTBSCertList;
    m_nVersion = 0;
    // Bit 0x01 says that the version field is present. The encoded number is one less than the
    // version's name, so version 2 is the value 1 and any other value gives code 5. A CRL without
    // the field passes with m_nVersion 0 unless the mandatory checks are on, but
    // prepareExtensionTable then allows it no extensions.
    if (tbs->getBitMask() & 0x01) {
        const long version = tbs->getVersion();
        if (version != 1) {
            ByteString msg;
            msg.format2K("CRL version(%ld) is not CRL Version2(1)", version);
            return fail("nVersion", 5, msg);
        }
        m_nVersion = 1;
    } else if (m_bMandatory) {
        return fail("m_bMandatory", 6, "CRL Version does not exist.");
    }

    if (UDNSettings::RDN2Str(tbs->getIssuer(), &m_bsIssuerDN) != 0) {
        return fail("UDNSettings::RDN2Str", 7, "Make DN String failed.");
    }
    // The issuer is kept in two forms: the text in m_bsIssuerDN is for getIssuer, this DER is what
    // issuerGroupMatches decodes and compares for entries that name no issuer of their own.
    m_bsCrlIssuerName = tbs->getIssuer()->toASN1Object();
    return 0;
}

// 7: the certificate being checked: its issuer's name, its distribution
// points and whether it is a CA.
int PCertListProcess::readSubjectCert(ByteString& bsSubjectCert, ParseFacts& facts) {
    facts.bHaveSubject = true;
    RCertificate subCert;
    if (subCert.fromASN1Object(bsSubjectCert) != 0) return fail("subCert", 8, subCert.getErrorInfo());
    // Outlives the parse on purpose: in an indirect CRL, isRevoked compares it with the issuer of
    // each entry that has the wanted serial.
    m_bsSubjectIssuerName = subCert.getTBSCertificate()->getIssuer()->toASN1Object();
    RTBSCertificate* subTbs = subCert.getTBSCertificate();
    RExtensions* subExts = subTbs->getExtensions();
    // Bit 0x08 says that the certificate has extensions; without it the count is taken as 0 and
    // the loop is skipped, leaving no distribution points and bSubjectIsCA false.
    const int extCount = (subTbs->getBitMask() & 0x08) ? subExts->count() : 0;
    for (int i = 0; i < extCount; ++i) {
        unsigned char* p = nullptr;
        int len = 0;
        if (subExts->get(i, &p, &len) != 0) return fail("pSubExts", 9, subExts->getErrorInfo());
        RExtension ext;
        if (ext.fromASN1Object(p, len, false) != 0) return fail("extension", 10, ext.getErrorInfo());
        ByteString oid = ext.getExtensionID();
        if (oid == qx::oid::kCrlDistributionPoints) {
            if (facts.crlDPs.fromASN1Object(ext.getExtensionValue()) != 0) {
                return fail("crlDPs", 10, facts.crlDPs.getErrorInfo());
            }
            // The distribution points are searched as soon as they are decoded, but facts.crlDPs
            // keeps them, because checkIssuingDistributionPoint later matches their names against
            // the CRL's own.
            const int rc = findCrlIssuerInDPs(facts);
            if (rc != 0) return rc;
        } else if (oid == qx::oid::kBasicConstraints) {
            RBasicConstraints bc;
            if (bc.fromASN1Object(ext.getExtensionValue()) != 0) return fail("basicConsts", 15, bc.getErrorInfo());
            facts.bSubjectIsCA = bc.getCA();
        }
    }
    return 0;
}

// A distribution point of the checked certificate whose cRLIssuer names a
// directory name: it must be this CRL's issuer, and makes the CRL indirect.
int PCertListProcess::findCrlIssuerInDPs(ParseFacts& facts) {
    RCRLDistPointsSyntax& crlDPs = facts.crlDPs;
    for (int d = 0; d < crlDPs.count(); ++d) {
        unsigned char* dp_p = nullptr;
        int dp_len = 0;
        if (crlDPs.get(d, &dp_p, &dp_len) != 0) return fail("crlDPs", 11, crlDPs.getErrorInfo());
        RDistributionPoint dp;
        if (dp.fromASN1Object(dp_p, dp_len, false) != 0) return fail("dp", 11, dp.getErrorInfo());
        // Bit 0x04 stands for the cRLIssuer field. A point without it says nothing about who
        // issues the CRL and is passed over.
        if (!(dp.getBitMask() & 0x04)) continue;
        RGeneralNames* names = dp.getCRLIssuer();
        for (int n = 0; n < names->count(); ++n) {
            unsigned char* np = nullptr;
            int nlen = 0;
            if (names->get(n, &np, &nlen) != 0) return fail("pGenNames", 12, names->getErrorInfo());
            RGeneralName genName;
            if (genName.fromASN1Object(np, nlen, false) != 0) return fail("genName", 12, genName.getErrorInfo());
            // Names of other forms cannot be compared with the CRL's issuer, which is a directory
            // name. A cRLIssuer made up only of such names leaves bIndirect false, so the CRL must
            // then come from the certificate's own issuer.
            if (genName.getBitMask() != RGeneralName::CHOICE_DIRECTORYNAME) continue;
            RRDNSequence crlIssuer;
            ByteString dn = genName.getDirectoryName();
            if (crlIssuer.fromASN1Object(dn) != 0) return fail("crlIssuer", 13, crlIssuer.getErrorInfo());
            // Every directory name found must equal the CRL's issuer: the first that differs ends
            // the parse with code 14, also when an earlier point has matched. CompareNameStrict
            // returns 0 for equal names.
            if (UDNSettings::CompareNameStrict(&crlIssuer, m_pTBSCertList->getIssuer()) != 0) {
                return fail("crlIssuer", 14, "The issuer field in the CRL does not matches cRLIssuer in the DP.");
            }
            facts.bIndirect = true;
        }
    }
    return 0;
}

// The CRL must speak for the certificate: issued by the certificate's
// issuer, or named as cRLIssuer by one of its distribution points. Then
// 8: signature algorithm and value were read with the CRL.
int PCertListProcess::checkCrlSpeaksForSubject(ParseFacts& facts) {
    // With bIndirect set, a distribution point has already tied this CRL's issuer to the
    // certificate, so the issuers may differ. Otherwise the two names must be equal, and an issuer
    // name that cannot be decoded counts as a mismatch. Without this test a correctly signed CRL
    // of some other issuer could answer for the certificate.
    if (facts.bHaveSubject && !facts.bIndirect) {
        RRDNSequence subjectIssuer;
        if (subjectIssuer.fromASN1Object(m_bsSubjectIssuerName) != 0 ||
            UDNSettings::CompareNameStrict(&subjectIssuer, m_pTBSCertList->getIssuer()) != 0) {
            return fail("subCert", 51,
                        "The CRL issuer is neither the certificate's issuer nor a cRLIssuer of its distribution points.");
        }
    }

    if (m_bsSignatureAlgorithm.getLength() == 0 || m_bsSignature.getLength() == 0) {
        return fail("certList", 18, "The signature of the CRL cannot be read.");
    }
    return 0;
}

// 9: the issuer's certificate: always needed, the signature is always checked.
int PCertListProcess::checkIssuerCert(ByteString* pIssuerCert, ParseFacts& facts) {
    RTBSCertList* tbs = m_pTBSCertList;
    // A missing and an undecodable issuer certificate share code 16. There is no way to parse a
    // CRL without one, since its signature could not be verified.
    if (!pIssuerCert) return fail("issCert", 16, "The certificate of the CRL issuer is required.");
    RCertificate& issCert = facts.issuerCert;
    if (issCert.fromASN1Object(*pIssuerCert) != 0) return fail("issCert", 16, issCert.getErrorInfo());
    RTBSCertificate* issTbs = issCert.getTBSCertificate();
    ULog::write("INFO", __FILE__, __LINE__, m_pszFuncName, "%s", kLogIssuer);
    ULog::writeToString(__FILE__, __LINE__, m_pszFuncName, 2, kLogIssuerCertName, issTbs->getSubject());
    ULog::writeToString(__FILE__, __LINE__, m_pszFuncName, 2, kLogCrlIssuerName, tbs->getIssuer());
    // The certificate must belong to the name in the CRL before its key is used; otherwise a
    // signature that verifies would prove only that the owner of some other certificate signed.
    if (UDNSettings::CompareNameStrict(issTbs->getSubject(), tbs->getIssuer()) != 0) {
        ULog::write("INFO", __FILE__, __LINE__, m_pszFuncName, "%s", kLogFailure);
        return fail("bsIssuerDn", 17, "CRL Issuer Dn is different from Issuer Certificate subjectName.");
    }
    ULog::write("INFO", __FILE__, __LINE__, m_pszFuncName, "%s", kLogSuccess);
    // The issuer and serial number of the issuer's certificate are kept because an authority key
    // identifier may name the certificate by this pair. Note that it is the issuer of that
    // certificate, not its subject.
    facts.pIssuerIssuer = issTbs->getIssuer();
    facts.issuerSerial = issTbs->getSerialNumber(false);
    return verifyCrlSignature(issTbs);
}

// The CRL's signature, over the TBSCertList exactly as it was signed, under
// the issuer certificate's key.
int PCertListProcess::verifyCrlSignature(RTBSCertificate* issTbs) {
    PAlgorithmUtil algUtil;
    int hashAlg = 0;
    // The hash is taken from the algorithm field inside the TBSCertList, the same field
    // m_bsSignatureAlgorithm was read from in decodeCertList.
    if (algUtil.getHashAlgFromSignAlg(m_pTBSCertList->getSignature(), &hashAlg) != 0) {
        return fail("algUtil", 19, algUtil.getErrorInfo());
    }
    ByteString pubKeyInfo = issTbs->getSubjectPublicKeyInfo()->toASN1Object();
    if (issTbs->getSubjectPublicKeyInfo()->getErrorCode() != 0 || pubKeyInfo.getLength() == 0) {
        return fail("pPubKeyInfo", 20, issTbs->getSubjectPublicKeyInfo()->getErrorInfo());
    }
    ULog::write("INFO", __FILE__, __LINE__, m_pszFuncName, "%s", kLogSignature);
    // Taken by reference from the decoded CRL rather than encoded again: a re-encoding that
    // differs in a single octet, for instance in the form of a length, would change the digest and
    // make a good signature fail.
    ByteString& signedPart = m_pCertList->getOrgTBSCertList();
    ULog::writeHex("INFO", __FILE__, __LINE__, m_pszFuncName, signedPart, "%s", kLogOriginal);
    ULog::write("INFO", __FILE__, __LINE__, m_pszFuncName, kLogSignAlg, static_cast<char*>(m_bsSignatureAlgorithm));
    ULog::writeHex("INFO", __FILE__, __LINE__, m_pszFuncName, m_bsSignature, "%s", kLogSignValue);
    {
        PPublicKey publicKey;
        // over the TBSCertList exactly as it was signed
        if (publicKey.verifySignature(pubKeyInfo, signedPart, m_bsSignature, hashAlg, 0) != 0) {
            ULog::write("INFO", __FILE__, __LINE__, m_pszFuncName, "%s", kLogFailure);
            return fail("publicKey", 21, publicKey.getErrorInfo());
        }
    }
    ULog::write("INFO", __FILE__, __LINE__, m_pszFuncName, "%s", kLogSuccess);
    return 0;
}

// The issuer certificate's key identifier (its own, or the SHA-1 of its
// key), subject alternative name and cRLSign key usage.
int PCertListProcess::readIssuerExtensions(ParseFacts& facts) {
    RTBSCertificate* issTbs = facts.issuerCert.getTBSCertificate();
    RExtensions* issExts = issTbs->getExtensions();
    // As with the checked certificate, bit 0x08 marks the extensions as present. The key usage
    // test runs only if that extension is there, so a certificate without key usage is not refused
    // for it.
    const int extCount = (issTbs->getBitMask() & 0x08) ? issExts->count() : 0;
    for (int i = 0; i < extCount; ++i) {
        unsigned char* p = nullptr;
        int len = 0;
        if (issExts->get(i, &p, &len) != 0) return fail("pIssExts", 22, issExts->getErrorInfo());
        RExtension ext;
        if (ext.fromASN1Object(p, len, false) != 0) return fail("extension", 22, ext.getErrorInfo());
        ByteString oid = ext.getExtensionID();
        if (oid == qx::oid::kSubjectKeyIdentifier) {
            ASN1OctetString asnOct;
            if (asnOct.fromASN1Object(ext.getExtensionValue()) != 0) return fail("asnOct", 23, asnOct.getErrorInfo());
            facts.issuerKeyId = asnOct.getValue();
        } else if (oid == qx::oid::kSubjectAltName) {
            facts.issuerAltName = ext.getExtensionValue();
            // Kept apart from the value so that an issuer certificate without the extension is
            // told from one whose value is empty; fileCrlExtension asks for the flag before it
            // compares.
            facts.hasIssuerAltName = true;
        } else if (oid == qx::oid::kKeyUsage) {
            const int rc = checkCrlSignBit(ext);
            if (rc != 0) return rc;
        }
    }
    // Without a usable subjectKeyIdentifier the identifier is computed as the SHA-1 of the subject
    // public key bits, the customary way to derive one. This way checkAuthorityKeyIdentifier
    // always has something to compare with after a successful step.
    if (facts.issuerKeyId.getLength() == 0) {
        ByteString key = issTbs->getSubjectPublicKeyInfo()->getSubjectPublicKey();
        if (issTbs->getSubjectPublicKeyInfo()->getErrorCode() != 0) {
            return fail("pSubjectPublicKeyInfo", 26, issTbs->getSubjectPublicKeyInfo()->getErrorInfo());
        }
        QXHash hash;
        if (hash.DigestData(kSha1, key, &facts.issuerKeyId, 1) != 0) {
            return fail("hash", 27, "Making Subject PublicKey's digest is failed.");
        }
    }
    return 0;
}

// The issuer certificate's key usage must allow signing CRLs.
int PCertListProcess::checkCrlSignBit(RExtension& ext) {
    ASN1BitString keyUsage;
    if (keyUsage.fromASN1Object(ext.getExtensionValue()) != 0) return fail("keyUsage", 24, keyUsage.getErrorInfo());
    int unused = 0;
    ByteString bits = keyUsage.getBitString(&unused);
    if (keyUsage.getErrorCode() != 0) return fail("keyUsage", 24, keyUsage.getErrorInfo());
    ULog::write("INFO", __FILE__, __LINE__, m_pszFuncName, "%s", kLogKeyUsage);
    ULog::writeToString(__FILE__, __LINE__, m_pszFuncName, 1, kLogKeyUsageBits, &bits);
    // The length test comes first because an empty BIT STRING has no octet 0 to read; it grants no
    // usage and is refused with the same code 25 as one whose cRLSign bit is clear.
    if (bits.getLength() == 0 || !(bits.getBuffer()[0] & kCrlSignBit)) {
        ULog::write("INFO", __FILE__, __LINE__, m_pszFuncName, "%s", kLogFailure);
        return fail("asnOct", 25, "The KeyUsage in the IssuerCert does not have crlSign bit.");
    }
    ULog::write("INFO", __FILE__, __LINE__, m_pszFuncName, "%s", kLogSuccess);
    return 0;
}

// 10, 11: times.
int PCertListProcess::readTimes() {
    RTBSCertList* tbs = m_pTBSCertList;
    m_tThisUpdate = tbs->getThisUpdate()->getTime();
    // Bit 0x02 marks nextUpdate as present. Despite the label, the field is required whether or
    // not m_bMandatory is set. Both times are only stored here and not compared with the clock;
    // getThisUpdate and getNextUpdate hand them out.
    if (!(tbs->getBitMask() & 0x02)) return fail("m_bMandatory", 28, "NaxtUpdate does not exist.");
    m_tNextUpdate = tbs->getNextUpdate()->getTime();
    return 0;
}

// 12, 13: the CRL extensions, each checked and filed in its slot.
int PCertListProcess::readCrlExtensions(ParseFacts& facts) {
    RTBSCertList* tbs = m_pTBSCertList;
    // Bit 0x08 marks the CRL extensions as present. Without them the slot table keeps the empty
    // state resetParse gave it, and the test after the loop still runs, so a CRL that must be
    // indirect cannot pass by carrying no extensions at all.
    if (tbs->getBitMask() & 0x08) {
        const int rc = prepareExtensionTable();
        if (rc != 0) return rc;
        RExtensions* exts = tbs->getCrlExtensions();
        for (int i = 0; i < exts->count(); ++i) {
            unsigned char* p = nullptr;
            int len = 0;
            if (exts->get(i, &p, &len) != 0) return fail("pExts", 32, exts->getErrorInfo());
            const int fileRc = fileCrlExtension(p, len, facts);
            if (fileRc != 0) return fileRc;
        }
    }
    // A CRL that is indirect for the certificate must say so in its IDP, also
    // when it has none: an ordinary CRL of that name speaks for its own
    // certificates only.
    if (facts.bIndirect && !facts.hasIdp) {
        // Same code and text as the refusal in checkIssuingDistributionPoint, which covers the
        // case of an IDP that is present but does not assert indirectCRL.
        return fail("issuingDistributionPoint", 38,
                    "The CRL does not contain an IDP with the indirectCRL boolean asserted.");
    }
    return 0;
}

// The slot table of the CRL extensions, empty (only a version 2 CRL has them).
int PCertListProcess::prepareExtensionTable() {
    // Extensions came with version 2, so a CRL that omits its version field must not carry any. A
    // field with another value never gets this far, as readVersionAndIssuer has refused it.
    if (!(m_pTBSCertList->getBitMask() & 0x01)) {
        return fail("pCRLExtensions", 29, "This CRL can't have Extension(s) because version is not 2(1)");
    }
    if (!m_pCrlExtIndex) {
        m_pCrlExtIndex = new (std::nothrow) int[CRL_EXTENSION_MAX_CNT];
        if (!m_pCrlExtIndex) return fail("m_pCrlExtIndex", 30, "Memory(m_pCrlExtIndex) allocation is failed.");
    }
    if (!m_pCrlExtensions) {
        m_pCrlExtensions = new (std::nothrow) ASN1Sequence();
        if (!m_pCrlExtensions) return fail("m_pCrlExtensions", 31, "Memory(m_pCrlExtensions) allocation is failed.");
    }
    // Needed after a fresh allocation, when the new int array still has undefined contents; it
    // must run before the first extension is filed.
    resetExtensionTable();
    return 0;
}

// One CRL extension: the authority key identifier and the issuing
// distribution point checked against the certificates, the others filed in
// their slots; an unknown critical one refuses the CRL.
int PCertListProcess::fileCrlExtension(const unsigned char* p, int len, ParseFacts& facts) {
    // Records under the parse's name, also after a nested operation.
    const B514Q::FuncNameScope funcScope(m_pszFuncName, kLastEntered);
    RExtension ext;
    if (ext.fromASN1Object(p, len, false) != 0) return fail("extension", 33, ext.getErrorInfo());
    ByteString oid = ext.getExtensionID();
    if (ext.getErrorCode() != 0) return fail("extension", 34, ext.getErrorInfo());
    ByteString value = ext.getExtensionValue();
    int slot = -1;
    // This extension is filed in pieces: checkAuthorityKeyIdentifier puts its fields into slots 0,
    // 1 and 2 itself, so the branch returns without reaching the setExtension below.
    if (oid == qx::oid::kAuthorityKeyIdentifier) {
        const int rc = checkAuthorityKeyIdentifier(ext.getCritical(), value, facts.issuerKeyId, facts.pIssuerIssuer,
                                                   facts.issuerSerial);
        // The nested operation recorded under its own name; this puts the name of the parse back
        // so that the entry made by fail is recorded under it.
        funcScope.reenter();
        if (rc != 0) {
            ByteString inner = getErrorInfo();
            return fail("this", 35, inner);
        }
        return 0;
    } else if (oid == qx::oid::kIssuerAltName) {
        // A difference from the issuer certificate's subjectAltName counts only when the extension
        // is critical. Otherwise the value is filed in slot 3 as it is, and getIssuerAltName
        // returns it although it did not match.
        if ((!facts.hasIssuerAltName || value != facts.issuerAltName) && ext.getCritical()) {
            return fail("m_bsIssuerAltName", 36, "CRL Issuer Alt Name is different from IssuerCert SubjectAltName.");
        }
        slot = 3;
    } else if (oid == qx::oid::kIssuingDistributionPoint) {
        // Set before the check so that readCrlExtensions knows an IDP was met; the check itself
        // deals with one that is not indirect.
        facts.hasIdp = true;
        const int rc = checkIssuingDistributionPoint(value, facts.bIndirect, facts.bHaveSubject, facts.bSubjectIsCA,
                                                     &facts.crlDPs);
        funcScope.reenter();
        if (rc != 0) return rc;
        slot = 6;
    } else {
        for (const SlotRow& row : kPlainSlots)
            if (oid == row.oid) slot = row.slot;
        // An extension without a slot is dropped silently when it is not critical and refuses the
        // CRL when it is, as a critical extension may change what the CRL means.
        if (slot < 0) {
            if (ext.getCritical()) {
                ByteString msg;
                msg.format2K("CRL Extension(%s, critical) is UNKNOWN", static_cast<char*>(oid));
                return fail("extension", 47, msg);
            }
            return 0;
        }
    }
    if (setExtension(slot, value) != 0) {
        funcScope.reenter();
        ByteString inner = getErrorInfo();
        return fail("this", 48, inner);
    }
    funcScope.reenter();
    return 0;
}

// 14: mandatory extensions.
int PCertListProcess::checkMandatoryExtensions() {
    if (!m_bMandatory) return 0;
    // One of the three authority key identifier fields is enough. An identifier that is present
    // but has no field fills no slot and counts as missing.
    const bool hasSlot0to2 =
        m_pCrlExtIndex && (m_pCrlExtIndex[0] >= 0 || m_pCrlExtIndex[1] >= 0 || m_pCrlExtIndex[2] >= 0);
    if (!hasSlot0to2) return fail("m_bMandatory", 49, "CRL Extension AuthorityKeyIdentifier does not exist.");
    // m_pCrlExtIndex cannot be null here: a CRL without a slot table has already been refused with
    // code 49 by the test above.
    if (m_pCrlExtIndex[4] < 0) return fail("m_bMandatory", 50, "CRL Extension CRLNumber does not exist.");
    return 0;
}

int PCertListProcess::checkIssuingDistributionPoint(ByteString& bsValue, bool bIndirect, bool bHaveSubject,
                                                    bool bSubjectIsCA, RCRLDistPointsSyntax* pDPs) {
    // Records its entries under the calling operation's name; after a name
    // match, under the list's parse.
    B514Q::FuncNameScope funcScope(m_pszFuncName, kLastEntered);
    RIssuingDistributionPoint idp;
    if (idp.fromASN1Object(bsValue) != 0) return fail("idp", 37, idp.getErrorInfo());
    // Both the presence bit 0x10 and the value must be true. The result is a member because it
    // governs the look-ups as well: it switches on the issuer groups in buildIndex and isRevoked.
    m_bIndirectCRL = (idp.getBitMask() & 0x10) && idp.getIndirectCRL();
    if (bIndirect && !m_bIndirectCRL) {
        return fail("issuingDistributionPoint", 38,
                    "The CRL does not contain an IDP with the indirectCRL boolean asserted.");
    }
    // A CRL for some reasons only cannot answer for all of them.
    if (idp.getBitMask() & 0x08) {
        return fail("issuingDistributionPoint", 39,
                    "The CRL covers only some reasons (onlySomeReasons); a complete CRL is required.");
    }
    // Bit 0x01 means the IDP names a distribution point, and the CRL then covers only certificates
    // pointing to it. The names can be matched only if a certificate was given. A certificate
    // without distribution points fails with code 43, since the loop below finds no match.
    if ((idp.getBitMask() & 0x01) && bHaveSubject) {
        ULog::write("INFO", __FILE__, __LINE__, m_pszFuncName, "%s", kLogIdp);
        RDistributionPointName* idpName = idp.getDistributionPoint();
        bool matched = false;
        for (int d = 0; d < pDPs->count() && !matched; ++d) {
            unsigned char* p = nullptr;
            int len = 0;
            if (pDPs->get(d, &p, &len) != 0) return fail("crlDPs", 40, pDPs->getErrorInfo());
            RDistributionPoint dp;
            if (dp.fromASN1Object(p, len, false) != 0) return fail("dp", 40, dp.getErrorInfo());
            // Only full names are compared. An IDP that uses the name relative to the CRL issuer
            // matches no point, so it ends in code 43 when a certificate is being checked.
            const bool idpFull = idpName->getBitMask() == RDistributionPointName::CHOICE_FULL_NAME;
            if (!(dp.getBitMask() & 0x01)) {
                // A point may omit its own name and give only a cRLIssuer (0x04). The IDP's names
                // are then compared with the cRLIssuer names instead. A point with neither is
                // skipped and cannot produce a match.
                if ((dp.getBitMask() & 0x04) && idpFull) {
                    if (existMatchName(idpName->getFullName(), dp.getCRLIssuer(), &matched) != 0) {
                        // existMatchName changes the recorded operation name, so it is set to that
                        // of the parse before the entry is made. The same is done after a
                        // successful comparison, for the refusals further down.
                        funcScope.rename("parseCertList");
                        ByteString inner = getErrorInfo();
                        return fail("this", 42, inner);
                    }
                    funcScope.rename("parseCertList");
                }
                continue;
            }
            RDistributionPointName* dpName = dp.getDistributionPoint();
            if (idpFull && dpName->getBitMask() == RDistributionPointName::CHOICE_FULL_NAME) {
                ULog::write("INFO", __FILE__, __LINE__, m_pszFuncName, "%s", kLogDpCheck);
                if (existMatchName(idpName->getFullName(), dpName->getFullName(), &matched) != 0) {
                    funcScope.rename("parseCertList");
                    ByteString inner = getErrorInfo();
                    return fail("this", 41, inner);
                }
                funcScope.rename("parseCertList");
            }
        }
        // One common name in one point is enough, and the search stops there. Points that come
        // after the match are not decoded in this loop.
        if (!matched) {
            return fail("dpName", 43,
                        "One of the names in the IDP does not match one of the names in the DP and the names in the "
                        "IDP does not mathe one of the name in the cRLIssuer in the DP.");
        }
    }
    // Presence bit and value are both tested, since the field may be encoded with the value false,
    // which restricts nothing. The same holds for the two checks that follow.
    if ((idp.getBitMask() & 0x02) && idp.getOnlyContainsUserCerts() && bSubjectIsCA) {
        return fail("issuingDistributionPoint", 44,
                    "The onlyContainsUserCerts is true but, the subject Certificate is CA Certificate.");
    }
    if ((idp.getBitMask() & 0x04) && idp.getOnlyContainsCACerts() && !bSubjectIsCA) {
        return fail("issuingDistributionPoint", 45,
                    "The onlyContainsCACerts is true but, the subject Certificate is User Certificate.");
    }
    // A CRL of attribute certificates only can say nothing about a public key certificate, so it
    // is refused without looking at the subject.
    if ((idp.getBitMask() & 0x20) && idp.getOnlyContainsAttributeCerts()) {
        return fail("issuingDistributionPoint", 46, "The onlyContainsAttributeCerts is asserted.");
    }
    return 0;
}

int PCertListProcess::checkAuthorityKeyIdentifier(bool /*bCritical*/, ByteString& bsValue, ByteString& bsIssuerKeyId,
                                                  RRDNSequence* pIssuerIssuer, ByteString& bsIssuerSerial) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "checkAuthorityKeyIdentifier", kLastEntered);
    RAuthorityKeyIdentifier aki;
    if (aki.fromASN1Object(bsValue) != 0) return fail("authorityKeyId", 1, aki.getErrorInfo());
    // The three fields are optional and independent, marked by bits 0x01 (key identifier), 0x02
    // (issuer) and 0x04 (serial number). Each one present is first checked and then filed in slot
    // 0, 1 or 2, so a mismatch in a later field leaves the earlier slots filled, but the parse as
    // a whole fails.
    if (aki.getBitMask() & 0x01) {
        ByteString keyId = aki.getKeyIdentifier();
        if (aki.getErrorCode() != 0) return fail("authorityKeyId", 2, aki.getErrorInfo());
        if (bsIssuerKeyId.getLength() > 0 && keyId != bsIssuerKeyId) {
            return fail("authorityKeyId", 3,
                        "CRL AuthorityKeyIdentifier is different from Issuer SubjectKeyIdentifier.");
        }
        if (setExtension(0, keyId) != 0) {
            funcScope.reenter();
            ByteString inner = getErrorInfo();
            return fail("this", 4, inner);
        }
        funcScope.reenter();
    }
    if (aki.getBitMask() & 0x02) {
        RGeneralNames* names = aki.getAuthorityCertIssuer();
        unsigned char* p = nullptr;
        int len = 0;
        // Only the first name of the authorityCertIssuer is looked at, and it must be a directory
        // name; an empty list makes get fail with code 5.
        if (names->get(0, &p, &len) != 0) return fail("pGeneralNames", 5, names->getErrorInfo());
        RGeneralName generalName;
        if (generalName.fromASN1Object(p, len, false) != 0) return fail("generalName", 6, generalName.getErrorInfo());
        if (generalName.getBitMask() != RGeneralName::CHOICE_DIRECTORYNAME) {
            return fail("generalName", 7, "AuthorityCertIssuer is not DNSName.");
        }
        if (pIssuerIssuer) {
            RRDNSequence authCertIssuer;
            ByteString dn = generalName.getDirectoryName();
            if (authCertIssuer.fromASN1Object(dn) != 0) return fail("authCertIssuer", 8, authCertIssuer.getErrorInfo());
            // The field names the issuer of the signer's certificate, not the signer, so it is
            // compared with the issuer field of the issuer certificate. For a self-signed issuer
            // the two names are the same; for any other they differ.
            if (UDNSettings::CompareNameStrict(&authCertIssuer, pIssuerIssuer) != 0) {
                return fail("generalName", 9,
                            "The issuer of the crl issuer cert is different from the authCertIssuer of the AKI.");
            }
        }
        // Slot 1 receives the name as DN text, while slots 0 and 2 hold octets. Callers of
        // getAuthorityKeyIdentifier get the three in these forms.
        ByteString text = generalName.getDNformDirectoryName();
        if (generalName.getErrorCode() != 0) return fail("generalName", 10, generalName.getErrorInfo());
        if (setExtension(1, text) != 0) {
            funcScope.reenter();
            ByteString inner = getErrorInfo();
            return fail("this", 11, inner);
        }
        funcScope.reenter();
    }
    if (aki.getBitMask() & 0x04) {
        ByteString serial = aki.getAuthorityCertSerialNumber();
        if (aki.getErrorCode() != 0) return fail("authorityKeyId", 12, aki.getErrorInfo());
        // A serial number is unique only within one issuer, so the comparison is tied to having
        // that issuer's name; it confirms that the identifier means this very certificate.
        if (pIssuerIssuer && serial != bsIssuerSerial) {
            return fail("generalName", 13,
                        "The serialNumber of the crl issuer is different from the authCertSerialNumber of the AKI.");
        }
        if (setExtension(2, serial) != 0) {
            funcScope.reenter();
            ByteString inner = getErrorInfo();
            return fail("this", 14, inner);
        }
        funcScope.reenter();
    }
    return 0;
}

int PCertListProcess::existMatchName(RGeneralNames* pNames1, RGeneralNames* pNames2, bool* pbMatch) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "existMatchName", kLastEntered);
    *pbMatch = false;
    // Compares each name of the first list with each of the second and stops at the first equal
    // pair. In both calls the first list comes from the CRL and the second from the certificate,
    // which the log texts in the URI case depend on. An undecodable name met before a match is an
    // error; one behind the match is never read.
    for (int i = 0; i < pNames1->count(); ++i) {
        unsigned char* p1 = nullptr;
        int len1 = 0;
        RGeneralName name1;
        if (pNames1->get(i, &p1, &len1) != 0 || name1.fromASN1Object(p1, len1, false) != 0) {
            return fail("genName1", 1, pNames1->getErrorCode() ? pNames1->getErrorInfo() : name1.getErrorInfo());
        }
        for (int k = 0; k < pNames2->count(); ++k) {
            unsigned char* p2 = nullptr;
            int len2 = 0;
            RGeneralName name2;
            if (pNames2->get(k, &p2, &len2) != 0 || name2.fromASN1Object(p2, len2, false) != 0) {
                return fail("genName2", 2, pNames2->getErrorCode() ? pNames2->getErrorInfo() : name2.getErrorInfo());
            }
            const int form = name1.getBitMask();
            // Names of different forms never match, even when their contents are the same
            // characters. This also lets the cases below decode both names in the same way.
            if (form != name2.getBitMask()) continue;
            bool equal = false;
            switch (form) {
            case RGeneralName::CHOICE_RFC822NAME:
            case RGeneralName::CHOICE_DNSNAME:
            case RGeneralName::CHOICE_IPADDRESS:
                // The contents are compared as they stand, with no folding of letter case here, so
                // DNS names or mail addresses that differ only in case do not match.
                equal = name1.getDirectoryName() == name2.getDirectoryName();
                break;
            case RGeneralName::CHOICE_DIRECTORYNAME: {
                RRDNSequence dn1, dn2;
                ByteString der1 = name1.getDirectoryName();
                ByteString der2 = name2.getDirectoryName();
                if (dn1.fromASN1Object(der1) != 0) return fail("dn1", 3, dn1.getErrorInfo());
                if (dn2.fromASN1Object(der2) != 0) return fail("dn2", 4, dn2.getErrorInfo());
                // Directory names are decoded and compared as names, not as octets, so the
                // comparison follows the same rule as every other issuer comparison of the parse.
                equal = UDNSettings::CompareNameStrict(&dn1, &dn2) == 0;
                break;
            }
            case RGeneralName::CHOICE_URI: {
                ByteString uri1 = name1.getUniformResourceIdentifier();
                ByteString uri2 = name2.getUniformResourceIdentifier();
                ULog::write("INFO", __FILE__, __LINE__, m_pszFuncName, kLogCrlUriOrg, static_cast<char*>(uri1));
                ULog::write("INFO", __FILE__, __LINE__, m_pszFuncName, kLogCertUriOrg, static_cast<char*>(uri2));
                uri1 = uriWithoutQuery(uri1);
                uri2 = uriWithoutQuery(uri2);
                ULog::write("INFO", __FILE__, __LINE__, m_pszFuncName, kLogCrlUri, static_cast<char*>(uri1));
                ULog::write("INFO", __FILE__, __LINE__, m_pszFuncName, kLogCertUri, static_cast<char*>(uri2));
                // The error codes are part of the test so that two URIs that could not be read do
                // not count as equal merely because both results came out alike.
                equal = name1.getErrorCode() == 0 && name2.getErrorCode() == 0 && uri1 == uri2;
                ULog::write("INFO", __FILE__, __LINE__, m_pszFuncName, "%s", equal ? kLogUriSuccess : kLogUriFailure);
                break;
            }
            default:
                break;
            }
            if (equal) {
                *pbMatch = true;
                return 0;
            }
        }
    }
    // Finding no match is a normal result: 0 with *pbMatch false. A nonzero code means only that a
    // name could not be decoded.
    return 0;
}

int PCertListProcess::setExtension(int nSlot, ByteString& bsValue) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setExtension", kLastEntered);
    // m_nIndex counts the values filed so far, not the slots in use, so an extension that occurs
    // twice takes up two places.
    if (m_nIndex >= CRL_EXTENSION_MAX_CNT) {
        ByteString msg;
        msg.format2K("The m_nIndex(%d) is more or equal than CRL_EXTENSION_MAX_CNT(%d)", m_nIndex,
                     static_cast<int>(CRL_EXTENSION_MAX_CNT));
        return fail("m_nIndex", 1, msg);
    }
    if (nSlot < 0 || nSlot >= CRL_EXTENSION_MAX_CNT || !m_pCrlExtIndex || !m_pCrlExtensions) {
        return fail("nSlot", 1, "There is no extension slot for the value.");
    }
    // Values come in different forms (a key identifier, DN text, serial octets, extension DER),
    // and not all of them are DER elements. Wrapping each one in an OCTET STRING makes it a proper
    // component of the sequence; getExtension removes the wrapping again.
    ASN1OctetString asnOct;
    if (asnOct.setValue(bsValue) != 0) return fail("asnOct", 2, asnOct.getErrorInfo());
    ByteString der = asnOct.toASN1Object();
    if (asnOct.getErrorCode() != 0) return fail("asnOct", 2, asnOct.getErrorInfo());
    if (m_pCrlExtensions->addComponent(der, -1) != 0) {
        return fail("m_pCrlExtensions", 3, m_pCrlExtensions->getErrorInfo());
    }
    // The new component's position equals m_nIndex because components are added only here and
    // cleared only together with the counter. The slot is written after the add has succeeded, so
    // a failure leaves it as it was. When the same slot is filed twice, the later value is the one
    // found.
    m_pCrlExtIndex[nSlot] = m_nIndex;
    ++m_nIndex;
    return 0;
}

// ---------------------------------------------------------------- look-ups

bool PCertListProcess::issuerGroupMatches(int group) {
    // Only an indirect CRL attributes entries to other issuers; without the
    // checked certificate's issuer the serial number alone decides.
    if (!m_bIndirectCRL || m_bsSubjectIssuerName.getLength() == 0) return true;
    // Group -1 stands for the entries before any certificateIssuer extension, which belong to the
    // CRL's own issuer; other numbers index m_issuerGroups.
    const ByteString* name = group < 0 ? &m_bsCrlIssuerName : &m_issuerGroups[static_cast<size_t>(group)];
    signed char* cached = group < 0 ? nullptr : &m_groupMatch[static_cast<size_t>(group)];
    // The cache has three states: -1 not compared yet, 0 different, 1 equal. It stays valid
    // between look-ups because the subject's issuer changes only with a new parse, which clears
    // it. Group -1 has no cache entry and is compared each time.
    if (cached && *cached >= 0) return *cached == 1;
    bool equal = false;
    // An empty name marks a group whose certificateIssuer gave no readable directory name. It must
    // match nothing, so its entries are not attributed to the checked certificate.
    if (name->getLength() > 0) {
        ByteString a(*name), b(m_bsSubjectIssuerName);
        RRDNSequence n1, n2;
        equal = n1.fromASN1Object(a) == 0 && n2.fromASN1Object(b) == 0 && UDNSettings::CompareNameStrict(&n1, &n2) == 0;
    }
    if (cached) *cached = equal ? 1 : 0;
    return equal;
}

int PCertListProcess::buildIndex() {
    const int count = m_pTBSCertList->getRevokedCertificateCount();
    if (count < 0) return fail("m_pTBSCertList", 1, m_pTBSCertList->getErrorInfo());
    m_index.clear();
    m_index.reserve(static_cast<size_t>(count));
    // The group carries over from entry to entry, so entries must be read in list order. If entry
    // 2 is the first to name an issuer and entry 3 names none, entries 0 to 3 get the groups -1,
    // -1, 0, 0.
    int group = -1;
    RRevokedCertificate revokedCert;
    for (int i = 0; i < count; ++i) {
        unsigned char* p = nullptr;
        int len = 0;
        if (m_pTBSCertList->getRevokedCertificate(i, &p, &len) != 0) {
            return fail("m_pTBSCertList", 1, m_pTBSCertList->getErrorInfo());
        }
        // The usual entry is read in place; under the mandatory checks, and
        // for any other entry, the decode below reads it.
        const unsigned char* plainSerial = nullptr;
        int plainLength = 0;
        // An entry that passes plainEntry cannot name an issuer, so it simply takes the current
        // group. With the mandatory checks on, the shortcut is not used, because each entry must
        // then decode completely as a revoked certificate.
        if (!m_bMandatory && plainEntry(p, len, &plainSerial, &plainLength)) {
            minimalInteger(&plainSerial, &plainLength);
            m_index.push_back(RevokedKey{plainSerial, plainLength, i, group, headOf(plainSerial, plainLength)});
            continue;
        }
        // The whole entry with the mandatory checks; otherwise its parts as
        // far as the look-up needs them: the serial number and the extensions.
        if (m_bMandatory && revokedCert.fromASN1Object(p, len, false) != 0) {
            return fail("revokedCert", 2, revokedCert.getErrorInfo());
        }
        ASN1Sequence entry;
        if (entry.fromASN1Object(p, len, false) != 0 || entry.getComponentCount() < 2) {
            // The same defect has two codes: 2 or 3 when the mandatory checks are on, 4 or 5 when
            // they are off. The later failures in this loop follow the same pattern, except for
            // the unknown critical extension, which is 6 in both cases.
            const int code = m_bMandatory ? 2 : 4;
            return fail("revokedCert", code,
                        entry.getErrorCode() ? static_cast<const char*>(entry.getErrorInfo())
                                             : "At least 2 components are required.");
        }
        unsigned char* sp = nullptr;
        int slen = 0;
        ASN1Integer serialNum;
        if (entry.getComponent(0, &sp, &slen) != 0 || serialNum.fromASN1Object(sp, slen, false) != 0 ||
            serialNum.getLength() == 0) {
            const int code = m_bMandatory ? 3 : 5;
            return fail(m_bMandatory ? "revokedCert" : "serialNum", code,
                        serialNum.getErrorCode() ? serialNum.getErrorInfo() : entry.getErrorInfo());
        }
        // content octets as they stand in the entry (the value is held by reference)
        const unsigned char* content = sp + (slen - serialNum.getLength());
        int clen = static_cast<int>(serialNum.getLength());
        minimalInteger(&content, &clen);

        // The extensions are the optional third component after serial number and date. An entry
        // without them stays in the current group.
        if (entry.getComponentCount() >= 3) {
            unsigned char* xp = nullptr;
            int xlen = 0;
            RExtensions exts;
            if (entry.getComponent(2, &xp, &xlen) != 0 || exts.fromASN1Object(xp, xlen, false) != 0) {
                const int code = m_bMandatory ? 2 : 4;
                return fail("revokedCert", code, entry.getErrorCode() ? entry.getErrorInfo() : exts.getErrorInfo());
            }
            for (int e = 0; e < exts.count(); ++e) {
                unsigned char* ep = nullptr;
                int elen = 0;
                RExtension ext;
                if (exts.get(e, &ep, &elen) != 0 || ext.fromASN1Object(ep, elen, false) != 0) {
                    const int code = m_bMandatory ? 2 : 4;
                    return fail("revokedCert", code, exts.getErrorCode() ? exts.getErrorInfo() : ext.getErrorInfo());
                }
                ByteString oid = ext.getExtensionID();
                if (oid == qx::oid::kCertificateIssuer) {
                    // In a CRL that is not indirect the extension has no effect: no group is
                    // opened and, even when critical, it does not refuse the CRL.
                    if (!m_bIndirectCRL) continue;
                    // This entry and the following ones belong to the named issuer.
                    ByteString dn;
                    RGeneralNames names;
                    if (names.fromASN1Object(ext.getExtensionValue()) == 0) {
                        for (int n = 0; n < names.count(); ++n) {
                            unsigned char* np = nullptr;
                            int nlen = 0;
                            RGeneralName name;
                            if (names.get(n, &np, &nlen) == 0 && name.fromASN1Object(np, nlen, false) == 0 &&
                                name.getBitMask() == RGeneralName::CHOICE_DIRECTORYNAME) {
                                RRDNSequence rdn;
                                ByteString wrapped = name.getDirectoryName();
                                // Decoded and encoded again so that the stored name has the same
                                // form as m_bsCrlIssuerName, which is made by the same
                                // toASN1Object call. Only the first directory name counts; if it
                                // does not decode, dn stays empty.
                                if (rdn.fromASN1Object(wrapped) == 0) dn = rdn.toASN1Object();
                                break;
                            }
                        }
                    }
                    m_issuerGroups.push_back(dn);  // empty: matches no certificate issuer
                    m_groupMatch.push_back(-1);
                    // Assigned before the entry itself is added to the index, so the entry that
                    // carries the extension already belongs to the new issuer.
                    group = static_cast<int>(m_issuerGroups.size()) - 1;
                } else if (ext.getCritical() && oid != qx::oid::kReasonCode && oid != qx::oid::kHoldInstructionCode &&
                           oid != qx::oid::kInvalidityDate) {
                    ByteString msg;
                    msg.format2K("CRL entry extension(%s, critical) is UNKNOWN: the CRL cannot be used.",
                                 static_cast<char*>(oid));
                    // One such entry makes the whole list unusable, whichever serial is being
                    // looked up, because the extension could alter the meaning of entries.
                    // m_bIndexed stays false, so each further isRevoked builds again and fails
                    // again instead of answering from a partial index.
                    return fail("revokedCert", 6, msg);
                }
            }
        }
        m_index.push_back(RevokedKey{content, clen, i, group, headOf(content, clen)});
    }
    // Equal serials stay in list order (the first entry of an issuer answers).
    std::sort(m_index.begin(), m_index.end(), [](const RevokedKey& a, const RevokedKey& b) {
        // std::sort does not keep the order of equal elements, so the list position is compared
        // last. With the same serial at positions 9 and 2, the entry at 2 comes first and is the
        // one isRevoked reports.
        if (keyLess(a, b)) return true;
        if (keyLess(b, a)) return false;
        return a.index < b.index;
    });
    m_bIndexed = true;
    return 0;
}

int PCertListProcess::isRevoked(ByteString& bsSerial, bool* pbRevoked, int* pIndex) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "isRevoked", kLastEntered);
    if (!m_bParsed || !m_pTBSCertList) return fail("m_pTBSCertList", 1, kNotParsed);
    // The index is built at the first look-up rather than in the parse, so defects in the entries
    // show up here, with the codes of buildIndex. Later look-ups cost only a binary search.
    if (!m_bIndexed) {
        const int rc = buildIndex();
        if (rc != 0) return rc;
    }
    const unsigned char* serial = bsSerial.getBuffer();
    int length = static_cast<int>(bsSerial.getLength());
    // The caller passes INTEGER content octets, and surplus leading octets do not matter: 00 00 8F
    // 12 finds the entry 00 8F 12. The sign octet does matter, however: 8F 12 is a negative number
    // and finds only an entry with that same value. An empty serial matches nothing, as the index
    // holds no key of length 0.
    minimalInteger(&serial, &length);
    // The list position and group are only placeholders, since neither keyLess nor keyEqual looks
    // at them.
    const RevokedKey key{serial, length, 0, 0, headOf(serial, length)};
    for (auto it = std::lower_bound(m_index.begin(), m_index.end(), key, keyLess<RevokedKey>);
         it != m_index.end() && keyEqual(*it, key); ++it) {
        // In an indirect CRL several issuers may have used the same serial number, so an equal
        // serial of another issuer is skipped and the search goes on along the run of equal keys.
        // Stopping at the first one could miss the entry that concerns the certificate.
        if (m_bIndirectCRL && !issuerGroupMatches(it->issuer)) continue;
        if (pbRevoked) *pbRevoked = true;
        if (pIndex) *pIndex = it->index;
        return 0;
    }
    // The return value 0 means only that the question was answered; the answer is in *pbRevoked.
    // When nothing is found *pIndex is left unchanged, and after an error neither output is
    // written, so callers must look at the code first.
    if (pbRevoked) *pbRevoked = false;
    return 0;
}

int PCertListProcess::getRevokedCertificateCount() {
    if (!m_bParsed || !m_pTBSCertList) return 0;
    const int count = m_pTBSCertList->getRevokedCertificateCount();
    // A negative count from the list is its error value; it is turned into 0 so that callers can
    // use the result directly as a loop limit.
    return count < 0 ? 0 : count;
}

int PCertListProcess::getRevokedCertificate(int nIndex, ByteString* pSerial, long* pRevocationDate,
                                            CRLReason* pReason, ByteString* pHoldInstruction, long* pInvalidityDate,
                                            ByteString* pCertIssuer) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getRevokedCertificate", kLastEntered);
    // All outputs are optional and are reset before anything can fail, so an absent extension
    // reads as empty, 0 or CRLREASON_UNSPECIFIED and nothing remains from an earlier entry. nIndex
    // is the position in list order, which is also what isRevoked returns in *pIndex.
    if (pSerial) pSerial->empty();
    if (pHoldInstruction) pHoldInstruction->empty();
    if (pCertIssuer) pCertIssuer->empty();
    if (pRevocationDate) *pRevocationDate = 0;
    if (pInvalidityDate) *pInvalidityDate = 0;
    if (pReason) *pReason = CRLREASON_UNSPECIFIED;
    const int count = getRevokedCertificateCount();
    if (!m_bParsed || nIndex < 0 || nIndex >= count) {
        ByteString msg;
        msg.format2K("index(%d) is exceed the number of RevokedCertificates.", nIndex);
        return fail("m_pTBSCertList", 1, msg);
    }
    unsigned char* p = nullptr;
    int len = 0;
    if (m_pTBSCertList->getRevokedCertificate(nIndex, &p, &len) != 0) {
        return fail("m_pTBSCertList", 2, m_pTBSCertList->getErrorInfo());
    }
    RRevokedCertificate revokedCert;
    if (revokedCert.fromASN1Object(p, len, false) != 0) return fail("revokedCert", 3, revokedCert.getErrorInfo());
    ByteString serial = revokedCert.getUserCertificate();
    if (revokedCert.getErrorCode() != 0) return fail("revokedCert", 4, revokedCert.getErrorInfo());
    if (pSerial) *pSerial = serial;
    const long revoked = revokedCert.getRevocationDate()->getTime();
    if (pRevocationDate) *pRevocationDate = revoked;
    // An entry cannot have been revoked after the list was issued; equal times are allowed. The
    // serial number and date have been handed out by then, so a caller that gets code 5 can still
    // see which entry it was.
    if (revoked > m_tThisUpdate) return fail("revokedCert", 5, "The ThisUpdate is earlier than revocationDate.");
    bool hasReason = false;
    if (revokedCert.getBitMask() & 0x01) {
        RExtensions* exts = revokedCert.getCrlEntryExtensions();
        for (int e = 0; e < exts->count(); ++e) {
            unsigned char* ep = nullptr;
            int elen = 0;
            if (exts->get(e, &ep, &elen) != 0) return fail("pExtensions", 6, exts->getErrorInfo());
            RExtension ext;
            if (ext.fromASN1Object(ep, elen, false) != 0) return fail("extension", 7, ext.getErrorInfo());
            ByteString oid = ext.getExtensionID();
            ByteString value = ext.getExtensionValue();
            if (oid == qx::oid::kReasonCode) {
                ASN1Enumerated asnEnum;
                if (asnEnum.fromASN1Object(value) != 0) return fail("asnEnum", 8, asnEnum.getErrorInfo());
                const long reason = asnEnum.getEnumerated();
                if (pReason) *pReason = static_cast<CRLReason>(reason);
                hasReason = true;
                // The defined reasons lie between 0 and 10. The length is tested as well, so
                // contents of more than four octets are refused whatever number was read from
                // them.
                if (reason < 0 || reason > 10 || asnEnum.getLength() > 4) {
                    return fail("nReasonCode", 9, "Unknown Reason Code.");
                }
            } else if (oid == qx::oid::kHoldInstructionCode) {
                ASN1ObjectIdentifier asnOid;
                if (asnOid.fromASN1Object(value) != 0) return fail("asnOid", 10, asnOid.getErrorInfo());
                ByteString text = asnOid.getOID(' ');
                if (asnOid.getErrorCode() != 0) return fail("asnOid", 11, asnOid.getErrorInfo());
                if (pHoldInstruction) *pHoldInstruction = text;
            } else if (oid == qx::oid::kInvalidityDate) {
                RTime time;
                if (time.fromASN1Object(value) != 0) return fail("time", 12, time.getErrorInfo());
                if (pInvalidityDate) *pInvalidityDate = time.getTime();
            } else if (oid == qx::oid::kCertificateIssuer) {
                // The issuer is reported only for the entry that carries the extension. Entries
                // that inherit it from an earlier one leave *pCertIssuer empty, although isRevoked
                // does attribute them to that issuer. Only the first name is read, and it must be
                // a directory name.
                RGeneralNames names;
                if (names.fromASN1Object(value) != 0) return fail("generalNames", 13, names.getErrorInfo());
                unsigned char* np = nullptr;
                int nlen = 0;
                if (names.get(0, &np, &nlen) != 0) return fail("generalNames", 14, names.getErrorInfo());
                RGeneralName name;
                if (name.fromASN1Object(np, nlen, false) != 0) return fail("generalName", 15, name.getErrorInfo());
                if (name.getBitMask() != RGeneralName::CHOICE_DIRECTORYNAME) {
                    return fail("generalName", 16, "certificateIssuer is not DNSName.");
                }
                ByteString text = name.getDNformDirectoryName();
                if (name.getErrorCode() != 0) return fail("generalName", 17, name.getErrorInfo());
                if (pCertIssuer) *pCertIssuer = text;
            } else if (ext.getCritical()) {
                ByteString msg;
                msg.format2K("CRL entry extension(%s, critical) is UNKNOWN: the CRL cannot be used.",
                             static_cast<char*>(oid));
                return fail("extension", 19, msg);
            }
        }
    }
    // Checked after the loop, because the reason code may stand anywhere among the extensions. An
    // entry without extensions also fails here when the mandatory checks are on.
    if (m_bMandatory && !hasReason) return fail("m_bMandatory", 18, "CRL EntryExtension ReasonCode does not exist.");
    return 0;
}

void PCertListProcess::getThisUpdate(long* pTime) const {
    if (pTime) *pTime = m_tThisUpdate;
}

void PCertListProcess::getNextUpdate(long* pTime) const {
    if (pTime) *pTime = m_tNextUpdate;
}

void PCertListProcess::getIssuer(ByteString* pIssuer) {
    if (pIssuer) *pIssuer = m_bsIssuerDN;
}

void PCertListProcess::getSignature(ByteString* pAlgorithm, ByteString* pSignature) {
    if (pAlgorithm) *pAlgorithm = m_bsSignatureAlgorithm;
    if (pSignature) *pSignature = m_bsSignature;
}

int PCertListProcess::getExtension(int nSlot, ByteString* pValue) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getExtension", kLastEntered);
    if (nSlot < 0 || nSlot >= CRL_EXTENSION_MAX_CNT) {
        ByteString msg;
        msg.format2K("The Index(%d) is more or equal than CRL_EXTENSION_MAX_CNT(%d)", nSlot,
                     static_cast<int>(CRL_EXTENSION_MAX_CNT));
        return fail("nIndex", 1, msg);
    }
    // Two steps lead to a value: the slot gives the position, the position gives the component. An
    // absent table, an unfilled slot and a position that cannot be read all share code 2; only the
    // message tells them apart.
    const int position = m_pCrlExtIndex ? m_pCrlExtIndex[nSlot] : -1;
    unsigned char* p = nullptr;
    int len = 0;
    if (!m_pCrlExtensions || position < 0 || m_pCrlExtensions->getComponent(position, &p, &len) != 0) {
        return fail("m_pCrlExtensions", 2,
                    m_pCrlExtensions && position >= 0 ? static_cast<const char*>(m_pCrlExtensions->getErrorInfo())
                                                      : "The CRL does not have the extension.");
    }
    // Removes the OCTET STRING that setExtension put around the value, so the caller receives
    // exactly what was filed.
    ASN1OctetString asnOct;
    if (asnOct.fromASN1Object(p, len, true) != 0) return fail("asnOct", 3, asnOct.getErrorInfo());
    if (pValue) *pValue = asnOct.getValue();
    return 0;
}

int PCertListProcess::slotValue(int nSlot, const char* absentMessage, ByteString* pValue) {
    // Records its entries under the calling operation's name.
    const B514Q::FuncNameScope funcScope(m_pszFuncName, kLastEntered);
    // ERR_ABSENT lets a caller tell an extension the CRL does not have from one that cannot be
    // read, which is code 1. The slot number is used as an index without a range test, so callers
    // must pass a valid one; those here pass constants.
    if (!m_pCrlExtIndex || m_pCrlExtIndex[nSlot] < 0) return fail("m_pCrlExtIndex", ERR_ABSENT, absentMessage);
    const int rc = getExtension(nSlot, pValue);
    funcScope.reenter();
    if (rc != 0) {
        ByteString inner = getErrorInfo();
        return fail("this", 1, inner);
    }
    return 0;
}

int PCertListProcess::slotInteger(int nSlot, const char* absentMessage, const char* negativeMessage,
                                  ByteString* pNumber) {
    ByteString value;
    const int rc = slotValue(nSlot, absentMessage, &value);
    if (rc != 0) return rc;
    ASN1Integer asnInt;
    if (asnInt.fromASN1Object(value) != 0) return fail("asnInt", 2, asnInt.getErrorInfo());
    ByteString number;
    const int sign = asnInt.getBigInteger(number, false);
    // The number is handed out before its sign is checked, so with code 3 the caller still
    // receives the value. These CRL numbers must not be negative.
    if (pNumber) *pNumber = number;
    if (sign < 0) return fail("asnInt", 3, negativeMessage);
    return 0;
}

int PCertListProcess::getAuthorityKeyIdentifier(ByteString* pKeyId, ByteString* pCertIssuer, ByteString* pCertSerial) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getAuthorityKeyIdentifier", kLastEntered);
    if (!m_pCrlExtIndex || (m_pCrlExtIndex[0] < 0 && m_pCrlExtIndex[1] < 0 && m_pCrlExtIndex[2] < 0)) {
        return fail("m_pCrlExtIndex", ERR_ABSENT, "AuthorityKeyIentifier dose not exist.");
    }
    ByteString* outs[3] = {pKeyId, pCertIssuer, pCertSerial};
    for (int slot = 0; slot < 3; ++slot) {
        // A field the CRL does not give is skipped and its output is left as the caller passed it,
        // not emptied. The call succeeds as long as one of the three slots is filled.
        if (m_pCrlExtIndex[slot] < 0) continue;
        ByteString value;
        const int rc = getExtension(slot, &value);
        funcScope.reenter();
        if (rc != 0) {
            ByteString inner = getErrorInfo();
            // The code tells which field failed: 1 key identifier, 2 issuer, 3 serial number.
            return fail("this", slot + 1, inner);
        }
        if (outs[slot]) *outs[slot] = value;
    }
    return 0;
}

int PCertListProcess::getIssuerAltName(ByteString* pValue) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getIssuerAltName", kLastEntered);
    return slotValue(3, "IssuerAltName dose not exist.", pValue);
}

int PCertListProcess::getIssuingDistributionPoint(ByteString* pValue) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getIssuingDistributionPoint", kLastEntered);
    // Returns the extension's DER as filed, without decoding it; the overload below takes it
    // apart.
    return slotValue(6, "IssuingDistributionPoint dose not exist.", pValue);
}

int PCertListProcess::getIssuingDistributionPoint(ByteString* pDPName, bool* pbOnlyUser, bool* pbOnlyCA,
                                                  ByteString* pOnlySomeReasons, bool* pbIndirect,
                                                  bool* pbOnlyAttribute) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getIssuingDistributionPoint", kLastEntered);
    ByteString value;
    const int rc = slotValue(6, "IssuingDistributionPoint dose not exist.", &value);
    if (rc != 0) return rc;
    RIssuingDistributionPoint issDP;
    if (issDP.fromASN1Object(value) != 0) return fail("issDP", 2, issDP.getErrorInfo());
    // Each bit says only that the field is present, so every flag below is the bit and the value
    // together and comes out false for a field that is left out. The bits are the ones
    // checkIssuingDistributionPoint tests.
    const unsigned char bits = issDP.getBitMask();
    if (pDPName) {
        // Emptied first, so that an empty result with return value 0 means the IDP names no
        // distribution point. The name is given as DER, not as text.
        pDPName->empty();
        if (bits & 0x01) {
            ByteString der = issDP.getDistributionPoint()->toASN1Object();
            if (issDP.getDistributionPoint()->getErrorCode() != 0) {
                return fail("pDPName", 3, issDP.getDistributionPoint()->getErrorInfo());
            }
            *pDPName = der;
        }
    }
    if (pbOnlyUser) *pbOnlyUser = (bits & 0x02) && issDP.getOnlyContainsUserCerts();
    if (pbOnlyCA) *pbOnlyCA = (bits & 0x04) && issDP.getOnlyContainsCACerts();
    if (pbIndirect) *pbIndirect = (bits & 0x10) && issDP.getIndirectCRL();
    if (pbOnlyAttribute) *pbOnlyAttribute = (bits & 0x20) && issDP.getOnlyContainsAttributeCerts();
    if (pOnlySomeReasons) {
        pOnlySomeReasons->empty();
        if (bits & 0x08) {
            int unused = 0;
            if (issDP.getReasons(pOnlySomeReasons, &unused) != 0) return fail("issDP", 4, issDP.getErrorInfo());
        }
    }
    return 0;
}

int PCertListProcess::getFreshestCRL(ByteString* pValue) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getFreshestCRL", kLastEntered);
    return slotValue(7, "FreshestCRL dose not exist.", pValue);
}

int PCertListProcess::getAuthorityInformationAccess(ByteString* pValue) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getAuthorityInformationAccess", kLastEntered);
    return slotValue(8, "AuthorityInformationAccess dose not exist.", pValue);
}

int PCertListProcess::getCRLNumber(ByteString* pNumber) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getCRLNumber", kLastEntered);
    // Slot 4 holds the extension's DER, an INTEGER; the result is its value in the form
    // getBigInteger writes, since the number may be longer than a machine word.
    return slotInteger(4, "CrlNumber dose not exist.", "CRLNumber value is negative.", pNumber);
}

int PCertListProcess::getDeltaCRLIndicator(ByteString* pNumber) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getDeltaCRLIndicator", kLastEntered);
    // The number is that of the complete CRL which the delta builds on, not of this CRL.
    return slotInteger(5, "DeltaCRLIndicator dose not exist.", "BaseCRLNumber value is negative.", pNumber);
}

int PCertListProcess::notSupported(const char* func, const char* label, int code, const char* message) {
    // Takes the operation's name as an argument and records under it directly, so the small
    // methods below need no name scope of their own.
    return failIn(func, label, code, message);
}

int PCertListProcess::getBaseUpdate(long* /*pTime*/) {
    // Like the five methods that follow, it fails whatever the CRL contains and leaves the output
    // untouched. The parse does file these extensions, so their undecoded values can be had from
    // getExtension: slot 14 here, 13 for the delta information, 12 for the ordered list, 11 for
    // the stream identifier, 10 for the status referrals and 9 for the scope.
    return notSupported("getBaseUpdate", "BaseUpdate", 3, "The BaseUpdate is not supported.");
}

int PCertListProcess::getDeltaInformation(ByteString* /*pLocation*/, long* /*pTime*/) {
    return notSupported("getDeltaInformation", "DeltaInformation", 4, "The DeltaInformation is not supported.");
}

int PCertListProcess::getOrderedList(OrderedListSyntax* /*pOrder*/) {
    return notSupported("getOrderedList", "OrderedList", 3, "The OrderedList is not supported.");
}

int PCertListProcess::getCRLStreamIdentifier(ByteString* /*pValue*/) {
    return notSupported("getCRLStreamIdentifier", "CrlStreamId", 4, "The CrlStreamId is not supported.");
}

int PCertListProcess::getStatusReferral(ByteString* /*pValue*/) {
    return notSupported("getStatusReferral", "StatusReferral", 2, "The StatusReferral is not supported.");
}

int PCertListProcess::getCRLScope(ByteString* /*pValue*/) {
    return notSupported("getCRLScope", "CrlScope", 2, "The CrlScope is not supported.");
}
