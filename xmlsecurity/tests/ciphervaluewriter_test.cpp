// The element encryption's CipherValue writer: the text node it makes holds
// the Base64 that `openssl base64` prints for the same bytes (lines of 64,
// each ended), written in place in a parsed document's node; the ciphertext
// of plaintext written in pieces of every size (one octet, pieces across the
// writer's own steps, nothing at all) opens with `openssl enc -d` to the
// same plaintext, its padding as XML Encryption writes it.
#include <xercesc/dom/DOM.hpp>
#include <xsec/enc/XSECCryptoSymmetricKey.hpp>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CaseName.h"
#include "QXTKCryptoSymmetricKey.h"
#include "QXXMLCipherValueWriter.h"
#include "TestUtil.h"
#include "VectorFile.h"
#include "XmlTestHandle.h"

using namespace xercesc;

namespace {

using Bytes = std::vector<unsigned char>;

std::string textOf(const DOMText* text) {
    std::string s;
    for (const XMLCh* c = text->getData(); *c; ++c) s += static_cast<char>(*c);
    return s;
}

class CipherValueWriter : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(handle.load("<root><a>text</a></root>"), 0); }
    DOMDocument* doc() { return handle.x()->getDocument(); }
    xmltest::Handle handle;
    qxtest::TempDir dir;
};

TEST_F(CipherValueWriter, TextNodeEqualsOpensslBase64) {
    for (size_t len : {0u, 1u, 2u, 3u, 47u, 48u, 49u, 95u, 96u, 97u, 1000u, 4099u, 200000u}) {
        const Bytes data = qxtest::testBytes(len, static_cast<uint32_t>(len) + 3);
        qxtest::writeFile(dir.file("bin"), data);
        ASSERT_EQ(qxtest::openssl("base64 -in " + dir.file("bin") + " -out " + dir.file("b64")), 0);
        const Bytes theirs = qxtest::readFile(dir.file("b64"));
        DOMText* text = QXXMLCipherValueWriter::base64TextNode(doc(), data.data(), data.size());
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->getLength(), theirs.size()) << len;
        EXPECT_EQ(textOf(text), std::string(theirs.begin(), theirs.end())) << len;
        // In the tree the node serialises as its text.
        doc()->getDocumentElement()->appendChild(text);
        const std::string s = handle.serialise();
        EXPECT_NE(s.find("</a>" + std::string(theirs.begin(), theirs.end()) + "</root>"), std::string::npos) << len;
        doc()->getDocumentElement()->removeChild(text)->release();
    }
}

struct Piecewise {
    std::string name;
    std::vector<size_t> pieces;  // lengths written one after another
};
void PrintTo(const Piecewise& c, std::ostream* os) { *os << c.name; }

class CipherValuePieces : public CipherValueWriter, public ::testing::WithParamInterface<Piecewise> {};

TEST_P(CipherValuePieces, OpensslDecryptsTheText) {
    size_t total = 0;
    for (size_t n : GetParam().pieces) total += n;
    const Bytes plain = qxtest::testBytes(total, 11);
    const Bytes key = qxtest::testBytes(16, 5);
    QXTKCryptoSymmetricKey sk(QXTKCryptoSymmetricKey::kKeyARIA128);
    sk.setKey(key.data(), 16);
    QXXMLCipherValueWriter writer(sk);
    size_t at = 0;
    for (size_t n : GetParam().pieces) {
        writer.write(reinterpret_cast<const char*>(plain.data()) + at, n);
        at += n;
    }
    DOMText* text = writer.finish(doc());
    ASSERT_NE(text, nullptr);
    // The IV, then the plaintext padded to whole blocks (at least one pad byte).
    EXPECT_EQ(writer.ciphertextLength(), 16 + (total / 16 + 1) * 16);
    const std::string b64 = textOf(text);
    qxtest::writeFile(dir.file("b64"), Bytes(b64.begin(), b64.end()));
    ASSERT_EQ(qxtest::openssl("base64 -d -in " + dir.file("b64") + " -out " + dir.file("ct")), 0);
    const Bytes ct = qxtest::readFile(dir.file("ct"));
    ASSERT_EQ(ct, Bytes(writer.ciphertext(), writer.ciphertext() + writer.ciphertextLength()));
    qxtest::writeFile(dir.file("body"), Bytes(ct.begin() + 16, ct.end()));
    std::string out;
    ASSERT_EQ(qxtest::openssl("enc -d -nopad -aria-128-cbc -K " + qxtest::toHex(key) + " -iv " +
                                  qxtest::toHex(ct.data(), 16) + " -in " + dir.file("body") + " -out " + dir.file("pt"),
                              &out),
              0)
        << out;
    Bytes pt = qxtest::readFile(dir.file("pt"));
    ASSERT_FALSE(pt.empty());
    const size_t pad = pt.back();
    ASSERT_TRUE(pad >= 1 && pad <= 16 && pad <= pt.size());
    pt.resize(pt.size() - pad);
    EXPECT_EQ(pt, plain);
}

INSTANTIATE_TEST_SUITE_P(
    Writes, CipherValuePieces,
    ::testing::Values(Piecewise{"nothing", {}}, Piecewise{"empty_piece", {0}}, Piecewise{"one_octet", {1}},
                      Piecewise{"a_block", {16}}, Piecewise{"octet_by_octet", std::vector<size_t>(100, 1)},
                      Piecewise{"one_long_piece", {(1u << 20) + 3}},
                      Piecewise{"chunks", {65536, 65536, 1000, 7}},
                      Piecewise{"many_small", std::vector<size_t>(3000, 97)},
                      Piecewise{"across_steps", {3, (1u << 20) + 5, (2u << 20) + 1, 17}}),
    qxtest::ByName());

}  // namespace
