#include "RVID.h"

RVID::RVID() { m_pszClassName = "RVID"; }

RVID::RVID(B514Q::ByteString& encoding) : RVID() { m_nErrorCode = fromASN1Object(encoding); }

RVID::~RVID() {}

// The virtualID is described as an optional [0] so that the table finds it by
// its context number; the decoder then requires it.
const qx::RecordLayout& RVID::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(RVID, m_hashAlg).tag(ASN1_TAG_SEQUENCE, "hashAlg component is not ASN1_TAG_SEQUENCE.").fetchCode(3).decodeCode(4).tagCode(5).encodeCode(1),
        QX_FIELD(RVID, m_virtualID).optionalContext(0, 0x01, qx::Tagging::Explicit).fetchCode(6).decodeCode(7).encodeCode(2),
    };
    static const qx::RecordLayout l =
        QX_LAYOUT(fields, 3).exactly(2, "The number of components is not 2.", "asnSeq").tagAfterCount();
    return l;
}

int RVID::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    unsigned char present = 0;
    if (int rc = decodeFields(layout(), data, length, copy, &present)) return rc;
    if (!(present & 0x01)) {
        const B514Q::FuncNameScope funcScope(m_pszFuncName, "fromASN1Object");
        return fail("asnSeq", 8, "virtualID component's option number is not 0.");
    }
    return 0;
}

int RVID::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

B514Q::ByteString& RVID::toASN1Object() { return encodeFields(layout(), 0x01); }

int RVID::setHashAlg(RAlgorithmIdentifier* algorithm) { return QX_DEEP_COPY("setHashAlg", algorithm, m_hashAlg); }

B514Q::ByteString& RVID::getVirtualID() {
    m_nErrorCode = 0;
    return m_virtualID.getValue();
}

void RVID::setVirtualID(B514Q::ByteString& virtualId) {
    m_virtualID.setValue(virtualId);
    m_virtualID.setExplicit(0, 0x80);
}
