// Enveloped data made here and opened by openssl cms -decrypt, and made by
// openssl cms -encrypt and opened here: every content cipher both sides
// speak, RSA PKCS#1 v1.5 and RSAES-OAEP key transport (SHA-1 and SHA-256),
// issuerAndSerialNumber and key-identifier recipients, several recipients,
// key agreement entries beside RSA ones, streamed (BER) input, KEK
// recipients opened step by step with openssl enc and dgst, and the codes
// callers tell apart (0x100a, 0x100b, 0x100c, a tampered content).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ASN1Integer.h"
#include "ASN1Sequence.h"
#include "Asn1Parse.h"
#include "CaseName.h"
#include "CmsTestUtil.h"
#include "OpensslCa.h"
#include "PEnvelopedData.h"
#include "PEnvelopedDataProcess.h"
#include "RContentInfo.h"
#include "RKeyTransRecipientInfo.h"
#include "RRecipientIdentifier.h"
#include "REnvelopedData.h"
#include "RRecipientInfo.h"
#include "RRecipientInfos.h"

namespace {

using namespace qxcms;

// The parse functions return these values directly, while the error text prints them in decimal:
// 0x100a shows up as (4106) and 0x100b as (4107), which is what the string checks further down
// look for.
const int kNotAddressed = 0x100a;
const int kDecryptFailed = 0x100b;
const int kBadPrivateKey = 0x100c;

// One CA (EC, quick to make) and its recipients for the whole program: RSA
// 2048 ("r2", serial with the high bit set), RSA 1024 ("r1"), an EC key
// ("ec") and an RSA key whose certificate carries a key identifier other
// than the SHA-1 of its key ("other").
class Pki {
public:
    // Built on the first call and kept until the program ends, so the openssl runs that make keys
    // and certificates happen once. A setup failure does not throw; it is left in error, which is
    // why the tests assert that error is empty before they use a certificate.
    static Pki& get() {
        static Pki pki;
        return pki;
    }
    // The openssl command line is given the .pem and .key paths, while the toolkit is handed the
    // .der and .p8 contents as buffers. Both forms describe the same recipient.
    std::string pem(const std::string& who) const { return dir.file(who + ".pem"); }
    std::string key(const std::string& who) const { return dir.file(who + ".key"); }
    B514Q::ByteString cert(const std::string& who) const { return bsOf(qxtest::readFile(dir.file(who + ".der"))); }
    B514Q::ByteString pkcs8(const std::string& who) const { return bsOf(qxtest::readFile(dir.file(who + ".p8"))); }
    std::string file(const std::string& name) const { return dir.file(name); }
    std::string error;

private:
    // The CA object lives only inside this constructor; what lasts is the set of files in dir. The
    // && chain stops at the first certificate that cannot be issued, and the CA's error text is
    // then kept for the tests to print.
    Pki() {
        qxtest::OpensslCa ca(dir, "ec -pkeyopt ec_paramgen_curve:P-256", "/C=KR/O=Envelope Test/CN=Envelope CA");
        const std::string skid = "subjectKeyIdentifier=hash\n";
        // Serial 0x8001 has its top bit set, so its DER INTEGER needs a leading zero octet (00 80
        // 01); the listing test depends on that. The identifier given to "other" is 20 octets, as
        // long as a SHA-1 digest, so only its value sets it apart from a real key digest.
        bool ok = ca.ok() && ca.issue("r2", "rsa:2048", "/C=KR/O=Envelope Test/CN=Recipient 2048", "0x8001", skid) &&
                  ca.issue("r1", "rsa:1024", "/C=KR/O=Envelope Test/CN=Recipient 1024", "0x1002", skid) &&
                  ca.issue("ec", "ec -pkeyopt ec_paramgen_curve:P-256", "/C=KR/O=Envelope Test/CN=EC", "0x1003", skid) &&
                  ca.issue("other", "rsa:1024", "/C=KR/O=Envelope Test/CN=Other", "0x1004",
                           "subjectKeyIdentifier=0102030405060708090a0b0c0d0e0f1011121314\n");
        error = ca.error();
        // Only the RSA recipients get a PKCS#8 file, because the tests never open a message with
        // the EC key; pkcs8("ec") has nothing to read. Once one conversion fails, ok stops the
        // later ones, so the first error text is not overwritten.
        for (const char* who : {"r2", "r1", "other"}) {
            std::string out;
            if (ok && qxtest::openssl("pkcs8 -topk8 -nocrypt -in " + key(who) + " -outform DER -out " + dir.file(std::string(who) + ".p8"), &out) != 0) {
                ok = false;
                error = out;
            }
        }
    }
    qxtest::TempDir dir;
};

// Called anew wherever the plaintext is needed, so it must give the same octets each time. A
// length of 1000 pads to 1008 for both block sizes: 8 octets fill up the last 16-octet block, and
// a full extra block is added for 8-octet ciphers.
Bytes content() { return qxtest::testBytes(1000, 77); }

// Bit 0 of each octet is cleared and then set only if the other seven bits hold an even number of
// ones. For example 0x07 becomes 0x06 (two ones) and ends as 0x07, while 0x03 becomes 0x02 (one)
// and stays there.
Bytes oddParity(Bytes k) {
    for (uint8_t& c : k) {
        c &= 0xFE;
        if (__builtin_popcount(c) % 2 == 0) c |= 1;
    }
    return k;
}

// Compares just the first 12 characters, the length of "OCTET STRING", so a type text with
// something after those words still counts.
bool isOctets(const qxtest::ParsedElem& el) { return el.type.compare(0, 12, "OCTET STRING") == 0; }

// openssl cms -decrypt of a DER message for a recipient: exit status and plaintext.
int opensslOpen(const Bytes& message, const std::string& who, Bytes* plain, std::string* log) {
    Pki& pki = Pki::get();
    qxtest::TempDir dir;
    qxtest::writeFile(dir.file("m.der"), message);
    // -recip makes openssl look for the entry that belongs to this certificate, so the call checks
    // the recipient identifier as well as the key transport. -binary keeps openssl from treating
    // the content as text and changing line ends.
    const int rc = qxtest::openssl("cms -decrypt -binary -inform DER -in " + dir.file("m.der") + " -recip " +
                                       pki.pem(who) + " -inkey " + pki.key(who) + " -out " + dir.file("pt") +
                                       kProviders,
                                   log);
    // The output is written only on success; after a failure the caller's buffer still holds what
    // it held before, and the log says why.
    if (rc == 0) *plain = qxtest::readFile(dir.file("pt"));
    return rc;
}

// openssl cms -encrypt of `data` with the given arguments; the words R2, R1,
// EC, OTHER stand for those certificates.
Bytes opensslEnvelope(std::string args, const Bytes& data = content()) {
    Pki& pki = Pki::get();
    // One pass over the arguments: a path put in may itself hold a word
    // (temporary names are random, "R2" or "EC" among them), which must not
    // be replaced again by a later word.
    std::string replaced;
    // Each step either replaces a whole word and jumps past it, or copies one character. "-des3 R2
    // R1" thus copies "-des3 ", puts in the path for r2, copies the blank and puts in the path for
    // r1.
    for (size_t at = 0; at < args.size();) {
        bool hit = false;
        // None of the four words begins with another, so the order of this list does not matter.
        // The match is case-sensitive and ignores word borders, so options and hex values in args
        // must stay in lower case: an upper-case "EC" inside a hex key would be replaced too.
        for (const char* who : {"r2", "r1", "ec", "other"}) {
            std::string word = who;
            for (char& c : word) c = static_cast<char>(toupper(c));
            if (args.compare(at, word.size(), word) == 0) {
                replaced += pki.pem(who);
                at += word.size();
                hit = true;
                break;
            }
        }
        if (!hit) replaced += args[at++];
    }
    args = replaced;
    qxtest::TempDir dir;
    qxtest::writeFile(dir.file("pt"), data);
    std::string out;
    // An ASSERT_ macro returns without a value and cannot be used in a function that returns
    // Bytes, so a failed run is only recorded here. Tests that go on to use the message check that
    // it is not empty.
    EXPECT_EQ(qxtest::openssl("cms -encrypt -binary -outform DER" + std::string(kProviders) + " -in " + dir.file("pt") +
                                  " -out " + dir.file("m.der") + " " + args,
                              &out),
              0)
        << out;
    return qxtest::readFile(dir.file("m.der"));
}

// Opens a message as `who` (certificate and key of that name): the parse
// result and, on success, getContent's.
int openAs(const Bytes& message, const std::string& who, Bytes* plain, B514Q::ByteString* chain = nullptr) {
    Pki& pki = Pki::get();
    PEnvelopedDataProcess p;
    B514Q::ByteString cert = pki.cert(who), key = pki.pkcs8(who), msg = bsOf(message), out;
    // A refusal here is recorded but does not stop the function; the parse still runs and its code
    // is what the caller sees.
    EXPECT_EQ(p.setRecipientIdentifier(cert, key), 0) << textOf(p.getErrorInfo());
    int rc = p.parseEnvelopedData(msg);
    // A content failure is moved into the negative range so that it cannot be taken for a parse
    // code: an error code of 2 from getContent comes back as -1002, while a parse result such as
    // 0x100a is returned unchanged.
    if (rc == 0) rc = p.getContent(&out) == 0 ? 0 : -p.getErrorCode() - 1000;
    // Read after both steps, so the text belongs to whichever of them ran last. It is copied on
    // success as well.
    if (chain) *chain = p.getErrorInfo();
    if (rc == 0) *plain = vecOf(out);
    return rc;
}

// ---- made here, opened by openssl ----

struct OutRow {
    const char* name;
    int cipher;
    bool oaep;
    // Used only when oaep is true. The rows for SHA-256 carry 1012, the other OAEP rows 1011.
    int oaepHash;
    const char* who;
    int rid;  // 1 issuerAndSerialNumber, 2 key identifier
    // When false, the openssl half of the test is skipped and only the toolkit's own opener checks
    // the message.
    bool opensslReads;
};
// GoogleTest finds this overload through the namespace of OutRow and prints the row's name in
// failure reports, where it would otherwise dump the raw bytes of the struct.
void PrintTo(const OutRow& r, std::ostream* os) { *os << r.name; }

// Both rows with hash 1012 use the 2048-bit recipient, because addRecipientByCert refuses that
// hash for a 1024-bit key, as RefusalsAndKeptState shows. A new SHA-256 row for r1 would fail
// while the message is being built.
const OutRow kOut[] = {
    {"aes128_v15_issuer", 3110, false, 0, "r2", 1, true},
    {"aes192_v15_keyid_1024", 3121, false, 0, "r1", 2, true},
    {"aes256_oaep_issuer", 3122, true, 1011, "r2", 1, true},
    {"aes256_oaep_sha256_keyid", 3122, true, 1012, "r2", 2, true},
    {"aes128_oaep_1024", 3110, true, 1011, "r1", 1, true},
    {"des3_v15", 3011, false, 0, "r2", 1, true},
    {"des_oaep", 3000, true, 1011, "r2", 2, true},
    {"rc2_40", 3050, false, 0, "r2", 1, true},
    {"seed", 3020, false, 0, "r1", 1, true},
    {"aria192", 3092, false, 0, "r2", 1, true},
    {"aria256", 3093, true, 1012, "r2", 1, true},
    // ARIA-128 is written under an identifier openssl does not know.
    {"aria128", 3091, false, 0, "r2", 1, false},
};

class MadeHere : public ::testing::TestWithParam<OutRow> {};

TEST_P(MadeHere, OpensslAndWeOpenIt) {
    const OutRow& r = GetParam();
    Pki& pki = Pki::get();
    ASSERT_TRUE(pki.error.empty()) << pki.error;
    PEnvelopedData e;
    // The algorithm has to be set before a recipient is added: addRecipientByCert is the step that
    // generates the content key and encrypts it, and the key's length follows from the cipher.
    e.setAlgorithm(r.cipher, 0);
    // Option 0x02 wraps the EnvelopedData in a ContentInfo, the form openssl cms reads. Options
    // add up, so the OAEP bit 0x01 set below leaves the wrapping in place.
    e.addOption(0x02);
    if (r.oaep) {
        e.addOption(0x01);
        e.setOAEPParam(r.oaepHash, 0, nullptr);
    }
    ASSERT_EQ(e.choiceRecipientIdentifier(r.rid), 0);
    B514Q::ByteString data = bsOf(content()), cert = pki.cert(r.who), msg;
    e.setEncryptedContent(data);
    ASSERT_EQ(e.addRecipientByCert(cert), 0) << textOf(e.getErrorInfo());
    ASSERT_EQ(e.makeEnvelopedData(&msg), 0) << textOf(e.getErrorInfo());

    Bytes plain;
    std::string log;
    if (r.opensslReads) {
        ASSERT_EQ(opensslOpen(vecOf(msg), r.who, &plain, &log), 0) << log;
        EXPECT_EQ(hexv(plain), hexv(content()));
    }
    // Emptied so that the comparison below cannot pass on the plaintext openssl has already
    // delivered.
    plain.clear();
    B514Q::ByteString chain;
    ASSERT_EQ(openAs(vecOf(msg), r.who, &plain, &chain), 0) << textOf(chain);
    EXPECT_EQ(hexv(plain), hexv(content()));
}

INSTANTIATE_TEST_SUITE_P(Rows, MadeHere, ::testing::ValuesIn(kOut), qxtest::ByName());

// ---- made by openssl, opened here ----

struct InRow {
    const char* name;
    const char* args;
    std::vector<std::string> openers;  // every one of them opens it
    std::vector<std::string> strangers;  // each gets 0x100a
};
void PrintTo(const InRow& r, std::ostream* os) { *os << r.name; }

// The rows own strings and vectors, so they are built on first use inside the function; the static
// keeps the returned reference valid for the rest of the program.
const std::vector<InRow>& inRows() {
    // In keyid_three, OTHER is listed neither as opener nor as stranger;
    // KeyIdentifierIsTheKeyDigestNotTheExtension covers what happens to its entry. ec_only has no
    // opener at all: its one entry is key agreement, so r2 must be told that it is not addressed.
    static const std::vector<InRow> rows = {
        {"aes128", "-aes128 R2", {"r2"}, {"r1"}},
        {"aes256_keyid", "-aes256 -keyid R2", {"r2"}, {"r1"}},
        {"des3_two_recipients", "-des3 R2 R1", {"r2", "r1"}, {}},
        {"des", "-des R1", {"r1"}, {}},
        {"rc2_40", "-rc2-40-cbc R2", {"r2"}, {}},
        {"seed", "-seed-cbc R2", {"r2"}, {}},
        {"aria128", "-aria-128-cbc R2", {"r2"}, {}},
        {"aria192", "-aria-192-cbc R1", {"r1"}, {}},
        {"aria256", "-aria-256-cbc R2", {"r2"}, {}},
        {"oaep", "-aes-192-cbc -recip R2 -keyopt rsa_padding_mode:oaep", {"r2"}, {}},
        {"oaep_1024", "-aes128 -recip R1 -keyopt rsa_padding_mode:oaep", {"r1"}, {}},
        {"oaep_sha256",
         "-aes128 -recip R2 -keyopt rsa_padding_mode:oaep -keyopt rsa_oaep_md:sha256 -keyopt rsa_mgf1_md:sha256",
         {"r2"},
         {}},
        {"streamed", "-aes256 -stream R2 R1", {"r2", "r1"}, {}},
        {"keyid_three", "-aes128 -keyid R1 OTHER R2", {"r2", "r1"}, {}},
        {"ec_then_rsa", "-aes128 -recip EC -recip R2", {"r2"}, {}},
        {"ec_only", "-aes128 -recip EC", {}, {"r2"}},
    };
    return rows;
}

class MadeByOpenssl : public ::testing::TestWithParam<InRow> {};

TEST_P(MadeByOpenssl, WeOpenIt) {
    const InRow& r = GetParam();
    ASSERT_TRUE(Pki::get().error.empty()) << Pki::get().error;
    Bytes message = opensslEnvelope(r.args);
    ASSERT_FALSE(message.empty());
    // openAs makes a new opener for each name, so one recipient's key or result cannot help the
    // next one to pass.
    for (const std::string& who : r.openers) {
        Bytes plain;
        B514Q::ByteString chain;
        ASSERT_EQ(openAs(message, who, &plain, &chain), 0) << who << " " << textOf(chain);
        EXPECT_EQ(hexv(plain), hexv(content())) << who;
    }
    for (const std::string& who : r.strangers) {
        Bytes plain;
        B514Q::ByteString chain;
        EXPECT_EQ(openAs(message, who, &plain, &chain), kNotAddressed) << who << " " << textOf(chain);
        // The return code and the text are checked separately, as callers may read either; 4106 is
        // 0x100a in decimal.
        EXPECT_TRUE(contains(chain, "(4106),Your information does not exist in RecipientInfos")) << textOf(chain);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, MadeByOpenssl, ::testing::ValuesIn(inRows()), qxtest::ByName());

// ---- large messages, both ways ----

// 3 MiB made here opens with openssl cms -decrypt; openssl's, whole and
// streamed (the ciphertext in segments), open here.
TEST(EnvelopedLarge, ThreeMebibytesBothWays) {
    Pki& pki = Pki::get();
    ASSERT_TRUE(pki.error.empty()) << pki.error;
    // 3 << 20 is 3145728 octets. The comparisons in this test use == inside EXPECT_TRUE and not
    // hexv, since a mismatch would otherwise print more than six million hex digits per side.
    const Bytes big = qxtest::testBytes(3 << 20, 91);
    PEnvelopedData e;
    e.setAlgorithm(3122, 0);
    e.addOption(0x02);
    ASSERT_EQ(e.choiceRecipientIdentifier(1), 0);
    B514Q::ByteString data = bsOf(big), cert = pki.cert("r2"), msg;
    e.setEncryptedContent(data);
    ASSERT_EQ(e.addRecipientByCert(cert), 0) << textOf(e.getErrorInfo());
    ASSERT_EQ(e.makeEnvelopedData(&msg), 0) << textOf(e.getErrorInfo());
    Bytes plain;
    std::string log;
    ASSERT_EQ(opensslOpen(vecOf(msg), "r2", &plain, &log), 0) << log;
    EXPECT_TRUE(plain == big);

    // The first form has definite lengths throughout; -stream gives BER with indefinite lengths,
    // where the parser has to join the ciphertext segments before it can decrypt.
    for (const char* args : {"-aes256 R2", "-aes256 -stream R2"}) {
        Bytes message = opensslEnvelope(args, big);
        ASSERT_FALSE(message.empty()) << args;
        plain.clear();
        B514Q::ByteString chain;
        ASSERT_EQ(openAs(message, "r2", &plain, &chain), 0) << args << " " << textOf(chain);
        EXPECT_TRUE(plain == big) << args;
    }
}

// The opener keeps what it needs of the message: its content comes out
// after the caller's message is gone and its memory handed to another
// buffer, and again on a second call. openssl's message of 33 MiB, so that
// every buffer is a large block (those are cached and handed out again).
TEST(EnvelopedLarge, ContentAfterTheMessageIsGone) {
    Pki& pki = Pki::get();
    ASSERT_TRUE(pki.error.empty()) << pki.error;
    const Bytes big = qxtest::testBytes(33 << 20, 17);
    const Bytes message = opensslEnvelope("-aes256 R2", big);
    ASSERT_FALSE(message.empty());
    PEnvelopedDataProcess p;
    B514Q::ByteString cert = pki.cert("r2"), key = pki.pkcs8("r2");
    ASSERT_EQ(p.setRecipientIdentifier(cert, key), 0) << textOf(p.getErrorInfo());
    // Kept only as an address to compare with later; it must not be read through once the block
    // below has ended.
    const unsigned char* gone = nullptr;
    {
        // msg is destroyed at the closing brace. From there on the opener can rely only on what it
        // copied or holds a share of, which is the condition this test sets up.
        B514Q::ByteString msg = bsOf(message);
        gone = msg.getBuffer();
        ASSERT_EQ(p.parseEnvelopedData(msg), 0) << textOf(p.getErrorInfo());
    }
    B514Q::ByteString other;
    // Asks for the same size as the message so that the allocator hands out the block just given
    // back. Another size could land elsewhere, and the test would then prove nothing about stale
    // pointers.
    ASSERT_EQ(other.setRawBuffSize(static_cast<long>(message.size())), 0);
    // Filled with a pattern unlike the message, so an opener still reading the old memory would
    // decrypt 0xEE octets and the comparison below would fail.
    std::memset(other.getBuffer(), 0xEE, message.size());
    ASSERT_EQ(other.setLength(static_cast<long>(message.size())), 0);
    EXPECT_EQ(other.getBuffer(), gone);  // the message's memory, used again
    // Two calls show that getContent does not use up or change the stored ciphertext and key.
    for (int call = 0; call < 2; ++call) {
        B514Q::ByteString out;
        ASSERT_EQ(p.getContent(&out), 0) << call << " " << textOf(p.getErrorInfo());
        EXPECT_TRUE(vecOf(out) == big) << call;
    }
}

// The recipient infos of a ContentInfo-wrapped message in reverse order.
Bytes swapRecipients(const Bytes& message) {
    // Takes the message apart down to its recipient entries and writes it again around them.
    // Enveloped data carries no signature or checksum over the entries, so a new order leaves it
    // decryptable. Failures are recorded with EXPECT_ because the function returns a value.
    B514Q::ByteString msg = bsOf(message);
    RContentInfo ci;
    EXPECT_EQ(ci.fromASN1Object(msg), 0);
    B514Q::ByteString inner = ci.getContent();
    REnvelopedData env;
    EXPECT_EQ(env.fromASN1Object(inner), 0) << textOf(env.getErrorInfo());
    RRecipientInfos* infos = env.getRecipientInfos();
    RRecipientInfos reversed;
    // Each entry goes through an RRecipientInfo record and is added from last to first. The new
    // set is completed before setRecipientInfos replaces the old one, because infos points into
    // env.
    for (int i = infos->count() - 1; i >= 0; --i) {
        RRecipientInfo ri;
        EXPECT_EQ(ri.fromASN1Object(infos->get(i)), 0);
        EXPECT_EQ(reversed.addRecipientInfo(&ri), 0);
    }
    EXPECT_EQ(env.setRecipientInfos(&reversed), 0);
    B514Q::ByteString der = env.toASN1Object();
    RContentInfo outer;
    // The identifier of envelopedData. Without this outer ContentInfo openssl cms would not accept
    // the message.
    outer.setContentType("1 2 840 113549 1 7 3");
    outer.setContent(der);
    return vecOf(outer.toASN1Object());
}

TEST(EnvelopedMixed, KeyAgreementFirstIsPassedOver) {
    ASSERT_TRUE(Pki::get().error.empty()) << Pki::get().error;
    // Under the DER order for a SET OF, a key transport entry (tag 0x30) comes before a key
    // agreement entry (tag 0xA1). Reversing the entries is therefore what puts the one to be
    // passed over in front.
    Bytes message = swapRecipients(opensslEnvelope("-aes128 -recip R2 -recip EC"));
    // The key agreement entry now comes first; openssl still opens it.
    Bytes plain;
    std::string log;
    // openssl goes first to show that the rebuilt message is still sound; a failure further down
    // then lies with the toolkit's opener.
    ASSERT_EQ(opensslOpen(message, "r2", &plain, &log), 0) << log;
    EXPECT_EQ(hexv(plain), hexv(content()));
    plain.clear();
    B514Q::ByteString chain;
    ASSERT_EQ(openAs(message, "r2", &plain, &chain), 0) << textOf(chain);
    EXPECT_EQ(hexv(plain), hexv(content()));
}

TEST(EnvelopedMixed, OpensslKekRecipientIsRefusedCleanly) {
    // AES key wrap, [2] tagged as the RFC has it: an entry this toolkit does
    // not open, even under its own identifier and key.
    Bytes message = opensslEnvelope("-aes128 -secretkey 00112233445566778899aabbccddeeff -secretkeyid 01020304");
    PEnvelopedDataProcess p;
    B514Q::ByteString id = bsOf(unhex("01020304")), kek = bsOf(unhex("00112233445566778899aabbccddeeff")),
                      msg = bsOf(message);
    p.setKEKInfo(id, kek);
    EXPECT_EQ(p.parseEnvelopedData(msg), kNotAddressed) << textOf(p.getErrorInfo());
}

// A TLV with a definite length.
Bytes tlv(uint8_t tag, const Bytes& body) {
    // Writes the shortest length form for bodies up to 0xFFFF octets, the most two length octets
    // can hold. A body of 200 octets gets 81 C8 and one of 1000 gets 82 03 E8.
    Bytes out{tag};
    const size_t n = body.size();
    if (n < 0x80) {
        out.push_back(static_cast<uint8_t>(n));
    } else if (n < 0x100) {
        out.push_back(0x81);
        out.push_back(static_cast<uint8_t>(n));
    } else {
        out.push_back(0x82);
        out.push_back(static_cast<uint8_t>(n >> 8));
        out.push_back(static_cast<uint8_t>(n));
    }
    return cat(out, body);
}

// Recipient entries this toolkit cannot open, each in front of the own one:
// passed over, whatever they hold; alone they leave the caller unaddressed.
TEST(EnvelopedSearch, EntriesItCannotOpenArePassedOver) {
    ASSERT_TRUE(Pki::get().error.empty()) << Pki::get().error;
    PEnvelopedData e;
    e.setAlgorithm(3110, 0);
    e.choiceRecipientIdentifier(1);
    B514Q::ByteString data = bsOf(content()), cert = Pki::get().cert("r2"), built;
    e.setEncryptedContent(data);
    ASSERT_EQ(e.addRecipientByCert(cert), 0);
    ASSERT_EQ(e.makeEnvelopedData(&built), 0);
    // No 0x02 option was set, so built is a bare EnvelopedData and its first three components are
    // the version, the recipient set and the encrypted content info. The parser accepts this form
    // without a ContentInfo.
    ASN1Sequence parts;
    ASSERT_EQ(parts.fromASN1Object(built), 0);
    Bytes version = vecOf(parts.getComponent(0)), set = vecOf(parts.getComponent(1)), eci = vecOf(parts.getComponent(2));
    // The set starts with 31 82 and two length octets, since the encrypted key alone takes 256
    // octets. Dropping these four octets leaves the entry itself; the assertion guards that fixed
    // offset.
    ASSERT_EQ(set[1], 0x82);  // one RSA-2048 entry: a two-octet length
    Bytes own = sub(set, 4, set.size() - 4);

    const Bytes kekId = unhex("a1a2a3a4"), kek = qxtest::testBytes(24, 3);
    const Bytes wrapAlg = tlv(0x30, unhex("060b2a864886f70d0109100306"));
    // The wrapped key is 40 octets long, the size of a triple-DES wrap of a 24-octet key: 24 for
    // the key, 8 for the checksum, 8 for the IV. Its octets are all 7, so an unwrap is carried out
    // but ends in a checksum error.
    const Bytes kekBody = cat(cat(tlv(0x30, tlv(0x04, kekId)), wrapAlg), tlv(0x04, Bytes(40, 7)));
    const Bytes rsaAlg = unhex("300d06092a864886f70d0101010500");
    struct Entry {
        const char* name;
        Bytes der;
    };
    // A KEK entry this toolkit opens is tag A2 around a SEQUENCE with version 4. kek_version_3
    // differs from that only in the version and kek_rfc_tagging only in lacking the inner
    // SEQUENCE, though both carry the caller's own identifier. ktri_broken stops after its
    // version, so a malformed entry must not end the search either.
    const std::vector<Entry> strangers = {
        {"password", tlv(0xA3, cat(unhex("020100"), tlv(0x04, Bytes(8, 1))))},
        {"other", tlv(0xA4, unhex("06012a0400"))},
        {"kek_version_3", tlv(0xA2, tlv(0x30, cat(unhex("020103"), kekBody)))},
        {"kek_rfc_tagging", tlv(0xA2, cat(unhex("020104"), kekBody))},
        {"kek_unknown_identifier", tlv(0xA2, tlv(0x30, cat(unhex("020104"), cat(cat(tlv(0x30, tlv(0x04, unhex("ff"))), wrapAlg), tlv(0x04, Bytes(40, 7))))))},
        {"ktri_unknown_rid", tlv(0x30, cat(cat(cat(unhex("020100"), tlv(0xA1, unhex("040100"))), rsaAlg), unhex("040100")))},
        {"ktri_broken", tlv(0x30, unhex("020100"))},
    };
    Bytes strangeSet;
    for (const Entry& s : strangers) strangeSet = cat(strangeSet, s.der);
    // Puts a new recipient set between the original version and content. The version octets are
    // reused as they are, whatever kinds of entry are put in.
    auto message = [&](const Bytes& entries) { return tlv(0x30, cat(cat(version, tlv(0x31, entries)), eci)); };

    Pki& pki = Pki::get();
    B514Q::ByteString key = pki.pkcs8("r2"), bsKekId = bsOf(kekId), bsKek = bsOf(kek);
    for (const Entry& s : strangers) {
        PEnvelopedDataProcess p;
        ASSERT_EQ(p.setRecipientIdentifier(cert, key), 0);
        // The KEK is set next to the certificate so that the KEK entries are really compared with
        // an identifier of the caller's, and are not skipped merely because no KEK was given.
        p.setKEKInfo(bsKekId, bsKek);
        B514Q::ByteString msg = bsOf(message(cat(s.der, own))), out;
        ASSERT_EQ(p.parseEnvelopedData(msg), 0) << s.name << " " << textOf(p.getErrorInfo());
        ASSERT_EQ(p.getContent(&out), 0);
        EXPECT_EQ(hexOf(out), hexv(content())) << s.name;
    }
    PEnvelopedDataProcess all;
    ASSERT_EQ(all.setRecipientIdentifier(cert, key), 0);
    all.setKEKInfo(bsKekId, bsKek);
    // every has all the foreign entries in front of the own one; none has the same entries without
    // it. The first must open, the second must report that the caller is not addressed.
    B514Q::ByteString every = bsOf(message(cat(strangeSet, own))), none = bsOf(message(strangeSet)), out;
    ASSERT_EQ(all.parseEnvelopedData(every), 0) << textOf(all.getErrorInfo());
    ASSERT_EQ(all.getContent(&out), 0);
    PEnvelopedDataProcess nobody;
    ASSERT_EQ(nobody.setRecipientIdentifier(cert, key), 0);
    nobody.setKEKInfo(bsKekId, bsKek);
    EXPECT_EQ(nobody.parseEnvelopedData(none), kNotAddressed) << textOf(nobody.getErrorInfo());

    // The own KEK entry whose unwrap fails ends the search, before the own
    // key-transport entry behind it.
    Bytes badOwnKek = tlv(0xA2, tlv(0x30, cat(unhex("020104"), kekBody)));
    PEnvelopedDataProcess k;
    ASSERT_EQ(k.setRecipientIdentifier(cert, key), 0);
    k.setKEKInfo(bsKekId, bsKek);
    B514Q::ByteString withBad = bsOf(message(cat(badOwnKek, own)));
    // 5 is the unwrap's failure and not 0x100a. An entry whose identifier matches decides the
    // result, even though the key transport entry after it could have been opened.
    EXPECT_EQ(k.parseEnvelopedData(withBad), 5) << textOf(k.getErrorInfo());
    EXPECT_TRUE(contains(k.getErrorInfo(), "-bsIcv(4),Checksum is different.")) << textOf(k.getErrorInfo());
}

// ---- KEK recipients made here, opened step by step with openssl ----

struct KekRow {
    // One row per cipher the KEK wrap is tested with. The wrap and the content use the same cipher
    // here, but separate openssl steps read the two names. kekLength is in octets, so 5 stands for
    // the 40-bit key.
    const char* name;
    int cipher;
    const char* wrapCipher;
    const char* contentCipher;
    size_t kekLength;
};
void PrintTo(const KekRow& r, std::ostream* os) { *os << r.name; }

const KekRow kKek[] = {
    {"tripledes", 3011, "des-ede3-cbc", "des-ede3-cbc", 24},
    {"rc2_40", 3050, "rc2-40-cbc", "rc2-40-cbc", 5},
};

class KekRecipient : public ::testing::TestWithParam<KekRow> {};

TEST_P(KekRecipient, OpensslStepsOpenItAndSoDoWe) {
    const KekRow& r = GetParam();
    Bytes kek = qxtest::testBytes(r.kekLength, 5), keyId = unhex("a1a2a3a4");
    PEnvelopedData e;
    // Mode 4 is CBC, as the SEED comparison with openssl enc shows. KEK recipients need it
    // together with a cipher that has a wrap; AES is refused for them.
    e.setAlgorithm(r.cipher, 4);
    ASSERT_EQ(e.choiceRecipientType(PEnvelopedData::KEK_RECIPIENT_INFO), 0);
    B514Q::ByteString bsKek = bsOf(kek), bsId = bsOf(keyId), data = bsOf(content()), msg;
    e.setEncryptedContent(data);
    ASSERT_EQ(e.addRecipient(bsId, &bsKek), 0) << textOf(e.getErrorInfo());
    ASSERT_EQ(e.makeEnvelopedData(&msg), 0) << textOf(e.getErrorInfo());

    // The fields by asn1parse: the wrapped key, the IV and the ciphertext.
    qxtest::TempDir dir;
    Bytes der = vecOf(msg);
    qxtest::writeFile(dir.file("m.der"), der);
    std::vector<qxtest::ParsedElem> all = qxtest::asn1parse(dir.file("m.der"));
    ASSERT_FALSE(all.empty());
    // The message has no ContentInfo, so element 0 is the outer SEQUENCE and element 1 its
    // version. A KEK recipient calls for version 2.
    EXPECT_EQ(all[1].value, "02");  // version
    // Before the content type at depth 2: the recipient infos (the wrapped
    // key is the OCTET STRING at depth 4); after it the algorithm's
    // parameters and the ciphertext.
    Bytes wrapped, iv, cipherText;
    bool inContent = false;
    // Depth tells the fields apart. The key identifier sits one level below the wrapped key, at
    // depth 5, and so is not picked up. The triple-DES IV is the parameter itself at depth 3,
    // while RC2 nests its IV with a version number in a SEQUENCE, which puts both at depth 4.
    for (const auto& el : all) {
        if (el.type == "OBJECT" && el.depth == 2) inContent = true;
        if (!inContent && isOctets(el) && el.depth == 4) wrapped = el.content(der);
        if (inContent && isOctets(el) && (el.depth == 3 || el.depth == 4)) iv = el.content(der);
        // RC2 parameters do not give the key size itself but a coded version number; 40 effective
        // bits are coded as 160, which is A0.
        if (inContent && el.type == "INTEGER" && el.depth == 4) {
            EXPECT_EQ(el.value, "A0");
        }
        if (inContent && el.type == "cont [ 0 ]" && el.depth == 2) cipherText = el.content(der);
    }
    ASSERT_FALSE(wrapped.empty());
    ASSERT_FALSE(cipherText.empty());
    bool checksumOk = false;
    // The unwrap is done apart from the toolkit's opener, so an error made alike in its wrapping
    // and unwrapping would not go unnoticed.
    Bytes body = referenceUnwrap(r.wrapCipher, kek, wrapped, &checksumOk);
    ASSERT_TRUE(checksumOk);
    // The RC2 wrap puts a length octet before the key and padding after it: with body[0] equal to
    // 5 the key is octets 1 to 5. The triple-DES wrap holds the bare key.
    Bytes cek = r.cipher == 3011 ? body : sub(body, 1, body[0]);
    B514Q::ByteString ourKey, ourIv;
    e.getSymmetricKey(&ourKey, &ourIv);
    // The triple-DES wrap carries the key with odd parity set, which the
    // cipher does not read.
    EXPECT_EQ(hexv(cek), hexv(r.cipher == 3011 ? oddParity(vecOf(ourKey)) : vecOf(ourKey)));
    EXPECT_EQ(hexv(iv), hexOf(ourIv));
    qxtest::writeFile(dir.file("ct"), cipherText);
    std::string log;
    // -K and -iv hand over the raw key and IV, so openssl derives nothing from a password and
    // expects no salt header. It also strips the block padding, which lets the result be compared
    // with the plaintext.
    ASSERT_EQ(qxtest::openssl("enc -d -" + std::string(r.contentCipher) + " -K " + hexv(cek) + " -iv " + hexv(iv) +
                                  " -in " + dir.file("ct") + " -out " + dir.file("pt") + kProviders,
                              &log),
              0)
        << log;
    EXPECT_EQ(hexv(qxtest::readFile(dir.file("pt"))), hexv(content()));

    // Opened here with the KEK; a wrong KEK fails inside the unwrap.
    PEnvelopedDataProcess p;
    p.setKEKInfo(bsId, bsKek);
    ASSERT_EQ(p.parseEnvelopedData(msg), 0) << textOf(p.getErrorInfo());
    B514Q::ByteString plain;
    ASSERT_EQ(p.getContent(&plain), 0);
    EXPECT_EQ(hexOf(plain), hexv(content()));
    PEnvelopedDataProcess q;
    B514Q::ByteString wrongKek = bsOf(qxtest::testBytes(r.kekLength, 6));
    q.setKEKInfo(bsId, wrongKek);
    // The identifier matches, so the entry counts as the caller's own and the failure is reported
    // as 5. A wrong identifier, tested next, gives 0x100a.
    EXPECT_EQ(q.parseEnvelopedData(msg), 5);
    EXPECT_TRUE(contains(q.getErrorInfo(), "Checksum is different.")) << textOf(q.getErrorInfo());
    // Another identifier: not addressed.
    PEnvelopedDataProcess s;
    B514Q::ByteString otherId = bsOf(unhex("b1b2"));
    s.setKEKInfo(otherId, bsKek);
    EXPECT_EQ(s.parseEnvelopedData(msg), kNotAddressed);
}

INSTANTIATE_TEST_SUITE_P(Rows, KekRecipient, ::testing::ValuesIn(kKek), qxtest::ByName());

// ---- failures callers tell apart ----

Bytes oneRecipient(int cipher, const std::string& who, unsigned char options = 0) {
    PEnvelopedData e;
    e.setAlgorithm(cipher, 4);
    // With the default of 0 the result is a bare EnvelopedData whose last field is the ciphertext;
    // the tampering test counts on that. Option 0x04 leaves the encrypted content out.
    e.addOption(options);
    B514Q::ByteString data = bsOf(content()), cert = Pki::get().cert(who), msg;
    e.setEncryptedContent(data);
    EXPECT_EQ(e.addRecipientByCert(cert), 0) << textOf(e.getErrorInfo());
    EXPECT_EQ(e.makeEnvelopedData(&msg), 0) << textOf(e.getErrorInfo());
    return vecOf(msg);
}

TEST(EnvelopedFailures, WrongKeyBadKeyNotAddressedTampered) {
    ASSERT_TRUE(Pki::get().error.empty()) << Pki::get().error;
    Pki& pki = Pki::get();
    Bytes message = oneRecipient(3122, "r2");
    B514Q::ByteString msg = bsOf(message), cert = pki.cert("r2");

    B514Q::ByteString wrongKey = pki.pkcs8("other");
    PEnvelopedDataProcess wrong;
    // The certificate is r2's, so the entry is found, but the private key belongs to "other". That
    // separates 0x100b, addressed yet not decryptable, from 0x100a. The mismatched pair is
    // accepted here and noticed only during the parse.
    ASSERT_EQ(wrong.setRecipientIdentifier(cert, wrongKey), 0);
    EXPECT_EQ(wrong.parseEnvelopedData(msg), kDecryptFailed);
    EXPECT_TRUE(contains(wrong.getErrorInfo(), "-privateKey(4107),")) << textOf(wrong.getErrorInfo());

    // A SEQUENCE that holds just a version number, plus one stray octet. setRecipientIdentifier
    // takes it without complaint; the key is first read when a matching entry is to be decrypted.
    B514Q::ByteString badKey = bsOf(unhex("300302010004"));
    PEnvelopedDataProcess bad;
    ASSERT_EQ(bad.setRecipientIdentifier(cert, badKey), 0);
    EXPECT_EQ(bad.parseEnvelopedData(msg), kBadPrivateKey);

    Bytes plain;
    // r1 has a sound certificate and key but no entry in this message.
    EXPECT_EQ(openAs(message, "r1", &plain), kNotAddressed);

    // The last byte of the next-to-last block flips the padding octet.
    Bytes tampered = message;
    // In CBC a changed ciphertext octet flips the same bits in the following block. The last 16
    // octets are the final block, so size - 17 acts on the very last plaintext octet: the padding
    // value 0x08 (1000 octets padded to 1008) becomes 0x88, which is more than a block.
    tampered[tampered.size() - 17] ^= 0x80;
    PEnvelopedDataProcess t;
    B514Q::ByteString key = pki.pkcs8("r2"), tmsg = bsOf(tampered), out;
    ASSERT_EQ(t.setRecipientIdentifier(cert, key), 0);
    // The parse still succeeds, because it decrypts only the content key and the recipient entry
    // was left alone. Damage to the content shows up in getContent.
    ASSERT_EQ(t.parseEnvelopedData(tmsg), 0) << textOf(t.getErrorInfo());
    EXPECT_EQ(t.getContent(&out), 2);
    EXPECT_TRUE(contains(t.getErrorInfo(), "PEnvelopedDataProcess::getContent-encrypt(2),"));
}

TEST(EnvelopedFailures, KeyHeldElsewhere) {
    ASSERT_TRUE(Pki::get().error.empty()) << Pki::get().error;
    Pki& pki = Pki::get();
    Bytes message = oneRecipient(3110, "r2");
    PEnvelopedDataProcess p;
    B514Q::ByteString cert = pki.cert("r2"), noKey, msg = bsOf(message), encryptedKey, out;
    // An empty key means that the private key is not available to this process. The parse then
    // finds the entry by the certificate, keeps its encrypted key for getEncryptedKey and returns
    // 0.
    ASSERT_EQ(p.setRecipientIdentifier(cert, noKey), 0);
    ASSERT_EQ(p.parseEnvelopedData(msg), 0) << textOf(p.getErrorInfo());
    p.getEncryptedKey(&encryptedKey);
    // As long as the RSA modulus: 2048 bits are 256 octets.
    ASSERT_EQ(encryptedKey.getLength(), 256);
    // There is no content key yet, so getContent has to fail. The failure must not spoil the
    // opener, as the same object succeeds below once setDecryptedKey has been called.
    EXPECT_NE(p.getContent(&out), 0);
    // The key decrypted by openssl pkeyutl.
    qxtest::TempDir dir;
    qxtest::writeFile(dir.file("ek"), vecOf(encryptedKey));
    std::string log;
    // pkeyutl uses PKCS#1 v1.5 padding unless told otherwise, which fits because oneRecipient was
    // called without the OAEP option.
    ASSERT_EQ(qxtest::openssl("pkeyutl -decrypt -inkey " + pki.key("r2") + " -in " + dir.file("ek") + " -out " +
                                  dir.file("k"),
                              &log),
              0)
        << log;
    B514Q::ByteString key = bsOf(qxtest::readFile(dir.file("k")));
    p.setDecryptedKey(key);
    ASSERT_EQ(p.getContent(&out), 0) << textOf(p.getErrorInfo());
    EXPECT_EQ(hexOf(out), hexv(content()));
}

TEST(EnvelopedFailures, KeyIdentifierIsTheKeyDigestNotTheExtension) {
    ASSERT_TRUE(Pki::get().error.empty()) << Pki::get().error;
    // openssl names "other" by its certificate's extension, which is not
    // the digest of its key: that entry is not recognised as the own one.
    Bytes theirs = opensslEnvelope("-aes128 -keyid OTHER");
    Bytes plain;
    EXPECT_EQ(openAs(theirs, "other", &plain), kNotAddressed);
    // Ours names it by the digest, and opens.
    PEnvelopedData e;
    e.setAlgorithm(3110, 0);
    B514Q::ByteString data = bsOf(content()), cert = Pki::get().cert("other"), msg;
    e.setEncryptedContent(data);
    // No identifier kind is chosen before this call, so the entry is written with the builder's
    // default.
    ASSERT_EQ(e.addRecipientByCert(cert), 0);
    ASSERT_EQ(e.makeEnvelopedData(&msg), 0);
    ASSERT_EQ(openAs(vecOf(msg), "other", &plain), 0);
    EXPECT_EQ(hexv(plain), hexv(content()));
}

TEST(EnvelopedFailures, ParserRefusals) {
    ASSERT_TRUE(Pki::get().error.empty()) << Pki::get().error;
    Pki& pki = Pki::get();
    B514Q::ByteString cert = pki.cert("r2"), key = pki.pkcs8("r2");
    // A ContentInfo of another type.
    RContentInfo ci;
    // Here the content type ends in 2 where envelopedData ends in 3. The type alone decides: the
    // refusal comes with code 4, and the small SEQUENCE inside only fills the place.
    ci.setContentType("1 2 840 113549 1 7 2");
    B514Q::ByteString inner = bsOf(unhex("3003020101"));
    ci.setContent(inner);
    B514Q::ByteString signedCi = ci.toASN1Object(), out;
    PEnvelopedDataProcess p;
    ASSERT_EQ(p.setRecipientIdentifier(cert, key), 0);
    EXPECT_EQ(p.parseEnvelopedData(signedCi), 4);
    EXPECT_TRUE(contains(p.getErrorInfo(), "-bsContentType(4),It is not envelopedData."));
    // Not DER at all.
    B514Q::ByteString junk = bsOf(unhex("0401ff"));
    // The opener that has just failed is used again; the second parse reports its own code and is
    // not tied to the earlier result.
    EXPECT_EQ(p.parseEnvelopedData(junk), 1);
    // Without encryptedContent: parses, getContent fails with 1.
    Bytes detached = oneRecipient(3110, "r2", 0x04);
    B514Q::ByteString msg = bsOf(detached);
    PEnvelopedDataProcess d;
    ASSERT_EQ(d.setRecipientIdentifier(cert, key), 0);
    ASSERT_EQ(d.parseEnvelopedData(msg), 0) << textOf(d.getErrorInfo());
    EXPECT_EQ(d.getContent(&out), 1);
    EXPECT_TRUE(contains(d.getErrorInfo(), "-encrypt(1),The encrypted content does not exist."));
    B514Q::ByteString type;
    // Everything except the ciphertext stays readable for a caller who keeps the content
    // elsewhere: content type, cipher, mode, the 16-octet key and the 16-octet IV.
    ASSERT_EQ(d.getContentType(&type), 0);
    EXPECT_EQ(textOf(type), "1 2 840 113549 1 7 1");
    int alg = 0, mode = 0;
    B514Q::ByteString k, iv;
    d.getSymmetricKey(&alg, &mode, &k, &iv);
    EXPECT_EQ(alg, 3110);
    EXPECT_EQ(mode, 4);
    EXPECT_EQ(k.getLength(), 16);
    EXPECT_EQ(iv.getLength(), 16);
}

// ---- the builder's own rules ----

TEST(EnvelopedBuilder, VersionFollowsWhatWasAdded) {
    ASSERT_TRUE(Pki::get().error.empty()) << Pki::get().error;
    Pki& pki = Pki::get();
    B514Q::ByteString r2 = pki.cert("r2"), data = bsOf(content());
    struct Row {
        const char* name;
        int rid;
        bool attr;
        bool originator;
        const char* version;
    };
    // CMS asks for version 2 as soon as an originator info, an unprotected attribute or a
    // recipient entry with a version other than 0 is present. A key transport entry named by key
    // identifier has version 2 itself, so only the first row stays at 0.
    const Row rows[] = {
        {"issuer_only", 1, false, false, "00"},
        {"keyid", 2, false, false, "02"},
        {"attribute", 1, true, false, "02"},
        {"originator", 1, false, true, "02"},
    };
    for (const Row& row : rows) {
        PEnvelopedData e;
        e.setAlgorithm(3110, 0);
        e.choiceRecipientIdentifier(row.rid);
        e.addOption(0x02);
        e.setEncryptedContent(data);
        if (row.attr) {
            B514Q::ByteString value = bsOf(unhex("0c0568656c6c6f"));
            ASSERT_EQ(e.addUnProtectedAttr("1 2 3 4", value), 0) << textOf(e.getErrorInfo());
        }
        if (row.originator) {
            Bytes certDer = vecOf(r2);
            // The SET header is written by hand with two length octets, which is right for
            // certificates of 256 to 65535 octets. A certificate of 600 octets gives 31 82 02 58.
            B514Q::ByteString set = bsOf(cat(Bytes{0x31, 0x82, static_cast<uint8_t>(certDer.size() >> 8),
                                                   static_cast<uint8_t>(certDer.size() & 0xff)},
                                               certDer));
            ASSERT_EQ(e.setOriginatorCertset(set), 0) << textOf(e.getErrorInfo());
        }
        ASSERT_EQ(e.addRecipientByCert(r2), 0) << row.name;
        B514Q::ByteString msg;
        ASSERT_EQ(e.makeEnvelopedData(&msg), 0) << row.name << textOf(e.getErrorInfo());
        qxtest::TempDir dir;
        qxtest::writeFile(dir.file("m.der"), vecOf(msg));
        auto all = qxtest::asn1parse(dir.file("m.der"));
        ASSERT_GT(all.size(), 4u);
        EXPECT_EQ(all[1].value, "pkcs7-envelopedData") << row.name;
        // With the ContentInfo the elements run: SEQUENCE, content type, [0], the EnvelopedData
        // SEQUENCE, version. That puts the version at index 4, where the bare form in the KEK test
        // has it at index 1.
        EXPECT_EQ(all[4].value, row.version) << row.name;
        Bytes plain;
        std::string log;
        ASSERT_EQ(opensslOpen(vecOf(msg), "r2", &plain, &log), 0) << row.name << log;
        EXPECT_EQ(hexv(plain), hexv(content()));

        PEnvelopedDataProcess p;
        B514Q::ByteString key = pki.pkcs8("r2");
        ASSERT_EQ(p.setRecipientIdentifier(r2, key), 0);
        ASSERT_EQ(p.parseEnvelopedData(msg), 0) << textOf(p.getErrorInfo());
        int n = 0;
        if (row.attr) {
            ASSERT_EQ(p.getUnprotectedAttributeCnt(&n), 0);
            EXPECT_EQ(n, 1);
            B514Q::ByteString type, value;
            ASSERT_EQ(p.getUnprotectedAttribute(0, &type, &value), 0);
            EXPECT_EQ(textOf(type), "1 2 3 4");
            EXPECT_EQ(hexOf(value), "0c0568656c6c6f");
            // One attribute was added, so index 1 is the first one past the end.
            EXPECT_EQ(p.getUnprotectedAttribute(1, &type, &value), 2);
        } else {
            // A message without attributes gives this code and not success with a count of 0, so
            // callers have to treat 0x1000 as "none".
            EXPECT_EQ(p.getUnprotectedAttributeCnt(&n), 0x1000);
        }
        if (row.originator) {
            // The originator's key found by issuerAndSerialNumber: the
            // SubjectPublicKeyInfo, as openssl prints it.
            Bytes ias = unhex("3003020101");
            B514Q::ByteString bsIas = bsOf(ias), spki;
            // This value names no certificate in the originator set, so the search ends with 7.
            // The real identifier below must give 0 on the same opener.
            EXPECT_EQ(p.findOriginaterPubKey(1, bsIas, &spki), 7) << textOf(p.getErrorInfo());
            std::string log;
            // openssl writes the public key as PEM, and the next command turns it into DER, the
            // form in which findOriginaterPubKey returns it.
            ASSERT_EQ(qxtest::openssl("x509 -in " + pki.pem("r2") + " -noout -pubkey -out " + dir.file("pub.pem"), &log), 0);
            ASSERT_EQ(qxtest::openssl("pkey -pubin -in " + dir.file("pub.pem") + " -outform DER -out " + dir.file("pub.der"), &log), 0);
            // A real issuerAndSerialNumber of r2: the one the builder wrote.
            B514Q::ByteString msgCopy = msg;
            RContentInfo outer;
            ASSERT_EQ(outer.fromASN1Object(msgCopy), 0);
            REnvelopedData env;
            ASSERT_EQ(env.fromASN1Object(outer.getContent()), 0);
            RRecipientInfo ri;
            ASSERT_EQ(ri.fromASN1Object(env.getRecipientInfos()->get(0)), 0);
            RKeyTransRecipientInfo ktri;
            ASSERT_EQ(ktri.fromASN1Object(ri.getKeyTransRecipientInfo()), 0);
            B514Q::ByteString rid = ktri.getRid()->getIssuerAndSerialNumber();
            // r2 is both recipient and originator in this row, so the issuer and serial number in
            // the recipient entry also name the certificate in the originator set.
            ASSERT_EQ(p.findOriginaterPubKey(1, rid, &spki), 0) << textOf(p.getErrorInfo());
            EXPECT_EQ(hexOf(spki), hexv(qxtest::readFile(dir.file("pub.der"))));
            // An OCTET STRING of 20 zero octets, the length of a SHA-1 key identifier. A failed
            // search by key identifier has a code of its own, 17, where issuer and serial number
            // gives 7.
            B514Q::ByteString noSuchKey = bsOf(unhex("0414" + std::string(40, '0'))), bits;
            EXPECT_EQ(p.findOriginaterPubKey(2, noSuchKey, &bits), 17);
        }
    }
}

TEST(EnvelopedBuilder, MessageIsTheDerTheRecordsWrite) {
    ASSERT_TRUE(Pki::get().error.empty()) << Pki::get().error;
    B514Q::ByteString r2 = Pki::get().cert("r2");
    // Content lengths around the one-, two- and three-octet length forms.
    for (size_t size : {0u, 50u, 120u, 200u, 300u, 70000u}) {
        // Every size is built bare and wrapped, with and without an attribute, since the attribute
        // and the outer ContentInfo change the enclosing lengths as well.
        for (unsigned char options : {0x00, 0x02}) {
            for (bool attr : {false, true}) {
                PEnvelopedData e;
                e.setAlgorithm(3110, 0);
                e.addOption(options);
                if (attr) {
                    B514Q::ByteString value = bsOf(unhex("0500"));
                    ASSERT_EQ(e.addUnProtectedAttr("1 2 3", value), 0);
                }
                B514Q::ByteString data = bsOf(qxtest::testBytes(size, 5)), msg;
                e.setEncryptedContent(data);
                ASSERT_EQ(e.addRecipientByCert(r2), 0);
                ASSERT_EQ(e.makeEnvelopedData(&msg), 0) << textOf(e.getErrorInfo());
                B514Q::ByteString inner = msg;
                if (options & 0x02) {
                    RContentInfo ci;
                    ASSERT_EQ(ci.fromASN1Object(msg), 0);
                    // Parsing and writing again must give back the very same octets. A length in a
                    // longer form than needed, or a field out of place, would show as a
                    // difference.
                    EXPECT_EQ(hexOf(ci.toASN1Object()), hexOf(msg)) << size;
                    inner = ci.getContent();
                }
                REnvelopedData env;
                ASSERT_EQ(env.fromASN1Object(inner), 0) << size << textOf(env.getErrorInfo());
                EXPECT_EQ(hexOf(env.toASN1Object()), hexOf(inner)) << size << " " << int(options) << " " << attr;
                EXPECT_EQ(env.getBitMask(), attr ? 0x02 : 0x00);
                // Padding adds at least one octet, so a full block is added when the size is
                // already a multiple of 16: 0 gives 16, 120 gives 128 (the first length that needs
                // the 81 form), 300 gives 304 and 70000 gives 70016.
                EXPECT_EQ(env.getEncryptedContentInfo()->getEncryptedContent().getLength(),
                          static_cast<long>(size / 16 * 16 + 16));
            }
        }
    }
}

TEST(EnvelopedBuilder, RefusalsAndKeptState) {
    ASSERT_TRUE(Pki::get().error.empty()) << Pki::get().error;
    Pki& pki = Pki::get();
    // out starts with a known octet so that the check after the first refusal can tell that a
    // failed makeEnvelopedData leaves the caller's buffer alone.
    B514Q::ByteString r2 = pki.cert("r2"), r1 = pki.cert("r1"), ec = pki.cert("ec"), out = bsOf(Bytes{0x42});

    PEnvelopedData none;
    EXPECT_EQ(none.makeEnvelopedData(&out), 1);
    EXPECT_TRUE(contains(none.getErrorInfo(), "-m_pRecipientInfos(1),First, use addRecipient or addRecipientByCert"));
    EXPECT_EQ(hexOf(out), "42");
    EXPECT_EQ(none.choiceRecipientIdentifier(3), 1);
    EXPECT_EQ(none.choiceRecipientType(0), 1);

    // An EC recipient: refused at key transport, the generated key stays.
    PEnvelopedData e;
    e.setAlgorithm(3122, 0);
    EXPECT_EQ(e.addRecipientByCert(ec), 1);
    // The error text is a chain: entry 10 comes from the outer call and entry 9 from the step that
    // looked at the certificate's key algorithm. Both must be present.
    EXPECT_TRUE(contains(e.getErrorInfo(), "-this(10),")) << textOf(e.getErrorInfo());
    EXPECT_TRUE(contains(e.getErrorInfo(), "-bsPubKeyAlg(9),Invalid keyEncryptionAlgorithm (1 2 840 10045 2 1)."))
        << textOf(e.getErrorInfo());
    B514Q::ByteString k, iv;
    e.getSymmetricKey(&k, &iv);
    EXPECT_EQ(k.getLength(), 32);
    EXPECT_EQ(iv.getLength(), 16);
    // The refused recipient was not added, so the builder is still without one and gives the same
    // code as the untouched builder above.
    EXPECT_EQ(e.makeEnvelopedData(&out), 1);

    // OAEP with SHA-256 is refused for a 1024-bit key.
    PEnvelopedData o;
    o.addOption(0x01);
    o.setOAEPParam(1012, 0, nullptr);
    o.setAlgorithm(3110, 0);
    // SHA-256 OAEP under a 128-octet modulus leaves room for 128 - 2*32 - 2 = 62 octets, enough
    // for this 16-octet key. The refusal is thus the toolkit's own rule and not a matter of space.
    EXPECT_EQ(o.addRecipientByCert(r1), 1);
    EXPECT_TRUE(contains(o.getErrorInfo(), "-bsPublickeyInfo(16),")) << textOf(o.getErrorInfo());

    // Two-key triple DES: recipients take a 16-octet key, the message fails.
    PEnvelopedData t;
    t.setAlgorithm(3010, 0);
    ASSERT_EQ(t.addRecipientByCert(r2), 0) << textOf(t.getErrorInfo());
    t.getSymmetricKey(&k, &iv);
    EXPECT_EQ(k.getLength(), 16);
    EXPECT_EQ(t.makeEnvelopedData(&out), 6);

    // 3DES and RC2 are written in CBC only.
    for (int cipher : {3011, 3050}) {
        for (int mode : {3, 6}) {
            PEnvelopedData m;
            m.setAlgorithm(cipher, mode);
            // Adding the recipient succeeds because the mode is not looked at there; the
            // unsupported combination comes to light when the algorithm identifier is written in
            // makeEnvelopedData.
            ASSERT_EQ(m.addRecipientByCert(r2), 0);
            EXPECT_EQ(m.makeEnvelopedData(&out), 6) << cipher << " " << mode;
            EXPECT_TRUE(contains(m.getErrorInfo(), "-findSymetricAlgOid(6),The nMode(")) << textOf(m.getErrorInfo());
        }
    }

    // KEK recipients: AES content has no wrap (the flag stays), an empty or
    // missing key-encryption key is refused.
    PEnvelopedData a;
    a.setAlgorithm(3110, 0);
    a.choiceRecipientType(PEnvelopedData::KEK_RECIPIENT_INFO);
    B514Q::ByteString id = bsOf(unhex("01")), kek = bsOf(qxtest::testBytes(24, 1)), empty;
    EXPECT_EQ(a.addRecipient(id, &kek), 3);
    EXPECT_TRUE(contains(a.getErrorInfo(), "-nKeyAlgo(9),Not supported key encrtyption algorithm."));
    // The key-encryption key is checked before the algorithm: with the same AES setting an empty
    // or null key gives 2, where a usable key got as far as code 3.
    EXPECT_EQ(a.addRecipient(id, &empty), 2);
    EXPECT_EQ(a.addRecipient(id, nullptr), 2);
    EXPECT_TRUE(contains(a.getErrorInfo(), "-pKeyEncryptionKey(2),KeyEncrytionKey does not set."));
    a.choiceRecipientType(PEnvelopedData::KEY_TRANS_RECIPIENT_INFO);
    a.choiceRecipientIdentifier(1);
    ASSERT_EQ(a.addRecipientByCert(r2), 0);
    ASSERT_EQ(a.makeEnvelopedData(&out), 0);
    // 14 hex digits are the first 7 octets: 30 82 with two length octets, then 02 01 02, the
    // version. One recipient named by issuer would call for version 0, so the 2 is left over from
    // the refused KEK attempt above.
    EXPECT_EQ(hexOf(out).substr(0, 14).find("020102") != std::string::npos, true) << hexOf(out).substr(0, 20);

    // Key agreement is refused.
    PEnvelopedData g;
    g.choiceRecipientType(PEnvelopedData::KEY_AGREE_RECIPIENT_INFO);
    EXPECT_EQ(g.addRecipientByCert(ec), 1);
    EXPECT_TRUE(contains(g.getErrorInfo(), "-Algorithm(51),The KARI recipientInfoType is not supported."));
}

TEST(EnvelopedBuilder, CallerKeyIsUsedAndMessageRepeats) {
    ASSERT_TRUE(Pki::get().error.empty()) << Pki::get().error;
    Pki& pki = Pki::get();
    PEnvelopedData e;
    e.setAlgorithm(3020, 4);
    e.choiceRecipientIdentifier(1);
    B514Q::ByteString key = bsOf(qxtest::testBytes(16, 3)), iv = bsOf(qxtest::testBytes(16, 4));
    // Has to come before addRecipientByCert, which encrypts whatever content key the builder holds
    // at that moment.
    e.setSymmetrickey(key, iv);
    B514Q::ByteString data = bsOf(content()), r2 = pki.cert("r2"), first, second;
    e.setEncryptedContent(data);
    ASSERT_EQ(e.addRecipientByCert(r2), 0);
    ASSERT_EQ(e.makeEnvelopedData(&first), 0);
    ASSERT_EQ(e.makeEnvelopedData(&second), 0);
    // PKCS#1 v1.5 padding is random, so encrypting the key anew would change the message. Equal
    // results show that the recipient entry is made once, when it is added, and only written out
    // by makeEnvelopedData.
    EXPECT_EQ(hexOf(first), hexOf(second));
    B514Q::ByteString k, v;
    e.getSymmetricKey(&k, &v);
    EXPECT_EQ(hexOf(k), hexOf(key));
    EXPECT_EQ(hexOf(v), hexOf(iv));
    // The content is SEED-CBC under that key, as openssl enc has it.
    qxtest::TempDir dir;
    qxtest::writeFile(dir.file("pt"), content());
    std::string log;
    ASSERT_EQ(qxtest::openssl("enc -seed-cbc -K " + hexOf(key) + " -iv " + hexOf(iv) + " -in " + dir.file("pt") +
                                  " -out " + dir.file("ct") + kProviders,
                              &log),
              0)
        << log;
    Bytes ct = qxtest::readFile(dir.file("ct"));
    Bytes msg = vecOf(first);
    ASSERT_GE(msg.size(), ct.size());
    // There are no unprotected attributes and the lengths are definite, so the ciphertext is the
    // tail of the message. Its 1008 octets are compared with what openssl enc produced.
    EXPECT_EQ(hexv(sub(msg, msg.size() - ct.size(), ct.size())), hexv(ct));
}

// ---- listing ----

TEST(EnvelopedListing, RecipientsByKind) {
    ASSERT_TRUE(Pki::get().error.empty()) << Pki::get().error;
    Pki& pki = Pki::get();
    // R2 by issuer and serial (0x8001: INTEGER 00 80 01), R1 by key
    // identifier, then a KEK entry.
    PEnvelopedData e;
    e.setAlgorithm(3011, 4);
    B514Q::ByteString r2 = pki.cert("r2"), r1 = pki.cert("r1"), data = bsOf(content()), msg;
    e.setEncryptedContent(data);
    // The choice holds for recipients added after it and does not change earlier ones, so a single
    // builder can mix both identifier kinds and a KEK entry.
    e.choiceRecipientIdentifier(1);
    ASSERT_EQ(e.addRecipientByCert(r2), 0);
    e.choiceRecipientIdentifier(2);
    ASSERT_EQ(e.addRecipientByCert(r1), 0);
    e.choiceRecipientType(PEnvelopedData::KEK_RECIPIENT_INFO);
    B514Q::ByteString id = bsOf(unhex("0102")), kek = bsOf(qxtest::testBytes(24, 9));
    ASSERT_EQ(e.addRecipient(id, &kek), 0) << textOf(e.getErrorInfo());
    ASSERT_EQ(e.makeEnvelopedData(&msg), 0);

    PEnvelopedDataProcess p;
    B514Q::ByteString a, b;
    int type = 0;
    // The index getters work on the list that getRecipientCnt stores. Before that call even index
    // 0 is refused, with a text that names the call to make first.
    EXPECT_EQ(p.getRecipientInfoType(0, &type), 1);
    EXPECT_TRUE(contains(p.getErrorInfo(), "First use getRecipientCnt."));
    int n = 0;
    // Listing needs neither a certificate nor a key, so an application can look up who is
    // addressed before it picks a recipient.
    ASSERT_EQ(p.getRecipientCnt(msg, &n), 0) << textOf(p.getErrorInfo());
    ASSERT_EQ(n, 3);
    ASSERT_EQ(p.getRecipientInfoType(0, &type), 0);
    EXPECT_EQ(type, 1);
    ASSERT_EQ(p.getRecipientInfoType(1, &type), 0);
    EXPECT_EQ(type, 2);
    // The KEK entry is included in the count of 3 but has no type number here. A loop over the
    // entries must be ready for this refusal at a valid index.
    EXPECT_EQ(p.getRecipientInfoType(2, &type), 1);
    EXPECT_TRUE(contains(p.getErrorInfo(), "-recInfo(11),Unsupported recipient info type is used."));

    // The last argument decides whether the serial number keeps its DER sign octet: true gives 00
    // 80 01, false gives 80 01. The issuer name is written from the common name down to the
    // country, the reverse of the order used to make the CA.
    ASSERT_EQ(p.getRecipientInfo_ktri_IssAndSerialNum(0, &a, &b, true), 0);
    EXPECT_EQ(hexOf(b), "008001");
    EXPECT_EQ(textOf(a), "cn=Envelope CA,o=Envelope Test,c=KR");
    ASSERT_EQ(p.getRecipientInfo_ktri_IssAndSerialNum(0, &a, &b, false), 0);
    EXPECT_EQ(hexOf(b), "8001");
    EXPECT_EQ(p.getRecipientInfo_ktri_IssAndSerialNum(1, &a, &b, false), 1);
    EXPECT_EQ(p.getRecipientInfo_ktri_SubjectKeyID(0, &a), 1);

    // The key identifier is the digest openssl puts into "hash" key identifiers.
    ASSERT_EQ(p.getRecipientInfo_ktri_SubjectKeyID(1, &a), 0);
    std::string log;
    ASSERT_EQ(qxtest::openssl("x509 -in " + pki.pem("r1") + " -noout -ext subjectKeyIdentifier", &log), 0) << log;
    std::string skid;
    // The first line of the output is a heading whose letters include hex digits, so reading
    // starts after it. Colons and blanks are dropped and letters lowered to match the form hexOf
    // gives.
    for (char c : log.substr(log.find('\n') + 1))
        if (isxdigit(static_cast<unsigned char>(c))) skid += static_cast<char>(tolower(c));
    EXPECT_EQ(hexOf(a), skid);

    // With three entries the valid indexes are 0 to 2. The count itself and a negative index are
    // both refused.
    EXPECT_EQ(p.getRecipientInfoType(3, &type), 1);
    EXPECT_TRUE(contains(p.getErrorInfo(), "-nIndex(2),The Index exceed the recipient count."));
    EXPECT_EQ(p.getRecipientInfoType(-1, &type), 1);
    // On the KEK entry the identifier getters leave their outputs.
    a = bsOf(Bytes{0x11});
    EXPECT_EQ(p.getRecipientInfo_ktri_IssAndSerialNum(2, &a, &b, false), 0);
    EXPECT_EQ(hexOf(a), "11");

    // openssl's own message lists alike.
    Bytes theirs = opensslEnvelope("-aes128 R2");
    B514Q::ByteString tmsg = bsOf(theirs);
    PEnvelopedDataProcess q;
    ASSERT_EQ(q.getRecipientCnt(tmsg, &n), 0);
    ASSERT_EQ(n, 1);
    ASSERT_EQ(q.getRecipientInfoType(0, &type), 0);
    EXPECT_EQ(type, 1);
    ASSERT_EQ(q.getRecipientInfo_ktri_IssAndSerialNum(0, &a, &b, true), 0);
    EXPECT_EQ(hexOf(b), "008001");
}

}  // namespace
