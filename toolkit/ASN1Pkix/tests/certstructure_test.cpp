// Certificate, TBSCertificate, certificate list and certificate pair records on
// an openssl-made certificate and on variants cut from it: the kept signed
// bytes, trailing data, structure checks with their codes and messages, the
// serial number getters and setters, and certificates built through the
// setters that openssl then verifies.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "Asn1Parse.h"
#include "RBasicConstraints.h"
#include "RCertificate.h"
#include "RCertificates.h"
#include "RExtension.h"
#include "RExtensions.h"
#include "RPCaPubs.h"
#include "RTBSCertificate.h"
#include "TestUtil.h"
#include "VectorFile.h"
#include "ByteStringHex.h"

namespace {

using Bytes = std::vector<uint8_t>;

using qxtest::hexOf;
using qxtest::bsOf;
Bytes bytesOf(const B514Q::ByteString& b) { return Bytes(b.getBuffer(), b.getBuffer() + b.getLength()); }
std::string chain(SETCodeBase& r) { return std::string(static_cast<char*>(r.getErrorInfo())); }

// DER TLV with a minimal length.
Bytes tlv(uint8_t tag, const Bytes& content) {
    Bytes out{tag};
    size_t n = content.size();
    if (n < 0x80) {
        out.push_back(static_cast<uint8_t>(n));
    } else {
        Bytes len;
        for (; n; n >>= 8) len.insert(len.begin(), static_cast<uint8_t>(n & 0xFF));
        out.push_back(static_cast<uint8_t>(0x80 | len.size()));
        out.insert(out.end(), len.begin(), len.end());
    }
    out.insert(out.end(), content.begin(), content.end());
    return out;
}
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
Bytes seq(std::initializer_list<Bytes> parts) { return tlv(0x30, cat(parts)); }
Bytes seqOf(const std::vector<Bytes>& parts) {
    Bytes c;
    for (const auto& p : parts) c.insert(c.end(), p.begin(), p.end());
    return tlv(0x30, c);
}

// Inputs stay allocated for the whole run: records decoded by reference point into them.
std::deque<Bytes> g_inputs;

template <class R>
int decode(R& r, const Bytes& d, bool copy = true) {
    g_inputs.push_back(d);
    const Bytes& v = g_inputs.back();
    return r.fromASN1Object(v.data(), static_cast<int>(v.size()), copy);
}

// One self-signed EC certificate with extensions, made once, and its parts
// as `openssl asn1parse` cuts them.
class CertParts : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        s_dir = std::make_unique<qxtest::TempDir>();
        const qxtest::TempDir& d = *s_dir;
        qxtest::writeFile(d.file("x.cnf"), std::string("[req]\ndistinguished_name=dn\n[dn]\n[ext]\n"
                                                       "basicConstraints=critical,CA:TRUE\n"
                                                       "subjectKeyIdentifier=hash\nkeyUsage=keyCertSign\n"));
        std::string out;
        s_ok = qxtest::openssl("req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " +
                                   d.file("k.pem") + " -subj /C=KR/CN=Parts -days 30 -set_serial 0x4A -config " +
                                   d.file("x.cnf") + " -extensions ext -outform DER -out " + d.file("c.der"),
                               &out) == 0 &&
               qxtest::openssl("pkey -in " + d.file("k.pem") + " -pubout -out " + d.file("pub.pem"), &out) == 0;
        if (!s_ok) return;
        s_der = qxtest::readFile(d.file("c.der"));
        auto elems = qxtest::asn1parse(d.file("c.der"));
        s_top.clear();
        s_tbsParts.clear();
        long tbsEnd = -1;
        for (const auto& e : elems) {
            if (e.depth == 1 && tbsEnd < 0) tbsEnd = e.offset + e.headerLen + e.length;
            if (e.depth == 1) s_top.push_back(e.tlv(s_der));
            if (e.depth == 2 && e.offset < tbsEnd) s_tbsParts.push_back(e.tlv(s_der));
        }
        s_ok = s_top.size() == 3 && s_tbsParts.size() == 8;
    }
    static void TearDownTestSuite() { s_dir.reset(); }

protected:
    void SetUp() override { ASSERT_TRUE(s_ok) << "openssl could not make the certificate"; }
    // A TBSCertificate of the given parts (indexes into s_tbsParts, or extra TLVs).
    static Bytes tbsOf(const std::vector<Bytes>& parts) { return seqOf(parts); }
    static Bytes certOf(const Bytes& tbs) { return seq({tbs, s_top[1], s_top[2]}); }
    static const Bytes& part(int i) { return s_tbsParts[static_cast<size_t>(i)]; }
    // openssl checks the ECDSA signature over the data with the certificate's key.
    static bool opensslVerifies(const Bytes& data, const Bytes& sig) {
        const qxtest::TempDir& d = *s_dir;
        qxtest::writeFile(d.file("data.bin"), data);
        qxtest::writeFile(d.file("sig.bin"), sig);
        std::string out;
        int rc = qxtest::openssl("dgst -sha256 -verify " + d.file("pub.pem") + " -signature " + d.file("sig.bin") +
                                     " " + d.file("data.bin"),
                                 &out);
        return rc == 0 && out.find("Verified OK") != std::string::npos;
    }
    static Bytes opensslSigns(const Bytes& data) {
        const qxtest::TempDir& d = *s_dir;
        qxtest::writeFile(d.file("tosign.bin"), data);
        std::string out;
        if (qxtest::openssl("dgst -sha256 -sign " + d.file("k.pem") + " -out " + d.file("made.sig") + " " +
                                d.file("tosign.bin"),
                            &out) != 0)
            return {};
        return qxtest::readFile(d.file("made.sig"));
    }

    static std::unique_ptr<qxtest::TempDir> s_dir;
    static bool s_ok;
    static Bytes s_der;
    static std::vector<Bytes> s_top;       // tbsCertificate, signatureAlgorithm, signatureValue
    static std::vector<Bytes> s_tbsParts;  // [0] version ... [3] extensions
};

std::unique_ptr<qxtest::TempDir> CertParts::s_dir;
bool CertParts::s_ok = false;
Bytes CertParts::s_der;
std::vector<Bytes> CertParts::s_top;
std::vector<Bytes> CertParts::s_tbsParts;

TEST_F(CertParts, TrailingDataIsRefused) {
    RCertificate cert;
    ASSERT_EQ(decode(cert, s_der), 0) << chain(cert);
    for (const Bytes& tail : {Bytes{0x00}, Bytes{0x30, 0x00}, s_der}) {
        for (bool copy : {true, false}) {
            Bytes in = cat({s_der, tail});
            EXPECT_EQ(decode(cert, in, copy), 12);
            EXPECT_NE(chain(cert).find("RCertificate::fromASN1Object-asnSeq(12),Data follows the certificate."),
                      std::string::npos)
                << chain(cert);
            EXPECT_EQ(cert.getOrgCert().getLength(), 0) << "nothing of the last good decode stays";
        }
    }
    // the decoding constructor keeps the code
    B514Q::ByteString twice = bsOf(cat({s_der, s_der}));
    RCertificate fromBytes(twice);
    EXPECT_EQ(fromBytes.getErrorCode(), 12);
    EXPECT_EQ(fromBytes.getOrgCert().getLength(), 0);
}

TEST_F(CertParts, OriginalBytesOfNonMinimalAndIndefiniteOuterLengths) {
    // outer length in three octets instead of two
    ASSERT_EQ(s_der[1], 0x82);
    Bytes longForm = {0x30, 0x83, 0x00, s_der[2], s_der[3]};
    longForm.insert(longForm.end(), s_der.begin() + 4, s_der.end());
    // outer length indefinite
    Bytes indefinite = {0x30, 0x80};
    indefinite.insert(indefinite.end(), s_der.begin() + 4, s_der.end());
    indefinite.push_back(0x00);
    indefinite.push_back(0x00);
    for (const Bytes& in : {longForm, indefinite}) {
        for (bool copy : {true, false}) {
            RCertificate cert;
            ASSERT_EQ(decode(cert, in, copy), 0) << chain(cert);
            EXPECT_EQ(hexOf(cert.getOrgCert()), hexOf(s_der)) << "only the outer header differs from the input";
            EXPECT_EQ(hexOf(cert.getOrgTBSCertificate()), hexOf(s_top[0]));
            EXPECT_EQ(hexOf(cert.toASN1Object(false)), hexOf(s_der));
        }
        Bytes withTail = cat({in, Bytes{0x05, 0x00}});
        RCertificate cert;
        EXPECT_EQ(decode(cert, withTail), 12);
    }
}

TEST_F(CertParts, SignatureIsCheckedOverTheBytesThatWereSigned) {
    // A TBSCertificate with a non-minimal length of its own, signed as it stands.
    const Bytes& derTbs = s_top[0];
    ASSERT_EQ(derTbs[1], 0x82);
    Bytes berTbs = {0x30, 0x83, 0x00, derTbs[2], derTbs[3]};
    berTbs.insert(berTbs.end(), derTbs.begin() + 4, derTbs.end());
    Bytes sig = opensslSigns(berTbs);
    ASSERT_FALSE(sig.empty());
    Bytes sigBits = cat({Bytes{0x00}, sig});
    Bytes in = seq({berTbs, s_top[1], tlv(0x03, sigBits)});

    for (bool copy : {true, false}) {
        RCertificate cert;
        ASSERT_EQ(decode(cert, in, copy), 0) << chain(cert);
        Bytes kept = bytesOf(cert.getOrgTBSCertificate());
        EXPECT_EQ(hexOf(kept), hexOf(berTbs));
        EXPECT_EQ(hexOf(cert.getOrgCert()), hexOf(in));
        Bytes reencoded = bytesOf(cert.getTBSCertificate()->toASN1Object());
        EXPECT_EQ(hexOf(reencoded), hexOf(derTbs));
        Bytes value = bytesOf(cert.getSignature());
        EXPECT_TRUE(opensslVerifies(kept, value)) << "the kept bytes are the signed bytes";
        EXPECT_FALSE(opensslVerifies(reencoded, value)) << "a re-encoding is not what was signed";
    }
    // and the plain certificate verifies over its kept part as well
    RCertificate plain;
    ASSERT_EQ(decode(plain, s_der, false), 0);
    EXPECT_TRUE(opensslVerifies(bytesOf(plain.getOrgTBSCertificate()), bytesOf(plain.getSignature())));
}

TEST_F(CertParts, CertificateStructureFailures) {
    const Bytes octet = {0x04, 0x00};
    struct Case {
        const char* what;
        Bytes in;
        int code;
        std::string inChain;
    } cases[] = {
        {"two components", seq({s_top[0], s_top[1]}), 2,
         "RCertificate::fromASN1Object-nCount(2),The number of components is not 3."},
        {"four components", seq({s_top[0], s_top[1], s_top[2], octet}), 2, "The number of components is not 3."},
        {"tbs not a SEQUENCE", seq({octet, s_top[1], s_top[2]}), 5,
         "-asnSeq(5),tbsCertificate component is not ASN1_TAG_SEQUENCE."},
        {"algorithm not a SEQUENCE", seq({s_top[0], octet, s_top[2]}), 8,
         "-asnSeq(8),signatureAlgorithm component is not ASN1_TAG_SEQUENCE."},
        {"signature not a BIT STRING", seq({s_top[0], s_top[1], octet}), 11,
         "-asnSeq(11),signature component is not ASN1_TAG_BITSTRING."},
        {"empty algorithm", seq({s_top[0], Bytes{0x30, 0x00}, s_top[2]}), 7,
         "RCertificate::fromASN1Object-m_signatureAlgorithm(7),[RAlgorithmIdentifier.cpp:"},
        {"short TBSCertificate", seq({seqOf({part(1), part(2), part(3), part(4), part(5)}), s_top[1], s_top[2]}), 4,
         "RCertificate::fromASN1Object-m_tbsCertificate(4),[RTBSCertificate.cpp:"},
        {"not a SEQUENCE", tlv(0x31, cat({s_top[0], s_top[1], s_top[2]})), 1, "RCertificate::fromASN1Object-asnSeq(1),"},
        {"cut", Bytes(s_der.begin(), s_der.end() - 1), 1, "RCertificate::fromASN1Object-asnSeq(1),"},
        {"empty", Bytes{}, 1, "-asnSeq(1),"},
    };
    for (const auto& c : cases) {
        RCertificate cert;
        ASSERT_EQ(decode(cert, s_der), 0);
        EXPECT_EQ(decode(cert, c.in, false), c.code) << c.what;
        EXPECT_NE(chain(cert).find(c.inChain), std::string::npos) << c.what << ": " << chain(cert);
        EXPECT_EQ(cert.getOrgCert().getLength(), 0) << c.what << ": nothing of the earlier decode stays";
    }
    RCertificate cert;
    EXPECT_EQ(decode(cert, seq({s_top[0], Bytes{0x30, 0x00}, s_top[2]})), 7);
    EXPECT_NE(chain(cert).find("RAlgorithmIdentifier::fromASN1Object-nCount(2),At least 1 component is required."),
              std::string::npos)
        << chain(cert);
    EXPECT_NE(decode(cert, seq({seqOf({part(1), part(2), part(3), part(4), part(5)}), s_top[1], s_top[2]})), 0);
    EXPECT_NE(chain(cert).find("RTBSCertificate::fromASN1Object-nCount(2),At least 6 components are required."),
              std::string::npos)
        << chain(cert);
}

TEST_F(CertParts, TbsFieldTagChecks) {
    const Bytes octet = {0x04, 0x00};
    struct Case {
        int replaced;  // index into the v3 parts
        int code;
        const char* message;
    } cases[] = {
        {1, 7, "-asnSeq(7),serialNumber component is not ASN1_TAG_INTEGER."},
        {2, 10, "-asnSeq(10),signature component is not ASN1_TAG_SEQUENCE."},
        {3, 13, "-asnSeq(13),issuer component is not ASN1_TAG_SEQUENCE."},
        {4, 16, "-asnSeq(16),validity component is not ASN1_TAG_SEQUENCE."},
        {5, 19, "-asnSeq(19),subject component is not ASN1_TAG_SEQUENCE."},
        {6, 22, "-asnSeq(22),subjectPublicKeyInfo component is not ASN1_TAG_SEQUENCE."},
    };
    for (const auto& c : cases) {
        std::vector<Bytes> parts = s_tbsParts;
        parts[static_cast<size_t>(c.replaced)] = octet;
        RTBSCertificate tbs;
        EXPECT_EQ(decode(tbs, tbsOf(parts), false), c.code) << c.replaced;
        EXPECT_NE(chain(tbs).find(std::string("RTBSCertificate::fromASN1Object") + c.message), std::string::npos)
            << chain(tbs);
    }
    // six components whose first is the [0] version: the [0] is read as the serial number
    RTBSCertificate tbs;
    EXPECT_EQ(decode(tbs, tbsOf({part(0), part(1), part(2), part(3), part(4), part(5)})), 7) << chain(tbs);
    // a member that fails to decode: its label and chain
    std::vector<Bytes> parts = s_tbsParts;
    parts[4] = Bytes{0x30, 0x00};
    EXPECT_EQ(decode(tbs, tbsOf(parts)), 15);
    EXPECT_NE(chain(tbs).find("RTBSCertificate::fromASN1Object-m_validity(15),[RValidity.cpp:"), std::string::npos)
        << chain(tbs);
}

TEST_F(CertParts, VersionUniqueIdentifiersAndExtensionsBits) {
    const Bytes issuerUid = {0x81, 0x03, 0x00, 0xAB, 0xCD};
    const Bytes subjectUid = {0x82, 0x02, 0x04, 0xF0};
    struct Case {
        const char* what;
        std::vector<Bytes> parts;
        unsigned char mask;
        const char* issuerId;   // null: the getter fails
        const char* subjectId;
        std::vector<Bytes> written;  // empty: as read
    } cases[] = {
        {"v3", s_tbsParts, 0x09, nullptr, nullptr, {}},
        {"v1", {part(1), part(2), part(3), part(4), part(5), part(6)}, 0x00, nullptr, nullptr, {}},
        {"issuer id and extensions",
         {part(0), part(1), part(2), part(3), part(4), part(5), part(6), issuerUid, part(7)}, 0x0B, "abcd", nullptr, {}},
        {"both ids",
         {part(0), part(1), part(2), part(3), part(4), part(5), part(6), issuerUid, subjectUid, part(7)}, 0x0F, "abcd",
         "f0", {}},
        {"subject id only, v2",
         {part(0), part(1), part(2), part(3), part(4), part(5), part(6), subjectUid}, 0x05, nullptr, "f0", {}},
        // a component that matches no remaining field ends the fields: the
        // rest is kept and written back after them, never dropped
        {"unknown [5] before the extensions",
         {part(0), part(1), part(2), part(3), part(4), part(5), part(6), Bytes{0x85, 0x00}, part(7)}, 0x01, nullptr,
         nullptr, {}},
        {"ids out of order",
         {part(0), part(1), part(2), part(3), part(4), part(5), part(6), subjectUid, issuerUid}, 0x05, nullptr, "f0",
         {}},
    };
    for (const auto& c : cases) {
        for (bool copy : {true, false}) {
            Bytes in = tbsOf(c.parts);
            RTBSCertificate tbs;
            ASSERT_EQ(decode(tbs, in, copy), 0) << c.what << chain(tbs);
            EXPECT_EQ(tbs.getBitMask(), c.mask) << c.what;
            EXPECT_EQ(tbs.getVersion(), (c.mask & 0x01) ? 2 : 0) << c.what;
            EXPECT_EQ(hexOf(tbs.getIssuerUniqueID()), c.issuerId ? c.issuerId : "") << c.what;
            EXPECT_EQ(tbs.getErrorCode(), c.issuerId ? 0 : 1) << c.what;
            EXPECT_EQ(hexOf(tbs.getSubjectUniqueID()), c.subjectId ? c.subjectId : "") << c.what;
            EXPECT_EQ(tbs.getErrorCode(), c.subjectId ? 0 : 1) << c.what;
            EXPECT_EQ(hexOf(tbs.toASN1Object()), hexOf(c.written.empty() ? in : tbsOf(c.written))) << c.what;
        }
    }
    RTBSCertificate fresh;
    fresh.getIssuerUniqueID();
    EXPECT_NE(chain(fresh).find("RTBSCertificate::getIssuerUniqueID-m_issuerUniqueID(1),"), std::string::npos);
}

TEST_F(CertParts, SerialNumberGettersAndSetters) {
    struct Case {
        const char* content;
        const char* withoutSign;
        const char* whole;
        long asInt;  // -1 with error code 1 when it does not fit
    } cases[] = {
        {"008f12", "8f12", "008f12", 0x8F12},
        {"00", "00", "00", 0},
        {"7f", "7f", "7f", 0x7F},
        {"0080", "80", "0080", 0x80},
        {"7fffffff", "7fffffff", "7fffffff", 0x7FFFFFFF},
        {"00ffffffff", "ffffffff", "00ffffffff", -1},
        {"0102030405", "0102030405", "0102030405", -1},
        {"0102030405060708090a0b0c0d0e0f10", "0102030405060708090a0b0c0d0e0f10", "0102030405060708090a0b0c0d0e0f10", -1},
    };
    for (const auto& c : cases) {
        std::vector<Bytes> parts = s_tbsParts;
        parts[1] = tlv(0x02, qxtest::fromHex(c.content));
        RTBSCertificate tbs;
        ASSERT_EQ(decode(tbs, tbsOf(parts)), 0);
        EXPECT_EQ(hexOf(tbs.getSerialNumber(false)), c.withoutSign);
        EXPECT_EQ(hexOf(tbs.getSerialNumber(true)), c.whole);
        EXPECT_EQ(tbs.getIntSerialNumber(), c.asInt) << c.content;
        EXPECT_EQ(tbs.getErrorCode(), c.asInt == -1 ? 1 : 0) << c.content;
        if (c.asInt == -1) {
            EXPECT_NE(chain(tbs).find("RTBSCertificate::getIntSerialNumber-m_serialNumber(1),"), std::string::npos);
        }
    }
    RTBSCertificate tbs;
    ASSERT_EQ(decode(tbs, s_top[0]), 0);
    B514Q::ByteString magnitude = bsOf({0x8F, 0x12});
    EXPECT_EQ(tbs.setSerialNumber(magnitude), 0);
    EXPECT_EQ(hexOf(tbs.getSerialNumber(true)), "008f12");
    B514Q::ByteString none;
    EXPECT_EQ(tbs.setSerialNumber(none), 1) << "nothing to store is a failure";
    EXPECT_NE(chain(tbs).find("RTBSCertificate::setSerialNumber-m_serialNumber(1),"), std::string::npos);
    EXPECT_EQ(hexOf(tbs.getSerialNumber(true)), "008f12") << "the serial stays";
    EXPECT_EQ(tbs.setSerialNumber(-2L), 0);
    EXPECT_EQ(hexOf(tbs.getSerialNumber(true)), "fe");
    EXPECT_EQ(tbs.getIntSerialNumber(), -2);
    EXPECT_EQ(tbs.getErrorCode(), 0);
}

TEST_F(CertParts, VersionSetter) {
    RTBSCertificate tbs;
    ASSERT_EQ(decode(tbs, tbsOf({part(1), part(2), part(3), part(4), part(5), part(6)})), 0);
    EXPECT_EQ(tbs.getBitMask(), 0);
    tbs.setVersion(0);
    EXPECT_EQ(tbs.getBitMask(), 0x01);
    Bytes written = bytesOf(tbs.toASN1Object());
    EXPECT_EQ(hexOf(written), hexOf(tbsOf({Bytes{0xA0, 0x03, 0x02, 0x01, 0x00}, part(1), part(2), part(3), part(4),
                                           part(5), part(6)})));
    // decoding a v1 TBSCertificate again resets the version to 0, bit clear
    tbs.setVersion(2);
    ASSERT_EQ(decode(tbs, tbsOf({part(1), part(2), part(3), part(4), part(5), part(6)})), 0);
    EXPECT_EQ(tbs.getVersion(), 0);
    EXPECT_EQ(tbs.getBitMask(), 0);
    // a fresh record has no version field
    RTBSCertificate fresh;
    EXPECT_EQ(fresh.getVersion(), 0);
    EXPECT_EQ(fresh.getErrorCode(), 0);
}

TEST_F(CertParts, CriticalFlagOfOneIsCritical) {
    // the basic constraints extension of the certificate, critical flag 0x01
    Bytes in = s_der;
    const Bytes bcCritical = {0x06, 0x03, 0x55, 0x1D, 0x13, 0x01, 0x01, 0xFF};
    auto at = std::search(in.begin(), in.end(), bcCritical.begin(), bcCritical.end());
    ASSERT_NE(at, in.end());
    *(at + 7) = 0x01;
    RCertificate cert;
    ASSERT_EQ(decode(cert, in), 0) << chain(cert);
    RExtensions* exts = cert.getTBSCertificate()->getExtensions();
    bool seen = false;
    for (int i = 0; i < exts->count(); ++i) {
        RExtension e(exts->get(i));
        ASSERT_EQ(e.getErrorCode(), 0);
        if (std::string(static_cast<char*>(e.getExtensionID())) != "2 5 29 19") continue;
        seen = true;
        EXPECT_TRUE(e.getCritical());
        RBasicConstraints bc(e.getExtensionValue());
        EXPECT_TRUE(bc.getCA());
    }
    EXPECT_TRUE(seen);
    EXPECT_EQ(hexOf(cert.toASN1Object(false)), hexOf(in)) << "written back as read";
}

TEST_F(CertParts, BuiltThroughSettersOpensslVerifies) {
    RCertificate parsed;
    ASSERT_EQ(decode(parsed, s_der), 0);
    RTBSCertificate* src = parsed.getTBSCertificate();

    // the same certificate, field by field
    RTBSCertificate tbs;
    tbs.setVersion(2);
    B514Q::ByteString serial = src->getSerialNumber(false);
    ASSERT_EQ(tbs.setSerialNumber(serial), 0);
    ASSERT_EQ(tbs.setSignature(src->getSignature()), 0);
    ASSERT_EQ(tbs.setIssuer(src->getIssuer()), 0);
    ASSERT_EQ(tbs.setValidity(src->getValidity()), 0);
    ASSERT_EQ(tbs.setSubject(src->getSubject()), 0);
    ASSERT_EQ(tbs.setSubjectPublicKeyInfo(src->getSubjectPublicKeyInfo()), 0);
    RExtensions exts;
    ASSERT_EQ(decode(exts, bytesOf(src->getExtensions()->toASN1Object())), 0);
    ASSERT_EQ(exts.getTaggedType(), 2) << "read with its [3] wrapper";
    exts.setPrimiviteType();
    exts.clear();
    for (int i = 0; i < src->getExtensions()->count(); ++i) {
        B514Q::ByteString e = src->getExtensions()->get(i);
        ASSERT_EQ(exts.add(e), 0);
    }
    ASSERT_EQ(tbs.setExtensions(&exts), 0);
    EXPECT_EQ(tbs.getBitMask(), 0x09);
    EXPECT_EQ(hexOf(tbs.toASN1Object()), hexOf(s_top[0]));
    RCertificate same;
    ASSERT_EQ(same.setTBSCertificate(&tbs), 0);
    ASSERT_EQ(same.setSignatureAlgorithm(parsed.getSignatureAlgorithm()), 0);
    B514Q::ByteString sig = parsed.getSignature();
    ASSERT_EQ(same.setSignature(sig), 0);
    EXPECT_EQ(hexOf(same.toASN1Object(false)), hexOf(s_der));
    EXPECT_EQ(same.getOrgCert().getLength(), 0) << "never decoded";

    // a new certificate: new serial with a high first bit, a notAfter past 2049,
    // new extensions, signed with openssl over our TBSCertificate
    B514Q::ByteString newSerial = bsOf(qxtest::fromHex("8f0102030405060708090a0b0c0d0e0f101112"));
    ASSERT_EQ(tbs.setSerialNumber(newSerial), 0);
    RValidity validity;
    validity.setNotBeforeUTCTime(1700000000L);
    validity.setNotAfterUTCTime(2871763200L);  // 2061-01-01: kept as GeneralizedTime
    ASSERT_EQ(tbs.setValidity(&validity), 0);
    RBasicConstraints bc;
    bc.setCA(true);
    bc.setPathLenConstraint(2);
    RExtension bcExt;
    bcExt.setExtensionID("2 5 29 19");
    bcExt.setCritical(true);
    bcExt.setExtensionValue(bc.toASN1Object());
    RExtensions newExts;
    ASSERT_EQ(newExts.add(&bcExt), 0);
    ASSERT_EQ(tbs.setExtensions(&newExts), 0);
    B514Q::ByteString uid = bsOf({0x01, 0x02});
    ASSERT_EQ(tbs.setSubjectUniqueID(uid), 0);
    EXPECT_EQ(tbs.getBitMask(), 0x0D);
    Bytes tbsDer = bytesOf(tbs.toASN1Object());
    ASSERT_EQ(tbs.getErrorCode(), 0);
    Bytes signature = opensslSigns(tbsDer);
    ASSERT_FALSE(signature.empty());
    RCertificate made;
    ASSERT_EQ(made.setTBSCertificate(&tbs), 0);
    ASSERT_EQ(made.setSignatureAlgorithm(parsed.getSignatureAlgorithm()), 0);
    B514Q::ByteString sigBs = bsOf(signature);
    ASSERT_EQ(made.setSignature(sigBs), 0);
    Bytes madeDer = bytesOf(made.toASN1Object(false));
    ASSERT_EQ(made.getErrorCode(), 0);

    const qxtest::TempDir& d = *s_dir;
    qxtest::writeFile(d.file("made.der"), madeDer);
    std::string out;
    ASSERT_EQ(qxtest::openssl("x509 -inform DER -in " + d.file("made.der") + " -out " + d.file("made.pem"), &out), 0)
        << out;
    ASSERT_EQ(qxtest::openssl("verify -CAfile " + d.file("made.pem") + " " + d.file("made.pem"), &out), 0) << out;
    ASSERT_EQ(qxtest::openssl("x509 -in " + d.file("made.pem") + " -noout -serial -enddate -text", &out), 0) << out;
    EXPECT_NE(out.find("serial=8F0102030405060708090A0B0C0D0E0F101112"), std::string::npos) << out;
    EXPECT_NE(out.find("notAfter=Jan  1 00:00:00 2061 GMT"), std::string::npos) << out;
    EXPECT_NE(out.find("CA:TRUE, pathlen:2"), std::string::npos) << out;

    // and it reads back: kept bytes, values
    RCertificate back;
    ASSERT_EQ(decode(back, madeDer, false), 0) << chain(back);
    EXPECT_EQ(hexOf(back.getOrgCert()), hexOf(madeDer));
    EXPECT_EQ(hexOf(back.getTBSCertificate()->getSubjectUniqueID()), "0102");
    EXPECT_EQ(back.getTBSCertificate()->getValidity()->getNotAfterTime(), 2871763200L);
}

TEST_F(CertParts, CertificateUnderAnExplicitTag) {
    Bytes wrapped = tlv(0xA0, s_der);
    for (bool copy : {true, false}) {
        RCertificate cert;
        ASSERT_EQ(decode(cert, wrapped, copy), 0) << chain(cert);
        EXPECT_EQ(cert.getTaggedType(), 2);
        EXPECT_EQ(cert.getOptionTagNo(), 0);
        EXPECT_EQ(hexOf(cert.getOrgCert()), hexOf(s_der));
        EXPECT_EQ(hexOf(cert.toASN1Object(false)), hexOf(wrapped));
        EXPECT_EQ(hexOf(cert.toASN1Object(true)), hexOf(s_der));
        EXPECT_EQ(hexOf(cert.toASN1Object()), hexOf(wrapped));
    }
    RCertificate cert;
    EXPECT_EQ(decode(cert, cat({wrapped, Bytes{0x00, 0x00}})), 12);
}

TEST_F(CertParts, CertificateListAndPair) {
    RCertificate cert;
    ASSERT_EQ(decode(cert, s_der), 0);
    RPCaPubs list;
    ASSERT_EQ(list.add(&cert), 0);
    ASSERT_EQ(list.add(&cert), 0);
    EXPECT_EQ(list.count(), 2);
    EXPECT_EQ(hexOf(list.get(1)), hexOf(s_der));
    Bytes plain = seqOf({s_der, s_der});
    EXPECT_EQ(hexOf(list.toASN1Object()), hexOf(plain));
    RCertificate broken;
    EXPECT_EQ(list.add(&broken), 1);
    EXPECT_NE(chain(list).find("RPCaPubs::add-data(1),"), std::string::npos) << chain(list);
    EXPECT_EQ(list.count(), 2);

    // a caPubs field under [1]: kept, then dropped by setPrimiviteType
    Bytes tagged = tlv(0xA1, plain);
    RPCaPubs caPubs;
    ASSERT_EQ(decode(caPubs, tagged), 0);
    EXPECT_EQ(caPubs.count(), 2);
    EXPECT_EQ(hexOf(caPubs.toASN1Object()), hexOf(tagged));
    caPubs.setPrimiviteType();
    EXPECT_EQ(hexOf(caPubs.toASN1Object()), hexOf(plain));

    // the pair
    Bytes pair = seq({s_der, seqOf({s_der})});
    RCertificates certs;
    ASSERT_EQ(decode(certs, pair, false), 0) << chain(certs);
    EXPECT_EQ(hexOf(certs.getUserCertificate()->getOrgCert()), hexOf(s_der));
    EXPECT_EQ(certs.getCertificationPath()->count(), 1);
    EXPECT_EQ(hexOf(certs.toASN1Object()), hexOf(pair));
    RCertificates built;
    ASSERT_EQ(built.setUserCertificate(&cert), 0);
    RPCaPubs path;
    ASSERT_EQ(path.add(&cert), 0);
    ASSERT_EQ(built.setCertificationPath(&path), 0);
    EXPECT_EQ(hexOf(built.toASN1Object()), hexOf(pair));
    EXPECT_EQ(built.setUserCertificate(&broken), 1);

    struct Case {
        Bytes in;
        int code;
        const char* inChain;
    } cases[] = {
        {seq({s_der}), 2, "RCertificates::fromASN1Object-nCount(2),The number of components is not 2."},
        {seq({s_der, Bytes{0x31, 0x00}}), 8, "-asnSeq(8),certificationPath component is not ASN1_TAG_SEQUENCE"},
        {seq({Bytes{0x04, 0x00}, seqOf({})}), 5, "-asnSeq(5),userCertificate component is not ASN1_TAG_SEQUENCE"},
        {seq({Bytes{0x30, 0x00}, seqOf({})}), 4, "RCertificates::fromASN1Object-m_userCertificate(4),[RCertificate.cpp:"},
    };
    for (const auto& c : cases) {
        RCertificates r;
        EXPECT_EQ(decode(r, c.in), c.code);
        EXPECT_NE(chain(r).find(c.inChain), std::string::npos) << chain(r);
    }
}

}  // namespace
