/*
 * Reads and writes BIT STRING content, whose first octet counts the unused bits of the last byte.
 * Decoding goes through decodeAs and leaves that octet in the content; getBitString splits it off
 * into m_bsOutput, and setBitString puts it in front again before storing.
 */
#include "ASN1BitString.h"

ASN1BitString::ASN1BitString() {
    m_ucPrimitiveTag = ASN1_TAG_BITSTRING;
    m_pszClassName = "ASN1BitString";
}

ASN1BitString::ASN1BitString(B514Q::ByteString& encoding) : ASN1BitString() { m_nErrorCode = fromASN1Object(encoding); }

int ASN1BitString::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

int ASN1BitString::fromASN1Object(const unsigned char* data, int length, bool copy) {
    return decodeAs(ASN1_TAG_BITSTRING, "TagType(%d) is not ASN1_TAG_BITSTRING", data, length, copy);
}

B514Q::ByteString& ASN1BitString::getBitString(int* unusedBits) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getBitString");
    m_nErrorCode = 0;
    m_bsOutput.empty();
    const long n = getLength();
    if (n <= 0) {
        if (unusedBits) *unusedBits = 0;
        failAndSetErrorCode(m_pValuePtr ? "m_pValuePtr" : "m_bsValue", 1, "ASN1BitString Format Error(Length = 0)");
        return m_bsOutput;
    }
    const unsigned char* p = contentPtr();
    if (unusedBits) *unusedBits = p[0];
    // A content of one octet is an empty bit string: the output stays empty and no error is set.
    if (n > 1) m_bsOutput.setBuffer(p + 1, n - 1);
    return m_bsOutput;
}

int ASN1BitString::setBitString(B514Q::ByteString& bytes, bool trim) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setBitString");
    const unsigned char* p = bytes.getBuffer();
    long n = bytes.getLength();
    unsigned char unused = 0;
    // An empty input skips the trimming and is stored as the single octet 00, while input of
    // nothing but zero bytes is refused.
    if (trim) {
        if (n > 0) {
            while (n > 0 && p[n - 1] == 0) --n;
            if (n == 0) return fail("nLen", 1, "The input data value is null.");
            unsigned char last = p[n - 1];
            // Ends because the last byte is not zero here. For 0xA0 five shifts bring the lowest
            // set bit down, so unused is 5.
            while (!(last & 1)) {
                last >>= 1;
                ++unused;
            }
        }
    }
    B514Q::ByteString v;
    if (v.setBuffSize(n + 1) != 0) return 1;
    v.setSubBuff(0, &unused, 1);
    v.setSubBuff(1, p, n);
    v.setLength(n + 1);
    return setValue(v);
}

int ASN1BitString::setBitString(const unsigned char* bytes, long length, bool trim) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setBitString");
    B514Q::ByteString b(bytes, length);
    if (setBitString(b, trim) != 0) return fail("this", 1, m_bsErrorInfo);
    return 0;
}
