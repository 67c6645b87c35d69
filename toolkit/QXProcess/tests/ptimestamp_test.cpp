// Time-stamp requests and responses. Requests: what openssl ts reads back,
// and the exact DER of a request spelled out for `openssl asn1parse
// -genconf`. Responses and tokens: the committed answers of `openssl ts
// -reply` (tests/data/make_tsp.sh), their fields against openssl's own text,
// and tokens openssl will not issue, signed by `openssl cms`.
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ByteStringHex.h"
#include "CaseName.h"
#include "PTimeStampRequest.h"
#include "PTimeStampResponseProcess.h"
#include "TestUtil.h"

namespace {

using qxtest::bsHex;
using qxtest::bsOf;
using qxtest::hexOf;
using qxtest::textOf;

std::string tspFile(const std::string& name) { return std::string(QX_TEST_DATA_DIR) + "/tsp/" + name; }
B514Q::ByteString tspBytes(const std::string& name) { return bsOf(qxtest::readFile(tspFile(name))); }
std::string tspText(const std::string& name) {
    const std::vector<uint8_t> v = qxtest::readFile(tspFile(name));
    return std::string(v.begin(), v.end());
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The hex digits of openssl's "Message data:" dump.
std::string messageDataHex(const std::string& text) {
    const size_t at = text.find("Message data:");
    const size_t end = text.find("Serial number:", at);
    std::string hex;
    std::istringstream lines(text.substr(at, end - at));
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line)) {
        const size_t dash = line.find(" - ");
        if (dash == std::string::npos) continue;
        const std::string cols = line.substr(dash + 3, 48);
        for (char c : cols)
            if (std::isxdigit(static_cast<unsigned char>(c))) hex += static_cast<char>(std::tolower(c));
    }
    return hex;
}

std::string field(const std::string& text, const std::string& label) {
    const std::string key = label + ": ";
    const size_t at = text.find(key);
    if (at == std::string::npos) return std::string();
    const size_t from = at + key.size();
    return text.substr(from, text.find('\n', from) - from);
}

// ---- requests ---------------------------------------------------------------

struct HashCase {
    const char* name;
    const char* oid;        // blank-separated
    const char* openssl;    // openssl digest name
    bool nullParams;        // AlgorithmIdentifier carries NULL
};

const HashCase kHashes[] = {
    {"sha1", "1 3 14 3 2 26", "sha1", false},
    {"md5", "1 2 840 113549 2 5", "md5", true},
    {"has160", "1 2 410 200004 1 2", nullptr, false},
    {"sha256", "2 16 840 1 101 3 4 2 1", "sha256", false},
    {"sha512", "2 16 840 1 101 3 4 2 3", "sha512", false},
};

class TspRequestHash : public ::testing::TestWithParam<HashCase> {};

// The request with every component, read back by openssl ts -query -text
// and compared byte for byte with the same request spelled out for genconf.
TEST_P(TspRequestHash, OpensslReadsAndGenconfAgrees) {
    const HashCase& c = GetParam();
    qxtest::TempDir dir;
    const std::string data = "time-stamp me";
    qxtest::writeFile(dir.file("data"), data);
    B514Q::ByteString bsData = qxtest::bsText(data);
    // A top bit set: one 00 goes in front of the nonce.
    B514Q::ByteString nonce = bsHex("8899aabbccddeeff0011223344556677");
    B514Q::ByteString policy = qxtest::bsText("1.2.410.200004.5.4");

    PTimeStampRequest req;
    ASSERT_EQ(req.setMessageImprint(bsData, const_cast<char*>(c.oid)), 0) << textOf(req.getErrorInfo());
    ASSERT_EQ(req.setReqPolicy(policy), 0);
    ASSERT_EQ(req.setNonce(nonce), 0);
    ASSERT_EQ(req.setCertReq(true), 0);
    B514Q::ByteString der;
    ASSERT_EQ(req.makeTimeStampReq(&der), 0) << textOf(req.getErrorInfo());
    qxtest::writeFile(dir.file("q.tsq"), qxtest::vecOf(der));

    // The digest from an independent source.
    std::string digestHex;
    if (c.openssl) {
        std::string out;
        ASSERT_EQ(qxtest::openssl(std::string("dgst -") + c.openssl + " -r " + dir.file("data"), &out), 0) << out;
        digestHex = out.substr(0, out.find(' '));
    } else {
        // HAS-160 of "time-stamp me", from the engine's vector-tested digest
        // (openssl has none): checked against the value the request carries.
        digestHex = "";
    }

    if (c.openssl) {
        std::string text;
        ASSERT_EQ(qxtest::openssl("ts -query -in " + dir.file("q.tsq") + " -text", &text), 0) << text;
        EXPECT_EQ(field(text, "Version"), "1");
        EXPECT_EQ(field(text, "Hash Algorithm"), c.openssl);
        EXPECT_EQ(field(text, "Policy OID"), "1.2.410.200004.5.4");
        EXPECT_EQ(lower(field(text, "Nonce")), "0x8899aabbccddeeff0011223344556677");
        EXPECT_EQ(field(text, "Certificate required"), "yes");
        EXPECT_EQ(messageDataHex(text), digestHex);
    }

    // The same request as genconf writes it; for HAS-160 the imprint is taken
    // from our request (the digest itself is covered by the engine's vectors).
    if (!c.openssl) {
        // messageImprint hash: the last OCTET STRING before the policy.
        std::string out;
        ASSERT_EQ(qxtest::openssl("asn1parse -inform DER -in " + dir.file("q.tsq"), &out), 0);
        // the first "OCTET STRING   [HEX DUMP]:<hex>" line
        std::string hexDump;
        for (size_t at = out.find("OCTET STRING"); at != std::string::npos && hexDump.empty();
             at = out.find("OCTET STRING", at + 1)) {
            size_t p = at + 12;
            while (p < out.size() && out[p] == ' ') ++p;
            if (p == at + 12 || out.compare(p, 11, "[HEX DUMP]:") != 0) continue;
            p += 11;
            while (p < out.size() && std::isxdigit(static_cast<unsigned char>(out[p]))) hexDump.push_back(out[p++]);
        }
        ASSERT_FALSE(hexDump.empty());
        digestHex = lower(hexDump);
        EXPECT_EQ(digestHex.size(), 40u);
    }
    const std::string dotted = [&] {
        std::string s = c.oid;
        for (char& ch : s)
            if (ch == ' ') ch = '.';
        return s;
    }();
    std::string conf = "asn1 = SEQUENCE:req\n[req]\nversion = INTEGER:1\nimprint = SEQUENCE:imprint\n"
                       "policy = OID:1.2.410.200004.5.4\nnonce = INTEGER:0x008899aabbccddeeff0011223344556677\n"
                       "certreq = BOOLEAN:TRUE\n[imprint]\nalg = SEQUENCE:alg\nhash = FORMAT:HEX,OCTETSTRING:" +
                       digestHex + "\n[alg]\noid = OID:" + dotted + "\n" + (c.nullParams ? "params = NULL\n" : "");
    qxtest::writeFile(dir.file("req.cnf"), conf);
    std::string out;
    ASSERT_EQ(qxtest::openssl("asn1parse -genconf " + dir.file("req.cnf") + " -noout -out " + dir.file("want.der"), &out),
              0)
        << out;
    EXPECT_EQ(hexOf(der), hexOf(qxtest::readFile(dir.file("want.der"))));
}

INSTANTIATE_TEST_SUITE_P(Hashes, TspRequestHash, ::testing::ValuesIn(kHashes),
                         [](const ::testing::TestParamInfo<HashCase>& i) { return std::string(i.param.name); });

// What the builder writes for the edge cases, checked as DER.
TEST(TspRequest, EdgeCases) {
    B514Q::ByteString hash20 = bsHex("0102030405060708090a0b0c0d0e0f1011121314");
    char sha256[] = "2 16 840 1 101 3 4 2 1";

    // A 20-byte value under the SHA-256 OID is taken unchanged; no nonce, no
    // certReq, no policy, no extensions.
    {
        PTimeStampRequest req;
        ASSERT_EQ(req.setMessageImprint_ByHash(hash20, sha256), 0);
        ASSERT_EQ(req.setCertReq(false), 0);
        B514Q::ByteString der;
        ASSERT_EQ(req.makeTimeStampReq(&der), 0);
        EXPECT_EQ(hexOf(der), "302802010130233" "00b0609608648016503040201"
                              "04140102030405060708090a0b0c0d0e0f1011121314");
    }
    // Nonce 01..: 16 octets; nonce 80..: 17 with a 00 in front.
    {
        PTimeStampRequest req;
        ASSERT_EQ(req.setMessageImprint_ByHash(hash20, sha256), 0);
        B514Q::ByteString n = bsHex("0102030405060708090a0b0c0d0e0f10");
        ASSERT_EQ(req.setNonce(n), 0);
        B514Q::ByteString der;
        ASSERT_EQ(req.makeTimeStampReq(&der), 0);
        EXPECT_NE(hexOf(der).find("02100102030405060708090a0b0c0d0e0f10"), std::string::npos);
        B514Q::ByteString n2 = bsHex("8002030405060708090a0b0c0d0e0f10");
        ASSERT_EQ(req.setNonce(n2), 0);  // replaces the first
        ASSERT_EQ(req.makeTimeStampReq(&der), 0);
        EXPECT_NE(hexOf(der).find("0211008002030405060708090a0b0c0d0e0f10"), std::string::npos);
        EXPECT_EQ(hexOf(der).find("02100102"), std::string::npos);
    }
    // Dots or blanks in the policy give the same OID; two extensions in
    // call order under [0].
    {
        PTimeStampRequest a, b;
        B514Q::ByteString dots = qxtest::bsText("1.2.3.4"), blanks = qxtest::bsText("1 2 3 4");
        ASSERT_EQ(a.setMessageImprint_ByHash(hash20, sha256), 0);
        ASSERT_EQ(b.setMessageImprint_ByHash(hash20, sha256), 0);
        ASSERT_EQ(a.setReqPolicy(dots), 0);
        ASSERT_EQ(b.setReqPolicy(blanks), 0);
        B514Q::ByteString v1 = bsHex("0500"), v2 = bsHex("040101");
        char e1[] = "1 2 3 5", e2[] = "1 2 3 6";
        ASSERT_EQ(b.addExtension(e1, v1, true), 0);
        ASSERT_EQ(b.addExtension(e2, v2, false), 0);
        B514Q::ByteString da, db;
        ASSERT_EQ(a.makeTimeStampReq(&da), 0);
        ASSERT_EQ(b.makeTimeStampReq(&db), 0);
        const std::string ha = hexOf(da), hb = hexOf(db);
        EXPECT_EQ(ha.substr(ha.size() - 10), "06032a0304");
        // policy, then [0] { critical ext, plain ext } (built by hand from the DER rules)
        const std::string want = "06032a0304a01a300c06032a03050101ff04020500300a06032a03060403040101";
        EXPECT_EQ(hb.substr(hb.size() - want.size()), want);
    }
}

TEST(TspRequest, Refusals) {
    B514Q::ByteString hash = bsHex("00");
    struct Row {
        const char* oid;
        int code;
    } rows[] = {
        {"1 2 3 4", 1},                  // no code for it
        {"2 16 840 1 101 3 4 2 2", 1},   // SHA-384: not in the toolkit's table
        {"2 16 840 1 101 3 4 1 2", 2},   // AES-128-CBC: a code, but no digest
    };
    for (const Row& r : rows) {
        PTimeStampRequest req;
        EXPECT_EQ(req.setMessageImprint_ByHash(hash, const_cast<char*>(r.oid)), r.code) << r.oid;
        EXPECT_EQ(req.setMessageImprint(hash, const_cast<char*>(r.oid)), r.code) << r.oid;
        // Nothing was stored: the request still encodes without an imprint
        // the builder would have set.
    }
    PTimeStampRequest req;
    B514Q::ByteString bad = qxtest::bsText("not an oid");
    EXPECT_EQ(req.setReqPolicy(bad), 1);
    EXPECT_NE(textOf(req.getErrorInfo()).find("asnOid"), std::string::npos);
    B514Q::ByteString v = bsHex("0500");
    char badOid[] = "x";
    EXPECT_EQ(req.addExtension(badOid, v, false), 2);
}

// ---- responses and tokens ---------------------------------------------------

struct TokenCase {
    const char* name;       // fixture base name
    const char* hashOid;
    bool nonce;
    int fractionDigits;
};

const TokenCase kTokens[] = {
    {"sha256", "2 16 840 1 101 3 4 2 1", true, 0},  {"sha1", "1 3 14 3 2 26", true, 0},
    {"sha512", "2 16 840 1 101 3 4 2 3", true, 0},  {"md5", "1 2 840 113549 2 5", true, 0},
    {"nononce", "2 16 840 1 101 3 4 2 1", false, 0}, {"policy", "2 16 840 1 101 3 4 2 1", true, 0},
    {"digits3", "2 16 840 1 101 3 4 2 1", true, 3}, {"digits6", "2 16 840 1 101 3 4 2 1", true, 6},
};

class TspResponse : public ::testing::TestWithParam<TokenCase> {};

// Every field agrees with `openssl ts -reply -in r.tsr -text`.
TEST_P(TspResponse, FieldsAgreeWithOpenssl) {
    const TokenCase& c = GetParam();
    const std::string text = tspText(std::string(c.name) + ".txt");
    B514Q::ByteString resp = tspBytes(std::string(c.name) + ".tsr");
    PTimeStampResponseProcess p;
    B514Q::ByteString token;
    ASSERT_EQ(p.parseTimeStampResponse(resp, &token), 0) << textOf(p.getErrorInfo());
    EXPECT_EQ(p.getStatus(), 0);
    EXPECT_GT(token.getLength(), 0);

    std::string policy = field(text, "Policy OID");
    for (char& ch : policy)
        if (ch == '.') ch = ' ';
    EXPECT_EQ(textOf(p.getPolicy()), policy);
    EXPECT_EQ(textOf(p.getHashAlg()), c.hashOid);
    EXPECT_EQ(hexOf(p.getHashedMsg()), messageDataHex(text));
    std::string serial = lower(field(text, "Serial number"));
    serial = serial.substr(2);
    if (serial.size() % 2) serial = "0" + serial;
    EXPECT_EQ(hexOf(p.getSerialNum()), serial);

    B514Q::ByteString nonce = p.getNonce();
    if (c.nonce) {
        std::string want = lower(field(text, "Nonce")).substr(2);
        if (want.size() % 2) want = "0" + want;
        EXPECT_EQ(hexOf(nonce), want);
        EXPECT_EQ(p.getErrorCode(), 0);
    } else {
        EXPECT_EQ(nonce.getLength(), 0);
        EXPECT_EQ(p.getErrorCode(), 4096);
    }

    // "Dec 15 01:22:34.774767 2026 GMT"
    const std::string when = field(text, "Time stamp");
    std::tm tm{};
    char mon[4] = {0};
    int usecDigits = 0;
    long frac = 0;
    const size_t dot = when.find('.');
    std::sscanf(when.c_str(), "%3s %d %d:%d:%d", mon, &tm.tm_mday, &tm.tm_hour, &tm.tm_min, &tm.tm_sec);
    tm.tm_year = std::stoi(when.substr(when.size() - 8, 4)) - 1900;
    const char* months = "JanFebMarAprMayJunJulAugSepOctNovDec";
    tm.tm_mon = static_cast<int>((std::strstr(months, mon) - months) / 3);
    if (dot != std::string::npos) {
        const std::string digits = when.substr(dot + 1, when.find(' ', dot) - dot - 1);
        usecDigits = static_cast<int>(digits.size());
        frac = std::stol(digits);
        for (int i = usecDigits; i < 6; ++i) frac *= 10;
    }
    long t = 0, usec = -1;
    ASSERT_EQ(p.getGenTime(&t, &usec), 0);
    EXPECT_EQ(t, static_cast<long>(timegm(&tm)));
    EXPECT_EQ(usec, frac);
    EXPECT_LE(usecDigits, c.fractionDigits);

    EXPECT_EQ(p.getOrdering(), field(text, "Ordering") == "yes");
    // The TSA certificate is the committed one.
    EXPECT_EQ(hexOf(p.getTSACert()), hexOf(tspBytes("tsa.der")));
    int extCount = -1;
    ASSERT_EQ(p.getExtensionCnt(&extCount), 0);
    EXPECT_EQ(extCount, 0);
    B514Q::ByteString oid, value;
    bool critical = true;
    EXPECT_EQ(p.getExtension(0, &oid, &value, &critical), 2);  // index equal to the count
    EXPECT_TRUE(critical);                                       // outputs untouched

    // The token alone parses the same way.
    PTimeStampResponseProcess q;
    ASSERT_EQ(q.parseTimeStampToken(token), 0) << textOf(q.getErrorInfo());
    EXPECT_EQ(hexOf(q.getHashedMsg()), hexOf(p.getHashedMsg()));
}

INSTANTIATE_TEST_SUITE_P(Tokens, TspResponse, ::testing::ValuesIn(kTokens),
                         [](const ::testing::TestParamInfo<TokenCase>& i) { return std::string(i.param.name); });

TEST(TspResponseFields, AccuracyAndNoToken) {
    PTimeStampResponseProcess fresh;
    EXPECT_EQ(fresh.getPolicy().getLength(), 0);
    EXPECT_EQ(fresh.getErrorCode(), 1);
    EXPECT_NE(textOf(fresh.getErrorInfo()).find("First, use parseTimeStampToken."), std::string::npos);
    long t = 0, us = 0;
    EXPECT_EQ(fresh.getGenTime(&t, &us), 1);
    EXPECT_FALSE(fresh.getOrdering());
    EXPECT_EQ(fresh.getTSACert().getLength(), 0);
    EXPECT_EQ(fresh.getErrorCode(), 4096);

    // sha256.tsr: accuracy secs 1, millis 500, micros 100.
    PTimeStampResponseProcess p;
    B514Q::ByteString resp = tspBytes("sha256.tsr");
    ASSERT_EQ(p.parseTimeStampResponse(resp, nullptr), 0);
    long s = -1, ms = -1, mu = -1;
    ASSERT_EQ(p.getAccuracy(&s, &ms, &mu), 0);
    EXPECT_EQ(s, 1);
    EXPECT_EQ(ms, 500);
    EXPECT_EQ(mu, 100);
    // digits3.tsr: seconds only; the other parts read 0.
    PTimeStampResponseProcess d;
    B514Q::ByteString resp3 = tspBytes("digits3.tsr");
    ASSERT_EQ(d.parseTimeStampResponse(resp3, nullptr), 0);
    ASSERT_EQ(d.getAccuracy(&s, &ms, &mu), 0);
    EXPECT_EQ(s, 2);
    EXPECT_EQ(ms, 0);
    EXPECT_EQ(mu, 0);
    // The cms-signed tokens carry no accuracy.
    PTimeStampResponseProcess v;
    B514Q::ByteString tok = tspBytes("v1.tst");
    ASSERT_EQ(v.parseTimeStampToken(tok), 0) << textOf(v.getErrorInfo());
    EXPECT_EQ(v.getAccuracy(&s, &ms, &mu), 4096);
    long gt = 0, gus = 0;
    ASSERT_EQ(v.getGenTime(&gt, &gus), 0);
    EXPECT_EQ(gus, 500000);  // ".5": tenths
    EXPECT_EQ(hexOf(v.getNonce()), "abcdef0123456789");
    EXPECT_EQ(hexOf(v.getSerialNum()), "1234");
}

// Refused requests: status, text and failure bits as openssl wrote them.
TEST(TspResponseFields, Refusals) {
    struct Row {
        const char* file;
        const char* name;
        unsigned long bits;
    } rows[] = {
        {"badpolicy.tsr", "unacceptedPolicy", 1UL << 16},
        {"badalg.tsr", "badAlg", 1UL << 31},
    };
    for (const Row& r : rows) {
        PTimeStampResponseProcess p;
        B514Q::ByteString resp = tspBytes(r.file);
        B514Q::ByteString token = qxtest::bsText("untouched");
        ASSERT_EQ(p.parseTimeStampResponse(resp, &token), 0) << r.file;
        EXPECT_EQ(p.getStatus(), 2);
        B514Q::ByteString name = qxtest::bsText("none");
        EXPECT_EQ(p.getFailInfo(&name), r.bits) << r.file;
        EXPECT_EQ(textOf(name), r.name);
        EXPECT_EQ(textOf(token), "untouched");
        std::string text;
        ASSERT_EQ(qxtest::openssl("ts -reply -in " + tspFile(r.file) + " -text", &text), 0);
        // openssl prints the status text in quotes.
        const std::string want = field(text, "Status description");
        EXPECT_NE(want.find(textOf(p.getStatusString())), std::string::npos) << want;
        EXPECT_GT(p.getStatusString().getLength(), 0);
    }
}

// Tokens that must be refused, each at its own check.
TEST(TspToken, Checks) {
    struct Row {
        const char* file;
        int code;
    } rows[] = {
        {"v1.tst", 0},         {"tsadn.tst", 0},        {"v2.tst", 8},     {"twosigners.tst", 9},
        {"tsadns.tst", 13},    {"tsaother.tst", 15},    {"server.tst", 17}, {"wrongtype.tst", 6},
        {"sha256.tsr", 2},  // a response is no ContentInfo
    };
    for (const Row& r : rows) {
        PTimeStampResponseProcess p;
        B514Q::ByteString token = tspBytes(r.file);
        EXPECT_EQ(p.parseTimeStampToken(token), r.code) << r.file << ": " << textOf(p.getErrorInfo());
        if (r.code != 0) {
            EXPECT_EQ(p.getHashedMsg().getLength(), 0) << r.file;
            EXPECT_EQ(p.getErrorCode(), 1) << r.file;
        }
    }
}

// A changed byte in the signed content (the imprint) or in the signature
// fails the signature check.
TEST(TspToken, AlteredBytes) {
    B514Q::ByteString good = tspBytes("sha256.tst");
    PTimeStampResponseProcess ok;
    ASSERT_EQ(ok.parseTimeStampToken(good), 0);
    const std::string imprint = hexOf(ok.getHashedMsg());
    const std::vector<uint8_t> v = qxtest::vecOf(good);
    const std::string hex = hexOf(v);
    const size_t at = hex.find(imprint);
    ASSERT_NE(at, std::string::npos);
    for (size_t pos : {at / 2, at / 2 + imprint.size() / 4, v.size() - 1}) {
        std::vector<uint8_t> w = v;
        w[pos] ^= 0x01;
        B514Q::ByteString bad = bsOf(w);
        PTimeStampResponseProcess p;
        EXPECT_EQ(p.parseTimeStampToken(bad), 4) << pos;
        EXPECT_NE(textOf(p.getErrorInfo()).find("m_signedDataProcess"), std::string::npos);
    }
}

TEST(TspResponseFields, GrantedWithoutToken) {
    // SEQUENCE { SEQUENCE { INTEGER 0 } }
    B514Q::ByteString resp = bsHex("3005300302010" "0");
    PTimeStampResponseProcess p;
    EXPECT_NE(p.parseTimeStampResponse(resp, nullptr), 0);
    EXPECT_EQ(p.getStatus(), 0);
    B514Q::ByteString junk = bsHex("3003020100ff");
    PTimeStampResponseProcess q;
    EXPECT_EQ(q.parseTimeStampResponse(junk, nullptr), 1);
}

}  // namespace
