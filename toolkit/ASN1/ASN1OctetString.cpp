/*
 * Decodes an OCTET STRING and, if it came in constructed form, flattens its segments into one run
 * of bytes. decodeAs checks the tag and stores the content; extractValue then replaces the
 * segments with their joined contents, so a successful decode leaves plain bytes either way.
 */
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
    // 0x20 is the constructed bit of the identifier octet; primitive content needs no joining.
    if (m_ucConstructed == 0x20 && extractValue() != 0) return fail("extractValue", 3, m_bsErrorInfo);
    return 0;
}

// Joins the segments of a constructed OCTET STRING: each one a primitive
// OCTET STRING with a definite length, read through the cursor.
int ASN1OctetString::extractValue() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "extractValue");
    const unsigned char* p = contentPtr();
    const long n = getLength();
    // First pass: check the segments and count the joined length.
    long total = 0;
    // The second pass repeats the walk with a buffer of the counted size. For content 04 02 AA BB
    // 04 01 CC, the first pass finds a total of 3 and the second writes AA BB at 0 and CC at 2.
    for (int pass = 0; pass < 2; ++pass) {
        B514Q::ByteString joined;
        if (pass == 1 && joined.setBuffSize(total) != 0) return fail("Value", 1, "The memory allocation is failed.");
        qx::DerCursor in(p, n);
        long out = 0;
        while (!in.atEnd()) {
            // The whole identifier octet has to be 04, so a nested constructed segment (24) is
            // refused.
            if (in.peekIdentifier() != ASN1_TAG_OCTETSTRING) {
                B514Q::ByteString msg;
                msg.format2K("TagType(%d)is not ASN1_TAG_OCTETSTRING", in.peekIdentifier());
                return fail("Value", 1, msg);
            }
            qx::DerElement seg;
            if (!in.next(&seg)) {
                const bool pastEnd = in.error() == qx::DerError::ShortLengthPastEnd ||
                                     in.error() == qx::DerError::LongLengthPastEnd;
                return fail("Value", 1,
                            pastEnd ? "The segment runs past the content." : "The segment length is cut off.");
            }
            if (pass == 0)
                total += seg.contentLength;
            else
                joined.setSubBuff(static_cast<int>(out), seg.content, seg.contentLength);
            out += seg.contentLength;
        }
        if (pass == 1) {
            joined.setLength(total);
            // p may point into m_bsValue, so the result is built apart and stored only after the
            // last segment is read. Without dropping the reference, contentPtr() would still give
            // the segments.
            m_bsValue = joined;
            dropReference();
            m_ucConstructed = 0;
        }
    }
    return 0;
}
