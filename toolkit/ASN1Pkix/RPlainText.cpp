#include "RPlainText.h"

#include "ASN1OctetString.h"

RPlainText::RPlainText() { m_pszClassName = "RPlainText"; }

RPlainText::RPlainText(B514Q::ByteString& encoding) : RPlainText() { m_nErrorCode = fromASN1Object(encoding); }

RPlainText::~RPlainText() {}

int RPlainText::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    if (decodeList(m_SEQ, "m_SEQ", data, length, copy) != 0) {
        // A failed decode leaves a component table that must not be read,
        // and may have taken another universal tag from the data.
        m_SEQ.clear();
        m_SEQ.setTag(ASN1_TAG_SEQUENCE);
        return 1;
    }
    return 0;
}

int RPlainText::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

B514Q::ByteString& RPlainText::toASN1Object() { return encodeList(m_SEQ, "m_SEQ"); }

B514Q::ByteString& RPlainText::get(int i) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "get");
    m_bsOutput.empty();
    m_nErrorCode = 0;
    unsigned char* p = nullptr;
    int len = 0;
    if (m_SEQ.getComponent(i, &p, &len) != 0) {
        failAndSetErrorCode("m_SEQ", 1, m_SEQ.getErrorInfo());
        return m_bsOutput;
    }
    ASN1OctetString asnOctetStr;
    if (asnOctetStr.fromASN1Object(p, len, true) != 0) {
        failAndSetErrorCode("asnOctetStr", 2, asnOctetStr.getErrorInfo());
        return m_bsOutput;
    }
    m_bsOutput = asnOctetStr.getValue();
    return m_bsOutput;
}

int RPlainText::add(const char* text) {
    B514Q::ByteString bytes(text);
    return add(bytes);
}

int RPlainText::add(B514Q::ByteString& bytes) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "add");
    ASN1OctetString asnOctetStr;
    asnOctetStr.setValue(bytes);
    B514Q::ByteString encoding = asnOctetStr.toASN1Object();
    if (asnOctetStr.getErrorCode() != 0 || encoding.getErrorCode() != 0) {
        return fail("asnOctetStr", 2, asnOctetStr.getErrorInfo());
    }
    if (m_SEQ.addComponent(encoding, -1) != 0) return fail("m_SEQ", 3, m_SEQ.getErrorInfo());
    return 0;
}
