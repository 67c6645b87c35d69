// Extension envelope, extension list and the key extension value records:
// structure checks with their codes and messages, defaults and round trips,
// the BER reading of BOOLEAN flags, and the setters against known encodings.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "RAccessDescription.h"
#include "RAuthorityInfoAccessSyntax.h"
#include "RAuthorityKeyIdentifier.h"
#include "RBasicConstraints.h"
#include "RExtKeyUsageSyntax.h"
#include "RExtension.h"
#include "RExtensions.h"
#include "RGeneralName.h"
#include "RGeneralNames.h"
#include "TestUtil.h"
#include "VectorFile.h"
#include "ByteStringHex.h"

namespace {

using qxtest::hexOf;
using qxtest::hexv;
// Takes hex text, and the blanks in the literals only separate the fields for the reader. Plain
// text such as a host name goes to the ByteString constructor directly instead.
B514Q::ByteString bsOf(const std::string& h) {
    auto v = hexv(h);
    return B514Q::ByteString(v.data(), static_cast<long>(v.size()));
}
// Copies the error text of a record into a string, for searching and for failure messages.
std::string chain(SETCodeBase& r) { return std::string(static_cast<char*>(r.getErrorInfo())); }
// Reads the octets as a C string, so the result ends at the first zero octet; it is meant for OID
// text and names. The non-const reference accepts only getters that return a reference.
std::string text(B514Q::ByteString& b) { return std::string(static_cast<char*>(b)); }

// Inputs stay allocated for the whole run: records decoded by reference point into them.
std::deque<std::vector<uint8_t>> g_inputs;

// Decodes hex input into r and returns the record's own code, where 0 is success. With copy ==
// false the record refers to the caller's octets, so the input goes into g_inputs instead of a
// local vector that would be gone on return.
template <class R>
int decode(R& r, const std::string& h, bool copy = true) {
    // push_back on a deque leaves references to earlier elements valid, so records decoded before
    // this call keep their input.
    g_inputs.push_back(hexv(h));
    const auto& v = g_inputs.back();
    return r.fromASN1Object(v.data(), static_cast<int>(v.size()), copy);
}

// ---- Extension -----------------------------------------------------------

TEST(RExtension, CriticalDefaultsAndRoundTrips) {
    // The rows cover both layouts, with and without the critical component, and what happens to
    // the flag when it is written again.
    struct Case {
        const char* hex;
        bool critical;
        const char* reencoded;  // null: byte for byte
    } cases[] = {
        // two components: critical absent, FALSE
        {"300c 0603551d13 0405 30030101ff", false, nullptr},
        // explicit FALSE is accepted and dropped on re-encoding
        {"300f 0603551d13 010100 0405 30030101ff", false, "300c 0603551d13 0405 30030101ff"},
        // DER TRUE
        {"300f 0603551d13 0101ff 0405 30030101ff", true, nullptr},
        // BER TRUE: any non-zero octet is TRUE, and the flag is written back as read
        {"300f 0603551d13 010101 0405 30030101ff", true, nullptr},
        {"300f 0603551d13 010180 0405 30030101ff", true, nullptr},
        // an empty extnValue
        {"3007 0603551d13 0400", false, nullptr},
    };
    for (const auto& c : cases) {
        for (bool copy : {true, false}) {
            RExtension e;
            ASSERT_EQ(decode(e, c.hex, copy), 0) << c.hex << chain(e);
            // The OID octets 55 1d 13 read as follows: 0x55 is 85 = 2 * 40 + 5, which gives the
            // arcs 2 and 5, then 0x1d is 29 and 0x13 is 19.
            EXPECT_EQ(text(e.getExtensionID()), "2 5 29 19");
            EXPECT_EQ(e.getCritical(), c.critical) << c.hex;
            // A null reencoded expects the input itself. The explicit FALSE row loses the three
            // octets 010100, so its length drops from 0f to 0c.
            auto want = hexv(c.reencoded ? c.reencoded : c.hex);
            EXPECT_EQ(hexOf(e.toASN1Object()), qxtest::toHex(want)) << c.hex;
            EXPECT_EQ(e.getErrorCode(), 0);
        }
    }
}

// Uses one record twice. The second input has no critical component, so unless decoding resets the
// flag to its default, the TRUE of the first input would survive.
TEST(RExtension, DecodingAgainResetsCritical) {
    RExtension e;
    ASSERT_EQ(decode(e, "300f 0603551d13 0101ff 0405 30030101ff"), 0);
    EXPECT_TRUE(e.getCritical());
    ASSERT_EQ(decode(e, "3009 0603551d0f 0402 0300"), 0);
    EXPECT_FALSE(e.getCritical());
    EXPECT_EQ(text(e.getExtensionID()), "2 5 29 15");
    // The getter returns the content only, without the 0402 header of the OCTET STRING. The
    // content is not interpreted here.
    EXPECT_EQ(hexOf(e.getExtensionValue()), "0300");
    EXPECT_EQ(e.getErrorCode(), 0);
}

// With three components the middle one must be the BOOLEAN, so an OCTET STRING there gives 8. With
// two, the second is taken as extnValue at once, so a wrong tag there gives 11. Code 1 means that
// the outer SEQUENCE itself could not be read.
TEST(RExtension, StructureFailures) {
    struct Case {
        const char* hex;
        int code;
        const char* inChain;
    } cases[] = {
        {"3005 0603551d13", 2, "RExtension::fromASN1Object-asnSeq.getComponentCount()(2),The number of components is not 2 or 3."},
        {"3011 0603551d13 0101ff 0405 30030101ff 0400", 2, "The number of components is not 2 or 3."},
        {"3000", 2, "The number of components is not 2 or 3."},
        {"3013 0603551d13 0405 30030101ff 0405 30030101ff", 8, "-asnSeq(8),critical component is not ASN1_TAG_BOOLEAN."},
        {"300c 0603551d13 8005 30030101ff", 11, "-asnSeq(11),extnValue component is not ASN1_TAG_OCTETSTRING."},
        {"300f 0603551d13 0101ff 8005 30030101ff", 11, "extnValue component is not ASN1_TAG_OCTETSTRING."},
        {"300b 0203010203 0404 30020500", 5, "-m_extnID(5),extnID component is not ASN1_TAG_OID."},
        {"0403 010203", 1, "RExtension::fromASN1Object-asnSeq(1),"},
        {"300c 0603551d13 0405 3003", 1, "-asnSeq(1),"},  // declared length runs past the input
    };
    for (const auto& c : cases) {
        RExtension e;
        EXPECT_EQ(decode(e, c.hex, false), c.code) << c.hex;
        EXPECT_NE(chain(e).find(c.inChain), std::string::npos) << c.hex << ": " << chain(e);
        // The error text must begin with the entry of the record that was called.
        EXPECT_EQ(chain(e).find("[RExtension.cpp:"), 0u) << chain(e);
    }
}

TEST(RExtension, ConstructedExtnValueIsJoined) {
    // BER: extnValue as a constructed OCTET STRING of two segments
    RExtension e;
    // 2409 is the constructed form: the segments 04023003 and 04030101ff take 4 + 5 = 9 octets.
    // Their contents 3003 and 0101ff join to 30030101ff.
    ASSERT_EQ(decode(e, "3010 0603551d13 2409 04023003 04030101ff"), 0) << chain(e);
    EXPECT_EQ(hexOf(e.getExtensionValue()), "30030101ff");
    // Written back as one primitive OCTET STRING, so 2409 becomes 0405 and the outer length falls
    // from 10 to 0c.
    EXPECT_EQ(hexOf(e.toASN1Object()), "300c0603551d13040530030101ff");
}

// One extension is changed step by step, so each check also depends on what the earlier setters
// left in it.
TEST(RExtension, Setters) {
    RExtension e;
    EXPECT_FALSE(e.getCritical());
    ASSERT_EQ(e.setExtensionID("2 5 29 19"), 0);
    ASSERT_EQ(e.setCritical(true), 0);
    B514Q::ByteString bc = bsOf("30030101ff");
    ASSERT_EQ(e.setExtensionValue(bc), 0);
    // The length 0f is 5 octets of OID, 3 of BOOLEAN and 7 of OCTET STRING.
    EXPECT_EQ(hexOf(e.toASN1Object()), "300f0603551d130101ff040530030101ff");
    ASSERT_EQ(e.setCritical(false), 0);
    // FALSE is the default value and is left out, which takes 3 octets off the length.
    EXPECT_EQ(hexOf(e.toASN1Object()), "300c0603551d13040530030101ff");
    // OID text refused: code 1, the OID stays
    EXPECT_EQ(e.setExtensionID("19"), 1);
    EXPECT_NE(chain(e).find("RExtension::setExtensionID-m_extnID(1),"), std::string::npos) << chain(e);
    // OID text may be written with dots or with blanks; the getter gives it back with blanks.
    B514Q::ByteString oid("1.3.6.1.5.5.7.1.1");
    EXPECT_EQ(text(e.getExtensionID()), "2 5 29 19");
    ASSERT_EQ(e.setExtensionID(oid), 0);
    EXPECT_EQ(text(e.getExtensionID()), "1 3 6 1 5 5 7 1 1");
    // a fresh extension writes its empty members; its OID cannot be read as text
    RExtension empty;
    // Both mandatory members are written with length zero and critical is left out, so encoding
    // alone does not reveal that nothing was set.
    EXPECT_EQ(hexOf(empty.toASN1Object()), "300406000400");
    EXPECT_EQ(empty.getExtensionID().getLength(), 0);
    EXPECT_EQ(empty.getErrorCode(), 1);
    EXPECT_NE(chain(empty).find("RExtension::getExtensionID-m_extnID(1),"), std::string::npos) << chain(empty);
    // a tag that cannot be written makes the encoding fail with an empty output
    e.setImplicit(-1, 0x80);
    // The OID and the value of e are valid at this point, so code 4 comes from the tag alone.
    EXPECT_EQ(e.toASN1Object().getLength(), 0);
    EXPECT_EQ(e.getErrorCode(), 4);
    EXPECT_NE(chain(e).find("RExtension::toASN1Object-asnSeq(4),"), std::string::npos) << chain(e);
}

// Elements enter the list either as records, which are encoded on the way in, or as ready-made
// octets.
TEST(RExtensions, AddGetAndOrder) {
    RExtensions list;
    EXPECT_EQ(hexOf(list.toASN1Object()), "3000") << "an empty list is written";
    RExtension a, b;
    a.setExtensionID("2.5.29.19");
    B514Q::ByteString v1 = bsOf("3000");
    a.setExtensionValue(v1);
    b.setExtensionID("2.5.29.15");
    b.setCritical(true);
    B514Q::ByteString v2 = bsOf("03020780");
    b.setExtensionValue(v2);
    ASSERT_EQ(list.add(&a), 0);
    ASSERT_EQ(list.add(&b), 0);
    // This element is already encoded and goes through the overload that takes octets.
    B514Q::ByteString raw = bsOf("30090603551d0e0402 0400");
    ASSERT_EQ(list.add(raw), 0);
    ASSERT_EQ(list.count(), 3);
    // get returns the whole encoded element, identifier and length included.
    EXPECT_EQ(hexOf(list.get(1)), "300e0603551d0f0101ff040403020780");
    EXPECT_EQ(list.getErrorCode(), 0);
    // The elements take 11 + 16 + 11 = 38 octets, which is the 26 in the header. They stand in the
    // order in which they were added.
    EXPECT_EQ(hexOf(list.toASN1Object()),
              "3026" "30090603551d1304023000" "300e0603551d0f0101ff040403020780" "30090603551d0e04020400");
    RExtensions again;
    B514Q::ByteString all = list.toASN1Object();
    ASSERT_EQ(again.fromASN1Object(all), 0);
    EXPECT_EQ(again.count(), 3);
    // The valid indexes are 0 to 2. The first one past the end gives an empty result and code 2.
    EXPECT_EQ(again.get(3).getLength(), 0);
    EXPECT_EQ(again.getErrorCode(), 2);
    // an extension that fails to encode is not appended: 1 with label "data"
    RExtension broken;
    broken.setImplicit(-1, 0x80);
    EXPECT_EQ(list.add(&broken), 1);
    EXPECT_NE(chain(list).find("RExtensions::add-data(1),"), std::string::npos) << chain(list);
    EXPECT_EQ(list.count(), 3);
}

// ---- BasicConstraints ----------------------------------------------------

TEST(RBasicConstraints, DefaultsMasksAndRoundTrips) {
    // mask tells which fields were present, not what they hold: 0x01 for cA and 0x02 for the
    // pathLen. An explicit FALSE therefore gives mask 0x01 with ca false, and an empty SEQUENCE
    // gives mask 0 with the same ca.
    struct Case {
        const char* hex;
        unsigned char mask;
        bool ca;
        long pathLen;  // -2: not checked
        const char* reencoded;
    } cases[] = {
        {"3000", 0x00, false, -2, "3000"},
        {"3003 010100", 0x01, false, -2, "3003010100"},
        {"3003 020100", 0x02, false, 0, "3000"},  // a pathLen without cA is dropped
        {"3006 0101ff 020100", 0x03, true, 0, "30060101ff020100"},
        {"3003 0101ff", 0x01, true, -2, "30030101ff"},
        {"3007 0101ff 02020100", 0x03, true, 256, "30070101ff02020100"},
        // BER TRUE (0x01): the pathLen is kept and written
        {"3006 010101 020103", 0x03, true, 3, "3006010101020103"},
        // unknown components are kept and written back
        {"3005 0500 020101", 0x00, false, -2, "30050500020101"},
        {"3008 0101ff 020105 0500", 0x03, true, 5, "30080101ff0201050500"},
    };
    for (const auto& c : cases) {
        for (bool copy : {true, false}) {
            RBasicConstraints bc;
            ASSERT_EQ(decode(bc, c.hex, copy), 0) << c.hex << chain(bc);
            // In the row 3005 0500 020101 the INTEGER comes after an unknown component and is not
            // taken as pathLen, so the mask stays 0 although the octets are kept.
            EXPECT_EQ(bc.getBitMask(), c.mask) << c.hex;
            EXPECT_EQ(bc.getCA(), c.ca) << c.hex;
            if (c.pathLen != -2) {
                // The content is read as a big-endian number: 0100 is 1 * 256 + 0 = 256. The
                // getter works without cA too, although that pathLen is not written back.
                EXPECT_EQ(bc.getIntPathLenConstraint(), c.pathLen) << c.hex;
            }
            EXPECT_EQ(hexOf(bc.toASN1Object()), qxtest::toHex(hexv(c.reencoded))) << c.hex;
        }
    }
}

TEST(RBasicConstraints, SettersAndIntegerGetters) {
    RBasicConstraints bc;
    EXPECT_FALSE(bc.getCA());
    bc.setCA(false);
    bc.setPathLenConstraint(3);
    EXPECT_EQ(bc.getBitMask(), 0x03);
    // The explicit FALSE is written here, unlike the critical flag of an Extension, while the
    // pathLen is held back because cA is not TRUE.
    EXPECT_EQ(hexOf(bc.toASN1Object()), "3003010100");
    bc.setCA(true);
    // The 3 stored earlier appears now, so encoding had only skipped the pathLen and not erased
    // it.
    EXPECT_EQ(hexOf(bc.toASN1Object()), "30060101ff020103");
    // The argument is the plain magnitude, without a sign octet. 0x80 has its top bit set, so the
    // INTEGER is written as 02020080 to stay positive, and the getter removes the zero again.
    B514Q::ByteString big = bsOf("80");
    ASSERT_EQ(bc.setPathLenConstraint(big), 0);
    EXPECT_EQ(hexOf(bc.toASN1Object()), "30070101ff02020080");
    EXPECT_EQ(hexOf(bc.getPathLenConstraint()), "80");
    EXPECT_EQ(bc.getIntPathLenConstraint(), 128);
    // nothing to store: refused, the old value stays
    B514Q::ByteString none;
    // An INTEGER needs at least one content octet, so an empty value is refused with 1.
    EXPECT_EQ(bc.setPathLenConstraint(none), 1);
    EXPECT_NE(chain(bc).find("RBasicConstraints::setPathLenConstraint-m_pathLenConstraint(1),"), std::string::npos);
    EXPECT_EQ(bc.getIntPathLenConstraint(), 128);
    // a value of more than 32 bits is reported, and its octets stay available
    RBasicConstraints wide;
    ASSERT_EQ(decode(wide, "300a 0101ff 02050102030405"), 0);
    // -1 also is a possible value, as the last case below shows, so a caller has to look at
    // getErrorCode() to tell a failure from a real -1.
    EXPECT_EQ(wide.getIntPathLenConstraint(), -1);
    EXPECT_EQ(wide.getErrorCode(), 1);
    EXPECT_NE(chain(wide).find("RBasicConstraints::getIntPathLenConstraint-m_pathLenConstraint(1),"), std::string::npos)
        << chain(wide);
    EXPECT_EQ(hexOf(wide.getPathLenConstraint()), "0102030405");
    // A successful getPathLenConstraint clears the code that the failed integer getter had set.
    EXPECT_EQ(wide.getErrorCode(), 0);
    // a negative value is returned without complaint
    RBasicConstraints neg;
    ASSERT_EQ(decode(neg, "3006 0101ff 0201ff"), 0);
    EXPECT_EQ(hexOf(neg.getPathLenConstraint()), "ff");
    EXPECT_EQ(neg.getErrorCode(), 0);
    EXPECT_EQ(neg.getIntPathLenConstraint(), -1);
    EXPECT_EQ(neg.getErrorCode(), 0) << "-1 read from the value itself";
}

// The same record is reused throughout; a failed decoding does not keep the next one from
// succeeding.
TEST(RBasicConstraints, Failures) {
    RBasicConstraints bc;
    EXPECT_EQ(decode(bc, "0400"), 1);
    // The header declares three octets but only two follow, so the SEQUENCE cannot be read.
    EXPECT_EQ(decode(bc, "3003 0101"), 1);
    EXPECT_EQ(decode(bc, "3004 0101ff 0400"), 0) << "unknown components are ignored";
    // a BOOLEAN without content octet reads FALSE and is written back as read
    ASSERT_EQ(decode(bc, "3002 0100"), 0);
    // The bit records that a BOOLEAN was there, even though it has no content to give a value.
    EXPECT_EQ(bc.getBitMask(), 0x01);
    EXPECT_FALSE(bc.getCA());
    EXPECT_EQ(hexOf(bc.toASN1Object()), "30020100");
    bc.setImplicit(-1, 0x80);
    EXPECT_EQ(bc.toASN1Object().getLength(), 0);
    // The code for a failed encoding depends on the class: 3 here, 4 for an Extension.
    EXPECT_EQ(bc.getErrorCode(), 3);
}

// ---- ExtKeyUsageSyntax ---------------------------------------------------

TEST(RExtKeyUsageSyntax, OidTextAccess) {
    // Both spellings of an OID are accepted by add, with blanks or with dots, and both read back
    // with blanks.
    RExtKeyUsageSyntax eku;
    ASSERT_EQ(eku.add("1 3 6 1 5 5 7 3 2"), 0);
    B514Q::ByteString server("1.3.6.1.5.5.7.3.1");
    ASSERT_EQ(eku.add(server), 0);
    EXPECT_EQ(eku.count(), 2);
    EXPECT_EQ(text(eku.getOid(0)), "1 3 6 1 5 5 7 3 2");
    EXPECT_EQ(text(eku.get(1)), "1 3 6 1 5 5 7 3 1") << "get(int) gives the text too";
    EXPECT_EQ(eku.getErrorCode(), 0);
    unsigned char* p = nullptr;
    int len = 0;
    // This overload of get gives the encoded element, while get(int) gives the text.
    // 06082b06010505070302 starts with identifier and length; then 2b is 43 = 1 * 40 + 3, the arcs
    // 1 and 3.
    ASSERT_EQ(eku.get(0, &p, &len), 0);
    EXPECT_EQ(qxtest::toHex(p, static_cast<size_t>(len)), "06082b06010505070302");
    // Two elements of 10 octets each make the length 14.
    EXPECT_EQ(hexOf(eku.toASN1Object()), "3014" "06082b06010505070302" "06082b06010505070301");

    // Index 2 is one past the last element. The result is empty and code 1 marks the index as the
    // cause.
    EXPECT_EQ(eku.getOid(2).getLength(), 0);
    EXPECT_EQ(eku.getErrorCode(), 1);
    EXPECT_NE(chain(eku).find("RExtKeyUsageSyntax::getOid-m_sequence(1),"), std::string::npos) << chain(eku);
    // The result is not used because only the error counts. The text names getOid, which shows
    // that get(int) passes through it.
    eku.get(-1);
    EXPECT_EQ(eku.getErrorCode(), 1);
    EXPECT_NE(chain(eku).find("RExtKeyUsageSyntax::getOid-m_sequence(1),"), std::string::npos);

    // An OID needs at least two arcs, so "5" cannot be encoded and the list keeps its two
    // elements.
    EXPECT_EQ(eku.add("5"), 1);
    EXPECT_NE(chain(eku).find("RExtKeyUsageSyntax::add-oid(1),"), std::string::npos) << chain(eku);
    EXPECT_EQ(eku.count(), 2);
}

TEST(RExtKeyUsageSyntax, ElementsThatAreNoOid) {
    RExtKeyUsageSyntax eku;
    // The NULL is accepted while decoding and counted as an element. It is refused only when
    // getOid is asked for it.
    ASSERT_EQ(decode(eku, "3007 0603551d25 0500"), 0);
    EXPECT_EQ(eku.count(), 2);
    EXPECT_EQ(text(eku.getOid(0)), "2 5 29 37");
    EXPECT_EQ(eku.getOid(1).getLength(), 0);
    // The getOid codes separate the causes: 1 for the index, 2 for an element that is not an OID,
    // 3 for an OID that cannot be turned into text.
    EXPECT_EQ(eku.getErrorCode(), 2);
    EXPECT_NE(chain(eku).find("RExtKeyUsageSyntax::getOid-oid(2),"), std::string::npos) << chain(eku);
    // an OID whose last sub-identifier is cut cannot be rendered
    ASSERT_EQ(decode(eku, "3004 060255 8f"), 0);
    // 0x8f has its top bit set, which says that another octet of the same arc follows, but the
    // content ends there.
    EXPECT_EQ(eku.getOid(0).getLength(), 0);
    EXPECT_EQ(eku.getErrorCode(), 3);
    // an empty list is accepted and written
    ASSERT_EQ(decode(eku, "3000"), 0);
    // Decoding replaces the former content, so nothing of the earlier list is left.
    EXPECT_EQ(eku.count(), 0);
    EXPECT_EQ(hexOf(eku.toASN1Object()), "3000");
}

// ---- AuthorityKeyIdentifier ----------------------------------------------

TEST(RAuthorityKeyIdentifier, FieldsMasksAndRoundTrips) {
    // The mask has 0x01 for keyIdentifier, 0x02 for authorityCertIssuer and 0x04 for
    // authorityCertSerialNumber. Issuer and serial go together, so a successful row has both bits
    // or neither: 0x06 or 0x07 with them, 0x00 or 0x01 without.
    struct Case {
        const char* hex;
        int code;
        unsigned char mask;
        const char* keyId;
        const char* reencoded;  // null: byte for byte
    } cases[] = {
        {"3006 8004 01020304", 0, 0x01, "01020304", nullptr},
        {"3000", 0, 0x00, "", nullptr},
        // issuer (a dNSName) and serial
        {"3011 8002 abcd a107 8205 612e746573 8202 0080", 0, 0x07, "abcd", nullptr},
        {"300f a107 8205 612e746573 8204 01020304", 0, 0x06, "", nullptr},
        // [1] as an EXPLICIT wrapper around the SEQUENCE OF: re-encoded IMPLICIT
        {"300e a109 3007 8205 612e746573 820101", 0, 0x06, "", "300c a107 8205 612e746573 820101"},
        // keyIdentifier as a constructed [0] around an OCTET STRING: kept as read
        {"3006 a004 0402 abcd", 0, 0x01, "abcd", nullptr},
        // a universal first component: no field takes it, it is kept and written back
        {"3004 0402 abcd", 0, 0x00, "", nullptr},
        // fields out of order: only [1] is found, then the pair check fails
        {"3010 a107 8205 612e746573 8002 abcd 820101", 4, 0, "", nullptr},
        {"3009 a107 8205 612e746573", 4, 0, "", nullptr},
        {"3003 820101", 4, 0, "", nullptr},
        {"0400", 1, 0, "", nullptr},
    };
    for (const auto& c : cases) {
        for (bool copy : {true, false}) {
            RAuthorityKeyIdentifier aki;
            int rc = decode(aki, c.hex, copy);
            EXPECT_EQ(rc, c.code) << c.hex << chain(aki);
            // Code 4 is the pair rule. In the out-of-order row the issuer is found, but the [0]
            // after it stops the search, so the serial behind that is missed and the issuer counts
            // as alone.
            if (rc == 4) {
                EXPECT_NE(chain(aki).find("RAuthorityKeyIdentifier::fromASN1Object-authorityCertIssuer and "
                                          "authorityCertSerialNumber(4),authorityCertIssuer and "
                                          "authorityCertSerialNumber shall both be present or both be absent"),
                          std::string::npos)
                    << chain(aki);
            }
            // After a failed decoding the fields have no defined expectation, so the getters are
            // checked for successful rows only.
            if (rc != 0) continue;
            EXPECT_EQ(aki.getBitMask(), c.mask) << c.hex;
            EXPECT_EQ(hexOf(aki.getKeyIdentifier()), c.keyId) << c.hex;
            // The row with the EXPLICIT wrapper loses the inner header 3007, so a109 becomes a107
            // and the outer length goes from 0e to 0c.
            EXPECT_EQ(hexOf(aki.toASN1Object()), qxtest::toHex(hexv(c.reencoded ? c.reencoded : c.hex))) << c.hex;
            if (c.mask & 0x02) {
                // ASSERT and not EXPECT, because get(0) on the next line needs an element to be
                // there.
                ASSERT_EQ(aki.getAuthorityCertIssuer()->count(), 1);
                RGeneralName g(aki.getAuthorityCertIssuer()->get(0));
                // The five octets 61 2e 74 65 73 are the text "a.tes".
                EXPECT_EQ(text(g.getDNSName()), "a.tes");
            }
        }
    }
}

TEST(RAuthorityKeyIdentifier, SerialNumberGetters) {
    RAuthorityKeyIdentifier aki;
    ASSERT_EQ(decode(aki, "300d a107 8205 612e746573 82020080"), 0);
    // The content is 0080, whose zero octet only keeps the number positive. The getter leaves it
    // out, and the integer getter reads 128.
    EXPECT_EQ(hexOf(aki.getAuthorityCertSerialNumber()), "80");
    EXPECT_EQ(aki.getErrorCode(), 0);
    EXPECT_EQ(aki.getIntAuthorityCertSerialNumber(), 128);
    // Here the same octet stands without the leading zero, so the INTEGER is negative. The octets
    // are still returned, but with code 1; a negative pathLen in RBasicConstraints is returned
    // without any code.
    ASSERT_EQ(decode(aki, "300c a107 8205 612e746573 820180"), 0);
    EXPECT_EQ(hexOf(aki.getAuthorityCertSerialNumber()), "80");
    EXPECT_EQ(aki.getErrorCode(), 1);
    EXPECT_NE(chain(aki).find("RAuthorityKeyIdentifier::getAuthorityCertSerialNumber-m_authorityCertSerialNumber(1),"
                              "Serial Number is Negative"),
              std::string::npos)
        << chain(aki);
    // more than 32 bits: reported, octets available
    ASSERT_EQ(decode(aki, "3013 a107 8205 612e746573 8208 0102030405060708"), 0);
    // Eight octets do not fit in 32 bits, so -1 is a failure mark here and comes with code 1.
    // Reading the octets afterwards succeeds and sets the code back to 0.
    EXPECT_EQ(aki.getIntAuthorityCertSerialNumber(), -1);
    EXPECT_EQ(aki.getErrorCode(), 1);
    EXPECT_EQ(hexOf(aki.getAuthorityCertSerialNumber()), "0102030405060708");
    EXPECT_EQ(aki.getErrorCode(), 0);
}

TEST(RAuthorityKeyIdentifier, SettersAndPairRule) {
    RGeneralName dns;
    B514Q::ByteString host("ca.example");
    ASSERT_EQ(dns.setDNSName(host), 0);
    RGeneralNames issuer;
    ASSERT_EQ(issuer.add(&dns), 0);

    RAuthorityKeyIdentifier onlyIssuer;
    // The setter accepts an issuer alone, since the serial may be set later. The pair rule is
    // applied when the record is encoded, which then gives an empty result and code 4.
    ASSERT_EQ(onlyIssuer.setAuthorityCertIssuer(&issuer), 0);
    EXPECT_EQ(onlyIssuer.getBitMask(), 0x02);
    EXPECT_EQ(onlyIssuer.toASN1Object().getLength(), 0);
    EXPECT_EQ(onlyIssuer.getErrorCode(), 4);
    EXPECT_NE(chain(onlyIssuer).find("RAuthorityKeyIdentifier::toASN1Object-authorityCertIssuer and "
                                     "authorityCertSerialNumber(4)"),
              std::string::npos)
        << chain(onlyIssuer);

    RAuthorityKeyIdentifier aki;
    B514Q::ByteString kid = bsOf("0102");
    ASSERT_EQ(aki.setKeyIdentifier(kid), 0);
    ASSERT_EQ(aki.setAuthorityCertIssuer(&issuer), 0);
    // The serial is given as a magnitude. 0x8f has its top bit set, so it is written with a
    // leading zero as 8203008f12.
    B514Q::ByteString serial = bsOf("8f12");
    ASSERT_EQ(aki.setAuthorityCertSerialNumber(serial), 0);
    EXPECT_EQ(aki.getBitMask(), 0x07);
    // The fields take 4 + 14 + 5 = 23 octets, which is 17 in hex. a10c covers the 2 octets of the
    // dNSName header and the 10 characters of ca.example.
    EXPECT_EQ(hexOf(aki.toASN1Object()), "3017" "80020102" "a10c820a63612e6578616d706c65" "8203008f12");
    EXPECT_EQ(aki.getErrorCode(), 0);
    // The integer overload replaces the former serial. 7 needs one content octet, so the total
    // falls by two, from 17 to 15.
    ASSERT_EQ(aki.setAuthorityCertSerialNumber(7), 0);
    EXPECT_EQ(hexOf(aki.toASN1Object()), "3015" "80020102" "a10c820a63612e6578616d706c65" "820107");
    // nothing to store: refused, the serial stays
    B514Q::ByteString none;
    // An empty value is refused with 1, as for the pathLen of RBasicConstraints.
    EXPECT_EQ(aki.setAuthorityCertSerialNumber(none), 1);
    EXPECT_EQ(aki.getIntAuthorityCertSerialNumber(), 7);

    // what we write, openssl reads
    qxtest::TempDir dir;
    B514Q::ByteString der = aki.toASN1Object();
    qxtest::writeFile(dir.file("aki.der"), std::vector<uint8_t>(der.getBuffer(), der.getBuffer() + der.getLength()));
    std::string out;
    ASSERT_EQ(qxtest::openssl("asn1parse -inform DER -in " + dir.file("aki.der"), &out), 0) << out;
    // asn1parse prints context-specific tags as "cont [ n ]", so the three lines show that each
    // field carries its own tag.
    EXPECT_NE(out.find("cont [ 0 ]"), std::string::npos) << out;
    EXPECT_NE(out.find("cont [ 1 ]"), std::string::npos) << out;
    EXPECT_NE(out.find("cont [ 2 ]"), std::string::npos) << out;
}

// ---- AccessDescription and AuthorityInfoAccessSyntax ---------------------

TEST(RAccessDescription, StructureAndSetters) {
    // The codes tell which check failed: 2 for the count, 5 for the tag of accessMethod, 7 for a
    // location that the general name decoder refuses. Row one is the only good one and must come
    // back octet for octet.
    struct Case {
        const char* hex;
        int code;
        const char* inChain;
    } cases[] = {
        {"3014 06082b06010505073001 8608 687474703a2f2f61", 0, ""},
        {"3016 06082b06010505073001 8608 687474703a2f2f61 0500", 2, "-asnSeq(2),The number of components is not 2."},
        {"300a 06082b06010505073001", 2, "The number of components is not 2."},
        {"3010 1304 61626364 8608 687474703a2f2f61", 5, "-asnSeq(5),accessMethod component is not ASN1_TAG_OID."},
        {"3010 06082b06010505073001 a304 3002 0500", 7, "RAccessDescription::fromASN1Object-m_accessLocation(7),"},
        {"300f 06082b06010505073001 1603 616263", 7, "-m_accessLocation(7),"},
    };
    for (const auto& c : cases) {
        RAccessDescription ad;
        EXPECT_EQ(decode(ad, c.hex, false), c.code) << c.hex << chain(ad);
        // inChain is examined for failing rows only, and the getters below run only for a record
        // that was decoded.
        if (c.code) {
            EXPECT_NE(chain(ad).find(c.inChain), std::string::npos) << chain(ad);
            continue;
        }
        EXPECT_EQ(text(ad.getAccessMethod()), "1 3 6 1 5 5 7 48 1");
        EXPECT_EQ(text(ad.getAccessLocation()->getUniformResourceIdentifier()), "http://a");
        EXPECT_EQ(hexOf(ad.toASN1Object()), qxtest::toHex(hexv(c.hex)));
    }

    RAccessDescription built;
    ASSERT_EQ(built.setAccessMethod("1.3.6.1.5.5.7.48.2"), 0);
    RGeneralName uri;
    B514Q::ByteString u("http://ca.test/ca.cer");
    ASSERT_EQ(uri.setUniformResourceIdentifier(u), 0);
    ASSERT_EQ(built.setAccessLocation(&uri), 0);
    // The URI has 21 characters, 15 in hex. With its 2-octet header and the 10 octets of the OID
    // this makes 33, the 21 in the outer header.
    EXPECT_EQ(hexOf(built.toASN1Object()), "3021" "06082b06010505073002" "8615" "687474703a2f2f63612e746573742f63612e636572");
    // Text that is no OID is refused with 1, and the method set before stays.
    EXPECT_EQ(built.setAccessMethod("x"), 1);
    EXPECT_EQ(text(built.getAccessMethod()), "1 3 6 1 5 5 7 48 2");
    // a location with nothing chosen fails the encoding; a successful
    // getAccessMethod leaves that error code as it was
    RAccessDescription fresh;
    EXPECT_EQ(fresh.toASN1Object().getLength(), 0);
    EXPECT_EQ(fresh.getErrorCode(), 2);
    EXPECT_NE(chain(fresh).find("RAccessDescription::toASN1Object-m_accessLocation(2),"), std::string::npos);
    B514Q::ByteString m("1 3 6 1 5 5 7 48 1");
    ASSERT_EQ(fresh.setAccessMethod(m), 0);
    EXPECT_EQ(text(fresh.getAccessMethod()), "1 3 6 1 5 5 7 48 1");
    // The 2 is left over from the failed encoding above, so after this getter the code says
    // nothing about the getter itself.
    EXPECT_EQ(fresh.getErrorCode(), 2);

    RAuthorityInfoAccessSyntax aia;
    ASSERT_EQ(aia.add(&built), 0);
    B514Q::ByteString raw = bsOf("3014 06082b06010505073001 8608 687474703a2f2f61");
    ASSERT_EQ(aia.add(raw), 0);
    EXPECT_EQ(aia.count(), 2);
    // Builds a record straight from the encoded element; the next line checks the code because a
    // constructor returns none.
    RAccessDescription second(aia.get(1));
    ASSERT_EQ(second.getErrorCode(), 0);
    EXPECT_EQ(text(second.getAccessMethod()), "1 3 6 1 5 5 7 48 1");
    // fresh has a method by now but still no location, so it cannot be encoded and the list stays
    // at two elements.
    EXPECT_EQ(aia.add(&fresh), 1);
    EXPECT_NE(chain(aia).find("RAuthorityInfoAccessSyntax::add-data(1),"), std::string::npos) << chain(aia);
    EXPECT_EQ(aia.count(), 2);
}

// An Extension read without a tag of its own takes its SEQUENCE under a
// constructed identifier only: under a primitive one of another class it
// would be written back as a constructed [n], which reads as an EXPLICIT
// wrapper. Under a constructed [n] it reads as that wrapper and writes it
// back.
TEST(RExtension, OuterIdentifierReadsBack) {
    // The body has 11 octets: 5 for the OID and 6 for the OCTET STRING. This is the 0b placed
    // after the identifier in the loop.
    const std::string body = "0603551d0e040404020102";  // subjectKeyIdentifier, no critical flag
    struct Case {
        const char* id;
        int code;
    } cases[] = {{"30", 0}, {"10", 1}, {"80", 1}, {"97", 1}, {"40", 1}, {"c0", 1}};
    // 30 is SEQUENCE with the constructed bit 0x20 and 10 is the same tag without it. The other
    // four are primitive identifiers of the context, application and private classes. Only the
    // first may be accepted.
    for (const Case& c : cases) {
        auto der = hexv(std::string(c.id) + "0b" + body);
        RExtension e;
        EXPECT_EQ(e.fromASN1Object(der.data(), static_cast<int>(der.size()), true), c.code) << c.id << chain(e);
        if (c.code != 0) {
            EXPECT_NE(chain(e).find("RExtension::fromASN1Object-asnSeq(1),"), std::string::npos) << chain(e);
            continue;
        }
        EXPECT_EQ(hexOf(e.toASN1Object()), hexOf(der));
    }
    // The wrapper holds the whole inner SEQUENCE, 2 + 11 = 13 octets, hence a00d.
    auto wrapped = hexv("a00d300b" + body);
    RExtension w;
    ASSERT_EQ(w.fromASN1Object(wrapped.data(), static_cast<int>(wrapped.size()), true), 0) << chain(w);
    EXPECT_EQ(hexOf(w.toASN1Object()), hexOf(wrapped));
    RExtension again;
    // Decodes the output once more, to show that the wrapper neither disappears nor doubles on a
    // second pass.
    ASSERT_EQ(again.fromASN1Object(w.toASN1Object()), 0) << chain(again);
    EXPECT_EQ(hexOf(again.toASN1Object()), hexOf(wrapped));
}

}  // namespace
