#include "ASN1OctetString.h"

ASN1OctetString::ASN1OctetString() {
    m_ucPrimitiveTag = ASN1_TAG_OCTETSTRING;
    m_pszClassName = "ASN1OctetString";
}

ASN1OctetString::ASN1OctetString(B514Q::ByteString& encoding) : ASN1OctetString() {
    m_nErrorCode = fromASN1Object(encoding);
}

int ASN1OctetString::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

int ASN1OctetString::fromASN1Object(const unsigned char* data, int length, bool copy) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "fromASN1Object");
    int rc = decodeAs(ASN1_TAG_OCTETSTRING, "TagType(%d)is not ASN1_TAG_OCTETSTRING", data, length, copy);
    if (rc != 0) return rc;
    if (m_ucConstructed == 0x20 && extractValue() != 0) {
        QX_ASN1_FAIL("extractValue", 3, m_bsErrorInfo);
        return 3;
    }
    return 0;
}

int ASN1OctetString::extractValue() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "extractValue");
    const unsigned char* p = contentPtr();
    const long n = getLength();
    // First pass: check the segments and count the joined length.
    long pos = 0, total = 0;
    for (int pass = 0; pass < 2; ++pass) {
        B514Q::ByteString joined;
        if (pass == 1 && joined.setBuffSize(total) != 0) {
            QX_ASN1_FAIL("Value", 1, "The memory allocation is failed.");
            return 1;
        }
        pos = 0;
        long out = 0;
        while (pos < n) {
            if (p[pos] != ASN1_TAG_OCTETSTRING) {
                B514Q::ByteString msg;
                msg.format2K("TagType(%d)is not ASN1_TAG_OCTETSTRING", p[pos]);
                QX_ASN1_FAIL("Value", 1, msg);
                return 1;
            }
            ++pos;
            if (pos >= n) {
                QX_ASN1_FAIL("Value", 1, "The segment length is cut off.");
                return 1;
            }
            unsigned char l = p[pos++];
            long segLen = 0;
            if (l < 0x80) {
                segLen = l;
            } else {
                int k = l - 0x80;
                if (k == 0 || k > 4 || k > n - pos) {
                    QX_ASN1_FAIL("Value", 1, "The segment length is cut off.");
                    return 1;
                }
                for (int i = 0; i < k; ++i) segLen = (segLen << 8) | p[pos + i];
                pos += k;
            }
            if (segLen > n - pos) {
                QX_ASN1_FAIL("Value", 1, "The segment runs past the content.");
                return 1;
            }
            if (pass == 0)
                total += segLen;
            else
                joined.setSubBuff(static_cast<int>(out), p + pos, segLen);
            out += segLen;
            pos += segLen;
        }
        if (pass == 1) {
            joined.setLength(total);
            m_bsValue = joined;
            dropReference();
            m_ucConstructed = 0;
        }
    }
    return 0;
}
