// ctest-shards: 4
// The field getters, stored and per call, against python3 cryptography and
// openssl on the committed certificates; validity texts around the UTCTime
// range; first occurrence of a repeated extension; serial sign octets; the
// states before and after a failed setCertificate; hostile input.
#include "PCertUtil2.h"

#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "CaseName.h"
#include "CertFixtures.h"
#include "ErrorChain.h"
#include "ProcessTestUtil.h"

namespace {

using qxcert::certBs;
using qxcert::certBytes;
using qxproc::bsHex;
using qxproc::bsOf;
using qxproc::hexOf;
using qxproc::str;

// The expected validity text: UTCTime for 1950-2049, else GeneralizedTime.
std::string timeText(const std::string& epoch) {
    // The epoch text is signed seconds since 1970, so a date such as 31 Dec 1949 arrives as a
    // negative number. gmtime_r breaks it down in UTC, which the trailing Z of the result
    // promises; the machine's local zone must not enter here.
    time_t t = static_cast<time_t>(std::stol(epoch));
    struct tm tmv;
    gmtime_r(&t, &tmv);
    const int year = tmv.tm_year + 1900;
    char buf[32];
    // tm_year counts from 1900, so 2049 gives a two-digit year and 2050 a four-digit one.
    // 2524608000 is the first second of 2050 and becomes 20500101000000Z. Both ends of the range
    // are inclusive.
    strftime(buf, sizeof buf, year >= 1950 && year <= 2049 ? "%y%m%d%H%M%SZ" : "%Y%m%d%H%M%SZ", &tmv);
    return buf;
}

// The serial without its sign octet: a leading 00 or FF dropped.
std::string unsignedSerial(const std::string& hex) {
    // Needs at least two octets, so that a lone 00 keeps its only octet. 008f12 becomes 8f12, ff7f
    // becomes 7f, and 00 stays 00. The next octet is not examined: a minimally encoded INTEGER
    // starts with 00 or ff followed by more octets only where the sign needs it.
    if (hex.size() >= 4 && (hex.compare(0, 2, "00") == 0 || hex.compare(0, 2, "ff") == 0)) return hex.substr(2);
    return hex;
}

// The parameter is the name of a committed certificate, so each one runs and fails as a test of
// its own.
class Fields2 : public ::testing::TestWithParam<std::string> {};

// Two objects answer the same questions. One gets the certificate through setCertificate, the
// other never does and is handed the octets with each call, so its answers can only come from the
// argument. Both are held against the same expected text.
TEST_P(Fields2, StoredAndPerCallEqualOutsideReaders) {
    const std::string name = GetParam();
    const qxcert::CertView view = qxcert::viewOf(name);
    B514Q::ByteString der = certBs(name);

    // The stored family reads a copy: the caller's buffer is gone by then.
    PCertUtil2 s;
    {
        // The input lives on the heap and dies at the end of this block, before the first getter
        // runs. A stored family that kept a pointer to it would then read freed memory, which the
        // sanitizers report.
        std::unique_ptr<B514Q::ByteString> transient(new B514Q::ByteString(der));
        ASSERT_EQ(s.setCertificate(*transient), 0) << str(s.getErrorInfo());
    }
    // setCertificate is never called on this object; doing so would let a per-call getter pass on
    // stored data.
    PCertUtil2 p;
    struct Check {
        const char* what;
        std::string stored, perCall, expected;
    };
    // Each answer is turned into a std::string as its row is built, so the later getter calls on
    // the same object cannot disturb what was already collected. The expected column comes from
    // the outside reader, apart from the unsigned serial and the two validity texts, which the
    // helpers above derive from it.
    std::vector<Check> checks = {
        {"subject", hexOf(s.getSubject()), hexOf(p.getSubject(der)), view.field("subject")},
        {"issuer", hexOf(s.getIssuer()), hexOf(p.getIssuer(der)), view.field("issuer")},
        {"subjectDN", str(s.getSubjectDN()), str(p.getSubjectDN(der)), view.field("subjectdn")},
        {"issuerDN", str(s.getIssuerDN()), str(p.getIssuerDN(der)), view.field("issuerdn")},
        {"spki", hexOf(s.getSubjectPublicKeyInfo()), hexOf(p.getSubjectPublicKeyInfo(der)), view.field("spki")},
        {"pubkey", hexOf(s.getSubjectPublicKey()), hexOf(p.getSubjectPublicKey(der)), view.field("pubkey")},
        {"keyid", hexOf(s.getSubjectKeyId()), hexOf(p.getSubjectKeyId(der)), view.field("pubkey_sha1")},
        {"sigalg", str(s.getSignatureAlgorithm()), str(p.getSignatureAlgorithm(der)), view.field("sigoid")},
        {"signature", hexOf(s.getSignature()), hexOf(p.getSignature(der)), view.field("signature")},
        {"serial", hexOf(s.getSerialNo(true)), hexOf(p.getSerialNo(der, true)), view.field("serial")},
        {"serial_unsigned", hexOf(s.getSerialNo(false)), hexOf(p.getSerialNo(der, false)),
         unsignedSerial(view.field("serial"))},
        {"notafter", str(s.getValidityNotAfter()), str(p.getValidityNotAfter(der)), timeText(view.field("notafter"))},
        {"notbefore", str(s.getValidityNotBefore()), str(p.getValidityNotBefore(der)),
         timeText(view.field("notbefore"))},
    };
    // EXPECT instead of ASSERT, so one run reports each differing field by its label.
    for (const Check& c : checks) {
        EXPECT_EQ(c.stored, c.expected) << c.what;
        EXPECT_EQ(c.perCall, c.expected) << c.what;
    }
    // A getter that succeeds sets the code back to 0, as ExtensionByOid below relies on. This
    // therefore speaks for the last getters called; the value comparisons cover the earlier ones.
    EXPECT_EQ(s.getErrorCode(), 0) << str(s.getErrorInfo());
    EXPECT_EQ(p.getErrorCode(), 0) << str(p.getErrorInfo());

    // The _value getters return a status and write the seconds through the pointer. They are
    // compared as decimal text with the epoch field, which also works for the negative times
    // before 1970.
    long t1 = 0, t2 = 0;
    EXPECT_EQ(s.getValidityNotAfter_value(&t1), 0);
    EXPECT_EQ(p.getValidityNotAfter_value(der, &t2), 0);
    EXPECT_EQ(std::to_string(t1), view.field("notafter"));
    EXPECT_EQ(t2, t1);
    EXPECT_EQ(s.getValidityNotBefore_value(&t1), 0);
    EXPECT_EQ(p.getValidityNotBefore_value(der, &t2), 0);
    EXPECT_EQ(std::to_string(t1), view.field("notbefore"));
    EXPECT_EQ(t2, t1);
    EXPECT_EQ(std::to_string(s.getVersion()), view.field("version"));
    // Starts at -1, which is no version, so a call that returned 0 without writing would be
    // noticed.
    int version = -1;
    EXPECT_EQ(p.getVersion(der, &version), 0);
    EXPECT_EQ(std::to_string(version), view.field("version"));

    // Every extension, found by OID (the first of its type), both families.
    for (const auto& e : view.ext) {
        // Both loops hand out references into view.ext, so comparing addresses finds the entry's
        // own place, and only the entries in front of it count as earlier. In twosan the second
        // subjectAltName is skipped, because a lookup by OID returns the first one.
        bool first = true;
        for (const auto& earlier : view.ext) {
            if (&earlier == &e) break;
            if (earlier.oid == e.oid) first = false;
        }
        if (!first) continue;
        EXPECT_EQ(hexOf(s.getExtensionValue(e.oid.c_str())), e.value) << e.oid;
        EXPECT_EQ(hexOf(p.getExtensionValue(der, e.oid.c_str())), e.value) << e.oid;
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Fields2, ::testing::ValuesIn(qxcert::allCerts()),
                         [](const ::testing::TestParamInfo<std::string>& i) { return qxtest::nameOf(i.param); });

TEST(FieldGetters, PublicKeyAlgorithm) {
    struct Row {
        const char* cert;
        const char* oid;
    } rows[] = {{"full", "1 2 840 113549 1 1 1"}, {"ec", "1 2 840 10045 2 1"}, {"ed25519", "1 3 101 112"}};
    // One object serves both families: the per-call getter is asked before anything is stored, the
    // stored one after setCertificate.
    for (const Row& r : rows) {
        B514Q::ByteString der = certBs(r.cert);
        PCertUtil2 u;
        EXPECT_EQ(str(u.getPublicKeyAlgorithm(der)), r.oid);
        ASSERT_EQ(u.setCertificate(der), 0);
        EXPECT_EQ(str(u.getPublicKeyAlgorithm()), r.oid);
    }
}

// Validity outside the UTCTime years: never a wrapped two-digit year.
TEST(FieldGetters, ValidityBeyondUtcTime) {
    // Checks the fixture before the reader: its two dates must lie just outside 1950 to 2049,
    // otherwise the expectations below would not reach the GeneralizedTime form.
    const auto ossl = qxcert::opensslView("wide");
    ASSERT_EQ(ossl.at("notBefore"), "Dec 31 12:00:00 1949 GMT");
    ASSERT_EQ(ossl.at("notAfter"), "Jan  1 00:00:00 2050 GMT");
    B514Q::ByteString der = certBs("wide");
    PCertUtil2 u;
    // With two-digit years 2050 would be read back as 1950, and 1949 as 2049.
    EXPECT_EQ(str(u.getValidityNotAfter(der)), "20500101000000Z");
    EXPECT_EQ(str(u.getValidityNotBefore(der)), "19491231120000Z");
    ASSERT_EQ(u.setCertificate(der), 0);
    EXPECT_EQ(str(u.getValidityNotAfter()), "20500101000000Z");
    long t = 0;
    EXPECT_EQ(u.getValidityNotAfter_value(&t), 0);
    // 29220 days of 86400 seconds. The value is beyond a signed 32-bit integer, so it also shows
    // that the seconds are not cut to 32 bits.
    EXPECT_EQ(t, 2524608000L);
}

TEST(FieldGetters, ExtensionByOid) {
    const qxcert::CertView view = qxcert::viewOf("twosan");
    B514Q::ByteString der = certBs("twosan");
    PCertUtil2 u;
    EXPECT_EQ(hexOf(u.getExtensionValue(der, "2 5 29 17")), view.ext[0].value);
    // Were the two values equal, the line above could not tell the first occurrence from the
    // second.
    EXPECT_NE(view.ext[0].value, view.ext[1].value);
    // OIDs are written with blanks between the arcs. The dotted form matches no extension and is
    // answered like an absent one.
    u.getExtensionValue(der, "2.5.29.17");
    EXPECT_EQ(u.getErrorCode(), 0x1000);
    EXPECT_EQ(qxtest::noLines(u.getErrorInfo()),
              "[PCertUtil2.cpp:L]PCertUtil2::getExtensionValue-m_pTBSCert(4096),The extension does not exist.");
    B514Q::ByteString v1 = certBs("v1");
    // A version-1 certificate has no extensions: the code is 0x1000, not the 1 that stands for no
    // certificate set.
    ASSERT_EQ(u.setCertificate(v1), 0);
    u.getExtensionValue("2 5 29 15");
    EXPECT_EQ(u.getErrorCode(), 0x1000);
    B514Q::ByteString full = certBs("full");
    ASSERT_EQ(u.setCertificate(full), 0);
    // A BIT STRING of two content octets: 05 unused bits, then e0, which is 1110 0000, so three
    // named bits are set.
    EXPECT_EQ(hexOf(u.getExtensionValue("2 5 29 15")), "030205e0");
    EXPECT_EQ(u.getErrorCode(), 0);
    // The cast gives the null argument the const char* type. A null OID is answered as an absent
    // extension.
    u.getExtensionValue(static_cast<const char*>(nullptr));
    EXPECT_EQ(u.getErrorCode(), 0x1000);
}

TEST(FieldGetters, SerialSignOctets) {
    struct Row {
        const char* cert;
        const char* keep;
        // ff7f is a negative serial, -129. This class drops its ff as it drops a 00, whereas
        // PCertUtil::getSerialNumber(false) keeps the ff.
        const char* drop;
    } rows[] = {{"full", "008f12", "8f12"}, {"unknown", "ff7f", "7f"}, {"v1", "00", "00"}};
    for (const Row& r : rows) {
        B514Q::ByteString der = certBs(r.cert);
        PCertUtil2 u;
        EXPECT_EQ(hexOf(u.getSerialNo(der, true)), r.keep);
        EXPECT_EQ(hexOf(u.getSerialNo(der, false)), r.drop);
        ASSERT_EQ(u.setCertificate(der), 0);
        EXPECT_EQ(hexOf(u.getSerialNo(true)), r.keep);
        EXPECT_EQ(hexOf(u.getSerialNo(false)), r.drop);
    }
}

TEST(FieldGetters, NothingSet) {
    PCertUtil2 u;
    // The getter has to run before the code is read, since the call itself records the error.
    EXPECT_EQ(u.getSubjectDN().getLength(), 0);
    EXPECT_EQ(u.getErrorCode(), 1);
    EXPECT_EQ(qxtest::noLines(u.getErrorInfo()),
              "[PCertUtil2.cpp:L]PCertUtil2::getSubjectDN-m_pTBSCert(1),The certificate does not set.");
    u.getSignature();
    EXPECT_EQ(u.getErrorCode(), 1);
    u.getSubjectKeyId();
    EXPECT_EQ(u.getErrorCode(), 1);
    u.getExtensionValue("2 5 29 15");
    EXPECT_EQ(u.getErrorCode(), 1);
    // With nothing set the version reads 0, the same number a version-1 certificate gives; only a
    // call that reports an error tells the two apart.
    EXPECT_EQ(u.getVersion(), 0);
    long t = 7;
    // A fresh object, because u already carries code 1. The _value getters report failure only by
    // their return value: the object's own code stays 0 and the output keeps its 7.
    PCertUtil2 w;
    EXPECT_EQ(w.getValidityNotAfter_value(&t), 1);
    EXPECT_EQ(w.getValidityNotBefore_value(&t), 1);
    EXPECT_EQ(w.getErrorCode(), 0);
    EXPECT_EQ(t, 7);
}

TEST(FieldGetters, PerCallOnJunk) {
    // A SEQUENCE of two INTEGERs followed by a stray 00: readable as ASN.1 at the start, but no
    // certificate.
    B514Q::ByteString junk = bsHex("300602010102010100");
    PCertUtil2 u;
    u.getSubjectDN(junk);
    EXPECT_EQ(u.getErrorCode(), 1);
    // rfind with position 0 can match only at the start, so this is a prefix test. What follows
    // the comma is left open.
    EXPECT_EQ(qxtest::noLines(u.getErrorInfo()).rfind("[PCertUtil2.cpp:L]PCertUtil2::getSubjectDN-cert(1),", 0), 0u);
    u.getSubjectKeyId(junk);
    EXPECT_EQ(u.getErrorCode(), 1);
    EXPECT_EQ(qxtest::noLines(u.getErrorInfo()).rfind("[PCertUtil2.cpp:L]PCertUtil2::getSubjectKeyId-this(1),", 0), 0u);
    long t = 7;
    int v = 7;
    PCertUtil2 w;
    EXPECT_EQ(w.getValidityNotAfter_value(junk, &t), 1);
    EXPECT_EQ(w.getVersion(junk, &v), 1);
    EXPECT_EQ(w.getErrorCode(), 0);
    EXPECT_EQ(t, 7);
    EXPECT_EQ(v, 7);
}

// A failed setCertificate keeps the certificate set before.
TEST(FieldGetters, FailedSetKeepsTheEarlierOne) {
    const qxcert::CertView view = qxcert::viewOf("full");
    B514Q::ByteString full = certBs("full"), junk = bsHex("3003020101");
    PCertUtil2 u;
    ASSERT_EQ(u.setCertificate(full), 0);
    // Unlike PCertUtil::parseCertificate, which forgets the earlier certificate when it fails.
    EXPECT_EQ(u.setCertificate(junk), 1);
    EXPECT_EQ(qxtest::noLines(u.getErrorInfo()).rfind("[PCertUtil2.cpp:L]PCertUtil2::setCertificate-cert(1),", 0), 0u);
    EXPECT_EQ(str(u.getSubjectDN()), view.field("subjectdn"));
    EXPECT_EQ(hexOf(u.getSignature()), view.field("signature"));
    // The successful getters above have replaced the code that the failed setCertificate left.
    EXPECT_EQ(u.getErrorCode(), 0);
}

// Every prefix and single-octet change: both families answer without reading
// outside the input (run under the sanitizers).
TEST(FieldGetters, HostileCertificates) {
    const std::vector<uint8_t> der = certBytes("full");
    for (size_t i = 0; i < der.size(); i += 1) {
        // The first i octets, from the empty input up to one octet short of the whole; the
        // complete certificate is never among them.
        std::vector<uint8_t> cut(der.begin(), der.begin() + static_cast<long>(i));
        std::vector<uint8_t> flip = der;
        // The changed bit moves with the position: 0x80 at i = 0, 0x01 at i = 7, then from the top
        // again.
        flip[i] ^= static_cast<uint8_t>(0x80 >> (i % 8));
        for (const auto& v : {cut, flip}) {
            B514Q::ByteString bs = bsOf(v);
            PCertUtil2 u;
            u.getSubjectDN(bs);
            u.getIssuerDN(bs);
            u.getSubjectKeyId(bs);
            u.getSerialNo(bs, false);
            u.getValidityNotAfter(bs);
            u.getExtensionValue(bs, "2 5 29 17");
            // The stored getters run only on accepted input. No result is compared here, because a
            // changed octet, for example inside the signature, may still leave a readable
            // certificate.
            if (u.setCertificate(bs) == 0) {
                u.getSubjectPublicKeyInfo();
                u.getExtensionValue("2 5 29 35");
                u.getValidityNotBefore();
                u.getSignature();
            }
        }
        B514Q::ByteString prefix = bsOf(cut);
        PCertUtil2 u;
        // A prefix, unlike a flipped octet, has a fixed answer: the outer length asks for more
        // octets than are there.
        EXPECT_NE(u.setCertificate(prefix), 0) << i;
    }
}

}  // namespace
