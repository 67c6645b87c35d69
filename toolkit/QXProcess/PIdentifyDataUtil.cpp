/*
 * Builds, reads and checks virtual IDs (VIDs), which bind an identity number to a random number
 * through a hash. The hash input is the DER of a hashContent, made in one place for both creating
 * and verifying. A VID travels as a userInfo attribute of identifyData, which the certificate
 * walks look up in the subjectAltName, or inside an EncryptedVID made for the public key of one
 * certificate. Methods return 0 or a check number, except makeIdentifyData, which returns its
 * output string and sets m_nErrorCode. The error text is shared state in m_bsErrorInfo: an outer
 * method wraps the inner one's text under its own number.
 */
#include "PIdentifyDataUtil.h"

#include "ASN1BitString.h"
#include "DerCursor.h"
#include "ObjectIdentifiers.h"
#include "PAlgorithmUtil.h"
#include "PPrivateKey.h"
#include "PPublicKey.h"
#include "QXHash.h"
#include "RAlgorithmIdentifier.h"
#include "RAttributeTypeAndValue.h"
#include "RCertificate.h"
#include "REncryptContent.h"
#include "REncryptedVID.h"
#include "RExtension.h"
#include "RGeneralName.h"
#include "RGeneralNames.h"
#include "RHashContent.h"
#include "RIdentifyData.h"
#include "RIssuerAndSerialNumber.h"
#include "RVID.h"
#include "UDNSettings.h"
#include "UUnicode.h"

namespace {

const char kNoWireless[] = "Wireless module is not supported.";
const char kNoDNString[] = "Making DNString by RDNSequence is failed.";

// Ties a digest OID to the toolkit's numeric code for it.
struct HashRow {
    const char* oid;
    int code;
};

// The digests parseVID can report. verifyVID resolves its algorithm through PAlgorithmUtil, so a
// row added here changes parseVID alone.
const HashRow kVIDHashes[] = {
    {qx::oid::kSha1, 1011},   {qx::oid::kSha256, 1012}, {qx::oid::kSha512, 1014},
    {qx::oid::kHas160, 1020}, {qx::oid::kMd5, 1002},
};

// Equal length and octets, without an early exit on the first difference.
bool sameOctets(const B514Q::ByteString& a, const B514Q::ByteString& b) {
    // A length difference may return at once, as it tells nothing about the content.
    if (a.getLength() != b.getLength()) return false;
    unsigned char diff = 0;
    const unsigned char* p = a.getBuffer();
    const unsigned char* q = b.getBuffer();
    // OR never clears a bit, so one differing octet is remembered to the end: 0x0F against 0x0D
    // leaves 0x02 in diff whatever follows.
    for (long i = 0; i < a.getLength(); ++i) diff = static_cast<unsigned char>(diff | (p[i] ^ q[i]));
    return diff == 0;
}

}  // namespace

// The check numbers and member labels of one certificate walk, by step.
struct PIdentifyDataUtil::WalkChecks {
    // The two walk tables fill these fields by position, so a field added or moved here must be
    // added or moved there too. The numbers become the return codes of the public methods, which
    // is why findIdentifyData gets them from its caller.
    const char* func;
    int cert;
    int exts;
    const char* extsLabel;
    int extDecode;
    const char* extDecodeLabel;
    int extId;
    const char* extIdLabel;
    int names;
    const char* namesLabel;
    int nameList;
    const char* nameListLabel;
    int name;
    const char* nameLabel;
    int otherName;
    const char* otherNameLabel;
    int identifyData;
};

PIdentifyDataUtil::PIdentifyDataUtil() { m_pszClassName = "PIdentifyDataUtil"; }

PIdentifyDataUtil::~PIdentifyDataUtil() {}

// Passes an explicit file and line on to failIn, which the other calls here leave out.
int PIdentifyDataUtil::fail(const char* file, int line, const char* func, const char* member, int code,
                            const char* inner) {
    return failIn(func, member, code, inner, {file, line});
}

int PIdentifyDataUtil::hashContentOf(B514Q::ByteString& bsIDN, B514Q::ByteString& bsRandomNum, int first,
                                     B514Q::ByteString* pDer) {
    // Encodes IDN and random number as the DER that is hashed. Creating and verifying must hash
    // identical octets, so both come through here. The failure is reported under the name of the
    // method being run, and the numbers count up from first: both callers pass 3 and so return 3
    // for the IDN, 4 for the random number and 5 for the encoding.
    const char* func = m_pszFuncName;
    // Fixed texts: the records' own messages may quote the refused octet.
    RHashContent hashContent;
    if (hashContent.setIdn(bsIDN) != 0)
        return failIn(func, "hashContent", first, "The IDN is not a PrintableString.");
    if (hashContent.setRandomNum(bsRandomNum) != 0)
        return failIn(func, "hashContent", first + 1, "The RandomNum can not be set.");
    // The encoding is held by reference and belongs to the local record, so it is copied to the
    // caller before the record goes away. An empty encoding counts as a failure even without an
    // error code.
    B514Q::ByteString& der = hashContent.toASN1Object();
    if (hashContent.getErrorCode() != 0 || der.getLength() == 0)
        return failIn(func, "hashContent", first + 2, hashContent.getErrorInfo());
    *pDer = der;
    return 0;
}

// ------------------------------------------------------------ virtual IDs

int PIdentifyDataUtil::makeVirtualID(B514Q::ByteString& bsRandomNum, B514Q::ByteString& bsIDN, int nHashAlg,
                                     int nIteration, B514Q::ByteString* pVirtualID) {
    // Hashes the encoded hashContent nIteration times over and gives the bare digest, without the
    // algorithm identifier makeVID adds. The count is not recorded in the result: verifyVID
    // assumes 2, so a digest made with another count will not match there.
    const char* func = "makeVirtualID";
    const B514Q::FuncNameScope funcScope(m_pszFuncName, func, kLastEntered);
    if (bsIDN.getLength() == 0) return failIn(func, "bsIDN", 1, "The IDN's value is empty.");
    // 19 octets are refused, 20 are enough. The minimum applies when an ID is made; verifyVID
    // takes the random number as it comes.
    if (bsRandomNum.getLength() < 20)
        return failIn(func, "bsRandomNum", 2, "The RandomNum's lenth is more or equal than 20.");
    B514Q::ByteString der;
    const int rc = hashContentOf(bsIDN, bsRandomNum, 3, &der);
    if (rc != 0) return rc;
    QXHash hash;
    B514Q::ByteString digest;
    // An iteration count of 0 or less is treated as 1, so at least one digest is computed.
    if (hash.DigestData(nHashAlg, der, &digest, nIteration < 1 ? 1 : nIteration) != 0)
        return failIn(func, "hash.DigestData", 6, hash.getErrorInfo());
    if (pVirtualID) *pVirtualID = digest;
    return 0;
}

// Wraps the virtual ID together with its hash algorithm into the DER of a VID. The identifier and
// the digest are both derived from nHashAlg, which lets verifyVID repeat the computation from the
// VID alone.
int PIdentifyDataUtil::makeVID(B514Q::ByteString& bsRandomNum, B514Q::ByteString& bsIDN, int nHashAlg,
                               B514Q::ByteString* pVID) {
    const char* func = "makeVID";
    const B514Q::FuncNameScope funcScope(m_pszFuncName, func, kLastEntered);
    PAlgorithmUtil algUtil;
    RAlgorithmIdentifier hashAlg;
    if (algUtil.makeDigestAlgID(nHashAlg, &hashAlg) != 0) return failIn(func, "algUtil", 1, algUtil.getErrorInfo());
    RVID vid;
    if (vid.setHashAlg(&hashAlg) != 0) return failIn(func, "vid", 2, vid.getErrorInfo());
    B514Q::ByteString virtualID;
    // The count 2 must stay equal to the one in verifyVID, or no VID made here would verify.
    // Whatever makeVirtualID refused, the code here is 3 and its own text is carried along.
    if (makeVirtualID(bsRandomNum, bsIDN, nHashAlg, 2, &virtualID) != 0)
        return failIn(func, "vid", 3, m_bsErrorInfo);
    vid.setVirtualID(virtualID);
    B514Q::ByteString& der = vid.toASN1Object();
    if (vid.getErrorCode() != 0 || der.getLength() == 0) return failIn(func, "vid", 4, vid.getErrorInfo());
    if (pVID) *pVID = der;
    return 0;
}

// Splits a VID into digest code and virtual ID without checking it against a person. The outputs
// are written only after every check has passed, and either pointer may be null.
int PIdentifyDataUtil::parseVID(B514Q::ByteString& bsVID, int* pHashAlg, B514Q::ByteString* pVirtualID) {
    const char* func = "parseVID";
    const B514Q::FuncNameScope funcScope(m_pszFuncName, func, kLastEntered);
    RVID vid;
    if (vid.fromASN1Object(bsVID) != 0) return failIn(func, "vid", 1, vid.getErrorInfo());
    RAlgorithmIdentifier* pHashAlgId = vid.getHashAlg();
    B514Q::ByteString oid = pHashAlgId->getAlgorithm();
    if (pHashAlgId->getErrorCode() != 0) return failIn(func, "pHashAlgId", 2, pHashAlgId->getErrorInfo());
    int code = 0;
    // No row has code 0, so 0 after the loop means the OID is not in the table.
    for (const HashRow& r : kVIDHashes)
        if (oid == r.oid) code = r.code;
    if (code == 0) {
        B514Q::ByteString msg;
        // A %s argument has to be a char pointer, so the string object is converted explicitly.
        msg.format2K("The %s hash algorithm is not supported.", static_cast<char*>(oid));
        return failIn(func, "bsHashAlg", 5, msg);
    }
    B514Q::ByteString virtualID = vid.getVirtualID();
    if (vid.getErrorCode() != 0) return failIn(func, "vid", 6, vid.getErrorInfo());
    if (pHashAlg) *pHashAlg = code;
    if (pVirtualID) *pVirtualID = virtualID;
    return 0;
}

// Recomputes the virtual ID from the given IDN and random number with the algorithm the VID names,
// then compares. Numbers 1 to 6 mean the check could not be carried out; 0x1009 means it was and
// the values differ, so a caller can tell an unreadable VID from a wrong IDN or random number.
int PIdentifyDataUtil::verifyVID(B514Q::ByteString& bsIDN, B514Q::ByteString& bsRandomNum, B514Q::ByteString& bsVID) {
    const char* func = "verifyVID";
    const B514Q::FuncNameScope funcScope(m_pszFuncName, func, kLastEntered);
    RVID vid;
    if (vid.fromASN1Object(bsVID) != 0) return failIn(func, "vid", 1, vid.getErrorInfo());
    PAlgorithmUtil algUtil;
    int hashAlg = 0;
    if (algUtil.parseHashAlgID(vid.getHashAlg(), &hashAlg) != 0)
        return failIn(func, "algUtil", 2, algUtil.getErrorInfo());
    B514Q::ByteString der;
    const int rc = hashContentOf(bsIDN, bsRandomNum, 3, &der);
    if (rc != 0) return rc;
    QXHash hash;
    B514Q::ByteString digest;
    // The iteration count is not stored in the VID, so it is fixed to the 2 that makeVID uses.
    if (hash.DigestData(hashAlg, der, &digest, 2) != 0)
        return failIn(func, "hash.DigestData", 6, hash.getErrorInfo());
    if (!sameOctets(digest, vid.getVirtualID()))
        return failIn(func, "hash.DigestData", 0x1009, "VID is different.");
    return 0;
}

// ---------------------------------------------------------- identify data

int PIdentifyDataUtil::parseIdentifyData(B514Q::ByteString& bsIdentifyData, B514Q::ByteString* pRealName,
                                         B514Q::ByteString* pVID) {
    // Gives the real name in KSC and, when there is userInfo, the DER of the VID in it. Without
    // userInfo the result is still 0 and *pVID is left as it was, so a caller has to preset it to
    // recognise this case. *pRealName is written before the userInfo is read and thus may be set
    // even when 4 to 7 is returned.
    const char* func = "parseIdentifyData";
    const B514Q::FuncNameScope funcScope(m_pszFuncName, func, kLastEntered);
    // The otherName value still in its [0] wrapper is read as the bare
    // identifyData.
    const unsigned char* data = bsIdentifyData.getBuffer();
    long length = bsIdentifyData.getLength();
    if (length > 0 && data[0] == 0xA0) {
        qx::DerCursor in(data, length);
        qx::DerElement wrapper;
        // The wrapper is removed only if it is one element that takes up all the octets; otherwise
        // the data goes to the decoder as it stands. For A0 05 30 03 0C 01 41 the start moves to
        // the 30 and the length drops from 7 to 5.
        if (in.next(&wrapper) && in.atEnd()) {
            data = wrapper.content;
            length = wrapper.contentLength;
        }
    }
    RIdentifyData identifyData;
    if (identifyData.fromASN1Object(data, static_cast<int>(length), true) != 0)
        return failIn(func, "identifyData", 1, identifyData.getErrorInfo());
    B514Q::ByteString unicode = identifyData.getRealName();
    if (identifyData.getErrorCode() != 0) return failIn(func, "identifyData", 2, identifyData.getErrorInfo());
    B514Q::ByteString realName;
    if (UUnicode::Unicode2KSC(unicode, &realName) != 0)
        return failIn(func, "UUnicode::Unicode2KSC", 3, "Unicode2KSC is failed.");
    if (pRealName) *pRealName = realName;
    // Bit 0x01 marks the optional userInfo; a name alone is valid identifyData.
    if (!(identifyData.getBitMask() & 0x01)) return 0;

    // Only the first userInfo element counts.
    B514Q::ByteString info = identifyData.getUserInfo(0);
    if (identifyData.getErrorCode() != 0 || info.getLength() == 0)
        return failIn(func, "identifyData", 4, identifyData.getErrorInfo());
    RAttributeTypeAndValue attrTypeAndValue;
    if (attrTypeAndValue.fromASN1Object(info) != 0)
        return failIn(func, "attrTypeAndValue", 5, attrTypeAndValue.getErrorInfo());
    B514Q::ByteString type = attrTypeAndValue.getType();
    if (attrTypeAndValue.getErrorCode() != 0)
        return failIn(func, "attrTypeAndValue", 6, attrTypeAndValue.getErrorInfo());
    if (type != qx::oid::kVid) return failIn(func, "bsType", 7, "AttrType is not OID_id_VID");
    if (pVID) *pVID = attrTypeAndValue.getValue();
    return 0;
}

// The reverse of parseIdentifyData: converts the KSC name to Unicode and adds the VID as a
// userInfo attribute. The result is a reference to m_bsOutput, valid until that member is used
// again. A failure returns the same reference without storing a new encoding in it, so the caller
// must look at the error code and not at the string.
B514Q::ByteString& PIdentifyDataUtil::makeIdentifyData(B514Q::ByteString& bsRealName, B514Q::ByteString& bsVID) {
    const char* func = "makeIdentifyData";
    const B514Q::FuncNameScope funcScope(m_pszFuncName, func, kLastEntered);
    m_nErrorCode = 0;
    B514Q::ByteString unicode;
    if (UUnicode::KSC2Unicode(bsRealName, &unicode) != 0) {
        m_nErrorCode = failIn(func, "UUnicode::KSC2Unicode8", 1, "KSC2Unicode is failed.");
        return m_bsOutput;
    }
    RIdentifyData identifyData;
    if (identifyData.setRealName(unicode) != 0) {
        m_nErrorCode = failIn(func, "identifyData", 2, identifyData.getErrorInfo());
        return m_bsOutput;
    }
    // An empty VID leaves userInfo out altogether, which parseIdentifyData accepts as a name
    // without a VID.
    if (bsVID.getLength() > 0) {
        RAttributeTypeAndValue attrTypeAndValue;
        if (attrTypeAndValue.setType(qx::oid::kVid) != 0) {
            m_nErrorCode = failIn(func, "attrTypeAndValue", 3, attrTypeAndValue.getErrorInfo());
            return m_bsOutput;
        }
        attrTypeAndValue.setValue(bsVID);
        if (identifyData.addUserInfo(&attrTypeAndValue) != 0) {
            m_nErrorCode = failIn(func, "identifyData", 4, identifyData.getErrorInfo());
            return m_bsOutput;
        }
    }
    B514Q::ByteString& der = identifyData.toASN1Object();
    if (identifyData.getErrorCode() != 0 || der.getLength() == 0) {
        m_nErrorCode = failIn(func, "identifyData", 5, identifyData.getErrorInfo());
        return m_bsOutput;
    }
    // der refers to the local record's encoding, so it is copied into the member before a
    // reference is returned.
    m_bsOutput = der;
    return m_bsOutput;
}

// ------------------------------------------------------ certificate walks

int PIdentifyDataUtil::findIdentifyData(const WalkChecks& c, B514Q::ByteString& bsCert, bool* pFound,
                                        B514Q::ByteString* pRealName, B514Q::ByteString* pVID) {
    *pFound = false;
    // Walks certificate, extensions, subjectAltName and its names down to the first identifyData.
    // Finding none is not an error here: the result is 0 with *pFound false, and each caller
    // decides what that means. Numbers and labels for failures come from c, while the text comes
    // from the record that failed.
    RCertificate cert;
    if (cert.fromASN1Object(bsCert) != 0) return failIn(c.func, "cert", c.cert, cert.getErrorInfo());
    RTBSCertificate* tbs = cert.getTBSCertificate();
    // Bit 0x08 marks the optional extensions; a certificate without them cannot hold identifyData.
    if (!(tbs->getBitMask() & 0x08)) return 0;
    RExtensions* pExts = tbs->getExtensions();
    for (int i = 0; i < pExts->count(); ++i) {
        unsigned char* p = nullptr;
        int len = 0;
        if (pExts->get(i, &p, &len) != 0) return failIn(c.func, c.extsLabel, c.exts, pExts->getErrorInfo());
        RExtension extension;
        if (extension.fromASN1Object(p, len, false) != 0)
            return failIn(c.func, c.extDecodeLabel, c.extDecode, extension.getErrorInfo());
        B514Q::ByteString oid = extension.getExtensionID();
        if (extension.getErrorCode() != 0) return failIn(c.func, c.extIdLabel, c.extId, extension.getErrorInfo());
        // Each extension is decoded up to its ID, but only a subjectAltName has its value opened.
        // A damaged extension ahead of it therefore ends the walk with an error.
        if (oid != qx::oid::kSubjectAltName) continue;

        RGeneralNames generalNames;
        if (generalNames.fromASN1Object(extension.getExtensionValue()) != 0)
            return failIn(c.func, c.namesLabel, c.names, generalNames.getErrorInfo());
        for (int n = 0; n < generalNames.count(); ++n) {
            unsigned char* q = nullptr;
            int qlen = 0;
            if (generalNames.get(n, &q, &qlen) != 0)
                return failIn(c.func, c.nameListLabel, c.nameList, generalNames.getErrorInfo());
            RGeneralName generalName;
            if (generalName.fromASN1Object(q, qlen, false) != 0)
                return failIn(c.func, c.nameLabel, c.name, generalName.getErrorInfo());
            // The type ID exists only for an otherName, so other forms are passed over before it
            // is asked for. An otherName of another type is skipped as well.
            if (generalName.getBitMask() != RGeneralName::CHOICE_OTHERNAME) continue;
            B514Q::ByteString typeId;
            B514Q::ByteString value = generalName.getOtherName(&typeId);
            if (generalName.getErrorCode() != 0)
                return failIn(c.func, c.otherNameLabel, c.otherName, generalName.getErrorInfo());
            if (typeId != qx::oid::kIdentifyData) continue;
            // The first identifyData ends the walk, whether or not it holds a VID; later ones are
            // not looked at. If it cannot be read the walk fails and does not try the next name.
            if (parseIdentifyData(value, pRealName, pVID) != 0)
                return failIn(c.func, "this", c.identifyData, m_bsErrorInfo);
            *pFound = true;
            return 0;
        }
    }
    return 0;
}

// Finds the VID in the certificate and has verifyVID check the IDN and the random number against
// it.
int PIdentifyDataUtil::verifyVIDWithCert(B514Q::ByteString& bsIDN, B514Q::ByteString& bsRandomNum,
                                         B514Q::ByteString& bsCert) {
    // Filled by position, in the order of WalkChecks. Some steps share a number: reading and
    // decoding an extension both give 2, reading and decoding a name both give 5, and the label or
    // text tells them apart.
    static const WalkChecks checks = {"verifyVIDWithCert",
                                      1,
                                      2,
                                      "pExts",
                                      2,
                                      "extension",
                                      3,
                                      "extension",
                                      4,
                                      "generalNames",
                                      5,
                                      "generalNames",
                                      5,
                                      "generalName",
                                      6,
                                      "generalName",
                                      7};
    const B514Q::FuncNameScope funcScope(m_pszFuncName, checks.func, kLastEntered);
    bool found = false;
    B514Q::ByteString realName, vid;
    const int rc = findIdentifyData(checks, bsCert, &found, &realName, &vid);
    if (rc != 0) return rc;
    // Tests the VID and not found, so identifyData that holds only a real name also ends with
    // 0x1000.
    if (vid.getLength() == 0)
        return failIn(checks.func, "identifyData", 0x1000,
                      "The certificate's SubjectAltName does not have identifyData.");
    const int verified = verifyVID(bsIDN, bsRandomNum, vid);
    // The code of verifyVID is passed on unchanged, so a mismatch reaches the caller as 0x1009.
    if (verified != 0) return failIn(checks.func, "this", verified, m_bsErrorInfo);
    return 0;
}

// Reads real name and VID from the certificate without verifying them. The outputs are written
// only on success.
int PIdentifyDataUtil::getVIDFromCert(B514Q::ByteString& bsCert, B514Q::ByteString* pRealName,
                                      B514Q::ByteString* pVID) {
    // Here each step of the walk has its own number, 1 to 9, and 10 is left for a certificate
    // without identifyData.
    static const WalkChecks checks = {"getVIDFromCert", 1, 2,          "pExts", 3,          "ext", 4,         "ext", 5,
                                      "genNames",       6, "genNames", 7,       "genNames", 8,     "genName", 9};
    const B514Q::FuncNameScope funcScope(m_pszFuncName, checks.func, kLastEntered);
    bool found = false;
    B514Q::ByteString realName;
    // Starts from the caller's string because parseIdentifyData leaves its output alone when there
    // is no VID. In that case the method succeeds and the assignment at the end gives the caller
    // back what was there before.
    B514Q::ByteString vid = pVID ? *pVID : B514Q::ByteString();
    const int rc = findIdentifyData(checks, bsCert, &found, &realName, &vid);
    if (rc != 0) return rc;
    if (!found) return failIn(checks.func, "vid", 10, "This certificate does not have VID.");
    if (pRealName) *pRealName = realName;
    if (pVID) *pVID = vid;
    return 0;
}

// ---------------------------------------------------------- encrypted VID

int PIdentifyDataUtil::makeEncryptedVID(B514Q::ByteString& bsCert, B514Q::ByteString& bsRandomNum,
                                        B514Q::ByteString& bsIDN, int nHashAlg, B514Q::ByteString* pEncryptedVID) {
    // Encrypts the random number, together with the VID if an IDN is given, for the public key of
    // bsCert. The outer record names the hash algorithm, the key's algorithm and, by issuer and
    // serial number, the certificate. parseEncryptedVID later uses that reference to refuse a
    // certificate the data was not made for.
    const char* func = "makeEncryptedVID";
    const B514Q::FuncNameScope funcScope(m_pszFuncName, func, kLastEntered);
    PAlgorithmUtil algUtil;
    RAlgorithmIdentifier hashAlg;
    if (algUtil.makeDigestAlgID(nHashAlg, &hashAlg) != 0) return failIn(func, "algUtil", 1, algUtil.getErrorInfo());
    REncryptedVID encryptedVID;
    if (encryptedVID.setVidHashAlg(&hashAlg) != 0)
        return failIn(func, "encryptedVID", 2, encryptedVID.getErrorInfo());

    RCertificate cert;
    if (cert.fromASN1Object(bsCert) != 0) return failIn(func, "cert", 4, cert.getErrorInfo());
    RTBSCertificate* pTBSCert = cert.getTBSCertificate();
    RSubjectPublicKeyInfo* pPubKeyInfo = pTBSCert->getSubjectPublicKeyInfo();
    // The encryption algorithm is the one in the certificate's key information, since that is the
    // key used below.
    if (encryptedVID.setVidEncAlg(pPubKeyInfo->getAlgorithm()) != 0)
        return failIn(func, "encryptedVID", 5, encryptedVID.getErrorInfo());
    RIssuerAndSerialNumber certID;
    B514Q::ByteString serial = pTBSCert->getSerialNumber(false);
    if (pTBSCert->getErrorCode() != 0 || certID.setSerialNumber(serial) != 0)
        return failIn(func, "pTBSCert", 6, certID.getErrorInfo());
    if (certID.setIssuer(pTBSCert->getIssuer()) != 0) return failIn(func, "certID", 7, certID.getErrorInfo());
    if (encryptedVID.setCertID(&certID) != 0) return failIn(func, "encryptedVID", 8, encryptedVID.getErrorInfo());

    B514Q::ByteString plaintext;
    // Without an IDN no VID can be made, so the plaintext is the random number alone as a BIT
    // STRING. Its leading tag is what the reading side goes by to tell the two forms apart.
    if (bsIDN.getLength() == 0) {
        ASN1BitString randomNum;
        randomNum.setBitString(bsRandomNum, false);
        plaintext = randomNum.toASN1Object();
    } else {
        B514Q::ByteString vidDer;
        // makeVID gives DER while setVid takes a record, hence the decoding right after it. On
        // this path makeVirtualID also enforces the 20-octet minimum for the random number.
        if (makeVID(bsRandomNum, bsIDN, nHashAlg, &vidDer) != 0) return failIn(func, "this", 10, m_bsErrorInfo);
        RVID vid;
        if (vid.fromASN1Object(vidDer) != 0) return failIn(func, "vid", 11, vid.getErrorInfo());
        REncryptContent encryptContent;
        if (encryptContent.setVid(&vid) != 0)
            return failIn(func, "encryptContent", 12, encryptContent.getErrorInfo());
        if (encryptContent.setRandomNum(bsRandomNum) != 0)
            return failIn(func, "encryptContent", 13, encryptContent.getErrorInfo());
        B514Q::ByteString& der = encryptContent.toASN1Object();
        if (encryptContent.getErrorCode() != 0 || der.getLength() == 0)
            return failIn(func, "encryptContent", 14, encryptContent.getErrorInfo());
        plaintext = der;
    }

    // The whole SubjectPublicKeyInfo is passed as the key, so encrypt receives the algorithm along
    // with the key bits.
    B514Q::ByteString spki = pPubKeyInfo->toASN1Object();
    if (pPubKeyInfo->getErrorCode() != 0) return failIn(func, "pPubKeyInfo", 15, pPubKeyInfo->getErrorInfo());
    PPublicKey publicKey;
    B514Q::ByteString ciphertext;
    if (publicKey.encrypt(spki, plaintext, &ciphertext, 0, 0) != 0)
        return failIn(func, "publicKey", 16, publicKey.getErrorInfo());
    encryptedVID.setEncryptedVID(ciphertext);
    B514Q::ByteString& der = encryptedVID.toASN1Object();
    if (encryptedVID.getErrorCode() != 0 || der.getLength() == 0)
        return failIn(func, "encryptedVID", 17, encryptedVID.getErrorInfo());
    if (pEncryptedVID) *pEncryptedVID = der;
    return 0;
}

// Checks that the EncryptedVID was made for bsCert and gives the ciphertext, still encrypted. The
// overload with a private key starts with this check, so nothing is decrypted for a certificate
// that does not fit.
int PIdentifyDataUtil::parseEncryptedVID(B514Q::ByteString& bsEncryptedVID, B514Q::ByteString& bsCert,
                                         B514Q::ByteString* pEncryptedValue) {
    const char* func = "parseEncryptedVID";
    const B514Q::FuncNameScope funcScope(m_pszFuncName, func, kLastEntered);
    REncryptedVID encryptedVID;
    if (encryptedVID.fromASN1Object(bsEncryptedVID) != 0)
        return failIn(func, "encryptedVID", 1, encryptedVID.getErrorInfo());
    // The error code is tested along with the version, so a failed read is not accepted as version
    // 0.
    if (encryptedVID.getVersion() != 0 || encryptedVID.getErrorCode() != 0)
        return failIn(func, "encryptedVID", 2, "EncryptedVId version is not 0.");

    RIssuerAndSerialNumber* pCertID = encryptedVID.getCertID();
    B514Q::ByteString certIdIssuer, certIssuer;
    // Both issuers are turned into text and judged by CompareByName, not by their DER octets. A
    // serial number is unique only within one issuer, so both comparisons are needed to identify a
    // certificate.
    if (UDNSettings::RDN2Str(pCertID->getIssuer(), &certIdIssuer) != 0)
        return failIn(func, "UDNSettings::RDN2Str", 3, kNoDNString);
    RCertificate cert;
    if (cert.fromASN1Object(bsCert) != 0) return failIn(func, "cert", 4, cert.getErrorInfo());
    RTBSCertificate* pTBSCert = cert.getTBSCertificate();
    if (UDNSettings::RDN2Str(pTBSCert->getIssuer(), &certIssuer) != 0)
        return failIn(func, "UDNSettings::RDN2Str", 5, kNoDNString);
    if (UDNSettings::CompareByName(certIdIssuer, certIssuer) != 0)
        return failIn(func, "UDNSettings::RDN2Str", 6, "Issuer Name and Subject Name is different.");

    // Both serial numbers are fetched with the same argument, so that they are in the same form
    // and can be compared directly.
    B514Q::ByteString idSerial = pCertID->getSerialNumber(true);
    if (idSerial.getLength() == 0) return failIn(func, "pCertID", 7, pCertID->getErrorInfo());
    B514Q::ByteString certSerial = pTBSCert->getSerialNumber(true);
    if (pTBSCert->getErrorCode() != 0 || certSerial.getLength() == 0)
        return failIn(func, "pTBSCert", 8, pTBSCert->getErrorInfo());
    if (idSerial != certSerial) return failIn(func, "bsSerialNum", 9, "SerialNumber is different.");

    if (pEncryptedValue) *pEncryptedValue = encryptedVID.getEncryptedVID();
    return 0;
}

int PIdentifyDataUtil::parseEncryptedVID(B514Q::ByteString& bsEncryptedVID, B514Q::ByteString& bsCert,
                                         B514Q::ByteString& bsPrivateKey, B514Q::ByteString* pVID,
                                         B514Q::ByteString* pRandomNum) {
    // Checks the certificate reference, decrypts with the private key and splits the plaintext
    // into VID and random number. Each failure of the inner overload becomes 1 here, with its text
    // kept; 3 stands for a plaintext that has neither of the two forms.
    const char* func = "parseEncryptedVID";
    const B514Q::FuncNameScope funcScope(m_pszFuncName, func, kLastEntered);
    B514Q::ByteString ciphertext;
    if (parseEncryptedVID(bsEncryptedVID, bsCert, &ciphertext) != 0) return failIn(func, "this", 1, m_bsErrorInfo);
    PPrivateKey privateKey;
    B514Q::ByteString plaintext;
    if (privateKey.decrypt(bsPrivateKey, ciphertext, &plaintext, 0, 0) != 0)
        return failIn(func, "privateKey", 2, privateKey.getErrorInfo());
    // An EncryptedVID made for an empty IDN holds R alone, as a BIT STRING.
    if (plaintext.getLength() > 0 && plaintext.getBuffer()[0] == 0x03) {
        ASN1BitString randomNum;
        // Decoding alone does not rule out extra octets behind the BIT STRING, so the plaintext
        // must also be exactly one element.
        if (randomNum.fromASN1Object(plaintext) != 0 ||
            !qx::isSingleElement(plaintext.getBuffer(), plaintext.getLength()))
            return failIn(func, "this", 3, randomNum.getErrorInfo());
        int unused = 0;
        B514Q::ByteString random = randomNum.getBitString(&unused);
        // The random number is handled in octets, so a BIT STRING with unused bits is refused. 03
        // 03 00 AB CD has 0 unused bits and gives AB CD.
        if (randomNum.getErrorCode() != 0 || unused != 0)
            return failIn(func, "this", 3, "The random number is not whole octets.");
        // An empty VID tells the caller that only a random number was sent, and it replaces any
        // older value in the string.
        if (pVID) pVID->empty();
        if (pRandomNum) *pRandomNum = random;
        return 0;
    }
    if (parseEncryptContent(plaintext, pVID, pRandomNum) != 0) return failIn(func, "this", 3, m_bsErrorInfo);
    return 0;
}

// Splits a decrypted encryptContent into the DER of its VID, ready for parseVID or verifyVID, and
// the random number. It does not check that the two belong together; verifyVID does that once the
// IDN is known. Both outputs are written only after both parts have been read.
int PIdentifyDataUtil::parseEncryptContent(B514Q::ByteString& bsEncryptContent, B514Q::ByteString* pVID,
                                           B514Q::ByteString* pRandomNum) {
    const char* func = "parseEncryptContent";
    const B514Q::FuncNameScope funcScope(m_pszFuncName, func, kLastEntered);
    REncryptContent encryptContent;
    if (encryptContent.fromASN1Object(bsEncryptContent) != 0)
        return failIn(func, "encryptContent", 1, encryptContent.getErrorInfo());
    RVID* pVid = encryptContent.getVid();
    B514Q::ByteString vid = pVid->toASN1Object();
    if (pVid->getErrorCode() != 0 || vid.getLength() == 0) return failIn(func, "pVid", 2, pVid->getErrorInfo());
    B514Q::ByteString random = encryptContent.getRandomNum();
    if (encryptContent.getErrorCode() != 0) return failIn(func, "encryptContent", 3, encryptContent.getErrorInfo());
    if (pVID) *pVID = vid;
    if (pRandomNum) *pRandomNum = random;
    return 0;
}

// --------------------------------------------------------------- wireless

int PIdentifyDataUtil::notSupported(const char* func, int code) {
    // Common ending of the wireless methods: the same text each time, with the name and check
    // number of the method called.
    return failIn(func, "wirelss module", code, kNoWireless);
}

// The four wireless methods keep their signatures but always fail. The parameters are unnamed
// because none is read.
int PIdentifyDataUtil::verifyWVID(B514Q::ByteString&, B514Q::ByteString&, B514Q::ByteString&) {
    return notSupported("verifyWVID", 9);
}

int PIdentifyDataUtil::makeWVID(B514Q::ByteString&, B514Q::ByteString&, HashAlgorithm, B514Q::ByteString*) {
    return notSupported("makeWVID", 5);
}

// Both output strings stay as the caller left them, so only the return value can be relied on.
int PIdentifyDataUtil::parseWEncryptedVID(B514Q::ByteString&, B514Q::ByteString&, B514Q::ByteString&,
                                          B514Q::ByteString*, B514Q::ByteString*) {
    return notSupported("parseWEncryptedVID", 29);
}

// Returns 13 for whatever input it gets, so a caller cannot take this number as a verdict on its
// arguments.
int PIdentifyDataUtil::makeWEncryptedVID(B514Q::ByteString&, B514Q::ByteString&, B514Q::ByteString&, HashAlgorithm,
                                         B514Q::ByteString*) {
    return notSupported("makeWEncryptedVID", 13);
}
