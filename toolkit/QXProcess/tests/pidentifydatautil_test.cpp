// Identify data and virtual IDs: the VID against a hand computation in
// python3 hashlib from the definition (HashContent DER, digested twice) and
// against openssl asn1parse -genconf with openssl dgst; the certificate
// checks on openssl-made certificates whose subjectAltName carries
// identifyData; the real name against iconv; the EncryptedVID opened by
// openssl pkeyutl and one assembled by openssl opened here; the refusals.
#include "PIdentifyDataUtil.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "CaseName.h"
#include "CertFixtures.h"
#include "ErrorChain.h"
#include "ProcessTestUtil.h"
#include "QXHash.h"
#include "ULog.h"

namespace {

using qxcert::certBs;
using qxcert::cp949;
using qxcert::fixtureVid;
using qxcert::certPath;
using qxproc::bsHex;
using qxproc::bsOf;
using qxproc::hexOf;
using qxproc::str;

// idn, r, virtualid and realname (UTF-8) of the fixture certificate.

B514Q::ByteString bsText(const std::string& s) { return qxtest::bsText(s); }

// The definition, by hand: HashContent ::= SEQUENCE { idn PrintableString,
// randomNum BIT STRING }, digested once (h1) and again (h2), and the DER VID
// { hashAlg (NULL parameters for MD5 only), [0] EXPLICIT OCTET STRING h2 }.
const char kPyVid[] = R"PY(
import sys, hashlib
def der(tag, body):
    n = len(body)
    if n < 0x80:
        head = bytes([n])
    else:
        b = n.to_bytes((n.bit_length() + 7) // 8, "big")
        head = bytes([0x80 | len(b)]) + b
    return bytes([tag]) + head + body
name, idn, r = sys.argv[1], sys.argv[2].encode(), bytes.fromhex(sys.argv[3])
oids = {"md5": "2a864886f70d0205", "sha1": "2b0e03021a", "sha256": "608648016503040201",
        "sha512": "608648016503040203"}
hc = der(0x30, der(0x13, idn) + der(0x03, b"\0" + r))
h1 = hashlib.new(name, hc).digest()
h2 = hashlib.new(name, h1).digest()
alg = der(0x30, der(0x06, bytes.fromhex(oids[name])) + (b"\x05\x00" if name == "md5" else b""))
print(h1.hex(), h2.hex(), der(0x30, alg + der(0xa0, der(0x04, h2))).hex())
)PY";

struct PyVid {
    std::string h1, h2, vid;
};

PyVid pyVid(const std::string& hash, const std::string& idn, const std::string& rHex) {
    std::string out;
    EXPECT_EQ(qxtest::runPython(kPyVid, {hash, idn, rHex}, &out), 0) << out;
    PyVid v;
    std::istringstream in(out);
    in >> v.h1 >> v.h2 >> v.vid;
    return v;
}

// ------------------------------------------------------- VID computation

struct VidCase {
    const char* name;
    int code;
    const char* hash;
    const char* idn;
    size_t rLength;
};

class VidByHand : public ::testing::TestWithParam<VidCase> {};
void PrintTo(const VidCase& c, std::ostream* os) { *os << c.name; }

TEST_P(VidByHand, EqualsTheDefinition) {
    const VidCase& c = GetParam();
    const std::vector<uint8_t> r = qxtest::testBytes(c.rLength, static_cast<uint32_t>(c.rLength * 7 + 1));
    const PyVid expected = pyVid(c.hash, c.idn, qxtest::hexOf(r));
    B514Q::ByteString R = bsOf(r), idn = bsText(c.idn), once, twice, vid;
    PIdentifyDataUtil u;
    ASSERT_EQ(u.makeVirtualID(R, idn, c.code, 1, &once), 0) << str(u.getErrorInfo());
    EXPECT_EQ(hexOf(once), expected.h1);
    ASSERT_EQ(u.makeVirtualID(R, idn, c.code, 2, &twice), 0);
    EXPECT_EQ(hexOf(twice), expected.h2);
    B514Q::ByteString zero;
    ASSERT_EQ(u.makeVirtualID(R, idn, c.code, 0, &zero), 0);  // below 1 counts as 1
    EXPECT_EQ(hexOf(zero), expected.h1);
    ASSERT_EQ(u.makeVID(R, idn, c.code, &vid), 0) << str(u.getErrorInfo());
    EXPECT_EQ(hexOf(vid), expected.vid);

    int hashAlg = 0;
    B514Q::ByteString virtualID;
    ASSERT_EQ(u.parseVID(vid, &hashAlg, &virtualID), 0);
    EXPECT_EQ(hashAlg, c.code);
    EXPECT_EQ(hexOf(virtualID), expected.h2);
    EXPECT_EQ(u.verifyVID(idn, R, vid), 0) << str(u.getErrorInfo());

    // One changed octet of R, or of the IDN, does not verify.
    B514Q::ByteString otherR = R;
    otherR.setAt(c.rLength / 2, static_cast<unsigned char>(otherR.getBuffer()[c.rLength / 2] ^ 0x01));
    EXPECT_EQ(u.verifyVID(idn, otherR, vid), 0x1009);
    EXPECT_EQ(qxtest::noLines(u.getErrorInfo()),
              "[PIdentifyDataUtil.cpp:L]PIdentifyDataUtil::verifyVID-hash.DigestData(4105),VID is different.");
    B514Q::ByteString otherIdn = bsText(std::string(c.idn) + "0");
    EXPECT_EQ(u.verifyVID(otherIdn, R, vid), 0x1009);
}

const VidCase kVidCases[] = {
    {"sha256_r20", 1012, "sha256", "8001011234567", 20},
    {"sha256_r32", 1012, "sha256", "8001011234567", 32},
    {"sha1_r20", 1011, "sha1", "8001011234567", 20},
    {"sha512_r64", 1014, "sha512", "9912312345678", 64},
    {"md5_r21", 1002, "md5", "0000000000000", 21},
    {"sha256_r200", 1012, "sha256", "8001011234567", 200},  // long-form BIT STRING length
    {"sha1_idn_with_blank", 1011, "sha1", "AB 12-34", 24},
};

INSTANTIATE_TEST_SUITE_P(Hashes, VidByHand, ::testing::ValuesIn(kVidCases), qxtest::ByName());

// The fixture's VID was made by openssl asn1parse -genconf and dgst twice;
// makeVID gives the same, and so does the same openssl run now.
TEST(VirtualID, EqualsOpensslGenconf) {
    auto f = fixtureVid();
    qxtest::TempDir dir;
    qxtest::writeFile(dir.file("hc.cnf"), "asn1 = SEQUENCE:hc\n[hc]\nidn = PRINTABLESTRING:" + f["idn"] +
                                              "\nrn = FORMAT:HEX,BITSTRING:" + f["r"] + "\n");
    std::string out;
    ASSERT_EQ(qxtest::openssl("asn1parse -genconf " + dir.file("hc.cnf") + " -noout -out " + dir.file("hc.der"), &out),
              0)
        << out;
    ASSERT_EQ(qxtest::openssl("dgst -sha256 -binary -out " + dir.file("h1") + " " + dir.file("hc.der"), &out), 0);
    ASSERT_EQ(qxtest::openssl("dgst -sha256 -binary -out " + dir.file("h2") + " " + dir.file("h1"), &out), 0);
    const std::string h2 = qxtest::hexOf(qxtest::readFile(dir.file("h2")));
    EXPECT_EQ(h2, f["virtualid"]);

    B514Q::ByteString R = bsHex(f["r"]), idn = bsText(f["idn"]), vid, virtualID;
    PIdentifyDataUtil u;
    ASSERT_EQ(u.makeVID(R, idn, 1012, &vid), 0);
    int hashAlg = 0;
    ASSERT_EQ(u.parseVID(vid, &hashAlg, &virtualID), 0);
    EXPECT_EQ(hexOf(virtualID), h2);
    // The hash of IDN and R alone (count 1) is the first digest.
    B514Q::ByteString once;
    ASSERT_EQ(u.makeVirtualID(R, idn, 1012, 1, &once), 0);
    EXPECT_EQ(hexOf(once), qxtest::hexOf(qxtest::readFile(dir.file("h1"))));
}

// HAS-160 (no outside implementation): HashContent digested twice by the
// engine.
TEST(VirtualID, Has160ByEngine) {
    B514Q::ByteString R = bsOf(qxtest::testBytes(20, 3)), idn = bsText("8001011234567"), vid;
    B514Q::ByteString hc = bsHex(
        "3026"
        "130d" +
        qxtest::hexOf(std::vector<uint8_t>(idn.getBuffer(), idn.getBuffer() + 13)) + "031500" + hexOf(R));
    QXHash hash;
    B514Q::ByteString h2;
    ASSERT_EQ(hash.DigestData(1020, hc, &h2, 2), 0);
    PIdentifyDataUtil u;
    ASSERT_EQ(u.makeVID(R, idn, 1020, &vid), 0) << str(u.getErrorInfo());
    EXPECT_EQ(hexOf(vid),
              "3024300a06082a831a8c9a440102a016"
              "0414" +
                  hexOf(h2));
    int hashAlg = 0;
    B514Q::ByteString v;
    EXPECT_EQ(u.parseVID(vid, &hashAlg, &v), 0);
    EXPECT_EQ(hashAlg, 1020);
    EXPECT_EQ(u.verifyVID(idn, R, vid), 0);
}

TEST(VirtualID, InputChecks) {
    PIdentifyDataUtil u;
    B514Q::ByteString idn = bsText("8001011234567"), empty, out("kept");
    B514Q::ByteString r19 = bsOf(qxtest::testBytes(19, 1)), r20 = bsOf(qxtest::testBytes(20, 1));
    EXPECT_EQ(u.makeVirtualID(r19, idn, 1012, 2, &out), 2);
    EXPECT_EQ(qxtest::noLines(u.getErrorInfo()),
              "[PIdentifyDataUtil.cpp:L]PIdentifyDataUtil::makeVirtualID-bsRandomNum(2),"
              "The RandomNum's lenth is more or equal than 20.");
    EXPECT_EQ(str(out), "kept");
    EXPECT_EQ(u.makeVirtualID(r20, idn, 1012, 2, &out), 0);
    EXPECT_EQ(u.makeVirtualID(r19, empty, 1012, 2, &out), 1);  // the IDN is checked first
    EXPECT_EQ(qxtest::noLines(u.getErrorInfo()),
              "[PIdentifyDataUtil.cpp:L]PIdentifyDataUtil::makeVirtualID-bsIDN(1),The IDN's value is empty.");
    // An IDN outside PrintableString: refused without quoting it.
    B514Q::ByteString bad = bsText("80010112345@7");
    EXPECT_EQ(u.makeVirtualID(r20, bad, 1012, 2, &out), 3);
    EXPECT_EQ(str(u.getErrorInfo()).find("@"), std::string::npos) << str(u.getErrorInfo());
    EXPECT_EQ(u.makeVirtualID(r20, idn, 9999, 2, &out), 6);
    EXPECT_EQ(u.makeVID(r20, idn, 9999, &out), 1);
    EXPECT_EQ(u.makeVID(r19, idn, 1012, &out), 3);
    EXPECT_NE(qxtest::noLines(u.getErrorInfo())
                  .find("PIdentifyDataUtil::makeVID-vid(3),[PIdentifyDataUtil.cpp:L]"
                        "PIdentifyDataUtil::makeVirtualID-bsRandomNum(2)"),
              std::string::npos)
        << str(u.getErrorInfo());
}

TEST(VirtualID, VerifyAcceptsAnyLengthOfR) {
    // verifyVID does not check R's length: a VID made by hand over a
    // 10-octet R verifies.
    const std::vector<uint8_t> r = qxtest::testBytes(10, 5);
    const PyVid v = pyVid("sha256", "8001011234567", qxtest::hexOf(r));
    PIdentifyDataUtil u;
    B514Q::ByteString idn = bsText("8001011234567"), R = bsOf(r), vid = bsHex(v.vid);
    EXPECT_EQ(u.verifyVID(idn, R, vid), 0) << str(u.getErrorInfo());
    // The once-digested value in a VID does not verify.
    const PyVid w = pyVid("sha256", "8001011234567", qxtest::hexOf(r));
    std::string onceVid = w.vid;
    onceVid.replace(onceVid.size() - 64, 64, w.h1);
    B514Q::ByteString once = bsHex(onceVid);
    EXPECT_EQ(u.verifyVID(idn, R, once), 0x1009);
}

TEST(VirtualID, ParseVidHashes) {
    struct Row {
        const char* name;
        const char* vid;
        int rc;
        int hash;
    } rows[] = {
        {"sha512", "3017300b0609608648016503040203a0080406010203040506", 0, 1014},
        {"sha1",
         "301130070605"
         "2b0e03021a"
         "a0060404deadbeef",
         0, 1011},
        {"md5", "3016300c06082a864886f70d02050500a0060404deadbeef", 0, 1002},
        {"sha384", "3017300b0609608648016503040202a0080406010203040506", 5, 0},
        {"not_a_vid", "0403010203", 1, 0},
        {"three_components",
         "301430070605"
         "2b0e03021a"
         "a0060404deadbeef"
         "020101",
         1, 0},
    };
    for (const Row& r : rows) {
        PIdentifyDataUtil u;
        B514Q::ByteString vid = bsHex(r.vid), v("kept");
        int hash = 0;
        EXPECT_EQ(u.parseVID(vid, &hash, &v), r.rc) << r.name << " " << str(u.getErrorInfo());
        EXPECT_EQ(hash, r.hash) << r.name;
        if (r.rc != 0) {
            EXPECT_EQ(str(v), "kept");
        }
    }
    PIdentifyDataUtil u;
    B514Q::ByteString vid = bsHex(rows[3].vid);
    int hash = 0;
    u.parseVID(vid, &hash, nullptr);
    EXPECT_EQ(qxtest::noLines(u.getErrorInfo()),
              "[PIdentifyDataUtil.cpp:L]PIdentifyDataUtil::parseVID-bsHashAlg(5),"
              "The 2 16 840 1 101 3 4 2 2 hash algorithm is not supported.");
    B514Q::ByteString idn = bsText("1"), R = bsOf(qxtest::testBytes(20, 1));
    EXPECT_EQ(u.verifyVID(idn, R, vid), 2);
}

// --------------------------------------------------- certificate checks

TEST(VidCertificate, VerifyAgainstTheFixture) {
    auto f = fixtureVid();
    B514Q::ByteString cert = certBs("vid"), idn = bsText(f["idn"]), R = bsHex(f["r"]);
    PIdentifyDataUtil u;
    EXPECT_EQ(u.verifyVIDWithCert(idn, R, cert), 0) << str(u.getErrorInfo());
    for (long i : {0L, 13L, R.getLength() - 1}) {
        B514Q::ByteString changed = R;
        changed.setAt(i, static_cast<unsigned char>(changed.getBuffer()[i] ^ 0x40));
        EXPECT_EQ(u.verifyVIDWithCert(idn, changed, cert), 0x1009) << i;
    }
    EXPECT_NE(qxtest::noLines(u.getErrorInfo())
                  .find("PIdentifyDataUtil::verifyVIDWithCert-this(4105),[PIdentifyDataUtil.cpp:L]"
                        "PIdentifyDataUtil::verifyVID-hash.DigestData(4105),VID is different."),
              std::string::npos)
        << str(u.getErrorInfo());
    B514Q::ByteString shortR = R.getSub(0, 19);
    EXPECT_EQ(u.verifyVIDWithCert(idn, shortR, cert), 0x1009);

    // No identifyData at all, or a first one without userInfo: 0x1000.
    for (const char* name : {"full", "v1", "ca", "vidnoinfo"}) {
        B514Q::ByteString other = certBs(name);
        EXPECT_EQ(u.verifyVIDWithCert(idn, R, other), 0x1000) << name;
        EXPECT_EQ(qxtest::noLines(u.getErrorInfo()),
                  "[PIdentifyDataUtil.cpp:L]PIdentifyDataUtil::verifyVIDWithCert-identifyData(4096),"
                  "The certificate's SubjectAltName does not have identifyData.");
    }
    B514Q::ByteString junk = bsHex("3003020101");
    EXPECT_EQ(u.verifyVIDWithCert(idn, R, junk), 1);
}

TEST(VidCertificate, RealNameAndVid) {
    auto f = fixtureVid();
    B514Q::ByteString cert = certBs("vid"), R = bsHex(f["r"]), idn = bsText(f["idn"]);
    PIdentifyDataUtil u;
    B514Q::ByteString realName, vid, made;
    ASSERT_EQ(u.getVIDFromCert(cert, &realName, &vid), 0) << str(u.getErrorInfo());
    EXPECT_EQ(str(realName), cp949(f["realname"]));
    ASSERT_EQ(u.makeVID(R, idn, 1012, &made), 0);
    EXPECT_EQ(hexOf(vid), hexOf(made));

    // The first identifyData has no userInfo: success, the VID untouched.
    B514Q::ByteString noinfo = certBs("vidnoinfo"), kept("kept");
    ASSERT_EQ(u.getVIDFromCert(noinfo, &realName, &kept), 0);
    EXPECT_EQ(str(kept), "kept");
    EXPECT_EQ(str(realName), cp949(f["realname"]));

    for (const char* name : {"full", "v1"}) {
        B514Q::ByteString other = certBs(name), rn("x"), v("y");
        EXPECT_EQ(u.getVIDFromCert(other, &rn, &v), 10) << name;
        EXPECT_EQ(
            qxtest::noLines(u.getErrorInfo()),
            "[PIdentifyDataUtil.cpp:L]PIdentifyDataUtil::getVIDFromCert-vid(10),This certificate does not have VID.");
        EXPECT_EQ(str(rn), "x");
    }
}

// ------------------------------------------------------------ identifyData

TEST(IdentifyData, MakeEqualsTheCertificatesValue) {
    auto f = fixtureVid();
    // The identifyData inside the fixture's otherName, as asn1parse shows it:
    // the SEQUENCE whose first component is the UTF8String real name.
    const std::vector<uint8_t> der = qxcert::certBytes("vid");
    B514Q::ByteString R = bsHex(f["r"]), idn = bsText(f["idn"]), vid;
    PIdentifyDataUtil u;
    ASSERT_EQ(u.makeVID(R, idn, 1012, &vid), 0);
    B514Q::ByteString name = bsText(cp949(f["realname"]));
    B514Q::ByteString made = u.makeIdentifyData(name, vid);
    ASSERT_EQ(u.getErrorCode(), 0) << str(u.getErrorInfo());
    // openssl wrote the same structure from make_certs.sh's configuration.
    const std::string hex = qxtest::hexOf(der);
    EXPECT_NE(hex.find(hexOf(made)), std::string::npos) << hexOf(made);

    B514Q::ByteString realName, vidOut;
    ASSERT_EQ(u.parseIdentifyData(made, &realName, &vidOut), 0);
    EXPECT_EQ(str(realName), str(name));
    EXPECT_EQ(hexOf(vidOut), hexOf(vid));
    // Still inside the [0] of the otherName value: the same result.
    std::string wrappedHex = "a0" + std::string(made.getLength() < 128 ? "" : "81");
    char len[8];
    snprintf(len, sizeof len, "%02x", static_cast<unsigned>(made.getLength()));
    wrappedHex += len + hexOf(made);
    B514Q::ByteString wrapped = bsHex(wrappedHex), rn2, vid2;
    ASSERT_EQ(u.parseIdentifyData(wrapped, &rn2, &vid2), 0) << str(u.getErrorInfo());
    EXPECT_EQ(str(rn2), str(name));
    EXPECT_EQ(hexOf(vid2), hexOf(vid));

    // Without a VID: no userInfo, and the VID output is left alone.
    B514Q::ByteString none;
    B514Q::ByteString bare = u.makeIdentifyData(name, none);
    ASSERT_EQ(u.getErrorCode(), 0);
    EXPECT_EQ(hexOf(bare),
              "300b0c09" + qxtest::hexOf(std::vector<uint8_t>(f["realname"].begin(), f["realname"].end())));
    B514Q::ByteString kept("kept");
    ASSERT_EQ(u.parseIdentifyData(bare, &rn2, &kept), 0);
    EXPECT_EQ(str(kept), "kept");
}

TEST(IdentifyData, Refusals) {
    PIdentifyDataUtil u;
    B514Q::ByteString rn, vid;
    // First userInfo attribute of another type, a VID behind it: 7.
    B514Q::ByteString other = bsHex(
        "3022"
        "0c024142"
        "301c"
        "300a"
        "0603550403"
        "0c03414243"
        "300e"
        "060a2a831a8c9a440a010101"
        "3000");
    EXPECT_EQ(u.parseIdentifyData(other, &rn, &vid), 7) << str(u.getErrorInfo());
    EXPECT_EQ(qxtest::noLines(u.getErrorInfo()),
              "[PIdentifyDataUtil.cpp:L]PIdentifyDataUtil::parseIdentifyData-bsType(7),AttrType is not OID_id_VID");
    EXPECT_EQ(str(rn), "AB");  // written before the userInfo checks
    B514Q::ByteString notUtf8 = bsHex(
        "3004"
        "13024142");
    EXPECT_EQ(u.parseIdentifyData(notUtf8, &rn, &vid), 1);
    B514Q::ByteString emptyInfo = bsHex(
        "3006"
        "0c024142"
        "3000");
    EXPECT_EQ(u.parseIdentifyData(emptyInfo, &rn, &vid), 4);
    B514Q::ByteString badAttr = bsHex(
        "3008"
        "0c024142"
        "30020500");
    EXPECT_EQ(u.parseIdentifyData(badAttr, &rn, &vid), 5);
    // A real name that is no code page 949 text.
    B514Q::ByteString badName = bsHex("ff41");
    B514Q::ByteString none;
    u.makeIdentifyData(badName, none);
    EXPECT_EQ(u.getErrorCode(), 1);
}

// --------------------------------------------------------- encrypted VID

struct Recipient {
    qxtest::TempDir dir;
    B514Q::ByteString cert = certBs("ca");
    B514Q::ByteString key;  // PKCS#8 DER
    std::string keyPem = std::string(QX_TEST_DATA_DIR) + "/certs/ca.key.pem";
    Recipient() {
        std::string out;
        EXPECT_EQ(
            qxtest::openssl("pkcs8 -topk8 -nocrypt -in " + keyPem + " -outform DER -out " + dir.file("k.der"), &out), 0)
            << out;
        key = bsOf(qxtest::readFile(dir.file("k.der")));
    }
};

// Ours, opened by openssl pkeyutl: the EncryptContent holds the VID and R.
TEST(EncryptedVID, OpenedByOpenssl) {
    auto f = fixtureVid();
    Recipient rc;
    B514Q::ByteString R = bsHex(f["r"]), idn = bsText(f["idn"]), enc, vid;
    PIdentifyDataUtil u;
    ASSERT_EQ(u.makeEncryptedVID(rc.cert, R, idn, 1012, &enc), 0) << str(u.getErrorInfo());
    ASSERT_EQ(u.makeVID(R, idn, 1012, &vid), 0);
    qxtest::writeFile(rc.dir.file("e.der"), qxproc::bytes(enc));
    const auto all = qxtest::asn1parse(rc.dir.file("e.der"));
    // [1] sha256, [2] rsaEncryption, [3] issuer and serial 01, [4] octets.
    std::vector<uint8_t> ct;
    std::string text;
    for (const auto& e : all) {
        text += e.type + "|";
        if (e.depth == 2 && e.type.compare(0, 12, "OCTET STRING") == 0) ct = e.content(qxproc::bytes(enc));
    }
    EXPECT_NE(text.find("cont [ 1 ]|SEQUENCE|OBJECT|cont [ 2 ]|SEQUENCE|OBJECT|NULL|cont [ 3 ]|SEQUENCE|SEQUENCE|"),
              std::string::npos)
        << text;
    ASSERT_EQ(ct.size(), 256u);
    qxtest::writeFile(rc.dir.file("ct"), ct);
    std::string out;
    ASSERT_EQ(
        qxtest::openssl(
            "pkeyutl -decrypt -inkey " + rc.keyPem + " -in " + rc.dir.file("ct") + " -out " + rc.dir.file("pt"), &out),
        0)
        << out;
    const std::vector<uint8_t> pt = qxtest::readFile(rc.dir.file("pt"));
    const auto inner = qxtest::asn1parse(rc.dir.file("pt"));
    std::string virtualID, random;
    for (const auto& e : inner) {
        if (e.type.compare(0, 12, "OCTET STRING") == 0) virtualID = qxtest::hexOf(e.content(pt));
        if (e.type == "BIT STRING") random = qxtest::hexOf(e.content(pt)).substr(2);
    }
    EXPECT_EQ(virtualID, f["virtualid"]);
    EXPECT_EQ(random, f["r"]);
    EXPECT_NE(qxtest::hexOf(pt).find(hexOf(vid)), std::string::npos);

    // And read back here.
    B514Q::ByteString vidOut, rOut;
    ASSERT_EQ(u.parseEncryptedVID(enc, rc.cert, rc.key, &vidOut, &rOut), 0) << str(u.getErrorInfo());
    EXPECT_EQ(hexOf(vidOut), hexOf(vid));
    EXPECT_EQ(hexOf(rOut), f["r"]);
}

// One assembled by openssl (asn1parse -genconf, pkeyutl -encrypt) opens with
// the five-argument parse.
TEST(EncryptedVID, AssembledByOpensslOpens) {
    auto f = fixtureVid();
    Recipient rc;
    std::string out;
    qxtest::writeFile(rc.dir.file("ec.cnf"),
                      "asn1 = SEQUENCE:ec\n[ec]\nvid = SEQUENCE:vid\nrn = FORMAT:HEX,BITSTRING:" + f["r"] +
                          "\n[vid]\nalg = SEQUENCE:alg\nv = EXPLICIT:0,FORMAT:HEX,OCTETSTRING:" + f["virtualid"] +
                          "\n[alg]\noid = OID:sha256\n");
    ASSERT_EQ(
        qxtest::openssl("asn1parse -genconf " + rc.dir.file("ec.cnf") + " -noout -out " + rc.dir.file("ec.der"), &out),
        0)
        << out;
    ASSERT_EQ(qxtest::openssl(
                  "x509 -inform DER -in " + certPath("ca") + " -pubkey -noout -out " + rc.dir.file("pub.pem"), &out),
              0);
    ASSERT_EQ(qxtest::openssl("pkeyutl -encrypt -pubin -inkey " + rc.dir.file("pub.pem") + " -in " +
                                  rc.dir.file("ec.der") + " -out " + rc.dir.file("ct"),
                              &out),
              0)
        << out;
    const std::string ct = qxtest::hexOf(qxtest::readFile(rc.dir.file("ct")));
    qxtest::writeFile(rc.dir.file("ev.cnf"),
                      "asn1 = SEQUENCE:ev\n[ev]\nh = EXPLICIT:1,SEQUENCE:h\ne = EXPLICIT:2,SEQUENCE:e\n"
                      "c = EXPLICIT:3,SEQUENCE:c\nx = EXPLICIT:4,FORMAT:HEX,OCTETSTRING:" +
                          ct +
                          "\n[h]\noid = OID:sha256\n[e]\noid = OID:rsaEncryption\nnull = NULL\n"
                          "[c]\nissuer = SEQUENCE:dn\nserial = INTEGER:1\n[dn]\nc = SET:c1\no = SET:o1\ncn = SET:cn1\n"
                          "[c1]\na = SEQUENCE:c2\n[c2]\nt = OID:countryName\nv = PRINTABLESTRING:KR\n"
                          "[o1]\na = SEQUENCE:o2\n[o2]\nt = OID:organizationName\nv = UTF8:Example CA\n"
                          "[cn1]\na = SEQUENCE:cn2\n[cn2]\nt = OID:commonName\nv = UTF8:Example Root\n");
    ASSERT_EQ(
        qxtest::openssl("asn1parse -genconf " + rc.dir.file("ev.cnf") + " -noout -out " + rc.dir.file("ev.der"), &out),
        0)
        << out;
    B514Q::ByteString enc = bsOf(qxtest::readFile(rc.dir.file("ev.der"))), vid, R, raw;
    PIdentifyDataUtil u;
    ASSERT_EQ(u.parseEncryptedVID(enc, rc.cert, rc.key, &vid, &R), 0) << str(u.getErrorInfo());
    EXPECT_EQ(hexOf(R), f["r"]);
    int hash = 0;
    B514Q::ByteString virtualID;
    ASSERT_EQ(u.parseVID(vid, &hash, &virtualID), 0);
    EXPECT_EQ(hash, 1012);
    EXPECT_EQ(hexOf(virtualID), f["virtualid"]);
    ASSERT_EQ(u.parseEncryptedVID(enc, rc.cert, &raw), 0);
    EXPECT_EQ(hexOf(raw), ct);
}

// An EncryptedVID of R alone (empty IDN) is read back: R out, VID empty.
TEST(EncryptedVID, EmptyIdnReadBack) {
    Recipient rc;
    B514Q::ByteString R = bsOf(qxtest::testBytes(20, 9)), empty, enc;
    PIdentifyDataUtil u;
    ASSERT_EQ(u.makeEncryptedVID(rc.cert, R, empty, 1012, &enc), 0) << str(u.getErrorInfo());
    B514Q::ByteString ct;
    ASSERT_EQ(u.parseEncryptedVID(enc, rc.cert, &ct), 0);
    qxtest::writeFile(rc.dir.file("ct"), qxproc::bytes(ct));
    std::string out;
    ASSERT_EQ(
        qxtest::openssl(
            "pkeyutl -decrypt -inkey " + rc.keyPem + " -in " + rc.dir.file("ct") + " -out " + rc.dir.file("pt"), &out),
        0);
    EXPECT_EQ(qxtest::hexOf(qxtest::readFile(rc.dir.file("pt"))), "031500" + hexOf(R));
    B514Q::ByteString vid("kept"), rOut;
    ASSERT_EQ(u.parseEncryptedVID(enc, rc.cert, rc.key, &vid, &rOut), 0) << str(u.getErrorInfo());
    EXPECT_EQ(vid.getLength(), 0);
    EXPECT_EQ(hexOf(rOut), hexOf(R));
}

TEST(EncryptedVID, WrongCertificateOrKey) {
    auto f = fixtureVid();
    Recipient rc;
    B514Q::ByteString R = bsHex(f["r"]), idn = bsText(f["idn"]), enc, ct, vid, r;
    PIdentifyDataUtil u;
    ASSERT_EQ(u.makeEncryptedVID(rc.cert, R, idn, 1012, &enc), 0);
    B514Q::ByteString sameIssuer = certBs("full");  // issued by the same CA, serial 8F12
    EXPECT_EQ(u.parseEncryptedVID(enc, sameIssuer, &ct), 9);
    EXPECT_EQ(
        qxtest::noLines(u.getErrorInfo()),
        "[PIdentifyDataUtil.cpp:L]PIdentifyDataUtil::parseEncryptedVID-bsSerialNum(9),SerialNumber is different.");
    B514Q::ByteString otherIssuer = certBs("ecself");
    EXPECT_EQ(u.parseEncryptedVID(enc, otherIssuer, &ct), 6);
    EXPECT_NE(str(u.getErrorInfo()).find("Issuer Name and Subject Name is different."), std::string::npos);
    B514Q::ByteString junk = bsHex("3003020101");
    EXPECT_EQ(u.parseEncryptedVID(junk, rc.cert, &ct), 1);
    EXPECT_EQ(u.parseEncryptedVID(enc, junk, &ct), 4);
    EXPECT_EQ(u.parseEncryptedVID(enc, sameIssuer, rc.key, &vid, &r), 1);
    // Another private key: the decryption fails.
    qxtest::TempDir dir;
    std::string out;
    ASSERT_EQ(qxtest::openssl("pkcs8 -topk8 -nocrypt -in " + std::string(QX_TEST_DATA_DIR) +
                                  "/certs/vid.key.pem -outform DER -out " + dir.file("k"),
                              &out),
              0);
    B514Q::ByteString otherKey = bsOf(qxtest::readFile(dir.file("k")));
    EXPECT_EQ(u.parseEncryptedVID(enc, rc.cert, otherKey, &vid, &r), 2);
    // A version other than 0.
    B514Q::ByteString versioned = bsHex("3005a003020101");
    EXPECT_NE(u.parseEncryptedVID(versioned, rc.cert, &ct), 0);
    // An EC recipient key cannot take RSA encryption.
    B514Q::ByteString ec = certBs("ec");
    EXPECT_EQ(u.makeEncryptedVID(ec, R, idn, 1012, &enc), 16);
    EXPECT_EQ(u.makeEncryptedVID(junk, R, idn, 1012, &enc), 4);
    EXPECT_EQ(u.makeEncryptedVID(rc.cert, R, idn, 4242, &enc), 1);
    B514Q::ByteString shortR = R.getSub(0, 10);
    EXPECT_EQ(u.makeEncryptedVID(rc.cert, shortR, idn, 1012, &enc), 10);
}

TEST(EncryptContent, Parse) {
    PIdentifyDataUtil u;
    B514Q::ByteString vid, r;
    B514Q::ByteString ec = bsHex(
        "301f"
        "3017"
        "30070605"
        "2b0e03021a"
        "a00c040a00112233445566778899"
        "030400aabbcc");
    ASSERT_EQ(u.parseEncryptContent(ec, &vid, &r), 0) << str(u.getErrorInfo());
    EXPECT_EQ(hexOf(vid),
              "301730070605"
              "2b0e03021a"
              "a00c040a00112233445566778899");
    EXPECT_EQ(hexOf(r), "aabbcc");
    B514Q::ByteString bad = bsHex("3003020101");
    EXPECT_EQ(u.parseEncryptContent(bad, &vid, &r), 1);
}

TEST(Wireless, Refused) {
    PIdentifyDataUtil u;
    B514Q::ByteString a, b, c, d, e;
    EXPECT_EQ(u.verifyWVID(a, b, c), 9);
    EXPECT_EQ(
        qxtest::noLines(u.getErrorInfo()),
        "[PIdentifyDataUtil.cpp:L]PIdentifyDataUtil::verifyWVID-wirelss module(9),Wireless module is not supported.");
    EXPECT_EQ(u.makeWVID(a, b, PIdentifyDataUtil::WHASH_SHA256, &c), 5);
    EXPECT_EQ(u.parseWEncryptedVID(a, b, c, &d, &e), 29);
    EXPECT_EQ(u.makeWEncryptedVID(a, b, c, PIdentifyDataUtil::WHASH_SHA1, &d), 13);
    EXPECT_NE(str(u.getErrorInfo()).find("makeWEncryptedVID-wirelss module(13)"), std::string::npos);
}

// IDN and R reach neither the log nor an error text, whatever fails.
TEST(VirtualID, SecretsStayOutOfLogAndErrors) {
    qxtest::TempDir dir;
    ULog::setPath(dir.file("log").c_str(), "DEBUG");
    const std::string idnText = "9912311234567";
    B514Q::ByteString idn = bsText(idnText), R = bsOf(qxtest::testBytes(24, 77)), out, vid;
    const std::string rHex = hexOf(R);
    std::string errors;
    Recipient rc;
    PIdentifyDataUtil u;
    u.makeVID(R, idn, 1012, &vid);
    B514Q::ByteString cert = certBs("vid");
    u.verifyVIDWithCert(idn, R, cert);
    errors += str(u.getErrorInfo());
    u.verifyVID(idn, R, vid);
    B514Q::ByteString junkVid = bsHex("3003020101");
    u.verifyVID(idn, R, junkVid);
    errors += str(u.getErrorInfo());
    u.makeEncryptedVID(rc.cert, R, idn, 1012, &out);
    B514Q::ByteString ec = certBs("ec");
    u.makeEncryptedVID(ec, R, idn, 1012, &out);
    errors += str(u.getErrorInfo());
    ULog::setPath(nullptr, "OFF");
    std::string logText;  // the operations write no record at all
    if (access(dir.file("log").c_str(), F_OK) == 0) {
        const std::vector<uint8_t> log = qxtest::readFile(dir.file("log"));
        logText.assign(log.begin(), log.end());
    }
    for (const std::string& secret : {idnText, rHex}) {
        EXPECT_EQ(logText.find(secret), std::string::npos);
        EXPECT_EQ(errors.find(secret), std::string::npos);
    }
}

}  // namespace
