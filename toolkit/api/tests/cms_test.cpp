// Message exports against the openssl command line in both directions:
// signing (forms, options, PSS, CA sets) verified by `openssl cms -verify`,
// openssl's messages opened here with their signers and times; enveloping
// for each cipher opened by `openssl cms -decrypt` and openssl's envelopes
// opened here; both signed-and-enveloped forms; EncryptedData; two-step
// signing with an outside signature; unsigned attributes; the signer and
// recipient records; the stored texts; the log never holding content. The
// certificates and keys are made by tests/data/make_cms.sh.
#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../QXProcess/tests/KcdsaCertFixture.h"
#include "../../QXProcess/tests/KeyOpsTestUtil.h"
#include "ApiTestUtil.h"
#include "ByteStringHex.h"
#include "CaseName.h"
#include "QXToolkit.h"
#include "QXToolkitContext.h"
#include "QXToolkit_CMS.h"
#include "TestUtil.h"

using apitest::Context;

namespace {

using Bytes = std::vector<uint8_t>;

// The trailing slash is part of the value, so fixture() and path() append a bare file name to it.
const std::string kDir = std::string(QX_TEST_DATA_DIR) + "/cms/";

// The stored error text turned from code page 949 into UTF-8 in process (the
// tables here read many texts; a converter process each would be slow).
std::string errorTextUtf8(void* h) {
    std::string buf(4096, '\0');
    if (QXTK_API_GetErrInfo(h, static_cast<int>(buf.size()), &buf[0]) != 0) return "<none>";
    // Cut at the first zero byte. Without this the 4096-byte padding would be converted too, and
    // the result would never equal a literal.
    buf.resize(std::char_traits<char>::length(buf.c_str()));
    iconv_t cd = iconv_open("UTF-8", "CP949");
    // iconv_open reports an unknown charset as (iconv_t)-1. The slower helper from ApiTestUtil.h
    // takes over then, so the tests still run where iconv has no CP949 table.
    if (cd == reinterpret_cast<iconv_t>(-1)) return apitest::errorTextUtf8(h);
    // An ASCII byte stays one byte in UTF-8 and a two-byte Korean character becomes three, so
    // three times the input length is enough for the output.
    std::string out(buf.size() * 3 + 4, '\0');
    char* in = &buf[0];
    char* o = &out[0];
    size_t inLeft = buf.size(), outLeft = out.size();
    // iconv moves both pointers and counts down both lengths as it goes. What is left in outLeft
    // therefore tells how much of out was filled, and the resize below depends on that. The
    // descriptor is closed before the result is tested, so the failing path releases it too.
    const size_t rc = iconv(cd, &in, &inLeft, &o, &outLeft);
    iconv_close(cd);
    if (rc == static_cast<size_t>(-1)) return "<iconv failed>";
    out.resize(out.size() - outLeft);
    return out;
}
// The leading space lets this be appended straight to an argument string. The default provider is
// named as well because openssl stops loading it by itself once a provider is given explicitly.
const std::string kLegacy = " -provider legacy -provider default";

Bytes fixture(const std::string& name) { return qxtest::readFile(kDir + name); }
std::string path(const std::string& name) { return kDir + name; }

// Borrows the vector's storage without copying, so the vector must outlive the BINSTR and must not
// be resized meanwhile. The result must not be handed to QXTK_BINSTR_Delete. An empty vector
// becomes a null pointer with length 0, the same value the argument tests use for "not given".
BINSTR view(const Bytes& b) {
    return BINSTR{b.empty() ? nullptr : const_cast<unsigned char*>(b.data()), static_cast<int>(b.size())};
}
Bytes bytes(const BINSTR& b) { return b.data ? Bytes(b.data, b.data + b.length) : Bytes(); }
Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Holder for a BINSTR that the library fills: it starts empty and is deleted on leaving the scope,
// also when an ASSERT returns early. A copy would share the same buffer and delete it again, so
// pass it by address. get() returns an independent copy that stays valid after the holder is gone.
struct Out {
    BINSTR b{nullptr, 0};
    ~Out() { QXTK_BINSTR_Delete(&b); }
    Bytes get() const { return bytes(b); }
};

using qxtest::hexOf;

// The offset of the first element inside the outer SEQUENCE.
size_t firstInner(const Bytes& der) {
    // Tag and first length byte take two bytes. In the long form the low seven bits of the second
    // byte count the further length bytes: 30 82 05 A0 gives 2 + 2 = 4, while 30 20 gives 2. Input
    // shorter than two bytes gives 0.
    if (der.size() < 2) return 0;
    return der[1] < 0x80 ? 2 : 2 + (der[1] & 0x7f);
}

// openssl reads only ContentInfo: a bare SignedData wrapped for it.
Bytes asSignedContentInfo(const Bytes& bare) {
    // DER length octets. Below 128 the length is its own single byte. Above that the bytes are put
    // in front one by one, lowest first, which leaves them big-endian, and 0x80 plus their count
    // goes before them: 300 becomes 2C, then 01 2C, then 82 01 2C.
    auto len = [](size_t n) {
        if (n < 128) return Bytes{static_cast<uint8_t>(n)};
        Bytes l;
        for (size_t m = n; m; m >>= 8) l.insert(l.begin(), static_cast<uint8_t>(m));
        l.insert(l.begin(), static_cast<uint8_t>(0x80 | l.size()));
        return l;
    };
    // The identifier for signed data, followed by 0xa0, the explicit [0] tag that holds the
    // content in a ContentInfo. The length for that tag is the size of the bare message, so it has
    // to be worked out before the message is appended.
    Bytes body = {0x06, 0x09, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x07, 0x02, 0xa0};
    Bytes l1 = len(bare.size());
    body.insert(body.end(), l1.begin(), l1.end());
    body.insert(body.end(), bare.begin(), bare.end());
    // The outer SEQUENCE comes last because its length covers the finished body, including the
    // identifier and the [0] header.
    Bytes whole = {0x30};
    Bytes l2 = len(body.size());
    whole.insert(whole.end(), l2.begin(), l2.end());
    whole.insert(whole.end(), body.begin(), body.end());
    return whole;
}

// A signer or recipient of the fixtures.
struct Party {
    // Reads name.der and name.key.der from the fixture directory. A view of cert or key is valid
    // as long as the Party lives; a temporary Party passed to sign() is fine, since sign() copies
    // its result out before the temporary ends.
    Bytes cert, key;
    explicit Party(const std::string& name) : cert(fixture(name + ".der")), key(fixture(name + ".key.der")) {}
};

// Writes data into a scratch file and gives its path.
std::string put(qxtest::TempDir& d, const std::string& name, const Bytes& data) {
    qxtest::writeFile(d.file(name), data);
    return d.file(name);
}

// Returns the exit status of the openssl command, 0 for success. With a second argument the
// command's output is handed back for logging or searching.
int ossl(const std::string& args, std::string* out = nullptr) { return qxtest::openssl(args, out); }

// Runs QXTK_CMS_MakeSignedData on borrowed views and copies the message out before the library's
// buffer is deleted. The copy is made on failure as well, so *out never keeps a message from an
// earlier call. The const_cast is there because the export takes its time text as a plain char
// pointer.
unsigned int sign(Context& c, int option, const Party& p, const Bytes& content, const char* time, Bytes* out) {
    BINSTR cert = view(p.cert), key = view(p.key), data = view(content);
    Out o;
    const unsigned int rc =
        QXTK_CMS_MakeSignedData(c.h, option, &cert, &key, &data, const_cast<char*>(time), &o.b);
    *out = o.get();
    return rc;
}

// openssl cms -verify of a DER message (content file for detached ones).
bool opensslVerifies(const Bytes& msg, const Bytes* detached, std::string* content = nullptr,
                     const std::string& form = "cms") {
    // -noverify skips the check of the signer's certificate chain, so the result speaks for the
    // signature and the content digest alone. -binary keeps openssl from translating line ends,
    // which would change the digest. Passing "smime" as form runs the same options through the
    // PKCS #7 reader instead.
    qxtest::TempDir d;
    std::string args = form + " -verify -inform DER -binary -noverify -in " + put(d, "m", msg) + " -out " + d.file("o");
    if (detached) args += " -content " + put(d, "c", *detached);
    std::string log;
    if (ossl(args, &log) != 0) {
        // ADD_FAILURE records openssl's log without stopping. The false result then lets the
        // caller's ASSERT_TRUE end the test.
        ADD_FAILURE() << log;
        return false;
    }
    if (content) {
        Bytes b = qxtest::readFile(d.file("o"));
        content->assign(b.begin(), b.end());
    }
    return true;
}

// The exit status is dropped on purpose of use: callers search the returned text, so a message
// openssl could not read shows up as a missing string, and most checks print the text when that
// happens.
std::string cmsPrint(const Bytes& msg) {
    qxtest::TempDir d;
    std::string out;
    ossl("cms -cmsout -print -inform DER -in " + put(d, "m", msg), &out);
    return out;
}

// ---------------------------------------------------------------------------
// Signing, checked by openssl.

struct SignCase {
    // name goes into the test name and into the signed content, signer is the base name of a
    // fixture pair, option is the bit set passed to the export, and pss selects RSA-PSS on the
    // context before signing.
    const char* name;
    const char* signer;
    int option;
    bool pss;
};
// googletest finds this overload by argument lookup and prints the case name where it would
// otherwise dump the struct's bytes.
void PrintTo(const SignCase& c, std::ostream* os) { *os << c.name; }

class SignByOpenssl : public ::testing::TestWithParam<SignCase> {};

// Signs one message per table row, wraps it if it came out bare, then reads the option bits one
// after another and checks what each should have left in the message. The order matters: the
// wrapping has to come before openssl sees the bytes, and the certificate-only form leaves early.
TEST_P(SignByOpenssl, Verifies) {
    const SignCase& tc = GetParam();
    Context c;
    // The padding is a setting of the context and not an argument of the signing call, so it has
    // to be set before sign().
    if (tc.pss) {
        ASSERT_EQ(QXTK_CRYPT_SetRSAVersion(c.h, 0x08), 0u);
    }
    // Option 0x08 takes its CA certificates from the context's pCaPubs. The test fills that field
    // directly, and it must be filled before signing; the end of the test looks for both CA names
    // in the message.
    if (tc.option & 0x08) {
        Bytes set = fixture("capubs.der");
        c.ctx()->pCaPubs = new B514Q::ByteString(set.data(), static_cast<long>(set.size()));
    }
    const Bytes content = bytes("sign me " + std::string(tc.name));
    Bytes msg;
    ASSERT_EQ(sign(c, tc.option, Party(tc.signer), content, "20240102030405Z", &msg), 0u) << errorTextUtf8(c.h);
    ASSERT_FALSE(msg.empty());
    // 0x02: a ContentInfo; without it the SignedData's version INTEGER first.
    const bool wrapped = (tc.option & 0x02) != 0;
    std::string printed = cmsPrint(wrapped ? msg : Bytes());
    // A bare message is checked for its own head first, then wrapped. From here on msg is a
    // ContentInfo in both cases, so the checks below need not tell them apart. The print above is
    // replaced as well, since openssl got no input for it.
    if (!wrapped) {
        EXPECT_EQ(msg[0], 0x30);
        EXPECT_EQ(msg[firstInner(msg)], 0x02) << "version INTEGER first";
        msg = asSignedContentInfo(msg);
        printed = cmsPrint(msg);
    }
    if (tc.option & 0x80) {
        // The certificate and no SignerInfo.
        EXPECT_NE(printed.find("CN=QX Test sign256"), std::string::npos) << printed;
        // The search for "sid:" starts at the signerInfos heading, so it finds a signer entry and
        // nothing printed earlier. With no signer there is no signature to verify, hence the
        // return right after it.
        const size_t si = printed.find("signerInfos:");
        ASSERT_NE(si, std::string::npos) << printed;
        EXPECT_EQ(printed.find("sid:", si), std::string::npos) << printed;
        return;
    }
    std::string got;
    // Bit 0x04 leaves the content out of the message, so openssl has to be given it from a
    // separate file. Without the bit, the content must come out of the message itself.
    const bool detached = (tc.option & 0x04) != 0;
    ASSERT_TRUE(opensslVerifies(msg, detached ? &content : nullptr, &got));
    EXPECT_EQ(got, std::string(content.begin(), content.end()));
    // Of the table's rows, opt03 and the plain opt203 come through here: both have bit 0x01 set.
    // The PSS row with 0x203 has the bit too but is kept from the PKCS #7 reader.
    if ((tc.option & 0x01) && !tc.pss) {
        // The PKCS #7 form is read by the PKCS #7 verifier as well.
        std::string p7;
        ASSERT_TRUE(opensslVerifies(msg, detached ? &content : nullptr, &p7, "smime"));
        EXPECT_EQ(p7, std::string(content.begin(), content.end()));
    }
    // Bit 0x20 changes two things at once: the signer is named by subject key identifier, and no
    // signing time is stored although a time was passed in. Without it the time must match the
    // text given to sign(). The two spaces in "Jan  2" come from openssl padding the day to two
    // columns.
    if (tc.option & 0x20) {
        EXPECT_EQ(printed.find("signingTime"), std::string::npos);
        EXPECT_NE(printed.find("subjectKeyIdentifier"), std::string::npos) << printed;
    } else {
        EXPECT_NE(printed.find("Jan  2 03:04:05 2024 GMT"), std::string::npos) << printed;
    }
    if (tc.pss) {
        EXPECT_NE(printed.find("rsassaPss"), std::string::npos) << printed;
    }
    if (tc.option & 0x08) {
        EXPECT_NE(printed.find("CN=QX Test Root"), std::string::npos);
        EXPECT_NE(printed.find("CN=QX Test ica"), std::string::npos);
    }
}

const SignCase kSignCases[] = {
    {"rsa1024_sha1_opt0", "sign1", 0, false},
    {"rsa2048_sha256_opt0", "sign256", 0, false},
    {"rsa2048_sha512_opt0", "sign512", 0, false},
    {"opt02", "sign256", 0x02, false},
    {"opt06_detached", "sign256", 0x06, false},
    {"opt03_pkcs7", "sign256", 0x03, false},
    {"opt22_keyid", "sign512", 0x22, false},
    {"opt0A_capubs", "sign256", 0x0A, false},
    {"opt82_certonly", "sign256", 0x82, false},
    {"opt203", "sign256", 0x203, false},
    {"opt02_pss", "sign256", 0x02, true},
    {"opt06_pss", "sign1", 0x06, true},
    {"opt203_pss_sha1", "sign1", 0x203, true},
};
INSTANTIATE_TEST_SUITE_P(Cms, SignByOpenssl, ::testing::ValuesIn(kSignCases), qxtest::ByName());

// Comparing bytes works because nothing varies between the two calls: the signing time is fixed,
// and the context is left at its default padding, which gives the same signature for the same
// input. With PSS the random salt would make the two messages differ.
TEST(CmsSign, BareEqualsInnerOfWrapped) {
    Context c;
    const Bytes content = bytes("same bytes");
    Bytes bare, wrapped;
    ASSERT_EQ(sign(c, 0, Party("sign256"), content, "20240102030405Z", &bare), 0u);
    ASSERT_EQ(sign(c, 0x02, Party("sign256"), content, "20240102030405Z", &wrapped), 0u);
    ASSERT_GT(wrapped.size(), bare.size());
    // The SignedData is the last thing inside the ContentInfo, so the bare message must equal the
    // tail of the wrapped one.
    EXPECT_TRUE(std::equal(bare.begin(), bare.end(), wrapped.end() - static_cast<long>(bare.size())));
    // What precedes it is the ContentInfo head naming id-signedData.
    const Bytes oid = {0x06, 0x09, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x07, 0x02};
    // Sixteen bytes are enough for the head: a SEQUENCE header of up to 4 bytes and the 11 bytes
    // of the identifier make 15. If the identifier is absent, search returns the end of that
    // range.
    EXPECT_NE(std::search(wrapped.begin(), wrapped.begin() + 16, oid.begin(), oid.end()), wrapped.begin() + 16);
}

TEST(CmsSign, KeyUsageAndOptions) {
    Context c;
    Bytes msg;
    const Bytes content = bytes("x");
    // An encryption certificate is refused for signing with 3000, and adding 0x200 on its own does
    // not change that. With 0x282, which also has the certificate-only bit 0x80, the call
    // succeeds.
    EXPECT_EQ(sign(c, 0x02, Party("enc"), content, nullptr, &msg), 3000u);
    EXPECT_EQ(errorTextUtf8(c.h), "[QXTK_CMS_MakeSignedData] 서명용 인증서가 아닙니다.");
    EXPECT_EQ(sign(c, 0x200, Party("enc"), content, nullptr, &msg), 3000u);
    EXPECT_EQ(sign(c, 0x282, Party("enc"), content, nullptr, &msg), 0u);
    // The older name stores the newer one.
    Party p384("sign384");
    BINSTR cert = view(p384.cert), key = view(p384.key), data = view(content);
    Out o;
    // The call goes through the older name, yet the stored text carries the newer one. Anyone
    // matching on error texts has to expect that. The output pointer is still null after the
    // refusal.
    EXPECT_EQ(QXTK_CMS_SignData(c.h, 0, &cert, &key, &data, nullptr, &o.b), 5007u);
    EXPECT_EQ(errorTextUtf8(c.h), "[QXTK_CMS_MakeSignedData] 지원되지 않는 HASH 알고리즘입니다.");
    EXPECT_EQ(o.b.data, nullptr);
    // Without a context there is nowhere to store a text, so just the code 1001 is checked. The
    // three calls after it leave out one pointer each and expect 1004 with a text naming the
    // missing one.
    EXPECT_EQ(QXTK_CMS_MakeSignedData(nullptr, 0, &cert, &key, &data, nullptr, &o.b), 1001u);
    EXPECT_EQ(QXTK_CMS_MakeSignedData(c.h, 0, nullptr, &key, &data, nullptr, &o.b), 1004u);
    EXPECT_EQ(errorTextUtf8(c.h), "[QXTK_CMS_MakeSignedData] 서명자의 인증서를 지정해 주세요.");
    EXPECT_EQ(QXTK_CMS_MakeSignedData(c.h, 0, &cert, nullptr, &data, nullptr, &o.b), 1004u);
    EXPECT_EQ(errorTextUtf8(c.h), "[QXTK_CMS_MakeSignedData] 서명자의 개인키를 지정해 주세요.");
    EXPECT_EQ(QXTK_CMS_MakeSignedData(c.h, 0, &cert, &key, &data, nullptr, nullptr), 1004u);
    EXPECT_EQ(errorTextUtf8(c.h), "[QXTK_CMS_MakeSignedData] pSignedData의 포인터가 NULL입니다.");
}

TEST(CmsSign, SetOption) {
    Context c;
    // The public option values are kept in one byte of the context under other bits: 0x4000
    // becomes 0x80, 0x8000 becomes 0x40 and 0x400 becomes 0x20. Each accepted call replaces the
    // byte and does not add to it: after 0x8000, setting 0x400 leaves 0x20 and not 0x60.
    EXPECT_EQ(QXTK_CMS_SetOption(c.h, 0x4000), 0u);
    EXPECT_EQ(c.ctx()->ucCMSOption, 0x80);
    // A refused value does not leave the earlier option in force: 0x4001 returns 1004 and the byte
    // goes from 0x80 to 0.
    EXPECT_EQ(QXTK_CMS_SetOption(c.h, 0x4001), 1004u);
    EXPECT_EQ(c.ctx()->ucCMSOption, 0);
    EXPECT_EQ(errorTextUtf8(c.h), "[QXTK_CMS_SetOption] 지원되지 않는 옵션입니다.");
    EXPECT_EQ(QXTK_CMS_SetOption(c.h, 0x8000), 0u);
    EXPECT_EQ(c.ctx()->ucCMSOption, 0x40);
    EXPECT_EQ(QXTK_CMS_SetOption(c.h, 0x400), 0u);
    EXPECT_EQ(c.ctx()->ucCMSOption, 0x20);
}

// The argument checks of every export, in their order, with their texts.
TEST(CmsArguments, TextsInOrder) {
    Context c;
    Party p("sign256");
    // An empty BINSTR, with a valid address but no data, counts as not given just like a null
    // pointer. cert and key also stand in for messages in the rows below, where any non-empty
    // value gets past the check.
    BINSTR cert = view(p.cert), key = view(p.key), none{nullptr, 0};
    Out o;
    int n = 0;
    char buf[8];
    long t = 0;
    // A row passes just enough to get through the earlier checks and leaves the later arguments
    // missing too, so its text proves which check comes first. In sign_key both the private key
    // and the output pointer are missing, and the text about the key must win. Moving a check in
    // the library changes which text appears here.
    struct Row {
        const char* name;
        std::function<unsigned int()> call;
        const char* text;
    } rows[] = {
        {"sign_cert", [&] { return QXTK_CMS_MakeSignedData(c.h, 0, &none, &key, &none, nullptr, &o.b); },
         "[QXTK_CMS_MakeSignedData] 서명자의 인증서를 지정해 주세요."},
        {"sign_key", [&] { return QXTK_CMS_MakeSignedData(c.h, 0, &cert, &none, &none, nullptr, nullptr); },
         "[QXTK_CMS_MakeSignedData] 서명자의 개인키를 지정해 주세요."},
        {"add_cert", [&] { return QXTK_CMS_AddSigner(c.h, 0, &none, &none, &none, nullptr, &none); },
         "[QXTK_CMS_MakeSignedDataWithAddSigner] 서명자의 인증서를 지정해 주세요."},
        {"add_msg", [&] { return QXTK_CMS_AddSigner(c.h, 0, &cert, &none, &none, nullptr, &none); },
         "[QXTK_CMS_MakeSignedDataWithAddSigner] 서명 메시지를 지정해 주세요."},
        {"add_key", [&] { return QXTK_CMS_AddSigner(c.h, 0, &cert, &none, &none, nullptr, &cert); },
         "[QXTK_CMS_MakeSignedDataWithAddSigner] 서명자의 개인키를 지정해 주세요."},
        {"env_cert", [&] { return QXTK_CMS_MakeEnvelopedData(c.h, 0, &none, &none, 48, nullptr); },
         "[QXTK_CMS_MakeEnvelopedData] 수신자의 인증서를 지정해 주세요."},
        {"env_out", [&] { return QXTK_CMS_MakeEnvelopedData(c.h, 0, &cert, &none, 48, nullptr); },
         "[QXTK_CMS_MakeEnvelopedData] pEnvelopedData의 포인터가 NULL입니다."},
        {"multi_out", [&] { return QXTK_CMS_EncryptDataWithMultiReps(c.h, 0, &cert, &none, 48, nullptr); },
         "[QXTK_CMS_MakeEnvelopedDataWithMultiRecipients] pEnvelopedData의 포인터가 NULL입니다."},
        {"se_key", [&] { return QXTK_CMS_SignAndEncData(c.h, 0, &cert, &none, &none, &none, 48, nullptr); },
         "[QXTK_CMS_MakeSignedAndEnvData] 서명자의 개인키를 지정해 주세요."},
        {"se_recip", [&] { return QXTK_CMS_SignAndEncData(c.h, 0, &cert, &key, &none, &none, 48, nullptr); },
         "[QXTK_CMS_MakeSignedAndEnvData] 수신자의 인증서를 지정해 주세요."},
        {"ed_content", [&] { return QXTK_CMS_MakeEncryptedData(c.h, 0, &none, nullptr); },
         "[QXTK_CMS_MakeEncryptedData] 암호화할 데이터를 지정하세요."},
        {"ed_out", [&] { return QXTK_CMS_MakeEncryptedData(c.h, 0, &cert, nullptr); },
         "[QXTK_CMS_MakeEncryptedData] pEncryptedData의 포인터가 NULL입니다."},
        {"ped_key", [&] { return QXTK_CMS_ProcessEncryptedData(c.h, &none, &none, nullptr); },
         "[QXTK_CMS_ProcessEncryptedData] 대칭키 암복호화에 사용될 key(pKey)를 지정하세요."},
        {"ped_msg", [&] { return QXTK_CMS_ProcessEncryptedData(c.h, &key, &none, nullptr); },
         "[QXTK_CMS_ProcessEncryptedData] 복호화할 데이터를 지정하세요."},
        {"ped_out", [&] { return QXTK_CMS_ProcessEncryptedData(c.h, &key, &cert, nullptr); },
         "[QXTK_CMS_ProcessEncryptedData] pData의 포인터가 NULL입니다."},
        {"psd_msg", [&] { return QXTK_CMS_VerifyData(c.h, 0, &none, nullptr, nullptr); },
         "[QXTK_CMS_ProcessSignedData] 서명 메시지를 지정해 주세요."},
        {"psd_data", [&] { return QXTK_CMS_VerifyData(c.h, 0, &cert, nullptr, nullptr); },
         "[QXTK_CMS_ProcessSignedData] pData의 포인터가 NULL입니다."},
        {"psd_cnt", [&] { return QXTK_CMS_VerifyData(c.h, 0, &cert, &o.b, nullptr); },
         "[QXTK_CMS_ProcessSignedData] pSignerCertCnt의 포인터가 NULL입니다."},
        {"pe_cert", [&] { return QXTK_CMS_DecryptData(c.h, &none, &none, &none, nullptr); },
         "[QXTK_CMS_ProcessEnvelopedData] 인증서를 지정해 주세요."},
        {"pe_key", [&] { return QXTK_CMS_DecryptData(c.h, &cert, &none, &none, nullptr); },
         "[QXTK_CMS_ProcessEnvelopedData] 개인키를 지정해 주세요."},
        {"pe_msg", [&] { return QXTK_CMS_DecryptData(c.h, &cert, &key, &none, nullptr); },
         "[QXTK_CMS_ProcessEnvelopedData] 암호 메시지를 지정해 주세요."},
        {"pse_cert", [&] { return QXTK_CMS_VerifyAndDecData(c.h, 0, &none, &none, &none, nullptr, nullptr); },
         "[QXTK_CMS_ProcessSignedAndEnvData] 수신자의 인증서를 지정해 주세요."},
        {"pse_key", [&] { return QXTK_CMS_VerifyAndDecData(c.h, 0, &cert, &none, &none, nullptr, nullptr); },
         "[QXTK_CMS_ProcessSignedAndEnvData] 수신자의 개인키를 지정해 주세요."},
        {"pse_msg", [&] { return QXTK_CMS_VerifyAndDecData(c.h, 0, &cert, &key, &none, nullptr, nullptr); },
         "[QXTK_CMS_ProcessSignedAndEnvData] 서명 및 암호 메시지를 지정해 주세요."},
        {"pse_signer", [&] { return QXTK_CMS_VerifyAndDecData(c.h, 0, &cert, &key, &cert, &o.b, nullptr); },
         "[QXTK_CMS_ProcessSignedAndEnvData] pSignerCert의 포인터가 NULL입니다."},
        {"cnt_msg", [&] { return QXTK_CMS_GetEnvDataRecipCnt(c.h, &none, nullptr); },
         "[QXTK_CMS_GetEnvDataRecipCnt] 암호 메시지를 지정해 주세요."},
        {"cnt_out", [&] { return QXTK_CMS_GetEnvDataRecipCnt(c.h, &cert, nullptr); },
         "[QXTK_CMS_GetEnvDataRecipCnt] pCnt의 포인터가 NULL입니다."},
        {"tbs_cert", [&] { return QXTK_CMS_MakeTBSData(c.h, 0, &none, &none, nullptr, nullptr); },
         "[QXTK_CMS_MakeTBSData] 서명자의 인증서를 지정해 주세요."},
        {"tbs_out", [&] { return QXTK_CMS_MakeTBSData(c.h, 0, &cert, &none, nullptr, nullptr); },
         "[QXTK_CMS_MakeTBSData] pTBSData의 포인터가 NULL입니다."},
        {"compose_sig", [&] { return QXTK_CMS_ComposeSignedData(c.h, &none, nullptr); },
         "[QXTK_CMS_ComposeSignedData] 서명값를 지정해 주세요."},
        {"compose_out", [&] { return QXTK_CMS_ComposeSignedData(c.h, &cert, nullptr); },
         "[QXTK_CMS_ComposeSignedData] 서명 메시지를 지정해 주세요."},
        {"attr_value", [&] { return QXTK_CMS_AddUnsignedAttr(c.h, const_cast<char*>("1 2 3"), &none, &none); },
         "[QXTK_CMS_AddUnsignedAttr] Content 를 지정해 주세요."},
        {"attr_msg", [&] { return QXTK_CMS_AddUnsignedAttr(c.h, const_cast<char*>("1 2 3"), &cert, &none); },
         "[QXTK_CMS_AddUnsignedAttr] 서명 메시지를 지정해 주세요."},
        {"signer_out", [&] { return QXTK_CMS_GetSignerCert(c.h, 0, nullptr, buf); },
         "[QXTK_CMS_GetSignerCert] pSignerCert의 포인터가 NULL입니다."},
        {"signer1_neg", [&] { return QXTK_CMS_GetSignerCert1(c.h, -2, &o.b, &t); },
         "[QXTK_CMS_GetSignerCert] nIndex가 0보다 작습니다."},
    };
    for (const Row& r : rows) {
        // The texts carry the name of the function that made the check, which is not always the
        // one called: the AddSigner rows expect QXTK_CMS_MakeSignedDataWithAddSigner, and
        // signer1_neg expects QXTK_CMS_GetSignerCert.
        EXPECT_EQ(r.call(), 1004u) << r.name;
        EXPECT_EQ(errorTextUtf8(c.h), r.text) << r.name;
    }
    // Several rows pass this output, and none of the refused calls may have put anything into it.
    EXPECT_EQ(o.b.data, nullptr);
    (void)n;
}

// KCDSA signers (keys of the published vectors; no outside tool speaks the
// algorithm): the certificate names KCDSA with HAS-160, which the key service
// refuses; the context's hash choice signs with SHA-1 or SHA-256 and the
// message verifies here.
TEST(CmsSign, KcdsaOwnRoundTrip) {
    // The filter must leave exactly one vector; the assert stops the test before recs[0] is read
    // from an empty list.
    const auto recs = qxkeyops::kcdsaVectors({{"id", "kcdsa-0002"}});
    ASSERT_EQ(recs.size(), 1u);
    qxkeyops::KcdsaKey key = qxkeyops::kcdsaKey(recs[0]);
    // The certificate is built in the process from the vector's public key, so no fixture file is
    // needed. Both byte strings are copied into vectors that live to the end of the test, since
    // the views below borrow from them.
    B514Q::ByteString certBs = qxkcdsa::kcdsaCertificate(key.spki);
    Bytes cert(certBs.getBuffer(), certBs.getBuffer() + certBs.getLength());
    Bytes pkcs8(key.pkcs8.getBuffer(), key.pkcs8.getBuffer() + key.pkcs8.getLength());
    const Bytes content = bytes("kcdsa content");
    BINSTR c = view(cert), k = view(pkcs8), d = view(content);
    Context ctx;
    Out refused;
    // No hash has been chosen on the context yet, so the one named by the certificate counts and
    // signing is refused with 3002.
    EXPECT_EQ(QXTK_CMS_MakeSignedData(ctx.h, 0x02, &c, &k, &d, nullptr, &refused.b), 3002u);
    EXPECT_EQ(refused.b.data, nullptr);
    // The same context runs both rounds, so the second SetHashAlgo also shows that a later choice
    // replaces the earlier one. It is opened by the same context, and the signer's certificate is
    // then read from the record that the opening left there.
    for (int hash : {1, 4}) {
        SCOPED_TRACE(hash);
        ASSERT_EQ(QXTK_API_SetHashAlgo(ctx.h, hash), 0u);
        Out msg, got;
        ASSERT_EQ(QXTK_CMS_MakeSignedData(ctx.h, 0x02, &c, &k, &d, nullptr, &msg.b), 0u) << errorTextUtf8(ctx.h);
        int n = 0;
        ASSERT_EQ(QXTK_CMS_ProcessSignedData(ctx.h, 0, &msg.b, &got.b, &n), 0u) << errorTextUtf8(ctx.h);
        EXPECT_EQ(got.get(), content);
        Out signer;
        char when[32];
        ASSERT_EQ(QXTK_CMS_GetSignerCert(ctx.h, 0, &signer.b, when), 0u);
        EXPECT_EQ(signer.get(), cert);
    }
}

// ---------------------------------------------------------------------------
// Signing times.

struct TimeCase {
    // rc selects which fields count: with 0 the result is compared with utc, otherwise the stored
    // text is compared with message. For a local case utc still holds the seconds of the digits
    // read as UTC, and the test adds the machine's offset.
    const char* name;
    const char* text;
    unsigned int rc;
    long utc;       // expected seconds for a UTC text
    bool local;     // read as local time (the machine offset applies)
    const char* message;
};
void PrintTo(const TimeCase& c, std::ostream* os) { *os << c.name; }

class SignTime : public ::testing::TestWithParam<TimeCase> {};

TEST_P(SignTime, Reads) {
    const TimeCase& tc = GetParam();
    Context c;
    // Starts at -1, a value no accepted case expects, so a call that returns 0 without writing the
    // time is caught.
    long t = -1;
    // The internal reader is called directly, with "F" as the function name it should put into the
    // error text. That is why the expected text begins with "[F] ".
    const unsigned int rc = qxtk::str2Time(c.ctx(), "F", tc.text, &t);
    ASSERT_EQ(rc, tc.rc);
    if (rc != 0) {
        EXPECT_EQ(errorTextUtf8(c.h), std::string("[F] ") + tc.message);
        return;
    }
    long expect = tc.utc;
    if (tc.local) {
        // tzset() fills the global timezone with the seconds west of UTC, so adding it turns local
        // digits into epoch seconds. In Korea it is -32400, and 1704164645 becomes 1704132245. The
        // test thus passes in other zones too, with no fixed offset in the table.
        tzset();
        expect += timezone;
    }
    EXPECT_EQ(t, expect);
}

const char kFormatText[] = "시간은 YYYYMMDDhhmmss 또는 YYYYMMDDhhmmssZ형식으로 설정해야 합니다.";
const char kRangeText[] = "1970년 이전 시간이나 2038년 1월 19일 03:14:07이후 시간은 지원하지 않습니다.";
// The edges are the point of this table. 2147483647 is the largest signed 32-bit value, and one
// second more is refused. At the low end 49 seconds after the epoch is refused and 50 is accepted.
// Month 13 of 2023 is carried over into January 2024 instead of being refused. With 15 characters,
// Z or z means UTC and another last letter is read as local time.
const TimeCase kTimeCases[] = {
    {"utc", "20240102030405Z", 0, 1704164645, false, ""},
    {"utc_lower_z", "20240102030405z", 0, 1704164645, false, ""},
    {"local_14", "20240102030405", 0, 1704164645, true, ""},
    {"local_other_15th", "20240102030405X", 0, 1704164645, true, ""},
    {"month_13_rolls", "20231302030405Z", 0, 1704164645, false, ""},
    {"last_second", "20380119031407Z", 0, 2147483647, false, ""},
    {"after_2038", "20380119031408Z", 3004, 0, false, kRangeText},
    {"before_1970", "19691231235959Z", 3004, 0, false, kRangeText},
    {"epoch_plus_49", "19700101000049Z", 3004, 0, false, kRangeText},
    {"epoch_plus_50", "19700101000050Z", 0, 50, false, ""},
    {"thirteen_chars", "2024010203040", 3004, 0, false, kFormatText},
    {"sixteen_chars", "20240102030405ZZ", 3004, 0, false, kFormatText},
};
INSTANTIATE_TEST_SUITE_P(Cms, SignTime, ::testing::ValuesIn(kTimeCases), qxtest::ByName());

// ---------------------------------------------------------------------------
// openssl's SignedData opened here.

TEST(CmsVerify, OpensslMessagesOpenWithSignersAndCaCerts) {
    qxtest::TempDir d;
    const std::string content = "made by openssl";
    put(d, "c", bytes(content));
    // extra is added to the openssl command line, and detached says whether the content must be
    // supplied again on opening. The PSS rows differ in salt length, because the salt is chosen by
    // the signer and has to be read from the message: with SHA-256 the digest setting means 32
    // bytes.
    struct Row {
        const char* name;
        const char* extra;
        bool detached;
    } rows[] = {{"nodetach", "-nodetach", false},
                {"detached", "", true},
                {"pss", "-nodetach -keyopt rsa_padding_mode:pss -keyopt rsa_pss_saltlen:digest", false},
                {"pss_default_salt", "-nodetach -keyopt rsa_padding_mode:pss", false},
                {"pss_max_salt", "-nodetach -keyopt rsa_padding_mode:pss -keyopt rsa_pss_saltlen:max", false},
                {"pss_salt20", "-keyopt rsa_padding_mode:pss -keyopt rsa_pss_saltlen:20", true},
                {"cafile", "-nodetach -certfile CA1", false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        std::string extra = r.extra;
        // CA1 is a placeholder: the path of the joined file lies in the scratch directory and is
        // not known until the test runs. p1 is kept after the replacement, since it also decides
        // below whether CA certificates are expected.
        const size_t p1 = extra.find("CA1");
        if (p1 != std::string::npos) {
            // One -certfile holding both CA certificates (openssl keeps only
            // the last of several -certfile options).
            Bytes both = qxtest::readFile(path("root.pem")), ica = qxtest::readFile(path("ica.pem"));
            both.insert(both.end(), ica.begin(), ica.end());
            extra.replace(p1, 3, put(d, "cas.pem", both));
        }
        std::string log;
        ASSERT_EQ(ossl("cms -sign -binary -outform DER -md sha256 -signer " + path("sign256.pem") + " -inkey " +
                           path("sign256.key.pem") + " " + extra + " -in " + d.file("c") + " -out " + d.file("m"),
                       &log),
                  0)
            << log;
        Bytes msg = qxtest::readFile(d.file("m"));
        Context c;
        BINSTR m = view(msg);
        Out data;
        Bytes contentBytes = bytes(content);
        // For a detached message the data argument is an input as well: it must hold the original
        // content when the call is made. The 15 is the length of "made by openssl" and has to
        // change with that text. In the other rows data starts empty and is filled by the call.
        if (r.detached) data.b = BINSTR{nullptr, 0}, QXTK_BINSTR_SetData(contentBytes.data(), 15, &data.b);
        int count = 0;
        ASSERT_EQ(QXTK_CMS_ProcessSignedData(c.h, r.detached ? 0x04 : 0, &m, &data.b, &count), 0u)
            << errorTextUtf8(c.h);
        EXPECT_EQ(count, 1);
        EXPECT_EQ(data.get(), contentBytes);
        Out cert;
        // The time text is YYYYMMDDhhmmss, 14 characters with no zone letter, plus the closing
        // zero. GetSignerCert1 gives the same time as a number of seconds.
        char when[32];
        ASSERT_EQ(QXTK_CMS_GetSignerCert(c.h, 0, &cert.b, when), 0u);
        EXPECT_EQ(cert.get(), fixture("sign256.der"));
        EXPECT_EQ(strlen(when), 14u);
        long t = 0;
        ASSERT_EQ(QXTK_CMS_GetSignerCert1(c.h, 0, &cert.b, &t), 0u);
        // openssl stamps the current time, so no exact value can be expected. Ten minutes either
        // way allow for a slow run.
        EXPECT_LT(std::labs(t - static_cast<long>(time(nullptr))), 600);
        if (p1 != std::string::npos) {
            Out ca;
            char unused[32] = "untouched";
            // Indexes from 256 up address the CA certificates of the message, while lower ones
            // address the signers. The certificates form a set, so the test accepts either order.
            // A CA certificate has no signing time, so the text buffer must stay as it was. With
            // two of them, 258 is the first index past the end and gives 1027.
            ASSERT_EQ(QXTK_CMS_GetSignerCert(c.h, 256, &ca.b, unused), 0u);
            Bytes first = ca.get();
            ASSERT_EQ(QXTK_CMS_GetSignerCert(c.h, 257, &ca.b, unused), 0u);
            Bytes second = ca.get();
            EXPECT_TRUE((first == fixture("root.der") && second == fixture("ica.der")) ||
                        (first == fixture("ica.der") && second == fixture("root.der")));
            EXPECT_STREQ(unused, "untouched");
            EXPECT_EQ(QXTK_CMS_GetSignerCert(c.h, 258, &ca.b, unused), 1027u);
            EXPECT_EQ(errorTextUtf8(c.h), "[QXTK_CMS_GetSignerCert] 획득하고자 한 데이터가 존재하지 않습니다.");
        } else {
            // Without a -certfile the message still carries the signer's own certificate, and that
            // one does not count as a CA certificate: index 256 finds nothing.
            EXPECT_EQ(QXTK_CMS_GetSignerCert(c.h, 256, &cert.b, when), 1027u);
        }
    }
}

// The offset of the last byte of the (only) signature value in a DER message:
// the signature is the last OCTET STRING of 256 bytes.
size_t signatureByte(const Bytes& msg) {
    // Searches backwards for the header 04 82 01 00, an OCTET STRING of 0x0100 = 256 bytes. It
    // starts 260 bytes before the end, where 4 header bytes and 256 value bytes just fit, so the
    // message must be longer than that. The offset returned lies 100 bytes into the value, which
    // leaves the header alone when the byte is changed.
    for (size_t i = msg.size() - 260; i > 0; --i)
        if (msg[i] == 0x04 && msg[i + 1] == 0x82 && msg[i + 2] == 0x01 && msg[i + 3] == 0x00) return i + 4 + 100;
    // Offset 0 is the outer tag and never a signature byte, so it can stand for "not found".
    return 0;
}

TEST(CmsVerify, FlippedSignatureDeliversWith5009ThenBrokenClearsRecord) {
    Context c;
    const Bytes content = bytes("payload");
    Bytes msg;
    ASSERT_EQ(sign(c, 0x02, Party("sign256"), content, "20240102030405Z", &msg), 0u);
    const size_t at = signatureByte(msg);
    ASSERT_NE(at, 0u);
    // One flipped bit leaves all lengths intact: the message still reads, and just the signature
    // check fails.
    msg[at] ^= 0x01;
    BINSTR m = view(msg);
    Out data;
    int count = 0;
    // A failed signature is not an empty result: the content, the signer count, the certificate
    // and the signing time are all delivered along with 5009. Callers must go by the return code
    // and not by whether data arrived.
    EXPECT_EQ(QXTK_CMS_ProcessSignedData(c.h, 0, &m, &data.b, &count), 5009u);
    EXPECT_EQ(errorTextUtf8(c.h), "[QXTK_CMS_ProcessSignedData] 서명값을 검증하는데 실패하였습니다.");
    EXPECT_EQ(data.get(), content);
    EXPECT_EQ(count, 1);
    Out cert;
    char when[32];
    ASSERT_EQ(QXTK_CMS_GetSignerCert(c.h, 0, &cert.b, when), 0u);
    EXPECT_EQ(cert.get(), fixture("sign256.der"));
    long t = 0;
    ASSERT_EQ(QXTK_CMS_GetSignerCert1(c.h, 0, &cert.b, &t), 0u);
    EXPECT_EQ(t, 1704164645);
    // The index is zero-based, so with one signer index 1 is already out of range. The text names
    // both the count and the index asked for.
    EXPECT_EQ(QXTK_CMS_GetSignerCert(c.h, 1, &cert.b, when), 7502u);
    EXPECT_EQ(errorTextUtf8(c.h),
              "[QXTK_CMS_GetSignerCert] 서명자 정보 집합에는 1개의 서명자 정보를 포함하고 있으므로 1번째(0-base) "
              "서명자 정보는 획득할 수 없습니다.");
    // A message that does not read: no signer record afterwards.
    Bytes broken(msg.begin(), msg.begin() + 40);
    BINSTR b = view(broken);
    Out data2;
    EXPECT_EQ(QXTK_CMS_ProcessSignedData(c.h, 0, &b, &data2.b, &count), 3003u);
    EXPECT_EQ(QXTK_CMS_GetSignerCert(c.h, 0, &cert.b, when), 3005u);
    EXPECT_EQ(errorTextUtf8(c.h), "[QXTK_CMS_GetSignerCert] 서명한 사람의 인증서가 없습니다.");
}

TEST(CmsVerify, NoTimeAndArguments) {
    Context c;
    Out cert;
    char when[32];
    // A new context has no signer record, which gives 3005. The next call has the same empty
    // context and a negative index and gives 1004, so the index is checked before the record.
    EXPECT_EQ(QXTK_CMS_GetSignerCert(c.h, 0, &cert.b, when), 3005u);
    EXPECT_EQ(QXTK_CMS_GetSignerCert(c.h, -1, &cert.b, when), 1004u);
    EXPECT_EQ(errorTextUtf8(c.h), "[QXTK_CMS_GetSignerCert] nIndex가 0보다 작습니다.");
    Bytes msg;
    ASSERT_EQ(sign(c, 0x22, Party("sign512"), bytes("k"), nullptr, &msg), 0u);
    BINSTR m = view(msg);
    Out data;
    int count = 0;
    ASSERT_EQ(QXTK_CMS_VerifyData(c.h, 0, &m, &data.b, &count), 0u) << errorTextUtf8(c.h);
    // Both outputs are filled with something else first, the text with xxxx and the number with 5.
    // A message without a signing time must overwrite them with an empty text and 0.
    strcpy(when, "xxxx");
    ASSERT_EQ(QXTK_CMS_GetSignerCert(c.h, 0, &cert.b, when), 0u);
    EXPECT_STREQ(when, "");
    long t = 5;
    ASSERT_EQ(QXTK_CMS_GetSignerCert1(c.h, 0, &cert.b, &t), 0u);
    EXPECT_EQ(t, 0);
    Out empty;
    // Bit 0x04 asks for the original content in the data argument. It is empty here, so the call
    // stops with 1004.
    EXPECT_EQ(QXTK_CMS_ProcessSignedData(c.h, 0x04, &m, &empty.b, &count), 1004u);
    EXPECT_EQ(errorTextUtf8(c.h), "[QXTK_CMS_ProcessSignedData] 원본 메시지를 지정해 주세요.");
}

TEST(CmsAddSigner, OpensslVerifiesBothSigners) {
    qxtest::TempDir d;
    put(d, "c", bytes("two signers"));
    // openssl makes the first signature with sign1, and the library adds sign256 to it. The mix
    // shows that adding keeps a signature it did not make itself.
    ASSERT_EQ(ossl("cms -sign -binary -nodetach -outform DER -signer " + path("sign1.pem") + " -inkey " +
                   path("sign1.key.pem") + " -in " + d.file("c") + " -out " + d.file("m")),
              0);
    Bytes msg = qxtest::readFile(d.file("m"));
    Context c;
    Party p("sign256");
    BINSTR cert = view(p.cert), key = view(p.key), none{nullptr, 0};
    Out m;
    // The message argument is both input and output: AddSigner replaces what it holds. It is
    // therefore loaded through QXTK_BINSTR_SetData into an Out and not passed as a view, whose
    // storage belongs to a vector.
    QXTK_BINSTR_SetData(msg.data(), static_cast<int>(msg.size()), &m.b);
    // The content argument is empty because the message carries its own content. openssl must
    // accept both signatures afterwards, and the added signer is found at index 1.
    ASSERT_EQ(QXTK_CMS_AddSigner(c.h, 0, &cert, &key, &none, nullptr, &m.b), 0u) << errorTextUtf8(c.h);
    ASSERT_TRUE(opensslVerifies(m.get(), nullptr));
    const std::string printed = cmsPrint(m.get());
    EXPECT_NE(printed.find("CN=QX Test sign1"), std::string::npos);
    EXPECT_NE(printed.find("CN=QX Test sign256"), std::string::npos);
    Out data;
    int count = 0;
    ASSERT_EQ(QXTK_CMS_ProcessSignedData(c.h, 0, &m.b, &data.b, &count), 0u);
    EXPECT_EQ(count, 2);
    Out second;
    char when[32];
    ASSERT_EQ(QXTK_CMS_GetSignerCert(c.h, 1, &second.b, when), 0u);
    EXPECT_EQ(second.get(), p.cert);
    // A detached message without its content cannot take a signer.
    Bytes det;
    ASSERT_EQ(sign(c, 0x06, p, bytes("d"), nullptr, &det), 0u);
    Out dm;
    QXTK_BINSTR_SetData(det.data(), static_cast<int>(det.size()), &dm.b);
    // The new signature needs the content's digest, and neither the message nor the empty argument
    // supplies the content. The refusal must leave the caller's message byte for byte as it was.
    EXPECT_EQ(QXTK_CMS_MakeSignedDataWithAddSigner(c.h, 0, &cert, &key, &none, nullptr, &dm.b), 3003u);
    EXPECT_EQ(dm.get(), det);
}

// ---------------------------------------------------------------------------
// Enveloping.

struct EnvCase {
    // symAlg is the library's number for the cipher. legacy is tested just for being empty or not.
    // An empty encName leaves out the second check, the direct decryption of the ciphertext.
    const char* name;
    int symAlg;
    bool oaep;
    const char* legacy;  // openssl needs the legacy provider
    const char* encName; // openssl enc name of the cipher
};
void PrintTo(const EnvCase& c, std::ostream* os) { *os << c.name; }

class EnvelopeByOpenssl : public ::testing::TestWithParam<EnvCase> {};

// Checks an envelope in two ways. First openssl opens it with the recipient's private key. Then
// the ciphertext is cut out and decrypted with the key and IV that the context reports, which
// shows that these are the ones really used for the message.
TEST_P(EnvelopeByOpenssl, Decrypts) {
    const EnvCase& tc = GetParam();
    Context c;
    if (tc.oaep) {
        // Like PSS for signatures, OAEP is chosen on the context and must be set before the
        // envelope is made. The printed message is checked for the matching key transport name
        // further down.
        ASSERT_EQ(QXTK_CRYPT_SetRSAVersion(c.h, 0x02), 0u);
    }
    Party r("enc");
    const Bytes content = qxtest::testBytes(1000, 7);
    BINSTR cert = view(r.cert), data = view(content);
    Out env;
    ASSERT_EQ(QXTK_CMS_MakeEnvelopedData(c.h, 0x02, &cert, &data, tc.symAlg, &env.b), 0u) << errorTextUtf8(c.h);
    qxtest::TempDir d;
    std::string log;
    ASSERT_EQ(ossl("cms -decrypt -inform DER -binary -in " + put(d, "m", env.get()) + " -recip " + path("enc.pem") +
                       " -inkey " + path("enc.key.pem") + " -out " + d.file("o") + (tc.legacy[0] ? kLegacy : ""),
                   &log),
              0)
        << log;
    EXPECT_EQ(qxtest::readFile(d.file("o")), content);
    const std::string printed = cmsPrint(env.get());
    EXPECT_NE(printed.find(tc.oaep ? "rsaesOaep" : "rsaEncryption"), std::string::npos) << printed;
    // The context keeps the content-encryption key and IV.
    int alg = 0;
    Out key, iv;
    ASSERT_EQ(QXTK_CRYPT_GetKeyAndIV(c.h, &alg, &key.b, &iv.b), 0u);
    EXPECT_EQ(alg, tc.symAlg);
    if (tc.encName[0]) {
        // The encryptedContent is the last primitive [0] of the message.
        ASSERT_EQ(ossl("cms -cmsout -inform DER -in " + d.file("m") + " -outform DER -out " + d.file("x")), 0);
        std::string parsed;
        // asn1parse prints one line per element, starting with its offset and followed by hl= for
        // the header length and l= for the value length. The numbers needed to cut out the
        // ciphertext are read from the line of the last [0] element.
        ossl("asn1parse -inform DER -in " + d.file("m"), &parsed);
        const size_t at = parsed.rfind("cont [ 0 ]");
        ASSERT_NE(at, std::string::npos);
        // Steps back to the start of that line. If it were the first line, rfind would return
        // npos, and adding 1 wraps to 0, which is right as well. stol then skips leading blanks
        // and stops at the colon after the offset.
        const size_t lineStart = parsed.rfind('\n', at) + 1;
        const long offset = std::stol(parsed.substr(lineStart));
        // The blank before l= matters: a search for l= alone would hit the end of hl= and return
        // the header length.
        const size_t hl = parsed.find("hl=", lineStart), l = parsed.find(" l=", lineStart);
        const long header = std::stol(parsed.substr(hl + 3)), length = std::stol(parsed.substr(l + 3));
        Bytes whole = env.get();
        // The value begins after its header: with offset 312, hl=4 and l=1008 the ciphertext is
        // the 1008 bytes from 316 on.
        Bytes ct(whole.begin() + offset + header, whole.begin() + offset + header + length);
        ASSERT_EQ(ossl(std::string("enc -d -") + tc.encName + " -K " + hexOf(key.get()) + " -iv " + hexOf(iv.get()) +
                           " -in " + put(d, "ct", ct) + " -out " + d.file("pt") + (tc.legacy[0] ? kLegacy : ""),
                       &log),
                  0)
            << log;
        EXPECT_EQ(qxtest::readFile(d.file("pt")), content);
    }
}

// The seed and single DES rows need openssl's legacy provider. The OAEP rows are spread over
// several ciphers, and aes256_oaep repeats aes256 with the other padding, so it leaves out the
// direct decryption by an empty name.
const EnvCase kEnvCases[] = {
    {"des", 16, false, "legacy", "des-cbc"},      {"des3", 32, false, "", "des-ede3-cbc"},
    {"seed", 48, false, "legacy", "seed-cbc"},    {"seed_oaep", 48, true, "legacy", "seed-cbc"},
    {"aria192", 65, false, "", "aria-192-cbc"},   {"aria256", 66, true, "", "aria-256-cbc"},
    {"aes128", 80, false, "", "aes-128-cbc"},     {"aes192", 81, true, "", "aes-192-cbc"},
    {"aes256", 82, false, "", "aes-256-cbc"},     {"aes256_oaep", 82, true, "", ""},
};
INSTANTIATE_TEST_SUITE_P(Cms, EnvelopeByOpenssl, ::testing::ValuesIn(kEnvCases), qxtest::ByName());

TEST(CmsEnvelope, Aria128OwnRoundTripAndThreeRecipients) {
    Context c;
    Bytes set = fixture("recipients.der");
    const Bytes content = bytes("for three");
    BINSTR s = view(set), data = view(content);
    Out env;
    // Option 0x202 includes 0x200, which drops the encryption key usage check; the next test shows
    // that on sign256. Here it lets the sign1 and sign512 certificates serve as recipients.
    ASSERT_EQ(QXTK_CMS_EncryptDataWithMultiReps(c.h, 0x202, &s, &data, 64, &env.b), 0u) << errorTextUtf8(c.h);
    for (const char* who : {"enc", "sign1", "sign512"}) {
        SCOPED_TRACE(who);
        Party p(who);
        BINSTR cert = view(p.cert), key = view(p.key);
        Out out;
        // A new context for each recipient. The one that made the envelope still holds the content
        // key, and using it again would not prove that the key was recovered from the message.
        Context other;
        ASSERT_EQ(QXTK_CMS_ProcessEnvelopedData(other.h, &cert, &key, &env.b, &out.b), 0u) << errorTextUtf8(other.h);
        EXPECT_EQ(out.get(), content);
    }
    // Each also opens with openssl when the cipher is one it knows.
    Out env2;
    ASSERT_EQ(QXTK_CMS_MakeEnvelopedDataWithMultiRecipients(c.h, 0x202, &s, &data, 82, &env2.b), 0u);
    qxtest::TempDir d;
    put(d, "m", env2.get());
    for (const char* who : {"enc", "sign1", "sign512"}) {
        std::string log;
        EXPECT_EQ(ossl("cms -decrypt -inform DER -binary -in " + d.file("m") + " -recip " + path(std::string(who) + ".pem") +
                           " -inkey " + path(std::string(who) + ".key.pem") + " -out " + d.file("o"),
                       &log),
                  0)
            << who << log;
        EXPECT_EQ(qxtest::readFile(d.file("o")), content);
    }
    // A signing-only certificate as second item: 3009 naming item 1.
    Bytes bad = fixture("recipients_bad.der");
    BINSTR b = view(bad);
    Out none;
    // Without 0x200 the certificates in the set are checked, and the refusal names the position
    // counted from 0: item 1 is the second certificate.
    EXPECT_EQ(QXTK_CMS_MakeEnvelopedDataWithMultiRecipients(c.h, 0, &b, &data, 48, &none.b), 3009u);
    // Stored without a function name, the check's own text inside.
    EXPECT_EQ(errorTextUtf8(c.h), "인증서 집합에서 1번째 인증서는 잘못된 인증서 입니다. (암호화용 인증서가 아닙니다.)");
    EXPECT_EQ(none.b.data, nullptr);
    // An empty set fails in the build.
    Bytes empty = {0x30, 0x00};
    BINSTR e = view(empty);
    EXPECT_EQ(QXTK_CMS_MakeEnvelopedDataWithMultiRecipients(c.h, 0, &e, &data, 48, &none.b), 3006u);
    EXPECT_EQ(none.b.data, nullptr);
}

TEST(CmsEnvelope, KeyUsageSessionKeyAndCodes) {
    Context c;
    Party signOnly("sign256");
    const Bytes content = bytes("c");
    BINSTR cert = view(signOnly.cert), data = view(content);
    Out env;
    // 3001 is the recipient's counterpart to the signer's 3000. Option 0x200 lifts it, as the next
    // call shows with the same certificate.
    EXPECT_EQ(QXTK_CMS_MakeEnvelopedData(c.h, 0, &cert, &data, 48, &env.b), 3001u);
    EXPECT_EQ(errorTextUtf8(c.h), "[QXTK_CMS_MakeEnvelopedData] 암호화용 인증서가 아닙니다.");
    EXPECT_EQ(QXTK_CMS_EncryptData(c.h, 0x200, &cert, &data, 48, &env.b), 0u);
    // The certificate is still the signing one and 0x200 is not set, yet the answer is 5000 and
    // not 3001. The cipher number is therefore checked before the key usage.
    EXPECT_EQ(QXTK_CMS_MakeEnvelopedData(c.h, 0, &cert, &data, 99, &env.b), 5000u);
    EXPECT_EQ(errorTextUtf8(c.h), "[QXTK_CMS_MakeEnvelopedData] 지원하지 않는 대칭키 알고리즘입니다.");
    // The successful call above left its key and IV in the context. They have to go first, or
    // option 0x40 would find them and the 5004 below would not come.
    ASSERT_EQ(QXTK_CRYPT_ClearKeyAndIV(c.h), 0u);
    EXPECT_EQ(QXTK_CMS_MakeEnvelopedData(c.h, 0x240, &cert, &data, 48, &env.b), 5004u);
    EXPECT_EQ(errorTextUtf8(c.h), "[QXTK_CMS_MakeEnvelopedData] 대칭키 알고리즘의 Key와 IV가 설정되지 않았습니다.");
    // 0x40: the envelope carries the context's key.
    Bytes k(16, 0x11), iv(16, 0x22);
    BINSTR kb = view(k), ivb = view(iv);
    ASSERT_EQ(QXTK_CRYPT_SetKeyAndIV(c.h, 80, &kb, &ivb), 0u);
    Party r("enc");
    BINSTR rc = view(r.cert), rk = view(r.key);
    Out env2;
    // 0x42 is 0x40 + 0x02. The cipher number passed is the one the key was set with, and both key
    // and IV are the 16 bytes AES-128 takes.
    ASSERT_EQ(QXTK_CMS_MakeEnvelopedData(c.h, 0x42, &rc, &data, 80, &env2.b), 0u);
    Context other;
    Out out;
    ASSERT_EQ(QXTK_CMS_DecryptData(other.h, &rc, &rk, &env2.b, &out.b), 0u);
    int alg = 0;
    Out gotK, gotIv;
    // Opening an envelope also stores its content key and IV, here in the second context. Finding
    // the chosen values there proves that they travelled in the message.
    ASSERT_EQ(QXTK_CRYPT_GetKeyAndIV(other.h, &alg, &gotK.b, &gotIv.b), 0u);
    EXPECT_EQ(gotK.get(), k);
    EXPECT_EQ(gotIv.get(), iv);
}

TEST(CmsEnvelope, OpensslEnvelopesOpenHere) {
    qxtest::TempDir d;
    const Bytes content = qxtest::testBytes(333, 3);
    put(d, "c", content);
    // args chooses the cipher and the way the recipient is named. The oaep row names its
    // certificate through -recip, since -keyopt applies to a recipient given that way; RECIP is
    // replaced by the path.
    struct Row {
        const char* name;
        const char* args;
    } rows[] = {{"aes256", "-aes256"},
                {"seed", "-seed-cbc -provider legacy -provider default"},
                {"aria256", "-aria-256-cbc"},
                {"des3", "-des3"},
                {"keyid", "-aes128 -keyid"},
                {"oaep", "-aes128 -recip RECIP -keyopt rsa_padding_mode:oaep"}};
    Party r("enc");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string log, args = row.args;
        const size_t at = args.find("RECIP");
        if (at != std::string::npos) args.replace(at, 5, path("enc.pem"));
        // The certificate is added at the end of the command just for rows without the
        // placeholder. Otherwise the oaep message would get a second recipient entry for the same
        // certificate, without OAEP.
        ASSERT_EQ(ossl("cms -encrypt -binary -outform DER " + args + " -in " + d.file("c") + " -out " + d.file("m") +
                           (at == std::string::npos ? " " + path("enc.pem") : std::string()),
                       &log),
                  0)
            << log;
        Bytes msg = qxtest::readFile(d.file("m"));
        Context c;
        BINSTR cert = view(r.cert), key = view(r.key), m = view(msg);
        Out out;
        ASSERT_EQ(QXTK_CMS_ProcessEnvelopedData(c.h, &cert, &key, &m, &out.b), 0u) << errorTextUtf8(c.h);
        EXPECT_EQ(out.get(), content);
    }
    // Not a recipient, and the right certificate with another key.
    ASSERT_EQ(ossl("cms -encrypt -binary -outform DER -aes128 -in " + d.file("c") + " -out " + d.file("m") + " " +
                   path("enc.pem")),
              0);
    Bytes msg = qxtest::readFile(d.file("m"));
    Context c;
    Party other("sign1");
    BINSTR m = view(msg), oc = view(other.cert), ok = view(other.key), rc = view(r.cert);
    Out out;
    // Two different failures: 3013 means that no recipient entry matches the certificate. With the
    // right certificate an entry is found, but another private key cannot recover the content key,
    // which gives 5017. Neither may fill the output.
    EXPECT_EQ(QXTK_CMS_ProcessEnvelopedData(c.h, &oc, &ok, &m, &out.b), 3013u);
    EXPECT_EQ(errorTextUtf8(c.h), "[QXTK_CMS_ProcessEnvelopedData] 해당 인증서로는 데이터를 풀 수 없습니다.");
    Party third("sign512");
    BINSTR wrongKey = view(third.key);
    EXPECT_EQ(QXTK_CMS_ProcessEnvelopedData(c.h, &rc, &wrongKey, &m, &out.b), 5017u);
    EXPECT_NE(errorTextUtf8(c.h).find("키쌍이 맞는지 확인하세요."), std::string::npos);
    EXPECT_EQ(out.b.data, nullptr);
}

TEST(CmsEnvelope, RecipientGettersMatchOpenssl) {
    qxtest::TempDir d;
    put(d, "c", bytes("r"));
    ASSERT_EQ(ossl("cms -encrypt -binary -outform DER -aes128 -in " + d.file("c") + " -out " + d.file("m") + " " +
                   path("sign256.pem") + " " + path("enc.pem")),
              0);
    ASSERT_EQ(ossl("cms -encrypt -binary -outform DER -aes128 -keyid -in " + d.file("c") + " -out " + d.file("k") +
                   " " + path("enc.pem")),
              0);
    Context c;
    char issuer[128], serial[128], ski[128];
    // The recipient records live in the context and are filled by GetEnvDataRecipCnt, so the
    // getter before it gives 3021. Each later count call replaces them with those of its own
    // message.
    EXPECT_EQ(QXTK_CMS_GetEnvDataRecipInfo(c.h, 0, 128, issuer, serial, ski), 3021u);
    EXPECT_EQ(errorTextUtf8(c.h),
              "[QXTK_CMS_GetEnvDataRecipInfo] 수신자 정보가 없습니다. (QXTK_CMS_GetEnvDataRecipCnt 함수를 먼저 사용하세요)");
    Bytes msg = qxtest::readFile(d.file("m"));
    BINSTR m = view(msg);
    int n = 0;
    ASSERT_EQ(QXTK_CMS_GetEnvDataRecipCnt(c.h, &m, &n), 0u) << errorTextUtf8(c.h);
    ASSERT_EQ(n, 2);
    const std::string printed = cmsPrint(msg);
    // openssl lists the recipients in the message in the reverse order of
    // its command line: the getters follow the message.
    const size_t first = printed.find("serialNumber: 8197"), second = printed.find("serialNumber: 41394");
    ASSERT_NE(first, std::string::npos) << printed;
    ASSERT_NE(second, std::string::npos) << printed;
    ASSERT_LT(first, second);
    ASSERT_EQ(QXTK_CMS_GetEnvDataRecipInfo(c.h, 0, 128, issuer, serial, ski), 0u);
    EXPECT_STREQ(serial, "2005");
    EXPECT_STREQ(ski, "");
    EXPECT_STREQ(issuer, "cn=QX Test ica,o=QX Test,c=KR");
    ASSERT_EQ(QXTK_CMS_GetEnvDataRecipInfo(c.h, 1, 128, issuer, serial, ski), 0u);
    // The text shows the bytes of the encoded INTEGER. Since a1 has its top bit set, DER puts a
    // zero byte in front to keep the number positive, hence 00a1b2 with six digits.
    EXPECT_STREQ(serial, "00a1b2");
    // The serial text and its zero need 7 bytes.
    EXPECT_EQ(QXTK_CMS_GetEnvDataRecipInfo(c.h, 1, 6, issuer, serial, ski), 1005u);
    // One size is given for all three buffers, so the longest text decides. "cn=QX Test ica,o=QX
    // Test,c=KR" has 29 characters and needs 30 with its zero: 29 is refused with the needed size
    // in the text, and 30 is enough.
    EXPECT_EQ(QXTK_CMS_GetEnvDataRecipInfo(c.h, 1, 29, issuer, serial, ski), 1005u);
    EXPECT_EQ(errorTextUtf8(c.h),
              "[QXTK_CMS_GetEnvDataRecipInfo] pszIssuerName에 할당된 메모리가 부족합니다. (필요한 메모리 크기 : 30)");
    ASSERT_EQ(QXTK_CMS_GetEnvDataRecipInfo(c.h, 1, 30, issuer, serial, ski), 0u);
    EXPECT_EQ(QXTK_CMS_GetEnvDataRecipInfo(c.h, 2, 128, issuer, serial, ski), 7502u);
    EXPECT_EQ(errorTextUtf8(c.h),
              "[QXTK_CMS_GetEnvDataRecipInfo] 수신자 정보 집합에는 2개의 수신자 정보를 포함하고 있으므로 2번째(0-base) "
              "수신자 정보는 획득할 수 없습니다.");
    EXPECT_EQ(QXTK_CMS_GetEnvDataRecipInfo(c.h, 0, 128, issuer, serial, nullptr), 1004u);
    EXPECT_EQ(errorTextUtf8(c.h), "[QXTK_CMS_GetEnvDataRecipInfo] pszSubjectKeyID의 포인터가 NULL입니다.");
    Bytes kmsg = qxtest::readFile(d.file("k"));
    BINSTR km = view(kmsg);
    ASSERT_EQ(QXTK_CMS_GetEnvDataRecipCnt(c.h, &km, &n), 0u);
    ASSERT_EQ(QXTK_CMS_GetEnvDataRecipInfo(c.h, 0, 128, issuer, serial, ski), 0u);
    std::string expect;
    ossl("x509 -noout -ext subjectKeyIdentifier -in " + path("enc.pem"), &expect);
    std::string hex;
    // openssl prints a heading line and then upper-case pairs with colons. Dropping the first line
    // and keeping just the hex digits in lower case turns AB:0F into ab0f, the form the getter
    // uses.
    for (char ch : expect.substr(expect.find('\n') + 1))
        if (isxdigit(static_cast<unsigned char>(ch))) hex += static_cast<char>(tolower(ch));
    EXPECT_EQ(std::string(ski), hex);
    // A recipient named by key identifier has no issuer, and the buffer must be emptied: it still
    // held the name from the message before.
    EXPECT_STREQ(issuer, "");
}

// ---------------------------------------------------------------------------
// Signed and enveloped.

TEST(CmsSignEnv, RfcFormOpensWithOpensslAndBack) {
    Context c;
    Party s("sign256"), r("enc");
    const Bytes content = bytes("signed then sealed");
    BINSTR sc = view(s.cert), sk = view(s.key), rc = view(r.cert), rk = view(r.key), data = view(content);
    Out msg;
    // Without bit 0x01 the result is two messages in one: a SignedData sealed as the content of an
    // EnvelopedData. openssl can therefore take it apart in two steps, decrypting first and
    // verifying the result second.
    ASSERT_EQ(QXTK_CMS_MakeSignedAndEnvData(c.h, 0x02, &sc, &sk, &rc, &data, 80, &msg.b), 0u) << errorTextUtf8(c.h);
    qxtest::TempDir d;
    std::string log;
    ASSERT_EQ(ossl("cms -decrypt -inform DER -binary -in " + put(d, "m", msg.get()) + " -recip " + path("enc.pem") +
                       " -inkey " + path("enc.key.pem") + " -out " + d.file("sd"),
                   &log),
              0)
        << log;
    // The decrypted content is a bare SignedData carrying its content, which
    // openssl verifies.
    Bytes sd = qxtest::readFile(d.file("sd"));
    std::string inner;
    ASSERT_TRUE(opensslVerifies(asSignedContentInfo(sd), nullptr, &inner));
    EXPECT_EQ(inner, "signed then sealed");
    Context v;
    BINSTR sdb = view(sd);
    Out got;
    int n = 0;
    // Option 0 opens the bare SignedData as it came out of the envelope, without the wrapping that
    // openssl needed just above.
    ASSERT_EQ(QXTK_CMS_ProcessSignedData(v.h, 0, &sdb, &got.b, &n), 0u);
    EXPECT_EQ(got.get(), content);
    // Opened here.
    Out data2, signer;
    ASSERT_EQ(QXTK_CMS_ProcessSignedAndEnvData(v.h, 0, &rc, &rk, &msg.b, &data2.b, &signer.b), 0u)
        << errorTextUtf8(v.h);
    EXPECT_EQ(data2.get(), content);
    EXPECT_EQ(signer.get(), s.cert);
    // openssl's sign | encrypt opens here.
    put(d, "c", content);
    ASSERT_EQ(ossl("cms -sign -binary -nodetach -outform DER -signer " + path("sign1.pem") + " -inkey " +
                   path("sign1.key.pem") + " -in " + d.file("c") + " -out " + d.file("s")),
              0);
    // The input here is openssl's complete signed message with its ContentInfo around it, not a
    // bare SignedData. The opening call further down has to cope with both.
    ASSERT_EQ(ossl("cms -encrypt -binary -inform DER -outform DER -aes128 -in " + d.file("s") + " -out " +
                   d.file("e") + " " + path("enc.pem")),
              0);
    // openssl -encrypt marks the content as id-data: refused as not signed.
    Bytes e = qxtest::readFile(d.file("e"));
    BINSTR eb = view(e);
    Out data3, signer3;
    EXPECT_EQ(QXTK_CMS_VerifyAndDecData(v.h, 0, &rc, &rk, &eb, &data3.b, &signer3.b), 3003u);
    EXPECT_EQ(errorTextUtf8(v.h),
              "[QXTK_CMS_ProcessSignedAndEnvData] 암호 메시지안에 포함된 메시지가 서명 메시가 아닙니다.");
    EXPECT_EQ(data3.b.data, nullptr);
    // The same message typed id-signedData (the type is not protected) opens.
    const Bytes dataOid = {0x06, 0x09, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x07, 0x01};
    // The first match is the type of the encrypted content, as the outer message names a different
    // type. Index 10 is the last of the identifier's 11 bytes; changing 01 to 02 there turns plain
    // data into signed data without moving a length.
    auto at = std::search(e.begin(), e.end(), dataOid.begin(), dataOid.end());
    ASSERT_NE(at, e.end());
    at[10] = 0x02;
    eb = view(e);
    ASSERT_EQ(QXTK_CMS_VerifyAndDecData(v.h, 0, &rc, &rk, &eb, &data3.b, &signer3.b), 0u) << errorTextUtf8(v.h);
    EXPECT_EQ(data3.get(), content);
    EXPECT_EQ(signer3.get(), fixture("sign1.der"));
}

TEST(CmsSignEnv, InnerOctetStringTagIsRead) {
    // An EnvelopedData of type id-signedData whose decrypted content starts
    // with 0x04 instead of 0x30.
    Context c;
    Bytes sd;
    ASSERT_EQ(sign(c, 0, Party("sign256"), bytes("tagged"), nullptr, &sd), 0u);
    // Just the tag is changed; the length and the contents remain those of the SEQUENCE, so the
    // reader must look past the tag to find the signed message.
    sd[0] = 0x04;
    Party r("enc");
    qxtest::TempDir d;
    put(d, "sd", sd);
    // Sealed as id-data by openssl, retyped as above.
    ASSERT_EQ(ossl("cms -encrypt -binary -outform DER -aes128 -in " + d.file("sd") + " -out " + d.file("e") + " " +
                   path("enc.pem")),
              0);
    Bytes e = qxtest::readFile(d.file("e"));
    const Bytes dataOid = {0x06, 0x09, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x07, 0x01};
    auto at = std::search(e.begin(), e.end(), dataOid.begin(), dataOid.end());
    ASSERT_NE(at, e.end());
    at[10] = 0x02;
    BINSTR rc = view(r.cert), rk = view(r.key), eb = view(e);
    Out data, signer;
    ASSERT_EQ(QXTK_CMS_ProcessSignedAndEnvData(c.h, 0, &rc, &rk, &eb, &data.b, &signer.b), 0u) << errorTextUtf8(c.h);
    EXPECT_EQ(data.get(), bytes("tagged"));
}

TEST(CmsSignEnv, Pkcs7FormRoundTripAndOpensslReadsIt) {
    Context c;
    Party s("sign256"), r("enc");
    const Bytes content = bytes("pkcs7 form");
    BINSTR sc = view(s.cert), sk = view(s.key), rc = view(r.cert), rk = view(r.key), data = view(content);
    Out msg;
    ASSERT_EQ(QXTK_CMS_SignAndEncData(c.h, 0x03, &sc, &sk, &rc, &data, 48, &msg.b), 0u) << errorTextUtf8(c.h);
    qxtest::TempDir d;
    std::string printed;
    // This form is a single PKCS #7 type holding recipients and signers side by side. openssl is
    // asked just to print it, and the opening is done by the library in a new context with option
    // 0x01.
    ASSERT_EQ(ossl("pkcs7 -inform DER -print -noout -in " + put(d, "m", msg.get()), &printed), 0) << printed;
    EXPECT_NE(printed.find("pkcs7-signedAndEnvelopedData"), std::string::npos) << printed;
    Context o;
    Out got, signer;
    ASSERT_EQ(QXTK_CMS_ProcessSignedAndEnvData(o.h, 0x01, &rc, &rk, &msg.b, &got.b, &signer.b), 0u)
        << errorTextUtf8(o.h);
    EXPECT_EQ(got.get(), content);
    EXPECT_EQ(signer.get(), s.cert);
    // Both sides hold the same session key.
    int a1 = 0, a2 = 0;
    Out k1, iv1, k2, iv2;
    // The sender's context kept the key it made and the opener's context the key it recovered.
    // Equal values show that both calls store it in the same form.
    ASSERT_EQ(QXTK_CRYPT_GetKeyAndIV(c.h, &a1, &k1.b, &iv1.b), 0u);
    ASSERT_EQ(QXTK_CRYPT_GetKeyAndIV(o.h, &a2, &k2.b, &iv2.b), 0u);
    EXPECT_EQ(a1, 48);
    EXPECT_EQ(a2, 48);
    EXPECT_EQ(k1.get(), k2.get());
    EXPECT_EQ(iv1.get(), iv2.get());
    // Key usage of both certificates is checked first.
    Out none;
    // The roles are swapped in turn: the encryption certificate as signer gives 3000, and the
    // signing certificate as recipient gives 3001. The text for the missing output is matched
    // exactly as the library spells its parameter.
    EXPECT_EQ(QXTK_CMS_MakeSignedAndEnvData(c.h, 0x01, &rc, &rk, &rc, &data, 48, &none.b), 3000u);
    EXPECT_EQ(QXTK_CMS_MakeSignedAndEnvData(c.h, 0x01, &sc, &sk, &sc, &data, 48, &none.b), 3001u);
    EXPECT_EQ(QXTK_CMS_MakeSignedAndEnvData(c.h, 0x00, &sc, &sk, &rc, &data, 48, nullptr), 1004u);
    EXPECT_EQ(errorTextUtf8(c.h), "[QXTK_CMS_MakeSignedAndEnvData] pSignedAndEnvlopedData의 포인터가 NULL입니다.");
}

// ---------------------------------------------------------------------------
// EncryptedData.

TEST(CmsEncryptedData, BothWaysWithOpenssl) {
    Context c;
    Bytes k = qxtest::testBytes(16, 1), iv = qxtest::testBytes(16, 2);
    BINSTR kb = view(k), ivb = view(iv);
    const Bytes content = qxtest::testBytes(100, 9);
    BINSTR data = view(content);
    Out none;
    // Unlike the enveloping calls, this one makes no key of its own. It uses the key and IV of the
    // context, and without them it stops with 5004.
    EXPECT_EQ(QXTK_CMS_MakeEncryptedData(c.h, 0, &data, &none.b), 5004u);
    EXPECT_EQ(errorTextUtf8(c.h), "[QXTK_CMS_MakeEncryptedData] 대칭키 알고리즘의 Key와 IV가 설정되지 않았습니다.");
    ASSERT_EQ(QXTK_CRYPT_SetKeyAndIV(c.h, 80, &kb, &ivb), 0u);
    Out bare, wrapped;
    ASSERT_EQ(QXTK_CMS_MakeEncryptedData(c.h, 0, &data, &bare.b), 0u) << errorTextUtf8(c.h);
    // Here the wrapped form is chosen by option 1, not by 0x02 as in the signing and enveloping
    // calls. openssl gets the wrapped message; the library has to read both forms without being
    // told which one it has.
    ASSERT_EQ(QXTK_CMS_MakeEncryptedData(c.h, 1, &data, &wrapped.b), 0u);
    Bytes b = bare.get();
    ASSERT_GE(b.size(), 5u);
    EXPECT_EQ(b[firstInner(b)], 0x02);  // version INTEGER first
    qxtest::TempDir d;
    std::string log;
    ASSERT_EQ(ossl("cms -EncryptedData_decrypt -inform DER -binary -secretkey " + hexOf(k) + " -in " +
                       put(d, "w", wrapped.get()) + " -out " + d.file("o"),
                   &log),
              0)
        << log;
    EXPECT_EQ(qxtest::readFile(d.file("o")), content);
    for (Out* o : {&bare, &wrapped}) {
        // The new context has no key set, so the IV it reports afterwards must have come from the
        // message. Just the key is passed in.
        Context x;
        Out got;
        ASSERT_EQ(QXTK_CMS_ProcessEncryptedData(x.h, &kb, &o->b, &got.b), 0u) << errorTextUtf8(x.h);
        EXPECT_EQ(got.get(), content);
        int alg = 0;
        Out gk, giv;
        ASSERT_EQ(QXTK_CRYPT_GetKeyAndIV(x.h, &alg, &gk.b, &giv.b), 0u);
        EXPECT_EQ(giv.get(), iv);
    }
    // openssl's EncryptedData opens here.
    put(d, "c", content);
    ASSERT_EQ(ossl("cms -EncryptedData_encrypt -binary -outform DER -aes-256-cbc -secretkey " + hexOf(qxtest::testBytes(32, 5)) +
                       " -in " + d.file("c") + " -out " + d.file("e"),
                   &log),
              0)
        << log;
    Bytes e = qxtest::readFile(d.file("e")), k32 = qxtest::testBytes(32, 5);
    BINSTR eb = view(e), k32b = view(k32);
    Out got;
    // The context still holds the 16-byte key set above. The message is opened with the 32-byte
    // key from the argument, and the cipher is taken from the message.
    ASSERT_EQ(QXTK_CMS_ProcessEncryptedData(c.h, &k32b, &eb, &got.b), 0u) << errorTextUtf8(c.h);
    EXPECT_EQ(got.get(), content);
    // A wrong key (on a message whose bytes are fixed: key, IV and content
    // given) fails the padding and leaves the output as it was.
    Bytes wrong = qxtest::testBytes(16, 99);
    BINSTR wb = view(wrong);
    const Bytes before = got.get();
    EXPECT_EQ(QXTK_CMS_ProcessEncryptedData(c.h, &wb, &bare.b, &got.b), 5006u);
    EXPECT_EQ(errorTextUtf8(c.h).find("[QXTK_CMS_ProcessEncryptedData] 데이터를 복호화하는데 실패하였습니다."), 0u);
    EXPECT_EQ(got.get(), before);
    // Not an EncryptedData.
    Bytes junk = {0x30, 0x03, 0x02, 0x01, 0x05};
    BINSTR jb = view(junk);
    EXPECT_EQ(QXTK_CMS_ProcessEncryptedData(c.h, &kb, &jb, &got.b), 3017u);
    EXPECT_EQ(got.get(), before);
}

// ---------------------------------------------------------------------------
// Two-step signing and unsigned attributes.

TEST(CmsTwoStep, OutsideSignatureVerifiesWithOpenssl) {
    for (bool pss : {false, true}) {
        SCOPED_TRACE(pss ? "pss" : "v15");
        Context c;
        if (pss) {
            ASSERT_EQ(QXTK_CRYPT_SetRSAVersion(c.h, 0x08), 0u);
        }
        Out sig0, none;
        BINSTR dummy = view(bytes("s"));
        EXPECT_EQ(QXTK_CMS_ComposeSignedData(c.h, &dummy, &none.b), 3015u);
        EXPECT_EQ(errorTextUtf8(c.h),
                  "[QXTK_CMS_ComposeSignedData] 우선 서명 메시지를 위한 서명할 데이터를 생성해야 합니다.");
        Party p("sign256");
        const Bytes content = bytes("two steps");
        BINSTR cert = view(p.cert), data = view(content);
        Out tbs;
        // The first step leaves the certificate, the content and the options in the context; the
        // second is given nothing but the signature. Both steps must therefore run on the same
        // context, and composing without the first step gives 3015.
        ASSERT_EQ(QXTK_CMS_MakeTBSData(c.h, 0x02, &cert, &data, const_cast<char*>("20240102030405Z"), &tbs.b), 0u)
            << errorTextUtf8(c.h);
        ASSERT_FALSE(tbs.get().empty());
        // The data to be signed is the set of signed attributes under its own SET tag, 0x31.
        // Inside the message the same attributes carry another tag, so an outside signer must use
        // these bytes and not a piece cut from the message.
        EXPECT_EQ(tbs.get()[0], 0x31);
        qxtest::TempDir d;
        std::string log;
        // dgst hashes the file itself, so it gets the data unhashed. For PSS the padding has to
        // agree on both sides: the context's setting decides what the message declares, and
        // -sigopt decides how the signature is really made.
        ASSERT_EQ(ossl("dgst -sha256 -sign " + path("sign256.key.pem") +
                           (pss ? " -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:digest" : "") + " -out " +
                           d.file("s") + " " + put(d, "t", tbs.get()),
                       &log),
                  0)
            << log;
        Bytes sig = qxtest::readFile(d.file("s"));
        BINSTR sb = view(sig);
        Out msg;
        ASSERT_EQ(QXTK_CMS_ComposeSignedData(c.h, &sb, &msg.b), 0u) << errorTextUtf8(c.h);
        std::string got;
        ASSERT_TRUE(opensslVerifies(msg.get(), nullptr, &got));
        EXPECT_EQ(got, "two steps");
        EXPECT_NE(cmsPrint(msg.get()).find("Jan  2 03:04:05 2024 GMT"), std::string::npos);
    }
}

TEST(CmsUnsignedAttr, AddedAndStillVerifies) {
    Context c;
    Bytes msg;
    ASSERT_EQ(sign(c, 0, Party("sign256"), bytes("attr"), nullptr, &msg), 0u);
    Out m;
    QXTK_BINSTR_SetData(msg.data(), static_cast<int>(msg.size()), &m.b);
    const Bytes value = bytes("ATTRVALUE");
    BINSTR v = view(value);
    EXPECT_EQ(QXTK_CMS_AddUnsignedAttr(c.h, const_cast<char*>(""), &v, &m.b), 1004u);
    EXPECT_EQ(errorTextUtf8(c.h), "[QXTK_CMS_AddUnsignedAttr] Content Type 을 지정해 주세요.");
    // The attribute type is an object identifier written with blanks, and openssl shows it with
    // dots. The signature does not cover unsigned attributes, so the message must still verify. It
    // went in bare and is passed to openssl without wrapping, so the call hands back a
    // ContentInfo.
    ASSERT_EQ(QXTK_CMS_AddUnsignedAttr(c.h, const_cast<char*>("1 2 3 4 5"), &v, &m.b), 0u) << errorTextUtf8(c.h);
    ASSERT_TRUE(opensslVerifies(m.get(), nullptr));
    const std::string printed = cmsPrint(m.get());
    EXPECT_NE(printed.find("1.2.3.4.5"), std::string::npos) << printed;
    EXPECT_NE(printed.find("ATTRVALUE"), std::string::npos) << printed;
    // Two signers: refused, the message unchanged.
    Party p2("sign1");
    BINSTR c2 = view(p2.cert), k2 = view(p2.key), none{nullptr, 0};
    // The second signer is added to the message that already has the attribute. AddUnsignedAttr
    // has no argument to say which signer is meant, and with two of them it refuses with 3002.
    ASSERT_EQ(QXTK_CMS_AddSigner(c.h, 0, &c2, &k2, &none, nullptr, &m.b), 0u);
    const Bytes two = m.get();
    EXPECT_EQ(QXTK_CMS_AddUnsignedAttr(c.h, const_cast<char*>("1 2 3 4 5"), &v, &m.b), 3002u);
    EXPECT_EQ(m.get(), two);
    // A detached message cannot take one: 3003, unchanged.
    Bytes det;
    ASSERT_EQ(sign(c, 0x04, Party("sign256"), bytes("away"), nullptr, &det), 0u);
    Out dm;
    QXTK_BINSTR_SetData(det.data(), static_cast<int>(det.size()), &dm.b);
    EXPECT_EQ(QXTK_CMS_AddUnsignedAttr(c.h, const_cast<char*>("1 2 3 4 5"), &v, &dm.b), 3003u);
    // The comparison is with the start of the text, position 0, so that further detail may follow
    // it.
    EXPECT_EQ(errorTextUtf8(c.h).find("[QXTK_CMS_AddUnsignedAttr] 잘못된 서명을 추가할 서명 메시지입니다."), 0u);
    EXPECT_EQ(dm.get(), det);
}

// ---------------------------------------------------------------------------
// The file forms and the log.

TEST(CmsFileForms, NotOffered) {
    Context c;
    struct Row {
        // The exports are declared with variable arguments, so one pointer type holds them all and
        // the arguments 1, 2, 3 can be anything. stored is the name expected in the text: older
        // names report the newer one, except QXTK_CMS_VerifyFile_WithContent2, which reports
        // itself.
        unsigned int (*fn)(void*, ...);
        const char* stored;
    } rows[] = {
        {QXTK_CMS_MakeSignedData_File, "QXTK_CMS_MakeSignedData_File"},
        {QXTK_CMS_SignFile, "QXTK_CMS_MakeSignedData_File"},
        {QXTK_CMS_MakeSignedData_WithContent_File, "QXTK_CMS_MakeSignedData_WithContent_File"},
        {QXTK_CMS_SignFile_WithContent, "QXTK_CMS_MakeSignedData_WithContent_File"},
        {QXTK_CMS_ProcessSignedData_File, "QXTK_CMS_ProcessSignedData_File"},
        {QXTK_CMS_VerifyFile, "QXTK_CMS_ProcessSignedData_File"},
        {QXTK_CMS_ProcessSignedData_File2, "QXTK_CMS_ProcessSignedData_File2"},
        {QXTK_CMS_ProcessSignedData_WithContent_File, "QXTK_CMS_ProcessSignedData_WithContent_File"},
        {QXTK_CMS_VerifyFile_WithContent, "QXTK_CMS_ProcessSignedData_WithContent_File"},
        {QXTK_CMS_VerifyFile_WithContent2, "QXTK_CMS_VerifyFile_WithContent2"},
        {QXTK_CMS_MakeEnvelopedData_File, "QXTK_CMS_MakeEnvelopedData_File"},
        {QXTK_CMS_EncryptFile, "QXTK_CMS_MakeEnvelopedData_File"},
        {QXTK_CMS_MakeEnvelopedData_WithContent_File, "QXTK_CMS_MakeEnvelopedData_WithContent_File"},
        {QXTK_CMS_EncryptFile_WithContent, "QXTK_CMS_MakeEnvelopedData_WithContent_File"},
        {QXTK_CMS_ProcessEnvelopedData_File, "QXTK_CMS_ProcessEnvelopedData_File"},
        {QXTK_CMS_DecryptFile, "QXTK_CMS_ProcessEnvelopedData_File"},
        {QXTK_CMS_ProcessEnvelopedData_WithContent_File, "QXTK_CMS_ProcessEnvelopedData_WithContent_File"},
        {QXTK_CMS_DecryptFile_WithContent, "QXTK_CMS_ProcessEnvelopedData_WithContent_File"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.fn(c.h, 1, 2, 3), 1013u) << r.stored;
        EXPECT_EQ(errorTextUtf8(c.h), std::string("[") + r.stored + "] 해당 기능을 지원하지 않습니다.");
        // The context is checked before the feature is refused: null gives 1001 and not 1013.
        EXPECT_EQ(r.fn(nullptr), 1001u);
    }
}

TEST(CmsLog, ContentNeverLogged) {
    Context c("[LOG_INFO]\nLOG_LEVEL = DEBUG\nLOG_TYPE = FILE\nLOG_PATH = \n");
    // Makes sure the DEBUG setting took effect. At a lower level less would be written, and
    // finding no content in the log would say little.
    ASSERT_EQ(c.ctx()->ucLogLevel, 0x3F);
    const std::string sentinel = "SENTINEL-CONTENT-7f3a";
    const Bytes content = bytes(sentinel);
    Party s("sign256"), r("enc");
    BINSTR sc = view(s.cert), sk = view(s.key), rc = view(r.cert), rk = view(r.key), data = view(content);
    Out sd, env, se, se7, got1, got2, got3, signer, ed, got4;
    int n = 0;
    // Runs the making and opening calls on one context so that all of them write to the same log.
    // The asserts matter, as a call that stopped early might not reach the places where it handles
    // the content.
    ASSERT_EQ(QXTK_CMS_MakeSignedData(c.h, 0x02, &sc, &sk, &data, nullptr, &sd.b), 0u);
    ASSERT_EQ(QXTK_CMS_ProcessSignedData(c.h, 0, &sd.b, &got1.b, &n), 0u);
    ASSERT_EQ(QXTK_CMS_MakeEnvelopedData(c.h, 0x02, &rc, &data, 48, &env.b), 0u);
    ASSERT_EQ(QXTK_CMS_ProcessEnvelopedData(c.h, &rc, &rk, &env.b, &got2.b), 0u);
    ASSERT_EQ(QXTK_CMS_MakeSignedAndEnvData(c.h, 0, &sc, &sk, &rc, &data, 48, &se.b), 0u);
    ASSERT_EQ(QXTK_CMS_ProcessSignedAndEnvData(c.h, 0, &rc, &rk, &se.b, &got3.b, &signer.b), 0u);
    ASSERT_EQ(QXTK_CMS_MakeSignedAndEnvData(c.h, 1, &sc, &sk, &rc, &data, 48, &se7.b), 0u);
    // No key is set by hand: EncryptedData uses the key and IV left in the context by the
    // enveloping call just before. They are then read back to open the message, so this order of
    // calls has to be kept.
    ASSERT_EQ(QXTK_CMS_MakeEncryptedData(c.h, 0, &data, &ed.b), 0u);
    int alg = 0;
    Out k, iv;
    ASSERT_EQ(QXTK_CRYPT_GetKeyAndIV(c.h, &alg, &k.b, &iv.b), 0u);
    ASSERT_EQ(QXTK_CMS_ProcessEncryptedData(c.h, &k.b, &ed.b, &got4.b), 0u);
    std::string all;
    qxtest::runCommand("find " + qxtest::shq(c.dir.path()) + " -name '*.log' -exec cat {} +", &all);
    // An empty log would pass all the searches below, so it has to be ruled out first.
    ASSERT_FALSE(all.empty()) << "the log was not written";
    EXPECT_EQ(all.find(sentinel), std::string::npos);
    std::string hex = hexOf(content);
    std::string upper;
    for (char ch : hex) upper += static_cast<char>(toupper(ch));
    EXPECT_EQ(all.find(hex), std::string::npos);
    EXPECT_EQ(all.find(upper), std::string::npos);
    // The first 16 hex digits stand for 8 bytes of the content, "SENTINEL". Searching for them
    // also finds a dump that was cut short or broken into lines, which the search for the whole
    // string would miss.
    EXPECT_EQ(all.find(hex.substr(0, 16)), std::string::npos);
    EXPECT_EQ(all.find(upper.substr(0, 16)), std::string::npos);
}

}  // namespace
