// General names: every form of an openssl subjectAltName (email, DNS, URI,
// IP v4 and v6, RID, dirName, otherName) against python3 cryptography's
// reading, with the labels of the display text; the otherName texts (X.520
// types, identifyData with the fixture's real name and VID, undecodable
// identifyData, other hashes); the kept GeneralNames list; refusals.
#include "PGeneralNameUtil.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "CaseName.h"
#include "CertFixtures.h"
#include "ErrorChain.h"
#include "PCertUtil.h"
#include "ProcessTestUtil.h"

namespace {

using qxcert::certBs;
using qxcert::cp949;
using qxcert::fixtureVid;
using qxproc::bsHex;
using qxproc::hexOf;
using qxproc::str;

const char kDirectoryLabel[] = "\xb5\xf0\xb7\xba\xc5\xe4\xb8\xae \xc1\xd6\xbc\xd2:\r\n\t";        // 디렉토리 주소
const char kRealName[] = "          \xbd\xc7\xb8\xed=";                                           // 실명
const char kHashAlgorithm[] = "             \xc7\xd8\xbd\xac \xbe\xcb\xb0\xed\xb8\xae\xc1\xf2=";  // 해쉬 알고리즘

// cryptography's reading of the subjectAltName: one line per name, in order.
const char kPySan[] = R"PY(
import sys
from cryptography import x509
c = x509.load_der_x509_certificate(open(sys.argv[1], "rb").read())
for n in c.extensions.get_extension_for_class(x509.SubjectAlternativeName).value:
    if isinstance(n, x509.RFC822Name): print("2 " + n.value.encode().hex())
    elif isinstance(n, x509.DNSName): print("3 " + n.value.encode().hex())
    elif isinstance(n, x509.DirectoryName):
        print("5 " + ",".join(a.rfc4514_string().split("=")[0].lower() + "=" + a.value
                              for rdn in reversed(list(n.value.rdns)) for a in rdn).encode().hex())
    elif isinstance(n, x509.UniformResourceIdentifier): print("7 " + n.value.encode().hex())
    elif isinstance(n, x509.IPAddress): print("8 " + n.value.packed.hex())
    elif isinstance(n, x509.RegisteredID): print("9 " + n.value.dotted_string.replace(".", " ").encode().hex())
    elif isinstance(n, x509.OtherName): print("1 " + n.type_id.dotted_string + " " + n.value.hex())
)PY";


B514Q::ByteString subjectAltNames(const std::string& cert) {
    B514Q::ByteString der = certBs(cert);
    PCertUtil u(der);
    EXPECT_EQ(u.getErrorCode(), 0);
    return u.getSubjectAltNames();
}

// Every name of the fixture's subjectAltName: the choice, label and value
// agree with cryptography; the otherNames' texts are as expected.
TEST(GeneralNames, EveryFormOfTheFixture) {
    std::string out;
    ASSERT_EQ(qxtest::runPython(kPySan, {qxcert::certPath("vid")}, &out), 0) << out;
    const std::vector<std::string> py = qxtest::linesOf(out);
    auto f = fixtureVid();

    PGeneralNameUtil u;
    B514Q::ByteString san = subjectAltNames("vid");
    int count = 0;
    ASSERT_EQ(u.parseGeneralNames(san, &count), 0) << str(u.getErrorInfo());
    ASSERT_EQ(count, static_cast<int>(py.size()));
    const std::map<int, std::string> labels = {{2, "RFC822 Name="},   {3, "DNS Name="},   {5, kDirectoryLabel},
                                               {7, "URL="},           {8, "IP Address="}, {9, "Registered ID="},
                                               {1, "Other Name:\r\n"}};
    std::vector<std::string> otherTexts;
    for (int i = 0; i < count; ++i) {
        B514Q::ByteString name, label, value;
        ASSERT_EQ(u.getGeneralName(i, &name), 0);
        unsigned char choice = 0;
        ASSERT_EQ(u.parseGeneralName(name, &choice, &label, &value), 0) << str(u.getErrorInfo());
        const std::string& line = py[static_cast<size_t>(i)];
        EXPECT_EQ(std::to_string(choice), line.substr(0, line.find(' '))) << i;
        EXPECT_EQ(str(label), labels.at(choice)) << i;
        if (choice != 1) {
            EXPECT_EQ(hexOf(value), line.substr(line.find(' ') + 1)) << i;
            continue;
        }
        // otherName: the whole GeneralName, whose value cryptography shows.
        EXPECT_EQ(hexOf(value), hexOf(name));
        EXPECT_NE(hexOf(value).find(line.substr(line.rfind(' ') + 1)), std::string::npos);
        B514Q::ByteString text;
        ASSERT_EQ(u.parseOtherName(value, &text), 0) << str(u.getErrorInfo());
        otherTexts.push_back(str(text));
    }
    ASSERT_EQ(otherTexts.size(), 2u);
    EXPECT_EQ(otherTexts[0], "     cn=0c024142");
    EXPECT_EQ(otherTexts[1], "     identifyData:\r\n" + std::string(kRealName) + cp949(f["realname"]) + "\r\n" +
                                 "          VID:\r\n" + kHashAlgorithm + "SHA256\r\n" +
                                 "             virtualID=" + f["virtualid"]);
}

// Without userInfo the text ends after the real name.
TEST(GeneralNames, IdentifyDataWithoutUserInfo) {
    auto f = fixtureVid();
    PGeneralNameUtil u;
    B514Q::ByteString san = subjectAltNames("vidnoinfo");
    int count = 0;
    ASSERT_EQ(u.parseGeneralNames(san, &count), 0);
    ASSERT_EQ(count, 3);
    B514Q::ByteString name, label, value, text;
    ASSERT_EQ(u.getGeneralName(1, &name), 0);
    unsigned char choice = 0;
    ASSERT_EQ(u.parseGeneralName(name, &choice, &label, &value), 0);
    ASSERT_EQ(choice, 1);
    ASSERT_EQ(u.parseOtherName(value, &text), 0);
    EXPECT_EQ(str(text), "     identifyData:\r\n" + std::string(kRealName) + cp949(f["realname"]));
}

struct OtherCase {
    const char* name;
    int group, line;
    std::string der;  // the otherName GeneralName
    std::string text;
};

class OtherNames : public ::testing::TestWithParam<OtherCase> {};
void PrintTo(const OtherCase& c, std::ostream* os) { *os << c.name; }

// otherName [0] { type-id, [0] { value } } with the value's text.
std::string otherName(const std::string& oidHex, const std::string& valueHex) {
    auto tlv = [](const std::string& tag, const std::string& body) {
        char len[8];
        snprintf(len, sizeof len, "%02x", static_cast<unsigned>(body.size() / 2));
        return tag + len + body;
    };
    return tlv("a0", tlv("06", oidHex) + tlv("a0", valueHex));
}

TEST_P(OtherNames, Text) {
    const OtherCase& c = GetParam();
    PGeneralNameUtil u(c.group, c.line);
    B514Q::ByteString in = bsHex(c.der), text;
    ASSERT_EQ(u.parseOtherName(in, &text), 0) << str(u.getErrorInfo());
    EXPECT_EQ(str(text), c.text);
    // In place: the input string receives the text.
    ASSERT_EQ(u.parseOtherName(in, &in), 0);
    EXPECT_EQ(str(in), c.text);
}

const std::vector<OtherCase>& otherCases() {
    // VID with SHA-512, and identifyData "AB" carrying it.
    static const std::string vid512 = "3013300b0609608648016503040203a004040201ff";
    static const std::vector<OtherCase> cases = {
        {"cn_plain", 0, 0, otherName("550403", "0c024142"), "     cn=0c024142"},
        {"cn_grouped", 2, 0, otherName("550403", "0c024142"), "     cn=0C 02 41 42"},
        {"serial_number", 0, 0, otherName("550405", "130131"),
         "     \xc0\xcf\xb7\xc3\xb9\xf8\xc8\xa3=130131"},  // 일련번호
        {"country", 0, 0, otherName("550406", "13024b52"), "     c=13024b52"},
        {"organization", 0, 0, otherName("55040a", "0c0141"), "     o=0c0141"},
        {"unit", 0, 0, otherName("55040b", "0c0141"), "     ou=0c0141"},
        {"other_type", 0, 0, otherName("2b060104018237140203", "0c0161"), "     1 3 6 1 4 1 311 20 2 3=0c0161"},
        {"identifydata_undecodable", 0, 0, otherName("2a831a8c9a440a0101", "040100"), "     identifyData=040100"},
        {"identifydata_sha512", 0, 0,
         otherName("2a831a8c9a440a0101",
                   "3029"
                   "0c024142"
                   "3023"
                   "3021"
                   "060a2a831a8c9a440a010101" +
                       vid512),
         "     identifyData:\r\n" + std::string(kRealName) + "AB\r\n          VID:\r\n" + kHashAlgorithm +
             "2 16 840 1 101 3 4 2 3\r\n             virtualID=01ff"},
    };
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Texts, OtherNames, ::testing::ValuesIn(otherCases()), qxtest::ByName());

TEST(GeneralNames, FormsAndRefusals) {
    struct Row {
        const char* name;
        std::string der;
        int rc;
        int choice;
        std::string label;
        std::string value;  // hex
    } rows[] = {
        {"ip_v4", "8704c0a80001", 0, 8, "IP Address=", "c0a80001"},
        {"empty_directory", "a4023000", 0, 5, kDirectoryLabel, ""},
        {"rid", "88032a0304", 0, 9, "Registered ID=", hexOf(qxtest::bsText("1 2 3 4"))},
        {"x400", "a3023000", 1, 0, "", ""},
        {"edi_party", "a5023000", 1, 0, "", ""},
        {"truncated", "8710c0a8", 1, 0, "", ""},
        {"not_a_name", "020101", 1, 0, "", ""},
    };
    for (const Row& r : rows) {
        PGeneralNameUtil u;
        B514Q::ByteString in = bsHex(r.der), label("L"), value("V");
        unsigned char choice = 0;
        EXPECT_EQ(u.parseGeneralName(in, &choice, &label, &value), r.rc) << r.name << " " << str(u.getErrorInfo());
        if (r.rc != 0) {
            EXPECT_EQ(str(label), "L") << r.name;
            EXPECT_NE(qxtest::noLines(u.getErrorInfo()).find("PGeneralNameUtil::parseGeneralName-generalName(1),"),
                      std::string::npos);
            continue;
        }
        EXPECT_EQ(choice, r.choice) << r.name;
        EXPECT_EQ(str(label), r.label) << r.name;
        EXPECT_EQ(hexOf(value), r.value) << r.name;
    }
}

TEST(GeneralNames, KeptList) {
    PGeneralNameUtil u;
    B514Q::ByteString out("kept");
    EXPECT_EQ(u.getGeneralName(0, &out), 1);
    EXPECT_EQ(qxtest::noLines(u.getErrorInfo()),
              "[PGeneralNameUtil.cpp:L]PGeneralNameUtil::getGeneralName-m_pGeneralNames(1),"
              "You must use parseGeneralNames() first.");
    B514Q::ByteString names = bsHex("300a8206612e746573748700"), bad = bsHex("300a8206612e74");
    int count = 0;
    ASSERT_EQ(u.parseGeneralNames(names, &count), 0);
    EXPECT_EQ(count, 2);
    ASSERT_EQ(u.getGeneralName(1, &out), 0);
    EXPECT_EQ(hexOf(out), "8700");
    EXPECT_EQ(u.getGeneralName(2, &out), 1);
    EXPECT_EQ(hexOf(out), "8700");
    EXPECT_EQ(u.getGeneralName(-1, &out), 1);
    // A list that does not decode leaves the kept one.
    count = -1;
    EXPECT_EQ(u.parseGeneralNames(bad, &count), 1);
    EXPECT_EQ(count, -1);
    ASSERT_EQ(u.getGeneralName(0, &out), 0);
    EXPECT_EQ(hexOf(out), "8206612e74657374");
    // A bad index before does not spoil the next list.
    B514Q::ByteString one = bsHex("30028700");
    ASSERT_EQ(u.parseGeneralNames(one, &count), 0);
    EXPECT_EQ(count, 1);
}

TEST(GeneralNames, OtherNameRefusals) {
    struct Row {
        const char* name;
        std::string der;
        int rc;
    } rows[] = {
        {"not_tlv", "a0", 1},
        {"one_component", "a00506032a0304", 1},
        {"value_not_context_0", "a00a06032a0304a1030c0141", 1},
        {"vid_not_vid",
         otherName("2a831a8c9a440a0101",
                   "3016"
                   "0c024142"
                   "3010"
                   "300e"
                   "060a2a831a8c9a440a010101"
                   "0500"),
         3},
    };
    for (const Row& r : rows) {
        PGeneralNameUtil u;
        B514Q::ByteString in = bsHex(r.der), text("kept");
        const int rc = u.parseOtherName(in, &text);
        if (r.rc == 0) {
            EXPECT_EQ(rc, 0) << r.name;
            continue;
        }
        EXPECT_EQ(rc, r.rc) << r.name << " " << str(u.getErrorInfo());
        EXPECT_EQ(str(text), "kept") << r.name;
    }
}

// Every prefix and every single-octet change of the fixture's names: an
// answer, never a read outside the input (run under the sanitizers).
TEST(GeneralNames, HostileBytes) {
    B514Q::ByteString san = subjectAltNames("vid");
    const std::vector<uint8_t> der = qxproc::bytes(san);
    for (size_t i = 0; i < der.size(); ++i) {
        std::vector<uint8_t> cut(der.begin(), der.begin() + static_cast<long>(i));
        std::vector<uint8_t> flip = der;
        flip[i] ^= static_cast<uint8_t>(1u << (i % 8));
        for (const auto& v : {cut, flip}) {
            PGeneralNameUtil u(4, 16);
            B514Q::ByteString in = qxtest::bsOf(v);
            int count = 0;
            if (u.parseGeneralNames(in, &count) != 0) continue;
            for (int n = 0; n < count; ++n) {
                B514Q::ByteString name, label, value, text;
                unsigned char choice = 0;
                if (u.getGeneralName(n, &name) != 0) continue;
                if (u.parseGeneralName(name, &choice, &label, &value) == 0 && choice == 1)
                    u.parseOtherName(value, &text);
                u.parseOtherName(name, &text);
            }
        }
    }
}

}  // namespace
