// Public-key exports against the openssl command line (and python3's
// cryptography module for implicit rejection) in both directions: v1.5 and
// PSS signatures, the raw PKCS#1 form byte for byte, v1.5 and OAEP
// encryption, key pairs checked by openssl; the helpers on certificates made
// by tests/data/pubkey/make_keys.sh; KCDSA over the built-in parameters.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ApiTestUtil.h"
#include "ByteStringHex.h"
#include "CaseName.h"
#include "QXToolkit.h"
#include "QXToolkitContext.h"
#include "QXToolkit_Crypt.h"
#include "QXToolkit_PubKey.h"
#include "PPublicKeyUtil.h"
#include "SignatureForms.h"
#include "TestUtil.h"
#include "VectorFile.h"

using apitest::Context;
using apitest::errorTextUtf8;

namespace {

using Bytes = std::vector<uint8_t>;

// The trailing slash matters, because fixture() and path() append the bare file name straight to
// this string.
const std::string kDir = std::string(QX_TEST_DATA_DIR) + "/pubkey/";

// Loads a fixture into memory for the toolkit calls, while path() gives the same file's name for
// openssl command lines. The two sides thus work from one set of keys, in DER for ours
// (rsa.p8.der) and PEM for openssl (rsa.key.pem).
Bytes fixture(const std::string& name) { return qxtest::readFile(kDir + name); }
std::string path(const std::string& name) { return kDir + name; }

// Lends a vector's storage to the C interface without copying, so the vector must outlive the
// record and must not be resized meanwhile. That is why the tests keep results in named vectors
// such as sigBytes or encBytes before viewing them. An empty vector becomes a null pointer with
// length 0, the same shape the tests use for a missing argument. The const_cast is there because
// the record's pointer is not const.
BINSTR view(const Bytes& b) {
    return BINSTR{b.empty() ? nullptr : const_cast<unsigned char*>(b.data()), static_cast<int>(b.size())};
}
// Copies a record out into an owned vector, so the result stays valid after the record is deleted.
// A null pointer gives an empty vector whatever the length says.
Bytes bytes(const BINSTR& b) { return b.data ? Bytes(b.data, b.data + b.length) : Bytes(); }
B514Q::ByteString bs(const Bytes& b) { return B514Q::ByteString(b.data(), static_cast<int>(b.size())); }
Bytes fromBs(const B514Q::ByteString& b) { return Bytes(b.getBuffer(), b.getBuffer() + b.getLength()); }

// An owned output record, released (wiped) at the end of the scope.
struct Out {
    // Starting from null and 0 lets the refusal tests check that a failing call left the output
    // alone, and gives the destructor a defined record to delete when the call wrote nothing.
    BINSTR b{nullptr, 0};
    // The toolkit allocates the output, so it goes back through the toolkit's own delete function.
    // Out has no copy handling of its own: copying one would make two destructors delete the same
    // data, so the tests pass the inner record by pointer instead.
    ~Out() { QXTK_BINSTR_Delete(&b); }
    Bytes get() const { return bytes(b); }
};

// Turns two digits into one byte at a time, so "0aff" gives 0x0a and 0xff. An odd last digit is
// dropped, and std::stoi throws when a pair does not start with a hex digit.
Bytes unhex(const std::string& h) {
    Bytes b;
    // Writing the test as i + 1 < size keeps the unsigned arithmetic right for an empty string,
    // where size - 1 would wrap around to a huge value.
    for (size_t i = 0; i + 1 < h.size(); i += 2)
        b.push_back(static_cast<uint8_t>(std::stoi(h.substr(i, 2), nullptr, 16)));
    return b;
}

using qxtest::hexOf;

// A file in a scratch directory: writes the bytes, returns the path.
std::string put(const qxtest::TempDir& dir, const std::string& name, const Bytes& data) {
    qxtest::writeFile(dir.file(name), data);
    return dir.file(name);
}

// Flag bit that is ORed into a hash code to choose the raw form, where the caller passes a
// finished digest instead of the content. The low bits still name the hash: 4 | 0x100000 is
// 0x100004, raw with SHA-256.
const int kRaw = 0x100000;

// Ties together the names one hash goes by: name is the suffix of the test name, api the code the
// exports take, md the openssl digest option and len the digest size in bytes.
struct HashCase {
    const char* name;
    int api;
    const char* md;
    size_t len;
};
// The order counts, since PssBothWays picks entries 0 (SHA-1) and 2 (SHA-256) by index. Code 3,
// HAS-160, is left out: the raw form has to refuse it, which CryptSign.Refusals checks.
const HashCase kHashes[] = {
    {"SHA1", 1, "sha1", 20}, {"MD5", 2, "md5", 16}, {"SHA256", 4, "sha256", 32}, {"SHA512", 5, "sha512", 64}};

// ---- signatures ----

class SignHash : public ::testing::TestWithParam<HashCase> {};

// Ours signs (the key's certificate beside it, or nothing), openssl verifies;
// openssl signs, ours verifies with the certificate and with the bare key.
TEST_P(SignHash, Pkcs1V15BothWays) {
    const HashCase& h = GetParam();
    Context c;
    Bytes key = fixture("rsa.p8.der"), cert = fixture("sign_sha256.der"), spki = fixture("rsa.spki.der");
    Bytes content = qxtest::testBytes(1000, 7);
    qxtest::TempDir d;
    const std::string data = put(d, "data", content);
    // The casts give the braced list a single element type, const Bytes*, which a plain &cert next
    // to nullptr would not. The null round shows that RSA signing works from the private key
    // alone.
    for (const Bytes* with : {static_cast<const Bytes*>(&cert), static_cast<const Bytes*>(nullptr)}) {
        BINSTR k = view(key), cb = with ? view(*with) : BINSTR{nullptr, 0}, m = view(content);
        Out sig;
        ASSERT_EQ(QXTK_CRYPT_Sign(c.h, &cb, &k, h.api, &m, &sig.b), 0u) << errorTextUtf8(c.h);
        put(d, "sig", sig.get());
        std::string out;
        // openssl dgst -verify exits with 0 when the signature matches, so the exit code is the
        // verdict and the captured output serves as the failure message.
        EXPECT_EQ(qxtest::openssl(std::string("dgst -") + h.md + " -verify " + path("rsa.pub.pem") + " -signature " +
                                      d.file("sig") + " " + data,
                                  &out),
                  0)
            << out;
    }
    std::string out;
    // A signature made wholly by openssl tests our verifier apart from our signer. If both shared
    // one mistake, a round trip through the toolkit alone would still pass.
    ASSERT_EQ(qxtest::openssl(std::string("dgst -") + h.md + " -sign " + path("rsa.key.pem") + " -out " +
                                  d.file("osig") + " " + data,
                              &out),
              0)
        << out;
    Bytes osig = qxtest::readFile(d.file("osig"));
    // Verify takes the public key either inside a certificate or as a bare SubjectPublicKeyInfo,
    // and has to reach the same result from both.
    for (const Bytes* pub : {static_cast<const Bytes*>(&cert), static_cast<const Bytes*>(&spki)}) {
        BINSTR p = view(*pub), m = view(content), s = view(osig);
        EXPECT_EQ(QXTK_CRYPT_Verify(c.h, &p, h.api, &m, &s), 0u) << errorTextUtf8(c.h);
    }
    // One changed bit of the content, or another hash: 5009.
    Bytes changed = content;
    // Flips the lowest bit of a byte in the middle of the 1000, so a verifier that hashed just the
    // start or the end of the content would be caught.
    changed[500] ^= 0x01;
    BINSTR p = view(cert), m = view(changed), s = view(osig);
    EXPECT_EQ(QXTK_CRYPT_Verify(c.h, &p, h.api, &m, &s), 5009u);
    // rfind with position 0 is a starts-with test: the result is 0 when the text begins with this
    // message, and further detail may follow it. Where the whole text is fixed, the tests compare
    // with equality instead.
    EXPECT_EQ(errorTextUtf8(c.h).rfind("[QXTK_CRYPT_Verify] 서명값을 검증하는데 실패하였습니다.", 0), 0u);
    BINSTR m2 = view(content);
    // Picks a hash that differs from the one signed with: SHA-256 (4) is checked as SHA-1 (1), and
    // codes 1, 2 and 5 are checked as 4.
    EXPECT_EQ(QXTK_CRYPT_Verify(c.h, &p, h.api == 4 ? 1 : 4, &m2, &s), 5009u);
}

// The raw form signs the DigestInfo of a hash the caller computed: equal
// byte for byte to openssl pkeyutl -sign with that digest, and accepted by
// ours with the certificate.
TEST_P(SignHash, RawFormEqualsPkeyutl) {
    const HashCase& h = GetParam();
    Context c;
    Bytes key = fixture("rsa.p8.der"), cert = fixture("sign_sha256.der");
    // The raw form does not hash, so arbitrary bytes will do as long as the length is right for
    // the algorithm, for instance 20 for SHA-1 or 64 for SHA-512.
    Bytes digest = qxtest::testBytes(h.len, 11);
    qxtest::TempDir d;
    put(d, "digest", digest);
    BINSTR k = view(key), none{nullptr, 0}, m = view(digest);
    Out sig;
    ASSERT_EQ(QXTK_CRYPT_Sign(c.h, &none, &k, h.api | kRaw, &m, &sig.b), 0u) << errorTextUtf8(c.h);
    std::string out;
    // With the digest option, pkeyutl takes the input as a finished hash, wraps it in a DigestInfo
    // and then pads it. PKCS#1 v1.5 signing uses no random data, so the two signatures can be
    // compared byte for byte.
    ASSERT_EQ(qxtest::openssl("pkeyutl -sign -inkey " + path("rsa.key.pem") + " -pkeyopt digest:" + h.md + " -in " +
                                  d.file("digest") + " -out " + d.file("osig"),
                              &out),
              0)
        << out;
    EXPECT_EQ(hexOf(sig.get()), hexOf(qxtest::readFile(d.file("osig"))));
    BINSTR p = view(cert), s = view(sig.get());
    Bytes sigBytes = sig.get();
    s = view(sigBytes);
    EXPECT_EQ(QXTK_CRYPT_Verify(c.h, &p, h.api | kRaw, &m, &s), 0u) << errorTextUtf8(c.h);
    Bytes other = digest;
    // One changed bit in the digest must be enough for a refusal, which shows that the raw
    // verifier compares the digest and does not merely accept a well-formed block.
    other[0] ^= 0x80;
    BINSTR mo = view(other);
    EXPECT_EQ(QXTK_CRYPT_Verify(c.h, &p, h.api | kRaw, &mo, &s), 5009u);
}

// The generator puts the hash name into the test name, as in
// Hashes/SignHash.Pkcs1V15BothWays/SHA256, so a failure names its hash instead of an index.
INSTANTIATE_TEST_SUITE_P(Hashes, SignHash, ::testing::ValuesIn(kHashes),
                         [](const ::testing::TestParamInfo<HashCase>& i) { return std::string(i.param.name); });

// PSS (RSA version bit 8) against openssl's PSS both ways; the engine's PSS
// takes SHA-1 and SHA-256.
TEST(CryptSign, PssBothWays) {
    Context c;
    // The version is state of the context, not an argument of Sign or Verify, so it holds for the
    // later calls on c until it is set again.
    ASSERT_EQ(QXTK_CRYPT_SetRSAVersion(c.h, 8), 0u);
    Bytes key = fixture("rsa.p8.der"), cert = fixture("sign_sha256.der");
    Bytes content = qxtest::testBytes(300, 3);
    qxtest::TempDir d;
    const std::string data = put(d, "data", content);
    for (const HashCase& h : {kHashes[0], kHashes[2]}) {
        SCOPED_TRACE(h.name);
        BINSTR k = view(key), cb = view(cert), m = view(content);
        Out sig;
        ASSERT_EQ(QXTK_CRYPT_Sign(c.h, &cb, &k, h.api, &m, &sig.b), 0u) << errorTextUtf8(c.h);
        put(d, "sig", sig.get());
        std::string out;
        // The auto salt length makes openssl read the length from the signature itself, so this
        // check does not depend on which salt length the toolkit chose.
        EXPECT_EQ(qxtest::openssl(std::string("dgst -") + h.md + " -sigopt rsa_padding_mode:pss -sigopt " +
                                      "rsa_pss_saltlen:auto -verify " + path("rsa.pub.pem") + " -signature " +
                                      d.file("sig") + " " + data,
                                  &out),
                  0)
            << out;
        // A PSS signature is no v1.5 signature.
        EXPECT_NE(qxtest::openssl(std::string("dgst -") + h.md + " -verify " + path("rsa.pub.pem") + " -signature " +
                                      d.file("sig") + " " + data,
                                  &out),
                  0);
        // Here the salt is as long as the digest, 20 bytes for SHA-1 and 32 for SHA-256, and our
        // verifier is given no hint about it.
        ASSERT_EQ(qxtest::openssl(std::string("dgst -") + h.md + " -sigopt rsa_padding_mode:pss -sigopt " +
                                      "rsa_pss_saltlen:digest -sign " + path("rsa.key.pem") + " -out " +
                                      d.file("osig") + " " + data,
                                  &out),
                  0)
            << out;
        Bytes osig = qxtest::readFile(d.file("osig"));
        BINSTR s = view(osig);
        EXPECT_EQ(QXTK_CRYPT_Verify(c.h, &cb, h.api, &m, &s), 0u) << errorTextUtf8(c.h);
        // Back to v1.5 signatures: the PSS signature no longer verifies.
        ASSERT_EQ(QXTK_CRYPT_SetRSAVersion(c.h, 4), 0u);
        EXPECT_EQ(QXTK_CRYPT_Verify(c.h, &cb, h.api, &m, &s), 5009u);
        // Puts PSS back on, because the next round of the loop signs with the same context and
        // would otherwise make a v1.5 signature.
        ASSERT_EQ(QXTK_CRYPT_SetRSAVersion(c.h, 8), 0u);
    }
}

// Hash code 0 signs the content as the block itself: openssl's pkeyutl
// without a digest makes the same bytes and its -verifyrecover gets the
// content back.
TEST(CryptSign, RawBlockWithoutHash) {
    Context c;
    Bytes key = fixture("rsa.p8.der"), spki = fixture("rsa.spki.der");
    // Without a hash the content itself has to fit the padded block. At most 256 - 11 = 245 bytes
    // go into a 2048-bit block, so 40 leaves ample room.
    Bytes block = qxtest::testBytes(40, 5);
    qxtest::TempDir d;
    put(d, "block", block);
    BINSTR k = view(key), none{nullptr, 0}, m = view(block);
    Out sig;
    ASSERT_EQ(QXTK_CRYPT_Sign(c.h, &none, &k, 0, &m, &sig.b), 0u) << errorTextUtf8(c.h);
    std::string out;
    ASSERT_EQ(qxtest::openssl("pkeyutl -sign -inkey " + path("rsa.key.pem") + " -in " + d.file("block") + " -out " +
                                  d.file("osig"),
                              &out),
              0)
        << out;
    // Equality is a fair demand here because v1.5 signature padding is fixed: the same key and
    // block give the same 256 bytes.
    EXPECT_EQ(hexOf(sig.get()), hexOf(qxtest::readFile(d.file("osig"))));
    Bytes sigBytes = sig.get();
    BINSTR p = view(spki), s = view(sigBytes);
    EXPECT_EQ(QXTK_CRYPT_Verify(c.h, &p, 0, &m, &s), 0u) << errorTextUtf8(c.h);
}

TEST(CryptSign, Refusals) {
    Context c;
    Bytes key = fixture("rsa.p8.der"), cert = fixture("sign_sha256.der");
    // Twenty bytes is the SHA-1 digest size, so the raw calls with hash code 1 below have a digest
    // of the right length and fail because of the key or the signature.
    Bytes digest = qxtest::testBytes(20, 1);
    BINSTR k = view(key), cb = view(cert), m = view(digest), none{nullptr, 0};
    Out sig;
    EXPECT_EQ(QXTK_CRYPT_Sign(c.h, &cb, &none, 1, &m, &sig.b), 1004u);
    EXPECT_EQ(errorTextUtf8(c.h), "[QXTK_CRYPT_Sign] 서명용 개인키를 지정해 주세요.");
    EXPECT_EQ(QXTK_CRYPT_Sign(c.h, &cb, &k, 1, &m, nullptr), 1004u);
    EXPECT_EQ(errorTextUtf8(c.h), "[QXTK_CRYPT_Sign] pSignature의 포인터가 NULL입니다.");
    // The certificate, key and content are the ones the other calls use, so the hash code 6 is
    // what brings on 5007.
    EXPECT_EQ(QXTK_CRYPT_Sign(c.h, &cb, &k, 6, &m, &sig.b), 5007u);
    EXPECT_EQ(errorTextUtf8(c.h), "[QXTK_CRYPT_Sign] 지원되지 않는 HASH 알고리즘입니다.");
    // HAS-160 has no DigestInfo prefix.
    EXPECT_EQ(QXTK_CRYPT_Sign(c.h, &cb, &k, 3 | kRaw, &m, &sig.b), 5007u);
    // A key that is no PrivateKeyInfo.
    Bytes junk = {0x30, 0x03, 0x02, 0x01, 0x00};
    BINSTR j = view(junk);
    // The same bad key gets different codes by form: 5008, a failed signature, for the hashing
    // form, and 2000, a malformed private key, for the raw form. Callers that tell errors apart by
    // code depend on this difference.
    EXPECT_EQ(QXTK_CRYPT_Sign(c.h, &cb, &j, 1, &m, &sig.b), 5008u);
    EXPECT_EQ(QXTK_CRYPT_Sign(c.h, &cb, &j, 1 | kRaw, &m, &sig.b), 2000u);
    EXPECT_EQ(errorTextUtf8(c.h).rfind("[QXTK_CRYPT_Sign] 잘못된 개인키 형식입니다.", 0), 0u);
    // None of the refusals above may leave an allocation behind in the output record, so a caller
    // has nothing to release after a failure.
    EXPECT_EQ(sig.b.data, nullptr);
    Bytes s1 = {1, 2, 3};
    BINSTR s = view(s1);
    EXPECT_EQ(QXTK_CRYPT_Verify(c.h, &none, 1, &m, &s), 1004u);
    EXPECT_EQ(errorTextUtf8(c.h), "[QXTK_CRYPT_Verify] 공개키(인증서)를 지정해 주세요.");
    // A missing signature is an argument error, 1004. A signature that is present but wrong
    // answers 5009, even when it is just three bytes long as in the calls below.
    EXPECT_EQ(QXTK_CRYPT_Verify(c.h, &cb, 1, &m, &none), 1004u);
    EXPECT_EQ(errorTextUtf8(c.h), "[QXTK_CRYPT_Verify] 서명값를 지정해 주세요.");
    EXPECT_EQ(QXTK_CRYPT_Verify(c.h, &cb, 1, &m, &s), 5009u);
    EXPECT_EQ(QXTK_CRYPT_Verify(c.h, &cb, 1 | kRaw, &m, &s), 5009u);
    // With a null context there is nowhere to store an error text, so the return code 1001 is all
    // that can be checked.
    EXPECT_EQ(QXTK_CRYPT_Verify(nullptr, &cb, 1, &m, &s), 1001u);
}

// KCDSA key pairs over the built-in parameters sign and verify in a round
// trip (the signer's public key beside the private key); the raw form
// refuses them.
TEST(CryptKeyPair, KcdsaRoundTrip) {
    Context c;
    // Each algorithm code is paired with a hash: 32 stands for the 1024-bit parameters and is
    // tried with SHA-1 (1), 80 for the 2048-bit ones and is tried with SHA-256 (4).
    const struct {
        int alg;
        int hash;
    } cases[] = {{32, 1}, {80, 4}};
    for (const auto& kc : cases) {
        SCOPED_TRACE(kc.alg);
        Out pri, pub;
        ASSERT_EQ(QXTK_CRYPT_GenKeyPair(c.h, kc.alg, &pri.b, &pub.b), 0u) << errorTextUtf8(c.h);
        Bytes content = qxtest::testBytes(77, 9);
        BINSTR m = view(content);
        Out sig;
        // The argument that holds a certificate in the RSA tests takes the bare public key here.
        // KCDSA cannot do without it, as the 5008 further down shows.
        ASSERT_EQ(QXTK_CRYPT_Sign(c.h, &pub.b, &pri.b, kc.hash, &m, &sig.b), 0u) << errorTextUtf8(c.h);
        Bytes sigBytes = sig.get();
        BINSTR s = view(sigBytes);
        EXPECT_EQ(QXTK_CRYPT_Verify(c.h, &pub.b, kc.hash, &m, &s), 0u) << errorTextUtf8(c.h);
        Bytes changed = content;
        changed[3] ^= 4;
        BINSTR mc = view(changed);
        EXPECT_EQ(QXTK_CRYPT_Verify(c.h, &pub.b, kc.hash, &mc, &s), 5009u);
        // Without the public key the signer has no y.
        BINSTR none{nullptr, 0};
        Out sig2;
        EXPECT_EQ(QXTK_CRYPT_Sign(c.h, &none, &pri.b, kc.hash, &m, &sig2.b), 5008u);
        // Hash code 0 and the raw flag both work on a bare RSA block, so a KCDSA key is refused by
        // its type, 5021, and not as a failed signature.
        EXPECT_EQ(QXTK_CRYPT_Sign(c.h, &pub.b, &pri.b, 0, &m, &sig2.b), 5021u);
        EXPECT_EQ(errorTextUtf8(c.h), "[QXTK_CRYPT_Sign] RSA 키가 아닙니다.");
        EXPECT_EQ(QXTK_CRYPT_Verify(c.h, &pub.b, kc.hash | kRaw, &m, &s), 5021u);
        // The domain parameters in the public key are the built-in ones.
        B514Q::ByteString p, q, g;
        qxtk::getKCDSA_PQG(kc.alg == 32 ? 1024 : 2048, &p, &q, &g);
        // Searching the hex text finds a parameter inside the DER structure without parsing it,
        // and a leading zero byte that DER puts before a large integer does not disturb the match.
        const std::string spkiHex = hexOf(pub.get());
        EXPECT_NE(spkiHex.find(hexOf(fromBs(p))), std::string::npos);
        EXPECT_NE(spkiHex.find(hexOf(fromBs(g))), std::string::npos);
    }
}

// The published KCDSA (2048, 256, SHA-256) vectors through the export: each
// valid signature verifies (0), each invalid one answers 5009.
TEST(CryptVerify, PublishedKcdsaVectors) {
    Context c;
    int checked = 0;
    for (const qxtest::VectorRecord& r : qxtest::loadVectors("kcdsa.txt")) {
        // Keeps the records for the one combination that hash code 4 and a 2048-bit P stand for.
        // Other records in the file are passed over silently.
        if (r.str("hash") != "SHA-256" || r.str("p_bits") != "2048") continue;
        SCOPED_TRACE(r.str("id"));
        B514Q::ByteString p = bs(r.bytes("p")), q = bs(r.bytes("q")), g = bs(r.bytes("g")), y = bs(r.bytes("y"));
        PPublicKeyUtil util;
        B514Q::ByteString spkiBs;
        // The public key is built from the record's own P, Q, G and y, so the verifier has to use
        // the parameters it finds in the key and cannot lean on the built-in set.
        ASSERT_EQ(util.setKCDSAAlgorithm(p, q, g), 0);
        ASSERT_EQ(util.setKCDSAPubKey(y), 0);
        ASSERT_EQ(util.makePublicKeyInfo(&spkiBs), 0);
        Bytes spki = fromBs(spkiBs), msg = r.bytes("message");
        // The vectors list r and s separately, while Verify takes one signature value, so the two
        // are joined into the DER form first.
        Bytes sig = qxtest::kcdsaSignatureDer(r.bytes("r"), r.bytes("s"));
        BINSTR pb = view(spki), m = view(msg), sb = view(sig);
        EXPECT_EQ(QXTK_CRYPT_Verify(c.h, &pb, 4, &m, &sb), r.str("result") == "valid" ? 0u : 5009u);
        ++checked;
    }
    // If the filter matched nothing the loop would pass without testing anything, so at least one
    // record must have been checked.
    EXPECT_GT(checked, 0);
}

// ---- encryption ----

TEST(CryptAsym, Pkcs1V15BothWays) {
    Context c;
    Bytes key = fixture("rsa.p8.der");
    qxtest::TempDir d;
    // The lengths run from a single byte to the largest that fits: v1.5 padding takes at least 11
    // bytes, and 256 - 11 = 245.
    for (size_t len : {1, 16, 245}) {
        SCOPED_TRACE(len);
        Bytes data = qxtest::testBytes(len, static_cast<uint32_t>(len));
        for (const char* pubName : {"enc_sha256.der", "rsa.spki.der"}) {
            Bytes pub = fixture(pubName);
            BINSTR p = view(pub), m = view(data);
            Out enc;
            // Key type 2 stands for the public key and 1 for the private key. Encryption padding
            // is random, so the ciphertext cannot be compared with openssl's and is decrypted
            // instead.
            ASSERT_EQ(QXTK_CRYPT_AsymEncrypt(c.h, 2, &p, &m, &enc.b), 0u) << errorTextUtf8(c.h);
            // The ciphertext is as long as the modulus, 2048 / 8 = 256 bytes, whether the data was
            // 1 byte or 245.
            EXPECT_EQ(enc.b.length, 256);
            put(d, "enc", enc.get());
            std::string out;
            ASSERT_EQ(qxtest::openssl("pkeyutl -decrypt -inkey " + path("rsa.key.pem") + " -in " + d.file("enc") +
                                          " -out " + d.file("dec"),
                                      &out),
                      0)
                << out;
            EXPECT_EQ(qxtest::readFile(d.file("dec")), data);
        }
        put(d, "plain", data);
        std::string out;
        ASSERT_EQ(qxtest::openssl("pkeyutl -encrypt -pubin -inkey " + path("rsa.pub.pem") + " -in " +
                                      d.file("plain") + " -out " + d.file("oenc"),
                                  &out),
                  0)
            << out;
        Bytes oenc = qxtest::readFile(d.file("oenc"));
        BINSTR k = view(key), e = view(oenc);
        Out dec;
        // Decrypts what openssl encrypted, so that our unpadding is checked against a block our
        // own padding code did not make.
        ASSERT_EQ(QXTK_CRYPT_AsymDecrypt(c.h, 1, &k, &e, &dec.b), 0u) << errorTextUtf8(c.h);
        EXPECT_EQ(dec.get(), data);
    }
    // 246 bytes do not fit a 2048-bit block with v1.5 padding.
    Bytes big = qxtest::testBytes(246, 1);
    Bytes pub = fixture("rsa.spki.der");
    BINSTR p = view(pub), m = view(big);
    Out enc;
    // 246 + 11 = 257 is one byte more than the block holds. Together with the 245 above, this pins
    // the limit from both sides.
    EXPECT_EQ(QXTK_CRYPT_AsymEncrypt(c.h, 2, &p, &m, &enc.b), 5005u);
    EXPECT_EQ(errorTextUtf8(c.h).rfind("[QXTK_CRYPT_AsymEncrypt] 데이터를 암호화하는데 실패하였습니다.", 0), 0u);
}

struct OaepCase {
    const char* name;
    int contextHash;  // QXTK_API_SetHashAlgo, -1 none
    const char* pubName;
    const char* md;   // what both directions use
};
// The hash comes from the context's default hash when one is set, else
// SHA-1, whatever the certificate's signature algorithm.
const OaepCase kOaep[] = {
    {"DefaultSpki", -1, "rsa.spki.der", "sha1"},
    {"DefaultSha256Cert", -1, "enc_sha256.der", "sha1"},
    {"DefaultSha512Cert", -1, "agree_sha512.der", "sha1"},
    {"ContextSha256", 4, "enc_sha256.der", "sha256"},
    {"ContextSha256Spki", 4, "rsa.spki.der", "sha256"},
    {"ContextSha1", 1, "agree_sha512.der", "sha1"},
    {"ContextRawFlagOnly", 0x100000, "rsa.spki.der", "sha1"},
};

class CryptOaep : public ::testing::TestWithParam<OaepCase> {};

TEST_P(CryptOaep, BothWaysWithPkeyutl) {
    const OaepCase& oc = GetParam();
    Context c;
    // Version 2 turns on OAEP for the context. It must come before both the encryption and the
    // decryption, since neither call takes a padding argument.
    ASSERT_EQ(QXTK_CRYPT_SetRSAVersion(c.h, 2), 0u);
    // A value of -1 skips the call, so the context keeps its initial state. The row with 0x100000
    // does make the call, but that value has no hash code in its low bits, and the outcome must
    // still be SHA-1.
    if (oc.contextHash > 0) {
        ASSERT_EQ(QXTK_API_SetHashAlgo(c.h, oc.contextHash), 0u);
    }
    Bytes key = fixture("rsa.p8.der"), pub = fixture(oc.pubName);
    // OAEP holds 256 - 2 * digest size - 2 bytes: 214 with SHA-1 and 190 with SHA-256. One length
    // of 100 therefore fits all the cases.
    Bytes data = qxtest::testBytes(100, 13);
    qxtest::TempDir d;
    // Both the label hash and the MGF1 hash are named outright, so nothing hangs on openssl's
    // defaults and a toolkit that mixed two hashes would fail.
    const std::string opts =
        std::string(" -pkeyopt rsa_padding_mode:oaep -pkeyopt rsa_oaep_md:") + oc.md + " -pkeyopt rsa_mgf1_md:" + oc.md;
    BINSTR p = view(pub), m = view(data);
    Out enc;
    ASSERT_EQ(QXTK_CRYPT_AsymEncrypt(c.h, 2, &p, &m, &enc.b), 0u) << errorTextUtf8(c.h);
    put(d, "enc", enc.get());
    std::string out;
    // This step proves which hash the toolkit chose: openssl rejects an OAEP block that was made
    // with another hash than the one in opts.
    ASSERT_EQ(qxtest::openssl("pkeyutl -decrypt -inkey " + path("rsa.key.pem") + opts + " -in " + d.file("enc") +
                                  " -out " + d.file("dec"),
                              &out),
              0)
        << out;
    EXPECT_EQ(qxtest::readFile(d.file("dec")), data);
    // The toolkit opens its own ciphertext.
    BINSTR k = view(key);
    Bytes encBytes = enc.get();
    BINSTR e = view(encBytes);
    Out dec;
    ASSERT_EQ(QXTK_CRYPT_AsymDecrypt(c.h, 1, &k, &e, &dec.b), 0u) << errorTextUtf8(c.h);
    EXPECT_EQ(dec.get(), data);
    put(d, "plain", data);
    // The opposite direction uses openssl's ciphertext, so the decrypting side must find the hash
    // from the context alone, having only the private key to hand.
    ASSERT_EQ(qxtest::openssl("pkeyutl -encrypt -pubin -inkey " + path("rsa.pub.pem") + opts + " -in " +
                                  d.file("plain") + " -out " + d.file("oenc"),
                              &out),
              0)
        << out;
    Bytes oenc = qxtest::readFile(d.file("oenc"));
    BINSTR oe = view(oenc);
    Out odec;
    ASSERT_EQ(QXTK_CRYPT_AsymDecrypt(c.h, 1, &k, &oe, &odec.b), 0u) << errorTextUtf8(c.h);
    EXPECT_EQ(odec.get(), data);
    // Back to v1.5: the OAEP ciphertext does not open to the data.
    ASSERT_EQ(QXTK_CRYPT_SetRSAVersion(c.h, 1), 0u);
    Out v15;
    // Either outcome is accepted. A v1.5 decryption may return 0 with a substitute message for a
    // badly padded block, so what counts is that the original data does not come out.
    if (QXTK_CRYPT_AsymDecrypt(c.h, 1, &k, &oe, &v15.b) == 0) {
        EXPECT_NE(v15.get(), data);
    }
}

INSTANTIATE_TEST_SUITE_P(Hashes, CryptOaep, ::testing::ValuesIn(kOaep), qxtest::ByName());

// Ciphertexts of blocks with malformed v1.5 padding (and well-formed ones
// at the edges), made by make_implicit.py with python's cryptography module
// over an OpenSSL that does implicit rejection, with what that peer decrypts
// them to. Ours decrypts each (0) to the same bytes, twice alike.
TEST(CryptAsym, ImplicitRejectionMatchesPeer) {
    Context c;
    Bytes key = fixture("rsa.p8.der");
    std::string text(reinterpret_cast<const char*>(fixture("implicit.txt").data()), fixture("implicit.txt").size());
    std::istringstream lines(text);
    std::string line;
    std::vector<Bytes> synthetic;
    int cases = 0;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string name, ctHex, msgHex;
        // A line holds three fields parted by blanks: the case name, the ciphertext in hex and the
        // expected message in hex. Without a third field msgHex stays empty and an empty message
        // is expected.
        fields >> name >> ctHex >> msgHex;
        SCOPED_TRACE(name);
        Bytes ct = unhex(ctHex);
        BINSTR kb = view(key), e = view(ct);
        Out dec, again;
        // Bad padding must not show in the return code, so a malformed block has to give 0 just
        // like a well-formed one.
        ASSERT_EQ(QXTK_CRYPT_AsymDecrypt(c.h, 1, &kb, &e, &dec.b), 0u) << errorTextUtf8(c.h);
        // The second run shows that the substitute message follows from the key and the
        // ciphertext. A message drawn from fresh random data would differ between the two calls.
        ASSERT_EQ(QXTK_CRYPT_AsymDecrypt(c.h, 1, &kb, &e, &again.b), 0u);
        EXPECT_EQ(hexOf(dec.get()), msgHex);
        EXPECT_EQ(dec.get(), again.get());
        // Cases whose name starts with WellFormed carry real messages, which may happen to be
        // alike, so they stay out of the comparison at the end.
        if (name.rfind("WellFormed", 0) != 0) synthetic.push_back(dec.get());
        ++cases;
    }
    // An empty fixture, or one with nothing but comment lines, would otherwise count as a pass.
    EXPECT_GE(cases, 1);
    // Different ciphertexts give different messages.
    for (size_t i = 1; i < synthetic.size(); ++i) EXPECT_NE(synthetic[i], synthetic[0]);
}

// What still fails is visible without the key: a ciphertext of the wrong
// length, or one not below the modulus.
TEST(CryptAsym, DecryptRefusals) {
    Context c;
    Bytes key = fixture("rsa.p8.der"), pub = fixture("rsa.spki.der");
    BINSTR k = view(key), none{nullptr, 0};
    // The first ciphertext is one byte short of the 256-byte modulus. The second has the right
    // length, but its value is 2^2048 - 1, which no 2048-bit modulus exceeds, so it is out of
    // range.
    Bytes shortCt(255, 0x11), highCt(256, 0xFF);
    for (const Bytes* ct : {static_cast<const Bytes*>(&shortCt), static_cast<const Bytes*>(&highCt)}) {
        BINSTR e = view(*ct);
        Out dec;
        EXPECT_EQ(QXTK_CRYPT_AsymDecrypt(c.h, 1, &k, &e, &dec.b), 5006u);
        EXPECT_EQ(errorTextUtf8(c.h).rfind("[QXTK_CRYPT_AsymDecrypt] 데이터를 복호화하는데 실패하였습니다.", 0), 0u);
    }
    // The wrong length is kept on purpose: the calls below answer 1004 or 5014 instead of 5006,
    // which shows that arguments and key type are checked before any decryption.
    BINSTR e = view(shortCt);
    Out dec;
    EXPECT_EQ(QXTK_CRYPT_AsymDecrypt(c.h, 1, &none, &e, &dec.b), 1004u);
    EXPECT_EQ(errorTextUtf8(c.h),
              "[QXTK_CRYPT_AsymDecrypt] 복호화에 사용할 개인키 또는 인증서(공개키)를 지정하세요.");
    EXPECT_EQ(QXTK_CRYPT_AsymDecrypt(c.h, 1, &k, &none, &dec.b), 1004u);
    EXPECT_EQ(errorTextUtf8(c.h), "[QXTK_CRYPT_AsymDecrypt] 복호화할 데이터를 지정하세요.");
    EXPECT_EQ(QXTK_CRYPT_AsymDecrypt(c.h, 1, &k, &e, nullptr), 1004u);
    EXPECT_EQ(errorTextUtf8(c.h), "[QXTK_CRYPT_AsymDecrypt] pData의 포인터가 NULL입니다.");
    EXPECT_EQ(QXTK_CRYPT_AsymDecrypt(c.h, 3, &k, &e, &dec.b), 5014u);
    EXPECT_EQ(errorTextUtf8(c.h), "[QXTK_CRYPT_AsymDecrypt] 지원하지 않는 키 종류 입니다.");
    Bytes data = {1, 2, 3};
    BINSTR m = view(data), p = view(pub);
    Out enc;
    EXPECT_EQ(QXTK_CRYPT_AsymEncrypt(c.h, 2, &none, &m, &enc.b), 1004u);
    EXPECT_EQ(errorTextUtf8(c.h),
              "[QXTK_CRYPT_AsymEncrypt] 암호화에 사용할 개인키 또는 인증서(공개키)를 지정하세요.");
    EXPECT_EQ(QXTK_CRYPT_AsymEncrypt(c.h, 2, &p, &none, &enc.b), 1004u);
    EXPECT_EQ(errorTextUtf8(c.h), "[QXTK_CRYPT_AsymEncrypt] 암호화할 데이터를 지정하세요.");
    EXPECT_EQ(QXTK_CRYPT_AsymEncrypt(c.h, 2, &p, &m, nullptr), 1004u);
    EXPECT_EQ(errorTextUtf8(c.h), "[QXTK_CRYPT_AsymEncrypt] pEncData의 포인터가 NULL입니다.");
    // Key type 0 is as unknown to encryption as 3 is to decryption, and both answer 5014.
    EXPECT_EQ(QXTK_CRYPT_AsymEncrypt(c.h, 0, &p, &m, &enc.b), 5014u);
}

// Key type 1 runs the private-key operation (a v1.5 type-1 block): openssl
// -verifyrecover gets the data back, and so does key type 2 of ours with the
// certificate and with the bare key.
TEST(CryptAsym, PrivateKeyEncryption) {
    Context c;
    Bytes key = fixture("rsa.p8.der"), cert = fixture("enc_sha256.der"), spki = fixture("rsa.spki.der");
    Bytes data = qxtest::testBytes(50, 21);
    BINSTR k = view(key), m = view(data);
    Out enc;
    // Encrypting with the private key pads like a signature without a hash, so anyone with the
    // public key can recover the data. It shows where the data came from and does not hide it.
    ASSERT_EQ(QXTK_CRYPT_AsymEncrypt(c.h, 1, &k, &m, &enc.b), 0u) << errorTextUtf8(c.h);
    qxtest::TempDir d;
    put(d, "enc", enc.get());
    std::string out;
    // -verifyrecover applies the public key, checks and strips the type-1 padding and writes out
    // the content, where -verify would just compare it.
    ASSERT_EQ(qxtest::openssl("pkeyutl -verifyrecover -pubin -inkey " + path("rsa.pub.pem") + " -in " +
                                  d.file("enc") + " -out " + d.file("rec"),
                              &out),
              0)
        << out;
    EXPECT_EQ(qxtest::readFile(d.file("rec")), data);
    Bytes encBytes = enc.get();
    for (const Bytes* pub : {static_cast<const Bytes*>(&cert), static_cast<const Bytes*>(&spki)}) {
        BINSTR p = view(*pub), e = view(encBytes);
        Out dec;
        ASSERT_EQ(QXTK_CRYPT_AsymDecrypt(c.h, 2, &p, &e, &dec.b), 0u) << errorTextUtf8(c.h);
        EXPECT_EQ(dec.get(), data);
    }
}

// ---- key pairs ----

TEST(CryptKeyPair, RsaPairsPassOpensslCheck) {
    Context c;
    // Code 16 asks for a 1024-bit RSA pair and 64 for a 2048-bit one, as the text check below
    // confirms.
    for (int alg : {16, 64}) {
        SCOPED_TRACE(alg);
        Out pri, pub;
        ASSERT_EQ(QXTK_CRYPT_GenKeyPair(c.h, alg, &pri.b, &pub.b), 0u) << errorTextUtf8(c.h);
        qxtest::TempDir d;
        put(d, "pri", pri.get());
        put(d, "pub", pub.get());
        std::string out;
        // -check makes openssl test that the parts of the private key agree with each other, which
        // merely parsing the DER would not show.
        EXPECT_EQ(qxtest::openssl("pkey -inform DER -in " + d.file("pri") + " -check -noout", &out), 0) << out;
        ASSERT_EQ(qxtest::openssl("pkey -inform DER -pubin -in " + d.file("pub") + " -text -noout", &out), 0) << out;
        EXPECT_NE(out.find(alg == 16 ? "(1024 bit)" : "(2048 bit)"), std::string::npos) << out;
        // openssl derives the public key from the private one. Equality with our public output
        // shows both that the two halves belong together and that our encoding matches openssl's
        // byte for byte.
        ASSERT_EQ(qxtest::openssl("pkey -inform DER -in " + d.file("pri") + " -pubout -outform DER -out " +
                                      d.file("derived"),
                                  &out),
                  0);
        EXPECT_EQ(qxtest::readFile(d.file("derived")), pub.get());
    }
}

TEST(CryptKeyPair, Refusals) {
    Context c;
    Out pri, pub;
    // Two kinds of bad code are told apart. 48 (16 + 32) and 96 (32 + 64) answer 5018, a failed
    // generation, while 17 answers 5016, an unsupported algorithm.
    EXPECT_EQ(QXTK_CRYPT_GenKeyPair(c.h, 48, &pri.b, &pub.b), 5018u);
    EXPECT_EQ(errorTextUtf8(c.h).rfind("[QXTK_CRYPT_GenKeyPair] 키쌍 생성 실패하였습니다.", 0), 0u);
    EXPECT_EQ(QXTK_CRYPT_GenKeyPair(c.h, 96, &pri.b, &pub.b), 5018u);
    EXPECT_EQ(QXTK_CRYPT_GenKeyPair(c.h, 17, &pri.b, &pub.b), 5016u);
    EXPECT_EQ(errorTextUtf8(c.h), "[QXTK_CRYPT_GenKeyPair] 지원하지 않는 비대칭키 알고리즘입니다.");
    EXPECT_EQ(QXTK_CRYPT_GenKeyPair(c.h, 16, nullptr, &pub.b), 1004u);
    EXPECT_EQ(errorTextUtf8(c.h), "[QXTK_CRYPT_GenKeyPair] pPriKey의 포인터가 NULL입니다.");
    EXPECT_EQ(QXTK_CRYPT_GenKeyPair(c.h, 16, &pri.b, nullptr), 1004u);
    EXPECT_EQ(errorTextUtf8(c.h), "[QXTK_CRYPT_GenKeyPair] pPubKey의 포인터가 NULL입니다.");
    // pri was offered to several failing calls, and none of them may have left key data in it.
    EXPECT_EQ(pri.b.data, nullptr);
}

// ---- RSA version bits ----

TEST(CryptRsaVersion, Bits) {
    // The version is a sum of flags in two pairs: 2 sets option bit 0x10 and 1 clears it, 8 sets
    // 0x40 and 4 clears it. For example, 9 is 8 + 1, so from 0x10 it clears that bit, sets the
    // other and ends at 0x40. Both flags of one pair together, as in 3 (1 + 2) or 12 (4 + 8), are
    // refused, as are 0, 16 and -1.
    const struct {
        int start;  // option bits before
        int version;
        unsigned int rc;
        // A refusal does not always mean an unchanged option. Version 14 is 2 + 4 + 8: it answers
        // 1004 for the clash of 4 and 8, yet the bit from 2 stays set, so 0x00 ends as 0x10.
        int after;
    } cases[] = {
        {0x00, 2, 0, 0x10},     {0x10, 1, 0, 0x00},  {0x00, 8, 0, 0x40},    {0x40, 4, 0, 0x00},
        {0x40, 9, 0, 0x40},     {0x10, 9, 0, 0x40},  {0x00, 10, 0, 0x50},   {0x50, 5, 0, 0x00},
        {0x00, 3, 1004, 0x00},  {0x10, 3, 1004, 0x10}, {0x00, 14, 1004, 0x10}, {0x40, 12, 1004, 0x40},
        {0x00, 0, 1004, 0x00},  {0x00, 16, 1004, 0x00}, {0x50, -1, 1004, 0x50},
    };
    for (const auto& rc : cases) {
        SCOPED_TRACE(rc.version);
        Context c;
        // Writes the option byte directly, in a fresh context for each case, so that the starting
        // bits do not depend on earlier SetRSAVersion calls.
        c.ctx()->ucOption = static_cast<unsigned char>(rc.start);
        EXPECT_EQ(QXTK_CRYPT_SetRSAVersion(c.h, rc.version), rc.rc);
        // The mask 0x50 is 0x10 | 0x40, the two bits the version governs. Other bits of the option
        // byte are left out of the comparison.
        EXPECT_EQ(c.ctx()->ucOption & 0x50, rc.after);
        if (rc.rc) {
            EXPECT_EQ(errorTextUtf8(c.h), "[QXTK_CRYPT_SetRSAVersion] 지원되지 않는 옵션입니다.");
        }
    }
}

// ---- helpers ----

TEST(CryptHelpers, CheckIsRSAKey) {
    Context c;
    Out kpri, kpub;
    ASSERT_EQ(QXTK_CRYPT_GenKeyPair(c.h, 32, &kpri.b, &kpub.b), 0u);
    // The codes separate a readable key of another type (5021) from bytes that do not parse, which
    // give 2000 when read as a private key and 1500 as a public key or certificate.
    const struct {
        const char* name;
        bool priv;
        Bytes key;
        unsigned int rc;
    } cases[] = {
        {"RsaPrivate", true, fixture("rsa.p8.der"), 0},
        {"RsaSpki", false, fixture("rsa.spki.der"), 0},
        {"RsaCert", false, fixture("none_sha1.der"), 0},
        {"KcdsaPrivate", true, kpri.get(), 5021},
        {"KcdsaSpki", false, kpub.get(), 5021},
        {"EcCert", false, fixture("ec_sha256.der"), 5021},
        {"JunkPrivate", true, Bytes{0x04, 0x01, 0x00}, 2000},
        {"JunkPublic", false, Bytes{0x04, 0x01, 0x00}, 1500},
    };
    for (const auto& kc : cases) {
        SCOPED_TRACE(kc.name);
        B514Q::ByteString key = bs(kc.key);
        // Clears the error of the case before, so that the nErrCode check below sees what this
        // call stored, including 0 for a good key.
        qxtk::clearErrorInfo(c.ctx());
        EXPECT_EQ(qxtk::CheckIsRSAKey(c.ctx(), "F", kc.priv, key), kc.rc);
        EXPECT_EQ(c.ctx()->nErrCode, kc.rc);
    }
}

TEST(CryptHelpers, HashFromSignatureAlgorithm) {
    Context c;
    // The expected hashes are the internal numbers, not the codes of the exports: 1011 is SHA-1,
    // 1012 SHA-256 and 1014 SHA-512, as the MakeDigestInfo test also lists them.
    const struct {
        const char* cert;
        unsigned int rc;
        int hash;
    } cases[] = {
        {"none_sha1.der", 0, 1011},  {"sign_sha256.der", 0, 1012}, {"agree_sha512.der", 0, 1014},
        {"ec_sha256.der", 0, 1012},  {"ed25519.der", 5007, -7},    {"rsa.spki.der", 1500, -7},
    };
    for (const auto& hc : cases) {
        SCOPED_TRACE(hc.cert);
        B514Q::ByteString cert = bs(fixture(hc.cert));
        // A marker that is no hash number. The failing rows expect -7 back, which shows that the
        // output is written on success alone.
        int hash = -7;
        EXPECT_EQ(qxtk::getHashAlgFromSignAlgo(c.ctx(), "F", cert, &hash), hc.rc);
        EXPECT_EQ(hash, hc.hash);
    }
    B514Q::ByteString empty;
    int hash = -7;
    // An empty certificate fails while the context has no default hash. The same call succeeds
    // below once one is set, so the default has to be looked at before the certificate is parsed.
    EXPECT_EQ(qxtk::getHashAlgFromSignAlgo(c.ctx(), "F", empty, &hash), 1500u);
    // The context's default hash decides without the certificate.
    ASSERT_EQ(QXTK_API_SetHashAlgo(c.h, 5), 0u);
    EXPECT_EQ(qxtk::getHashAlgFromSignAlgo(c.ctx(), "F", empty, &hash), 0u);
    // Code 5 of the exports has to come out as the internal number 1014, which is SHA-512 in both
    // numberings.
    EXPECT_EQ(hash, 1014);
}

TEST(CryptHelpers, CheckCertKeyUsage) {
    Context c;
    // Each row gives the answers for usage 1 (signing) and usage 2 (encryption). 3000 means not a
    // signing certificate and 3001 not an encryption one. The key agreement certificate counts as
    // an encryption one, and none_sha1.der passes both checks.
    const struct {
        const char* cert;
        unsigned int sign, enc;
    } cases[] = {
        {"sign_sha256.der", 0, 3001}, {"enc_sha256.der", 3000, 0}, {"agree_sha512.der", 3000, 0},
        {"none_sha1.der", 0, 0},
    };
    for (const auto& kc : cases) {
        SCOPED_TRACE(kc.cert);
        B514Q::ByteString cert = bs(fixture(kc.cert));
        EXPECT_EQ(qxtk::checkCertKeyUsage(c.ctx(), "QXTK_X", 1, cert), kc.sign);
        if (kc.sign == 3000) {
            EXPECT_EQ(errorTextUtf8(c.h), "[QXTK_X] 서명용 인증서가 아닙니다.");
        }
        EXPECT_EQ(qxtk::checkCertKeyUsage(c.ctx(), "QXTK_X", 2, cert), kc.enc);
        if (kc.enc == 3001) {
            EXPECT_EQ(errorTextUtf8(c.h), "[QXTK_X] 암호화용 인증서가 아닙니다.");
        }
        // Usage 3 must accept all four certificates, even those that fail one of the single
        // checks.
        EXPECT_EQ(qxtk::checkCertKeyUsage(c.ctx(), "QXTK_X", 3, cert), 0u);
    }
    B514Q::ByteString junk = bs(Bytes{0x30, 0x00});
    // A malformed certificate is reported as 1500, apart from 3000 and 3001, so a caller can tell
    // unreadable input from a wrong purpose.
    EXPECT_EQ(qxtk::checkCertKeyUsage(c.ctx(), "QXTK_X", 1, junk), 1500u);
    EXPECT_EQ(errorTextUtf8(c.h), "[QXTK_X] 잘못된 인증서 형식입니다.");
}

// The built-in parameters are the published ones (the standard's example
// sets in kcdsa.txt), P and Q are primes for openssl, Q divides P - 1 and
// G^Q = 1 mod P.
TEST(CryptHelpers, KcdsaParameters) {
    std::vector<qxtest::VectorRecord> vectors = qxtest::loadVectors("kcdsa.txt");
    for (int bits : {1024, 2048}) {
        SCOPED_TRACE(bits);
        B514Q::ByteString p, q, g;
        qxtk::getKCDSA_PQG(bits, &p, &q, &g);
        const std::string id = bits == 1024 ? "kcdsa-0001" : "kcdsa-0002";
        auto it = std::find_if(vectors.begin(), vectors.end(),
                               [&](const qxtest::VectorRecord& v) { return v.str("id") == id; });
        // This has to be a stopping assertion, since the lines below go through the iterator and
        // must not run when the record is missing.
        ASSERT_NE(it, vectors.end());
        EXPECT_EQ(hexOf(fromBs(p)), hexOf(it->bytes("p")));
        EXPECT_EQ(hexOf(fromBs(q)), hexOf(it->bytes("q")));
        EXPECT_EQ(hexOf(fromBs(g)), hexOf(it->bytes("g")));
        EXPECT_EQ(p.getLength(), bits / 8);
        EXPECT_EQ(q.getLength(), bits == 1024 ? 20 : 32);
        EXPECT_EQ(g.getLength(), bits / 8);
        // G is left out because it is a generator and need not be prime. Its own property is
        // tested by the python step below.
        for (const B514Q::ByteString* v : {&p, &q}) {
            std::string out;
            ASSERT_EQ(qxtest::openssl("prime -hex " + hexOf(fromBs(*v)), &out), 0);
            // The words "is prime" do not occur in openssl's other answer, "is not prime", so a
            // plain search tells the two apart.
            EXPECT_NE(out.find("is prime"), std::string::npos) << out;
        }
        std::string out;
        // The line break in the C++ string reaches the shell inside double quotes, so python gets
        // two statements, and the three numbers follow as arguments. Python's integers are
        // unbounded, which makes pow(g,q,p) exact at these sizes.
        ASSERT_EQ(qxtest::runCommand("python3 -c \"import sys\np,q,g=(int(x,16) for x in sys.argv[1:])\n"
                                     "print(p.bit_length(), q.bit_length(), (p-1)%q, pow(g,q,p))\" " +
                                         hexOf(fromBs(p)) + " " + hexOf(fromBs(q)) + " " + hexOf(fromBs(g)),
                                     &out),
                  0);
        // For 1024 bits the expected line is "1024 160 0 1": the bit lengths of P and Q, the
        // remainder of P - 1 by Q, and G^Q mod P.
        EXPECT_EQ(out, std::to_string(bits) + (bits == 1024 ? " 160" : " 256") + " 0 1\n");
    }
    B514Q::ByteString p("keep"), q("these"), g("three");
    // A size without built-in parameters leaves the outputs as they were. The function gives no
    // return value to look at here, so a caller has to ask for 1024 or 2048.
    qxtk::getKCDSA_PQG(1536, &p, &q, &g);
    EXPECT_TRUE(p == "keep" && q == "these" && g == "three");
}

// The DigestInfo prefixes: each followed by a digest is the DER that
// openssl reads as a DigestInfo of that algorithm.
TEST(CryptHelpers, MakeDigestInfo) {
    Context c;
    qxtest::TempDir d;
    const struct {
        int hash;
        const char* oidName;
        size_t len;
    } cases[] = {{1002, "md5", 16}, {1011, "sha1", 20}, {1012, "sha256", 32}, {1014, "sha512", 64}};
    for (const auto& hc : cases) {
        SCOPED_TRACE(hc.oidName);
        Bytes digest = qxtest::testBytes(hc.len, 4);
        B514Q::ByteString value = bs(digest), info;
        ASSERT_EQ(qxtk::MakeDigestInfo(c.ctx(), "F", hc.hash, value, &info), 0u);
        put(d, "di", fromBs(info));
        std::string out;
        ASSERT_EQ(qxtest::openssl("asn1parse -inform DER -in " + d.file("di"), &out), 0) << out;
        // asn1parse prints an object name after a colon, so searching for ":sha256" matches the
        // algorithm field and not some other text.
        EXPECT_NE(out.find(std::string(":") + hc.oidName), std::string::npos) << out;
        // The algorithm identifier has to carry an explicit NULL parameter. Leaving it out would
        // change the signed bytes and break the equality with openssl in the raw signature test.
        EXPECT_NE(out.find("NULL"), std::string::npos) << out;
        // The digest has to be the very end of the encoding, with nothing after it: for SHA-256
        // the last 64 hex digits are compared.
        EXPECT_EQ(hexOf(fromBs(info)).substr(hexOf(fromBs(info)).size() - hc.len * 2), hexOf(digest));
    }
    B514Q::ByteString value("x"), info;
    EXPECT_EQ(qxtk::MakeDigestInfo(c.ctx(), "F", 1020, value, &info), 5007u);
    // A hash without a prefix must leave the output empty, so half a DigestInfo cannot be signed
    // by mistake.
    EXPECT_EQ(info.getLength(), 0);
}

// ---- exports not offered ----

TEST(CryptNotOffered, AnswerAfterOwnChecks) {
    Context c;
    BINSTR none{nullptr, 0};
    Out o;
    // These are writable arrays, handed to the calls as plain char pointers. Inside this test the
    // local path hides the path() helper.
    char path[] = "/nonexistent/in";
    char empty[] = "";
    // The name is kept beside the call because it is also the prefix expected in the error text.
    // The lambdas capture by reference, so they share the context and the output record o.
    const struct {
        const char* name;
        std::function<unsigned int()> call;
    } cases[] = {
        {"QXTK_CRYPT_GenSharedKey", [&] { return QXTK_CRYPT_GenSharedKey(c.h, 1, &none, &none, &o.b); }},
        {"QXTK_CRYPT_EncryptFile", [&] { return QXTK_CRYPT_EncryptFile(c.h, path, path); }},
        {"QXTK_CRYPT_DecryptFile", [&] { return QXTK_CRYPT_DecryptFile(c.h, path, path); }},
        {"QXTK_CRYPT_HashFile", [&] { return QXTK_CRYPT_HashFile(c.h, 1, path, &o.b); }},
        {"QXTK_CRYPT_GenMACFile", [&] { return QXTK_CRYPT_GenMACFile(c.h, 1, path, path, &o.b); }},
        {"QXTK_CRYPT_VerifyMACFile", [&] { return QXTK_CRYPT_VerifyMACFile(c.h, 1, path, path, &o.b); }},
        {"QXTK_CRYPT_SignFile", [&] { return QXTK_CRYPT_SignFile(c.h, &none, &none, 1, path, path); }},
        {"QXTK_CRYPT_SignFile2", [&] { return QXTK_CRYPT_SignFile2(c.h, &none, &none, 1, path, &o.b); }},
    };
    for (const auto& nc : cases) {
        SCOPED_TRACE(nc.name);
        // The input path does not exist, and still the answer is 1013 and not a read error, so
        // these calls give up before they report on the file.
        EXPECT_EQ(nc.call(), 1013u);
        EXPECT_EQ(errorTextUtf8(c.h), std::string("[") + nc.name + "] 해당 기능을 지원하지 않습니다.");
    }
    // Argument errors come first: with an empty or null output the answer is 1004 even though the
    // function is not offered at all.
    EXPECT_EQ(QXTK_CRYPT_SignFile(c.h, &none, &none, 1, path, empty), 1004u);
    EXPECT_EQ(errorTextUtf8(c.h),
              "[QXTK_CRYPT_SignFile] 서명 데이터를 저장할 경로 (pszSignatureFilePath)를 지정해 주세요.");
    EXPECT_EQ(QXTK_CRYPT_SignFile2(c.h, &none, &none, 1, path, nullptr), 1004u);
    EXPECT_EQ(errorTextUtf8(c.h), "[QXTK_CRYPT_SignFile2] pSignature의 포인터가 NULL입니다.");
    EXPECT_EQ(QXTK_CRYPT_VerifyFile(c.h, &none, 1, path, nullptr), 1004u);
    EXPECT_EQ(errorTextUtf8(c.h), "[QXTK_CRYPT_VerifyFile] 검증할 서명 메시지 파일 위치를 지정해 주세요.");
    // VerifyFile differs from the calls in the table in that it reads the signature file before it
    // answers 1013, so a path that cannot be read gives 2500.
    EXPECT_EQ(QXTK_CRYPT_VerifyFile(c.h, &none, 1, path, path), 2500u);
    EXPECT_EQ(errorTextUtf8(c.h), "[QXTK_CRYPT_VerifyFile] \"/nonexistent/in\" 위치의 파일을 읽는데 실패하였습니다.");
    qxtest::TempDir d;
    std::string sigFile = put(d, "sig", Bytes{1, 2});
    // With a signature file that can be read, the call gets past that check and reaches the 1013.
    // &sigFile[0] gives the writable pointer that c_str() would not.
    EXPECT_EQ(QXTK_CRYPT_VerifyFile(c.h, &none, 1, path, &sigFile[0]), 1013u);
    EXPECT_EQ(errorTextUtf8(c.h), "[QXTK_CRYPT_VerifyFile] 해당 기능을 지원하지 않습니다.");
    Bytes sig = {1};
    BINSTR s = view(sig);
    EXPECT_EQ(QXTK_CRYPT_VerifyFile2(c.h, &none, 1, path, &none), 1004u);
    EXPECT_EQ(errorTextUtf8(c.h), "[QXTK_CRYPT_VerifyFile2] 서명값를 지정해 주세요.");
    EXPECT_EQ(QXTK_CRYPT_VerifyFile2(c.h, &none, 1, path, &s), 1013u);
    EXPECT_EQ(QXTK_CRYPT_GenSharedKey(nullptr, 1, &none, &none, &o.b), 1001u);
}

// ---- file MACs ----

TEST(CryptFileMac, FileChecksThenNoStagedMac) {
    Context c;
    qxtest::TempDir d;
    B514Q::ByteString key("secret"), mac;
    const std::string missing = d.file("missing");
    // A file that cannot be opened is reported as 2500 with its path in the message, before
    // anything about the MAC is decided.
    EXPECT_EQ(qxtk::fileGenMac(c.ctx(), "QXTK_X", missing.c_str(), 5040, key, &mac), 2500u);
    EXPECT_EQ(errorTextUtf8(c.h), "[QXTK_X] \"" + missing + "\" 위치의 파일을 읽는데 실패하였습니다.");
    const std::string empty = put(d, "empty", Bytes());
    // An empty file exists and can be opened, so it gets its own code, 2521, from the step that
    // looks for the end of the file.
    EXPECT_EQ(qxtk::fileVerifyMac(c.ctx(), "QXTK_X", empty.c_str(), 5040, key, &mac), 2521u);
    EXPECT_EQ(errorTextUtf8(c.h), "[QXTK_X] 파일의 끝을 찾는데 실패하였습니다. (위치 : " + empty + ")");
    const std::string data = put(d, "data", qxtest::testBytes(20000, 3));
    // With a readable, non-empty file the checks pass and the MAC step itself fails: 5012 when
    // generating and 5013 when verifying.
    EXPECT_EQ(qxtk::fileGenMac(c.ctx(), "QXTK_X", data.c_str(), 5040, key, &mac), 5012u);
    EXPECT_EQ(errorTextUtf8(c.h).rfind("[QXTK_X] MAC값을 생성하는데 실패하였습니다.", 0), 0u);
    EXPECT_EQ(qxtk::fileVerifyMac(c.ctx(), "QXTK_X", data.c_str(), 5040, key, &mac), 5013u);
    // A null MAC to compare with is an argument error, 1004, and takes the place of the 5013 that
    // the same file and key gave just before.
    EXPECT_EQ(qxtk::fileVerifyMac(c.ctx(), "QXTK_X", data.c_str(), 5040, key, nullptr), 1004u);
    // One mac object went through all the calls above, so this shows that none of the failures
    // wrote a partial value.
    EXPECT_EQ(mac.getLength(), 0);
}

// ---- the log ----

// The content to sign and the data decrypted stay out of the log; the
// private key appears by its length only.
TEST(CryptLog, SecretsByLengthOnly) {
    qxtest::TempDir logDir;
    // DEBUG is set so that the log is detailed, which makes the search below a stricter test than
    // a quieter level would.
    Context c("[LOG_INFO]\nLOG_LEVEL = DEBUG\nLOG_TYPE = FILE\nLOG_PATH = " + logDir.path() + "\n");
    Bytes key = fixture("rsa.p8.der"), pub = fixture("rsa.spki.der");
    Bytes content = qxtest::testBytes(64, 99), data = qxtest::testBytes(48, 98);
    BINSTR k = view(key), none{nullptr, 0}, m = view(content), p = view(pub), dm = view(data);
    Out sig, enc, dec;
    ASSERT_EQ(QXTK_CRYPT_Sign(c.h, &none, &k, 4, &m, &sig.b), 0u);
    ASSERT_EQ(QXTK_CRYPT_AsymEncrypt(c.h, 2, &p, &dm, &enc.b), 0u);
    ASSERT_EQ(QXTK_CRYPT_AsymDecrypt(c.h, 1, &k, &enc.b, &dec.b), 0u);
    std::string all;
    // The directory is quoted, but the wildcard stays outside the quotes so that the shell expands
    // it to the log files.
    ASSERT_EQ(qxtest::runCommand("cat " + qxtest::shq(logDir.path()) + "/*.log", &all), 0);
    // Makes sure that the calls were logged at all. With an empty log the search for secrets would
    // pass and prove nothing.
    ASSERT_NE(all.find("QXTK_CRYPT_AsymDecrypt"), std::string::npos);
    std::string upper;
    // Keeps just the hex digits of the log, in lower case, so that a dump with spaces, colons or
    // capitals between its bytes is found as well.
    for (char ch : all)
        if (std::isxdigit(static_cast<unsigned char>(ch))) upper += static_cast<char>(std::tolower(ch));
    const Bytes* secrets[] = {&content, &data, &key};
    for (const Bytes* secret : secrets) {
        // The first 32 hex digits are 16 bytes. That is long enough to make a chance match
        // unlikely and short enough to catch a dump that was cut off after the start.
        std::string h = hexOf(*secret).substr(0, 32);
        EXPECT_EQ(upper.find(h), std::string::npos);
    }
}

}  // namespace
