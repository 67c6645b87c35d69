// RSA key records and the OAEP/PSS parameter records against the openssl
// command line: keys written by openssl decode to the numbers `openssl rsa
// -text` prints and re-encode byte for byte; keys built from those numbers
// are the same bytes and pass `openssl rsa -check`; PSS and OAEP parameters
// taken from openssl keys and messages decode to what asn1parse reports.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "CaseName.h"
#include "Asn1Parse.h"
#include "RAlgorithmIdentifier.h"
#include "ASN1OctetString.h"
#include "ROtherPrimeInfo.h"
#include "ROtherPrimeInfos.h"
#include "RRSAES_OAEP_params.h"
#include "RRSAPrivateKey.h"
#include "RRSAPublicKey.h"
#include "RRSASSA_PSS_params.h"
#include "RSubjectPublicKeyInfo.h"
#include "TestUtil.h"
#include "VectorFile.h"
#include "ByteStringHex.h"

namespace {

using qxtest::ParsedElem;

using qxtest::hexOf;
using qxtest::hexv;
using qxtest::bsOf;
using qxtest::bsHex;
// Goes through the char* conversion of ByteString, so the string ends at the first NUL. That suits
// text such as an OID in spaced decimal form; binary values go through hexOf instead.
std::string text(B514Q::ByteString& b) { return std::string(static_cast<char*>(b)); }
// The messages hold the place of the failure and its code, such as "asnSeq(2),", so the tests
// search for a part of the text and do not compare the whole.
std::string info(SETCodeBase& r) { return std::string(static_cast<char*>(r.getErrorInfo())); }

// Returns the code of fromASN1Object unchanged: 0 for success, otherwise a number that tells which
// decoding step failed. The failure tests compare that number directly.
template <class R>
int decodeHex(R& r, const std::string& h, bool copy = true) {
    // A static inside a template exists once per type R. The next decodeHex for the same type
    // replaces the buffer, so an object decoded with copy=false must not be read after that, while
    // objects of other types are not affected.
    static std::vector<uint8_t> keep;  // outlives a by-reference decode within one check
    keep = hexv(h);
    return r.fromASN1Object(keep.data(), static_cast<int>(keep.size()), copy);
}

// The numbers of `openssl rsa -text`: name -> hex of the magnitude (one
// leading 00 dropped, as the octet getters return it), and the bit size.
struct RsaText {
    // Keyed by the label openssl prints, without the colon: "modulus", "prime1", and for keys with
    // more primes "prime3", "exponent3", "coefficient3".
    std::map<std::string, std::string> hex;
    // Printed in decimal on the label line itself, so it is kept as a number and has no entry in
    // hex.
    long publicExponent = 0;
    int bits = 0;
};

// Works line by line with one piece of state, the current label. A line at column 0 that ends in a
// colon opens a field, and the indented lines after it add their hex digits to that field until
// another label comes.
RsaText parseRsaText(const std::string& out) {
    RsaText t;
    std::istringstream in(out);
    std::string line, current;
    while (std::getline(in, line)) {
        if (line.rfind("Private-Key: (", 0) == 0) {
            // "Private-Key: (" is 14 characters long, and stoi stops at the first character that
            // is no digit, so "Private-Key: (2048 bit, 2 primes)" gives 2048.
            t.bits = std::stoi(line.substr(14));
            continue;
        }
        if (line.rfind("publicExponent: ", 0) == 0) {
            // The prefix is 16 characters long. stol stops at the blank before the hex form, so
            // "65537 (0x10001)" gives 65537.
            t.publicExponent = std::stol(line.substr(16));
            // Closes the field that was open, the modulus in openssl's order, so that no later
            // indented line is added to it.
            current.clear();
            continue;
        }
        if (!line.empty() && line[0] != ' ' && line.back() == ':') {
            current = line.substr(0, line.size() - 1);
            // Starts the field empty, so a label that occurs again replaces the earlier digits and
            // does not extend them.
            t.hex[current] = "";
            continue;
        }
        if (!current.empty() && !line.empty() && line[0] == ' ') {
            // Octets are printed as "00:c0:ab" with an indent; dropping blanks and colons leaves
            // "00c0ab".
            for (char c : line)
                if (c != ' ' && c != ':') t.hex[current] += c;
        }
    }
    // openssl prints a leading 00 when the top bit of the number is set: "00c0ab" becomes "c0ab".
    // The size test keeps a lone "00", so the value zero does not turn into an empty string.
    for (auto& kv : t.hex)
        if (kv.second.size() > 2 && kv.second.compare(0, 2, "00") == 0) kv.second.erase(0, 2);
    return t;
}

// Gives the exponent as whole octets, the form hexOf returns. 65537 prints as "10001", five
// digits, and becomes "010001"; 3 becomes "03".
std::string expHex(long e) {
    char buf[32];
    snprintf(buf, sizeof buf, "%lx", e);
    std::string s = buf;
    if (s.size() % 2) s = "0" + s;
    return s;
}

// One kind of key: a label for the test name, the genpkey options that produce it, and the number
// of primes, from which the test derives the version and the length of otherPrimeInfos.
struct RsaCase {
    const char* name;
    const char* genpkey;
    int primes;
};
// GoogleTest finds this function through the namespace of its argument, so it has to stay in the
// same namespace as the struct. Without it a failing case would be shown as raw bytes.
void PrintTo(const RsaCase& c, std::ostream* os) { *os << qxtest::nameOf(c.name); }

// The sizes are chosen for their edges. A 1023-bit modulus has a clear top bit, so its INTEGER
// needs no leading 00 and its size is no multiple of 8. Exponent 3 takes one octet. Three and four
// primes give otherPrimeInfos one and two entries.
const RsaCase kRsa[] = {
    {"rsa2048", "-pkeyopt rsa_keygen_bits:2048", 2},
    {"rsa1024e3", "-pkeyopt rsa_keygen_bits:1024 -pkeyopt rsa_keygen_pubexp:3", 2},
    {"rsa1023", "-pkeyopt rsa_keygen_bits:1023", 2},
    {"rsa1536_3primes", "-pkeyopt rsa_keygen_bits:1536 -pkeyopt rsa_keygen_primes:3", 3},
    {"rsa4096_4primes", "-pkeyopt rsa_keygen_bits:4096 -pkeyopt rsa_keygen_primes:4", 4},
};

class RsaFromOpenssl : public ::testing::TestWithParam<RsaCase> {};

// One key is taken both ways. First openssl's DER is decoded and compared with the printed
// numbers, then a key is built from those numbers, compared with the same DER and handed back to
// openssl.
TEST_P(RsaFromOpenssl, DecodeBuildAndExchange) {
    const RsaCase& c = GetParam();
    qxtest::TempDir dir;
    std::string out;
    ASSERT_EQ(qxtest::openssl("genpkey -algorithm RSA " + std::string(c.genpkey) + " -out " + dir.file("k.pem"), &out), 0)
        << out;
    // -traditional asks for the bare RSAPrivateKey structure. Without it openssl 3 writes a PKCS#8
    // wrapper around it, which RRSAPrivateKey does not describe.
    ASSERT_EQ(qxtest::openssl("rsa -in " + dir.file("k.pem") + " -traditional -outform DER -out " + dir.file("priv.der"),
                              &out),
              0)
        << out;
    // -RSAPublicKey_out gives the bare sequence of modulus and exponent; -pubout would wrap it in
    // a SubjectPublicKeyInfo.
    ASSERT_EQ(qxtest::openssl("rsa -in " + dir.file("k.pem") + " -RSAPublicKey_out -outform DER -out " +
                                  dir.file("pub.der"),
                              &out),
              0)
        << out;
    std::string textOut;
    ASSERT_EQ(qxtest::openssl("rsa -in " + dir.file("k.pem") + " -text -noout", &textOut), 0) << textOut;
    RsaText t = parseRsaText(textOut);
    // These two checks catch output that parseRsaText could not read. Later lookups use
    // operator[], which yields an empty string for a missing label, so the cause would be harder
    // to see there.
    ASSERT_GT(t.bits, 0);
    ASSERT_EQ(t.hex.count("modulus"), 1u) << textOut;
    auto privDer = qxtest::readFile(dir.file("priv.der"));
    auto pubDer = qxtest::readFile(dir.file("pub.der"));

    // With copy=false the objects may point into pubDer and privDer. Both vectors are declared
    // outside the loop and are not changed, so they outlive every object decoded from them.
    for (bool copy : {true, false}) {
        SCOPED_TRACE(copy ? "copy" : "by reference");
        RRSAPublicKey pub;
        ASSERT_EQ(pub.fromASN1Object(pubDer.data(), static_cast<int>(pubDer.size()), copy), 0) << info(pub);
        // This is the size in bits, not eight times the octet count: the rsa1023 key has a modulus
        // of 128 octets but must report 1023.
        EXPECT_EQ(pub.getRSAbit(), t.bits);
        EXPECT_EQ(hexOf(pub.getModulus()), t.hex["modulus"]);
        EXPECT_EQ(pub.getErrorCode(), 0);
        EXPECT_EQ(hexOf(pub.getPublicExponent()), expHex(t.publicExponent));
        EXPECT_EQ(pub.getIntPublicExponent(), t.publicExponent);
        EXPECT_EQ(pub.getIntModulus(), -1) << "a modulus never fits in a long";
        // The code tells a failed conversion from a real value. It stays at 1 until the next call
        // that resets it, which here is toASN1Object, as the check after the encoding shows.
        EXPECT_EQ(pub.getErrorCode(), 1);
        EXPECT_EQ(hexOf(pub.toASN1Object()), hexOf(pubDer));
        EXPECT_EQ(pub.getErrorCode(), 0);

        RRSAPrivateKey priv;
        ASSERT_EQ(priv.fromASN1Object(privDer.data(), static_cast<int>(privDer.size()), copy), 0) << info(priv);
        // PKCS #1 gives version 0 to a key with two primes and version 1 to a key with more.
        EXPECT_EQ(priv.getIntVersion(), c.primes > 2 ? 1 : 0);
        EXPECT_EQ(hexOf(priv.getModulus()), t.hex["modulus"]);
        EXPECT_EQ(priv.getIntPublicExponent(), t.publicExponent);
        EXPECT_EQ(hexOf(priv.getPrivateExponent()), t.hex["privateExponent"]);
        EXPECT_EQ(hexOf(priv.getPrime1()), t.hex["prime1"]);
        EXPECT_EQ(hexOf(priv.getPrime2()), t.hex["prime2"]);
        EXPECT_EQ(hexOf(priv.getExponent1()), t.hex["exponent1"]);
        EXPECT_EQ(hexOf(priv.getExponent2()), t.hex["exponent2"]);
        EXPECT_EQ(hexOf(priv.getCoefficient()), t.hex["coefficient"]);
        EXPECT_EQ(priv.getErrorCode(), 0);
        // Bit 0 says that the optional otherPrimeInfos component was present in the decoded key.
        EXPECT_EQ(priv.getBitMask(), c.primes > 2 ? 1 : 0);
        ROtherPrimeInfos* others = priv.getOtherPrimeInfos();
        // For a key with two primes the count has to be 0. The object is there even so, and the
        // loop below does not run.
        ASSERT_EQ(others->count(), c.primes - 2);
        for (int i = 0; i < others->count(); ++i) {
            // The list holds the primes after the first two, so entry 0 belongs to the labels
            // "prime3", "exponent3" and "coefficient3".
            const std::string n = std::to_string(i + 3);
            ROtherPrimeInfo info3(others->get(i));
            // A constructor has no return code, so a failed decode of the entry can be noticed
            // only through the error code.
            ASSERT_EQ(info3.getErrorCode(), 0);
            EXPECT_EQ(hexOf(info3.getPrime()), t.hex["prime" + n]);
            EXPECT_EQ(hexOf(info3.getExponent()), t.hex["exponent" + n]);
            EXPECT_EQ(hexOf(info3.getCoefficient()), t.hex["coefficient" + n]);
        }
        EXPECT_EQ(hexOf(priv.toASN1Object()), hexOf(privDer));
        EXPECT_EQ(priv.getErrorCode(), 0);
    }

    // Built from the printed numbers: the same bytes, and openssl accepts them.
    RRSAPrivateKey built;
    // The version has to be set by hand to fit the number of primes. setOtherPrimeInfos does not
    // raise it: EmptyOtherPrimeInfos adds a list to a version 0 key and expects version 0 in the
    // result.
    built.setVersion(c.primes > 2 ? 1L : 0L);
    // These are plain magnitudes without the leading 00. The setters take unsigned octets and put
    // the 00 back where the top bit is set, which the byte comparison below relies on.
    B514Q::ByteString n = bsHex(t.hex["modulus"]), d = bsHex(t.hex["privateExponent"]),
                      p = bsHex(t.hex["prime1"]), q = bsHex(t.hex["prime2"]), dp = bsHex(t.hex["exponent1"]),
                      dq = bsHex(t.hex["exponent2"]), qi = bsHex(t.hex["coefficient"]);
    EXPECT_EQ(built.setModulus(n), 0);
    EXPECT_EQ(built.setPublicExponent(t.publicExponent), 0);
    built.setPrivateExponent(d);
    built.setPrime1(p);
    built.setPrime2(q);
    built.setExponent1(dp);
    built.setExponent2(dq);
    built.setCoefficient(qi);
    // A key with two primes must not be given a list at all, because even an empty one is written,
    // as "3000", and the bytes would differ.
    if (c.primes > 2) {
        ROtherPrimeInfos list;
        for (int i = 3; i <= c.primes; ++i) {
            const std::string s = std::to_string(i);
            ROtherPrimeInfo one;
            B514Q::ByteString r = bsHex(t.hex["prime" + s]), e = bsHex(t.hex["exponent" + s]),
                              co = bsHex(t.hex["coefficient" + s]);
            one.setPrime(r);
            one.setExponent(e);
            one.setCoefficient(co);
            // The entry goes out of scope at the end of each turn while the list is encoded much
            // later, so the comparison with privDer also covers entries whose source object is
            // gone.
            ASSERT_EQ(list.add(&one), 0);
        }
        ASSERT_EQ(built.setOtherPrimeInfos(&list), 0);
    }
    B514Q::ByteString builtDer = built.toASN1Object();
    ASSERT_EQ(built.getErrorCode(), 0);
    EXPECT_EQ(hexOf(builtDer), hexOf(privDer));
    qxtest::writeFile(dir.file("built.der"),
                      std::vector<uint8_t>(builtDer.getBuffer(), builtDer.getBuffer() + builtDer.getLength()));
    // Equal bytes show the encoding is right; -check also makes openssl test how the numbers
    // relate to each other. Both the exit status and the text are tested.
    ASSERT_EQ(qxtest::openssl("rsa -inform DER -in " + dir.file("built.der") + " -check -noout", &out), 0) << out;
    EXPECT_NE(out.find("RSA key ok"), std::string::npos) << out;

    RRSAPublicKey builtPub;
    builtPub.setModulus(n);
    builtPub.setPublicExponent(t.publicExponent);
    B514Q::ByteString pubBuilt = builtPub.toASN1Object();
    EXPECT_EQ(hexOf(pubBuilt), hexOf(pubDer));
    qxtest::writeFile(dir.file("builtpub.der"),
                      std::vector<uint8_t>(pubBuilt.getBuffer(), pubBuilt.getBuffer() + pubBuilt.getLength()));
    ASSERT_EQ(qxtest::openssl("rsa -RSAPublicKey_in -inform DER -in " + dir.file("builtpub.der") + " -text -noout", &out),
              0)
        << out;
    EXPECT_NE(out.find("Public-Key: (" + std::to_string(t.bits) + " bit)"), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(Keys, RsaFromOpenssl, ::testing::ValuesIn(kRsa),
                         qxtest::ByName());

// ---- RSAPublicKey -------------------------------------------------------

TEST(RRSAPublicKey, KeySizeIsTheModulusSize) {
    // 2048-bit modulus: content 00 followed by 256 octets
    std::string mod = "00c0" + std::string(510, 'a');
    // The lengths follow from the modulus. 514 hex digits are 257 octets, 0x0101; with its 4
    // header octets and the 5 octets of the exponent the content is 266 octets, 0x010a.
    std::string der = "3082010a" "02820101" + mod + "0203010001";
    for (bool copy : {true, false}) {
        RRSAPublicKey k;
        ASSERT_EQ(decodeHex(k, der, copy), 0) << info(k);
        // The 00 in front is only the sign octet. The first octet that counts is c0 with its top
        // bit set, so the size is 256 * 8 = 2048.
        EXPECT_EQ(k.getRSAbit(), 2048);
        EXPECT_EQ(k.getModulus().getLength(), 256);
        EXPECT_EQ(hexOf(k.toASN1Object()), der);
    }
    RRSAPublicKey k;
    // The size can be set on a key that has no modulus. It is a stored value, and the next decode
    // writes over it.
    k.setRSAbit(99);
    EXPECT_EQ(k.getRSAbit(), 99);
    // a failed decode does not keep the size of an earlier key
    ASSERT_EQ(decodeHex(k, der), 0);
    EXPECT_EQ(decodeHex(k, "3000"), 2);
    EXPECT_EQ(k.getRSAbit(), 0);
}

// The codes follow the order of decoding: the outer sequence, the count of components, then
// modulus and exponent. A wrong tag and a broken value of the same component have different codes,
// here 8 and 7 for the exponent.
TEST(RRSAPublicKey, DecodeFailures) {
    struct Case {
        const char* hex;
        int code;
        const char* text;
    } cases[] = {
        {"0400", 1, "RRSAPublicKey::fromASN1Object-asnSeq(1),"},
        {"3009020101020103020105", 2, "asnSeq(2),The number of components is not 2."},
        {"30050401010201", 5, "asnSeq(5),modulus component is not ASN1_TAG_INTEGER."},
        {"3006020101040103", 8, "asnSeq(8),publicExponent component is not ASN1_TAG_INTEGER."},
        {"3006020101020f03", 7, "m_publicExponent(7),"},
    };
    for (const auto& c : cases) {
        RRSAPublicKey k;
        EXPECT_EQ(decodeHex(k, c.hex), c.code) << c.hex;
        EXPECT_NE(info(k).find(c.text), std::string::npos) << c.hex << " " << info(k);
        // Position 0 means the message starts with the source file name. The line number after the
        // colon is left out of the comparison, so edits to that source do not break the test.
        EXPECT_EQ(info(k).find("[RRSAPublicKey.cpp:"), 0u);
    }
    // the count check runs before the tagging is taken over
    RRSAPublicKey k;
    // Context tag [0] around a sequence of three integers. The count check fails with 2, and the
    // tagged type must still be 0 as in a fresh object.
    EXPECT_EQ(decodeHex(k, "a00b3009020101020103020105"), 2);
    EXPECT_EQ(k.getTaggedType(), 0);
    ASSERT_EQ(decodeHex(k, "a0083006020101020103"), 0);
    // After a good decode the outer [0] is remembered as tagged type 2, and encoding writes the
    // same a008 wrapper again.
    EXPECT_EQ(k.getTaggedType(), 2);
    EXPECT_EQ(hexOf(k.toASN1Object()), "a0083006020101020103");
}

TEST(RRSAPublicKey, NegativeValuesAndClearing) {
    RRSAPublicKey k;
    // 8001 without a 00 in front has its sign bit set, so as a DER INTEGER it is negative. The
    // decoder accepts it, and the getter is the one that reports it.
    ASSERT_EQ(decodeHex(k, "3007" "02028001" "020103"), 0);
    EXPECT_EQ(hexOf(k.getModulus()), "8001");
    EXPECT_EQ(k.getErrorCode(), 1);
    EXPECT_NE(info(k).find("getModulus-m_modulus(1)"), std::string::npos);
    EXPECT_EQ(hexOf(k.getPublicExponent()), "03");
    EXPECT_EQ(k.getErrorCode(), 1) << "getPublicExponent does not clear";
    // The same octets with the sign octet in front are positive. getModulus returns "8001" in both
    // cases, so a caller can tell them apart only by the error code.
    ASSERT_EQ(decodeHex(k, "30080203008001020103"), 0);
    EXPECT_EQ(hexOf(k.getModulus()), "8001");
    EXPECT_EQ(k.getErrorCode(), 0);
}

TEST(RRSAPublicKey, OctetSetters) {
    RRSAPublicKey k;
    B514Q::ByteString a = bsHex("8001");
    k.setModulus(a);
    k.setPublicExponent(65537L);
    // The setter reads 8001 as unsigned, so the INTEGER gets a leading 00 and three content
    // octets: 0203008001.
    EXPECT_EQ(hexOf(k.toASN1Object()), "300a0203008001" "0203010001");
    EXPECT_EQ(hexOf(k.getModulus()), "8001");
    B514Q::ByteString b = bsHex("000001");
    k.setModulus(b);
    // Extra leading zeros are kept and not cut to the shortest form. The getter drops just one 00,
    // so 000001 comes back as 0001, while the numeric getter still gives 1.
    EXPECT_EQ(hexOf(k.toASN1Object()), "300a0203000001" "0203010001");
    EXPECT_EQ(hexOf(k.getModulus()), "0001");
    EXPECT_EQ(k.getIntModulus(), 1);
    EXPECT_EQ(k.getErrorCode(), 0);
}

// ---- RSAPrivateKey ------------------------------------------------------

std::string nineInts(const std::string& prime1 = "020103") {
    return "020100" "020111" "020103" "020107" + prime1 + "020105" "020101" "020101" "020102";
}

// Puts content into a SEQUENCE with a DER length: one octet below 128, and 81 plus one octet from
// there on. The content may be at most 255 octets, as more would need a longer length form.
// nineInts() is 27 octets and gets "301b".
std::string seqOf(const std::string& content) {
    size_t n = content.size() / 2;
    char buf[32];
    if (n < 128)
        snprintf(buf, sizeof buf, "30%02zx", n);
    else
        snprintf(buf, sizeof buf, "3081%02zx", n);
    return buf + content;
}

TEST(RRSAPrivateKey, ComponentCountsAndTenthComponent) {
    RRSAPrivateKey k;
    ASSERT_EQ(decodeHex(k, seqOf(nineInts())), 0) << info(k);
    EXPECT_EQ(k.getBitMask(), 0);
    EXPECT_EQ(hexOf(k.toASN1Object()), seqOf(nineInts()));

    // An INTEGER in tenth place is taken for otherPrimeInfos and fails on its tag. Code 32
    // continues the row 5 + 3 * k of the nine fields with k = 9.
    EXPECT_EQ(decodeHex(k, seqOf(nineInts() + "020101")), 32);
    EXPECT_NE(info(k).find("asnSeq(32),otherPrimeInfos component is not ASN1_TAG_SEQUENCE."), std::string::npos);

    // otherPrimeInfos, then an eleventh component that is kept
    std::string opi = "300b" "3009020107020105020103";
    ASSERT_EQ(decodeHex(k, seqOf(nineInts() + opi + "0500")), 0) << info(k);
    EXPECT_EQ(k.getBitMask(), 1);
    EXPECT_EQ(k.getOtherPrimeInfos()->count(), 1);
    EXPECT_EQ(hexOf(k.toASN1Object()), seqOf(nineInts() + opi + "0500"));

    // a later decode without otherPrimeInfos leaves none behind
    ASSERT_EQ(decodeHex(k, seqOf(nineInts())), 0);
    EXPECT_EQ(k.getBitMask(), 0);
    EXPECT_EQ(k.getOtherPrimeInfos()->count(), 0);

    EXPECT_EQ(decodeHex(k, seqOf("020100020100")), 2);
    EXPECT_NE(info(k).find("asnSeq(2),At least 9 components are required."), std::string::npos);
}

// One field at a time becomes an OCTET STRING while the other eight stay valid, so decoding gets
// exactly as far as field k. The code is 5 + 3 * k: 5 for version, 8 for modulus, up to 29 for
// coefficient.
TEST(RRSAPrivateKey, TagCodesPerField) {
    const char* names[] = {"version", "modulus", "publicExponent", "privateExponent", "prime1",
                           "prime2", "exponent1", "exponent2", "coefficient"};
    for (int k = 0; k < 9; ++k) {
        std::string content;
        for (int i = 0; i < 9; ++i) content += (i == k) ? "0401ff" : "020101";
        RRSAPrivateKey r;
        EXPECT_EQ(decodeHex(r, seqOf(content)), 5 + 3 * k);
        EXPECT_NE(info(r).find(std::string(names[k]) + " component is not ASN1_TAG_INTEGER."), std::string::npos);
    }
}

TEST(RRSAPrivateKey, NegativeMessagesAndVersion) {
    RRSAPrivateKey k;
    ASSERT_EQ(decodeHex(k, seqOf(nineInts("02028001"))), 0);
    EXPECT_EQ(hexOf(k.getPrime1()), "8001");
    EXPECT_EQ(k.getErrorCode(), 1);
    EXPECT_NE(info(k).find("getPrime1-m_prime1(1),Prime1 is negative."), std::string::npos);
    // prime2 is positive, and reading it sets the code back to 0 after the error from prime1. The
    // getters of this class clear the code, unlike getPublicExponent of RRSAPublicKey.
    EXPECT_EQ(hexOf(k.getPrime2()), "05");
    EXPECT_EQ(k.getErrorCode(), 0);

    // Six hex digits are the whole version INTEGER "020100", so this swaps version 0 for 7. The
    // decoder does not limit the version to 0 and 1, and the value is written back as read.
    std::string v7 = "020107" + nineInts().substr(6);
    ASSERT_EQ(decodeHex(k, seqOf(v7)), 0);
    EXPECT_EQ(k.getIntVersion(), 7);
    EXPECT_EQ(hexOf(k.toASN1Object()), seqOf(v7));

    RRSAPrivateKey fresh;
    // A key with nothing set has version 0 and eight INTEGERs without content: 3 + 8 * 2 = 19
    // octets, 0x13.
    EXPECT_EQ(hexOf(fresh.toASN1Object()), "3013020100" "02000200020002000200020002000200");

    std::string neg = "02018f";  // every field negative: each getter's own message
    RRSAPrivateKey all;
    std::string content;
    for (int i = 0; i < 9; ++i) content += neg;
    ASSERT_EQ(decodeHex(all, seqOf(content)), 0);
    // Pointers to members let one loop call all nine getters. Each has to return a ByteString
    // reference and take no argument to fit in this table.
    struct {
        B514Q::ByteString& (RRSAPrivateKey::*get)();
        const char* message;
    } getters[] = {
        {&RRSAPrivateKey::getVersion, "getVersion-m_version(1),Version is negative."},
        {&RRSAPrivateKey::getModulus, "getModulus-m_modulus(1),Modulus is negative."},
        {&RRSAPrivateKey::getPublicExponent, "PublicExponent is negative."},
        {&RRSAPrivateKey::getPrivateExponent, "PrivateExponent is negative."},
        {&RRSAPrivateKey::getPrime1, "Prime1 is negative."},
        {&RRSAPrivateKey::getPrime2, "Prime2 is negative."},
        {&RRSAPrivateKey::getExponent1, "Exponent1 is negative."},
        {&RRSAPrivateKey::getExponent2, "Exponene2 is negative."},
        {&RRSAPrivateKey::getCoefficient, "getCoefficient-m_coefficient(1),Coefficient is negative."},
    };
    for (auto& g : getters) {
        EXPECT_EQ(hexOf((all.*g.get)()), "8f");
        EXPECT_EQ(all.getErrorCode(), 1);
        // The text is read right after its getter, because the next getter replaces it.
        EXPECT_NE(info(all).find(g.message), std::string::npos) << g.message;
    }
}

TEST(RRSAPrivateKey, EmptyOtherPrimeInfos) {
    RRSAPrivateKey k;
    ASSERT_EQ(decodeHex(k, seqOf(nineInts())), 0);
    ROtherPrimeInfos empty;
    // An empty list still counts as present: the mask bit is set and "3000" is written. That
    // differs from a key without the component, and a null pointer is refused with 1 instead of
    // clearing the field.
    ASSERT_EQ(k.setOtherPrimeInfos(&empty), 0);
    EXPECT_EQ(k.getBitMask(), 1);
    EXPECT_EQ(hexOf(k.toASN1Object()), seqOf(nineInts() + "3000"));
    EXPECT_EQ(k.setOtherPrimeInfos(nullptr), 1);
}

// Codes are spaced as in RRSAPrivateKey, 5 + 3 * k for a wrong tag: 5, 8 and 11 for prime,
// exponent and coefficient.
TEST(ROtherPrimeInfo, CountsTagsAndMessages) {
    ROtherPrimeInfo o;
    EXPECT_EQ(decodeHex(o, "3006020101020101"), 2);
    EXPECT_NE(info(o).find("asnSeq(2),The number of components is not 3."), std::string::npos);
    EXPECT_EQ(decodeHex(o, "3009040101020101020101"), 5);
    EXPECT_EQ(decodeHex(o, "3009020101040101020101"), 8);
    EXPECT_EQ(decodeHex(o, "3009020101020101040101"), 11);
    EXPECT_NE(info(o).find("coefficient component is not ASN1_TAG_INTEGER."), std::string::npos);
    ASSERT_EQ(decodeHex(o, "3009020181020182020183"), 0);
    // 81, 82 and 83 are all negative. Each message must be read straight after its own getter, as
    // the object holds the text of the latest error.
    EXPECT_EQ(hexOf(o.getExponent()), "82");
    EXPECT_NE(info(o).find("Exponent is negative."), std::string::npos);
    EXPECT_EQ(hexOf(o.getPrime()), "81");
    EXPECT_NE(info(o).find("Prime is negative."), std::string::npos);
    EXPECT_EQ(hexOf(o.getCoefficient()), "83");
    EXPECT_NE(info(o).find("Coefficient is negative."), std::string::npos);
}

// ---- PSS parameters ------------------------------------------------------

struct PssCase {
    const char* name;
    const char* opts;  // genpkey options beyond the key size
    // Fields expected to be present: 0x01 for the hash, 0x02 for the mask generation function,
    // 0x04 for the salt length.
    unsigned char mask;
    const char* hash;  // OID of the hash field when present
    const char* mgfHash;
    // Compared only when mask has 0x04. The 0 of the other cases just fills the field, whereas in
    // sha512_salt0 it is a real salt length of 0.
    long salt;
};
void PrintTo(const PssCase& c, std::ostream* os) { *os << qxtest::nameOf(c.name); }

// DER leaves out fields that equal their default. SHA-1, MGF1 with SHA-1 and salt length 20 are
// the defaults, so sha1_defaults gives an empty sequence with mask 0x00, while a salt length of 0
// is not the default and is written.
const PssCase kPss[] = {
    {"sha256_mgf512_salt48",
     "-pkeyopt rsa_pss_keygen_md:sha256 -pkeyopt rsa_pss_keygen_mgf1_md:sha512 -pkeyopt rsa_pss_keygen_saltlen:48", 0x07,
     "2 16 840 1 101 3 4 2 1", "2 16 840 1 101 3 4 2 3", 48},
    {"sha1_defaults", "-pkeyopt rsa_pss_keygen_md:sha1 -pkeyopt rsa_pss_keygen_saltlen:20", 0x00, "", "", 0},
    {"sha384_only", "-pkeyopt rsa_pss_keygen_md:sha384", 0x01, "2 16 840 1 101 3 4 2 2", "", 0},
    {"sha512_salt0", "-pkeyopt rsa_pss_keygen_md:sha512 -pkeyopt rsa_pss_keygen_saltlen:0", 0x05,
     "2 16 840 1 101 3 4 2 3", "", 0},
};

class PssFromOpenssl : public ::testing::TestWithParam<PssCase> {};

TEST_P(PssFromOpenssl, ParametersOfTheKey) {
    const PssCase& c = GetParam();
    qxtest::TempDir dir;
    std::string out;
    ASSERT_EQ(qxtest::openssl("genpkey -algorithm RSA-PSS -pkeyopt rsa_keygen_bits:1024 " + std::string(c.opts) +
                                  " -out " + dir.file("k.pem"),
                              &out),
              0)
        << out;
    ASSERT_EQ(qxtest::openssl("pkey -in " + dir.file("k.pem") + " -pubout -outform DER -out " + dir.file("pub.der"), &out),
              0);
    auto der = qxtest::readFile(dir.file("pub.der"));
    auto elems = qxtest::asn1parse(dir.file("pub.der"));
    ASSERT_GE(elems.size(), 4u);
    // In a SubjectPublicKeyInfo the elements come in the order outer sequence, algorithm sequence,
    // OID, parameters, so index 3 is the PSS parameter sequence.
    ASSERT_EQ(elems[3].type, "SEQUENCE");
    auto paramsTlv = elems[3].tlv(der);

    B514Q::ByteString derBs = bsOf(der);
    RSubjectPublicKeyInfo info2(derBs);
    ASSERT_EQ(info2.getErrorCode(), 0);
    B514Q::ByteString params = info2.getAlgorithm()->getParameters();
    // Compares the parameters as our own decoder cuts them out with the bytes at the place
    // asn1parse reports, before they are decoded further.
    EXPECT_EQ(hexOf(params), hexOf(paramsTlv));
    for (bool copy : {true, false}) {
        RRSASSA_PSS_params p;
        ASSERT_EQ(p.fromASN1Object(params.getBuffer(), static_cast<int>(params.getLength()), copy), 0) << info(p);
        EXPECT_EQ(p.getBitMask(), c.mask);
        if (c.mask & 1) {
            EXPECT_EQ(text(p.getHashAlgorithm()->getAlgorithm()), c.hash);
        }
        if (c.mask & 2) {
            EXPECT_EQ(text(p.getMaskGenAlgorithm()->getAlgorithm()), "1 2 840 113549 1 1 8");
            // The parameters of MGF1 are again an algorithm identifier, the one of its hash, so
            // the field takes a second decode to reach the hash OID.
            RAlgorithmIdentifier inner(p.getMaskGenAlgorithm()->getParameters());
            EXPECT_EQ(text(inner.getAlgorithm()), c.mgfHash);
        }
        if (c.mask & 4) {
            EXPECT_EQ(p.getSaltLength(), c.salt);
        }
        EXPECT_EQ(p.getTrailerField(), 0) << "never filled in";
        EXPECT_EQ(hexOf(p.toASN1Object()), hexOf(paramsTlv));
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, PssFromOpenssl, ::testing::ValuesIn(kPss),
                         qxtest::ByName());

// An empty paramsHex leaves the parameters absent, which is not the same encoding as an explicit
// NULL, "0500". The tests need both forms.
RAlgorithmIdentifier algorithm(const char* oid, const std::string& paramsHex = "") {
    RAlgorithmIdentifier a;
    a.setAlgorithm(oid, true);
    if (!paramsHex.empty()) {
        B514Q::ByteString p = bsHex(paramsHex);
        a.setParameters(p);
    }
    return a;
}

const char kSha1Hex[] = "300906052b0e03021a0500";
const char kSha256NoParamsHex[] = "300b0609608648016503040201";

TEST(RRSASSA_PSS_params, BuiltParametersReadByOpenssl) {
    // PSS parameters made with the setters, put into a key's public key info:
    // openssl shows the restrictions they carry.
    qxtest::TempDir dir;
    std::string out;
    // No PSS options are given, so the key itself carries no restrictions, and what openssl prints
    // at the end must come from the parameters put in here.
    ASSERT_EQ(qxtest::openssl("genpkey -algorithm RSA-PSS -pkeyopt rsa_keygen_bits:1024 -out " + dir.file("k.pem"), &out), 0);
    ASSERT_EQ(qxtest::openssl("pkey -in " + dir.file("k.pem") + " -pubout -outform DER -out " + dir.file("pub.der"), &out),
              0);
    auto der = qxtest::readFile(dir.file("pub.der"));
    B514Q::ByteString derBs = bsOf(der);
    RSubjectPublicKeyInfo spki(derBs);
    ASSERT_EQ(spki.getErrorCode(), 0);

    RRSASSA_PSS_params p;
    RAlgorithmIdentifier hash = algorithm("2 16 840 1 101 3 4 2 1", "0500");
    RAlgorithmIdentifier mgf = algorithm("1 2 840 113549 1 1 8", "300d06096086480165030402020500");
    ASSERT_EQ(p.setHashAlgorithm(&hash), 0);
    ASSERT_EQ(p.setMaskGenAlgorithm(&mgf), 0);
    p.setSaltLength(32);
    B514Q::ByteString params = p.toASN1Object();
    ASSERT_EQ(p.getErrorCode(), 0);
    // 1 2 840 113549 1 1 10 is RSASSA-PSS. The whole algorithm is replaced while the key bits
    // stay, so openssl can still read the result as a valid public key.
    RAlgorithmIdentifier alg = algorithm("1 2 840 113549 1 1 10");
    alg.setParameters(params);
    ASSERT_EQ(spki.setAlgorithm(&alg), 0);
    B514Q::ByteString built = spki.toASN1Object();
    qxtest::writeFile(dir.file("built.der"), std::vector<uint8_t>(built.getBuffer(), built.getBuffer() + built.getLength()));
    ASSERT_EQ(qxtest::openssl("pkey -pubin -inform DER -in " + dir.file("built.der") + " -text -noout", &out), 0) << out;
    EXPECT_NE(out.find("Hash Algorithm: SHA2-256"), std::string::npos) << out;
    EXPECT_NE(out.find("Mask Algorithm: MGF1 with SHA2-384"), std::string::npos) << out;
    EXPECT_NE(out.find("Minimum Salt Length: 32"), std::string::npos) << out;
}

TEST(RRSASSA_PSS_params, DefaultsAreNotStored) {
    RRSASSA_PSS_params p;
    // 20 and 1 are the default values of the two fields. Setting them on an empty object leaves
    // the fields absent, and getSaltLength then gives 0, not the default 20.
    p.setSaltLength(20);
    p.setTrailerField(1);
    EXPECT_EQ(p.getBitMask(), 0);
    EXPECT_EQ(p.getSaltLength(), 0);
    EXPECT_EQ(hexOf(p.toASN1Object()), "3000");
    p.setSaltLength(32);
    EXPECT_EQ(p.getBitMask(), 0x04);
    // a203 is the explicit [2] with three octets in it, the INTEGER 020120 for 32.
    EXPECT_EQ(hexOf(p.toASN1Object()), "3005a203020120");
    p.setSaltLength(20);  // a default after a value keeps the value
    EXPECT_EQ(p.getSaltLength(), 32);
    p.setTrailerField(2);
    EXPECT_EQ(hexOf(p.toASN1Object()), "300aa203020120a303020102");

    // SHA-1 counts as the default with a NULL parameter as well as without any, so neither form
    // sets a mask bit.
    RAlgorithmIdentifier sha1 = algorithm("1 3 14 3 2 26", "0500");
    RAlgorithmIdentifier sha1bare = algorithm("1 3 14 3 2 26");
    RRSASSA_PSS_params q;
    EXPECT_EQ(q.setHashAlgorithm(&sha1), 0);
    EXPECT_EQ(q.setHashAlgorithm(&sha1bare), 0);
    EXPECT_EQ(q.getBitMask(), 0);
    RAlgorithmIdentifier mgfSha1 = algorithm("1 2 840 113549 1 1 8", kSha1Hex);
    EXPECT_EQ(q.setMaskGenAlgorithm(&mgfSha1), 0);
    EXPECT_EQ(q.getBitMask(), 0);
    EXPECT_EQ(hexOf(q.toASN1Object()), "3000");
}

TEST(RRSASSA_PSS_params, ImplicitSaltLengthIsKept) {
    RRSASSA_PSS_params p;
    for (bool copy : {true, false}) {
        // 82 is a primitive [2] whose single octet 20 is the value itself, with no INTEGER header
        // inside. The decoder takes this implicit form too, and encoding must keep it and not turn
        // it into a203020120.
        ASSERT_EQ(decodeHex(p, "3003820120", copy), 0) << info(p);
        EXPECT_EQ(p.getBitMask(), 0x04);
        EXPECT_EQ(p.getSaltLength(), 32);
        EXPECT_EQ(hexOf(p.toASN1Object()), "3003820120");
    }
    // a later decode without the field drops it
    ASSERT_EQ(decodeHex(p, "3000"), 0);
    EXPECT_EQ(p.getSaltLength(), 0);
    EXPECT_EQ(p.getBitMask(), 0);
    // a salt length that does not fit in 32 bits is reported, not given as 0
    ASSERT_EQ(decodeHex(p, "3009a2070205010000000000"), 0);
    EXPECT_EQ(p.getSaltLength(), -1);
    EXPECT_EQ(p.getErrorCode(), 1);
}

// A NULL inside each field in turn. The codes go up by two per field, 2, 4, 6 and 8 for [0] to
// [3].
TEST(RRSASSA_PSS_params, DecodeCodes) {
    RRSASSA_PSS_params p;
    EXPECT_EQ(decodeHex(p, "0400"), 1);
    EXPECT_EQ(decodeHex(p, "3004a0020500"), 2);  // [0] around a NULL: not an algorithm identifier
    EXPECT_NE(info(p).find("m_hashAlgorithm(2),"), std::string::npos);
    EXPECT_EQ(decodeHex(p, "3004a1020500"), 4);
    EXPECT_EQ(decodeHex(p, "3004a2020500"), 6);
    EXPECT_EQ(decodeHex(p, "3004a3020500"), 8);
}

// ---- OAEP parameters -----------------------------------------------------

TEST(RRSAES_OAEP_params, FromOpensslMessages) {
    qxtest::TempDir dir;
    std::string out;
    ASSERT_EQ(qxtest::openssl("req -x509 -newkey rsa:2048 -nodes -keyout " + dir.file("k.pem") + " -subj /CN=r -days 2 -out " +
                                  dir.file("c.pem"),
                              &out),
              0)
        << out;
    qxtest::writeFile(dir.file("m.txt"), std::string("hello"));
    // A null pointer means the field is expected to be absent and is not compared. With sha512
    // alone the mask function uses the same hash, so two fields are present.
    struct Case {
        const char* opts;
        unsigned char mask;
        const char* hash;
        const char* mgfHash;
        const char* label;
    } cases[] = {
        {"-keyopt rsa_oaep_md:sha256 -keyopt rsa_mgf1_md:sha384 -keyopt rsa_oaep_label:0011aabb", 0x07,
         "2 16 840 1 101 3 4 2 1", "2 16 840 1 101 3 4 2 2", "0011aabb"},
        {"-keyopt rsa_oaep_md:sha512", 0x03, "2 16 840 1 101 3 4 2 3", "2 16 840 1 101 3 4 2 3", nullptr},
        {"", 0x00, nullptr, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.opts);
        ASSERT_EQ(qxtest::openssl("cms -encrypt -in " + dir.file("m.txt") + " -recip " + dir.file("c.pem") +
                                      " -keyopt rsa_padding_mode:oaep " + c.opts + " -outform DER -out " + dir.file("e.der"),
                                  &out),
                  0)
            << out;
        auto der = qxtest::readFile(dir.file("e.der"));
        auto elems = qxtest::asn1parse(dir.file("e.der"));
        const ParsedElem* params = nullptr;
        // The parameters directly follow the OID in the listing. Stopping one element early keeps
        // i + 1 inside the vector when the OID would be last.
        for (size_t i = 0; i + 1 < elems.size(); ++i)
            if (elems[i].type == "OBJECT" && elems[i].value == "rsaesOaep") params = &elems[i + 1];
        ASSERT_NE(params, nullptr);
        auto tlv = params->tlv(der);
        for (bool copy : {true, false}) {
            RRSAES_OAEP_params p;
            ASSERT_EQ(p.fromASN1Object(tlv.data(), static_cast<int>(tlv.size()), copy), 0) << info(p);
            EXPECT_EQ(p.getBitMask(), c.mask);
            if (c.hash) {
                EXPECT_EQ(text(p.getHashAlgorithm()->getAlgorithm()), c.hash);
            }
            if (c.mgfHash) {
                RAlgorithmIdentifier inner(p.getMaskGenAlgorithm()->getParameters());
                EXPECT_EQ(text(inner.getAlgorithm()), c.mgfHash);
            }
            if (c.label) {
                // The label is wrapped in an OCTET STRING in the parameters of the source
                // algorithm, so it is unwrapped before the comparison.
                ASN1OctetString os(p.getPSourceAlgorithm()->getParameters());
                EXPECT_EQ(hexOf(os.getValue()), c.label);
            }
            EXPECT_EQ(hexOf(p.toASN1Object()), hexOf(tlv));
        }
        if (c.mask == 0x07) {
            // the same parameters built with the setters are the same bytes
            RRSAES_OAEP_params b;
            // The hash identifiers are built without a NULL parameter, because that is how they
            // stand in openssl's message; with "0500" the bytes would not match.
            RAlgorithmIdentifier h = algorithm("2 16 840 1 101 3 4 2 1");
            RAlgorithmIdentifier m = algorithm("1 2 840 113549 1 1 8", "300b0609608648016503040202");
            RAlgorithmIdentifier l = algorithm("1 2 840 113549 1 1 9", "04040011aabb");
            ASSERT_EQ(b.setHashAlgorithm(&h), 0);
            ASSERT_EQ(b.setMaskGenAlgorithm(&m), 0);
            ASSERT_EQ(b.setPSourceAlgorithm(&l), 0);
            EXPECT_EQ(hexOf(b.toASN1Object()), hexOf(tlv));
        }
    }
}

TEST(RRSAES_OAEP_params, EmptyAndOutOfOrder) {
    RRSAES_OAEP_params p;
    ASSERT_EQ(decodeHex(p, "3000"), 0);
    EXPECT_EQ(p.getBitMask(), 0);
    // The getter for an absent field returns an object with an empty OID, not a null pointer, so
    // callers have to look at the mask to know whether the field was there.
    EXPECT_EQ(p.getHashAlgorithm()->getAlgorithm().getLength(), 0);
    EXPECT_EQ(hexOf(p.toASN1Object()), "3000");

    // The two fields are kept apart so that they can be joined in either order. mgf is 28 octets
    // and hash 17, which gives the outer lengths 0x1c for mgf alone and 0x2d for both.
    std::string mgf = "a11a3018" "06092a864886f70d010108" "300b0609608648016503040201";
    std::string hash = "a00f" "300d06096086480165030402010500";
    ASSERT_EQ(decodeHex(p, "301c" + mgf), 0);
    EXPECT_EQ(p.getBitMask(), 0x02);
    ASSERT_EQ(decodeHex(p, "302d" + mgf + hash), 0);
    EXPECT_EQ(p.getBitMask(), 0x02) << "the [0] after [1] is not read as the hash";
    EXPECT_EQ(hexOf(p.toASN1Object()), "302d" + mgf + hash) << "and written back where it stood";
    ASSERT_EQ(decodeHex(p, "302d" + hash + mgf), 0);
    EXPECT_EQ(p.getBitMask(), 0x03);
    EXPECT_EQ(hexOf(p.toASN1Object()), "302d" + hash + mgf);
    // stale members do not survive a new decode
    ASSERT_EQ(decodeHex(p, "3000"), 0);
    EXPECT_EQ(p.getHashAlgorithm()->getAlgorithm().getLength(), 0);
    EXPECT_EQ(p.getMaskGenAlgorithm()->getAlgorithm().getLength(), 0);
    // The codes are not those of the PSS class: a bad [1] gives 5 here and 4 there.
    EXPECT_EQ(decodeHex(p, "3004a1020500"), 5);
    EXPECT_EQ(decodeHex(p, "3004a2020500"), 7);
}

TEST(RRSAES_OAEP_params, DefaultAwareSetters) {
    RRSAES_OAEP_params p;
    RAlgorithmIdentifier sha1 = algorithm("1 3 14 3 2 26", "0500");
    RAlgorithmIdentifier sha1bare = algorithm("1 3 14 3 2 26");
    EXPECT_EQ(p.setHashAlgorithm(&sha1), 0);
    EXPECT_EQ(p.setHashAlgorithm(&sha1bare), 0);
    EXPECT_EQ(p.getBitMask(), 0);
    RAlgorithmIdentifier sha256 = algorithm("2 16 840 1 101 3 4 2 1", "0500");
    EXPECT_EQ(p.setHashAlgorithm(&sha256), 0);
    EXPECT_EQ(p.getBitMask(), 0x01);
    EXPECT_EQ(hexOf(p.toASN1Object()), "3011a00f300d06096086480165030402010500");
    // Setting the default over another value leaves that value in place, so this setter cannot be
    // used to go back to SHA-1.
    EXPECT_EQ(p.setHashAlgorithm(&sha1), 0);  // keeps SHA-256
    EXPECT_EQ(text(p.getHashAlgorithm()->getAlgorithm()), "2 16 840 1 101 3 4 2 1");

    RAlgorithmIdentifier mgfBare = algorithm("1 2 840 113549 1 1 8");
    // MGF1 without parameters names no hash, so it cannot be compared with the default. The setter
    // fails with 2 and the mask stays as it was.
    EXPECT_EQ(p.setMaskGenAlgorithm(&mgfBare), 2);
    EXPECT_NE(info(p).find("setMaskGenAlgorithm-hashAlg(2),"), std::string::npos);
    EXPECT_EQ(p.getBitMask(), 0x01);
    RAlgorithmIdentifier mgfSha1 = algorithm("1 2 840 113549 1 1 8", kSha1Hex);
    EXPECT_EQ(p.setMaskGenAlgorithm(&mgfSha1), 0);
    EXPECT_EQ(p.getBitMask(), 0x01);
    RAlgorithmIdentifier mgfSha256 = algorithm("1 2 840 113549 1 1 8", kSha256NoParamsHex);
    EXPECT_EQ(p.setMaskGenAlgorithm(&mgfSha256), 0);
    EXPECT_EQ(p.getBitMask(), 0x03);

    // An empty OCTET STRING as label is the default source, so it is accepted and not stored.
    RAlgorithmIdentifier emptyLabel = algorithm("1 2 840 113549 1 1 9", "0400");
    EXPECT_EQ(p.setPSourceAlgorithm(&emptyLabel), 0);
    EXPECT_EQ(p.getBitMask(), 0x03);
    // The label has to be an OCTET STRING; with a NULL in its place the setter returns 1.
    RAlgorithmIdentifier notOctets = algorithm("1 2 840 113549 1 1 9", "0500");
    EXPECT_EQ(p.setPSourceAlgorithm(&notOctets), 1);
    EXPECT_NE(info(p).find("setPSourceAlgorithm-encodingParameters(1),"), std::string::npos);
    RAlgorithmIdentifier label = algorithm("1 2 840 113549 1 1 9", "0403616263");
    EXPECT_EQ(p.setPSourceAlgorithm(&label), 0);
    EXPECT_EQ(p.getBitMask(), 0x07);
    std::string enc = hexOf(p.toASN1Object());
    // Hash and mask function are written in front, so this looks for the [2] field within the
    // whole. Its content is 11 octets of OID and 5 of label, 0x10, and with the sequence header
    // 0x12.
    EXPECT_NE(enc.find("a212" "3010" "06092a864886f70d010109" "0403616263"), std::string::npos) << enc;
    EXPECT_EQ(p.setPSourceAlgorithm(nullptr), 1);
    EXPECT_EQ(p.setHashAlgorithm(nullptr), 1);

    RAlgorithmIdentifier noOid;  // an identifier without algorithm: its OID cannot be read
    EXPECT_EQ(p.setHashAlgorithm(&noOid), 1);
    EXPECT_NE(info(p).find("setHashAlgorithm-data(1),"), std::string::npos);
}

}  // namespace
