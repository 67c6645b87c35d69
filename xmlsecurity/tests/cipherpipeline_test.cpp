// The element encryption's cipher on a worker thread: past the writer's
// threshold the CBC runs on QXXMLCipherPipeline while the caller writes on,
// and the CipherValue text is encoded as the worker goes. What comes out is
// checked against `openssl enc` (the same key and IV give the same
// ciphertext, and openssl decrypts what the writer wrote) and `openssl
// base64`, for ARIA, SEED and 3DES (a block of 8), at lengths around the
// threshold, the worker's blocks and the Base64 lines. A cipher failing on
// the worker reaches the caller as its own exception, and a writer dropped
// half way is left by its worker, which goes back to wait for the next.
#include <xercesc/dom/DOM.hpp>
#include <xsec/enc/XSECCryptoException.hpp>

#include <atomic>
#include <chrono>
#include <thread>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CaseName.h"
#include "QXTKCryptoSymmetricKey.h"
#include "QXXMLCipherPipeline.h"
#include "QXXMLCipherValueWriter.h"
#include "QXXMLScratchBuffer.h"
#include "QXXMLWorkerThreads.h"
#include "TestUtil.h"
#include "VectorFile.h"
#include "XmlTestHandle.h"

using namespace xercesc;

namespace {

using Bytes = std::vector<unsigned char>;

struct Cipher {
    std::string name;
    int type;
    size_t keyLen;
    size_t block;
    std::string opensslName;
};

const Cipher kAria{"aria", QXTKCryptoSymmetricKey::kKeyARIA128, 16, 16, "-aria-128-cbc"};
const Cipher kSeed{"seed", QXTKCryptoSymmetricKey::kKeySEED128, 16, 16, "-seed-cbc -provider legacy -provider default"};
const Cipher kTripleDes{"tripledes", 1, 24, 8, "-des-ede3-cbc"};

std::string textOf(const DOMText* text) {
    std::string s;
    s.reserve(text->getLength());
    for (const XMLCh* c = text->getData(); *c; ++c) s += static_cast<char>(*c);
    return s;
}

class CipherPipelineTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(handle.load("<root><a>text</a></root>"), 0); }
    DOMDocument* doc() { return handle.x()->getDocument(); }

    // openssl's CBC of plain (PKCS#5 padding) under key and iv.
    Bytes opensslEncrypt(const Cipher& c, const Bytes& key, const unsigned char* iv, const Bytes& plain) {
        qxtest::writeFile(dir.file("pt"), plain);
        std::string out;
        EXPECT_EQ(qxtest::openssl("enc " + c.opensslName + " -K " + qxtest::toHex(key) + " -iv " +
                                      qxtest::toHex(iv, c.block) + " -in " + dir.file("pt") + " -out " + dir.file("ct"),
                                  &out),
                  0)
            << out;
        return qxtest::readFile(dir.file("ct"));
    }

    std::string opensslBase64(const Bytes& data) {
        qxtest::writeFile(dir.file("bin"), data);
        EXPECT_EQ(qxtest::openssl("base64 -in " + dir.file("bin") + " -out " + dir.file("b64")), 0);
        const Bytes b64 = qxtest::readFile(dir.file("b64"));
        return std::string(b64.begin(), b64.end());
    }

    xmltest::Handle handle;
    qxtest::TempDir dir;
};

struct Case {
    std::string name;
    Cipher cipher;
    size_t length;
    size_t piece;  // octets per write, as the canonical writer hands them
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class WriterPipelined : public CipherPipelineTest, public ::testing::WithParamInterface<Case> {};

// The writer's ciphertext is the IV, then openssl's CBC of the plaintext
// under that IV; its text node is openssl's Base64 of the ciphertext.
TEST_P(WriterPipelined, EqualsOpenssl) {
    const Case& c = GetParam();
    const Bytes plain = qxtest::testBytes(c.length, static_cast<uint32_t>(c.length));
    const Bytes key = qxtest::testBytes(c.cipher.keyLen, 7);
    QXTKCryptoSymmetricKey sk(c.cipher.type);
    sk.setKey(key.data(), static_cast<unsigned int>(key.size()));
    QXXMLCipherValueWriter writer(sk);
    for (size_t at = 0; at < plain.size(); at += c.piece) {
        const size_t n = std::min(c.piece, plain.size() - at);
        writer.write(reinterpret_cast<const char*>(plain.data()) + at, n);
    }
    DOMText* text = writer.finish(doc());
    ASSERT_NE(text, nullptr);
    const Bytes ct(writer.ciphertext(), writer.ciphertext() + writer.ciphertextLength());
    ASSERT_EQ(ct.size(), c.cipher.block + (c.length / c.cipher.block + 1) * c.cipher.block);
    const Bytes theirs = opensslEncrypt(c.cipher, key, ct.data(), plain);
    EXPECT_TRUE(theirs == Bytes(ct.begin() + static_cast<long>(c.cipher.block), ct.end()));
    const std::string b64 = opensslBase64(ct);
    EXPECT_EQ(text->getLength(), b64.size());
    EXPECT_TRUE(textOf(text) == b64);
    text->release();
}

constexpr size_t kFrom = QXXMLCipherValueWriter::kPipelineFrom;
constexpr size_t kBlock = QXXMLCipherPipeline::kBlockSize;

INSTANTIATE_TEST_SUITE_P(
    Lengths, WriterPipelined,
    ::testing::Values(Case{"aria_below_threshold", kAria, kFrom - 1, 65536},
                      Case{"aria_at_threshold", kAria, kFrom, 65536},
                      Case{"aria_one_past_threshold", kAria, kFrom + 1, 65536},
                      Case{"aria_blocks_and_a_line", kAria, kFrom + 3 * kBlock + 48, 65536},
                      Case{"aria_odd_pieces", kAria, kFrom + 2 * kBlock + 17, 4093},
                      Case{"aria_one_large_write", kAria, kFrom + 5 * kBlock + 5, kFrom + 5 * kBlock + 5},
                      Case{"seed_past_threshold", kSeed, kFrom + kBlock + 31, 65536},
                      Case{"tripledes_past_threshold", kTripleDes, kFrom + kBlock + 7, 65536}),
    qxtest::ByName());

// A cipher whose encryption fails once it has taken limit octets.
class FailingKey : public QXTKCryptoSymmetricKey {
public:
    FailingKey(const Bytes& key, size_t limit) : QXTKCryptoSymmetricKey(kKeyARIA128), m_key(key), m_limit(limit) {
        setKey(key.data(), static_cast<unsigned int>(key.size()));
    }
    XSECCryptoKey* clone() const override { return new FailingKey(m_key, m_limit); }
    unsigned int encrypt(const unsigned char* in, unsigned char* out, unsigned int length, unsigned int room) override {
        m_taken += length;
        if (m_taken > m_limit) throw XSECCryptoException(XSECCryptoException::SymmetricError, "failing on purpose");
        return QXTKCryptoSymmetricKey::encrypt(in, out, length, room);
    }

private:
    Bytes m_key;
    size_t m_limit;
    size_t m_taken = 0;
};

TEST_F(CipherPipelineTest, WorkerFailureReachesTheCaller) {
    const Bytes key = qxtest::testBytes(16, 1);
    const Bytes plain = qxtest::testBytes(kFrom + 8 * kBlock, 2);
    FailingKey failing(key, kFrom + 3 * kBlock);
    bool thrown = false;
    try {
        QXXMLCipherValueWriter writer(failing);
        for (size_t at = 0; at < plain.size(); at += 65536)
            writer.write(reinterpret_cast<const char*>(plain.data()) + at, 65536);
        writer.finish(doc());
    } catch (const XSECCryptoException& e) {
        thrown = true;
        EXPECT_NE(std::string(e.getMsg()).find("failing on purpose"), std::string::npos);
    }
    EXPECT_TRUE(thrown);
}

// Dropped after the worker has started, with blocks still queued: the
// destructor leaves the rest and waits for the worker to leave, which then
// waits for the next work.
TEST_F(CipherPipelineTest, WriterDroppedHalfWay) {
    const Bytes key = qxtest::testBytes(16, 3);
    const Bytes plain = qxtest::testBytes(kFrom + 16 * kBlock, 4);
    for (int round = 0; round < 3; ++round) {
        QXTKCryptoSymmetricKey sk(QXTKCryptoSymmetricKey::kKeyARIA128);
        sk.setKey(key.data(), 16);
        QXXMLCipherValueWriter writer(sk);
        writer.write(reinterpret_cast<const char*>(plain.data()), plain.size());
    }
    bool waiting = false;
    for (int i = 0; i < 10000 && !waiting; ++i) {
        waiting = QXXMLWorkerThreads::waiting() > 0;
        if (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(waiting);
}

// Writers on several threads at once, more than the threads kept, their
// workers running together: each ciphertext is openssl's under its key.
TEST_F(CipherPipelineTest, WritersAtOnce) {
    constexpr int kWriters = QXXMLWorkerThreads::kMaxKept + 2;
    const Bytes plain = qxtest::testBytes(kFrom + 3 * kBlock + 5, 9);
    std::vector<Bytes> keys, ciphertexts(kWriters);
    for (int i = 0; i < kWriters; ++i) keys.push_back(qxtest::testBytes(16, static_cast<uint32_t>(20 + i)));
    // A document each: a document is used by one thread at a time.
    static const XMLCh kLs[] = {chLatin_L, chLatin_S, chNull};
    DOMImplementation* impl = DOMImplementationRegistry::getDOMImplementation(kLs);
    ASSERT_NE(impl, nullptr);
    std::vector<DOMDocument*> docs;
    for (int i = 0; i < kWriters; ++i) docs.push_back(impl->createDocument());
    std::vector<std::thread> threads;
    for (int i = 0; i < kWriters; ++i) {
        threads.emplace_back([&, i] {
            QXTKCryptoSymmetricKey sk(QXTKCryptoSymmetricKey::kKeyARIA128);
            sk.setKey(keys[i].data(), 16);
            QXXMLCipherValueWriter writer(sk);
            for (size_t at = 0; at < plain.size(); at += 65536)
                writer.write(reinterpret_cast<const char*>(plain.data()) + at, std::min<size_t>(65536, plain.size() - at));
            writer.finish(docs[i])->release();
            ciphertexts[i].assign(writer.ciphertext(), writer.ciphertext() + writer.ciphertextLength());
        });
    }
    for (std::thread& t : threads) t.join();
    for (DOMDocument* d : docs) d->release();
    for (int i = 0; i < kWriters; ++i) {
        ASSERT_GT(ciphertexts[i].size(), 16u) << i;
        const Bytes theirs = opensslEncrypt(kAria, keys[i], ciphertexts[i].data(), plain);
        EXPECT_TRUE(theirs == Bytes(ciphertexts[i].begin() + 16, ciphertexts[i].end())) << i;
    }
}

// The pipeline alone, the buffer starting small and not empty: it grows on
// the worker, keeps what was there, and drain() leaves the IV and openssl's
// CBC of all pushed (the padded block is the caller's to add).
TEST_F(CipherPipelineTest, PipelineGrowsTheBufferAndKeepsItsStart) {
    const Bytes key = qxtest::testBytes(16, 5);
    const Bytes plain = qxtest::testBytes(5 * kBlock + 16 * 3, 6);
    QXTKCryptoSymmetricKey sk(QXTKCryptoSymmetricKey::kKeyARIA128);
    sk.setKey(key.data(), 16);
    ASSERT_TRUE(sk.encryptInit(true));
    QXXMLScratchBuffer out(QXXMLScratchBuffer::Content::kPublic);
    out.reserve(64);
    // The IV and the first block on this thread, the rest on the worker.
    const unsigned int n = sk.encrypt(plain.data(), out.data(), 16, 64);
    ASSERT_EQ(n, 32u);
    out.setSize(n);
    {
        QXXMLCipherPipeline pipeline(sk, out);
        ASSERT_TRUE(pipeline.start());
        for (size_t at = 16; at < plain.size(); at += 1000)
            pipeline.push(plain.data() + at, std::min<size_t>(1000, plain.size() - at));
        pipeline.drain();
    }
    ASSERT_EQ(out.size(), 16 + plain.size());
    const Bytes theirs = opensslEncrypt(kAria, key, out.data(), plain);
    ASSERT_EQ(theirs.size(), plain.size() + 16);  // a whole padding block
    EXPECT_TRUE(Bytes(theirs.begin(), theirs.end() - 16) == Bytes(out.data() + 16, out.data() + out.size()));
}

}  // namespace
