#include "RTBSCertList.h"

#include "DerCursor.h"

namespace {

bool isTime(int tag) { return tag == ASN1_TAG_UTCTIME || tag == ASN1_TAG_GENERALIZEDTIME; }

const char* const kCannotIndex = "The revoked certificate list cannot be indexed.";

}  // namespace

RTBSCertList::RTBSCertList()
    : m_ucBitMask(0),
      m_bReceived(false),
      m_lRevokedOffset(0),
      m_lRevokedLength(0),
      m_lRevokedEnd(0),
      m_bRevokedBroken(false) {
    m_pszClassName = "RTBSCertList";
}

RTBSCertList::RTBSCertList(B514Q::ByteString& encoding) : RTBSCertList() { m_nErrorCode = fromASN1Object(encoding); }

RTBSCertList::~RTBSCertList() {}

int RTBSCertList::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

void RTBSCertList::dropRevoked() {
    std::vector<unsigned int>().swap(m_revokedIndex);
    m_lRevokedOffset = m_lRevokedLength = m_lRevokedEnd = 0;
    m_bRevokedBroken = false;
    m_revokedCertificates.clear();
}

template <class M>
int RTBSCertList::decodeMember(ASN1Sequence& asnSeq, int index, bool copy, M& member, const char* label,
                               int fetchCode, int decodeCode, int line) {
    unsigned char* p = nullptr;
    int len = 0;
    if (asnSeq.getComponent(index, &p, &len) != 0) {
        setErrorInfo(__FILE__, line, m_pszClassName, m_pszFuncName, "asnSeq", fetchCode, asnSeq.getErrorInfo());
        return fetchCode;
    }
    if (member.fromASN1Object(p, len, copy) != 0) {
        setErrorInfo(__FILE__, line, m_pszClassName, m_pszFuncName, label, decodeCode, member.getErrorInfo());
        return decodeCode;
    }
    return 0;
}

// Hand-written: the record keeps one copy of its input and indexes the
// revokedCertificates block inside it without decoding the entries (a CRL of
// many thousand entries is read in one pass); the table decodes every field
// into a member.
int RTBSCertList::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "fromASN1Object");
    // A record decoded again holds only what the new input holds.
    dropRevoked();
    m_bReceived = false;
    m_version.setValue(static_cast<const unsigned char*>(nullptr), 0);

    // The structure is read in place; members copy what they decode when asked to.
    ASN1Sequence asnSeq;
    if (asnSeq.fromASN1Object(data, length, false) != 0) {
        QX_REC_FAIL("asnSeq", 1, asnSeq.getErrorInfo());
        return 1;
    }
    const long tlvLength = qx::elementLength(data, length);
    if (tlvLength < 0 || m_bsReceived.setBuffer(data, tlvLength) != 0) {
        QX_REC_FAIL("asnSeq", 1, "ASN1 Format(Length) Error");
        return 1;
    }
    keepTaggingOf(asnSeq);
    const int n = asnSeq.getComponentCount();
    if (n < 3) {
        QX_REC_FAIL("nCount", 2, "At least 3 components are required.");
        return 2;
    }
    int r = n - 3;  // optional components that may be present
    int i = 0;
    int rc;

    if (r > 0 && asnSeq.getTag(i) == ASN1_TAG_INTEGER) {
        if ((rc = decodeMember(asnSeq, i, copy, m_version, "m_version", 3, 4, __LINE__)) != 0) return rc;
        m_ucBitMask |= 0x01;
        --r;
        ++i;
    }
    if (asnSeq.getTag(i) != ASN1_TAG_SEQUENCE) {
        QX_REC_FAIL("asnSeq", 7, "signature component is not ASN1_TAG_SEQUENCE.");
        return 7;
    }
    if ((rc = decodeMember(asnSeq, i++, copy, m_signature, "m_signature", 5, 6, __LINE__)) != 0) return rc;
    if (asnSeq.getTag(i) != ASN1_TAG_SEQUENCE) {
        QX_REC_FAIL("asnSeq", 10, "issuer component is not ASN1_TAG_SEQUENCE.");
        return 10;
    }
    if ((rc = decodeMember(asnSeq, i++, copy, m_issuer, "m_issuer", 8, 9, __LINE__)) != 0) return rc;
    if (!isTime(asnSeq.getTag(i))) {
        QX_REC_FAIL("asnSeq", 13, "thisUpdate component is not ASN1_TAG_UTCTIME or ASN1_TAG_GENERALIZEDTIME.");
        return 13;
    }
    if ((rc = decodeMember(asnSeq, i++, copy, m_thisUpdate, "m_thisUpdate", 11, 12, __LINE__)) != 0) return rc;

    if (r > 0 && isTime(asnSeq.getTag(i))) {
        if ((rc = decodeMember(asnSeq, i++, copy, m_nextUpdate, "m_nextUpdate", 14, 15, __LINE__)) != 0) return rc;
        m_ucBitMask |= 0x02;
        --r;
    }
    if (r > 0 && asnSeq.getTag(i) == ASN1_TAG_SEQUENCE) {
        unsigned char* p = nullptr;
        int len = 0;
        if (asnSeq.getComponent(i, &p, &len) != 0) {
            QX_REC_FAIL("asnSeq", 16, asnSeq.getErrorInfo());
            return 16;
        }
        m_ucBitMask |= 0x04;
        // The block stays where it is in the record's copy; its entries are
        // indexed now, so that a list that cannot be indexed fails the CRL
        // here rather than showing up later as a list a caller might walk.
        if (indexRevoked(static_cast<long>(p - data), len) != 0) {
            return 17;
        }
        ++i;
        --r;
    }
    if (r > 0 && asnSeq.getTag(i) == -2 && asnSeq.getOptionNo(i) == 0) {
        if ((rc = decodeMember(asnSeq, i++, copy, m_crlExtensions, "m_crlExtensions", 18, 19, __LINE__)) != 0)
            return rc;
        m_ucBitMask |= 0x08;
    }
    m_bReceived = true;
    return 0;
}

// Records the start of each entry of the block at m_bsReceived[offset ..
// offset + length): one pass over the entries' identifier and length octets,
// nothing copied and no entry decoded. Every entry must lie whole inside the
// block; 17 (and no index) otherwise.
int RTBSCertList::indexRevoked(long offset, long length) {
    const unsigned char* buf = m_bsReceived.getBuffer();
    ASN1Object scanner;
    if (offset < 0 || length < 2 || offset + length > m_bsReceived.getLength() ||
        scanner.fromASN1Object(buf + offset, static_cast<int>(length), false) != 0) {
        m_bRevokedBroken = true;
        QX_REC_FAIL("m_revokedCertificates", 17, scanner.getErrorInfo());
        return 17;
    }
    const long start = static_cast<long>(scanner.contentPtr() - buf);
    const long end = start + scanner.getLength();
    m_revokedIndex.reserve(static_cast<size_t>(scanner.getLength() / 16 + 1));
    const char* reason = nullptr;
    qx::DerCursor entries(buf + start, end - start);
    while (!entries.atEnd() && !reason) {
        const long pos = start + entries.consumed();
        unsigned char utag = 0, cls = 0;
        int kind = 0, tagNo = 0;
        if (scanner.checkASN1Member(buf[pos], &utag, &kind, &tagNo, &cls) != 0) {
            reason = scanner.getErrorInfo();
            break;
        }
        if (kind == ASN1_HIGHTAG) {
            unsigned long number = 0;
            if (scanner.GetHighTag(buf + pos, end - pos, &number, true) == 0) {
                reason = scanner.getErrorInfo();
                break;
            }
        }
        if (!entries.next(nullptr)) {
            reason = "ASN1 Format(Length) Error";
            break;
        }
        m_revokedIndex.push_back(static_cast<unsigned int>(pos));
    }
    if (reason) {
        B514Q::ByteString why(reason);  // reason may be the scanner's own chain
        std::vector<unsigned int>().swap(m_revokedIndex);
        m_bRevokedBroken = true;
        QX_REC_FAIL("m_revokedCertificates", 17, why);
        return 17;
    }
    m_lRevokedOffset = offset;
    m_lRevokedLength = length;
    m_lRevokedEnd = end;
    return 0;
}

B514Q::ByteString& RTBSCertList::toASN1Object() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "toASN1Object");
    m_nErrorCode = 0;
    m_bsOutput.empty();
    ASN1Sequence asnSeq;
    auto add = [&](B514Q::ByteString& der, int code, const char* label, int memberCode,
                   const char* memberChain) -> bool {
        if (memberCode != 0) {
            QX_REC_FAIL(label, code, memberChain);
            m_nErrorCode = code;
            return false;
        }
        if (asnSeq.addComponent(der, -1) != 0) {
            QX_REC_FAIL("asnSeq", 8, asnSeq.getErrorInfo());
            m_nErrorCode = 8;
            return false;
        }
        return true;
    };
    if (m_ucBitMask & 0x01) {
        B514Q::ByteString& der = m_version.toASN1Object();
        if (!add(der, 1, "m_version", m_version.getErrorCode(), m_version.getErrorInfo())) return m_bsOutput;
    }
    {
        B514Q::ByteString& der = m_signature.toASN1Object();
        if (!add(der, 2, "m_signature", m_signature.getErrorCode(), m_signature.getErrorInfo())) return m_bsOutput;
    }
    {
        B514Q::ByteString& der = m_issuer.toASN1Object();
        if (!add(der, 3, "m_issuer", m_issuer.getErrorCode(), m_issuer.getErrorInfo())) return m_bsOutput;
    }
    {
        B514Q::ByteString& der = m_thisUpdate.toASN1Object();
        if (!add(der, 4, "m_thisUpdate", m_thisUpdate.getErrorCode(), m_thisUpdate.getErrorInfo()))
            return m_bsOutput;
    }
    if (m_ucBitMask & 0x02) {
        B514Q::ByteString& der = m_nextUpdate.toASN1Object();
        if (!add(der, 5, "m_nextUpdate", m_nextUpdate.getErrorCode(), m_nextUpdate.getErrorInfo()))
            return m_bsOutput;
    }
    if (m_ucBitMask & 0x04) {
        if (m_lRevokedLength > 0) {
            // the block exactly as it was decoded
            B514Q::ByteString block(m_bsReceived.getBuffer() + m_lRevokedOffset, m_lRevokedLength);
            if (!add(block, 6, "m_revokedCertificates", 0, "")) return m_bsOutput;
        } else {
            m_revokedCertificates.setPrimiviteType();
            B514Q::ByteString& der = m_revokedCertificates.toASN1Object();
            if (!add(der, 6, "m_revokedCertificates", m_revokedCertificates.getErrorCode(),
                     m_revokedCertificates.getErrorInfo()))
                return m_bsOutput;
        }
    }
    if (m_ucBitMask & 0x08) {
        B514Q::ByteString& der = m_crlExtensions.toASN1Object();
        if (!add(der, 7, "m_crlExtensions", m_crlExtensions.getErrorCode(), m_crlExtensions.getErrorInfo()))
            return m_bsOutput;
    }
    applyOwnTagging(asnSeq);
    m_bsOutput = asnSeq.toASN1Object();
    if (asnSeq.getErrorCode() != 0) {
        m_bsOutput.empty();
        QX_REC_FAIL("asnSeq", 8, asnSeq.getErrorInfo());
        m_nErrorCode = 8;
    }
    return m_bsOutput;
}

long RTBSCertList::getVersion() { return QX_GET_VERSION(m_version); }

int RTBSCertList::setVersion(int version) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setVersion");
    if (version < 0 || version > 2) {
        QX_REC_FAIL("data", 1, "Wrong version!");
        return 1;
    }
    if (m_version.setInteger(version) != 0) {
        QX_REC_FAIL("m_version", 2, m_version.getErrorInfo());
        return 2;
    }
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
        QX_REC_FAIL("m_revokedCertificates", 1, kCannotIndex);
        return -1;
    }
    if (m_lRevokedLength > 0) return static_cast<int>(m_revokedIndex.size());
    return m_revokedCertificates.getComponentCount();
}

int RTBSCertList::getRevokedCertificate(int index, unsigned char** data, int* length) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getRevokedCertificate");
    if (m_bRevokedBroken) {
        QX_REC_FAIL("m_revokedCertificates", 1, kCannotIndex);
        return 1;
    }
    unsigned char* p = nullptr;
    int len = 0;
    if (m_lRevokedLength > 0) {
        const int count = static_cast<int>(m_revokedIndex.size());
        if (index < 0 || index >= count) {
            B514Q::ByteString msg;
            msg.format2K("Component No(%d) <= index(%d) Error", count, index);
            QX_REC_FAIL("m_revokedCertificates", 2, msg);
            return 2;
        }
        const size_t i = static_cast<size_t>(index);
        const long start = m_revokedIndex[i];
        const long end = (i + 1 < m_revokedIndex.size()) ? static_cast<long>(m_revokedIndex[i + 1]) : m_lRevokedEnd;
        p = m_bsReceived.getBuffer() + start;
        len = static_cast<int>(end - start);
    } else if (m_revokedCertificates.getComponent(index, &p, &len) != 0) {
        QX_REC_FAIL("m_revokedCertificates", 2, m_revokedCertificates.getErrorInfo());
        return 2;
    }
    if (data) *data = p;
    if (length) *length = len;
    return 0;
}

B514Q::ByteString& RTBSCertList::getRevokedCertificate(int index) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getRevokedCertificate");
    m_nErrorCode = 0;
    unsigned char* p = nullptr;
    int len = 0;
    if (getRevokedCertificate(index, &p, &len) != 0) {
        QX_REC_FAIL("this", 1, m_bsErrorInfo);
        m_nErrorCode = 1;
        return m_bsOutput;
    }
    m_bsOutput.setBuffer(p, len);
    return m_bsOutput;
}

int RTBSCertList::addRevokedCertificate(B514Q::ByteString& entry) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "addRevokedCertificate");
    if (m_bRevokedBroken) {
        QX_REC_FAIL("m_revokedCertificates", 1, kCannotIndex);
        return 1;
    }
    if (m_lRevokedLength > 0) {
        // The list takes its own copy of every entry; the block stays as it is
        // (it is part of the bytes received).
        if (m_revokedCertificates.fromASN1Object(m_bsReceived.getBuffer() + m_lRevokedOffset,
                                                 static_cast<int>(m_lRevokedLength), true) != 0) {
            QX_REC_FAIL("m_revokedCertificates", 1, m_revokedCertificates.getErrorInfo());
            return 1;
        }
        std::vector<unsigned int>().swap(m_revokedIndex);
        m_lRevokedOffset = m_lRevokedLength = m_lRevokedEnd = 0;
    }
    if (m_revokedCertificates.addComponent(entry, -1) != 0) {
        QX_REC_FAIL("m_revokedCertificates", 1, m_revokedCertificates.getErrorInfo());
        return 1;
    }
    m_ucBitMask |= 0x04;
    return 0;
}

int RTBSCertList::addRevokedCertificate(RRevokedCertificate* entry) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "addRevokedCertificate");
    if (!entry) {
        QX_REC_FAIL("data", 1, "The argument is NULL pointer.");
        return 1;
    }
    m_bsOutput = entry->toASN1Object();
    if (entry->getErrorCode() != 0) {
        QX_REC_FAIL("data", 1, entry->getErrorInfo());
        return 1;
    }
    B514Q::ByteString der(m_bsOutput);
    return addRevokedCertificate(der);
}
