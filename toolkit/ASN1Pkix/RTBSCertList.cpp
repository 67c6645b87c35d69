#include "RTBSCertList.h"

#include "DerCursor.h"

namespace {

const char* const kCannotIndex = "The revoked certificate list cannot be indexed.";

}  // namespace

RTBSCertList::RTBSCertList() : m_ucBitMask(0), m_bReceived(false), m_bRevokedBroken(false) {
    m_pszClassName = "RTBSCertList";
}

RTBSCertList::RTBSCertList(B514Q::ByteString& encoding) : RTBSCertList() { m_nErrorCode = fromASN1Object(encoding); }

RTBSCertList::~RTBSCertList() {}

// The table of fields, for a thisUpdate and a nextUpdate of the given time
// types (a Time is a UTCTime or a GeneralizedTime: the decode picks the table
// whose types the input holds; for anything else the UTCTime one refuses it).
template <int ThisUpdateTag, int NextUpdateTag>
const qx::RecordLayout& RTBSCertList::layoutFor() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(RTBSCertList, m_version)
            .optionalUniversal(ASN1_TAG_INTEGER, 0x01)
            .recognisedByPosition()
            .fetchCode(3)
            .decodeCode(4)
            .encodeCode(1),
        QX_FIELD(RTBSCertList, m_signature)
            .tag(ASN1_TAG_SEQUENCE, "signature component is not ASN1_TAG_SEQUENCE.")
            .fetchCode(5)
            .decodeCode(6)
            .tagCode(7)
            .encodeCode(2),
        QX_FIELD(RTBSCertList, m_issuer)
            .tag(ASN1_TAG_SEQUENCE, "issuer component is not ASN1_TAG_SEQUENCE.")
            .fetchCode(8)
            .decodeCode(9)
            .tagCode(10)
            .encodeCode(3),
        QX_FIELD(RTBSCertList, m_thisUpdate)
            .tag(ThisUpdateTag, "thisUpdate component is not ASN1_TAG_UTCTIME or ASN1_TAG_GENERALIZEDTIME.")
            .fetchCode(11)
            .decodeCode(12)
            .tagCode(13)
            .encodeCode(4),
        QX_FIELD(RTBSCertList, m_nextUpdate)
            .optionalUniversal(NextUpdateTag, 0x02)
            .fetchCode(14)
            .decodeCode(15)
            .encodeCode(5),
        // indexed where it stands (see RRevokedCertificates)
        QX_FIELD(RTBSCertList, m_revokedCertificates)
            .optionalUniversal(ASN1_TAG_SEQUENCE, 0x04)
            .fetchCode(16)
            .decodeCode(17)
            .encodeCode(6),
        QX_FIELD(RTBSCertList, m_crlExtensions)
            .optionalContext(0, 0x08, qx::Tagging::None)
            .fetchCode(18)
            .decodeCode(19)
            .encodeCode(7),
    };
    static const qx::RecordLayout l = QX_LAYOUT(fields, 8).atLeast(3, "At least 3 components are required.");
    return l;
}

// The table for this input: the time types of its thisUpdate and nextUpdate
// (found where the table will look for them: behind an INTEGER version only
// when more than three components follow it).
const qx::RecordLayout& RTBSCertList::layout(const unsigned char* data, long length) {
    int tags[6] = {-1, -1, -1, -1, -1, -1};
    int n = 0;
    qx::DerCursor outer(data, length);
    qx::DerElement whole, component;
    if (data && outer.read(0x30, &whole)) {
        qx::DerCursor in(whole.content, whole.contentLength);
        while (n < 6 && in.next(&component)) tags[n++] = component.identifier;
        if (!in.atEnd() && n < 6) n = 0;
    }
    const int at = (n > 3 && tags[0] == ASN1_TAG_INTEGER) ? 3 : 2;
    const bool thisGeneralized = at < n && tags[at] == ASN1_TAG_GENERALIZEDTIME;
    const bool nextGeneralized = at + 1 < n && tags[at + 1] == ASN1_TAG_GENERALIZEDTIME;
    if (thisGeneralized)
        return nextGeneralized ? layoutFor<ASN1_TAG_GENERALIZEDTIME, ASN1_TAG_GENERALIZEDTIME>()
                               : layoutFor<ASN1_TAG_GENERALIZEDTIME, ASN1_TAG_UTCTIME>();
    return nextGeneralized ? layoutFor<ASN1_TAG_UTCTIME, ASN1_TAG_GENERALIZEDTIME>()
                           : layoutFor<ASN1_TAG_UTCTIME, ASN1_TAG_UTCTIME>();
}

int RTBSCertList::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

// The input's one element is copied once, before the record is reset (it may
// be the record's own bytes); every field then reads that copy in place.
int RTBSCertList::fromASN1Object(const unsigned char* data, int length, bool /*copy*/) {
    B514Q::ByteString received;
    long whole = (data && length > 0) ? qx::elementLength(data, length) : 0;
    if (whole < 0) whole = length;  // the decode below says what is wrong with it
    const bool copied = whole <= 0 || received.setBuffer(data, whole) == 0;
    startDecode(*this);
    if (!copied) {
        const B514Q::FuncNameScope funcScope(m_pszFuncName, "fromASN1Object");
        return fail("m_bsReceived", 1, "The memory allocation is failed.");
    }
    m_bsReceived.swap(received);
    const unsigned char* own = m_bsReceived.getBuffer();
    const long ownLength = m_bsReceived.getLength();
    const int rc = decodeFields(layout(own, ownLength), own, static_cast<int>(ownLength), false, &m_ucBitMask);
    m_bRevokedBroken = rc == 17;
    m_bReceived = rc == 0;
    return rc;
}

B514Q::ByteString& RTBSCertList::toASN1Object() {
    // the time types play no part in writing
    return encodeFields(layoutFor<ASN1_TAG_UTCTIME, ASN1_TAG_UTCTIME>(), m_ucBitMask);
}

long RTBSCertList::getVersion() { return QX_GET_VERSION(m_version); }

int RTBSCertList::setVersion(int version) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setVersion");
    if (version < 0 || version > 2) return fail("data", 1, "Wrong version!");
    if (m_version.setInteger(version) != 0) return fail("m_version", 2, m_version.getErrorInfo());
    m_ucBitMask |= 0x01;
    return 0;
}

int RTBSCertList::setSignature(RAlgorithmIdentifier* signature) {
    return QX_DEEP_COPY("setSignature", signature, m_signature);
}

int RTBSCertList::setIssuer(RRDNSequence* issuer) { return QX_DEEP_COPY("setIssuer", issuer, m_issuer); }

int RTBSCertList::setThisUpdate(RTime* time) { return QX_DEEP_COPY("setThisUpdate", time, m_thisUpdate); }

int RTBSCertList::setNextUpdate(RTime* time) {
    int rc = QX_DEEP_COPY("setNextUpdate", time, m_nextUpdate);
    if (rc == 0) m_ucBitMask |= 0x02;
    return rc;
}

int RTBSCertList::setCrlExtensions(RExtensions* extensions) {
    int rc = QX_DEEP_COPY("setCrlExtensions", extensions, m_crlExtensions);
    if (rc == 0) {
        m_crlExtensions.setExplicit(0, 0x80);
        m_ucBitMask |= 0x08;
    }
    return rc;
}

int RTBSCertList::getRevokedCertificateCount() {
    if (m_bRevokedBroken) {
        const B514Q::FuncNameScope funcScope(m_pszFuncName, "getRevokedCertificateCount");
        fail("m_revokedCertificates", 1, kCannotIndex);
        return -1;
    }
    return m_revokedCertificates.count();
}

int RTBSCertList::getRevokedCertificate(int index, unsigned char** data, int* length) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getRevokedCertificate");
    if (m_bRevokedBroken) return fail("m_revokedCertificates", 1, kCannotIndex);
    if (m_revokedCertificates.get(index, data, length) != 0) {
        return fail("m_revokedCertificates", 2, m_revokedCertificates.getErrorInfo());
    }
    return 0;
}

B514Q::ByteString& RTBSCertList::getRevokedCertificate(int index) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getRevokedCertificate");
    m_nErrorCode = 0;
    unsigned char* p = nullptr;
    int len = 0;
    if (getRevokedCertificate(index, &p, &len) != 0) {
        failAndSetErrorCode("this", 1, m_bsErrorInfo);
        return m_bsOutput;
    }
    m_bsOutput.setBuffer(p, len);
    return m_bsOutput;
}

int RTBSCertList::addRevokedCertificate(B514Q::ByteString& entry) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "addRevokedCertificate");
    if (m_bRevokedBroken) return fail("m_revokedCertificates", 1, kCannotIndex);
    // The entries are copied into the list's own; the bytes received stay as
    // they are.
    if (m_revokedCertificates.add(entry) != 0) {
        return fail("m_revokedCertificates", 1, m_revokedCertificates.getErrorInfo());
    }
    m_ucBitMask |= 0x04;
    return 0;
}

int RTBSCertList::addRevokedCertificate(RRevokedCertificate* entry) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "addRevokedCertificate");
    if (!entry) return fail("data", 1, "The argument is NULL pointer.");
    m_bsOutput = entry->toASN1Object();
    if (entry->getErrorCode() != 0) return fail("data", 1, entry->getErrorInfo());
    B514Q::ByteString der(m_bsOutput);
    return addRevokedCertificate(der);
}
