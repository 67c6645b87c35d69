// The virtual-ID exports against values made without the toolkit: the
// certificates whose subjectAltName carries identifyData are made by
// `openssl x509 -extfile` (QXProcess/tests/data/make_certs.sh, vid.txt holds
// IDN, R and the virtualID); the once hashed value is `openssl asn1parse
// -genconf` of the hash input digested by `openssl dgst -sha256`; keys that
// carry R are assembled by `openssl asn1parse -genconf` around the key of
// `openssl rsa -traditional`.
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ApiTestUtil.h"
#include "ByteStringHex.h"
#include "KeyTestUtil.h"
#include "QXToolkit.h"
#include "QXToolkitContext.h"
#include "TestUtil.h"

using apitest::bin;
using apitest::Context;
using apitest::errorTextUtf8;
using keytest::Out;

namespace {

// Checks the virtual-ID exports end to end: holder() supplies the expected fields, and the openssl
// helpers recompute hashes or assemble key files in temporary directories. The tests turn that hex
// or text into raw bytes, hand it to the exports through BINSTR structures, and compare the return
// code, the error text and the output bytes. The once hashed value links the tests, since the hash
// export produces it and the verify export accepts it in place of R when no IDN is given. The last
// test runs the same calls under a debug log and searches the log for the values used.
std::string certData(const std::string& name) {
    return std::string(QX_SOURCE_DIR) + "/toolkit/QXProcess/tests/data/certs/" + name;
}

// Returns raw bytes, so DER files and binary digests with zero bytes keep their full length.
std::string fileText(const std::string& path) {
    const std::vector<uint8_t> v = qxtest::readFile(path);
    return std::string(v.begin(), v.end());
}

// Takes two digits per byte, so "0a0b" gives the bytes 0x0a and 0x0b. The bound i + 1 < size drops
// an odd last digit, and std::stoi throws when a pair starts with something that is not a hex
// digit.
std::string unhex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

using qxtest::hexOf;

// idn, r, virtualid of the holder of vid.der.
std::map<std::string, std::string> holder() {
    std::map<std::string, std::string> m;
    std::istringstream lines(fileText(certData("vid.txt")));
    std::string line;
    while (std::getline(lines, line)) {
        // Splits at the first '=', so a value may itself contain that sign. Lines without one are
        // skipped, and of two lines with the same name the later wins. The tests read the map with
        // at(), which throws if a name is absent.
        const size_t eq = line.find('=');
        if (eq != std::string::npos) m[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return m;
}

// SHA-256 of the DER hash input { PrintableString idn, BIT STRING r }, by openssl.
std::string opensslHashOfIdnR(const std::string& idn, const std::string& rHex) {
    qxtest::TempDir dir;
    // FORMAT:HEX makes openssl read R as hex digits, which is why the caller passes hex and not
    // raw octets. The IDN is pasted in as plain text, so it must hold no character with a meaning
    // in openssl configuration files, such as '$' or '#'.
    qxtest::writeFile(dir.file("hc.cnf"), "asn1 = SEQUENCE:hc\n[hc]\nidn = PRINTABLESTRING:" + idn +
                                              "\nrn = FORMAT:HEX,BITSTRING:" + rHex + "\n");
    std::string out;
    // EXPECT and not ASSERT, because gtest's ASSERT macros need a function returning void; after a
    // failure the remaining steps still run.
    EXPECT_EQ(qxtest::openssl("asn1parse -genconf " + qxtest::shq(dir.file("hc.cnf")) + " -noout -out " +
                                  qxtest::shq(dir.file("hc.der")),
                              &out),
              0)
        << out;
    // With -binary the file holds the 32 raw digest octets and not a line of hex text, so it can
    // serve directly as the random argument of a verification.
    EXPECT_EQ(qxtest::openssl("dgst -sha256 -binary -out " + qxtest::shq(dir.file("h1")) + " " +
                                  qxtest::shq(dir.file("hc.der")),
                              &out),
              0)
        << out;
    // The file is read into the return value before dir is destroyed at the end of the scope.
    return fileText(dir.file("h1"));
}

// A PrivateKeyInfo of vid.key.pem with one randomNum attribute per value.
std::string keyWithRandoms(const std::vector<std::string>& rHexes) {
    qxtest::TempDir dir;
    std::string out;
    // The -traditional switch yields the bare RSAPrivateKey structure, which is what the OCTET
    // STRING of a PrivateKeyInfo has to contain. A PKCS#8 key here would end up wrapped twice.
    EXPECT_EQ(qxtest::openssl("rsa -in " + qxtest::shq(certData("vid.key.pem")) + " -traditional -outform DER -out " +
                                  qxtest::shq(dir.file("rsa.der")),
                              &out),
              0)
        << out;
    std::string cnf = "asn1 = SEQUENCE:pki\n[pki]\nversion = INTEGER:0\nalg = SEQUENCE:alg\nkey = FORMAT:HEX,OCTETSTRING:" +
                      hexOf(fileText(dir.file("rsa.der"))) + "\n";
    // SEQUENCE under the [0] tag: openssl would sort a SET, the order written is what counts.
    if (!rHexes.empty()) cnf += "attrs = IMPLICIT:0,SEQUENCE:attrs\n";
    cnf += "[alg]\noid = OID:rsaEncryption\nnull = NULL\n";
    // For an empty list no attribute field is written at all, and the structure ends behind the
    // key. This is the input for the case where no random value can be found.
    if (!rHexes.empty()) {
        cnf += "[attrs]\n";
        // All entries of [attrs] must be written before the first [r0] header, since a
        // configuration section ends where the next one begins. For two values this loop writes
        // "a0 = SEQUENCE:r0" and "a1 = SEQUENCE:r1"; the loop after it then adds the sections r0,
        // v0, r1 and v1.
        for (size_t i = 0; i < rHexes.size(); ++i) cnf += "a" + std::to_string(i) + " = SEQUENCE:r" + std::to_string(i) + "\n";
        for (size_t i = 0; i < rHexes.size(); ++i) {
            // Each attribute is a SEQUENCE of the type OID and a SET that holds one BIT STRING.
            cnf += "[r" + std::to_string(i) + "]\ntype = OID:1.2.410.200004.10.1.1.3\nvalues = SET:v" +
                   std::to_string(i) + "\n[v" + std::to_string(i) + "]\nv = FORMAT:HEX,BITSTRING:" + rHexes[i] + "\n";
        }
    }
    qxtest::writeFile(dir.file("k.cnf"), cnf);
    EXPECT_EQ(qxtest::openssl("asn1parse -genconf " + qxtest::shq(dir.file("k.cnf")) + " -noout -out " +
                                  qxtest::shq(dir.file("k.der")),
                              &out),
              0)
        << out;
    // openssl takes it as a private key: the assembly is a PrivateKeyInfo.
    EXPECT_EQ(qxtest::openssl("pkey -inform DER -in " + qxtest::shq(dir.file("k.der")) + " -noout", &out), 0) << out;
    return fileText(dir.file("k.der"));
}

// The fields random and idn are selectors which the test body turns into bytes. An empty cert
// means no certificate, "junk" means five bytes made in the test, and anything else is a fixture
// file name.
struct VerifyCase {
    const char* name;
    const char* cert;
    const char* random;  // "r", "hash" (the once hashed value), "r19" or "none"
    const char* idn;     // "holder", "other", "hangul" or "none"
    unsigned int code;
};

// A null IDN changes how the random argument is read: it is then taken as the once hashed value.
// So "hash" with "none" succeeds, while "r" with "none" gives 3502, because the raw R is compared
// as if it were already hashed. A certificate without the needed information gives 3501 in both
// modes.
const VerifyCase kVerifyCases[] = {
    {"HolderIdnAndR", "vid.der", "r", "holder", 0},
    {"OneDigitChanged", "vid.der", "r", "other", 3502},
    {"NoIdentifyData", "ca.der", "r", "holder", 3501},
    {"IdentifyDataWithoutVid", "vidnoinfo.der", "r", "holder", 3501},
    {"HashedValueNoIdn", "vid.der", "hash", "none", 0},
    {"RWithoutIdn", "vid.der", "r", "none", 3502},
    {"HashedValueNoIdentifyData", "ca.der", "hash", "none", 3501},
    {"NotPrintableIdn", "vid.der", "r", "hangul", 1500},
    {"ShortR", "vid.der", "r19", "holder", 3502},
    {"NoRandom", "vid.der", "none", "holder", 1004},
    {"NoCertificate", "", "r", "holder", 1004},
    {"NotACertificate", "junk", "r", "holder", 1500},
};

class VidVerify : public ::testing::TestWithParam<VerifyCase> {};

TEST_P(VidVerify, Code) {
    const VerifyCase& c = GetParam();
    const std::map<std::string, std::string> h = holder();
    const std::string r = unhex(h.at("r"));
    // The junk bytes are complete DER, a SEQUENCE of three bytes holding the INTEGER 1, but they
    // are not a certificate.
    std::string cert = std::string(c.cert) == "junk" ? std::string("\x30\x03\x02\x01\x01", 5)
                       : c.cert[0] ? fileText(certData(c.cert))
                                   : std::string();
    std::string random;
    if (std::string(c.random) == "r") random = r;
    // One octet below the minimum of 20 that the hash export enforces. Verification answers 3502
    // here, whereas QXTK_VID_HashOfIDN_R answers 1500 for the same length.
    if (std::string(c.random) == "r19") random = r.substr(0, 19);
    if (std::string(c.random) == "hash") random = opensslHashOfIdnR(h.at("idn"), h.at("r"));
    std::string idn;
    if (std::string(c.idn) == "holder") idn = h.at("idn");
    // Keeps the first 12 characters and picks a last one that is sure to differ: 8 if the IDN ends
    // in 7, otherwise 7. With an IDN of 13 characters just the final one changes.
    if (std::string(c.idn) == "other") idn = h.at("idn").substr(0, 12) + (h.at("idn").back() == '7' ? "8" : "7");
    // These bytes are all above 0x7f, outside the character set of PrintableString, so the hash
    // input cannot be encoded.
    if (std::string(c.idn) == "hangul") idn = "\xc8\xab\xb1\xe6\xb5\xbf";  // code page 949
    Context ctx;
    BINSTR certBin = bin(cert), randomBin = bin(random);
    // An empty string stands for "no IDN" and is passed as a null pointer; otherwise &idn[0] gives
    // a writable, zero-terminated buffer.
    EXPECT_EQ(QXTK_VID_Verify(ctx.h, &certBin, &randomBin, idn.empty() ? nullptr : &idn[0]), c.code)
        << errorTextUtf8(ctx.h);
    if (c.code == 3502) {
        EXPECT_NE(errorTextUtf8(ctx.h).find("인증서 소유자가 아닙니다."), std::string::npos);
    }
    if (c.code == 3501) {
        EXPECT_NE(errorTextUtf8(ctx.h).find("본인확인 정보가 없습니다."), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, VidVerify, ::testing::ValuesIn(kVerifyCases),
                         [](const ::testing::TestParamInfo<VerifyCase>& i) { return std::string(i.param.name); });

TEST(VidHashOfIdnR, AgreesWithOpensslAndVerifies) {
    const std::map<std::string, std::string> h = holder();
    std::string cert = fileText(certData("vid.der")), r = unhex(h.at("r")), idn = h.at("idn");
    Context ctx;
    BINSTR certBin = bin(cert), rBin = bin(r);
    Out hash;
    // ASSERT, since the comparisons below mean nothing without a hash.
    ASSERT_EQ(QXTK_VID_HashOfIDN_R(ctx.h, &certBin, &rBin, &idn[0], &hash.b), 0u) << errorTextUtf8(ctx.h);
    const std::string want = opensslHashOfIdnR(idn, h.at("r"));
    EXPECT_EQ(hexOf(hash.s()), hexOf(want));
    // virtualID = H(HashOfIDN_R)
    qxtest::TempDir dir;
    // The raw hash is written to the file, not its hex form, because the virtual ID is the digest
    // of the 32 octets themselves.
    qxtest::writeFile(dir.file("h1"), want);
    std::string out;
    ASSERT_EQ(qxtest::openssl("dgst -sha256 -r " + qxtest::shq(dir.file("h1")), &out), 0);
    // The -r output starts with the digest in lower-case hex, 64 digits for 32 octets, followed by
    // the file name. The value in vid.txt therefore has to be in lower case too.
    EXPECT_EQ(out.substr(0, 64), h.at("virtualid"));
    // 20 octets are enough; 19 are not.
    std::string r20 = r.substr(0, 20), r19 = r.substr(0, 19);
    BINSTR r20Bin = bin(r20), r19Bin = bin(r19);
    Out h20, h19;
    EXPECT_EQ(QXTK_VID_HashOfIDN_R(ctx.h, &certBin, &r20Bin, &idn[0], &h20.b), 0u) << errorTextUtf8(ctx.h);
    // The helper takes hex, so 20 octets are the first 40 digits.
    EXPECT_EQ(hexOf(h20.s()), hexOf(opensslHashOfIdnR(idn, h.at("r").substr(0, 40))));
    EXPECT_EQ(QXTK_VID_HashOfIDN_R(ctx.h, &certBin, &r19Bin, &idn[0], &h19.b), 1500u);
    EXPECT_NE(errorTextUtf8(ctx.h).find("The RandomNum's lenth is more or equal than 20."), std::string::npos);
    // A refused call leaves no buffer in the output structure.
    EXPECT_EQ(h19.b.data, nullptr);
}

// Each call spoils one argument and keeps the others valid, so the code and the text can only stem
// from that argument.
TEST(VidHashOfIdnR, ArgumentsAndCertificates) {
    const std::map<std::string, std::string> h = holder();
    std::string cert = fileText(certData("vid.der")), ca = fileText(certData("ca.der")), r = unhex(h.at("r"));
    std::string idn = h.at("idn"), empty;
    Context ctx;
    BINSTR certBin = bin(cert), caBin = bin(ca), rBin = bin(r), emptyBin = bin(empty);
    Out out;
    // A BINSTR of an empty string is reported as a missing certificate.
    EXPECT_EQ(QXTK_VID_HashOfIDN_R(ctx.h, &emptyBin, &rBin, &idn[0], &out.b), 1004u);
    EXPECT_NE(errorTextUtf8(ctx.h).find("인증서를 지정해 주세요."), std::string::npos);
    EXPECT_EQ(QXTK_VID_HashOfIDN_R(ctx.h, &certBin, nullptr, &idn[0], &out.b), 1004u);
    EXPECT_NE(errorTextUtf8(ctx.h).find("랜덤값을 지정해 주세요."), std::string::npos);
    EXPECT_EQ(QXTK_VID_HashOfIDN_R(ctx.h, &certBin, &rBin, nullptr, &out.b), 1004u);
    EXPECT_NE(errorTextUtf8(ctx.h).find("(IDN)를 지정해 주세요."), std::string::npos);
    EXPECT_EQ(QXTK_VID_HashOfIDN_R(ctx.h, &certBin, &rBin, &idn[0], nullptr), 1004u);
    EXPECT_NE(errorTextUtf8(ctx.h).find("pHash의 포인터가 NULL입니다."), std::string::npos);
    // The hash export looks into the certificate as well: without the needed information it fails,
    // even though the IDN and R are good.
    EXPECT_EQ(QXTK_VID_HashOfIDN_R(ctx.h, &caBin, &rBin, &idn[0], &out.b), 3501u);
    // Without a context there is nowhere to read an error text from, so only the code is checked.
    EXPECT_EQ(QXTK_VID_HashOfIDN_R(nullptr, &certBin, &rBin, &idn[0], &out.b), 1001u);
}

TEST(VidRandomFromPriKey, ReadsTheLastRandomAndLeavesTheKey) {
    // The first value is 40 digits 'a', that is 20 octets of 0xaa; the second has 20 different
    // octets, so a reversed or shifted copy would show.
    const std::string r1 = std::string(40, 'a'), r2 = "0102030405060708090a0b0c0d0e0f1011121314";
    std::string one = keyWithRandoms({r1}), two = keyWithRandoms({r1, r2}), none = keyWithRandoms({});
    Context ctx;
    BINSTR oneBin = bin(one), twoBin = bin(two), noneBin = bin(none);
    // Copied before the calls to show that the caller's key bytes are left as they were.
    const std::string before = two;
    Out a, b, c;
    ASSERT_EQ(QXTK_VID_GetRandomFromPriKey(ctx.h, &oneBin, &a.b), 0u) << errorTextUtf8(ctx.h);
    EXPECT_EQ(hexOf(a.s()), r1);
    ASSERT_EQ(QXTK_VID_GetRandomFromPriKey(ctx.h, &twoBin, &b.b), 0u) << errorTextUtf8(ctx.h);
    // With two attributes the later one is returned, which is why the assembly must preserve their
    // order.
    EXPECT_EQ(hexOf(b.s()), r2);
    EXPECT_EQ(two, before);
    EXPECT_EQ(QXTK_VID_GetRandomFromPriKey(ctx.h, &noneBin, &c.b), 3500u);
    EXPECT_NE(errorTextUtf8(ctx.h).find("개인키에 랜덤정보가 없습니다."), std::string::npos);
    EXPECT_EQ(c.b.data, nullptr);
    std::string junk("\x30\x03\x02\x01\x01", 5), empty;
    BINSTR junkBin = bin(junk), emptyBin = bin(empty);
    // A structure that is no private key gives 2000, apart from 3500 for a readable key without
    // the attribute.
    EXPECT_EQ(QXTK_VID_GetRandomFromPriKey(ctx.h, &junkBin, &c.b), 2000u);
    EXPECT_NE(errorTextUtf8(ctx.h).find("잘못된 개인키 형식입니다."), std::string::npos);
    EXPECT_EQ(QXTK_VID_GetRandomFromPriKey(ctx.h, &emptyBin, &c.b), 1004u);
    EXPECT_NE(errorTextUtf8(ctx.h).find("개인키를 지정해 주세요."), std::string::npos);
    EXPECT_EQ(QXTK_VID_GetRandomFromPriKey(ctx.h, &oneBin, nullptr), 1004u);
    EXPECT_NE(errorTextUtf8(ctx.h).find("pRandom의 포인터가 NULL입니다."), std::string::npos);
}

// IDN, R and the hashed value reach the log by length only.
TEST(VidLog, SecretsByLengthOnly) {
    const std::map<std::string, std::string> h = holder();
    // The debug level makes the log as talkative as this test needs, and the key carries the same
    // R as the holder, so one list of secrets covers all the calls.
    Context ctx("[LOG_INFO]\nLOG_LEVEL=DEBUG\nLOG_TYPE=FILE\n");
    std::string cert = fileText(certData("vid.der")), r = unhex(h.at("r")), idn = h.at("idn");
    std::string key = keyWithRandoms({h.at("r")});
    BINSTR certBin = bin(cert), rBin = bin(r), keyBin = bin(key);
    Out hash, random;
    ASSERT_EQ(QXTK_VID_HashOfIDN_R(ctx.h, &certBin, &rBin, &idn[0], &hash.b), 0u);
    ASSERT_EQ(QXTK_VID_Verify(ctx.h, &certBin, &rBin, &idn[0]), 0u);
    // Copies the structure and not the bytes: the buffer is still the one in hash, which has to
    // live until the call is done.
    BINSTR hashBin = hash.b;
    ASSERT_EQ(QXTK_VID_Verify(ctx.h, &certBin, &hashBin, nullptr), 0u);
    ASSERT_EQ(QXTK_VID_GetRandomFromPriKey(ctx.h, &keyBin, &random.b), 0u);
    std::string log;
    qxtest::runCommand("cat " + qxtest::shq(ctx.dir.path()) + "/*.log 2>/dev/null", &log);
    // An empty log would pass the search for secrets trivially. This check and the one for a known
    // line prove that the calls did write to it.
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.find("getVirtualID HashAlg = 1012"), std::string::npos);
    auto upper = [](std::string s) {
        // The cast to unsigned char is needed because std::toupper is undefined for negative
        // values.
        for (char& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        return s;
    };
    // For R and the hash the first 32 upper-case digits are searched, so a dump of only their
    // first 16 octets is found too.
    for (const std::string& secret : {h.at("idn"), upper(h.at("r")).substr(0, 32), upper(hexOf(hash.s())).substr(0, 32)})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
}

}  // namespace
