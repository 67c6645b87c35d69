// The engine's DER layer and its RSA and KCDSA key codecs: encodings fixed
// by hand, keys written by openssl read and re-encoded byte for byte, and
// crafted inputs (truncated, over-long, oversized) refused without reading
// past the buffer.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "ASN1_BITSTRING.h"
#include "ASN1_BYTES.h"
#include "ASN1_ECDH.h"
#include "ASN1_ECDSA.h"
#include "ASN1_ENUM.h"
#include "ASN1_INTEGER.h"
#include "ASN1_KCDSA.h"
#include "ASN1_LIB.h"
#include "ASN1_OCTET.h"
#include "ASN1_RSA.h"
#include "SignatureForms.h"
#include "TestUtil.h"
#include "VectorFile.h"

using qxtest::fromHex;
using qxtest::toHex;
// Exercises DER headers first, then integers and strings, and finally the RSA, KCDSA and EC key
// and signature codecs built on them. Expected octets come from hand-written hex, from openssl or
// from a write followed by a read, with enumOf and hexOf converting between hex and big numbers.
// Input meant to be refused is mostly held in Exact, so that an overread is visible under
// AddressSanitizer. Writers are commonly called twice, first with a null output to learn the size
// and then with a buffer of that size. Record-based tests own the ASN1_STRING objects that readers
// allocate and free them at the end.
typedef std::vector<uint8_t> Bytes;

namespace {

// An empty string gives the number zero, which the zero-value tests below depend on.
ENUM enumOf(const std::string& hex) {
    ENUM v;
    Bytes b = fromHex(hex);
    U8ToENUM(&v, b.data(), (int32_t)b.size());
    return v;
}

// The text has as many octets as ENUMToU8 reports, without padding to a fixed width: the value 1
// becomes "01".
std::string hexOf(const ENUM& v) {
    uint8_t buf[ENUM_MAX_BYTES];
    int n = ENUMToU8(buf, &v);
    return toHex(buf, (size_t)n);
}

Bytes testBytesHex(size_t n) { return qxtest::testBytes(n, 7); }

// Copies data into a heap buffer of exactly its size, so that AddressSanitizer
// reports any read past the end.
struct Exact {
    explicit Exact(const Bytes& b) : v(b) {}
    // An empty input is handed over as a null pointer with size 0, so readers given a zero-length
    // prefix must cope with null.
    const uint8_t* data() const { return v.empty() ? nullptr : v.data(); }
    int32_t size() const { return (int32_t)v.size(); }
    Bytes v;
};

// ---------------------------------------------------------------- headers

TEST(DerHeader, HighTagNumberRoundTrip) {
    uint8_t buf[16];
    unsigned char* p = buf;
    // Tag 200 does not fit the 5-bit field, so the first octet is 80 | 1f = 9f. The tag follows in
    // 7-bit groups, 200 = 1 * 128 + 72, giving 81 48, and then the length 03. The writer moves p
    // past the header.
    QX_ASN1_put_object(&p, 0, 3, 200, QX_V_ASN1_CONTEXT_SPECIFIC);
    ASSERT_EQ(p - buf, 4);
    EXPECT_EQ(toHex(buf, 4), "9f814803");
    // The size counts the content too: 4 header octets + 3.
    EXPECT_EQ(QX_ASN1_object_size(0, 3, 200), 7);

    const unsigned char* q = buf;
    int32_t len = 0, tag = 0, cls = 0;
    // The maximum of 4 covers the header alone, yet the call succeeds with length 3. The header
    // reader does not check the content against the maximum, so its callers have to.
    EXPECT_EQ(QX_ASN1_get_object(&q, &len, &tag, &cls, 4), 0);
    EXPECT_EQ(tag, 200);
    EXPECT_EQ(len, 3);
    EXPECT_EQ(cls, QX_V_ASN1_CONTEXT_SPECIFIC);
    EXPECT_EQ(q - buf, 4);

    // Tags 31 to 127 need a single group, with 31 the lowest that must use the long form. The
    // first octet is 20 | 1f = 3f, and a zero length octet makes three.
    for (int32_t t : {31, 64, 127}) {
        p = buf;
        QX_ASN1_put_object(&p, 1, 0, t, 0);
        EXPECT_EQ(p - buf, 3) << t;
        EXPECT_EQ(buf[0], 0x3F);
        EXPECT_EQ(buf[1], t);
        EXPECT_EQ(QX_ASN1_object_size(1, 0, t), 3);
    }
}

TEST(DerHeader, LengthForms) {
    // A value of 2 in constructed asks for the indefinite form, written as 80. Definite lengths up
    // to 127 take one octet; 70000 is 0x011170 and so takes 83 and three octets.
    struct Case {
        int constructed;
        int32_t length;
        const char* hex;
    } cases[] = {
        {0, 0, "0400"},       {0, 127, "047f"},         {0, 128, "048180"},
        {0, 255, "0481ff"},   {0, 256, "04820100"},     {0, 70000, "0483011170"},
        {2, 0, "2480"},       {1, 0, "2400"},
    };
    for (const auto& c : cases) {
        uint8_t buf[8];
        unsigned char* p = buf;
        QX_ASN1_put_object(&p, c.constructed, c.length, 4, 0);
        EXPECT_EQ(toHex(buf, (size_t)(p - buf)), c.hex);
        const unsigned char* q = buf;
        int32_t len = -1, tag = 0, cls = 0;
        // The result carries the constructed bit 0x20 and, for the indefinite form, also bit 0:
        // 0x21. An indefinite length is reported as 0, so the flag is what tells it from an empty
        // element.
        int flags = QX_ASN1_get_object(&q, &len, &tag, &cls, (int32_t)(p - buf));
        EXPECT_EQ(flags, c.constructed ? (c.constructed == 2 ? 0x21 : 0x20) : 0) << c.hex;
        EXPECT_EQ(len, c.length);
    }
}

TEST(DerHeader, ObjectSizes) {
    EXPECT_EQ(QX_ASN1_object_size(0, 10, 4), 12);
    // A BIT STRING, tag 3, is counted one octet longer than an OCTET STRING of equal data, for its
    // unused-bits octet: 2 + 1 + 10 = 13.
    EXPECT_EQ(QX_ASN1_object_size(0, 10, 3), 13);
    EXPECT_EQ(QX_ASN1_object_size(1, 200, 16), 203);
    // Indefinite form: 2 header octets plus the 2 octets of the end marker.
    EXPECT_EQ(QX_ASN1_object_size(2, 0, 16), 4);
    // 65536 needs three length octets after the 83, so 1 + 1 + 3 + 65536 = 65541.
    EXPECT_EQ(QX_ASN1_object_size(0, 65536, 4), 65541);
}

TEST(DerHeader, RefusesHeadersBeyondTheMaximum) {
    // The maximum is separate from the buffer size, so a case can forbid octets that do exist:
    // 02820100 with a maximum of 3 hides its last length octet. In the tag case the groups 0f, 7f,
    // 7f, 7f, 7f hold 4 + 28 = 32 bits, one more than a positive int32_t can.
    struct Case {
        const char* hex;
        int32_t max;
    } cases[] = {
        {"02", 1},           // no length octet
        {"0281", 2},         // long form without its length octet
        {"02820100", 3},     // length octets beyond the maximum
        {"1f", 1},           // high tag without groups
        {"1f81", 2},         // unterminated tag group
        {"0280", 2},         // indefinite length on a primitive
        {"0285ffffffffff", 7},  // length beyond 31 bits
        {"0284ffffffff", 6},    // length beyond 31 bits
        {"1f8fffffffff7f00", 8},  // tag beyond 31 bits
        {"3000", 0},         // maximum 0
    };
    for (const auto& c : cases) {
        Exact in(fromHex(c.hex));
        const unsigned char* p = in.data();
        int32_t len = 0, tag = 0, cls = 0;
        EXPECT_EQ(QX_ASN1_get_object(&p, &len, &tag, &cls, c.max), QX_ASN1_HEADER_ERROR) << c.hex;
        // A refused header leaves the read position where it was, so the caller can still report
        // or retry from there.
        EXPECT_EQ(p, in.data()) << c.hex;
    }
}

TEST(DerHeader, InfiniteEnd) {
    Bytes b = fromHex("0000ff");
    const unsigned char* p = b.data();
    // Zero octets left counts as an end without moving p, and one octet cannot hold the 00 00
    // marker. With three left the marker is found and p moves by 2, onto the ff that is then
    // refused.
    EXPECT_EQ(QX_ASN1_check_infinite_end(&p, 0), 1);
    EXPECT_EQ(p, b.data());
    EXPECT_EQ(QX_ASN1_check_infinite_end(&p, 1), 0);
    EXPECT_EQ(QX_ASN1_check_infinite_end(&p, 3), 1);
    EXPECT_EQ(p, b.data() + 2);
    EXPECT_EQ(QX_ASN1_check_infinite_end(&p, 1), 0);
}

// ---------------------------------------------------------------- SEQUENCE

int readTwoIntegers(const Bytes& der, int32_t len, ENUM* a, ENUM* b) {
    ENUM* v[2] = {a, b};
    Exact in(der);
    return E_ASN1_GetENUM(v, 2, in.data(), len);
}

TEST(DerSequence, ItemsMustFillTheSequence) {
    ENUM a, b;
    EXPECT_EQ(readTwoIntegers(fromHex("3006020101020102"), 8, &a, &b), 1);
    EXPECT_EQ(hexOf(a), "01");
    EXPECT_EQ(hexOf(b), "02");
    // Items stop short of the stated length.
    EXPECT_EQ(readTwoIntegers(fromHex("3007020101020102"), 8, &a, &b), -1);
    // A third item left over.
    EXPECT_EQ(readTwoIntegers(fromHex("3009020101020102020103"), 11, &a, &b), -1);
    // Second item runs past the SEQUENCE's content.
    EXPECT_EQ(readTwoIntegers(fromHex("30050201010202ff00"), 9, &a, &b), -1);
    // The SEQUENCE OF INTEGER reader takes signature values: DER only, so
    // neither octets after the outer element nor an indefinite length.
    EXPECT_EQ(readTwoIntegers(fromHex("3006020101020102ffff"), 10, &a, &b), -1);
    EXPECT_EQ(readTwoIntegers(fromHex("30800201010201020000"), 10, &a, &b), -1);
    EXPECT_EQ(readTwoIntegers(fromHex("308002010102010200"), 9, &a, &b), -1);
    // The key readers keep the BER SEQUENCE reading: octets after the outer
    // element are not looked at, an indefinite length needs its end-of-contents.
    auto readParams = [](const Bytes& der) {
        // The record is cleared for each call, so values from an earlier case cannot carry over.
        // Three INTEGERs are needed here, unlike the two of the signature cases.
        KCDSAKEY k;
        memset(&k, 0, sizeof k);
        Exact in(der);
        return E_ASN1_GetKCDSAParams(&k, in.data(), in.size());
    };
    EXPECT_EQ(readParams(fromHex("3009020101020102020103ffff")), 1);
    EXPECT_EQ(readParams(fromHex("30800201010201020201030000")), 1);
    // One zero octet is not a complete end marker, so the otherwise readable list fails.
    EXPECT_EQ(readParams(fromHex("308002010102010202010300")), -1);
    // Input length 0, wrong tag.
    EXPECT_EQ(readTwoIntegers(fromHex("3006020101020102"), 0, &a, &b), -1);
    EXPECT_EQ(readTwoIntegers(fromHex("3106020101020102"), 8, &a, &b), -1);
}

TEST(DerSequence, StatedLengthBeyondTheInputIsRefused) {
    // The header fits in 4 octets but the content does not fit in the 8
    // octets available: nothing past them may be read.
    Bytes der = fromHex("3006020101020102");
    ENUM a, b;
    // The header claims 2 + 6 = 8 octets. Both 4, right after the first item's header, and 7, one
    // octet short, must be refused.
    EXPECT_EQ(readTwoIntegers(der, 4, &a, &b), -1);
    EXPECT_EQ(readTwoIntegers(der, 7, &a, &b), -1);

    // Drives the SEQUENCE helper directly to see the state it leaves. max points one past the last
    // readable octet, and len goes in as the octets available and comes out as the content length.
    SeqReadContext c;
    memset(&c, 0, sizeof c);
    const unsigned char* pos = der.data();
    c.p = pos;
    c.pp = &pos;
    c.max = der.data() + 4;
    int32_t len = 4;
    EXPECT_EQ(QX_asn1_GetSequence(&c, &len), 0);
    // Position and limits are set again rather than relying on what the failed call left in the
    // context.
    c.p = der.data();
    c.max = der.data() + 8;
    len = 8;
    ASSERT_EQ(QX_asn1_GetSequence(&c, &len), 1);
    EXPECT_EQ(c.slen, 6);
    EXPECT_EQ(len, 6);
    EXPECT_EQ(c.tag, 16);
    // The field holds the header flags: 0x20 means constructed with a definite length; an
    // indefinite one would add bit 0.
    EXPECT_EQ(c.inf, 0x20);
}

// ---------------------------------------------------------------- INTEGER

TEST(DerInteger, ReadsNegativeValuesAsMagnitudes) {
    // DER stores two's complement, while the record stores a magnitude and marks the sign in its
    // type: 2 for positive, 2 + 256 = 258 for negative. For example ff7f is -129, so the data
    // becomes 81. For -256, ff00, the magnitude 0100 keeps two octets.
    struct Case {
        const char* der;
        const char* magnitude;
        int32_t type;
        int64_t value;
    } cases[] = {
        {"0202ff7f", "81", 258, -129},  {"020180", "80", 258, -128},
        {"0202ff00", "0100", 258, -256}, {"0201ff", "01", 258, -1},
        {"0203ff0000", "010000", 258, -65536}, {"02028000", "8000", 258, -32768},
        {"020100", "00", 2, 0},          {"020200ff", "ff", 2, 255},
        {"0200", "", 2, 0},              {"02027fff", "7fff", 2, 32767},
    };
    for (const auto& c : cases) {
        Exact in(fromHex(c.der));
        const unsigned char* p = in.data();
        // Starting from null makes the reader allocate the record, which then belongs to this test
        // and is freed at the end of each pass.
        ASN1_STRING* s = nullptr;
        ASSERT_EQ(E_ASN1_GetINTEGER(&s, &p, in.size()), 1) << c.der;
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(p, in.data() + in.size());
        EXPECT_EQ(toHex(s->data, (size_t)s->length), c.magnitude) << c.der;
        EXPECT_EQ(s->type, c.type) << c.der;
        EXPECT_EQ(ASN1_GetINTEGER(s), c.value) << c.der;
        // Writing gives back the minimal encoding.
        if (std::string(c.der) != "0200") {
            uint8_t out[16];
            unsigned char* w = out;
            int32_t n = E_ASN1_PutINTEGER(s, &w);
            EXPECT_EQ(toHex(out, (size_t)n), c.der) << c.der;
            // This writer moves the output pointer by the octets written, unlike the BIT STRING
            // and OCTET STRING writers tested below.
            EXPECT_EQ(w - out, n);
        }
        ASN1_STRING_free(s);
    }
}

TEST(DerInteger, SetAndGetSixtyFourBitValues) {
    ASN1_STRING* s = ASN1_STRING_type_new(2);
    ASSERT_NE(s, nullptr);
    // The values sit where the encoding changes length or sign: 0x80 needs a leading 00 while
    // -0x80 fits one octet, and -0x81 needs two. INT64_MIN is special because its magnitude, 2^63,
    // does not fit a positive int64_t.
    for (int64_t v : {(int64_t)0, (int64_t)1, (int64_t)-1, (int64_t)0x7F, (int64_t)0x80, (int64_t)-0x80,
                      (int64_t)-0x81, (int64_t)INT32_MAX, (int64_t)INT64_MAX, INT64_MIN}) {
        ASSERT_EQ(ASN1_SetINTEGER(s, v), 1);
        EXPECT_EQ(ASN1_GetINTEGER(s), v);
        uint8_t out[16];
        unsigned char* w = out;
        int32_t n = E_ASN1_PutINTEGER(s, &w);
        // Reading starts from out, since w has already moved past the encoding.
        const unsigned char* r = out;
        ASN1_STRING* back = nullptr;
        ASSERT_EQ(E_ASN1_GetINTEGER(&back, &r, n), 1);
        EXPECT_EQ(ASN1_GetINTEGER(back), v) << v;
        ASN1_STRING_free(back);
    }
    EXPECT_EQ(ASN1_SetINTEGER(s, 0), 1);
    uint8_t out[4];
    unsigned char* w = out;
    EXPECT_EQ(E_ASN1_PutINTEGER(s, &w), 3);
    EXPECT_EQ(toHex(out, 3), "020100");
    ASN1_STRING_free(s);

    Exact nine(fromHex("0209010203040506070809"));
    const unsigned char* p = nine.data();
    ASN1_STRING* big = nullptr;
    ASSERT_EQ(E_ASN1_GetINTEGER(&big, &p, nine.size()), 1);
    // Nine octets do not fit 64 bits, and the getter answers 2^32 - 1. A genuine 4294967295 gives
    // the same result, so the value alone does not tell the two apart.
    EXPECT_EQ(ASN1_GetINTEGER(big), 4294967295LL);
    ASN1_STRING_free(big);
    EXPECT_EQ(ASN1_GetINTEGER(nullptr), 0);
}

TEST(DerInteger, FailuresLeaveRecordAndPosition) {
    ASN1_STRING* s = ASN1_STRING_type_new(2);
    ASSERT_EQ(ASN1_SetINTEGER(s, 42), 1);
    // The cases are a wrong tag, content longer than the input, a header without a length and a
    // long form without its length octet. Since s already exists, a reader that updated it before
    // finishing its checks would lose the 42.
    for (const char* hex : {"0302ff7f", "0203ff7f", "02", "0281"}) {
        Exact in(fromHex(hex));
        const unsigned char* p = in.data();
        EXPECT_EQ(E_ASN1_GetINTEGER(&s, &p, in.size()), -1) << hex;
        EXPECT_EQ(p, in.data());
        EXPECT_EQ(ASN1_GetINTEGER(s), 42);
    }
    // Unsigned reading keeps the octets and drops one leading zero.
    Exact u(fromHex("020300ff01"));
    const unsigned char* p = u.data();
    ASSERT_EQ(E_ASN1_GetUINTEGER(&s, &p, u.size()), 1);
    // Signed reading would also give ff01 here, as the leading 00 makes the value positive; the
    // type must stay 2.
    EXPECT_EQ(toHex(s->data, (size_t)s->length), "ff01");
    EXPECT_EQ(s->type, 2);
    ASN1_STRING_free(s);
}

TEST(DerInteger, EnumConversions) {
    ENUM v = enumOf("0180ff");
    v.sign = 1;
    ASN1_STRING* s = ASN1_STRING_type_new(2);
    ASN1_ENUM2INTEGER(s, &v);
    EXPECT_EQ(s->type, 258);
    // The octets are the plain magnitude and the sign travels in the type, so nothing is converted
    // to two's complement until the value is written.
    EXPECT_EQ(toHex(s->data, (size_t)s->length), "0180ff");
    ENUM back;
    EXPECT_EQ(ASN1_INTEGER2ENUM(&back, s), 1);
    EXPECT_EQ(back.sign, 1u);
    EXPECT_EQ(hexOf(back), "0180ff");
    // A magnitude larger than a record refuses.
    Bytes huge(ENUM_MAX_BYTES + 1, 0x11);
    ASSERT_EQ(ASN1_STRING_set(s, huge.data(), (int32_t)huge.size()), 1);
    EXPECT_EQ(ASN1_INTEGER2ENUM(&back, s), -1);
    // On refusal the target is zeroed, so the number left by the earlier successful conversion
    // does not survive.
    EXPECT_EQ(ENUM_GetFilledBitNum(&back), 0);
    ASN1_STRING_free(s);
}

TEST(DerInteger, SequenceOfIntegers) {
    ENUM zero = enumOf(""), x80 = enumOf("80");
    ENUM* vals[2] = {&zero, &x80};
    uint8_t out[16];
    // A null output gives the size without writing. Zero takes 020100, 3 octets, and 0x80 takes
    // 02020080, 4 octets, so the content is 7 and the total 9.
    EXPECT_EQ(E_ASN1_PutENUM(vals, 2, nullptr), 9);
    ASSERT_EQ(E_ASN1_PutENUM(vals, 2, out), 9);
    EXPECT_EQ(toHex(out, 9), "3007020100020200" "80");
    ENUM run[2] = {zero, x80};
    // Takes a contiguous array of records, where the writer takes an array of pointers; both must
    // agree on the size. Null gives 0.
    EXPECT_EQ(E_ASN1_GetENUMBytes(run, 2), 9);
    EXPECT_EQ(E_ASN1_GetENUMBytes(nullptr, 2), 0);

    ENUM a, b;
    ENUM* rd[2] = {&a, &b};
    ASSERT_EQ(E_ASN1_GetENUM(rd, 2, out, 9), 1);
    EXPECT_EQ(ENUM_GetFilledBitNum(&a), 0);
    EXPECT_EQ(hexOf(b), "80");

    // An INTEGER larger than an ENUM record is refused.
    Bytes big = {0x30, 0x82, 0x03, 0x25, 0x02, 0x82, 0x03, 0x21, 0x01};
    // The length octets are fixed by hand: 0x0321 is 801 content octets, the 01 already present
    // plus 800 more. They match this resize as long as ENUM_MAX_BYTES is 800; with another value
    // the input would be malformed instead of oversized.
    big.resize(big.size() + ENUM_MAX_BYTES, 0x5A);
    Exact in(big);
    ENUM* one[1] = {&a};
    EXPECT_EQ(E_ASN1_GetENUM(one, 1, in.data(), in.size()), -1);

    for (uint32_t v : {0u, 1u, 0x7Fu, 0x80u, 0xFFFFu, 0xFFFFFFFFu}) {
        uint8_t buf[16];
        int32_t n = E_ASN1_PutU32(v, 0, buf);
        EXPECT_EQ(n, E_ASN1_GetU32Bytes(v));
        // The middle argument, 0 above and 99 here, does not change the size.
        EXPECT_EQ(E_ASN1_PutU32(v, 99, nullptr), n);
        // A nonzero starting value exposes a reader that reports success without storing, which
        // would go unnoticed for v = 0 otherwise.
        uint32_t back = 12345;
        ASSERT_EQ(E_ASN1_GetU32(&back, buf, n), 1);
        EXPECT_EQ(back, v);
    }
    uint8_t buf[16];
    ASSERT_EQ(E_ASN1_PutU32(0xFFFFFFFFu, 0, buf), 9);
    // The number is wrapped in a SEQUENCE. Its top bit is set, so a 00 goes in front: 5 content
    // octets, 7 with the INTEGER header and 9 in total.
    EXPECT_EQ(toHex(buf, 9), "3007020500ffffffff");
}

// ---------------------------------------------------------------- strings

TEST(DerBitString, WritesUnusedBits) {
    ASN1_STRING* s = ASN1_STRING_type_new(3);
    uint8_t two[2] = {0xA0, 0x00};
    ASSERT_EQ(ASN1_STRING_set(s, two, 2), 1);
    uint8_t out[16];
    unsigned char* p = out;
    // Without flag 8 trailing zero octets and bits are dropped.
    EXPECT_EQ(QX_i2d_ASN1_BIT_STRING(s, &p), 5);
    // The caller's pointer does not move, so the next write starts at the same place.
    EXPECT_EQ(p, out);
    EXPECT_EQ(toHex(out, 4), "030205a0");
    // With flag 8 and count 0 all octets are written; the result is one more.
    s->flags = QX_ASN1_STRING_FLAG_BITS_LEFT;
    EXPECT_EQ(QX_i2d_ASN1_BIT_STRING(s, &p), 6);
    EXPECT_EQ(toHex(out, 5), "030300a000");
    // The general writer gives the same result when asked for tag 3.
    EXPECT_EQ(QX_i2d_ASN1_bytes(s, &p, 3, 0), 6);
    EXPECT_EQ(QX_i2d_ASN1_BIT_STRING(s, nullptr), 6);
    ASN1_STRING_free(s);
}

TEST(DerBitString, ReadsAndMasks) {
    // The low three bits of flags keep the unused count and 8 marks that it is meaningful. For 05
    // ff the five low bits are cleared, giving e0 and flags 8 | 5; the count of 8 is stored as 0.
    struct Case {
        const char* der;
        const char* data;
        long flags;
    } cases[] = {
        {"030205ff", "e0", 8 | 5},
        {"030300abcd", "abcd", 8},
        {"030208ff", "00", 8},  // a count of 8 clears the last octet
        {"030100", "", 8},
    };
    for (const auto& c : cases) {
        Exact in(fromHex(c.der));
        const unsigned char* p = in.data();
        ASN1_STRING* s = QX_d2i_ASN1_BIT_STRING(nullptr, &p, in.size());
        ASSERT_NE(s, nullptr) << c.der;
        EXPECT_EQ(toHex(s->data, (size_t)s->length), c.data);
        EXPECT_EQ(s->flags, c.flags);
        EXPECT_EQ(s->type, 3);
        EXPECT_EQ(p, in.data() + in.size());
        ASN1_STRING_free(s);
    }
    // The bad inputs are a BIT STRING without its count octet, another tag, and content that runs
    // past the input.
    for (const char* bad : {"0300", "0400", "0303ff"}) {
        Exact in(fromHex(bad));
        const unsigned char* p = in.data();
        EXPECT_EQ(QX_d2i_ASN1_BIT_STRING(nullptr, &p, in.size()), nullptr) << bad;
        EXPECT_EQ(p, in.data());
    }
}

TEST(DerBitString, BitAccess) {
    ASN1_STRING* s = ASN1_STRING_type_new(3);
    // Bits count from the most significant end. Bit 9 is in octet 9 / 8 = 1 with mask 80 >> 1 =
    // 40, so the empty string grows to 00 40.
    EXPECT_EQ(QX_ASN1_BIT_STRING_set_bit(s, 9, 1), 1);
    ASSERT_EQ(s->length, 2);
    EXPECT_EQ(toHex(s->data, 2), "0040");
    EXPECT_EQ(QX_ASN1_BIT_STRING_get_bit(s, 9), 1);
    EXPECT_EQ(QX_ASN1_BIT_STRING_get_bit(s, 8), 0);
    // A position beyond the data reads as 0 and is not an error.
    EXPECT_EQ(QX_ASN1_BIT_STRING_get_bit(s, 100), 0);
    EXPECT_EQ(QX_ASN1_BIT_STRING_set_bit(s, 0, 1), 1);
    EXPECT_EQ(QX_ASN1_BIT_STRING_get_bit(s, 0), 1);
    // Clearing a bit beyond the data changes nothing.
    EXPECT_EQ(QX_ASN1_BIT_STRING_set_bit(s, 200, 0), 1);
    EXPECT_EQ(s->length, 2);
    // Clearing the last set bit of the last octet drops that octet.
    EXPECT_EQ(QX_ASN1_BIT_STRING_set_bit(s, 9, 0), 1);
    EXPECT_EQ(s->length, 1);
    // The octet that held bit 9 is gone, and the bit still reads as 0.
    EXPECT_EQ(QX_ASN1_BIT_STRING_get_bit(s, 9), 0);
    EXPECT_EQ(QX_ASN1_BIT_STRING_set_bit(nullptr, 1, 1), 0);
    // A null record and a negative position both return 0, unlike the harmless clear beyond the
    // data, which returns 1.
    EXPECT_EQ(QX_ASN1_BIT_STRING_set_bit(s, -1, 1), 0);
    ASN1_STRING_free(s);
}

TEST(DerStrings, ConstructedSegmentsAreCollated) {
    // Segments may be closed by 00 00 or by a definite length, and may themselves be constructed.
    // In the third case 2409 covers 4 octets of aabb plus a nested 5-octet string, and the data
    // comes out flat.
    struct Case {
        const char* der;
        const char* data;
    } cases[] = {
        {"0403aabbcc", "aabbcc"},
        {"2480" "0402aabb" "0401cc" "0000", "aabbcc"},
        {"2409" "0402aabb" "2403" "0401cc", "aabbcc"},
        {"2400", ""},
    };
    for (const auto& c : cases) {
        Exact in(fromHex(c.der));
        const unsigned char* p = in.data();
        ASN1_STRING* s = QX_d2i_ASN1_OCTET_STRING(nullptr, &p, in.size());
        ASSERT_NE(s, nullptr) << c.der;
        EXPECT_EQ(toHex(s->data, (size_t)s->length), c.data) << c.der;
        EXPECT_EQ(p, in.data() + in.size());
        ASN1_STRING_free(s);
    }
    for (const char* bad : {"2406" "0402aabb" "0301cc",  // segment of another tag
                            "2408" "0402aabb" "0401cc" "00",  // segments short of the stated length
                            "2405" "0402aabb" "0401cc",  // segment beyond it
                            "0405aabbcc"}) {             // content beyond the input
        Exact in(fromHex(bad));
        const unsigned char* p = in.data();
        EXPECT_EQ(QX_d2i_ASN1_OCTET_STRING(nullptr, &p, in.size()), nullptr) << bad;
        EXPECT_EQ(p, in.data());
    }
    // Deep nesting is refused rather than followed.
    Bytes deep;
    // The nesting is otherwise well formed: 40 openings, one primitive segment and 40 matching end
    // markers. The refusal can therefore be put down to depth.
    for (int i = 0; i < 40; ++i) deep.insert(deep.end(), {0x24, 0x80});
    deep.insert(deep.end(), {0x04, 0x01, 0x55});
    for (int i = 0; i < 40; ++i) deep.insert(deep.end(), {0x00, 0x00});
    Exact in(deep);
    const unsigned char* p = in.data();
    EXPECT_EQ(QX_d2i_ASN1_OCTET_STRING(nullptr, &p, in.size()), nullptr);
}

TEST(DerStrings, RecordOperations) {
    ASN1_STRING* a = ASN1_STRING_new();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->type, 4);
    // A length of -1 means the text is measured up to its terminating zero. The copy also has a
    // zero after the data that length does not count.
    ASSERT_EQ(ASN1_STRING_set(a, "hello", -1), 1);
    EXPECT_EQ(a->length, 5);
    EXPECT_EQ(a->data[5], 0);
    ASN1_STRING* b = ASN1_STRING_dup(a);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(ASN1_STRING_cmp(a, b), 0);
    ASSERT_EQ(ASN1_STRING_set(b, "help", 4), 1);
    // Length is compared before content: at the fourth character "hello" has l and "help" has p,
    // so a comparison by octets would be negative.
    EXPECT_GT(ASN1_STRING_cmp(a, b), 0);
    ASSERT_EQ(ASN1_STRING_set(b, "hellp", 5), 1);
    EXPECT_LT(ASN1_STRING_cmp(a, b), 0);
    ASSERT_EQ(ASN1_STRING_set(b, "hello", 5), 1);
    b->type = 3;
    // Equal data does not make two records equal when their types differ.
    EXPECT_EQ(ASN1_STRING_cmp(a, b), 1);
    // Null data sets the length with zero octets.
    ASSERT_EQ(ASN1_STRING_set(b, nullptr, 8), 1);
    EXPECT_EQ(b->length, 8);
    // The old "hello" stays and just the three added octets are zero, so setting null data resizes
    // without clearing.
    EXPECT_EQ(toHex(b->data, 8), "68656c6c6f000000");

    uint8_t out[16];
    unsigned char* p = out;
    EXPECT_EQ(QX_i2d_ASN1_OCTET_STRING(a, &p), 7);
    EXPECT_EQ(p, out);
    EXPECT_EQ(toHex(out, 7), "040568656c6c6f");
    EXPECT_EQ(QX_i2d_ASN1_OCTET_STRING(nullptr, &p), 0);
    EXPECT_EQ(QX_i2d_ASN1_bytes(a, nullptr, 16, 0), 7);
    EXPECT_EQ(QX_i2d_ASN1_bytes(a, &p, 16, 0), 7);
    // Tag 16 is written as constructed, 20 | 10 = 30, although the record is an ordinary string.
    EXPECT_EQ(out[0], 0x30);

    // Reading into an existing record replaces its data.
    const unsigned char* r = out;
    // Restores the OCTET STRING tag so that the buffer just written can be read back.
    out[0] = 0x04;
    EXPECT_EQ(QX_d2i_ASN1_OCTET_STRING(&b, &r, 7), b);
    // Equality shows that the type was replaced too, since b had been changed to 3 above.
    EXPECT_EQ(ASN1_STRING_cmp(a, b), 0);
    ASN1_STRING_free(a);
    ASN1_STRING_free(b);
    ASN1_STRING_free(nullptr);

    GrowBuffer g = {0, nullptr, 0};
    // The result is the new length. Capacity is larger, 8 for 5 octets, so later growth within it
    // can keep the same block.
    EXPECT_EQ(QX_BUF_MEM_grow(&g, 5), 5);
    EXPECT_EQ(g.max, 8);
    memset(g.data, 0xAA, 5);
    EXPECT_EQ(QX_BUF_MEM_grow(&g, 2), 2);
    EXPECT_EQ(QX_BUF_MEM_grow(&g, 6), 6);
    // Octets 2 to 5 must read as zero although aa was stored in some of them before the shrink, so
    // old content does not reappear when the length grows again.
    EXPECT_EQ(toHex(g.data, 6), "aaaa00000000");
    EXPECT_EQ(QX_BUF_MEM_grow(&g, 9), 9);
    EXPECT_EQ(g.max, 16);
    // A request too large for the buffer returns 0 and leaves the length at 9.
    EXPECT_EQ(QX_BUF_MEM_grow(&g, INT_MAX), 0);
    EXPECT_EQ(g.length, 9);
    free(g.data);
}

// ---------------------------------------------------------------- RSA keys

struct OpensslRsaKey {
    Bytes priv, pub;
};

OpensslRsaKey opensslRsaKey(int bits, int primes) {
    // The directory object must live until both DER files have been read at the end.
    qxtest::TempDir dir;
    OpensslRsaKey k;
    std::string out;
    std::string pem = dir.file("k.pem");
    EXPECT_EQ(qxtest::openssl("genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:" + std::to_string(bits) +
                                  " -pkeyopt rsa_keygen_primes:" + std::to_string(primes) + " -out " +
                                  qxtest::shq(pem),
                              &out),
              0)
        << out;
    // The traditional form is a bare RSAPrivateKey, without the algorithm wrapper that the key
    // reader under test does not expect. The public key is exported below in the matching bare
    // form.
    EXPECT_EQ(qxtest::openssl("rsa -in " + qxtest::shq(pem) + " -traditional -outform DER -out " +
                                  qxtest::shq(dir.file("k.der")),
                              &out),
              0)
        << out;
    EXPECT_EQ(qxtest::openssl("rsa -in " + qxtest::shq(pem) + " -RSAPublicKey_out -outform DER -out " +
                                  qxtest::shq(dir.file("pub.der")),
                              &out),
              0)
        << out;
    k.priv = qxtest::readFile(dir.file("k.der"));
    k.pub = qxtest::readFile(dir.file("pub.der"));
    return k;
}

TEST(DerRsa, OpensslKeysReadAndReencodeIdentically) {
    // Three primes bring in the otherPrimeInfos part, which a two-prime key leaves out.
    for (int primes : {2, 3}) {
        OpensslRsaKey k = opensslRsaKey(1024, primes);
        ASSERT_FALSE(k.priv.empty());
        RSAKEY key;
        memset(&key, 0, sizeof key);
        Exact in(k.priv);
        ASSERT_EQ(E_ASN1_GetRSAPrivateKey(&key, in.data(), in.size()), 1);
        EXPECT_EQ(key.primes, primes);
        EXPECT_EQ(ENUM_GetFilledBitNum(&key.n), 1024);
        // n is the product of the primes.
        ENUM prod, tmp;
        // Confirms that the fields landed in the right places: swapping n with a prime, or losing
        // the third prime, would break the product.
        EN_Mul(&prod, &key.p, &key.q);
        if (primes == 3) {
            EN_Mul(&tmp, &prod, &key.r[0]);
            ENUM_Dump(&prod, &tmp);
        }
        EXPECT_EQ(hexOf(prod), hexOf(key.n));

        Bytes out((size_t)E_ASN1_PutRSAPrivateKey(&key, nullptr));
        ASSERT_EQ(E_ASN1_PutRSAPrivateKey(&key, out.data()), (int32_t)out.size());
        EXPECT_EQ(toHex(out), toHex(k.priv));
        // The size helper matches for two primes but is smaller than the encoding for three. A
        // buffer for a key with more primes has to be sized by the writer's null-output call.
        if (primes == 2) EXPECT_EQ(E_ASN1_GetRSAPrivateKeyBytes(&key), (int32_t)out.size());
        else EXPECT_LT(E_ASN1_GetRSAPrivateKeyBytes(&key), (int32_t)out.size());

        RSAKEY pub;
        memset(&pub, 0, sizeof pub);
        Exact pin(k.pub);
        ASSERT_EQ(E_ASN1_GetRSAPublicKey(&pub, pin.data(), pin.size()), 1);
        EXPECT_EQ(hexOf(pub.n), hexOf(key.n));
        EXPECT_EQ(hexOf(pub.e), "010001");
        // The modulus has its top bit set, so it takes 3 + 129 = 132 octets, and 65537 takes 5.
        // The content of 137 = 0x89 needs a 3-octet header, which gives 140.
        EXPECT_EQ(E_ASN1_GetRSAPublicKeyBytes(&key), 140);
        Bytes pout(140);
        ASSERT_EQ(E_ASN1_PutRSAPublicKey(&key, pout.data()), 140);
        EXPECT_EQ(toHex(pout), toHex(k.pub));
        EXPECT_EQ(toHex(pout.data(), 7), "30818902818100");
        EXPECT_EQ(toHex(pout.data() + 135, 5), "0203010001");

        // Every truncation is refused without reading past the buffer.
        for (size_t cut = 0; cut < k.priv.size(); ++cut) {
            Exact part(Bytes(k.priv.begin(), k.priv.begin() + (long)cut));
            RSAKEY t;
            memset(&t, 0, sizeof t);
            ASSERT_EQ(E_ASN1_GetRSAPrivateKey(&t, part.data(), part.size()), -1) << cut;
        }
    }
}

// Builds RSAPrivateKey DER from a version and a list of INTEGER values plus
// optional raw trailing elements.
Bytes seq(const Bytes& content) {
    Bytes out((size_t)QX_ASN1_object_size(1, (int32_t)content.size(), 16));
    unsigned char* p = out.data();
    // Moves p past the header, which is where the content is then copied.
    QX_ASN1_put_object(&p, 1, (int32_t)content.size(), 16, 0);
    std::memcpy(p, content.data(), content.size());
    return out;
}
// Good for values below 0x80; a higher octet would read as negative.
Bytes integer(uint8_t v) { return {0x02, 0x01, v}; }
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(DerRsa, OtherPrimeInfos) {
    // These are n, e, d, p, q, the two CRT exponents and the coefficient. They do not form a real
    // key, 5 * 3 is not 11, and the reader accepts them: it checks structure, not arithmetic.
    Bytes eight = cat({integer(11), integer(3), integer(7), integer(5), integer(3), integer(1),
                       integer(1), integer(2)});
    // An entry holds a further prime, its exponent and its coefficient, which end up in r, dr and
    // t.
    Bytes entry1 = seq(cat({integer(13), integer(5), integer(6)}));
    Bytes entry2 = seq(cat({integer(17), integer(7), integer(8)}));
    Bytes entry3 = seq(cat({integer(19), integer(9), integer(10)}));

    RSAKEY key;
    memset(&key, 0, sizeof key);
    Bytes v0 = seq(cat({integer(0), eight}));
    ASSERT_EQ(E_ASN1_GetRSAPrivateKey(&key, v0.data(), (int32_t)v0.size()), 1);
    EXPECT_EQ(key.primes, 2);

    // Version 0 followed by otherPrimeInfos fails.
    Bytes v0x = seq(cat({integer(0), eight, seq(entry1)}));
    EXPECT_EQ(E_ASN1_GetRSAPrivateKey(&key, v0x.data(), (int32_t)v0x.size()), -1);

    // The same octets with version 1 are accepted: the version decides whether the list may
    // follow.
    Bytes v1 = seq(cat({integer(1), eight, seq(entry1)}));
    ASSERT_EQ(E_ASN1_GetRSAPrivateKey(&key, v1.data(), (int32_t)v1.size()), 1);
    EXPECT_EQ(key.primes, 3);
    EXPECT_EQ(hexOf(key.r[0]), "0d");
    EXPECT_EQ(hexOf(key.t[0]), "06");
    Bytes w((size_t)E_ASN1_PutRSAPrivateKey(&key, nullptr));
    ASSERT_EQ(E_ASN1_PutRSAPrivateKey(&key, w.data()), (int32_t)w.size());
    EXPECT_EQ(toHex(w), toHex(v1));

    // Three entries: two are read.
    Bytes v3 = seq(cat({integer(1), eight, seq(cat({entry1, entry2, entry3}))}));
    ASSERT_EQ(E_ASN1_GetRSAPrivateKey(&key, v3.data(), (int32_t)v3.size()), 1);
    // The count is capped at the two basic primes plus two more. The third entry is skipped
    // without an error, so writing this key back would not reproduce the input.
    EXPECT_EQ(key.primes, 4);
    EXPECT_EQ(hexOf(key.r[1]), "11");
    EXPECT_EQ(hexOf(key.dr[1]), "07");

    // Indefinite lists and entries end with 00 00.
    Bytes indefEntry = cat({{0x30, 0x80}, integer(13), integer(5), integer(6), {0, 0}});
    Bytes vi = seq(cat({integer(1), eight, {0x30, 0x80}, indefEntry, {0, 0}}));
    ASSERT_EQ(E_ASN1_GetRSAPrivateKey(&key, vi.data(), (int32_t)vi.size()), 1);
    EXPECT_EQ(key.primes, 3);
    // A bare INTEGER stands where an entry SEQUENCE belongs.
    Bytes viBad = seq(cat({integer(1), eight, {0x30, 0x80}, integer(13), {0, 0}}));
    EXPECT_EQ(E_ASN1_GetRSAPrivateKey(&key, viBad.data(), (int32_t)viBad.size()), -1);
}

TEST(DerRsa, OversizedIntegersAreRefused) {
    // A modulus of E_RSA_MAX_MODULUS_BYTES octets reads; one more does not.
    for (int extra : {0, 1}) {
        const size_t modLen = (size_t)E_RSA_MAX_MODULUS_BYTES + (size_t)extra;
        // The two zero length octets are filled in below, and the final 00 keeps the modulus
        // positive because its first octet, c5, has the top bit set.
        Bytes modInt = {0x02, 0x82, 0, 0, 0x00};
        // Counts that leading 00, so the octet limit applies to the modulus itself and not to its
        // encoded length.
        int32_t content = (int32_t)modLen + 1;
        modInt[2] = (uint8_t)(content >> 8);
        modInt[3] = (uint8_t)content;
        modInt.resize(modInt.size() + modLen, 0xC5);  // the modulus octets
        Bytes der = seq(cat({modInt, {0x02, 0x03, 0x01, 0x00, 0x01}}));
        Exact in(der);
        RSAKEY key;
        memset(&key, 0, sizeof key);
        EXPECT_EQ(E_ASN1_GetRSAPublicKey(&key, in.data(), in.size()), extra ? -1 : 1);
    }
}

TEST(DerRsa, PublicExponentParameter) {
    uint32_t e = 7;
    // Absent parameters, given as null or as length 0, mean the default exponent 65537; the
    // previous 7 is overwritten.
    EXPECT_EQ(E_ASN1_GetRSAPublicExponent(&e, nullptr, 0), 1);
    EXPECT_EQ(e, 65537u);
    Bytes three = fromHex("020103");
    EXPECT_EQ(E_ASN1_GetRSAPublicExponent(&e, three.data(), 3), 1);
    EXPECT_EQ(e, 3u);
    EXPECT_EQ(E_ASN1_GetRSAPublicExponent(&e, three.data(), 0), 1);
    EXPECT_EQ(e, 65537u);
    Bytes five = fromHex("02050100000001");
    // Five value octets do not fit a uint32_t. The output is cleared on this failure, so the
    // result code has to be checked before e is used.
    EXPECT_EQ(E_ASN1_GetRSAPublicExponent(&e, five.data(), 7), -1);
    EXPECT_EQ(e, 0u);
    Bytes threeLong = fromHex("02010300");
    // The element must fill the input exactly; one octet after it is refused.
    EXPECT_EQ(E_ASN1_GetRSAPublicExponent(&e, threeLong.data(), 4), -1);
    Bytes four = fromHex("020401000001");
    EXPECT_EQ(E_ASN1_GetRSAPublicExponent(&e, four.data(), 6), 1);
    EXPECT_EQ(e, 0x01000001u);
    Bytes empty = fromHex("0200");
    // An INTEGER with no content is present but empty and reads as 0. The default depends on the
    // input length, not on the value.
    EXPECT_EQ(E_ASN1_GetRSAPublicExponent(&e, empty.data(), 2), 1);
    EXPECT_EQ(e, 0u);
}

// ---------------------------------------------------------------- KCDSA

TEST(DerKcdsa, KeysParamsRoundTrip) {
    auto all = qxtest::loadVectors("kcdsa.txt");
    ASSERT_FALSE(all.empty());
    const auto& v = all[0];
    KCDSAKEY key;
    memset(&key, 0, sizeof key);
    key.p = enumOf(v.str("p"));
    key.q = enumOf(v.str("q"));
    key.g = enumOf(v.str("g"));
    key.x = enumOf(v.str("x"));
    key.y = enumOf(v.str("y"));

    Bytes priv((size_t)E_ASN1_PutKCDSAPrivateKey(&key, nullptr));
    ASSERT_EQ(E_ASN1_PutKCDSAPrivateKey(&key, priv.data()), (int32_t)priv.size());
    // For this key the helper gives 3 octets more than are written, so it serves as a capacity.
    // The exact size comes from the null-output call.
    EXPECT_EQ(E_ASN1_GetKCDSAPrivateKeyBytes(&key), (int32_t)priv.size() + 3);
    Bytes pub((size_t)E_ASN1_GetKCDSAPublicKeyBytes(&key));
    ASSERT_EQ(E_ASN1_PutKCDSAPublicKey(&key, pub.data()), (int32_t)pub.size());
    Bytes par((size_t)E_ASN1_GetKCDSAParamsBytes(&key));
    ASSERT_EQ(E_ASN1_PutKCDSAParams(&key, par.data()), (int32_t)par.size());

    KCDSAKEY back;
    memset(&back, 0, sizeof back);
    Exact pi(priv);
    ASSERT_EQ(E_ASN1_GetKCDSAPrivateKey(&back, pi.data(), pi.size()), 1);
    EXPECT_EQ(hexOf(back.x), v.str("x"));
    EXPECT_EQ(hexOf(back.y), v.str("y"));
    // Clearing between reads proves that the values checked next come from this encoding and not
    // from the private key read before.
    memset(&back, 0, sizeof back);
    Exact pu(pub);
    ASSERT_EQ(E_ASN1_GetKCDSAPublicKey(&back, pu.data(), pu.size()), 1);
    EXPECT_EQ(hexOf(back.p), v.str("p"));
    EXPECT_EQ(hexOf(back.g), v.str("g"));
    EXPECT_EQ(hexOf(back.y), v.str("y"));
    memset(&back, 0, sizeof back);
    Exact pa(par);
    ASSERT_EQ(E_ASN1_GetKCDSAParams(&back, pa.data(), pa.size()), 1);
    EXPECT_EQ(hexOf(back.q), v.str("q"));

    // The parameters do not read as a public key, nor a key as parameters.
    EXPECT_EQ(E_ASN1_GetKCDSAPublicKey(&back, pa.data(), pa.size()), -1);
    EXPECT_EQ(E_ASN1_GetKCDSAParams(&back, pu.data(), pu.size()), -1);

    // Checked against an independent DER reader.
    qxtest::TempDir dir;
    qxtest::writeFile(dir.file("k.der"), priv);
    std::string out;
    ASSERT_EQ(qxtest::openssl("asn1parse -inform DER -in " + qxtest::shq(dir.file("k.der")), &out), 0);
    std::string x = v.str("x");
    // asn1parse prints INTEGER values as upper-case hex after a colon, while the vector text is
    // lower case.
    for (auto& ch : x) ch = (char)toupper((unsigned char)ch);
    EXPECT_NE(out.find(":" + x), std::string::npos) << out;
}

TEST(DerKcdsa, BareIntegerPublicKey) {
    KCDSAKEY key;
    memset(&key, 0, sizeof key);
    key.p = enumOf("17");
    Bytes y = fromHex("020105");
    // A lone INTEGER supplies y and leaves the parameters as they were, so p has to keep the 17
    // set beforehand.
    EXPECT_EQ(E_ASN1_GetKCDSAPublicKey(&key, y.data(), 3), 1);
    EXPECT_EQ(hexOf(key.y), "05");
    EXPECT_EQ(hexOf(key.p), "17");
    Bytes y4 = fromHex("02010500");
    // Here the length must match the element exactly, unlike a SEQUENCE given to the parameter
    // reader, where octets after it are ignored.
    EXPECT_EQ(E_ASN1_GetKCDSAPublicKey(&key, y4.data(), 4), -1);
    // 22 is the INTEGER tag with the constructed bit set; this reader takes it as an INTEGER all
    // the same.
    Bytes c = fromHex("220106");
    EXPECT_EQ(E_ASN1_GetKCDSAPublicKey(&key, c.data(), 3), 1);
    EXPECT_EQ(hexOf(key.y), "06");
}

TEST(DerKcdsa, Signature) {
    Bytes r(20), s(20);
    for (int i = 0; i < 20; ++i) {
        r[(size_t)i] = (uint8_t)(i + 1);
        s[(size_t)i] = (uint8_t)(0xF0 - i);
    }
    const uint8_t* vals[2] = {r.data(), s.data()};
    // The bit counts tell the writer how long the values are and whether s needs a leading 00: 160
    // is a whole number of octets, so its top bit is set.
    int32_t bits[2] = {160, 160};
    // R is a BIT STRING of 2 + 1 + 20 = 23 octets and S an INTEGER of the same size because of its
    // leading 00. Content is 46 = 0x2e, and 48 with the outer header.
    EXPECT_EQ(E_ASN1_PutKCDSASign(vals, bits, nullptr), 48);
    Bytes out(48);
    ASSERT_EQ(E_ASN1_PutKCDSASign(vals, bits, out.data()), 48);
    EXPECT_EQ(toHex(out.data(), 5), "302e031500");
    EXPECT_EQ(toHex(out.data() + 5, 20), toHex(r));
    EXPECT_EQ(toHex(out.data() + 25, 3), "021500");
    EXPECT_EQ(toHex(out.data() + 28, 20), toHex(s));

    ENUM R, S;
    ENUM* rs[2] = {&R, &S};
    Exact in(out);
    ASSERT_EQ(E_ASN1_GetKCDSASign(rs, 2, in.data(), in.size()), 1);
    EXPECT_EQ(hexOf(R), toHex(r));
    EXPECT_EQ(hexOf(S), toHex(s));

    // R with a leading zero octet stays hLen octets on the wire.
    r[0] = 0;
    s[0] = 0x12;
    // 0x12 has 5 significant bits, so s has 5 + 19 * 8 = 157. Its top bit is clear, no 00 is
    // added, and the total drops from 48 to 47.
    bits[1] = 157;
    Bytes out2((size_t)E_ASN1_PutKCDSASign(vals, bits, nullptr));
    ASSERT_EQ(E_ASN1_PutKCDSASign(vals, bits, out2.data()), (int32_t)out2.size());
    EXPECT_EQ(out2.size(), 47u);
    EXPECT_EQ(toHex(out2.data(), 5), "302d031500");

    // A BIT STRING longer than any hash output is refused.
    Bytes longR = cat({{0x03, 0x42, 0x00}, Bytes(65, 0x11), {0x02, 0x01, 0x05}});
    // The BIT STRING length 0x42 is the count octet plus 65 data octets, one above a 512-bit hash
    // output.
    Bytes bad = seq(longR);
    Exact bi(bad);
    EXPECT_EQ(E_ASN1_GetKCDSASign(rs, 2, bi.data(), bi.size()), -1);
    // Tries each proper prefix of a valid signature, starting from the empty input.
    for (size_t cut = 0; cut < out.size(); ++cut) {
        Exact part(Bytes(out.begin(), out.begin() + (long)cut));
        EXPECT_EQ(E_ASN1_GetKCDSASign(rs, 2, part.data(), part.size()), -1) << cut;
    }
}

// ---------------------------------------------------------------- EC keys

TEST(DerEc, PrivateScalar) {
    ECKEY key;
    memset(&key, 0, sizeof key);
    // 163 bits: 21 octets.
    key.d = enumOf("0" + std::string(41, '7'));
    ASSERT_EQ(ENUM_GetFilledBitNum(&key.d), 163);
    // 163 bits need 21 octets, and the OCTET STRING header adds 2.
    EXPECT_EQ(E_ASN1_PutECDSAPrivateKey(&key, nullptr), 23);
    EXPECT_EQ(E_ASN1_GetECDSAPrivateKeyBytes(&key.d), 23);
    Bytes out(23);
    // The ECDH writer is mixed with the ECDSA reader on purpose: both families must share one
    // format.
    ASSERT_EQ(E_ASN1_PutECDHPrivateKey(&key, out.data()), 23);
    EXPECT_EQ(toHex(out.data(), 2), "0415");
    ENUM d;
    Exact in(out);
    ASSERT_EQ(E_ASN1_GetECDSAPrivateKey(&d, in.data(), in.size()), 1);
    EXPECT_EQ(hexOf(d), hexOf(key.d));
    // The octets beyond the stated length exist in the buffer, yet the reader has to go by the
    // length it was given. One octet too many is refused just below.
    EXPECT_EQ(E_ASN1_GetECDHPrivateKey(&d, in.data(), in.size() - 1), -1);
    Bytes longer = out;
    longer.push_back(0);
    Exact in2(longer);
    EXPECT_EQ(E_ASN1_GetECDHPrivateKey(&d, in2.data(), in2.size()), -1);

    // A whole number of octets: the capacity is one more than written.
    key.d = enumOf(std::string(42, 'f'));
    EXPECT_EQ(E_ASN1_PutECDSAPrivateKey(&key, nullptr), 23);
    // The results fit bits / 8 + 1 octets plus the header: 163 bits give 20 + 1 + 2 = 23, but 168
    // give 21 + 1 + 2 = 24 although 23 are written.
    EXPECT_EQ(E_ASN1_GetECDSAPrivateKeyBytes(&key.d), 24);
    key.d = enumOf("");
    // A zero scalar is written as an empty OCTET STRING, header only.
    EXPECT_EQ(E_ASN1_PutECDSAPrivateKey(&key, nullptr), 2);
    EXPECT_EQ(E_ASN1_GetECDSAPrivateKeyBytes(&key.d), 2);

    Bytes small = fromHex("040105");
    EXPECT_EQ(E_ASN1_GetECDSAPrivateKey(&d, small.data(), 3), 1);
    EXPECT_EQ(hexOf(d), "05");
    // Larger than the engine's largest curve.
    Bytes big = cat({{0x04, 31}, Bytes(31, 0x01)});
    // The length octet 31 matches the data, so the refusal is about size and not about the
    // structure.
    Exact bi(big);
    EXPECT_EQ(E_ASN1_GetECDSAPrivateKey(&d, bi.data(), bi.size()), -1);
    EXPECT_EQ(E_ASN1_GetECDSAPrivateKeyBytes(nullptr), 0);
    EXPECT_EQ(E_ASN1_PutECDSAPrivateKey(nullptr, out.data()), 0);
}

TEST(DerEc, PublicPoint) {
    ECKEY key;
    memset(&key, 0, sizeof key);
    Bytes point = cat({{0x04}, testBytesHex(42)});
    // The encoded point is held as one number. This keeps its length because the leading form
    // octet, 04 here, is not zero.
    key.encoded = enumOf(toHex(point));
    EXPECT_EQ(E_ASN1_GetECDSAPublicKeyBytes(&key), 46);
    Bytes out((size_t)E_ASN1_PutECDSAPublicKey(&key, nullptr));
    ASSERT_EQ(out.size(), 46u);
    ASSERT_EQ(E_ASN1_PutECDHPublicKey(&key, out.data()), 46);
    // 0x2c = 44 content octets: the unused-bits count 00 and the 43 octets of the point.
    EXPECT_EQ(toHex(out.data(), 3), "032c00");
    EXPECT_EQ(toHex(out.data() + 3, 43), toHex(point));
    ECKEY back;
    memset(&back, 0, sizeof back);
    Exact in(out);
    ASSERT_EQ(E_ASN1_GetECDHPublicKey(&back, in.data(), in.size()), 1);
    EXPECT_EQ(hexOf(back.encoded), toHex(point));
    EXPECT_EQ(E_ASN1_GetECDSAPublicKey(&back, in.data(), in.size() - 1), -1);
    // Compressed form.
    key.encoded = enumOf("03" + std::string(42, 'a'));
    // A form octet and 21 coordinate octets make 22; the count octet and the header bring that to
    // 25.
    EXPECT_EQ(E_ASN1_PutECDSAPublicKey(&key, nullptr), 25);
    EXPECT_EQ(E_ASN1_GetECDSAPublicKeyBytes(&key), 25);
    // Longer than any point of the engine's curves.
    Bytes big = cat({{0x03, 63, 0x00, 0x04}, Bytes(61, 0x01)});
    // 63 content octets are the count and a 62-octet point, so the element is complete and just
    // too long.
    Exact bi(big);
    EXPECT_EQ(E_ASN1_GetECDSAPublicKey(&back, bi.data(), bi.size()), -1);
}

// ---------------------------------------------------------------- signature values

// A signature value is read only in its DER form: each other encoding of the
// same numbers is refused by the reader itself, whatever verifies later.
const Bytes kSigR = fromHex("6b4e2f0c8a1d3e5f7091a2b3c4d5e6f708192a3b4c5d6e7f8091a2b3");
// Starts with e1, so its INTEGER needs a leading 00, while the first value starts with 6b and
// needs none. Between them the two values cover both cases.
const Bytes kSigS = fromHex("e1d2c3b4a5968778695a4b3c2d1e0f00112233445566778899aabbcc");

// Each variant becomes a test of its own under the variant's name, so a wrongly accepted form is
// named in the report.
class EcdsaSignatureForm : public ::testing::TestWithParam<qxtest::SignatureForm> {};

TEST_P(EcdsaSignatureForm, Refused) {
    ENUM r, s;
    ENUM* v[2] = {&r, &s};
    Exact in(GetParam().der);
    EXPECT_EQ(E_ASN1_GetENUM(v, 2, in.data(), in.size()), -1);
}

INSTANTIATE_TEST_SUITE_P(Variants, EcdsaSignatureForm,
                         ::testing::ValuesIn(qxtest::ecdsaSignatureVariants(kSigR, kSigS)),
                         [](const ::testing::TestParamInfo<qxtest::SignatureForm>& i) { return i.param.name; });

// A separate fixture is needed because the variant list and the reader differ: here the first
// value is a BIT STRING.
class KcdsaSignatureForm : public ::testing::TestWithParam<qxtest::SignatureForm> {};

TEST_P(KcdsaSignatureForm, Refused) {
    ENUM r, s;
    ENUM* v[2] = {&r, &s};
    Exact in(GetParam().der);
    EXPECT_EQ(E_ASN1_GetKCDSASign(v, 2, in.data(), in.size()), -1);
}

INSTANTIATE_TEST_SUITE_P(Variants, KcdsaSignatureForm,
                         ::testing::ValuesIn(qxtest::kcdsaSignatureVariants(kSigR, kSigS)),
                         [](const ::testing::TestParamInfo<qxtest::SignatureForm>& i) { return i.param.name; });

// The DER forms are read; openssl's own encoder (asn1parse -genconf) makes
// the same octets, and its negative INTEGER is what the variants refuse.
TEST(DerSignatureValue, DerFormsAsOpensslWritesThem) {
    const Bytes ecdsa = qxtest::ecdsaSignatureDer(kSigR, kSigS);
    ENUM r, s;
    ENUM* v[2] = {&r, &s};
    Exact e(ecdsa);
    ASSERT_EQ(E_ASN1_GetENUM(v, 2, e.data(), e.size()), 1);
    EXPECT_EQ(hexOf(r), toHex(kSigR));
    EXPECT_EQ(hexOf(s), toHex(kSigS));
    // Written back identically.
    Bytes out((size_t)E_ASN1_PutENUM(v, 2, nullptr));
    // Reading and writing back gives the same octets, which is possible because the reader accepts
    // a single encoding for a pair of numbers.
    ASSERT_EQ(E_ASN1_PutENUM(v, 2, out.data()), (int32_t)out.size());
    EXPECT_EQ(toHex(out), toHex(ecdsa));

    const Bytes kcdsa = qxtest::kcdsaSignatureDer(kSigR, kSigS);
    Exact k(kcdsa);
    ASSERT_EQ(E_ASN1_GetKCDSASign(v, 2, k.data(), k.size()), 1);
    EXPECT_EQ(hexOf(r), toHex(kSigR));
    EXPECT_EQ(hexOf(s), toHex(kSigS));

    qxtest::TempDir dir;
    // Has openssl build DER from a text description. The configuration and output files are
    // overwritten on each call, so the result is read into memory before returning.
    auto genconf = [&](const std::string& conf) {
        qxtest::writeFile(dir.file("c.cnf"), conf);
        std::string log;
        EXPECT_EQ(qxtest::openssl("asn1parse -genconf " + qxtest::shq(dir.file("c.cnf")) + " -noout -out " +
                                      qxtest::shq(dir.file("o.der")),
                                  &log),
                  0)
            << log;
        return qxtest::readFile(dir.file("o.der"));
    };
    // openssl adds the leading 00 to the second INTEGER by itself, which confirms the hand-built
    // form.
    EXPECT_EQ(toHex(genconf("asn1=SEQUENCE:sig\n[sig]\nr=INTEGER:0x" + toHex(kSigR) + "\ns=INTEGER:0x" + toHex(kSigS) +
                            "\n")),
              toHex(ecdsa));
    // The hex format makes openssl take the digits as raw octets; otherwise the text itself would
    // become the content.
    EXPECT_EQ(toHex(genconf("asn1=SEQUENCE:sig\n[sig]\nr=FORMAT:HEX,BITSTRING:" + toHex(kSigR) +
                            "\ns=INTEGER:0x" + toHex(kSigS) + "\n")),
              toHex(kcdsa));
    // The minus sign makes openssl encode the two's complement of the first value.
    const Bytes negative = genconf("asn1=SEQUENCE:sig\n[sig]\nr=INTEGER:-0x" + toHex(kSigR) + "\ns=INTEGER:0x" +
                                   toHex(kSigS) + "\n");
    // Stays false if no variant has that name, so renaming or removing it fails the test instead
    // of skipping the comparison.
    bool found = false;
    for (const auto& f : qxtest::ecdsaSignatureVariants(kSigR, kSigS))
        if (f.name == "FirstNegative") found = toHex(f.der) == toHex(negative);
    EXPECT_TRUE(found);
    Exact n(negative);
    // The signed reader tested earlier accepts negative INTEGERs, but for signature values a
    // negative number has to be refused.
    EXPECT_EQ(E_ASN1_GetENUM(v, 2, n.data(), n.size()), -1);
}

}  // namespace
