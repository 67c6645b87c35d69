/*
 * Keeps an INTEGER as big-endian two's complement octets and converts on demand. getInteger and
 * setInteger deal in numbers, with a 32-bit limit on reading; the BigInteger methods pass octets
 * of any length and only add or drop a sign octet.
 */
#include "ASN1Integer.h"

#include <vector>

ASN1Integer::ASN1Integer() {
    m_ucPrimitiveTag = ASN1_TAG_INTEGER;
    m_pszClassName = "ASN1Integer";
}

ASN1Integer::ASN1Integer(B514Q::ByteString& encoding) : ASN1Integer() { m_nErrorCode = fromASN1Object(encoding); }

int ASN1Integer::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

int ASN1Integer::fromASN1Object(const unsigned char* data, int length, bool copy) {
    return decodeAs(ASN1_TAG_INTEGER, "TagType(%d)is not ASN1_TAG_INTEGER", data, length, copy);
}

long ASN1Integer::getInteger() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getInteger");
    m_nErrorCode = 0;
    const long n = getLength();
    if (n <= 0) return 0;
    const unsigned char* p = contentPtr();
    // Redundant leading sign octets do not change the value.
    long start = 0;
    // An octet goes only while the next one has the same sign bit: 00 00 00 00 7F shrinks to four
    // octets and reads as 127, but 00 80 00 00 00 keeps its 00 and is refused below.
    while (n - start > 4 && (p[start] == 0x00 || p[start] == 0xFF) && ((p[start + 1] ^ p[start]) & 0x80) == 0)
        ++start;
    if (n - start > 4) {
        failAndSetErrorCode("m_bsValue", 1, "The INTEGER does not fit in 32 bits.");
        return 0;
    }
    // Starting from all ones extends a negative sign: FF 7F gives -129.
    long v = (p[start] & 0x80) ? -1 : 0;
    for (long i = start; i < n; ++i) v = static_cast<long>((static_cast<unsigned long>(v) << 8) | p[i]);
    return v;
}

int ASN1Integer::setInteger(long value) {
    unsigned char buf[sizeof(long)];
    int n = static_cast<int>(sizeof(long));
    for (int i = n - 1; i >= 0; --i) {
        buf[i] = static_cast<unsigned char>(static_cast<unsigned long>(value) & 0xFF);
        value >>= 8;  // arithmetic shift keeps the sign
    }
    int start = 0;
    // Leaves the shortest form DER asks for: 128 stays 00 80, -128 becomes 80, and the last octet
    // is kept, so 0 is a single 00.
    while (start < n - 1 &&
           ((buf[start] == 0x00 && (buf[start + 1] & 0x80) == 0) || (buf[start] == 0xFF && (buf[start + 1] & 0x80))))
        ++start;
    return setValue(buf + start, n - start);
}

int ASN1Integer::getBigInteger(B514Q::ByteString& out, bool keepSign) {
    const long n = getLength();
    if (n <= 0) {
        out.empty();
        return 0;
    }
    const unsigned char* p = contentPtr();
    int sign = (p[0] & 0x80) ? -1 : 0;
    long start = 0;
    // The returned sign is the pad with which setBigInteger restores the value: 00 80 gives 80 and
    // 0, and pad 0 puts the 00 back.
    if (!keepSign && n > 1 && (p[0] == 0x00 || p[0] == 0xFF)) start = 1;
    out.setBuffer(p + start, n - start);
    return sign;
}

int ASN1Integer::setBigInteger(const unsigned char* bytes, int count, int pad) {
    if (!bytes || count <= 0) {
        dropReference();
        m_bsValue.empty();
        return 0;
    }
    unsigned char prefix = 0;
    bool addPrefix = false;
    // pad 0 means the octets are a non-negative number, -1 a negative one; a prefix is added only
    // if the top bit says otherwise. With another pad the octets are stored as given.
    if (pad == 0 && (bytes[0] & 0x80)) {
        addPrefix = true;
        prefix = 0x00;
    } else if (pad == -1 && !(bytes[0] & 0x80)) {
        addPrefix = true;
        prefix = 0xFF;
    }
    if (!addPrefix) return setValue(bytes, count);
    B514Q::ByteString v;
    v.setBuffSize(count + 1);
    v.setSubBuff(0, &prefix, 1);
    v.setSubBuff(1, bytes, count);
    return setValue(v);
}

int ASN1Integer::setBigInteger(B514Q::ByteString& bytes, int pad) {
    return setBigInteger(bytes.getBuffer(), static_cast<int>(bytes.getLength()), pad);
}

int ASN1Integer::Long2SeqHex(long value, unsigned char* out) {
    // A negative value is written as 0; out needs room for sizeof(long) octets.
    return ULong2SeqHex(static_cast<unsigned long>(value < 0 ? 0 : value), out, 256);
}
