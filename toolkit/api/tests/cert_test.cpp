// The certificate exports against python3's cryptography: the fixtures of
// data/cert (make_certs.sh) come with expected.txt, the fields cryptography
// reads in each one (DN texts composed there from Name.rdns, values in code
// page 949; local times of Asia/Seoul). The long extension texts are checked
// against the extension formatters on the same values; the order of the
// result codes and the buffer rule against the export frame.
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ApiTestUtil.h"
#include "ByteStringHex.h"
#include "CaseName.h"
#include "KeyTestUtil.h"
#include "PAuthKeyIdentUtil.h"
#include "PAuthorityInfoAccess.h"
#include "PCRLDistPointsUtil.h"
#include "PCertUtil.h"
#include "PExtKeyUsageUtil.h"
#include "PIssAltNameUtil.h"
#include "PPolicyConstraintsUtil.h"
#include "PPolicyUtil.h"
#include "PSubAltNameUtil.h"
#include "QXToolkit.h"
#include "TestUtil.h"

using apitest::bin;
using apitest::Context;
using apitest::errorTextUtf8;
using keytest::Out;

namespace {

// The fixture comes back as raw bytes in a string. DER may hold zero bytes, so use its size, not
// c_str().
std::string certFile(const std::string& name) { return keytest::slurp(std::string(QX_TEST_DATA_DIR) + "/cert/" + name); }

// Built on the first call and kept for the whole run, keyed "file.field". If expected.txt cannot
// be opened the table is simply empty, and the failure shows up later through the marker that want
// returns.
const std::map<std::string, std::string>& expectations() {
    static const std::map<std::string, std::string> table = [] {
        std::map<std::string, std::string> m;
        std::ifstream in(std::string(QX_TEST_DATA_DIR) + "/cert/expected.txt");
        std::string line;
        while (std::getline(in, line)) {
            // The split is at the first " = ", so a value may itself contain that sequence. For
            // "ee.der.serial = 008f12" the key is "ee.der.serial" and the value starts three
            // characters after the match.
            size_t eq = line.find(" = ");
            if (eq == std::string::npos) {
                // A line ending in " =" states an empty value. It is stored as "" so that want can
                // tell an expected empty text from an entry that is absent; other lines without
                // the separator are skipped.
                if (line.size() > 2 && line.compare(line.size() - 2, 2, " =") == 0) m[line.substr(0, line.size() - 2)] = "";
                continue;
            }
            m[line.substr(0, eq)] = line.substr(eq + 3);
        }
        return m;
    }();
    return table;
}

// An absent entry yields a marker text with the full key in it rather than an empty string, so it
// cannot pass for an expected empty value, and the failed comparison names the key.
std::string want(const std::string& file, const std::string& field) {
    auto it = expectations().find(file + "." + field);
    return it == expectations().end() ? std::string("<missing ") + file + "." + field + ">" : it->second;
}

// Takes two digits at a time, so "4a4b" gives the two bytes "JK" and a single digit left at the
// end is dropped. std::stoi throws when a pair does not start with a hex digit.
std::string unhex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

using qxtest::hexOf;

// A context with one fixture loaded.
struct Loaded : Context {
    // Owns the bytes that the BINSTR passed to the load points into, and lets a test load the same
    // certificate again.
    std::string der;
    // A constructor cannot use the ASSERT macros, because they return a value-less statement from
    // the function. The load result is therefore kept in loadCode for the test to check.
    explicit Loaded(const std::string& file) : der(certFile(file)) {
        BINSTR b = bin(der);
        loadCode = QXTK_CERT_Load(h, &b);
    }
    unsigned int loadCode = 0;
};

// A text getter's result: code and text.
struct Text {
    unsigned int code;
    // Filled when code is 0 and empty otherwise, so an empty text says nothing by itself: check
    // code to tell an empty value from a failure.
    std::string text;
};

// The signature shared by the text exports: context, size of the buffer in bytes, buffer. It lets
// one helper and one table drive them all.
typedef unsigned int (*TextGetter)(void*, int, char*);

// Calls f with a buffer prepared to hold initial. The starting content matters because
// QXTK_CERT_GetCertPolicy reads its separator from the buffer before writing to it.
Text getText(void* h, TextGetter f, int bufLen = 8192, const char* initial = "") {
    // The real buffer is 16 bytes longer than the size the export is told, 8208 for the default
    // 8192, and is never empty even for a bufLen of 0 or less. initial and its terminator must fit
    // into it.
    std::vector<char> buf(static_cast<size_t>(bufLen > 0 ? bufLen : 1) + 16, '\x7f');
    std::strcpy(buf.data(), initial);
    unsigned int rc = f(h, bufLen, buf.data());
    // After a failure the buffer is not read, since it may still hold initial or the filler.
    return {rc, rc == 0 ? std::string(buf.data()) : std::string()};
}

// Every certificate fixture.
const char* const kFiles[] = {"v1.der",      "ee.der",       "km.der",    "ca.der",   "sub.der", "ec.der",
                              "rsa3072.der", "rsa4096.der",  "kcdsa.der", "univ.der", "expired.der",
                              "empty_ext.der"};

// The parameter is the fixture's file name, which is also the first part of its keys in
// expected.txt. A new entry in kFiles therefore needs its fields there too.
class Fields : public ::testing::TestWithParam<const char*> {};

TEST_P(Fields, MatchCryptography) {
    const std::string f = GetParam();
    Loaded c(f);
    ASSERT_EQ(c.loadCode, 0u) << errorTextUtf8(c.h);
    int version = 0;
    EXPECT_EQ(QXTK_CERT_GetVersion(c.h, &version), 0u);
    EXPECT_EQ(std::to_string(version), want(f, "version"));

    EXPECT_EQ(getText(c.h, QXTK_CERT_GetSerialNum).text, want(f, "serial"));
    // The binary form must agree with the text form: both are compared with the same expected hex
    // digits.
    Out serial;
    ASSERT_EQ(QXTK_CERT_GetSerialNum2(c.h, &serial.b), 0u);
    EXPECT_EQ(hexOf(serial.s()), want(f, "serial"));
    EXPECT_EQ(getText(c.h, QXTK_CERT_GetSignature).text, want(f, "signature"));
    Out sig;
    ASSERT_EQ(QXTK_CERT_GetSignature2(c.h, &sig.b), 0u);
    EXPECT_EQ(hexOf(sig.s()), want(f, "signature"));

    // alg is input as well as output. Starting it empty selects the loaded certificate; the text
    // "GET_PUBKEY_INFO" would make the export read spki as its input instead.
    char alg[50] = "", bits[20] = "";
    Out spki;
    ASSERT_EQ(QXTK_CERT_GetPubKey2(c.h, alg, bits, &spki.b), 0u) << errorTextUtf8(c.h);
    EXPECT_EQ(hexOf(spki.s()), want(f, "spki"));
    Out subjectDer;
    ASSERT_EQ(QXTK_CERT_GetSubjectName_DERFormat(c.h, &subjectDer.b), 0u);
    EXPECT_EQ(hexOf(subjectDer.s()), want(f, "subjectDer"));

    Text issuer = getText(c.h, QXTK_CERT_GetIssuerName);
    EXPECT_EQ(issuer.code, 0u);
    // Names are compared as hex because they are code page 949 bytes, which would be unreadable in
    // a UTF-8 failure message.
    EXPECT_EQ(hexOf(issuer.text), want(f, "issuer"));
    Text subject = getText(c.h, QXTK_CERT_GetSubjectName);
    // The word "error" in expected.txt marks a subject the export must refuse. The UID is taken
    // from the subject, so it has to fail with the same code.
    if (want(f, "subject") == "error") {
        EXPECT_EQ(subject.code, 1500u);
        EXPECT_EQ(getText(c.h, QXTK_CERT_GetUID).code, 1500u);
    } else {
        EXPECT_EQ(subject.code, 0u);
        EXPECT_EQ(hexOf(subject.text), want(f, "subject"));
    }

    // These are seconds since the epoch and do not depend on the zone of the process, unlike the
    // texts checked in CertValidity.
    time_t nb = 0, na = 0;
    ASSERT_EQ(QXTK_CERT_GetValidity2(c.h, &nb, &na), 0u);
    EXPECT_EQ(std::to_string(static_cast<long long>(nb)), want(f, "notBefore"));
    EXPECT_EQ(std::to_string(static_cast<long long>(na)), want(f, "notAfter"));
}

// gtest accepts just letters, digits and underscores in a test name, and the fixture names contain
// a dot, so the names need a generator of their own.
INSTANTIATE_TEST_SUITE_P(Fixtures, Fields, ::testing::ValuesIn(kFiles),
                         [](const ::testing::TestParamInfo<const char*>& i) { return qxtest::nameOf(i.param); });

// Local times: the validity texts in the zone of the process.
TEST(CertValidity, LocalTimeOfSeoul) {
    // The text is copied before setenv, which may invalidate the pointer getenv returned.
    // Afterwards old serves solely to tell whether the variable was set.
    const char* old = std::getenv("TZ");
    std::string saved = old ? old : "";
    setenv("TZ", "Asia/Seoul", 1);
    // Makes the C library take up the changed variable; without it, conversions to local time
    // might go on using the former zone.
    tzset();
    for (const char* f : {"ee.der", "expired.der"}) {
        Loaded c(f);
        char before[40], after[40];
        ASSERT_EQ(QXTK_CERT_GetValidity(c.h, before, after), 0u);
        EXPECT_EQ(std::string(before), want(f, "notBeforeSeoul")) << f;
        EXPECT_EQ(std::string(after), want(f, "notAfterSeoul")) << f;
    }
    // An unset TZ and an empty one mean different zones, so a variable that was not there is
    // removed again rather than set to "". The final tzset makes the restored state take effect
    // for later tests.
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(CertUid, FirstAttributeUpToComma) {
    // ee: "cn=<Hangul>()0012345,..."; ec: "cn=ec, test,c=KR" stops at the
    // unescaped comma.
    Loaded ee("ee.der");
    std::string dn = unhex(want("ee.der", "subject"));
    // Skips the three characters of "cn=" and stops before the first comma. In "cn=ec, test,c=KR"
    // the comma is at 5, so 5 - 3 = 2 characters remain, "ec". Searching bytes works for the
    // Hangul too, since no code page 949 trail byte equals a comma.
    EXPECT_EQ(getText(ee.h, QXTK_CERT_GetUID).text, dn.substr(3, dn.find(',') - 3));
    Loaded ec("ec.der");
    EXPECT_EQ(getText(ec.h, QXTK_CERT_GetUID).text, "ec");
    EXPECT_EQ(getText(ec.h, QXTK_CERT_GetSubjectName).text, "cn=ec, test,c=KR");
}

// A missing input is refused before the loaded certificate is touched, so the context stays
// usable. This differs from input that is present but cannot be parsed, which PemOrGarbageUnloads
// covers.
TEST(CertLoad, EmptyInputKeepsTheLoadedCertificate) {
    Loaded c("ee.der");
    BINSTR empty{nullptr, 0};
    EXPECT_EQ(QXTK_CERT_Load(c.h, &empty), 1004u);
    EXPECT_EQ(errorTextUtf8(c.h), "[QXTK_CERT_Load] 인증서를 지정해 주세요.");
    EXPECT_EQ(QXTK_CERT_Load(c.h, nullptr), 1004u);
    // The leading zero octet is part of the serial: a DER INTEGER starting with 8f would be
    // negative without it.
    EXPECT_EQ(getText(c.h, QXTK_CERT_GetSerialNum).text, "008f12");
}

TEST(CertLoad, PemOrGarbageUnloads) {
    // The first input shows that PEM text is not accepted in place of DER. The second is a
    // SEQUENCE that announces 3 bytes of content while 2 follow.
    for (std::string bad : {std::string("-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n"),
                            std::string("\x30\x03\x02\x01", 4)}) {
        // Each round needs a fresh context, because the failed load leaves it without a
        // certificate.
        Loaded c("ee.der");
        BINSTR b = bin(bad);
        EXPECT_EQ(QXTK_CERT_Load(c.h, &b), 1500u);
        // The comparison covers the beginning of the message, as the rest is detail from the
        // underlying library that differs with the input.
        EXPECT_EQ(errorTextUtf8(c.h).rfind("[QXTK_CERT_Load] 잘못된 인증서 형식입니다. <vultlib> ", 0), 0u)
            << errorTextUtf8(c.h);
        EXPECT_EQ(getText(c.h, QXTK_CERT_GetSerialNum).code, 1501u);
    }
}

TEST(CertLoad, UnloadAndNullContext) {
    Loaded c("v1.der");
    EXPECT_EQ(QXTK_CERT_Unload(c.h), 0u);
    // Unloading with nothing loaded also succeeds, so callers need not track whether a certificate
    // is present.
    EXPECT_EQ(QXTK_CERT_Unload(c.h), 0u);
    int v = 0;
    EXPECT_EQ(QXTK_CERT_GetVersion(c.h, &v), 1501u);
    EXPECT_EQ(errorTextUtf8(c.h), "[QXTK_CERT_GetVersion] 인증서가 로드되어있지 않습니다.");
    BINSTR b = bin(c.der);
    EXPECT_EQ(QXTK_CERT_Load(nullptr, &b), 1001u);
    // The null context wins over the null buffer: the answer is 1001, not 1004.
    EXPECT_EQ(QXTK_CERT_GetKeyUsage(nullptr, 10, nullptr), 1001u);
}

// The text getters in the table of the code order: name in 1004 and 1005,
// the 1502 message of the extension getters.
struct GetterRow {
    // The end of the export's name, expanded by funcName for the expected messages.
    const char* name;
    TextGetter f;
    // The buffer's name in the 1004 message. It is kept apart from sizeName, the name in the 1005
    // message, because the two differ for PolicyID: "pszCertPolicyID" and "pszPolicyID".
    const char* nullName;
    const char* sizeName;
    const char* absent;  // null: a field, never absent
};

// Every row runs against ee.der, which must therefore carry each extension listed here, and every
// row with an absent text also runs against v1.der, which must lack it.
const GetterRow kGetters[] = {
    {"SerialNum", QXTK_CERT_GetSerialNum, "pszSerialNum", "pszSerialNum", nullptr},
    {"SignatureAlgorithm", QXTK_CERT_GetSignatureAlgorithm, "pszSignAlg", "pszSignAlg", nullptr},
    {"IssuerName", QXTK_CERT_GetIssuerName, "pszIssuerName", "pszIssuerName", nullptr},
    {"SubjectName", QXTK_CERT_GetSubjectName, "pszSubjectName", "pszSubjectName", nullptr},
    {"UID", QXTK_CERT_GetUID, "pszUID", "pszUID", nullptr},
    {"Signature", QXTK_CERT_GetSignature, "pszSignature", "pszSignature", nullptr},
    {"AIA", QXTK_CERT_GetAIA, "pszAIA", "pszAIA", "기관 정보 액세스(AIA) 필드가 없습니다."},
    {"CRLDP", QXTK_CERT_GetCRLDP, "pszCRLDP", "pszCRLDP", "CRL 배포 지점 필드가 없습니다."},
    {"CRLDP_URL", QXTK_CERT_GetCRLDP_URL, "pszCRLDPUrl", "pszCRLDPUrl", "CRL 배포 지점 필드가 없습니다."},
    {"SubKeyID", QXTK_CERT_GetSubKeyID, "pszSKI", "pszSKI", "주체키 식별자 필드가 없습니다."},
    {"AuthKeyID", QXTK_CERT_GetAuthKeyID, "pszAKI", "pszAKI", "기관키 식별자 필드가 없습니다."},
    {"SubjectAltName", QXTK_CERT_GetSubjectAltName, "pszSubAltName", "pszSubAltName",
     "주체 대체 이름 필드가 없습니다."},
    {"IssuerAltName", QXTK_CERT_GetIssuerAltName, "pszIssAltName", "pszIssAltName",
     "발급자 대체 이름 필드가 없습니다."},
    {"ExtKeyUsage", QXTK_CERT_GetExtKeyUsage, "pszExtKeyUsage", "pszExtKeyUsage", "확장 키 용도 필드가 없습니다."},
    {"PolicyID", QXTK_CERT_GetCertPolicy_PolicyID, "pszCertPolicyID", "pszPolicyID", "인증서 정책 필드가 없습니다."},
    {"CertPolicy", QXTK_CERT_GetCertPolicy, "pszCertPolicy", "pszCertPolicy", "인증서 정책 필드가 없습니다."},
    {"PolicyConstraints", QXTK_CERT_GetPolicyConstraints, "pszPolicyConstraints", "pszPolicyConstraints",
     "정책 제한 필드가 없습니다."},
    {"BasicConstraints", QXTK_CERT_GetBasicConstraints, "pszBasicConstraints", "pszBasicConstraints",
     "기본 제한 필드가 없습니다."},
    {"KeyUsage", QXTK_CERT_GetKeyUsage, "pszKeyUsage", "pszKeyUsage", "키 용도 필드가 없습니다."},
};

class Getter : public ::testing::TestWithParam<GetterRow> {};
// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of GetterRow.
// Without it a failing parameter would be printed as raw bytes.
void PrintTo(const GetterRow& r, std::ostream* os) { *os << r.name; }

// Prepends "QXTK_CERT_Get" to the row's name; PolicyID is the exception, as its export has a
// longer name.
std::string funcName(const GetterRow& r) {
    std::string n = r.name;
    if (n == "PolicyID") return "QXTK_CERT_GetCertPolicy_PolicyID";
    return "QXTK_CERT_Get" + n;
}

TEST_P(Getter, CodeOrder) {
    const GetterRow& r = GetParam();
    const std::string func = "[" + funcName(r) + "] ";
    // 1501 first, before the buffer is looked at.
    Context none;
    // Both the size and the buffer are unusable here, yet the missing certificate is what gets
    // reported.
    EXPECT_EQ(r.f(none.h, 0, nullptr), 1501u);
    EXPECT_EQ(errorTextUtf8(none.h), func + "인증서가 로드되어있지 않습니다.");
    // 1004 names the buffer.
    Loaded ee("ee.der");
    EXPECT_EQ(r.f(ee.h, 100, nullptr), 1004u);
    EXPECT_EQ(errorTextUtf8(ee.h), func + r.nullName + "의 포인터가 NULL입니다.");
    // 1502 per absent extension, also with bufLen 0.
    if (r.absent) {
        // The absent extension is reported ahead of the size: a bufLen of 0 would otherwise be a
        // case for 1005. The buffer must still hold "x" afterwards.
        Loaded v1("v1.der");
        char buf[4] = "x";
        EXPECT_EQ(r.f(v1.h, 0, buf), 1502u);
        EXPECT_EQ(errorTextUtf8(v1.h), func + r.absent);
        EXPECT_STREQ(buf, "x");
    }
    // 1005 with the needed size; the buffer keeps its bytes. One byte more
    // than the needed size minus one fails, the needed size succeeds.
    Text full = getText(ee.h, r.f);
    ASSERT_EQ(full.code, 0u) << errorTextUtf8(ee.h);
    // The text plus its terminator, so 10 characters need 11 bytes. KeyUsage asks for two more, 13
    // for the same length, and its 1005 message must state that larger number.
    int needed = static_cast<int>(full.text.size()) + 1 + (std::string(r.name) == "KeyUsage" ? 2 : 0);
    std::vector<char> buf(static_cast<size_t>(needed) + 8, '\x7f');
    EXPECT_EQ(r.f(ee.h, needed - 1, buf.data()), 1005u);
    EXPECT_EQ(errorTextUtf8(ee.h),
              func + r.sizeName + "에 할당된 메모리가 부족합니다. (필요한 메모리 크기 : " + std::to_string(needed) + ")");
    EXPECT_EQ(buf[0], '\x7f');
    // The same context and buffer are used again, which also shows that a refused size leaves the
    // certificate loaded.
    EXPECT_EQ(r.f(ee.h, needed, buf.data()), 0u);
    EXPECT_EQ(std::string(buf.data()), full.text);
}

INSTANTIATE_TEST_SUITE_P(Table, Getter, ::testing::ValuesIn(kGetters), qxtest::ByName());

TEST(CertExtensions, SimpleFormsMatchCryptography) {
    Loaded ee("ee.der");
    EXPECT_EQ(getText(ee.h, QXTK_CERT_GetKeyUsage).text, want("ee.der", "keyUsage"));
    EXPECT_EQ(getText(ee.h, QXTK_CERT_GetCertPolicy_PolicyID).text, want("ee.der", "policyIds"));
    EXPECT_EQ(getText(ee.h, QXTK_CERT_GetSubKeyID).text, want("ee.der", "ski"));
    EXPECT_EQ(getText(ee.h, QXTK_CERT_GetBasicConstraints).text, "CA : TRUE, PathLenConstraint : 0");
    EXPECT_EQ(getText(ee.h, QXTK_CERT_GetSignatureAlgorithm).text, "sha256 With RSAEncryption");
    // The first three full-name URIs of the four.
    std::string uris = want("ee.der", "crldpUris");
    // Finds the third bar, working outwards from the innermost search. For "a|b|c|d" the bars are
    // at 1, 3 and 5, and the first 5 characters are "a|b|c". The fixture must list at least four
    // URIs for this to hold.
    size_t third = uris.find('|', uris.find('|', uris.find('|') + 1) + 1);
    EXPECT_EQ(getText(ee.h, QXTK_CERT_GetCRLDP_URL).text, uris.substr(0, third));

    Loaded ca("ca.der");
    // Without a path length the text ends after the CA flag, unlike that of ee.der, where even a
    // length of 0 is written out.
    EXPECT_EQ(getText(ca.h, QXTK_CERT_GetBasicConstraints).text, "CA : TRUE");
    EXPECT_EQ(getText(ca.h, QXTK_CERT_GetKeyUsage).text, want("ca.der", "keyUsage"));
    Loaded km("km.der");
    EXPECT_EQ(getText(km.h, QXTK_CERT_GetBasicConstraints).text, "CA : FALSE");
}

TEST(CertExtensions, EmptyKeyUsageAndBasicConstraints) {
    Loaded c("empty_ext.der");
    // An extension that is present but has no usage to name gives success and an empty text, not
    // 1502. A size of 1 is enough for the terminator, so the two extra bytes KeyUsage asks for
    // elsewhere do not apply.
    Text ku = getText(c.h, QXTK_CERT_GetKeyUsage, 1);
    EXPECT_EQ(ku.code, 0u) << errorTextUtf8(c.h);
    EXPECT_EQ(ku.text, "");
    EXPECT_EQ(getText(c.h, QXTK_CERT_GetBasicConstraints).text, "CA : FALSE");
}

// The buffer is also an input here: exactly one character in it becomes the separator between the
// numbers of an identifier. An empty text, or one of two characters, leaves the dots.
TEST(CertExtensions, PolicySeparatorFromBuffer) {
    Loaded ee("ee.der");
    Text underscore = getText(ee.h, QXTK_CERT_GetCertPolicy, 8192, "_");
    EXPECT_NE(underscore.text.find("PolicyIdentifier=1_2_410_200004_5_2_1_1\r\n"), std::string::npos)
        << underscore.text;
    for (const char* initial : {"", "ab"}) {
        Text dotted = getText(ee.h, QXTK_CERT_GetCertPolicy, 8192, initial);
        // This looks for the identifier ending in 1.2, while the underscore check looks for the
        // one ending in 1.1, so two policies of the certificate are covered.
        EXPECT_NE(dotted.text.find("PolicyIdentifier=1.2.410.200004.5.2.1.2\r\n"), std::string::npos) << initial;
    }
}

// The long texts are the formatters' texts for the same values.
TEST(CertExtensions, LongTextsAreTheFormattersTexts) {
    Loaded ee("ee.der");
    // The certificate is parsed a second time, outside the context, so that the raw extension
    // values can be handed to the formatters directly.
    B514Q::ByteString der(reinterpret_cast<const unsigned char*>(ee.der.data()), static_cast<long>(ee.der.size()));
    PCertUtil reader;
    ASSERT_EQ(reader.parseCertificate(der), 0);
    // Goes by the stored length and not by a terminator, so the whole formatted text takes part in
    // the comparison.
    auto text = [](B514Q::ByteString& s) { return std::string(static_cast<char*>(s), s.getLength()); };
    // v and t serve each extension in turn: v takes the raw value, and t is emptied before a
    // formatter writes to it so that no text carries over into the next comparison.
    B514Q::ByteString v, t;

    v = reader.getAuthorityInformationAccess();
    t.empty();
    PAuthorityInfoAccess aia;
    ASSERT_EQ(aia.parseAuthorityInfoAccess(v, &t), 0);
    EXPECT_EQ(getText(ee.h, QXTK_CERT_GetAIA).text, text(t));

    v = reader.getCRLDistributionPoints();
    t.empty();
    PCRLDistPointsUtil dp;
    ASSERT_EQ(dp.parseCRLDistributionPoint(v, &t), 0);
    EXPECT_EQ(getText(ee.h, QXTK_CERT_GetCRLDP).text, text(t));

    v = reader.getAuthorityKeyIdentifier();
    t.empty();
    PAuthKeyIdentUtil aki;
    ASSERT_EQ(aki.parseAuthorityKeyIdentifer(v, &t), 0);
    EXPECT_EQ(getText(ee.h, QXTK_CERT_GetAuthKeyID).text, text(t));

    v = reader.getSubjectAltNames();
    t.empty();
    PSubAltNameUtil san;
    ASSERT_EQ(san.parseSubjectAlternativeName(v, &t), 0);
    EXPECT_EQ(getText(ee.h, QXTK_CERT_GetSubjectAltName).text, text(t));

    v = reader.getIssuerAltNames();
    t.empty();
    PIssAltNameUtil ian;
    ASSERT_EQ(ian.parseIssuerAlternativeName(v, &t), 0);
    EXPECT_EQ(getText(ee.h, QXTK_CERT_GetIssuerAltName).text, text(t));

    v = reader.getExtendedKeyUsage();
    t.empty();
    PExtKeyUsageUtil eku;
    ASSERT_EQ(eku.parseExtKeyUsage(v, &t), 0);
    EXPECT_EQ(getText(ee.h, QXTK_CERT_GetExtKeyUsage).text, text(t));
    // The literal fixes the order, the names and the CRLF between entries with none at the end.
    // Comparing export and formatter alone would not notice both changing together.
    EXPECT_EQ(text(t), "id-kisa-HSM\r\nid-kp-clientAuth");

    v = reader.getploicyConstraints();
    t.empty();
    PPolicyConstraintsUtil pc;
    ASSERT_EQ(pc.parsePolicyConstraints(v, &t), 0);
    EXPECT_EQ(getText(ee.h, QXTK_CERT_GetPolicyConstraints).text, text(t));

    v = reader.getCertPolicy();
    PPolicyUtil pol;
    // The dot has to match what the export uses when its buffer starts empty, which is how getText
    // calls it below. This formatter keeps its text and returns it from getDisplayMessage.
    ASSERT_EQ(pol.parseCertificatePolicies(v, '.'), 0);
    EXPECT_EQ(getText(ee.h, QXTK_CERT_GetCertPolicy).text, text(pol.getDisplayMessage()));
}

// Key family and size.
struct KeyRow {
    const char* name;
    const char* file;
    const char* alg;
    // "Unknown" is an expected answer, not a failure: the call returns 0 for the 3072-bit RSA key
    // and the P-256 key as well.
    const char* bits;
    // The algorithm name from QXTK_CERT_GetPubKey, which is finer than the family in alg that
    // QXTK_CERT_GetPubKey2 reports.
    const char* keyAlg;
};
const KeyRow kKeys[] = {
    {"rsa1024", "v1.der", "RSA", "1024 Bits", "rsaEncryption"},
    {"rsa2048", "ee.der", "RSA", "2048 Bits", "rsaEncryption"},
    {"rsa3072", "rsa3072.der", "RSA", "Unknown", "rsaEncryption"},
    {"rsa4096", "rsa4096.der", "RSA", "4096 Bits", "rsaEncryption"},
    {"ecP256", "ec.der", "ECC", "Unknown", "ecPublicKey"},
    {"kcdsa2048", "kcdsa.der", "KCDSA", "2048 Bits", "kcdsa1"},
};
class PubKey : public ::testing::TestWithParam<KeyRow> {};
void PrintTo(const KeyRow& r, std::ostream* os) { *os << r.name; }

TEST_P(PubKey, FamilyAndSize) {
    const KeyRow& r = GetParam();
    Loaded c(r.file);
    char alg[50], bits[20];
    // Fills alg with text that has no terminator and is not "GET_PUBKEY_INFO". The export must
    // then use the loaded certificate and end its own answer properly.
    std::memset(alg, 'z', sizeof alg);
    Out spki;
    ASSERT_EQ(QXTK_CERT_GetPubKey2(c.h, alg, bits, &spki.b), 0u) << errorTextUtf8(c.h);
    EXPECT_STREQ(alg, r.alg);
    EXPECT_STREQ(bits, r.bits);
    // The key octets are the end of the SubjectPublicKeyInfo.
    char name[50];
    std::vector<char> keyHex(4096);
    ASSERT_EQ(QXTK_CERT_GetPubKey(c.h, static_cast<int>(keyHex.size()), name, keyHex.data()), 0u);
    EXPECT_STREQ(name, r.keyAlg);
    std::string k = keyHex.data(), s = want(r.file, "spki");
    // Guards the comparison below: an empty key text would match the end of any string.
    ASSERT_GT(k.size(), 60u);
    // A SubjectPublicKeyInfo is the algorithm followed by the key as a BIT STRING, so the hex of
    // the key has to be the tail of the hex of the whole.
    EXPECT_EQ(s.compare(s.size() - k.size(), k.size(), k), 0);

    // The same from the SubjectPublicKeyInfo alone, with nothing loaded; the
    // caller's record stays as it was.
    Context none;
    std::string given = unhex(s);
    // A plain BINSTR and not an Out: the bytes belong to given, which must outlive the call, and
    // Out would pass them to QXTK_BINSTR_Delete.
    BINSTR in = bin(given);
    // This text switches the export to reading the key from the record. The same array then
    // receives the family name, so it must be set again before another such call.
    char alg2[50] = "GET_PUBKEY_INFO", bits2[20];
    ASSERT_EQ(QXTK_CERT_GetPubKey2(none.h, alg2, bits2, &in), 0u) << errorTextUtf8(none.h);
    EXPECT_STREQ(alg2, r.alg);
    EXPECT_STREQ(bits2, r.bits);
    EXPECT_EQ(in.data, reinterpret_cast<const unsigned char*>(given.data()));
    EXPECT_EQ(in.length, static_cast<int>(given.size()));
}

INSTANTIATE_TEST_SUITE_P(Table, PubKey, ::testing::ValuesIn(kKeys), qxtest::ByName());

TEST(CertPubKey, NullOutputsAndMissingInput) {
    Context none;
    char alg[50] = "GET_PUBKEY_INFO", bits[20];
    BINSTR empty{nullptr, 0};
    // In this mode an empty record and a null pointer share the code 1004 but have different
    // messages, so both texts are checked.
    EXPECT_EQ(QXTK_CERT_GetPubKey2(none.h, alg, bits, &empty), 1004u);
    EXPECT_EQ(errorTextUtf8(none.h), "[QXTK_CERT_GetPubKey2] 공개키(인증서)를 지정해 주세요.");
    EXPECT_EQ(QXTK_CERT_GetPubKey2(none.h, alg, bits, nullptr), 1004u);
    EXPECT_EQ(errorTextUtf8(none.h), "[QXTK_CERT_GetPubKey2] pPubKeyInfo의 포인터가 NULL입니다.");
    char other[50] = "";
    // Without the special text the same empty record is merely an output, and the missing
    // certificate is what counts.
    EXPECT_EQ(QXTK_CERT_GetPubKey2(none.h, other, bits, &empty), 1501u);

    Loaded c("ee.der");
    Out spki;
    EXPECT_EQ(QXTK_CERT_GetPubKey2(c.h, nullptr, bits, &spki.b), 1004u);
    EXPECT_EQ(errorTextUtf8(c.h), "[QXTK_CERT_GetPubKey2] alg의 포인터가 NULL입니다.");
    EXPECT_EQ(QXTK_CERT_GetPubKey2(c.h, other, nullptr, &spki.b), 1004u);
    EXPECT_EQ(errorTextUtf8(c.h), "[QXTK_CERT_GetPubKey2] bits의 포인터가 NULL입니다.");
    char key[2048];
    EXPECT_EQ(QXTK_CERT_GetPubKey(c.h, sizeof key, nullptr, key), 1004u);
    EXPECT_EQ(errorTextUtf8(c.h), "[QXTK_CERT_GetPubKey] alg의 포인터가 NULL입니다.");
    char before[40];
    EXPECT_EQ(QXTK_CERT_GetValidity(c.h, before, nullptr), 1004u);
    EXPECT_EQ(errorTextUtf8(c.h), "[QXTK_CERT_GetValidity] notAfter의 포인터가 NULL입니다.");
    time_t t = 0;
    EXPECT_EQ(QXTK_CERT_GetValidity2(c.h, nullptr, &t), 1004u);
    // The key text that does not fit leaves alg alone.
    char name[50] = "keep";
    EXPECT_EQ(QXTK_CERT_GetPubKey(c.h, 10, name, key), 1005u);
    EXPECT_STREQ(name, "keep");
}

// Remaining days: an expired fixture, and one made now that ends in 36 hours.
TEST(CertRemainDays, ExpiredAndNearEnd) {
    // Nothing is loaded into this context; QXTK_CERT_GetRemainDays takes the certificate as an
    // argument.
    Context c;
    std::string expired = certFile("expired.der");
    BINSTR b = bin(expired);
    // On entry this is the number of days the caller wants left, on return the number that is
    // left. An expired certificate leaves it unchanged, hence the check for 7.
    int days = 7;
    EXPECT_EQ(QXTK_CERT_GetRemainDays(c.h, &b, &days), 1540u);
    EXPECT_EQ(days, 7);
    EXPECT_EQ(errorTextUtf8(c.h), "[QXTK_CERT_GetRemainDays] 유효기간이 만료된 인증서 입니다.");

    qxtest::TempDir d;
    const std::string script =
        "import datetime,sys\n"
        "from cryptography import x509\n"
        "from cryptography.hazmat.primitives import hashes, serialization\n"
        "from cryptography.hazmat.primitives.asymmetric import ec\n"
        "from cryptography.x509.oid import NameOID\n"
        "k = ec.generate_private_key(ec.SECP256R1())\n"
        "n = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, 'soon')])\n"
        "now = datetime.datetime.now(datetime.timezone.utc)\n"
        "c = (x509.CertificateBuilder().subject_name(n).issuer_name(n).public_key(k.public_key())\n"
        "     .serial_number(5).not_valid_before(now - datetime.timedelta(days=1))\n"
        "     .not_valid_after(now + datetime.timedelta(hours=36)).sign(k, hashes.SHA256()))\n"
        "open(sys.argv[1], 'wb').write(c.public_bytes(serialization.Encoding.DER))\n";
    // A stored fixture would drift towards its end date, so the certificate is made at run time.
    // This needs python3 with the cryptography package.
    qxtest::writeFile(d.file("mk.py"), script);
    ASSERT_EQ(qxtest::runCommand("python3 " + d.file("mk.py") + " " + d.file("soon.der")), 0);
    std::string soon = keytest::slurp(d.file("soon.der"));
    BINSTR s = bin(soon);
    days = 0;
    EXPECT_EQ(QXTK_CERT_GetRemainDays(c.h, &s, &days), 0u);
    // 36 hours are one and a half days and are reported as 2.
    EXPECT_EQ(days, 2);
    // Having exactly the requested number of days left still succeeds. Asking for 30 with 2 left
    // gives 1518, and days is nevertheless set to 2.
    days = 2;
    EXPECT_EQ(QXTK_CERT_GetRemainDays(c.h, &s, &days), 0u);
    days = 30;
    EXPECT_EQ(QXTK_CERT_GetRemainDays(c.h, &s, &days), 1518u);
    EXPECT_EQ(days, 2);
    std::string msg = errorTextUtf8(c.h);
    // Unlike the other errors checked here, this message carries no function name in front, and it
    // states the remaining days.
    EXPECT_EQ(msg.find("[QXTK"), std::string::npos) << msg;
    EXPECT_NE(msg.find("2일"), std::string::npos) << msg;
}

TEST(CertRemainDays, ArgumentChecks) {
    Context c;
    int days = 0;
    EXPECT_EQ(QXTK_CERT_GetRemainDays(c.h, nullptr, &days), 1004u);
    EXPECT_EQ(errorTextUtf8(c.h), "[QXTK_CERT_GetRemainDays] 인증서(pCert)를 지정해 주세요.");
    std::string der = certFile("ee.der");
    BINSTR b = bin(der);
    EXPECT_EQ(QXTK_CERT_GetRemainDays(c.h, &b, nullptr), 1004u);
    EXPECT_EQ(errorTextUtf8(c.h), "[QXTK_CERT_GetRemainDays] pRemainDays의 포인터가 NULL입니다.");
    // Zero is a valid request, as the first call for soon.der shows, so -1 is the nearest value
    // that must be refused.
    days = -1;
    EXPECT_EQ(QXTK_CERT_GetRemainDays(c.h, &b, &days), 1004u);
    EXPECT_EQ(errorTextUtf8(c.h), "[QXTK_CERT_GetRemainDays] pRemainDays의 값이 0보다 작습니다.");
    // A well-formed SEQUENCE holding a NULL, so it decodes as DER but is no certificate. The
    // explicit length of 4 is needed because the last byte is zero and would otherwise end the
    // string after 3.
    std::string junk("\x30\x02\x05\x00", 4);
    BINSTR j = bin(junk);
    days = 0;
    EXPECT_EQ(QXTK_CERT_GetRemainDays(c.h, &j, &days), 1500u);
}

}  // namespace
