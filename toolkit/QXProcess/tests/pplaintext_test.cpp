// PPlainText: the list of text items the exported functions pass as one DER
// value. The openssl command line reads what we write and writes what we read.
#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "ASN1Sequence.h"
#include "PPlainText.h"
#include "RPlainText.h"
#include "TestUtil.h"
#include "VectorFile.h"
#include "ByteStringHex.h"

// Allocation failure on demand: the next nothrow allocation of exactly the
// armed size returns null (scalar and array forms armed separately).
static std::size_t g_failScalarSize = 0;
static std::size_t g_failArraySize = 0;

void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    if (g_failScalarSize != 0 && n == g_failScalarSize) {
        g_failScalarSize = 0;
        return nullptr;
    }
    try {
        return ::operator new(n);
    } catch (...) {
        return nullptr;
    }
}

void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    if (g_failArraySize != 0 && n == g_failArraySize) {
        g_failArraySize = 0;
        return nullptr;
    }
    try {
        return ::operator new[](n);
    } catch (...) {
        return nullptr;
    }
}

namespace {

B514Q::ByteString bsOf(const std::string& hex) {
    std::string clean;
    for (char c : hex)
        if (c != ' ') clean += c;
    auto v = qxtest::fromHex(clean);
    return B514Q::ByteString(v.data(), static_cast<long>(v.size()));
}
using qxtest::hexOf;
std::string str(const B514Q::ByteString& b) { return std::string(reinterpret_cast<char*>(b.getBuffer()), b.getLength()); }
std::string info(PPlainText& p) { return static_cast<char*>(p.getErrorInfo()); }

TEST(PPlainText, NewListAndEmptyEncoding) {
    PPlainText p;
    EXPECT_EQ(p.count(), 0);
    EXPECT_EQ(p.getChar(0), 0);
    EXPECT_EQ(p.getInt(0), 0);
    p.clear();
    EXPECT_EQ(p.get(0).getLength(), 0);
    EXPECT_EQ(p.getErrorCode(), 1);
    EXPECT_NE(info(p).find("PPlainText::get-m_pText(1),The plainText is empty."), std::string::npos) << info(p);
    EXPECT_EQ(hexOf(p.toASN1Object()), "3000");
    EXPECT_EQ(p.getErrorCode(), 1);  // never reset by a success
    EXPECT_EQ(p.get(0).getLength(), 0);
    EXPECT_EQ(p.getErrorCode(), 2);
    EXPECT_NE(info(p).find("PPlainText::get-m_pText(2),[RPlainText.cpp:"), std::string::npos) << info(p);
}

TEST(PPlainText, KnownListAndReading) {
    PPlainText p;
    EXPECT_EQ(p.add("abc"), 0);
    B514Q::ByteString b = bsOf("0102");
    EXPECT_EQ(p.add(b), 0);
    EXPECT_EQ(p.add(-5), 0);
    B514Q::ByteString der = p.toASN1Object();
    EXPECT_EQ(hexOf(der), "300d04036162630402010204022d35");

    PPlainText q;
    EXPECT_EQ(q.fromASN1Object(der), 0);
    EXPECT_EQ(q.count(), 3);
    EXPECT_EQ(q.getInt(2), -5);
    EXPECT_EQ(q.getChar(0), 'a');
    EXPECT_EQ(hexOf(q.get(1)), "0102");
    EXPECT_EQ(q.getErrorCode(), 0);
    EXPECT_EQ(q.get(3).getLength(), 0);
    EXPECT_EQ(q.getErrorCode(), 2);
    EXPECT_NE(info(q).find("PPlainText::get-m_pText(2),[RPlainText.cpp:"), std::string::npos);
    EXPECT_NE(info(q).find("RPlainText::get-m_SEQ(1),"), std::string::npos) << info(q);
    EXPECT_EQ(q.getChar(3), 0);
    EXPECT_EQ(q.getInt(3), 0);
}

TEST(PPlainText, AddForms) {
    PPlainText p;
    EXPECT_EQ(p.add('x'), 0);
    EXPECT_EQ(p.add(static_cast<unsigned char>(0)), 0);
    EXPECT_EQ(p.add(2147483647), 0);
    EXPECT_EQ(p.add(-9223372036854775807L - 1), 0);
    EXPECT_EQ(p.add(static_cast<unsigned char*>(nullptr), 5), 0);
    unsigned char raw[3] = {0, 1, 2};
    EXPECT_EQ(p.add(raw, 3), 0);
    EXPECT_EQ(p.add(raw, -1), 0);
    char mutableText[] = "\xc7\xd1\xb1\xdb";  // code page 949 text
    EXPECT_EQ(p.add(mutableText), 0);
    EXPECT_EQ(p.add(""), 0);
    EXPECT_EQ(p.add(static_cast<const char*>(nullptr)), 0);
    EXPECT_EQ(p.count(), 10);
    EXPECT_EQ(hexOf(p.get(0)), "78");
    EXPECT_EQ(hexOf(p.get(1)), "00");
    EXPECT_EQ(p.getChar(1), 0);
    EXPECT_EQ(str(p.get(2)), "2147483647");
    EXPECT_EQ(str(p.get(3)), "-9223372036854775808");
    EXPECT_EQ(p.get(4).getLength(), 0);
    EXPECT_EQ(hexOf(p.get(5)), "000102");
    EXPECT_EQ(p.get(6).getLength(), 0);
    EXPECT_EQ(hexOf(p.get(7)), "c7d1b1db");
    EXPECT_EQ(p.getErrorCode(), 0);
    p.clear();
    EXPECT_EQ(p.count(), 0);
    EXPECT_EQ(hexOf(p.toASN1Object()), "3000");
}

TEST(PPlainText, GetInt) {
    struct {
        const char* item;
        int want;
    } cases[] = {{"42", 42},   {" -5", -5},       {"+7x", 7},           {"abc", 0},         {"", 0},
                 {"\t12", 12}, {"-2147483648", -2147483648LL}, {"4294967301", 5}, {"12 34", 12}, {"-", 0}};
    PPlainText p;
    for (const auto& c : cases) p.add(c.item);
    for (int i = 0; i < static_cast<int>(sizeof(cases) / sizeof(cases[0])); ++i)
        EXPECT_EQ(p.getInt(i), cases[i].want) << '"' << cases[i].item << '"';
    B514Q::ByteString before("kept");
    // getChar and getInt leave the output and the error state alone.
    p.get(0);
    int code = p.getErrorCode();
    p.getInt(99);
    p.getChar(99);
    EXPECT_EQ(str(p.get(0)), "42");
    EXPECT_EQ(p.getErrorCode(), code);
}

TEST(PPlainText, DecodeFailures) {
    PPlainText p;
    B514Q::ByteString notList = bsOf("0403616263");
    EXPECT_EQ(p.fromASN1Object(notList), 2);
    std::string chain = info(p);
    EXPECT_EQ(chain.find("[PPlainText.cpp:"), 0u) << chain;
    EXPECT_NE(chain.find("PPlainText::fromASN1Object-m_pText(2),["), std::string::npos) << chain;
    EXPECT_NE(chain.find("RPlainText::fromASN1Object-m_SEQ(1),["), std::string::npos) << chain;
    EXPECT_EQ(p.count(), 0);

    B514Q::ByteString mixed = bsOf("3008 040161 020105 0400");
    EXPECT_EQ(p.fromASN1Object(mixed), 0);
    EXPECT_EQ(p.count(), 3);
    EXPECT_EQ(p.get(1).getLength(), 0);
    EXPECT_EQ(p.getErrorCode(), 2);
    EXPECT_NE(info(p).find("RPlainText::get-asnOctetStr(2),"), std::string::npos) << info(p);
    EXPECT_EQ(p.getInt(1), 0);
    EXPECT_EQ(p.getChar(1), 0);

    // A new decode replaces the list.
    B514Q::ByteString one = bsOf("3003040178");
    EXPECT_EQ(p.fromASN1Object(one), 0);
    EXPECT_EQ(p.count(), 1);
    EXPECT_EQ(p.getChar(0), 'x');
}

TEST(PPlainText, RecordThatCannotBeCreated) {
    PPlainText a;
    g_failScalarSize = sizeof(RPlainText);
    EXPECT_EQ(a.add("x"), 1);
    EXPECT_NE(info(a).find("PPlainText::add-m_pText(1),The memory allocation is failed."), std::string::npos)
        << info(a);
    EXPECT_EQ(a.count(), 0);

    PPlainText b;
    g_failScalarSize = sizeof(RPlainText);
    EXPECT_EQ(b.toASN1Object().getLength(), 0);
    EXPECT_EQ(b.getErrorCode(), 1);
    EXPECT_NE(info(b).find("PPlainText::toASN1Object-m_pText(1),The memory allocation is failed."), std::string::npos);

    PPlainText c;
    B514Q::ByteString der = bsOf("3000");
    g_failScalarSize = sizeof(RPlainText);
    EXPECT_EQ(c.fromASN1Object(der), 1);
    EXPECT_EQ(c.fromASN1Object(der), 0);  // and works once memory is there
    g_failScalarSize = 0;
}

TEST(PPlainText, FailedAppendIsReported) {
    PPlainText p;
    for (int i = 0; i < 20; ++i) ASSERT_EQ(p.add(i), 0);
    // The twenty-first item needs a larger component table.
    g_failArraySize = 40 * sizeof(ComponentInfo);
    EXPECT_EQ(p.add("twenty"), 2);
    g_failArraySize = 0;
    std::string chain = info(p);
    EXPECT_NE(chain.find("PPlainText::add-m_pText(2),[RPlainText.cpp:"), std::string::npos) << chain;
    EXPECT_NE(chain.find("RPlainText::add-m_SEQ(3),[ASN1Sequence.cpp:"), std::string::npos) << chain;
    EXPECT_EQ(p.count(), 20);
    EXPECT_EQ(p.getInt(19), 19);
    EXPECT_EQ(p.add("twenty"), 0);
    EXPECT_EQ(p.count(), 21);
    B514Q::ByteString der = p.toASN1Object();
    PPlainText q;
    ASSERT_EQ(q.fromASN1Object(der), 0);
    ASSERT_EQ(q.count(), 21);
    EXPECT_EQ(str(q.get(20)), "twenty");
}

TEST(PPlainText, OpensslReadsOurList) {
    PPlainText p;
    p.add("abc");
    p.add("");
    std::string big(300, 'z');  // long-form length
    p.add(big.c_str());
    p.add(-5);
    unsigned char bin[4] = {0x00, 0xff, 0x30, 0x80};
    p.add(bin, 4);
    B514Q::ByteString der = p.toASN1Object();
    qxtest::TempDir dir;
    std::string path = dir.file("list.der");
    qxtest::writeFile(path, std::vector<uint8_t>(der.getBuffer(), der.getBuffer() + der.getLength()));
    std::string out;
    ASSERT_EQ(qxtest::openssl("asn1parse -inform DER -in " + qxtest::shq(path), &out), 0) << out;
    EXPECT_NE(out.find("d=0  hl=4 l= 321 cons: SEQUENCE"), std::string::npos) << out;
    EXPECT_NE(out.find("d=1  hl=2 l=   3 prim: OCTET STRING      :abc"), std::string::npos) << out;
    EXPECT_NE(out.find("d=1  hl=2 l=   0 prim: OCTET STRING"), std::string::npos) << out;
    EXPECT_NE(out.find("d=1  hl=4 l= 300 prim: OCTET STRING      :" + big), std::string::npos) << out;
    EXPECT_NE(out.find("d=1  hl=2 l=   2 prim: OCTET STRING      :-5"), std::string::npos) << out;
    EXPECT_NE(out.find("[HEX DUMP]:00FF3080"), std::string::npos) << out;
    // Exactly five items, nothing else.
    size_t items = 0;
    for (size_t at = out.find("OCTET STRING"); at != std::string::npos; at = out.find("OCTET STRING", at + 1)) ++items;
    EXPECT_EQ(items, 5u);
}

TEST(PPlainText, WeReadOpensslList) {
    qxtest::TempDir dir;
    std::string conf = dir.file("list.cnf");
    qxtest::writeFile(conf, std::string("asn1=SEQUENCE:list\n[list]\n"
                                        "a=OCTETSTRING:hello\n"
                                        "b=FORMAT:HEX,OCTETSTRING:C7D1B1DB\n"
                                        "c=OCTETSTRING:-17\n"
                                        "d=OCTETSTRING:\n"));
    std::string path = dir.file("list.der"), out;
    ASSERT_EQ(qxtest::openssl("asn1parse -genconf " + qxtest::shq(conf) + " -noout -out " + qxtest::shq(path), &out), 0)
        << out;
    auto bytes = qxtest::readFile(path);
    B514Q::ByteString der(bytes.data(), static_cast<long>(bytes.size()));
    PPlainText p;
    ASSERT_EQ(p.fromASN1Object(der), 0);
    ASSERT_EQ(p.count(), 4);
    EXPECT_EQ(str(p.get(0)), "hello");
    EXPECT_EQ(hexOf(p.get(1)), "c7d1b1db");
    EXPECT_EQ(p.getInt(2), -17);
    EXPECT_EQ(p.get(3).getLength(), 0);
    EXPECT_EQ(p.getErrorCode(), 0);
    // And we write the same bytes back.
    EXPECT_EQ(hexOf(p.toASN1Object()), hexOf(der));
}

}  // namespace
