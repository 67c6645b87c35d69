// The crypto provider's digests, HMACs, Base64 coder, random bytes and
// refusals: published vectors for the digests and HMACs, the openssl command
// line for HMAC keys and hashes the vectors do not cover, RFC 4648's Base64
// vectors, and the X.509 object on fixture certificates.
#include <xsec/enc/XSECCryptoException.hpp>
#include <xsec/enc/XSECCryptoKeyHMAC.hpp>
#include <xsec/enc/XSECCryptoX509.hpp>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CaseName.h"
#include "QXTKCryptoBase64.h"
#include "QXTKCryptoHash.h"
#include "QXTKCryptoKeyKCDSA.h"
#include "QXTKCryptoKeyRSA.h"
#include "QXTKCryptoProvider.h"
#include "QXTKCryptoX509.h"
#include "TestUtil.h"
#include "VectorFile.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Narrow text widened one char at a time, so it suits plain ASCII only. The added zero ends the
// string for callers that pass data() as an XMLCh pointer. The vector is usually a temporary,
// which lives until the end of the full expression, so the pointer must not be kept longer than
// the call.
std::vector<XMLCh> wide(const std::string& s) {
    std::vector<XMLCh> w(s.begin(), s.end());
    w.push_back(0);
    return w;
}

Bytes keyFile(const std::string& name) { return qxtest::readFile(std::string(QX_TEST_DATA_DIR) + "/keys/" + name); }

// Digest of data through a provider hash, fed in two uneven parts.
Bytes digestOf(XSECCryptoHash* h, const Bytes& data) {
    // The hash is taken over here and deleted on return, so callers pass a fresh object and must
    // not touch it afterwards.
    std::unique_ptr<XSECCryptoHash> owned(h);
    Bytes copy = data;
    // A third despite the name: 1000 bytes go in as 333 and 667, so neither part is a whole number
    // of blocks. Empty data makes two calls of length 0.
    const size_t half = copy.size() / 3;
    owned->hash(copy.data(), static_cast<unsigned int>(half));
    owned->hash(copy.data() + half, static_cast<unsigned int>(copy.size() - half));
    // 64 bytes hold the longest digest used here, SHA-512. The length finish returns sizes the
    // result, so a digest of the wrong length fails the comparison too.
    unsigned char out[64];
    const unsigned int n = owned->finish(out, sizeof(out));
    return Bytes(out, out + n);
}

// Maps the algorithm names of the vector files to the provider's type numbers. An HMAC name gives
// the type of its digest, because the provider's hash and HMAC calls take the same enum. A name
// outside the list gives 0, which the tests assert against before using the value.
int hashTypeOf(const std::string& name) {
    if (name == "MD5" || name == "HMAC-MD5") return XSECCryptoHash::HASH_MD5;
    if (name == "SHA-1" || name == "HMAC-SHA1") return XSECCryptoHash::HASH_SHA1;
    if (name == "SHA-256" || name == "HMAC-SHA256") return XSECCryptoHash::HASH_SHA256;
    if (name == "SHA-512") return XSECCryptoHash::HASH_SHA512;
    if (name == "HAS-160") return QXTKCryptoHash::kHashHAS160;
    return 0;
}

// The id is kept beside the record so that the case can be named and printed without reading the
// record.
struct VectorCase {
    std::string name;
    qxtest::VectorRecord record;
};
// Found by gtest through argument-dependent lookup; without it a failing case would be shown as a
// dump of the struct's bytes.
void PrintTo(const VectorCase& c, std::ostream* os) { *os << c.name; }

// Picks at most perAlg records for each algorithm, in file order, grouped in the order of the
// algorithms list. An algorithm without a match adds no case and raises no error.
std::vector<VectorCase> casesOf(const std::string& file, const std::vector<std::string>& algorithms, size_t perAlg) {
    std::vector<VectorCase> out;
    const std::vector<qxtest::VectorRecord> all = qxtest::loadVectors(file);
    for (const std::string& alg : algorithms) {
        size_t n = 0;
        for (const qxtest::VectorRecord& r : all) {
            // Records with a "repeat" field are passed over before counting, so they do not use up
            // the limit.
            if (r.str("algorithm") != alg || r.has("repeat")) continue;
            // The count is compared before it grows: with perAlg 8 the ninth match sees n equal to
            // 8 and ends the scan.
            if (n++ >= perAlg) break;
            out.push_back({r.str("id"), r});
        }
    }
    return out;
}

class HashVector : public ::testing::TestWithParam<VectorCase> {};

// Runs each vector through both ways of asking for a hash, by enum value and by algorithm URI, and
// expects the same published digest from each.
TEST_P(HashVector, ByTypeAndByURI) {
    const qxtest::VectorRecord& r = GetParam().record;
    const int type = hashTypeOf(r.str("algorithm"));
    // Must stop the test here, since entry 0 of the URI table is null and cannot be turned into a
    // string.
    ASSERT_NE(type, 0);
    QXTKCryptoProvider p;
    const Bytes input = r.bytes("input"), want = r.bytes("digest");
    EXPECT_EQ(digestOf(p.hash(static_cast<XSECCryptoHash::HashType>(type)), input), want);
    // Indexed by the type number, so the position of each URI must equal its enum value. The null
    // entries at 0, 3 and 5 stand at numbers that hashTypeOf does not return for a known name.
    static const char* const kURIs[] = {nullptr,
                                        "http://www.w3.org/2000/09/xmldsig#sha1",
                                        "http://www.w3.org/2001/04/xmldsig-more#md5",
                                        nullptr,
                                        "http://www.w3.org/2001/04/xmlenc#sha256",
                                        nullptr,
                                        "http://www.w3.org/2001/04/xmlenc#sha512",
                                        "urn:qxtk:xmlsec:2011#has160"};
    EXPECT_EQ(digestOf(p.hash(wide(kURIs[type]).data()), input), want);
    // A new object is needed, because digestOf has already deleted the two it was given.
    std::unique_ptr<XSECCryptoHash> h(p.hash(static_cast<XSECCryptoHash::HashType>(type)));
    EXPECT_EQ(h->getHashType(), type);
}

// With a limit of 8 for each of five algorithms, this makes 40 cases at most.
INSTANTIATE_TEST_SUITE_P(Published, HashVector,
                         ::testing::ValuesIn(casesOf("hash.txt", {"MD5", "SHA-1", "SHA-256", "SHA-512", "HAS-160"}, 8)),
                         qxtest::ByName());

class HmacVector : public ::testing::TestWithParam<VectorCase> {};

// The key is set on the hash before digestOf feeds any data. The digest helper deletes the hash,
// and the key object, owned by this scope, outlives it.
TEST_P(HmacVector, BinaryKey) {
    const qxtest::VectorRecord& r = GetParam().record;
    const int type = hashTypeOf(r.str("algorithm"));
    ASSERT_NE(type, 0);
    QXTKCryptoProvider p;
    std::unique_ptr<XSECCryptoKeyHMAC> key(p.keyHMAC());
    // A copy that can be written to, since setKey is handed a plain pointer into it.
    Bytes k = r.bytes("key");
    key->setKey(k.data(), static_cast<unsigned int>(k.size()));
    XSECCryptoHash* h = p.HMAC(static_cast<XSECCryptoHash::HashType>(type));
    h->setKey(key.get());
    EXPECT_EQ(digestOf(h, r.bytes("input")), r.bytes("mac"));
}

// A limit of 10 for each of three algorithms gives at most 30 cases. SHA-512 is not among them and
// is compared with openssl below.
INSTANTIATE_TEST_SUITE_P(Published, HmacVector,
                         ::testing::ValuesIn(casesOf("hmac.txt", {"HMAC-MD5", "HMAC-SHA1", "HMAC-SHA256"}, 10)),
                         qxtest::ByName());

// HMACs the vectors do not cover, against openssl: SHA-512, keys with zero
// bytes, keys longer than a block, and HMAC URIs.
TEST(ProviderHmac, AgainstOpenssl) {
    // The uri selects the provider's HMAC, type is what that object must report, and digest is
    // openssl's name for the same function. The 131-byte key exceeds the 64-byte block of SHA-256
    // and the 200-byte key the 128-byte block of SHA-512, so both are hashed down first. The last
    // case has an empty key.
    struct Case {
        const char* uri;
        int type;
        const char* digest;
        Bytes key;
    } cases[] = {
        {"http://www.w3.org/2001/04/xmldsig-more#hmac-sha512", XSECCryptoHash::HASH_SHA512, "sha512",
         {0x00, 0x01, 0x00, 0x02}},
        {"http://www.w3.org/2000/09/xmldsig#hmac-sha1", XSECCryptoHash::HASH_SHA1, "sha1", {0x00}},
        {"http://www.w3.org/2001/04/xmldsig-more#hmac-sha256", XSECCryptoHash::HASH_SHA256, "sha256",
         qxtest::testBytes(131, 7)},
        {"http://www.w3.org/2001/04/xmldsig-more#hmac-sha512", XSECCryptoHash::HASH_SHA512, "sha512",
         qxtest::testBytes(200, 8)},
        {"http://www.w3.org/2001/04/xmldsig-more#hmac-md5", XSECCryptoHash::HASH_MD5, "md5", {}},
    };
    qxtest::TempDir dir;
    const Bytes data = qxtest::testBytes(1000, 3);
    // openssl reads from this file the same 1000 bytes that digestOf hashes in memory, so one file
    // serves every case.
    qxtest::writeFile(dir.file("data"), data);
    QXTKCryptoProvider p;
    // Taken by non-const reference so that key.data() gives a pointer that can be written through.
    for (Case& c : cases) {
        std::unique_ptr<XSECCryptoKeyHMAC> key(p.keyHMAC());
        key->setKey(c.key.data(), static_cast<unsigned int>(c.key.size()));
        // Held as a raw pointer only until digestOf takes ownership below; h must not be used
        // after that call.
        XSECCryptoHash* h = p.HMAC(wide(c.uri).data());
        EXPECT_EQ(h->getHashType(), c.type) << c.uri;
        h->setKey(key.get());
        const Bytes ours = digestOf(h, data);
        std::string out;
        ASSERT_EQ(qxtest::openssl(std::string("mac -digest ") + c.digest + " -macopt hexkey:" +
                                      qxtest::toHex(c.key.data(), c.key.size()) + " -in " + dir.file("data") + " HMAC",
                                  &out),
                  0)
            << out;
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
        // The two results are compared as text, so the line end is cut off and the case levelled
        // before openssl's hex meets that of toHex.
        std::string lower;
        for (char ch : out) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        EXPECT_EQ(qxtest::toHex(ours.data(), ours.size()), lower) << c.uri;
    }
}

// Follows one keyed object through three messages. Neither finish nor reset may drop the key, and
// finish must leave the object ready for the next message without a reset.
TEST(ProviderHmac, ResetAndReuseKeepTheKey) {
    QXTKCryptoProvider p;
    std::unique_ptr<XSECCryptoKeyHMAC> key(p.keyHMAC());
    // The zero in the middle tells a key passed by length from one read as a C string, which would
    // end after the first byte.
    unsigned char k[] = {'k', 0, 'y'};
    key->setKey(k, sizeof(k));
    std::unique_ptr<XSECCryptoHash> h(p.HMAC(XSECCryptoHash::HASH_SHA256));
    h->setKey(key.get());
    // The array has eight bytes with its terminator, so the calls pass 7 to hash the text alone.
    unsigned char data[] = "message";
    unsigned char a[32], b[32];
    h->hash(data, 7);
    ASSERT_EQ(h->finish(a, sizeof(a)), 32u);
    // These three bytes are abandoned by the reset. Were they kept, b would be the MAC of
    // "mesmessage" and differ from a.
    h->hash(data, 3);
    h->reset();
    h->hash(data, 7);
    ASSERT_EQ(h->finish(b, sizeof(b)), 32u);
    EXPECT_EQ(0, std::memcmp(a, b, 32));
    // A truncated read gives the leading bytes.
    h->hash(data, 7);
    // Less room than the 32 bytes of the MAC: finish fills the ten it is given and returns 10, not
    // the full length.
    unsigned char c[10];
    ASSERT_EQ(h->finish(c, sizeof(c)), 10u);
    EXPECT_EQ(0, std::memcmp(a, c, 10));
    // The key object hands out exactly the bytes, zero included.
    safeBuffer sb;
    // The returned length is checked first, since the comparison below reads three bytes from the
    // buffer.
    ASSERT_EQ(key->getKey(sb), 3u);
    EXPECT_EQ(0, std::memcmp(sb.rawBuffer(), k, 3));
}

// Checks that unsupported algorithms are reported and refused consistently: where
// algorithmSupported says no, asking for the object throws instead of returning null.
TEST(Provider, Refusals) {
    QXTKCryptoProvider p;
    EXPECT_THROW(p.keyDSA(), XSECCryptoException);
    EXPECT_THROW(p.keyEC(), XSECCryptoException);
    EXPECT_FALSE(p.algorithmSupported(XSECCryptoHash::HASH_SHA224));
    EXPECT_FALSE(p.algorithmSupported(XSECCryptoHash::HASH_SHA384));
    EXPECT_TRUE(p.algorithmSupported(static_cast<XSECCryptoHash::HashType>(QXTKCryptoHash::kHashHAS160)));
    EXPECT_THROW(p.hash(XSECCryptoHash::HASH_SHA224), XSECCryptoException);
    // The URI form must refuse as well as the enum form, both for a hash the provider lacks and
    // for a name it does not know.
    EXPECT_THROW(p.hash(wide("http://www.w3.org/2001/04/xmldsig-more#sha384").data()), XSECCryptoException);
    EXPECT_THROW(p.hash(wide("urn:unknown").data()), XSECCryptoException);
    // This URI names a signature method. That it contains a hash name is not enough for HMAC to
    // accept it.
    EXPECT_THROW(p.HMAC(wide("http://www.w3.org/2000/09/xmldsig#rsa-sha1").data()), XSECCryptoException);
    // NEAT has no cipher in the engine.
    EXPECT_FALSE(p.algorithmSupported(static_cast<XSECCryptoSymmetricKey::SymmetricKeyType>(6)));
    // Type 6 is the one number that the loop below leaves out of 1 to 7.
    EXPECT_THROW(p.keySymmetric(static_cast<XSECCryptoSymmetricKey::SymmetricKeyType>(6)), XSECCryptoException);
    for (int t : {1, 2, 3, 4, 5, 7})
        EXPECT_TRUE(p.algorithmSupported(static_cast<XSECCryptoSymmetricKey::SymmetricKeyType>(t))) << t;
    // An HMAC needs its key; a digest takes none.
    std::unique_ptr<XSECCryptoHash> hmac(p.HMAC(XSECCryptoHash::HASH_SHA1));
    // Room for a whole SHA-1 result, so the throw below comes from the missing key and not from
    // the buffer size.
    unsigned char out[20];
    EXPECT_THROW(hmac->finish(out, sizeof(out)), XSECCryptoException);
    std::unique_ptr<XSECCryptoKeyHMAC> key(p.keyHMAC());
    std::unique_ptr<XSECCryptoHash> digest(p.hash(XSECCryptoHash::HASH_SHA1));
    EXPECT_THROW(digest->setKey(key.get()), XSECCryptoException);
}

// Two draws of 64 bytes must differ from each other, and the first from the zeros it was filled
// with. Chance alone would make two such draws equal once in 2^512. A request for no bytes accepts
// a null pointer and returns 0.
TEST(Provider, RandomBytes) {
    QXTKCryptoProvider p;
    Bytes a(64, 0), b(64, 0);
    EXPECT_EQ(p.getRandom(a.data(), 64), 64u);
    EXPECT_EQ(p.getRandom(b.data(), 64), 64u);
    EXPECT_NE(a, b);
    EXPECT_NE(a, Bytes(64, 0));
    EXPECT_EQ(p.getRandom(nullptr, 0), 0u);
}

// ---- Base64 ----

TEST(Base64, Rfc4648Vectors) {
    // The lengths 0 to 6 cover each remainder modulo 3, hence no padding, one pad and two.
    const char* const kPairs[][2] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},       {"foo", "Zm9v"},
                                     {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
    for (const auto& pr : kPairs) {
        const std::string plain = pr[0], b64 = pr[1];
        // The last argument turns line ends off, so the result is the bare text of the pair.
        EXPECT_EQ(QXTKCryptoBase64::encodeAll(reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), false),
                  b64);
        const Bytes back = QXTKCryptoBase64::decodeAll(b64.data(), b64.size());
        EXPECT_EQ(std::string(back.begin(), back.end()), plain);
        // The streaming coder writes a line end after the text.
        QXTKCryptoBase64 coder;
        coder.encodeInit();
        // The longest output here is "Zm9vYmFy" and its line end, 9 bytes.
        unsigned char buf[32];
        unsigned int n = coder.encode(reinterpret_cast<const unsigned char*>(plain.data()),
                                      static_cast<unsigned int>(plain.size()), buf, sizeof(buf));
        // encode returns how many bytes it wrote, so the rest is appended at buf + n with the room
        // that is left. For empty input the two calls together write nothing, not even a line end.
        n += coder.encodeFinish(buf + n, sizeof(buf) - n);
        EXPECT_EQ(std::string(buf, buf + n), b64.empty() ? "" : b64 + "\n");
    }
}

TEST(Base64, StreamingMatchesOpensslBothWays) {
    qxtest::TempDir dir;
    // 48 bytes make exactly one line of 64 characters; 47 and 49 fall on either side of that edge.
    for (size_t len : {1u, 47u, 48u, 49u, 1000u}) {
        const Bytes data = qxtest::testBytes(len, static_cast<uint32_t>(len));
        // Encode in pieces of 5 bytes.
        QXTKCryptoBase64 coder;
        coder.encodeInit();
        // Ample room for text and line ends: 1000 bytes become 1336 characters on 21 lines, 1357
        // bytes in all, against 2016 here.
        std::vector<unsigned char> out(len * 2 + 16);
        unsigned int n = 0;
        // Five is not a multiple of three, so the coder has to carry left-over bytes from one call
        // to the next. The last piece is cut to what remains.
        for (size_t off = 0; off < len; off += 5) {
            const unsigned int take = static_cast<unsigned int>(std::min<size_t>(5, len - off));
            n += coder.encode(data.data() + off, take, out.data() + n, static_cast<unsigned int>(out.size() - n));
        }
        n += coder.encodeFinish(out.data() + n, static_cast<unsigned int>(out.size() - n));
        qxtest::writeFile(dir.file("b64"), Bytes(out.begin(), out.begin() + n));
        std::string decoded;
        ASSERT_EQ(qxtest::openssl("base64 -d -in " + dir.file("b64") + " -out " + dir.file("bin")), 0);
        EXPECT_EQ(qxtest::readFile(dir.file("bin")), data) << len;
        // Every line but the last holds 64 characters.
        const std::string text(out.begin(), out.begin() + n);
        size_t start = 0;
        // Steps from one line end to the next. Text that does not finish with a line end stops at
        // the assert, and the newline that is the last character ends the loop before its line is
        // measured.
        while (true) {
            const size_t nl = text.find('\n', start);
            ASSERT_NE(nl, std::string::npos);
            if (nl + 1 == text.size()) break;
            EXPECT_EQ(nl - start, 64u);
            start = nl + 1;
        }
        // openssl's encoding, fed a byte at a time, decodes to the data.
        qxtest::writeFile(dir.file("bin"), data);
        // The files of the first half are overwritten, now with openssl as the encoder and the
        // coder under test as the decoder.
        ASSERT_EQ(qxtest::openssl("base64 -in " + dir.file("bin") + " -out " + dir.file("b64")), 0);
        const Bytes theirs = qxtest::readFile(dir.file("b64"));
        QXTKCryptoBase64 dec;
        dec.decodeInit();
        // Decoding returns len bytes, so eight spare bytes leave room to see a result that is too
        // long.
        Bytes plain(len + 8);
        unsigned int m = 0;
        // Fed singly, a group of four characters is spread over four calls, so the decoder must
        // keep its state between them. m advances by what each call reports, which may be 0.
        for (unsigned char c : theirs) m += dec.decode(&c, 1, plain.data() + m, static_cast<unsigned int>(plain.size() - m));
        m += dec.decodeFinish(plain.data() + m, static_cast<unsigned int>(plain.size() - m));
        plain.resize(m);
        EXPECT_EQ(plain, data) << len;
    }
}

// The one-shot encoders write openssl's text byte for byte: lines of 64
// characters, each ended, the last one too.
TEST(Base64, OneShotEqualsOpenssl) {
    qxtest::TempDir dir;
    // Lengths 1 to 3 cover the padding forms, 47 to 49 and 95 to 97 the edges of the first and
    // second full line, and the two large ones many lines.
    for (size_t len : {1u, 2u, 3u, 47u, 48u, 49u, 95u, 96u, 97u, 1000u, 4099u}) {
        const Bytes data = qxtest::testBytes(len, static_cast<uint32_t>(len) + 7);
        qxtest::writeFile(dir.file("bin"), data);
        ASSERT_EQ(qxtest::openssl("base64 -in " + dir.file("bin") + " -out " + dir.file("b64")), 0);
        const Bytes theirs = qxtest::readFile(dir.file("b64"));
        const std::string text = QXTKCryptoBase64::encodeAll(data.data(), data.size(), true);
        EXPECT_EQ(text, std::string(theirs.begin(), theirs.end())) << len;
        // The wide form carries a terminating zero in the vector, hence one element more than the
        // text.
        const std::vector<XMLCh> wide = QXTKCryptoBase64::encodeAllWide(data.data(), data.size(), true);
        ASSERT_EQ(wide.size(), text.size() + 1) << len;
        EXPECT_EQ(wide.back(), 0) << len;
        EXPECT_TRUE(std::equal(text.begin(), text.end(), wide.begin())) << len;
        // Without line ends: the same characters in one line.
        std::string flat = text;
        // Dropping the line ends from the checked text gives the expected flat form without a
        // second run of openssl.
        flat.erase(std::remove(flat.begin(), flat.end(), '\n'), flat.end());
        EXPECT_EQ(QXTKCryptoBase64::encodeAll(data.data(), data.size(), false), flat) << len;
        const std::vector<XMLCh> flatWide = QXTKCryptoBase64::encodeAllWide(data.data(), data.size(), false);
        // The size is tested first, so std::equal does not read past a flatWide that is too short.
        EXPECT_TRUE(flatWide.size() == flat.size() + 1 && std::equal(flat.begin(), flat.end(), flatWide.begin())) << len;
    }
    // Empty input gives no line end even when line ends are asked for, and a null pointer is
    // accepted with length 0. The wide form still holds its terminator.
    EXPECT_EQ(QXTKCryptoBase64::encodeAll(nullptr, 0, true), "");
    EXPECT_EQ(QXTKCryptoBase64::encodeAllWide(nullptr, 0, true), std::vector<XMLCh>(1, 0));
}

TEST(Base64, BadInputThrows) {
    // In order: a character outside the alphabet, data after the padding, a lone character twice
    // (six bits cannot fill a byte) and padding at the start of a group.
    const char* const kBad[] = {"Zm9v!", "Zg==Zg==", "Z", "Zm9vY", "=Zg="};
    for (const char* b : kBad) EXPECT_THROW(QXTKCryptoBase64::decodeAll(b, std::strlen(b)), XSECCryptoException) << b;
    // Blanks and line ends anywhere are skipped; unpadded groups count.
    const char kSpaced[] = " Zm9v\r\nYmE ";
    // The size leaves out the literal's terminator. The group "YmE" has no padding and still gives
    // its two bytes, "ba".
    const Bytes v = QXTKCryptoBase64::decodeAll(kSpaced, sizeof(kSpaced) - 1);
    EXPECT_EQ(std::string(v.begin(), v.end()), "fooba");
    // Too small an output buffer throws instead of writing past it.
    QXTKCryptoBase64 dec;
    dec.decodeInit();
    // The four characters decode to three bytes, one more than fits.
    unsigned char small[2];
    EXPECT_THROW(dec.decode(reinterpret_cast<const unsigned char*>("Zm9v"), 4, small, sizeof(small)), XSECCryptoException);
}

// The wide one-shot decoder follows the streaming decoder's rules on every
// text: the same bytes, or a throw where it throws. A character past 127
// whose low byte is in the alphabet is still outside it.
TEST(Base64, WideDecoderFollowsTheStreamingRules) {
    struct Case {
        const char* name;
        std::u16string text;
    };
    // U+0141 has the low byte 0x41, the letter A, and U+015A has 0x5A, the letter Z: a decoder
    // that cut units to eight bits would accept both. The surrogate pair is given as two separate
    // units.
    const Case kCases[] = {
        {"empty", u""},
        {"groups", u"Zm9vYmFy"},
        {"pad_two", u"Zm9vYg=="},
        {"pad_one", u"Zm9vYmE="},
        {"unpadded_tail", u"Zm9vYmE"},
        {"blanks_everywhere", u" Zm\r\n9v\tYm E= "},
        {"line_ends", u"Zm9v\nYmFy\n"},
        {"bad_char", u"Zm9v!mFy"},
        {"data_after_pad", u"Zg==Zg=="},
        {"dangling", u"Zm9vY"},
        {"lone_pad", u"=Zg="},
        {"wide_A", u"Zm9\u0141YmFy"},
        {"wide_in_group_start", u"\u015Am9v"},
        {"hangul", u"Zm9v\uAC00"},
        {"high_surrogate", u"Zm9v\xD83D\xDE00"},
    };
    for (const Case& c : kCases) {
        std::string narrow;
        // Each unit from 128 up becomes the one byte 0x80, which is outside the alphabet, so the
        // streaming decoder refuses at the same place. A plain cast would turn U+0141 into a valid
        // A.
        for (char16_t u : c.text) narrow += u < 128 ? static_cast<char>(u) : '\x80';
        bool narrowThrows = false;
        Bytes expected;
        try {
            expected = QXTKCryptoBase64::decodeAll(narrow.data(), narrow.size());
        } catch (const XSECCryptoException&) {
            narrowThrows = true;
        }
        const std::vector<XMLCh> wide(c.text.begin(), c.text.end());
        // decodedRoom sizes the buffer from the character count alone, while decodeWide returns
        // the bytes actually written, so the buffer is cut to n before comparing.
        Bytes out(QXTKCryptoBase64::decodedRoom(wide.size()));
        bool wideThrows = false;
        size_t n = 0;
        try {
            n = QXTKCryptoBase64::decodeWide(wide.data(), wide.size(), out.data(), out.size());
        } catch (const XSECCryptoException&) {
            wideThrows = true;
        }
        EXPECT_EQ(wideThrows, narrowThrows) << c.name;
        // After a throw there is no result to compare; whether both sides threw is already checked
        // above.
        if (!narrowThrows && !wideThrows) {
            out.resize(n);
            EXPECT_EQ(out, expected) << c.name;
        }
    }
    // openssl's text, with its line ends, over lengths that end every way.
    qxtest::TempDir dir;
    // The lengths leave remainders 0, 1 and 2 modulo 3, so the text ends without padding, with two
    // pads and with one.
    for (size_t len : {1u, 2u, 3u, 48u, 49u, 1000u, 70001u}) {
        const Bytes data = qxtest::testBytes(len, static_cast<uint32_t>(len) + 3);
        qxtest::writeFile(dir.file("bin"), data);
        ASSERT_EQ(qxtest::openssl("base64 -in " + dir.file("bin") + " -out " + dir.file("b64")), 0);
        const Bytes theirs = qxtest::readFile(dir.file("b64"));
        const std::vector<XMLCh> wide(theirs.begin(), theirs.end());
        Bytes out(QXTKCryptoBase64::decodedRoom(wide.size()));
        // The decoder runs while the argument is evaluated, on the full-size buffer, and only then
        // is the buffer cut to the returned length.
        out.resize(QXTKCryptoBase64::decodeWide(wide.data(), wide.size(), out.data(), out.size()));
        EXPECT_EQ(out, data) << len;
        // One byte too little room throws instead of writing past it.
        Bytes tight(data.size() - 1);
        EXPECT_THROW(QXTKCryptoBase64::decodeWide(wide.data(), wide.size(), tight.data(), tight.size()),
                     XSECCryptoException)
            << len;
    }
}

// ---- X.509 ----

TEST(X509, LoadsFromBase64AndHandsOutKeys) {
    QXTKCryptoProvider p;
    const Bytes der = keyFile("rsa.der");
    // Encoded with line ends, so the loader must cope with Base64 broken into lines.
    const std::string b64 = QXTKCryptoBase64::encodeAll(der.data(), der.size(), true);
    std::unique_ptr<XSECCryptoX509> x(p.X509());
    x->loadX509Base64Bin(b64.data(), static_cast<unsigned int>(b64.size()));
    EXPECT_EQ(x->getPublicKeyType(), XSECCryptoKey::KEY_RSA_PUBLIC);
    // The DER encoding buffer holds the Base64 text of the certificate.
    const safeBuffer& sb = x->getDEREncodingSB();
    // The length is that of a terminated string in the buffer, not the buffer's size.
    const Bytes back = QXTKCryptoBase64::decodeAll(reinterpret_cast<const char*>(sb.rawBuffer()), sb.sbStrlen());
    EXPECT_EQ(back, der);
    std::unique_ptr<XSECCryptoKey> key(x->clonePublicKey());
    // Asserted, because the cast to the RSA class below relies on it. The clone belongs to the
    // caller.
    ASSERT_NE(dynamic_cast<QXTKCryptoKeyRSA*>(key.get()), nullptr);
    EXPECT_EQ(key->getKeyType(), XSECCryptoKey::KEY_RSA_PUBLIC);
    // The length is in bytes: 256 bytes are a 2048-bit modulus.
    EXPECT_EQ(static_cast<QXTKCryptoKeyRSA*>(key.get())->getLength(), 256u);
}

TEST(X509, RefusesOtherKeysAndBadInput) {
    QXTKCryptoProvider p;
    const Bytes ec = keyFile("ec.der");
    QXTKCryptoX509 x;
    // A certificate with an EC key still loads. Its key type reads as none, and only the request
    // for the key throws.
    x.loadX509DER(ec.data(), static_cast<unsigned int>(ec.size()));
    EXPECT_EQ(x.getPublicKeyType(), XSECCryptoKey::KEY_NONE);
    EXPECT_THROW(x.clonePublicKey(), XSECCryptoException);
    QXTKCryptoX509 empty;
    EXPECT_THROW(empty.clonePublicKey(), XSECCryptoException);
    EXPECT_THROW(empty.loadX509Base64Bin("!!!!", 4), XSECCryptoException);
    // One byte short, and below one byte too many: the input must be exactly one certificate. The
    // object that has just refused bad input is used again for each attempt.
    Bytes cut(ec.begin(), ec.end() - 1);
    EXPECT_THROW(empty.loadX509DER(cut.data(), static_cast<unsigned int>(cut.size())), XSECCryptoException);
    Bytes longer = ec;
    longer.push_back(0);
    EXPECT_THROW(empty.loadX509DER(longer.data(), static_cast<unsigned int>(longer.size())), XSECCryptoException);
}

TEST(Provider, KeyDerReadsPublicAndPrivateKeys) {
    QXTKCryptoProvider p;
    qxtest::TempDir dir;
    const std::string keyPem = std::string(QX_TEST_DATA_DIR) + "/keys/rsa.key.pem";
    // The public key is derived from the private key file, so the two keys loaded below must share
    // a modulus.
    ASSERT_EQ(qxtest::openssl("pkey -in " + keyPem + " -pubout -outform DER -out " + dir.file("spki.der")), 0);
    const Bytes spki = qxtest::readFile(dir.file("spki.der"));
    // The last argument tells whether the input is Base64: raw DER here, text with line ends for
    // the private key below.
    std::unique_ptr<XSECCryptoKey> pub(p.keyDER(reinterpret_cast<const char*>(spki.data()), spki.size(), false));
    EXPECT_EQ(pub->getKeyType(), XSECCryptoKey::KEY_RSA_PUBLIC);
    const Bytes p8 = keyFile("rsa.p8.der");
    const std::string p8b64 = QXTKCryptoBase64::encodeAll(p8.data(), p8.size(), true);
    std::unique_ptr<XSECCryptoKey> pair(p.keyDER(p8b64.data(), p8b64.size(), true));
    EXPECT_EQ(pair->getKeyType(), XSECCryptoKey::KEY_RSA_PAIR);
    // The key types checked above are both RSA, which the casts depend on. An equal modulus shows
    // that both encodings led to the same key.
    EXPECT_EQ(static_cast<QXTKCryptoKeyRSA*>(pair.get())->getModulus(),
              static_cast<QXTKCryptoKeyRSA*>(pub.get())->getModulus());
    // An EC public key is refused, garbage does not decode.
    ASSERT_EQ(qxtest::openssl("x509 -inform DER -in " + std::string(QX_TEST_DATA_DIR) +
                              "/keys/ec.der -pubkey -noout -out " + dir.file("ec.pem")),
              0);
    // Two steps are needed: x509 extracts the certificate's public key as PEM, and pkey rewrites
    // it as the DER that keyDER takes.
    ASSERT_EQ(qxtest::openssl("pkey -pubin -in " + dir.file("ec.pem") + " -outform DER -out " + dir.file("ec.spki")), 0);
    const Bytes ecSpki = qxtest::readFile(dir.file("ec.spki"));
    EXPECT_THROW(p.keyDER(reinterpret_cast<const char*>(ecSpki.data()), ecSpki.size(), false), XSECCryptoException);
    EXPECT_THROW(p.keyDER("\x30\x03\x02\x01\x01", 5, false), XSECCryptoException);
}

}  // namespace
