// Algorithm codes and identifiers against the openssl command line: every OID
// of the code tables is the DER openssl writes for it (and, where openssl
// knows the algorithm, the one it names); every row of the code tables is
// one case; the identifiers built here are the bytes openssl's ASN.1
// generator writes for the same description, and the RSASSA-PSS identifier
// is the one openssl puts into a PSS-signed certificate.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ASN1ObjectIdentifier.h"
#include "Asn1Parse.h"
#include "PAlgorithmUtil.h"
#include "ProcessTestUtil.h"
#include "RAlgorithmIdentifier.h"
#include "TestUtil.h"
#include "VectorFile.h"

namespace {

using namespace qxproc;


std::string dotted(std::string oid) {
    for (char& c : oid)
        if (c == ' ') c = '.';
    return oid;
}

// A name usable in a test name: letters and digits, the rest as '_'.
std::string ident(const std::string& s) {
    std::string out;
    for (char c : s) out += (isalnum(static_cast<unsigned char>(c)) ? c : '_');
    return out;
}

// The chain of a failure: one entry of this class and operation, label and
// check, followed by the message.
void expectEntry(PAlgorithmUtil& u, const std::string& op, const std::string& label, int check,
                 const std::string& message) {
    const std::string info = str(u.getErrorInfo());
    EXPECT_EQ(info.rfind("[PAlgorithmUtil.cpp:", 0), 0u) << info;
    const std::string entry = "]PAlgorithmUtil::" + op + "-" + label + "(" + std::to_string(check) + ")";
    EXPECT_NE(info.find(entry), std::string::npos) << info;
    if (!message.empty()) {
        EXPECT_NE(info.find(entry + "," + message), std::string::npos) << info;
    }
}

// DER of an AlgorithmIdentifier from openssl's ASN.1 generator: the OID and,
// when given, one parameter line ("NULL", "OCTETSTRING:...", "SEQUENCE:x")
// and further config sections.
std::string opensslAlgId(const std::string& oid, const std::string& param, const std::string& sections = "") {
    qxtest::TempDir dir;
    std::string conf = "asn1=SEQUENCE:alg\n[alg]\nalgorithm=OID:" + dotted(oid) + "\n";
    if (!param.empty()) conf += "p=" + param + "\n";
    conf += sections;
    qxtest::writeFile(dir.file("a.cnf"), conf);
    std::string out;
    if (qxtest::openssl("asn1parse -genconf " + dir.file("a.cnf") + " -noout -out " + dir.file("a.der"), &out) != 0) {
        ADD_FAILURE() << out;
        return "";
    }
    return qxtest::toHex(qxtest::readFile(dir.file("a.der")));
}

std::string octetParam(const std::string& ivHex) {
    return ivHex.empty() ? "OCTETSTRING:" : "FORMAT:HEX,OCTETSTRING:" + ivHex;
}

// ---- oid2code: every row, with openssl's DER and name for the OID ----------

struct OidCase {
    const char* oid;
    int code;
    int mode;            // 0: digest or MAC, no mode
    int nullModeCheck;   // check number when the mode pointer is null
    const char* name;    // openssl's name for the OID; null when openssl has none to compare
};

const OidCase kOidCases[] = {
    {"1 3 14 3 2 26", 1011, 0, 0, "sha1"},
    {"2 16 840 1 101 3 4 2 1", 1012, 0, 0, "sha256"},
    {"2 16 840 1 101 3 4 2 3", 1014, 0, 0, "sha512"},
    {"1 2 840 113549 2 5", 1002, 0, 0, "md5"},
    {"1 2 410 200004 1 2", 1020, 0, 0, nullptr},
    {"1 3 6 1 5 5 8 1 2", 5030, 0, 0, "hmac-sha1"},
    {"1 2 840 113549 2 9", 5040, 0, 0, "hmacWithSHA256"},
    {"1 3 14 3 2 10", 5010, 0, 0, nullptr},
    {"1 3 14 3 2 6", 3000, 3, 1, "des-ecb"},
    {"1 3 14 3 2 7", 3000, 4, 2, "des-cbc"},
    {"1 3 14 3 2 8", 3000, 6, 8, "des-ofb"},
    {"1 2 410 200004 1 3", 3020, 3, 3, "seed-ecb"},
    {"1 2 410 200004 1 4", 3020, 4, 4, "seed-cbc"},
    // The toolkit's SEED-OFB identifier (openssl files this arc under CFB);
    // kept as the toolkit has always written it.
    {"1 2 410 200004 1 5", 3020, 6, 9, nullptr},
    {"1 2 840 113549 3 2", 3050, 4, 5, "rc2-cbc"},
    {"1 2 840 113549 3 7", 3011, 4, 7, "des-ede3-cbc"},
    {"1 2 410 100001 1 20", 3091, 4, 10, nullptr},
    {"1 2 410 200046 1 1 2", 3091, 4, 10, "aria-128-cbc"},
    {"1 2 410 200004 5 100 2 1", 3091, 4, 10, nullptr},
    {"1 2 410 200046 1 1 7", 3092, 4, 11, "aria-192-cbc"},
    {"1 2 410 200046 1 1 12", 3093, 4, 12, "aria-256-cbc"},
    {"2 16 840 1 101 3 4 1 2", 3110, 4, 13, "aes-128-cbc"},
    {"2 16 840 1 101 3 4 1 22", 3121, 4, 14, "aes-192-cbc"},
    {"2 16 840 1 101 3 4 1 42", 3122, 4, 15, "aes-256-cbc"},
};

class Oid2Code : public ::testing::TestWithParam<OidCase> {};

TEST_P(Oid2Code, OidIsOpensslsAndMapsToItsCode) {
    const OidCase& c = GetParam();
    qxtest::TempDir dir;
    std::string out;
    ASSERT_EQ(qxtest::openssl("asn1parse -genstr OID:" + dotted(c.oid) + " -out " + dir.file("o.der"), &out), 0) << out;
    if (c.name) {
        const std::string shown = out.substr(out.rfind(':') + 1);
        EXPECT_EQ(shown.substr(0, shown.find_last_not_of(" \r\n") + 1), c.name);
    }
    ASN1ObjectIdentifier ours;
    ASSERT_EQ(ours.setOID(c.oid), 0);
    EXPECT_EQ(hexOf(ours.toASN1Object()), qxtest::toHex(qxtest::readFile(dir.file("o.der"))));

    PAlgorithmUtil u;
    int code = -1, mode = -1;
    ASSERT_EQ(u.oid2code(c.oid, &code, &mode, 160), 0) << str(u.getErrorInfo());
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(mode, c.mode == 0 ? -1 : c.mode);  // digests and MACs leave the mode alone

    code = -1;
    const int rc = u.oid2code(c.oid, &code, nullptr, 160);
    if (c.mode == 0) {
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(code, c.code);
    } else {
        EXPECT_EQ(rc, c.nullModeCheck);
        EXPECT_EQ(code, -1);
        expectEntry(u, "oid2code", "bsAlgOid", c.nullModeCheck, "pMode is NULL.");
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, Oid2Code, ::testing::ValuesIn(kOidCases),
                         [](const ::testing::TestParamInfo<OidCase>& i) { return ident(i.param.oid); });

TEST(PAlgorithmUtil, Oid2CodeRC2NeedsVersion160AndModeFirst) {
    PAlgorithmUtil u;
    int code = -1, mode = -1;
    EXPECT_EQ(u.oid2code("1 2 840 113549 3 2", &code, &mode, 58), 6);
    expectEntry(u, "oid2code", "nParamVer", 6, "nParamVer(58) is not supported.");
    EXPECT_EQ(code, -1);
    EXPECT_EQ(mode, -1);
    // the mode pointer is tested before the version
    EXPECT_EQ(u.oid2code("1 2 840 113549 3 2", &code, nullptr, 58), 5);
    EXPECT_EQ(u.oid2code("1 2 840 113549 3 2", &code, &mode, 160), 0);
    EXPECT_EQ(code, 3050);
    EXPECT_EQ(mode, 4);
}

TEST(PAlgorithmUtil, Oid2CodeRefusesUnknownText) {
    const char* unknown[] = {"1 2 840 113549 2 2", "1.3.14.3.2.26", "1 3 14 3 2 26 ", "", "1 2 840 113549 1 1 1"};
    for (const char* oid : unknown) {
        PAlgorithmUtil u;
        int code = -1, mode = -1;
        EXPECT_EQ(u.oid2code(oid, &code, &mode, 160), 16) << oid;
        expectEntry(u, "oid2code", "nAlg", 16, std::string(oid) + " algorithm is not supported.");
        EXPECT_EQ(code, -1);
        EXPECT_EQ(mode, -1);
    }
    PAlgorithmUtil u;
    EXPECT_EQ(u.oid2code(nullptr, nullptr, nullptr, 0), 16);
}

// ---- code2oid: every row; whatever it writes, oid2code reads back ----------

struct CodeCase {
    int code;
    int mode;
    const char* oid;  // null: refused
    int check;
    const char* message;
};

const CodeCase kCodeCases[] = {
    {1002, 0, "1 2 840 113549 2 5", 0, nullptr},
    {1011, 9, "1 3 14 3 2 26", 0, nullptr},
    {1012, 4, "2 16 840 1 101 3 4 2 1", 0, nullptr},
    {1014, 3, "2 16 840 1 101 3 4 2 3", 0, nullptr},
    {1020, 6, "1 2 410 200004 1 2", 0, nullptr},
    {3000, 3, "1 3 14 3 2 6", 0, nullptr},
    {3000, 4, "1 3 14 3 2 7", 0, nullptr},
    {3000, 6, "1 3 14 3 2 8", 0, nullptr},
    {3000, 5, nullptr, 1, "The encryption mode(5) dose not supported."},
    {3020, 3, "1 2 410 200004 1 3", 0, nullptr},
    {3020, 4, "1 2 410 200004 1 4", 0, nullptr},
    {3020, 6, "1 2 410 200004 1 5", 0, nullptr},
    {3020, 1, nullptr, 2, "The encryption mode(1) dose not supported."},
    {3011, 3, "1 2 840 113549 3 7", 0, nullptr},
    {3011, 6, "1 2 840 113549 3 7", 0, nullptr},
    {3050, 3, "1 2 840 113549 3 2", 0, nullptr},
    {3050, 4, "1 2 840 113549 3 2", 0, nullptr},
    {3090, 4, "1 2 410 100001 1 20", 0, nullptr},
    {3091, 4, "1 2 410 100001 1 20", 0, nullptr},
    {3091, 3, nullptr, 5, "The encryption mode(3) dose not supported."},
    {3092, 4, "1 2 410 200046 1 1 7", 0, nullptr},
    {3092, 6, nullptr, 5, "The encryption mode(6) dose not supported."},
    {3093, 4, "1 2 410 200046 1 1 12", 0, nullptr},
    {3110, 4, "2 16 840 1 101 3 4 1 2", 0, nullptr},
    {3110, 3, nullptr, 6, "The encryption mode(3) dose not supported."},
    {3121, 4, "2 16 840 1 101 3 4 1 22", 0, nullptr},
    {3122, 4, "2 16 840 1 101 3 4 1 42", 0, nullptr},
    {3122, 6, nullptr, 6, "The encryption mode(6) dose not supported."},
    {3010, 4, nullptr, 7, "The Algorithm Code(3010) dose not supported."},
    {5030, 0, nullptr, 7, "The Algorithm Code(5030) dose not supported."},
    {5040, 0, nullptr, 7, "The Algorithm Code(5040) dose not supported."},
    {4001, 0, nullptr, 7, "The Algorithm Code(4001) dose not supported."},
    {0, 0, nullptr, 7, "The Algorithm Code(0) dose not supported."},
};

class Code2Oid : public ::testing::TestWithParam<CodeCase> {};

TEST_P(Code2Oid, WritesTheOidThatReadsBack) {
    const CodeCase& c = GetParam();
    PAlgorithmUtil u;
    B514Q::ByteString oid("unchanged");
    const int rc = u.code2oid(c.code, &oid, c.mode);
    if (!c.oid) {
        EXPECT_EQ(rc, c.check);
        EXPECT_EQ(str(oid), "unchanged");
        expectEntry(u, "code2oid", "nAlg", c.check, c.message);
        return;
    }
    ASSERT_EQ(rc, 0) << str(u.getErrorInfo());
    EXPECT_EQ(str(oid), c.oid);
    // Read back: the same algorithm, and the mode where the OID carries one.
    int code = -1, mode = -1;
    ASSERT_EQ(u.oid2code(str(oid).c_str(), &code, &mode, 160), 0) << str(u.getErrorInfo());
    EXPECT_EQ(code, c.code == 3090 ? 3091 : c.code);
    if (c.code == 3000 || c.code == 3020) {
        EXPECT_EQ(mode, c.mode);
    } else if (c.code >= 3011) {
        EXPECT_EQ(mode, 4);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, Code2Oid, ::testing::ValuesIn(kCodeCases),
                         [](const ::testing::TestParamInfo<CodeCase>& i) {
                             return "c" + std::to_string(i.param.code) + "_m" + std::to_string(i.param.mode);
                         });

TEST(PAlgorithmUtil, AriaOidsAllComeBackAsOne) {
    for (const char* oid : {"1 2 410 100001 1 20", "1 2 410 200046 1 1 2", "1 2 410 200004 5 100 2 1"}) {
        PAlgorithmUtil u;
        int code = 0, mode = 0;
        ASSERT_EQ(u.oid2code(oid, &code, &mode, 0), 0);
        B514Q::ByteString back;
        ASSERT_EQ(u.code2oid(code, &back, mode), 0);
        EXPECT_EQ(str(back), "1 2 410 100001 1 20") << oid;
    }
}

// ---- digest identifiers ------------------------------------------------------

struct HashIdCase {
    const char* oid;
    int code;  // 0: refused with 2
};

const HashIdCase kHashIdCases[] = {
    {"1 3 14 3 2 26", 1011}, {"2 16 840 1 101 3 4 2 1", 1012}, {"2 16 840 1 101 3 4 2 3", 1014},
    {"1 2 840 113549 2 5", 1002}, {"1 2 410 200004 1 2", 1020}, {"1 2 840 113549 2 2", 0},
    {"2 16 840 1 101 3 4 2 2", 0}, {"1 2 840 113549 1 1 5", 0},
};

class ParseHashAlgID : public ::testing::TestWithParam<HashIdCase> {};

TEST_P(ParseHashAlgID, MapsTheFiveDigests) {
    const HashIdCase& c = GetParam();
    RAlgorithmIdentifier id;
    ASSERT_EQ(id.setAlgorithm(c.oid, true), 0);
    PAlgorithmUtil u;
    int code = -1;
    if (c.code) {
        ASSERT_EQ(u.parseHashAlgID(&id, &code), 0);
        EXPECT_EQ(code, c.code);
    } else {
        EXPECT_EQ(u.parseHashAlgID(&id, &code), 2);
        EXPECT_EQ(code, -1);
        expectEntry(u, "parseHashAlgID", "bsHashAlg", 2, std::string(c.oid) + " is not supported hash algorithm.");
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, ParseHashAlgID, ::testing::ValuesIn(kHashIdCases),
                         [](const ::testing::TestParamInfo<HashIdCase>& i) { return ident(i.param.oid); });

TEST(PAlgorithmUtil, ParseHashAlgIDRecordFailureIsCheck1) {
    PAlgorithmUtil u;
    RAlgorithmIdentifier empty;  // no OID to read
    int code = -1;
    EXPECT_EQ(u.parseHashAlgID(&empty, &code), 1);
    expectEntry(u, "parseHashAlgID", "pHashAlgID", 1, "");
    EXPECT_NE(str(u.getErrorInfo()).find("RAlgorithmIdentifier::getAlgorithm"), std::string::npos);
    EXPECT_EQ(u.parseHashAlgID(nullptr, &code), 1);
    EXPECT_EQ(u.getHashAlgFromSignAlg(&empty, &code), 1);
    expectEntry(u, "getHashAlgFromSignAlg", "pSignAlgID", 1, "");
    EXPECT_EQ(code, -1);
}

// makeDigestAlgID (text): openssl's bytes for the same identifier.
struct DigestTextCase {
    const char* oid;
    const char* param;  // openssl generator line; "" absent; null: refused with 3
};

const DigestTextCase kDigestTextCases[] = {
    {"1 2 840 113549 2 2", "NULL"},        {"1 2 840 113549 2 5", "NULL"},  {"1 3 14 3 2 26", ""},
    {"1 2 410 200004 1 2", ""},            {"2 16 840 1 101 3 4 2 1", ""},  {"2 16 840 1 101 3 4 2 3", ""},
    {"1 2 410 200004 1 25", ""},           {"2 16 840 1 101 3 4 2 2", nullptr}, {"1 3 14 3 2 7", nullptr},
};

class MakeDigestAlgIDText : public ::testing::TestWithParam<DigestTextCase> {};

TEST_P(MakeDigestAlgIDText, BuildsOpensslsBytes) {
    const DigestTextCase& c = GetParam();
    PAlgorithmUtil u;
    RAlgorithmIdentifier id;
    B514Q::ByteString oid(c.oid);
    if (!c.param) {
        EXPECT_EQ(u.makeDigestAlgID(oid, &id), 3);
        expectEntry(u, "makeDigestAlgID", "bsAlg", 3, "Digest Algorithm(" + std::string(c.oid) + ") dose not support.");
        return;
    }
    ASSERT_EQ(u.makeDigestAlgID(oid, &id), 0) << str(u.getErrorInfo());
    EXPECT_EQ(hexOf(id.toASN1Object()), opensslAlgId(c.oid, c.param));
}

INSTANTIATE_TEST_SUITE_P(Rows, MakeDigestAlgIDText, ::testing::ValuesIn(kDigestTextCases),
                         [](const ::testing::TestParamInfo<DigestTextCase>& i) { return ident(i.param.oid); });

struct DigestCodeCase {
    int code;
    const char* oid;    // null: refused with 10
    const char* param;
};

const DigestCodeCase kDigestCodeCases[] = {
    {1002, "1 2 840 113549 2 5", "NULL"}, {1011, "1 3 14 3 2 26", ""}, {1012, "2 16 840 1 101 3 4 2 1", ""},
    {1014, "2 16 840 1 101 3 4 2 3", ""}, {1020, "1 2 410 200004 1 2", ""}, {1000, nullptr, nullptr},
    {5030, nullptr, nullptr},             {3000, nullptr, nullptr},
};

class MakeDigestAlgIDCode : public ::testing::TestWithParam<DigestCodeCase> {};

TEST_P(MakeDigestAlgIDCode, BuildsOpensslsBytes) {
    const DigestCodeCase& c = GetParam();
    PAlgorithmUtil u;
    RAlgorithmIdentifier id;
    if (!c.oid) {
        EXPECT_EQ(u.makeDigestAlgID(c.code, &id), 10);
        expectEntry(u, "makeDigestAlgID", "nAlg", 10, "nAlg (" + std::to_string(c.code) + ") is unknown algorithm code.");
        return;
    }
    ASSERT_EQ(u.makeDigestAlgID(c.code, &id), 0) << str(u.getErrorInfo());
    EXPECT_EQ(hexOf(id.toASN1Object()), opensslAlgId(c.oid, c.param));
    // and the identifier reads back as the same code
    int back = 0;
    ASSERT_EQ(u.parseHashAlgID(&id, &back), 0);
    EXPECT_EQ(back, c.code);
}

INSTANTIATE_TEST_SUITE_P(Rows, MakeDigestAlgIDCode, ::testing::ValuesIn(kDigestCodeCases),
                         [](const ::testing::TestParamInfo<DigestCodeCase>& i) {
                             return "c" + std::to_string(i.param.code);
                         });

TEST(PAlgorithmUtil, IdentifierFillingKeepsParametersAlreadyHeld) {
    PAlgorithmUtil u;
    RAlgorithmIdentifier id;
    B514Q::ByteString kept = bsHex("0403010203");
    id.setParameters(kept);
    ASSERT_EQ(u.makeDigestAlgID(1011, &id), 0);
    EXPECT_EQ(hexOf(id.toASN1Object()), "300c06052b0e03021a0403010203");
    EXPECT_EQ(u.makeDigestAlgID(1011, nullptr), 1);
    EXPECT_EQ(u.makeDigestAlgID(1012, nullptr), 6);
}

// ---- makeSymmetricAlgID --------------------------------------------------------

struct SymCase {
    int code;
    int mode;
    const char* iv;
    const char* oid;   // null: refused
    bool rc2;          // RC2-CBC-Parameter instead of an OCTET STRING
    int check;
    const char* label;
    const char* message;
};

const char kIv8[] = "0001020304050607";
const char kIv16[] = "000102030405060708090a0b0c0d0e0f";

const SymCase kSymCases[] = {
    {3000, 4, kIv8, "1 3 14 3 2 7", false, 0, nullptr, nullptr},
    {3000, 3, "", "1 3 14 3 2 6", false, 0, nullptr, nullptr},
    {3000, 6, kIv8, "1 3 14 3 2 8", false, 0, nullptr, nullptr},
    {3000, 5, kIv8, nullptr, false, 1, "pAlgOID", "The nMode(5) is not supported."},
    {3020, 4, kIv16, "1 2 410 200004 1 4", false, 0, nullptr, nullptr},
    {3020, 3, kIv16, "1 2 410 200004 1 3", false, 0, nullptr, nullptr},
    {3020, 6, kIv16, "1 2 410 200004 1 5", false, 0, nullptr, nullptr},
    {3020, 2, kIv16, nullptr, false, 2, "pAlgOID", "The nMode(2) is not supported."},
    {3011, 4, kIv8, "1 2 840 113549 3 7", false, 0, nullptr, nullptr},
    {3011, 3, kIv8, "1 2 840 113549 3 7", false, 0, nullptr, nullptr},
    {3050, 4, kIv8, "1 2 840 113549 3 2", true, 0, nullptr, nullptr},
    {3050, 4, "00010203040506", nullptr, true, 3, "rc2CBCParameter", "iv's length must be 8."},
    {3090, 4, kIv16, "1 2 410 100001 1 20", false, 0, nullptr, nullptr},
    {3091, 4, kIv16, "1 2 410 100001 1 20", false, 0, nullptr, nullptr},
    {3092, 4, kIv16, "1 2 410 200046 1 1 7", false, 0, nullptr, nullptr},
    {3093, 4, kIv16, "1 2 410 200046 1 1 12", false, 0, nullptr, nullptr},
    {3093, 3, kIv16, nullptr, false, 6, "pAlgOID", "The nMode(3) does not supported."},
    {3110, 4, kIv16, "2 16 840 1 101 3 4 1 2", false, 0, nullptr, nullptr},
    {3121, 4, kIv16, "2 16 840 1 101 3 4 1 22", false, 0, nullptr, nullptr},
    {3122, 4, kIv16, "2 16 840 1 101 3 4 1 42", false, 0, nullptr, nullptr},
    {3122, 6, kIv16, nullptr, false, 7, "pAlgOID", "The nMode(6) does not supported."},
    {3010, 4, kIv8, nullptr, false, 8, "nAlg", "nAlg (3010) is unknown algorithm code."},
    {1011, 4, kIv8, nullptr, false, 8, "nAlg", "nAlg (1011) is unknown algorithm code."},
};

class MakeSymmetricAlgID : public ::testing::TestWithParam<SymCase> {};

TEST_P(MakeSymmetricAlgID, BuildsOpensslsBytesAndReadsBack) {
    const SymCase& c = GetParam();
    PAlgorithmUtil u;
    RAlgorithmIdentifier id;
    B514Q::ByteString iv = bsHex(c.iv);
    const int rc = u.makeSymmetricAlgID(c.code, c.mode, iv, &id);
    if (!c.oid) {
        EXPECT_EQ(rc, c.check);
        expectEntry(u, "makeSymmetricAlgID", c.label, c.check, "");
        EXPECT_NE(str(u.getErrorInfo()).find(c.message), std::string::npos) << str(u.getErrorInfo());
        EXPECT_EQ(id.getBitMask(), 0);
        return;
    }
    ASSERT_EQ(rc, 0) << str(u.getErrorInfo());
    const std::string expected =
        c.rc2 ? opensslAlgId(c.oid, "SEQUENCE:rc2",
                             std::string("[rc2]\nv=INTEGER:160\niv=FORMAT:HEX,OCTETSTRING:") + c.iv + "\n")
              : opensslAlgId(c.oid, octetParam(c.iv));
    EXPECT_EQ(hexOf(id.toASN1Object()), expected);
    // the identifier written is one the toolkit reads
    int code = -1, mode = -1;
    B514Q::ByteString oid = id.getAlgorithm();
    ASSERT_EQ(u.oid2code(str(oid).c_str(), &code, &mode, 160), 0) << str(u.getErrorInfo());
    EXPECT_EQ(code, c.code == 3090 ? 3091 : c.code);
}

INSTANTIATE_TEST_SUITE_P(Rows, MakeSymmetricAlgID, ::testing::ValuesIn(kSymCases),
                         [](const ::testing::TestParamInfo<MakeSymmetricAlgID::ParamType>& i) {
                             return "c" + std::to_string(i.param.code) + "_m" + std::to_string(i.param.mode) +
                                    (i.param.oid ? "" : "_refused");
                         });

TEST(PAlgorithmUtil, MakeSymmetricAlgIDEmptyIvInEcb) {
    PAlgorithmUtil u;
    RAlgorithmIdentifier id;
    B514Q::ByteString none;
    ASSERT_EQ(u.makeSymmetricAlgID(3000, 3, none, &id), 0);
    EXPECT_EQ(str(id.getAlgorithm()), "1 3 14 3 2 6");
    EXPECT_EQ(hexOf(id.getParameters()), "0400");
    EXPECT_EQ(u.makeSymmetricAlgID(3000, 3, none, nullptr), 9);
}

// ---- signature algorithms ------------------------------------------------------

struct SignHashCase {
    const char* oid;
    int hash;  // 0: refused with 2
};

const SignHashCase kSignHashCases[] = {
    {"1 2 840 113549 1 1 5", 1011},  {"1 2 840 10045 4 1", 1011},     {"1 2 410 200004 1 9", 1011},
    {"1 2 410 200004 1 23", 1011},   {"1 2 840 10040 4 3", 1011},     {"1 2 840 113549 1 1 4", 1002},
    {"1 2 410 200004 1 8", 1020},    {"1 2 410 200004 1 22", 1020},   {"1 2 410 200004 1 100 4 1", 1020},
    {"1 2 410 200004 1 20", 1020},   {"1 2 840 113549 1 1 11", 1012}, {"1 2 840 10045 4 3 2", 1012},
    {"1 2 410 200004 1 38", 1012},   {"1 2 840 113549 1 1 13", 1014}, {"1 2 840 113549 1 1 10", 0},
    {"1 2 840 113549 1 1 1", 0},     {"1 2 840 113549 1 1 12", 0},
};

class GetHashAlgFromSignAlg : public ::testing::TestWithParam<SignHashCase> {};

TEST_P(GetHashAlgFromSignAlg, MapsEverySignatureRow) {
    const SignHashCase& c = GetParam();
    RAlgorithmIdentifier id;
    ASSERT_EQ(id.setAlgorithm(c.oid, true), 0);
    PAlgorithmUtil u;
    int hash = -1;
    if (c.hash) {
        ASSERT_EQ(u.getHashAlgFromSignAlg(&id, &hash), 0);
        EXPECT_EQ(hash, c.hash);
    } else {
        EXPECT_EQ(u.getHashAlgFromSignAlg(&id, &hash), 2);
        EXPECT_EQ(hash, -1);
        expectEntry(u, "getHashAlgFromSignAlg", "bsSignature", 2,
                    "The " + std::string(c.oid) + " signature algorithm is not supported.");
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, GetHashAlgFromSignAlg, ::testing::ValuesIn(kSignHashCases),
                         [](const ::testing::TestParamInfo<SignHashCase>& i) { return ident(i.param.oid); });

// makeSignAlgID and makeDigestEncAlgID: key OID and hash to the identifier,
// its bytes from openssl's generator.
enum class Params { None, Null, PssSha1, PssSha256 };

struct SignIdCase {
    const char* keyOid;
    int hash;
    const char* signOid;  // null: refused
    Params params;
    int check;
    const char* label;
};

const char kRsa[] = "1 2 840 113549 1 1 1";
const char kPss[] = "1 2 840 113549 1 1 10";
const char kKcdsa[] = "1 2 410 200004 1 1";
const char kKcdsa1[] = "1 2 410 200004 1 21";

const char kPssSha256Sections[] =
    "[pss]\nh=EXPLICIT:0,SEQUENCE:sha256\nm=EXPLICIT:1,SEQUENCE:mgf\ns=EXPLICIT:2,INTEGER:32\n"
    "[sha256]\na=OID:sha256\np=NULL\n[mgf]\na=OID:mgf1\np=SEQUENCE:sha256\n";

std::string expectedSignId(const SignIdCase& c) {
    switch (c.params) {
        case Params::None:
            return opensslAlgId(c.signOid, "");
        case Params::Null:
            return opensslAlgId(c.signOid, "NULL");
        case Params::PssSha1:
            return opensslAlgId(c.signOid, "SEQUENCE:pss", "[pss]\n");
        case Params::PssSha256:
            return opensslAlgId(c.signOid, "SEQUENCE:pss", kPssSha256Sections);
    }
    return "";
}

const SignIdCase kSignIdCases[] = {
    {kRsa, 1002, "1 2 840 113549 1 1 4", Params::Null, 0, nullptr},
    {kRsa, 1011, "1 2 840 113549 1 1 5", Params::Null, 0, nullptr},
    {kRsa, 1012, "1 2 840 113549 1 1 11", Params::Null, 0, nullptr},
    {kRsa, 1014, "1 2 840 113549 1 1 13", Params::Null, 0, nullptr},
    {kRsa, 1020, "1 2 410 200004 1 20", Params::Null, 0, nullptr},
    {kRsa, 3000, nullptr, Params::None, 1, "nHashAlg"},
    {kPss, 1011, kPss, Params::PssSha1, 0, nullptr},
    {kPss, 1012, kPss, Params::PssSha256, 0, nullptr},
    {kPss, 1014, nullptr, Params::None, 2, "nHashAlg"},
    {kKcdsa, 1011, "1 2 410 200004 1 9", Params::None, 0, nullptr},
    {kKcdsa, 1020, "1 2 410 200004 1 8", Params::None, 0, nullptr},
    {kKcdsa, 1012, nullptr, Params::None, 5, "nHashAlg"},
    {kKcdsa1, 1012, "1 2 410 200004 1 38", Params::None, 0, nullptr},
    {kKcdsa1, 1020, "1 2 410 200004 1 22", Params::None, 0, nullptr},
    {kKcdsa1, 1011, "1 2 410 200004 1 23", Params::None, 0, nullptr},
    {kKcdsa1, 1002, nullptr, Params::None, 7, "nHashAlg"},
    {"1 2 840 10045 2 1", 1012, nullptr, Params::None, 17, "bsAlg"},
};

std::string signIdName(const SignIdCase& c) {
    return ident(c.keyOid) + "_h" + std::to_string(c.hash);
}

// One row through makeSignAlgID or makeDigestEncAlgID.
void checkKeyAlgID(const SignIdCase& c, bool digestEnc) {
    PAlgorithmUtil u;
    RAlgorithmIdentifier id;
    B514Q::ByteString key(c.keyOid);
    const char* op = digestEnc ? "makeDigestEncAlgID" : "makeSignAlgID";
    const int rc = digestEnc ? u.makeDigestEncAlgID(key, c.hash, &id) : u.makeSignAlgID(key, c.hash, &id);
    if (!c.signOid) {
        EXPECT_EQ(rc, c.check);
        expectEntry(u, op, c.label, c.check, "");
        EXPECT_EQ(id.getBitMask(), 0);  // nothing written by a refusal
        return;
    }
    ASSERT_EQ(rc, 0) << str(u.getErrorInfo());
    EXPECT_EQ(hexOf(id.toASN1Object()), expectedSignId(c));
    // every signature OID written gives back its hash, except RSASSA-PSS
    if (digestEnc) return;
    int hash = -1;
    EXPECT_EQ(u.getHashAlgFromSignAlg(&id, &hash), c.keyOid == kPss ? 2 : 0);
    if (c.keyOid != kPss) {
        EXPECT_EQ(hash, c.hash);
    }
}

class MakeSignAlgID : public ::testing::TestWithParam<SignIdCase> {};

TEST_P(MakeSignAlgID, BuildsOpensslsBytes) { checkKeyAlgID(GetParam(), false); }

INSTANTIATE_TEST_SUITE_P(Rows, MakeSignAlgID, ::testing::ValuesIn(kSignIdCases),
                         [](const ::testing::TestParamInfo<SignIdCase>& i) { return signIdName(i.param); });

const SignIdCase kDigestEncCases[] = {
    {kRsa, 1011, kRsa, Params::Null, 0, nullptr},
    {kRsa, 1014, kRsa, Params::Null, 0, nullptr},
    {kRsa, 3000, kRsa, Params::Null, 0, nullptr},  // the hash is not looked at
    {kPss, 1011, kPss, Params::PssSha1, 0, nullptr},
    {kPss, 1012, kPss, Params::PssSha256, 0, nullptr},
    {kPss, 1020, nullptr, Params::None, 2, "nHashAlg"},
    {kKcdsa, 1011, "1 2 410 200004 1 9", Params::None, 0, nullptr},
    {kKcdsa, 1020, "1 2 410 200004 1 8", Params::None, 0, nullptr},
    {kKcdsa, 1012, nullptr, Params::None, 4, "nHashAlg"},
    {kKcdsa1, 1012, "1 2 410 200004 1 38", Params::None, 0, nullptr},
    {kKcdsa1, 1020, "1 2 410 200004 1 22", Params::None, 0, nullptr},
    {kKcdsa1, 1011, "1 2 410 200004 1 23", Params::None, 0, nullptr},
    {kKcdsa1, 1014, nullptr, Params::None, 6, "nHashAlg"},
    {"1 2 840 10040 4 1", 1011, nullptr, Params::None, 16, "bsAlg"},
};

class MakeDigestEncAlgID : public ::testing::TestWithParam<SignIdCase> {};

TEST_P(MakeDigestEncAlgID, BuildsOpensslsBytes) { checkKeyAlgID(GetParam(), true); }

INSTANTIATE_TEST_SUITE_P(Rows, MakeDigestEncAlgID, ::testing::ValuesIn(kDigestEncCases),
                         [](const ::testing::TestParamInfo<SignIdCase>& i) { return signIdName(i.param); });

TEST(PAlgorithmUtil, SignAlgIDMessages) {
    PAlgorithmUtil u;
    RAlgorithmIdentifier id;
    B514Q::ByteString rsa(kRsa), pss(kPss), kcdsa(kKcdsa), ec("1 2 840 10045 2 1");
    EXPECT_EQ(u.makeSignAlgID(rsa, 3000, &id), 1);
    expectEntry(u, "makeSignAlgID", "nHashAlg", 1, "The Hash Algorithm(3000) is not supported.");
    EXPECT_EQ(u.makeSignAlgID(pss, 1014, &id), 2);
    expectEntry(u, "makeSignAlgID", "nHashAlg", 2, "The RSA PSS With Hash Algorithm(1014) dose not supported.");
    EXPECT_EQ(u.makeSignAlgID(kcdsa, 1012, &id), 5);
    expectEntry(u, "makeSignAlgID", "nHashAlg", 5, "The Hash Algorithm(1012) is not support.");
    EXPECT_EQ(u.makeSignAlgID(ec, 1012, &id), 17);
    expectEntry(u, "makeSignAlgID", "bsAlg", 17, "ASymmetric Algorithm(1 2 840 10045 2 1) dose not support.");
    EXPECT_EQ(u.makeDigestEncAlgID(kcdsa, 1012, &id), 4);
    expectEntry(u, "makeDigestEncAlgID", "nHashAlg", 4, "The Hash Algorithm(1012) dose not support.");
    EXPECT_EQ(u.makeDigestEncAlgID(ec, 1012, &id), 16);
    expectEntry(u, "makeDigestEncAlgID", "bsAlg", 16, "ASymmetric Algorithm(1 2 840 10045 2 1) dose not support.");
    EXPECT_EQ(id.getBitMask(), 0);  // nothing written by a refusal
    EXPECT_EQ(u.makeSignAlgID(rsa, 1011, nullptr), 18);
    EXPECT_EQ(u.makeDigestEncAlgID(rsa, 1011, nullptr), 17);
}

// The PSS identifier is the signatureAlgorithm openssl writes into a
// certificate signed with RSASSA-PSS, SHA-256 and a 32-octet salt, and the
// SHA-1 one equals openssl's for SHA-1 with the default salt.
struct PssCertCase {
    const char* name;
    const char* opts;
    int hash;
};

class PssLikeOpenssl : public ::testing::TestWithParam<PssCertCase> {};

TEST_P(PssLikeOpenssl, SignatureAlgorithmOfACertificate) {
    const PssCertCase& c = GetParam();
    qxtest::TempDir dir;
    std::string out;
    ASSERT_EQ(qxtest::openssl("req -x509 -newkey rsa:2048 -nodes -keyout " + dir.file("k.pem") +
                                  " -subj /CN=pss -days 2 -sigopt rsa_padding_mode:pss " + c.opts + " -outform DER -out " +
                                  dir.file("c.der"),
                              &out),
              0)
        << out;
    std::vector<uint8_t> cert = qxtest::readFile(dir.file("c.der"));
    std::vector<qxtest::ParsedElem> elems = qxtest::asn1parse(dir.file("c.der"));
    std::vector<const qxtest::ParsedElem*> top;
    for (const auto& e : elems)
        if (e.depth == 1) top.push_back(&e);
    ASSERT_EQ(top.size(), 3u);
    const std::string certAlg = qxtest::toHex(top[1]->tlv(cert));

    PAlgorithmUtil u;
    B514Q::ByteString pss(kPss);
    RAlgorithmIdentifier signAlg, digestEncAlg;
    ASSERT_EQ(u.makeSignAlgID(pss, c.hash, &signAlg), 0) << str(u.getErrorInfo());
    EXPECT_EQ(hexOf(signAlg.toASN1Object()), certAlg);
    ASSERT_EQ(u.makeDigestEncAlgID(pss, c.hash, &digestEncAlg), 0);
    EXPECT_EQ(hexOf(digestEncAlg.toASN1Object()), certAlg);
    ASSERT_EQ(qxtest::openssl("x509 -inform DER -in " + dir.file("c.der") + " -noout -text", &out), 0) << out;
    EXPECT_NE(out.find("Signature Algorithm: rsassaPss"), std::string::npos) << out;
}

const PssCertCase kPssCertCases[] = {
    {"SHA256_salt32", "-sigopt rsa_pss_saltlen:32 -sha256", 1012},
    {"SHA1_salt20", "-sigopt rsa_pss_saltlen:20 -sha1", 1011},
};

INSTANTIATE_TEST_SUITE_P(Certs, PssLikeOpenssl, ::testing::ValuesIn(kPssCertCases),
                         [](const ::testing::TestParamInfo<PssCertCase>& i) { return std::string(i.param.name); });

// ---- makeRSASignAlg: every key and hash, with and without PSS ------------------

struct RsaSignCase {
    int key;
    int hash;
    int sign;  // 0: refused with 1
    int pss;   // 0: refused with 2 (when sign is not 0)
};

const RsaSignCase kRsaSignCases[] = {
    {4001, 1002, 7001, 0}, {4001, 1011, 7011, 7060}, {4001, 1012, 7070, 7062}, {4001, 1014, 0, 0},
    {4001, 1020, 0, 0},    {4002, 1002, 7002, 0},    {4002, 1011, 7012, 7061}, {4002, 1012, 7071, 7063},
    {4002, 1014, 7078, 0}, {4002, 1020, 0, 0},       {4010, 1011, 0, 0},       {4011, 1012, 0, 0},
};

class MakeRSASignAlg : public ::testing::TestWithParam<RsaSignCase> {};

TEST_P(MakeRSASignAlg, PicksTheCode) {
    const RsaSignCase& c = GetParam();
    for (bool pss : {false, true}) {
        PAlgorithmUtil u;
        int sign = -1;
        const int rc = u.makeRSASignAlg(c.key, c.hash, pss, &sign);
        if (c.sign == 0) {
            EXPECT_EQ(rc, 1);
            expectEntry(u, "makeRSASignAlg", "nSignAlg", 1,
                        "The Hash(" + std::to_string(c.hash) + ") with RSA(" + std::to_string(c.key) +
                            ") is not supported.");
            EXPECT_EQ(sign, -1);
        } else if (pss && c.pss == 0) {
            EXPECT_EQ(rc, 2);
            expectEntry(u, "makeRSASignAlg", "nKeyAlgo", 2,
                        "The PSS for RSA(" + std::to_string(c.sign) + ") is not supported.");
            EXPECT_EQ(sign, -1);
        } else {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(sign, pss ? c.pss : c.sign);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, MakeRSASignAlg, ::testing::ValuesIn(kRsaSignCases),
                         [](const ::testing::TestParamInfo<RsaSignCase>& i) {
                             return "k" + std::to_string(i.param.key) + "_h" + std::to_string(i.param.hash);
                         });

}  // namespace
