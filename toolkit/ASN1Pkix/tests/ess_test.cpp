// Signing-certificate attribute values made by the openssl command line
// (CAdES signatures and time-stamp tokens, committed by data/make_ess.sh): the
// values decode by copy and by reference and re-encode byte for byte, certHash
// equals `openssl dgst` of the certificate, the IssuerSerial names its issuer
// and serial; the same values built with the setters equal openssl's bytes.
// Then the edge cases of the three records and of ESSCertIDv2.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ByteStringHex.h"
#include "CaseName.h"
#include "ErrorChain.h"
#include "RCertificate.h"
#include "RESSCertID.h"
#include "RESSCertIDv2.h"
#include "RGeneralName.h"
#include "RGeneralNames.h"
#include "RIssuerSerial.h"
#include "RSigningCertificate.h"
#include "TestUtil.h"

namespace {

using qxtest::bsHex;
using qxtest::bsOf;
using qxtest::hexOf;
using qxtest::textOf;

const std::string kData = std::string(QX_TEST_DATA_DIR) + "/ess/";

// `openssl dgst -<alg> -binary` of a file, as hex.
std::string dgstOf(const std::string& alg, const std::string& path) {
    std::string out;
    qxtest::runCommand("openssl dgst -" + alg + " -binary " + path + " | od -An -tx1 | tr -d ' \\n'", &out);
    return out;
}

struct EssCase {
    const char* name;
    int version;          // 1: ESSCertID, 2: ESSCertIDv2
    const char* hashAlg;  // openssl dgst name
    bool algNamed;        // ESSCertIDv2 names its hash algorithm
    const char* algOid;
    int certs;
    bool issuerSerial;  // the time-stamp tokens name the certificate by its hash alone
};
void PrintTo(const EssCase& c, std::ostream* os) { *os << c.name; }

const EssCase kCases[] = {
    {"cades_sha1", 1, "sha1", false, "1 3 14 3 2 26", 1, true},
    {"cades_sha256", 2, "sha256", false, "2 16 840 1 101 3 4 2 1", 1, true},
    {"cades_sha384", 2, "sha384", true, "2 16 840 1 101 3 4 2 2", 1, true},
    {"ts_sha1", 1, "sha1", false, "1 3 14 3 2 26", 1, false},
    {"ts_sha256", 2, "sha256", false, "2 16 840 1 101 3 4 2 1", 1, false},
    {"ts_sha512", 2, "sha512", true, "2 16 840 1 101 3 4 2 3", 1, false},
    {"ts_chain", 1, "sha1", false, "1 3 14 3 2 26", 2, false},
};

class OpensslSigningCertificate : public ::testing::TestWithParam<EssCase> {};

TEST_P(OpensslSigningCertificate, ReadsAndReencodes) {
    const EssCase& c = GetParam();
    B514Q::ByteString der = bsOf(qxtest::readFile(kData + c.name + ".der"));
    ASSERT_GT(der.getLength(), 0);
    const std::string signerPath = kData + c.name + "_signer.der";
    B514Q::ByteString signerDer = bsOf(qxtest::readFile(signerPath));
    RCertificate signer(signerDer);
    ASSERT_EQ(signer.getErrorCode(), 0);
    const std::string issuerName = hexOf(signer.getTBSCertificate()->getIssuer()->toASN1Object());
    const std::string serial = hexOf(signer.getTBSCertificate()->getSerialNumber(false));

    for (bool copy : {true, false}) {
        SCOPED_TRACE(copy ? "copy" : "reference");
        std::vector<uint8_t> buf = qxtest::vecOf(der);
        RSigningCertificate sc;
        ASSERT_EQ(sc.fromASN1Object(buf.data(), static_cast<int>(buf.size()), copy), 0) << textOf(sc.getErrorInfo());
        EXPECT_EQ(sc.getBitMask(), 0);
        ASSERT_EQ(sc.getCertsCnt(), c.certs);
        unsigned char* p = nullptr;
        int n = 0;
        ASSERT_EQ(sc.getCert(0, &p, &n), 0);
        if (!copy) {
            // Until the record is first encoded, a view into the caller's buffer.
            EXPECT_GE(p, buf.data());
            EXPECT_LE(p + n, buf.data() + buf.size());
        }
        EXPECT_EQ(hexOf(sc.toASN1Object()), hexOf(der));
        EXPECT_EQ(sc.getCert(c.certs, &p, &n), 2);
        B514Q::ByteString first = sc.getCert(0);
        EXPECT_EQ(sc.getCert(c.certs).getLength(), 0);

        B514Q::ByteString hash;
        RIssuerSerial* is = nullptr;
        RESSCertID v1;
        RESSCertIDv2 v2;
        if (c.version == 1) {
            ASSERT_EQ(v1.fromASN1Object(first.getBuffer(), static_cast<int>(first.getLength()), copy), 0);
            EXPECT_EQ(hexOf(v1.toASN1Object()), hexOf(first));
            EXPECT_EQ(v1.getBitMask(), c.issuerSerial ? 1 : 0);
            hash = v1.getCertHash();
            is = v1.getIssuerSerial();
        } else {
            ASSERT_EQ(v2.fromASN1Object(first.getBuffer(), static_cast<int>(first.getLength()), copy), 0)
                << textOf(v2.getErrorInfo());
            EXPECT_EQ(hexOf(v2.toASN1Object()), hexOf(first));
            EXPECT_EQ(v2.getBitMask(), (c.algNamed ? 1 : 0) | (c.issuerSerial ? 2 : 0));
            EXPECT_EQ(textOf(v2.getHashAlgorithm()->getAlgorithm()), c.algOid);
            hash = v2.getCertHash();
            is = v2.getIssuerSerial();
            // The version-1 reader takes a v2 value only without the algorithm.
            RESSCertID asV1;
            EXPECT_EQ(asV1.fromASN1Object(first), c.algNamed ? 5 : 0);
        }
        EXPECT_EQ(hexOf(hash), dgstOf(c.hashAlg, signerPath));
        if (!c.issuerSerial) continue;
        ASSERT_EQ(is->getIssuer()->count(), 1);
        RGeneralName gn(is->getIssuer()->get(0));
        ASSERT_EQ(gn.getErrorCode(), 0);
        EXPECT_EQ(gn.getBitMask(), RGeneralName::CHOICE_DIRECTORYNAME);
        EXPECT_NE(hexOf(gn.getDirectoryName()).find(issuerName), std::string::npos);
        EXPECT_EQ(hexOf(is->getSerialNumber()), serial);
        EXPECT_EQ(is->getErrorCode(), 0);
        EXPECT_EQ(is->getBitMask(), 0);

    }
    if (c.certs > 1) {
        RSigningCertificate sc(der);
        RESSCertID ca(sc.getCert(1));
        ASSERT_EQ(ca.getErrorCode(), 0);
        EXPECT_EQ(hexOf(ca.getCertHash()), dgstOf("sha1", kData + c.name + "_ca.der"));
    }
}

// The value built from the signer's certificate with the setters is the one
// openssl wrote.
TEST_P(OpensslSigningCertificate, BuiltEqualsOpenssls) {
    const EssCase& c = GetParam();
    B514Q::ByteString der = bsOf(qxtest::readFile(kData + c.name + ".der"));
    const std::string signerPath = kData + c.name + "_signer.der";
    B514Q::ByteString signerDer = bsOf(qxtest::readFile(signerPath));
    RCertificate signer(signerDer);
    ASSERT_EQ(signer.getErrorCode(), 0);

    RGeneralName dirName;
    ASSERT_EQ(dirName.setDirectoryName(signer.getTBSCertificate()->getIssuer()), 0);
    RGeneralNames names;
    ASSERT_EQ(names.add(&dirName), 0);
    RIssuerSerial is;
    ASSERT_EQ(is.setIssuer(&names), 0);
    ASSERT_EQ(is.setSerialNumber(signer.getTBSCertificate()->getSerialNumber(false)), 0);
    B514Q::ByteString hash = qxtest::bsHex(dgstOf(c.hashAlg, signerPath));

    RSigningCertificate sc;
    if (c.version == 1) {
        RESSCertID id;
        id.setCertHash(hash);
        if (c.issuerSerial) {
            ASSERT_EQ(id.setIssuerSerial(&is), 0);
        }
        ASSERT_EQ(sc.addCert(&id), 0);
        if (c.certs > 1) {
            RESSCertID ca;
            B514Q::ByteString caHash = bsHex(dgstOf("sha1", kData + c.name + "_ca.der"));
            ca.setCertHash(caHash);
            // openssl names the chain's other certificates by issuer and serial too.
            B514Q::ByteString caDer = bsOf(qxtest::readFile(kData + c.name + "_ca.der"));
            RCertificate caCert(caDer);
            RGeneralName caName;
            ASSERT_EQ(caName.setDirectoryName(caCert.getTBSCertificate()->getIssuer()), 0);
            RGeneralNames caNames;
            ASSERT_EQ(caNames.add(&caName), 0);
            RIssuerSerial caIs;
            ASSERT_EQ(caIs.setIssuer(&caNames), 0);
            caIs.setSerialNumber(caCert.getTBSCertificate()->getSerialNumber(false));
            ASSERT_EQ(ca.setIssuerSerial(&caIs), 0);
            ASSERT_EQ(sc.addCert(&ca), 0);
        }
    } else {
        RESSCertIDv2 id;
        RAlgorithmIdentifier alg;
        ASSERT_EQ(alg.setAlgorithm(c.algOid, true), 0);
        ASSERT_EQ(id.setHashAlgorithm(&alg), 0);
        EXPECT_EQ(id.getBitMask(), c.algNamed ? 1 : 0);
        id.setCertHash(hash);
        if (c.issuerSerial) {
            ASSERT_EQ(id.setIssuerSerial(&is), 0);
        }
        ASSERT_EQ(sc.addCert(&id), 0);
    }
    EXPECT_EQ(hexOf(sc.toASN1Object()), hexOf(der));
    EXPECT_EQ(sc.getErrorCode(), 0);
}

INSTANTIATE_TEST_SUITE_P(Committed, OpensslSigningCertificate, ::testing::ValuesIn(kCases), qxtest::ByName());

// ----------------------------------------------------------------------------
// Edge cases.

struct Decoded {
    const char* name;
    const char* record;
    const char* hex;
    int code;
    int bits;
    const char* chainPart;  // for a failure
};
void PrintTo(const Decoded& c, std::ostream* os) { *os << c.name; }

const Decoded kDecoded[] = {
    {"sc_empty_list", "RSigningCertificate", "30023000", 0, 0, ""},
    {"sc_empty", "RSigningCertificate", "3000", 2, 0, "-asnSeq(2),At least 1 components are required."},
    {"sc_int_second", "RSigningCertificate", "3005" "3000" "020101", 0, 0, ""},
    {"sc_policies", "RSigningCertificate", "3004" "3000" "3000", 0, 1, ""},
    {"sc_octets_first", "RSigningCertificate", "30020400", 5, 0, "certs component is not ASN1_TAG_SEQUENCE."},
    {"id_hash_only", "RESSCertID", "30060404deadbeef", 0, 0, ""},
    {"id_v2_named_alg", "RESSCertID", "3011300b0609608648016503040202" "0402abcd", 5, 0,
     "-asnSeq(5),certHash component is not ASN1_TAG_OCTETSTRING."},
    {"id_second_not_seq", "RESSCertID", "30070402abcd020101", 0, 0, ""},
    {"id_empty", "RESSCertID", "3000", 2, 0, "-nCount(2),At least 1 component is required."},
    {"id_bad_issuer_serial", "RESSCertID", "30080402abcd30020400", 7, 0, "-m_issuerSerial(7),"},
    {"v2_named", "RESSCertIDv2", "3011300b0609608648016503040202" "0402abcd", 0, 1, ""},
    {"v2_default", "RESSCertIDv2", "30040402abcd", 0, 0, ""},
    {"v2_empty_alg", "RESSCertIDv2", "3002" "3000", 4, 0, "-m_hashAlgorithm(4),"},
    {"is_issuer_only", "RIssuerSerial", "30023000", 2, 0, "-nCount(2),At least 2 component is required."},
    {"is_uid", "RIssuerSerial", "3009" "3000" "020101" "03020001", 0, 1, ""},
    {"is_octet_third", "RIssuerSerial", "3009" "3000" "020101" "04020001", 0, 0, ""},
    {"is_serial_octets", "RIssuerSerial", "3005" "3000" "040101", 8, 0, "serialNumber is not ASN1_TAG_INTEGER."},
    {"is_issuer_int", "RIssuerSerial", "3006" "020101" "020101", 5, 0, "issuer is not ASN1_TAG_SEQUENCE."},
};

class EssDecoded : public ::testing::TestWithParam<Decoded> {};

TEST_P(EssDecoded, CodeBitsAndReencoding) {
    const Decoded& c = GetParam();
    B514Q::ByteString in = bsHex(c.hex);
    auto check = [&](auto& r) {
        const int rc = r.fromASN1Object(in);
        const std::string chain = qxtest::noLines(r.getErrorInfo());
        EXPECT_EQ(rc, c.code) << chain;
        if (c.code != 0) {
            EXPECT_NE(chain.find(c.chainPart), std::string::npos) << chain;
            return;
        }
        EXPECT_EQ(r.getBitMask(), c.bits);
        EXPECT_EQ(hexOf(r.toASN1Object()), hexOf(in));
    };
    const std::string rec = c.record;
    if (rec == "RSigningCertificate") {
        RSigningCertificate r;
        check(r);
        if (c.code == 0 && std::string(c.name) == "sc_empty_list") {
            EXPECT_EQ(r.getCertsCnt(), 0);
        }
    } else if (rec == "RESSCertID") {
        RESSCertID r;
        check(r);
    } else if (rec == "RESSCertIDv2") {
        RESSCertIDv2 r;
        check(r);
    } else {
        RIssuerSerial r;
        check(r);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, EssDecoded, ::testing::ValuesIn(kDecoded), qxtest::ByName());

TEST(IssuerSerialRecord, SerialNumbers) {
    struct Case {
        const char* der;
        const char* got;
        int code;
    } cases[] = {{"3006300002 02ff7f", "7f", 1},
                 {"3006300002 020080", "80", 0},
                 {"30053000 020100", "00", 0},
                 {"3006300002 028001", "8001", 1}};
    for (const auto& c : cases) {
        B514Q::ByteString in = bsHex(c.der);
        RIssuerSerial is(in);
        ASSERT_EQ(is.getErrorCode(), 0) << c.der;
        EXPECT_EQ(hexOf(is.getSerialNumber()), c.got) << c.der;
        EXPECT_EQ(is.getErrorCode(), c.code) << c.der;
        if (c.code) {
            EXPECT_NE(textOf(is.getErrorInfo()).find("SerialNumber is negative."), std::string::npos);
        }
    }
    B514Q::ByteString five = bsHex("3009" "3000" "02050102030405");
    RIssuerSerial big(five);
    EXPECT_EQ(big.getIntSerialNumber(), 0);
    RIssuerSerial built;
    B514Q::ByteString octets = bsHex("8001");
    EXPECT_EQ(built.setSerialNumber(octets), 0);
    RGeneralNames names;
    ASSERT_EQ(built.setIssuer(&names), 0);
    EXPECT_EQ(hexOf(built.toASN1Object()), "3007" "3000" "0203008001");
    built.getIssuerUID();
    EXPECT_EQ(built.getErrorCode(), 1);
    B514Q::ByteString uid = bsHex("a5");
    built.setIssuerUID(uid);
    EXPECT_EQ(built.getBitMask(), 1);
    EXPECT_EQ(hexOf(built.getIssuerUID()), "a5");
    EXPECT_EQ(built.getErrorCode(), 0);
    EXPECT_EQ(hexOf(built.toASN1Object()), "300b" "3000" "0203008001" "030200a5");
}

TEST(SigningCertificateRecord, ListsAndPolicies) {
    RSigningCertificate sc;
    RESSCertID id;
    B514Q::ByteString hash = bsHex("0102");
    id.setCertHash(hash);
    ASSERT_EQ(sc.addCert(&id), 0);
    EXPECT_EQ(sc.getBitMask(), 0);
    EXPECT_EQ(hexOf(sc.getCerts()), "3006" "30040402" "0102");
    RPolicyInformation policy;
    B514Q::ByteString policyOid = qxtest::bsText("1 2 3 4");
    ASSERT_EQ(policy.setPolicyIdentifier(policyOid), 0);
    ASSERT_EQ(sc.addPolicy(&policy), 0);
    EXPECT_EQ(sc.getBitMask(), 1);
    EXPECT_EQ(sc.getPoliciesCnt(), 1);
    EXPECT_EQ(hexOf(sc.getPolicy(0)), "3005" "06032a0304");
    EXPECT_EQ(hexOf(sc.toASN1Object()), "3011" "3006300404020102" "3007" "3005" "06032a0304");
    RSigningCertificate back(sc.toASN1Object());
    ASSERT_EQ(back.getErrorCode(), 0);
    EXPECT_EQ(back.getBitMask(), 1);
    EXPECT_EQ(sc.addCert(static_cast<RESSCertID*>(nullptr)), 1);
}

TEST(EssCertIdV2Record, DefaultAlgorithmIsSha256) {
    RESSCertIDv2 id;
    EXPECT_EQ(textOf(id.getHashAlgorithm()->getAlgorithm()), "2 16 840 1 101 3 4 2 1");
    B514Q::ByteString hash = bsHex("abcd");
    id.setCertHash(hash);
    EXPECT_EQ(hexOf(id.toASN1Object()), "30040402abcd");
    // A named SHA-256 read from the wire is written back as read.
    B514Q::ByteString named = bsHex("3013300d06096086480165030402010500" "0402abcd");
    RESSCertIDv2 back(named);
    ASSERT_EQ(back.getErrorCode(), 0) << textOf(back.getErrorInfo());
    EXPECT_EQ(back.getBitMask(), 1);
    EXPECT_EQ(hexOf(back.toASN1Object()), hexOf(named));
}

}  // namespace
