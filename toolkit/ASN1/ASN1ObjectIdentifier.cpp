/*
 * Converts an OBJECT IDENTIFIER between its base-128 content octets and decimal text. Decoding
 * goes through decodeAs, and getOID then unpacks the content into arcs and prints them. setOID
 * goes the other way: it parses digits into arcs, packs them with ASN1HighTag and hands the octets
 * to setValue. The text from getOID lives in m_bsOutput, so it lasts only until that buffer is
 * used again.
 */
#include "ASN1ObjectIdentifier.h"

#include <cstdio>
#include <cstring>

ASN1ObjectIdentifier::ASN1ObjectIdentifier() {
    m_ucPrimitiveTag = ASN1_TAG_OID;
    m_pszClassName = "ASN1ObjectIdentifier";
}

ASN1ObjectIdentifier::ASN1ObjectIdentifier(B514Q::ByteString& encoding) : ASN1ObjectIdentifier() {
    // A constructor returns nothing, so the outcome of the decode is kept for getErrorCode().
    m_nErrorCode = fromASN1Object(encoding);
}

int ASN1ObjectIdentifier::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

int ASN1ObjectIdentifier::fromASN1Object(const unsigned char* data, int length, bool copy) {
    return decodeAs(ASN1_TAG_OID, "TagType(%d) is not ASN1_TAG_OID", data, length, copy);
}

B514Q::ByteString& ASN1ObjectIdentifier::getOID(char separator) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getOID");
    m_nErrorCode = 0;
    m_bsOutput.empty();
    const unsigned char* p = contentPtr();
    const long n = getLength();
    if (n <= 0) {
        failAndSetErrorCode("nOID", 2, "ASN1 OID Format Error");
        return m_bsOutput;
    }
    unsigned long arcs[kMaxArcs];
    int count = 0;
    long pos = 0;
    while (pos < n) {
        if (count == kMaxArcs) {
            failAndSetErrorCode("nOID", 1, "ASN1 OID Format Error");
            return m_bsOutput;
        }
        unsigned long v = 0;
        // Each call reads one subidentifier and gives the octets it took; 0 has to end the loop,
        // because pos would no longer move.
        int used = GetHighTag(p + pos, n - pos, &v, false);
        if (used == 0) {
            failAndSetErrorCode("nOID", 1, "ASN1 OID Format Error");
            return m_bsOutput;
        }
        arcs[count++] = v;
        pos += used;
    }
    m_nErrorCode = 0;
    // 19 subidentifiers of at most 10 digits each plus separators fit easily.
    char text[kMaxArcs * 12 + 16];
    // The first subidentifier packs two arcs as 40 * first + second, and second can reach 40 only
    // when first is 2. So 42 gives 1 and 2, 85 gives 2 and 5, and 120 gives 2 and 40.
    unsigned long first = arcs[0] < 80 ? arcs[0] / 40 : 2;
    unsigned long second = arcs[0] < 80 ? arcs[0] % 40 : arcs[0] - 80;
    int len = std::snprintf(text, sizeof text, "%lu%c%lu", first, separator, second);
    for (int i = 1; i < count; ++i)
        len += std::snprintf(text + len, sizeof text - static_cast<size_t>(len), "%c%lu", separator, arcs[i]);
    m_bsOutput.setBuffer(text, len);
    return m_bsOutput;
}

int ASN1ObjectIdentifier::setOID(const unsigned char* text, int length) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setOID");
    B514Q::ByteString copy;
    if (length < 0 || !text) {
        if (text && length > 0) copy.setBuffer(text, length);
        B514Q::ByteString msg;
        msg.format2K("Value(%s) is not ASN1 OID Format", static_cast<char*>(copy));
        return fail("nOID", 3, msg);
    }
    if (copy.setBuffer(text, length) != 0) return fail("pData", 1, "The memory allocation is failed.");
    unsigned long arcs[kMaxArcs];
    int count = 0;
    long i = 0;
    bool overflow = false;
    while (i < length) {
        // Any run of non-digits separates arcs, so "1.2.840" and "1 2 840" parse alike.
        if (text[i] < '0' || text[i] > '9') {
            ++i;
            continue;
        }
        if (count == kMaxArcs) {
            B514Q::ByteString msg;
            msg.format2K("Value(%.1000s) is not ASN1 OID Format", static_cast<char*>(copy));
            return fail("nOID", 2, msg);
        }
        unsigned long v = 0;
        while (i < length && text[i] >= '0' && text[i] <= '9') {
            // Tested before multiplying: 429496728 is the largest value that can take any further
            // digit and stay within 32 bits.
            if (v > (0xFFFFFFFFUL - 9) / 10) overflow = true;
            v = v * 10 + static_cast<unsigned long>(text[i] - '0');
            ++i;
        }
        arcs[count++] = v;
    }
    if (count < 2 || overflow || arcs[0] * 40 + arcs[1] > 0xFFFFFFFFUL) {
        B514Q::ByteString msg;
        msg.format2K("Value(%.1000s) is not ASN1 OID Format", static_cast<char*>(copy));
        return fail("nOID", 3, msg);
    }
    // Five octets carry 35 bits, enough for a 32-bit arc. The first two arcs share one
    // subidentifier, so 1 2 840 is packed as 42, then 840. Refused text never gets this far, so
    // the old content stays.
    unsigned char enc[kMaxArcs * 5];
    int len = ASN1HighTag(arcs[0] * 40 + arcs[1], enc, false);
    for (int k = 2; k < count; ++k) len += ASN1HighTag(arcs[k], enc + len, false);
    return setValue(enc, len);
}

int ASN1ObjectIdentifier::setOID(B514Q::ByteString& text) {
    return setOID(text.getBuffer(), static_cast<int>(text.getLength()));
}

int ASN1ObjectIdentifier::setOID(const char* text) {
    return setOID(reinterpret_cast<const unsigned char*>(text ? text : ""), text ? static_cast<int>(std::strlen(text)) : 0);
}
