// Certificate policies, policy mappings and policy constraints: extension
// values made by `openssl req -addext`, read field by field and compared with
// python3-cryptography's view of the same certificate, re-encoded byte for
// byte, rebuilt through the setters to openssl's own octets, and the edge
// cases of each record.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "CaseName.h"
#include "RCertificatePolicies.h"
#include "RDisplayText.h"
#include "RNoticeReference.h"
#include "RPolicyConstraints.h"
#include "RPolicyInformation.h"
#include "RPolicyMappings.h"
#include "RPolicyQualifierInfo.h"
#include "RQualifier.h"
#include "RUserNotice.h"
#include "TestUtil.h"
#include "VectorFile.h"
#include "ByteStringHex.h"
#include "PythonView.h"

namespace {

using qxtest::hexOf;
using qxtest::hexv;
using qxtest::bsHex;
using qxtest::textOf;
// The text travels as a C string, so it ends at its first NUL. Values that hold zero octets are
// built with bsHex instead.
B514Q::ByteString bsText(const std::string& t) { return B514Q::ByteString(t.c_str()); }
// Copies the record's error text into a string of its own, so a message already taken keeps its
// content when a later call on the same record reports something else.
std::string chain(SETCodeBase& r) { return static_cast<char*>(r.getErrorInfo()); }
bool has(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

// UCS-2 big-endian octets as UTF-8 (the characters a BMPString holds).
std::string ucs2beToUtf8(const B514Q::ByteString& b) {
    // Two octets make one character, high octet first, and the condition i + 1 < length leaves out
    // a single odd octet at the end instead of reading past it. For d5 5c the unit is 0xD55C,
    // which takes the three-octet branch: 0xE0 | 0xD, 0x80 | 0x15 and 0x80 | 0x1C give ed 95 9c.
    std::string out;
    const unsigned char* p = b.getBuffer();
    for (long i = 0; i + 1 < b.getLength(); i += 2) {
        unsigned u = (static_cast<unsigned>(p[i]) << 8) | p[i + 1];
        if (u < 0x80) {
            out += static_cast<char>(u);
        } else if (u < 0x800) {
            out += static_cast<char>(0xC0 | (u >> 6));
            out += static_cast<char>(0x80 | (u & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (u >> 12));
            out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    return out;
}

// The characters of a DisplayText as UTF-8, by its selector.
std::string displayUtf8(RDisplayText& t) {
    // getBitMask is a selector here, one value for the chosen alternative, and not a set of bits
    // as in RUserNotice or RPolicyConstraints. The default text matches no string in the test
    // configuration, so a record without a choice shows up as a mismatch in the compared line.
    switch (t.getBitMask()) {
        case RDisplayText::CHOICE_IA5: return textOf(t.getIA5String());
        case RDisplayText::CHOICE_VISIBLE: return textOf(t.getVisibleString());
        case RDisplayText::CHOICE_BMP: return ucs2beToUtf8(t.getBMPString());
        case RDisplayText::CHOICE_UTF8: return textOf(t.getUTF8String(true));
        default: return "<none>";
    }
}

// python3-cryptography's view of a certificate's extensions, one line per item.
const char* kPyView = R"PY(
import sys
from cryptography import x509

def oid_text(der):
    # content octets of an OBJECT IDENTIFIER -> "a b c"
    arcs, v = [], 0
    for b in der:
        v = (v << 7) | (b & 0x7F)
        if not b & 0x80:
            arcs.append(v); v = 0
    first = arcs[0]
    head = [min(first // 40, 2), first - 40 * min(first // 40, 2)]
    return " ".join(str(a) for a in head + arcs[1:])

def tlvs(buf):
    i, out = 0, []
    while i < len(buf):
        tag = buf[i]; l = buf[i + 1]; i += 2
        if l & 0x80:
            n = l & 0x7F; l = int.from_bytes(buf[i:i + n], "big"); i += n
        out.append((tag, buf[i:i + l])); i += l
    return out

for path in sys.argv[1:]:
  print("cert", path)
  c = x509.load_der_x509_certificate(open(path, "rb").read())
  for e in c.extensions:
      v = e.value
      raw = v.value if isinstance(v, x509.UnrecognizedExtension) else v.public_bytes()
      print("ext", e.oid.dotted_string.replace(".", " "), raw.hex())
      if isinstance(v, x509.CertificatePolicies):
          for p in v:
              print("policy", p.policy_identifier.dotted_string.replace(".", " "))
              for q in (p.policy_qualifiers or []):
                  if isinstance(q, str):
                      print("cps", q.encode().hex())
                  else:
                      nr = q.notice_reference
                      org = nr.organization.encode().hex() if nr else "-"
                      nums = ",".join(str(n) for n in nr.notice_numbers) if nr else "-"
                      txt = q.explicit_text.encode().hex() if q.explicit_text is not None else "-"
                      print("notice", org, nums, txt)
      elif isinstance(v, x509.PolicyConstraints):
          r = v.require_explicit_policy
          m = v.inhibit_policy_mapping
          print("pc", -1 if r is None else r, -1 if m is None else m)
      elif e.oid.dotted_string == "2.5.29.33":
          (tag, body), = tlvs(raw)
          for tag, pair in tlvs(body):
              (t1, a), (t2, b) = tlvs(pair)
              print("map", oid_text(a).replace(" ", "."), oid_text(b).replace(" ", "."))
)PY";

// What python printed for one certificate. The OIDs used as keys in ext and those in policyLines
// have their arcs separated by spaces, the form the records give, so they compare without
// conversion. The maps entries keep dots inside each OID because a space separates the two OIDs
// there.
struct PyView {
    std::map<std::string, std::string> ext;  // OID text -> value hex
    std::vector<std::string> policyLines;     // policy / cps / notice lines in order
    // Holds "require inhibit" as two decimal numbers with -1 for an absent field, for example "0
    // 2" or "3 -1". It stays empty when the certificate has no policyConstraints extension.
    std::string pc;
    std::vector<std::string> maps;
};

// One python run for many certificates (the interpreter's start-up dominates).
std::vector<PyView> pyViews(const std::vector<std::string>& certFiles) {
    // EXPECT is used here and in the other helpers that return a value, because googletest's
    // ASSERT macros return without one and compile only in void functions.
    std::string out;
    EXPECT_EQ(qxtest::runPython(kPyView, certFiles, &out), 0) << out;
    std::vector<PyView> views;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        // A "cert" line opens a new view and the lines after it belong to that view, so the views
        // come out in the order of certFiles. The tests rely on this when they look a case up by
        // its index.
        if (line.compare(0, 5, "cert ") == 0) {
            views.emplace_back();
            continue;
        }
        // Output ahead of the first "cert" line has no view to go to; without this check
        // views.back() would be called on an empty vector.
        if (views.empty()) continue;
        PyView& v = views.back();
        if (line.compare(0, 4, "ext ") == 0) {
            // The OID contains spaces itself, so the last space is the one that separates it from
            // the hex value. "ext 2 5 29 32 3006" gives the key "2 5 29 32" and the value "3006".
            size_t sp = line.rfind(' ');
            v.ext[line.substr(4, sp - 4)] = line.substr(sp + 1);
        } else if (line.compare(0, 7, "policy ") == 0 || line.compare(0, 4, "cps ") == 0 ||
                   line.compare(0, 7, "notice ") == 0) {
            v.policyLines.push_back(line);
        } else if (line.compare(0, 3, "pc ") == 0) {
            v.pc = line.substr(3);
        } else if (line.compare(0, 4, "map ") == 0) {
            v.maps.push_back(line.substr(4));
        }
    }
    EXPECT_EQ(views.size(), certFiles.size()) << out;
    // A failed python run can leave too few views. Filling up with empty ones keeps every index
    // valid, so the tests then fail on missing data and do not read out of range.
    views.resize(certFiles.size());
    return views;
}


// Texts are compared as hex because a notice line is split by spaces, and an organization such as
// "Org Name" contains one.
std::string hexText(const std::string& s) { return qxtest::toHex(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }

// Reads a certificatePolicies value with the records, in python's line format;
// every element and qualifier must also re-encode to its own input.
std::vector<std::string> readPolicies(const std::vector<uint8_t>& value, bool copy) {
    // Walks down one level at a time: list, policy, qualifier info, qualifier, notice. Each level
    // hands its encoded child to a new record. With copy false a record may refer to the bytes it
    // was given, so value, q and qual have to outlive the records decoded from them; q and qual
    // are declared before their readers for that reason.
    std::vector<std::string> lines;
    RCertificatePolicies list;
    EXPECT_EQ(list.fromASN1Object(value.data(), static_cast<int>(value.size()), copy), 0) << chain(list);
    for (int i = 0; i < list.count(); ++i) {
        unsigned char* p;
        int l;
        // The list gives a pointer and a length for the whole TLV of element i, header included,
        // which is what RPolicyInformation decodes and what its encoding is compared with below.
        EXPECT_EQ(list.get(i, &p, &l), 0);
        RPolicyInformation info;
        EXPECT_EQ(info.fromASN1Object(p, l, copy), 0) << chain(info);
        lines.push_back("policy " + textOf(info.getPolicyIdentifier()));
        EXPECT_EQ(hexOf(info.toASN1Object()), qxtest::toHex(p, static_cast<size_t>(l)));
        for (int k = 0; k < info.getPolicyQualifierInfoCnt(); ++k) {
            B514Q::ByteString q = info.getPolicyQualifierInfo(k);
            RPolicyQualifierInfo qi;
            EXPECT_EQ(qi.fromASN1Object(q.getBuffer(), static_cast<int>(q.getLength()), copy), 0) << chain(qi);
            EXPECT_EQ(hexOf(qi.toASN1Object()), hexOf(q));
            // The qualifier id decides which alternative is expected, but RQualifier chooses by
            // the tag of the encoded value. The EXPECT lines in both branches check that the two
            // agree.
            std::string id = textOf(qi.getPolicyQualifierId());
            B514Q::ByteString qual = qi.getQualifier();
            RQualifier choice;
            EXPECT_EQ(choice.fromASN1Object(qual.getBuffer(), static_cast<int>(qual.getLength()), copy), 0)
                << chain(choice);
            EXPECT_EQ(hexOf(choice.toASN1Object()), hexOf(qual));
            if (id == "1 3 6 1 5 5 7 2 1") {
                EXPECT_EQ(choice.getBitMask(), RQualifier::CHOICE_CPS_URI);
                // The URI is written as hex, as python does with q.encode().hex(). An IA5String
                // holds ASCII, so both sides produce the same octets.
                lines.push_back("cps " + hexOf(choice.getCPSuri()));
            } else {
                EXPECT_EQ(id, "1 3 6 1 5 5 7 2 2");
                EXPECT_EQ(choice.getBitMask(), RQualifier::CHOICE_USER_NOTICE);
                // Bit 0x01 of the notice stands for the notice reference and 0x02 for the explicit
                // text. A part whose bit is clear keeps "-", the mark the python script prints for
                // an absent part.
                RUserNotice* un = choice.getUserNotice();
                std::string org = "-", nums = "-", txt = "-";
                if (un->getBitMask() & 0x01) {
                    RNoticeReference* nr = un->getNoticeRef();
                    org = hexText(displayUtf8(*nr->getOrganization()));
                    nums.clear();
                    for (int n = 0; n < nr->getNoticeNumberCount(); ++n) {
                        // The starting value -2 occurs in no test certificate, so a read that
                        // fails without storing a number is visible in the compared line as well
                        // as in the return code.
                        long v = -2;
                        EXPECT_EQ(nr->getNoticeNumber(n, &v), 0);
                        // The comma goes in front of every number except the first, giving
                        // "1,2,3,4". An empty list gives an empty string, as python's join does.
                        nums += (n ? "," : "") + std::to_string(v);
                    }
                }
                if (un->getBitMask() & 0x02) txt = hexText(displayUtf8(*un->getExplicitText()));
                lines.push_back("notice " + org + " " + nums + " " + txt);
            }
        }
    }
    // The elements were checked one by one above; this compares the outer SEQUENCE too, after all
    // the reads, so it also shows that reading did not alter the list.
    EXPECT_EQ(hexOf(list.toASN1Object()), qxtest::toHex(value));
    return lines;
}

// An addext value such as "certificatePolicies=@cps_only" pulls in the section of that name, and
// userNotice.1 refers to a further section in the same way. The numbers in the visible section
// cover different INTEGER widths: 0 is 00, 127 is 7f, 128 needs a sign octet and becomes 0080, and
// 70000 is 011170. A change here has to be made for the committed certificates as well, or the
// comparison with fresh ones fails.
const char* kPolicyConfig = R"(
[req]
distinguished_name = dn
prompt = no
[dn]
CN = policy test
[cps_only]
policyIdentifier = 1.3.6.1.4.1.99999.7
CPS.1 = "http://cps.example.test/cps"
[two_cps_notice]
policyIdentifier = 1.3.6.1.4.1.99999.1
CPS.1 = "http://cps.example.test/cps"
CPS.2 = "http://other.example.test/"
userNotice.1 = @notice_full
[notice_full]
explicitText = "UTF8:Explicit text here"
organization = "Org Name"
noticeNumbers = 1, 2, 3, 4
[notice_utf8_korean]
policyIdentifier = 1.2.410.200004.99.1
userNotice.1 = @korean
[korean]
explicitText = "UTF8:한글 안내"
[notice_visible]
policyIdentifier = 2.16.840.1.101.3.2.1.48.1
userNotice.1 = @visible
[visible]
explicitText = "VISIBLE:visible text"
organization = "Visible Org"
noticeNumbers = 70000, 0, 127, 128
[notice_bmp]
policyIdentifier = 1.3.6.1.4.1.99999.3
userNotice.1 = @bmp
[bmp]
explicitText = "BMP:BMP!"
[notice_only_ref]
policyIdentifier = 1.3.6.1.4.1.99999.4
userNotice.1 = @refonly
[refonly]
organization = "Only Ref Org"
noticeNumbers = 5
)";

// The name does three jobs: it labels the case in the test output, it is the stem of the committed
// .der file and it is the file name for the fresh certificate. Renaming a case therefore means
// renaming its data file.
struct PolicyCase {
    const char* name;
    const char* addext;
};
// googletest finds this overload by argument-dependent lookup when it prints a parameter. Without
// it the output would show the raw bytes of the struct.
void PrintTo(const PolicyCase& c, std::ostream* os) { *os << qxtest::nameOf(c.name); }

// The position in this array is also the index of the certificate's PyView. The last entry is the
// reference for BuiltThroughSettersEqualsOpenssl, which takes it by position, so new cases belong
// in front of "setter_reference".
const PolicyCase kPolicyCases[] = {
    {"oid_only", "certificatePolicies=1.2.3.4"},
    {"any_policy", "certificatePolicies=2.5.29.32.0"},
    {"cps_only", "certificatePolicies=@cps_only"},
    {"several", "certificatePolicies=ia5org,1.2.3.4,@two_cps_notice,@notice_bmp"},
    {"ia5org_notice", "certificatePolicies=ia5org,@two_cps_notice"},
    {"visible_org", "certificatePolicies=@notice_visible"},
    {"korean_utf8", "certificatePolicies=@notice_utf8_korean,@cps_only"},
    {"ref_without_text", "certificatePolicies=critical,@notice_only_ref"},
    {"setter_reference", "certificatePolicies=1.2.3.4,@two_cps_notice"},
};

// Both strings are in openssl's own syntax. They are passed to openssl as they stand, and
// MappingsAndConstraintsEqualPython splits the same strings to feed the setters.
struct MappingCase {
    const char* mappings;
    const char* constraints;
};

// The constraints cover an explicit 0, which must stay distinct from an absent field, 127 as the
// largest value in one content octet, and 1000, which needs two (03e8). The arc pair 2.999 is
// packed into one number, 2 * 40 + 999 = 1079, which takes two octets (88 37), so it exercises a
// first arc group longer than one octet.
const MappingCase kMappingCases[] = {
    {"1.2.3.4:1.2.3.5,1.3.6.1.4.1.99.1:1.3.6.1.4.1.99.2", "requireExplicitPolicy:0,inhibitPolicyMapping:2"},
    {"2.5.29.32.0:1.2.840.113549.1.1.1", "requireExplicitPolicy:3"},
    {"1.2.3.4:1.2.3.4", "inhibitPolicyMapping:1000"},
    {"1.2.3.4.5.6.7.8.9.10.11.12.13.14.15.16.17.18.19:2.999.1", "requireExplicitPolicy:127,inhibitPolicyMapping:0"},
};

// Besides being a size, this count is the offset of the first mapping certificate in the list of
// files and views.
const size_t kPolicyCount = sizeof(kPolicyCases) / sizeof(kPolicyCases[0]);
const size_t kMappingCount = sizeof(kMappingCases) / sizeof(kMappingCases[0]);

// The committed certificates of every case, policies first, then mappings
// (made by data/make_policycerts.sh with the same configuration; the
// extensions are what the tests read, the key is not).
std::vector<std::string> committedFiles() {
    // The order here must be the same as in makeWithOpenssl, since the two results are compared
    // index by index. Mapping files are named by position, so reordering kMappingCases would pair
    // a case with another case's certificate.
    const std::string dir = std::string(QX_TEST_DATA_DIR) + "/policycerts/";
    std::vector<std::string> files;
    for (const auto& c : kPolicyCases) files.push_back(dir + c.name + ".der");
    for (size_t k = 0; k < kMappingCount; ++k) files.push_back(dir + "mapping" + std::to_string(k) + ".der");
    return files;
}

// The same certificates made now by openssl, with a fresh key.
std::vector<std::string> makeWithOpenssl(const qxtest::TempDir& dir) {
    // All policy cases share this one configuration file; what differs between them is the addext
    // argument. The key file k.pem is overwritten by each run, as nothing reads it afterwards.
    qxtest::writeFile(dir.file("p.cnf"), std::string(kPolicyConfig));
    std::vector<std::string> files;
    for (const auto& c : kPolicyCases) {
        std::string out;
        std::string file = dir.file(std::string(c.name) + ".der");
        // The command is one string for a shell, so the addext value is quoted with shq. openssl's
        // own output is captured and attached to the failure message.
        EXPECT_EQ(qxtest::openssl("req -x509 -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " +
                                      dir.file("k.pem") + " -config " + dir.file("p.cnf") + " -addext " +
                                      qxtest::shq(c.addext) + " -outform DER -out " + file,
                                  &out),
                  0)
            << out;
        files.push_back(file);
    }
    for (size_t k = 0; k < kMappingCount; ++k) {
        std::string out;
        std::string file = dir.file("mapping" + std::to_string(k) + ".der");
        // These certificates need no section of p.cnf, so the subject is given on the command
        // line. Both extensions go into the same certificate, which lets one PyView serve the
        // mapping and the constraint checks.
        EXPECT_EQ(qxtest::openssl("req -x509 -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " +
                                      dir.file("k.pem") + " -subj /CN=pm -addext " +
                                      qxtest::shq(std::string("policyMappings=") + kMappingCases[k].mappings) +
                                      " -addext " +
                                      qxtest::shq(std::string("policyConstraints=") + kMappingCases[k].constraints) +
                                      " -outform DER -out " + file,
                                  &out),
                  0)
            << out;
        files.push_back(file);
    }
    return files;
}

// Every case's certificate read by python in one run.
class PoliciesFromOpenssl : public ::testing::TestWithParam<PolicyCase> {
protected:
    // googletest treats the instantiated TEST_P cases and the TEST_F cases of this class as two
    // suites, so this set-up and the tear-down below run once for each. That is why s_views is
    // allocated here and not in a static initializer.
    static void SetUpTestSuite() {
        // one python run for every certificate (the interpreter's start-up dominates)
        s_views = new std::vector<PyView>(pyViews(committedFiles()));
    }
    static void TearDownTestSuite() {
        // Resetting the pointer keeps a stale address from being used between the two suites; the
        // next set-up assigns a new vector.
        delete s_views;
        s_views = nullptr;
    }
    // Shared by all tests of a suite. They take non-const references to the views because
    // operator[] on the ext map is not const, so a lookup of an absent OID adds an empty entry.
    static std::vector<PyView>* s_views;
};

std::vector<PyView>* PoliciesFromOpenssl::s_views = nullptr;

// openssl today writes the extensions of every case exactly as in the
// committed certificates.
TEST(PoliciesCommitted, MatchFreshCertificatesFromOpenssl) {
    // The directory has to live until pyViews has read the files made in it, so it is a named
    // local and not a temporary.
    qxtest::TempDir dir;
    std::vector<PyView> fresh = pyViews(makeWithOpenssl(dir));
    std::vector<PyView> committed = pyViews(committedFiles());
    // The sizes are asserted before the loop because both vectors are indexed with the same i.
    ASSERT_EQ(fresh.size(), kPolicyCount + kMappingCount);
    ASSERT_EQ(committed.size(), fresh.size());
    // ext[oid] gives an empty string for an extension the certificate does not have. Policy cases
    // have no mappings and mapping cases no policies, so the comparison also demands that an
    // extension is absent on both sides or on neither.
    for (size_t i = 0; i < fresh.size(); ++i) {
        // policies, policy mappings, policy constraints (the key identifiers differ)
        for (const char* oid : {"2 5 29 32", "2 5 29 33", "2 5 29 36"})
            EXPECT_EQ(fresh[i].ext[oid], committed[i].ext[oid]) << i << " " << oid;
        EXPECT_EQ(fresh[i].policyLines, committed[i].policyLines) << i;
        EXPECT_EQ(fresh[i].pc, committed[i].pc) << i;
        EXPECT_EQ(fresh[i].maps, committed[i].maps) << i;
    }
}

TEST_P(PoliciesFromOpenssl, FieldsEqualPythonAndReencode) {
    const PolicyCase& c = GetParam();
    // Finds the position of the parameter by comparing name pointers, not text. This works because
    // the parameter is a copy of the array element and the copied pointer still refers to the same
    // string literal.
    size_t index = 0;
    while (index < sizeof(kPolicyCases) / sizeof(kPolicyCases[0]) && kPolicyCases[index].name != c.name) ++index;
    ASSERT_LT(index, s_views->size());
    PyView& py = (*s_views)[index];
    ASSERT_TRUE(py.ext.count("2 5 29 32")) << "no policies extension";
    auto value = hexv(py.ext["2 5 29 32"]);
    // Without this check an empty python result and an empty list from readPolicies would count as
    // equal.
    ASSERT_FALSE(py.policyLines.empty());
    // Both ownership modes must give the same fields: with true the records copy the input, with
    // false they work on it by reference.
    for (bool copy : {true, false}) {
        EXPECT_EQ(readPolicies(value, copy), py.policyLines) << "copy=" << copy;
    }
}

INSTANTIATE_TEST_SUITE_P(Openssl, PoliciesFromOpenssl, ::testing::ValuesIn(kPolicyCases),
                         qxtest::ByName());

// The setters build the same octets as openssl for the same policy.
TEST_F(PoliciesFromOpenssl, BuiltThroughSettersEqualsOpenssl) {
    // TEST_F cases of this class have no parameter, so GetParam cannot be used; the reference
    // certificate is taken as the last policy case instead.
    const std::string expected = (*s_views)[sizeof(kPolicyCases) / sizeof(kPolicyCases[0]) - 1].ext["2 5 29 32"];
    ASSERT_FALSE(expected.empty());

    RCertificatePolicies list;
    RPolicyInformation first;
    // Policy identifiers are accepted with spaces, as here, and with dots, as for the second
    // policy below. The qualifier id setter is stricter and takes the spaced form.
    B514Q::ByteString oid1 = bsText("1 2 3 4");
    ASSERT_EQ(first.setPolicyIdentifier(oid1), 0);
    ASSERT_EQ(list.add(&first), 0);

    RPolicyInformation second;
    B514Q::ByteString oid2 = bsText("1.3.6.1.4.1.99999.1");
    ASSERT_EQ(second.setPolicyIdentifier(oid2), 0);
    // Each qualifier is built from the inside out: choose the URI, wrap its encoding in a
    // qualifier info, add that to the policy. The id has to be set before setQualifier, which
    // fails without one and picks its check by it.
    for (const char* uri : {"http://cps.example.test/cps", "http://other.example.test/"}) {
        RQualifier q;
        B514Q::ByteString u = bsText(uri);
        ASSERT_EQ(q.setCPSuri(u), 0);
        RPolicyQualifierInfo qi;
        B514Q::ByteString id = bsText("1 3 6 1 5 5 7 2 1");
        ASSERT_EQ(qi.setPolicyQualifierId(id), 0);
        ASSERT_EQ(qi.setQualifier(q.toASN1Object()), 0);
        ASSERT_EQ(second.addPolicyQualifierInfo(&qi), 0);
    }
    // The notice is also assembled from the leaves up, since each setter takes a record that is
    // already filled in. An unset RDisplayText, for example, is refused by setExplicitText.
    RDisplayText org, explicitText;
    B514Q::ByteString orgText = bsText("Org Name");
    ASSERT_EQ(org.setUTF8String(orgText, true), 0);  // openssl's organization without ia5org
    B514Q::ByteString noticeText = bsText("Explicit text here");
    ASSERT_EQ(explicitText.setUTF8String(noticeText, true), 0);
    RNoticeReference ref;
    ASSERT_EQ(ref.setOrganization(&org), 0);
    for (long n : {1, 2, 3, 4}) ASSERT_EQ(ref.addNoticeNumber(n), 0);
    RUserNotice notice;
    ASSERT_EQ(notice.setNoticeRef(&ref), 0);
    ASSERT_EQ(notice.setExplicitText(&explicitText), 0);
    // Both bits are set, 0x01 by setNoticeRef and 0x02 by setExplicitText.
    EXPECT_EQ(notice.getBitMask(), 0x03);
    RQualifier q;
    ASSERT_EQ(q.setUserNotice(&notice), 0);
    EXPECT_EQ(q.getBitMask(), RQualifier::CHOICE_USER_NOTICE);
    RPolicyQualifierInfo qi;
    B514Q::ByteString unotice = bsText("1 3 6 1 5 5 7 2 2");
    ASSERT_EQ(qi.setPolicyQualifierId(unotice), 0);
    ASSERT_EQ(qi.setQualifier(q.toASN1Object()), 0);
    ASSERT_EQ(second.addPolicyQualifierInfo(&qi), 0);
    // Bit 0x01 marks the optional qualifier list as present; it was set by adding qualifiers, not
    // by a call of its own.
    EXPECT_EQ(second.getBitMask(), 0x01);
    ASSERT_EQ(list.add(&second), 0);

    // The comparison also fixes the order: policies and qualifiers are written in the order in
    // which they were added.
    EXPECT_EQ(hexOf(list.toASN1Object()), expected);
    EXPECT_EQ(list.getErrorCode(), 0);
}

TEST(RPolicyInformation, StructureChecks) {
    // OID only, and OID followed by a non-SEQUENCE: mask 0, no qualifiers, byte-for-byte
    for (const char* hex : {"3005 0603550403", "3008 0603550403 020105"}) {
        std::string h;
        for (const char* c = hex; *c; ++c)
            if (*c != ' ') h += *c;
        B514Q::ByteString in = bsHex(h);
        RPolicyInformation p(in);
        ASSERT_EQ(p.getErrorCode(), 0) << chain(p);
        EXPECT_EQ(p.getBitMask(), 0);
        EXPECT_EQ(p.getPolicyQualifierInfoCnt(), 0);
        EXPECT_EQ(textOf(p.getPolicyIdentifier()), "2 5 4 3");
        EXPECT_EQ(hexOf(p.toASN1Object()), h);  // an unknown component is written back
    }
    // An empty SEQUENCE gives 2, a first component that is not an OID gives 5 and an outer tag
    // other than SEQUENCE gives 1. An empty second component is accepted both as a SEQUENCE (30
    // 00) and as a SET (31 00).
    struct Case {
        const char* hex;
        int code;
        const char* inChain;
    } cases[] = {
        {"3000", 2, "At least 1 component is requried."},
        {"30023000", 5, "RPolicyInformation::fromASN1Object-asnSeq(5)"},
        {"0500", 1, "-asnSeq(1)"},
        {"3007060355040330 00", 0, ""},
        {"3007060355040331 00", 0, ""},
        {"30050603550403", 0, ""},
    };
    for (const auto& c : cases) {
        // The blanks in the table separate the TLVs for the reader and are removed before the hex
        // is converted.
        std::string h;
        for (const char* x = c.hex; *x; ++x)
            if (*x != ' ') h += *x;
        auto d = hexv(h);
        RPolicyInformation p;
        int rc = p.fromASN1Object(d.data(), static_cast<int>(d.size()), true);
        EXPECT_EQ(rc, c.code) << h << " " << chain(p);
        if (c.code) { EXPECT_TRUE(has(chain(p), c.inChain)) << chain(p); }
    }
    // the tag check entry has no inner text
    auto d = hexv("30023000");
    RPolicyInformation p;
    p.fromASN1Object(d.data(), static_cast<int>(d.size()), true);
    std::string ch = chain(p);
    // Compares the tail of the chain, so the test fails if any text follows the code in brackets.
    // A mere search for the part would not notice that.
    EXPECT_EQ(ch.substr(ch.size() - std::string("-asnSeq(5)").size()), "-asnSeq(5)");
}

TEST(RPolicyInformation, QualifiersByIndexAndReuse) {
    // { 2.5.4.3, { {cps, "u"} } }
    B514Q::ByteString withQ = bsHex("3018060355040330113" "00f06082b06010505070201160375726c");
    RPolicyInformation p(withQ);
    ASSERT_EQ(p.getErrorCode(), 0) << chain(p);
    EXPECT_EQ(p.getBitMask(), 0x01);
    ASSERT_EQ(p.getPolicyQualifierInfoCnt(), 1);
    EXPECT_EQ(hexOf(p.getPolicyQualifierInfo(0)), "300f06082b06010505070201160375726c");
    EXPECT_EQ(p.getErrorCode(), 0);
    // The return value is a ByteString and cannot carry a code, so an index past the end is
    // reported through getErrorCode. The successful call before it left the code at 0.
    p.getPolicyQualifierInfo(1);
    EXPECT_EQ(p.getErrorCode(), 1);
    EXPECT_TRUE(has(chain(p), "-m_policyQualifiers(1)"));
    // A record decoded again for a policy without qualifiers holds none of the earlier ones.
    auto plain = hexv("30050603550403");
    // The bytes are passed by reference here, so plain must stay in scope while p is still encoded
    // and extended below.
    ASSERT_EQ(p.fromASN1Object(plain.data(), static_cast<int>(plain.size()), false), 0);
    EXPECT_EQ(p.getBitMask(), 0);
    EXPECT_EQ(p.getPolicyQualifierInfoCnt(), 0);
    EXPECT_EQ(hexOf(p.toASN1Object()), "30050603550403");
    // a qualifier added to a record decoded by reference
    RPolicyQualifierInfo qi;
    B514Q::ByteString id = bsText("1 3 6 1 5 5 7 2 1");
    ASSERT_EQ(qi.setPolicyQualifierId(id), 0);
    B514Q::ByteString ia5 = bsHex("160375726c");
    ASSERT_EQ(qi.setQualifier(ia5), 0);
    ASSERT_EQ(p.addPolicyQualifierInfo(&qi), 0);
    // Adding the cps qualifier to the plain policy yields exactly the octets of withQ, so a record
    // that was decoded and then extended encodes like one decoded whole.
    EXPECT_EQ(hexOf(p.toASN1Object()), hexOf(withQ));
    // A null qualifier is refused with 1 and the count stays as it was.
    EXPECT_EQ(p.addPolicyQualifierInfo(nullptr), 1);
    EXPECT_EQ(p.getPolicyQualifierInfoCnt(), 1);
}

// The order of calls matters for this record: the identifier comes first, because setQualifier
// uses it to decide whether the value has to decode as a user notice.
TEST(RPolicyQualifierInfo, IdentifierQualifierChecks) {
    RPolicyQualifierInfo qi;
    B514Q::ByteString cps = bsHex("160375726c");
    // no identifier yet
    EXPECT_EQ(qi.setQualifier(cps), 1);
    EXPECT_TRUE(has(chain(qi), "-m_policyQualifierId(1)"));
    // The identifier is matched as exact text. A different last arc, dots, a trailing blank, an
    // empty string and a doubled blank are refused alike, so callers must pass the arcs separated
    // by single spaces.
    for (const char* bad : {"1 3 6 1 5 5 7 2 3", "1.3.6.1.5.5.7.2.1", "1 3 6 1 5 5 7 2 1 ", "", "1  3 6 1 5 5 7 2 2"}) {
        B514Q::ByteString b = bsText(bad);
        EXPECT_EQ(qi.setPolicyQualifierId(b), 1) << bad;
        EXPECT_TRUE(has(chain(qi), "Wrong PolicyQualifierId!"));
    }
    B514Q::ByteString unotice = bsText("1 3 6 1 5 5 7 2 2");
    ASSERT_EQ(qi.setPolicyQualifierId(unotice), 0);
    B514Q::ByteString integer = bsHex("020101");
    // a user notice qualifier must decode: nothing is stored otherwise
    EXPECT_EQ(qi.setQualifier(integer), 4);
    EXPECT_EQ(qi.getQualifier().getLength(), 0);
    B514Q::ByteString notice = bsHex("30050c03616263");
    ASSERT_EQ(qi.setQualifier(notice), 0);
    // The second refusal comes after a good value was stored, and the following line shows that
    // this value is still there. A failed setter does not clear the field.
    EXPECT_EQ(qi.setQualifier(integer), 4);
    EXPECT_EQ(hexOf(qi.getQualifier()), "30050c03616263");
    // 0x11 is 17: ten octets for the identifier and seven for the notice.
    EXPECT_EQ(hexOf(qi.toASN1Object()), "301106082b06010505070202" "30050c03616263");
    // CPS bytes are stored unchecked
    B514Q::ByteString cpsId = bsText("1 3 6 1 5 5 7 2 1");
    ASSERT_EQ(qi.setPolicyQualifierId(cpsId), 0);
    // The same INTEGER that was refused under the user notice identifier is accepted under the cps
    // one.
    EXPECT_EQ(qi.setQualifier(integer), 0);
    EXPECT_EQ(hexOf(qi.getQualifier()), "020101");
}

TEST(RPolicyQualifierInfo, DecodeChecks) {
    // Code 6 is the wrong type of the first component, 2 a wrong number of components and 1 an
    // outer tag that is not SEQUENCE.
    struct Case {
        const char* hex;
        int code;
        const char* inChain;
    } cases[] = {
        // a first component that is no OID is refused, not read with a stale identifier
        {"300a160375726c160375726c", 6, "policyQualifierId component is not ASN1_TAG_OID."},
        {"3005 060355 0403", 2, "The number of components is not 2."},
        {"3000", 2, "The number of components is not 2."},
        {"300f06082b06010505070201160375726c", 0, ""},
        {"0403010203", 1, "-asnSeq(1)"},
    };
    for (const auto& c : cases) {
        std::string h;
        for (const char* x = c.hex; *x; ++x)
            if (*x != ' ') h += *x;
        auto d = hexv(h);
        RPolicyQualifierInfo qi;
        // The record gets an identifier before decoding, so there is an old value that could be
        // mistaken for the decoded one when the input has no OID.
        B514Q::ByteString id = bsText("1 3 6 1 5 5 7 2 2");
        qi.setPolicyQualifierId(id);
        int rc = qi.fromASN1Object(d.data(), static_cast<int>(d.size()), false);
        EXPECT_EQ(rc, c.code) << h << " " << chain(qi);
        if (c.code) { EXPECT_TRUE(has(chain(qi), c.inChain)) << chain(qi); }
    }
}

TEST(RQualifier, ChoiceAndSelectors) {
    // A BMPString (tag 1e) is neither of the two alternatives. The selector nevertheless takes its
    // tag number, 0x1e = 30, so a nonzero selector alone does not mean that decoding succeeded;
    // the error code has to be checked.
    B514Q::ByteString bmp = bsHex("1e020041");
    RQualifier q(bmp);
    EXPECT_EQ(q.getErrorCode(), 4);
    EXPECT_TRUE(has(chain(q), "Unknown tag is chosen."));
    EXPECT_EQ(q.getBitMask(), 30);
    // Encoding a record with an unusable selector fails with its own code 3, which replaces the 4
    // left by decoding. A fresh record gives the same result.
    q.toASN1Object();
    EXPECT_EQ(q.getErrorCode(), 3);
    EXPECT_TRUE(has(chain(q), "Any component is not chosen."));

    RQualifier fresh;
    fresh.toASN1Object();
    EXPECT_EQ(fresh.getErrorCode(), 3);
    // The tab is a control character, and the setter refuses it before a choice is made: the
    // selector stays 0.
    B514Q::ByteString bad = bsText("tab\there");
    EXPECT_EQ(fresh.setCPSuri(bad), 1);
    EXPECT_EQ(fresh.getBitMask(), 0);
    B514Q::ByteString good = bsText("http://x/");
    ASSERT_EQ(fresh.setCPSuri(good), 0);
    EXPECT_EQ(hexOf(fresh.toASN1Object()), "1609" + qxtest::toHex(reinterpret_cast<const uint8_t*>("http://x/"), 9));
    // a refused value leaves the earlier choice and value
    EXPECT_EQ(fresh.setCPSuri(bad), 1);
    EXPECT_EQ(textOf(fresh.getCPSuri()), "http://x/");
    EXPECT_EQ(fresh.getBitMask(), RQualifier::CHOICE_CPS_URI);

    // a UserNotice that does not decode
    B514Q::ByteString badNotice = bsHex("3003020101");
    RQualifier n(badNotice);
    EXPECT_EQ(n.getErrorCode(), 3);
    // The tag 0x30 is a SEQUENCE, number 16 in its low five bits. It selects the user notice
    // although its content, a lone INTEGER, could not be decoded.
    EXPECT_EQ(n.getBitMask(), 16);
}

TEST(RUserNotice, Masks) {
    // Both parts of a UserNotice are optional, so an empty SEQUENCE is valid with mask 0. The last
    // row has a SET (31) where the notice numbers should be a SEQUENCE, and the failure inside the
    // notice reference comes out as code 3.
    struct Case {
        const char* hex;
        int code;
        int mask;
    } cases[] = {
        {"3000", 0, 0},
        {"30050c03616263", 0, 0x02},
        // { NoticeReference { UTF8String, { 1, 2 } }, VisibleString }
        {"3014" "300d0c034f72673006020101020102" "1a03616263", 0, 0x03},
        {"30050403616263", 5, 0},  // an OCTET STRING is no DisplayText
        {"300a3008" "0c03616263" "310102", 3, 0},
    };
    for (const auto& c : cases) {
        auto d = hexv(c.hex);
        for (bool copy : {true, false}) {
            RUserNotice u;
            int rc = u.fromASN1Object(d.data(), static_cast<int>(d.size()), copy);
            EXPECT_EQ(rc, c.code) << c.hex << " " << chain(u);
            // The mask and the encoding are compared after a successful decode alone; the mask
            // column of the failing rows is not used.
            if (rc == 0) {
                EXPECT_EQ(u.getBitMask(), c.mask) << c.hex;
                EXPECT_EQ(hexOf(u.toASN1Object()), c.hex);
            }
        }
    }
}

TEST(RNoticeReference, NumbersAndChecks) {
    // The numbers take 3 + 4 = 7 octets. 128 is written as 00 80 because a leading 80 would make
    // the INTEGER negative.
    B514Q::ByteString in = bsHex("300e0c034f7267300702010102020080");
    RNoticeReference r(in);
    ASSERT_EQ(r.getErrorCode(), 0) << chain(r);
    ASSERT_EQ(r.getNoticeNumberCount(), 2);
    EXPECT_EQ(hexOf(r.getNoticeNumber(0)), "01");
    // This overload returns the magnitude without the sign octet, so 00 80 comes back as 80, while
    // the overload that stores a long gives 128.
    EXPECT_EQ(hexOf(r.getNoticeNumber(1)), "80");
    EXPECT_EQ(r.getErrorCode(), 0);
    long v = 0;
    EXPECT_EQ(r.getNoticeNumber(1, &v), 0);
    EXPECT_EQ(v, 128);
    // The two overloads report a bad index differently: the one returning a ByteString through
    // getErrorCode, the one with a long pointer through its return value. Negative indexes are
    // refused as well.
    r.getNoticeNumber(2);
    EXPECT_EQ(r.getErrorCode(), 1);
    EXPECT_EQ(r.getNoticeNumber(2, &v), 1);
    EXPECT_EQ(r.getNoticeNumber(-1, &v), 1);
    EXPECT_EQ(hexOf(r.toASN1Object()), hexOf(in));

    // a negative number, a number beyond 32 bits, an element that is no INTEGER
    B514Q::ByteString odd = bsHex("30130c034f7267300c0201ff020501000000000400");
    // Decoding accepts the list without looking at the single numbers. Each problem shows up when
    // that number is read, so the record can still be encoded and the other numbers used.
    RNoticeReference o(odd);
    ASSERT_EQ(o.getErrorCode(), 0) << chain(o);
    // The octets of a negative number are still returned, but error code 3 is set with them. A
    // caller that looks at the result alone would take ff for 255.
    EXPECT_EQ(hexOf(o.getNoticeNumber(0)), "ff");
    EXPECT_EQ(o.getErrorCode(), 3);
    EXPECT_TRUE(has(chain(o), "Notice Number is Negative."));
    // The value 77 is a marker: the failing call below must leave the caller's variable as it was.
    v = 77;
    EXPECT_EQ(o.getNoticeNumber(1, &v), 3);  // never a 0 for a value that does not fit
    EXPECT_EQ(v, 77);
    // 2^32 is 01 00 00 00 00. The octet form has no size limit of a long, so the number that
    // failed above is read here with code 0.
    EXPECT_EQ(hexOf(o.getNoticeNumber(1)), "0100000000");
    EXPECT_EQ(o.getErrorCode(), 0);
    EXPECT_EQ(o.getNoticeNumber(2, &v), 2);
    o.getNoticeNumber(2);
    EXPECT_EQ(o.getErrorCode(), 2);

    // Code 7 is a SET in place of the number SEQUENCE, 2 a missing component and 4 an organization
    // that is no DisplayText, here an OCTET STRING.
    struct Case {
        const char* hex;
        int code;
        const char* inChain;
    } cases[] = {
        {"300c0c034f7267310502010102 01", 7, "noticeNumbers component is not ASN1_TAG_SEQUENCE."},
        {"30050c034f7267", 2, "The number of components is not 2."},
        {"30090403616263 3002 0500", 4, "-m_organization(4)"},
    };
    for (const auto& c : cases) {
        std::string h;
        for (const char* x = c.hex; *x; ++x)
            if (*x != ' ') h += *x;
        auto d = hexv(h);
        RNoticeReference bad;
        EXPECT_EQ(bad.fromASN1Object(d.data(), static_cast<int>(d.size()), true), c.code) << h << chain(bad);
        EXPECT_TRUE(has(chain(bad), c.inChain)) << chain(bad);
    }
}

TEST(RNoticeReference, AddNumbers) {
    RNoticeReference r;
    RDisplayText org;
    B514Q::ByteString o = bsText("Org");
    ASSERT_EQ(org.setIA5String(o), 0);
    ASSERT_EQ(r.setOrganization(&org), 0);
    EXPECT_EQ(r.addNoticeNumber(0L), 0);
    // 200 is c8 with its top bit set, so the encoding gets a leading zero octet and becomes 02 02
    // 00 c8.
    EXPECT_EQ(r.addNoticeNumber(200L), 0);
    B514Q::ByteString raw = bsHex("ff7f");  // taken as given: two's complement
    EXPECT_EQ(r.addNoticeNumber(raw), 0);
    B514Q::ByteString none;
    // An empty ByteString is no INTEGER and is refused with 2; the count below stays at the three
    // numbers added before.
    EXPECT_EQ(r.addNoticeNumber(none), 2);
    EXPECT_EQ(r.getNoticeNumberCount(), 3);
    // The numbers take 3 + 4 + 4 = 11 octets (0b), and with the five of the organization and the
    // two of the list header the total is 18 (12). The raw value ff7f, which is -129, is written
    // unchanged.
    EXPECT_EQ(hexOf(r.toASN1Object()), "3012" "16034f7267" "300b" "020100" "020200c8" "0202ff7f");
    // a fresh record's organization has no choice: the encoding fails rather than leaving a hole
    RNoticeReference empty;
    empty.toASN1Object();
    EXPECT_EQ(empty.getErrorCode(), 1);
    EXPECT_TRUE(has(chain(empty), "-m_organization(1)"));
}

TEST(RDisplayText, ChoicesGettersAndSetters) {
    // Four universal string tags are known; tag 14 and the context tags 80 and a0 give code 2. The
    // single octet 16 has no length and gives 1. A failed decode leaves the selector at 0, unlike
    // RQualifier, which keeps the unknown tag number.
    struct Case {
        const char* hex;
        int code;
        int selector;
    } cases[] = {
        {"1603616263", 0, RDisplayText::CHOICE_IA5},    {"1a03616263", 0, RDisplayText::CHOICE_VISIBLE},
        {"1e020041", 0, RDisplayText::CHOICE_BMP},      {"0c03616263", 0, RDisplayText::CHOICE_UTF8},
        {"1403616263", 2, 0},                           {"8003616263", 2, 0},
        {"a0050c03616263", 2, 0},                       {"16", 1, 0},
    };
    for (const auto& c : cases) {
        auto d = hexv(c.hex);
        RDisplayText t;
        int rc = t.fromASN1Object(d.data(), static_cast<int>(d.size()), false);
        EXPECT_EQ(rc, c.code) << c.hex;
        EXPECT_EQ(t.getBitMask(), c.selector) << c.hex;
        if (c.code == 2) { EXPECT_TRUE(has(chain(t), "Unknown tag is chosen.")); }
        if (rc == 0) { EXPECT_EQ(hexOf(t.toASN1Object()), c.hex); }
    }
    // trailing bytes after the TLV are not taken in
    auto d = hexv("1603616263ffff");
    RDisplayText t;
    ASSERT_EQ(t.fromASN1Object(d.data(), static_cast<int>(d.size()), true), 0);
    EXPECT_EQ(hexOf(t.toASN1Object()), "1603616263");

    RDisplayText u;
    // With false the setter takes 16-bit units, low octet first: 41 00 is U+0041 and 00 ac is
    // U+AC00. They are stored as UTF-8, one octet and three, so the encoded length is 4.
    B514Q::ByteString units = bsHex("410000ac");
    ASSERT_EQ(u.setUTF8String(units, false), 0);
    EXPECT_EQ(u.getBitMask(), RDisplayText::CHOICE_UTF8);
    EXPECT_EQ(hexOf(u.toASN1Object()), "0c0441eab080");
    EXPECT_EQ(hexOf(u.getUTF8String(false)), "410000ac");
    EXPECT_EQ(hexOf(u.getUTF8String(true)), "41eab080");
    // Three octets are not a whole number of 16-bit units, so the setter returns 2 before it
    // touches the stored text.
    B514Q::ByteString oddUnits = bsHex("410000");
    EXPECT_EQ(u.setUTF8String(oddUnits, false), 2);
    EXPECT_EQ(hexOf(u.toASN1Object()), "0c0441eab080");  // unchanged
    u.getIA5String();
    EXPECT_EQ(u.getErrorCode(), 1);

    RDisplayText v;
    B514Q::ByteString vis = bsText("vis");
    ASSERT_EQ(v.setVisibleString(vis), 0);
    // A getter for an alternative that is not chosen sets error 1. The chosen text is not
    // affected, as the read through getVisibleString shows.
    v.getIA5String();
    EXPECT_EQ(v.getErrorCode(), 1);
    EXPECT_TRUE(has(chain(v), "-asnIA5String(1)"));
    EXPECT_EQ(textOf(v.getVisibleString()), "vis");
    // The line feed makes the text unacceptable to setIA5String, and the earlier visible string
    // remains the choice.
    B514Q::ByteString nl = bsHex("610a");
    EXPECT_EQ(v.setIA5String(nl), 1);
    EXPECT_EQ(v.getBitMask(), RDisplayText::CHOICE_VISIBLE);
    B514Q::ByteString bmpOctets = bsHex("d55c");
    // A successful setter replaces the earlier choice. BMP octets are given and returned high
    // octet first, unlike the units that setUTF8String takes with false.
    ASSERT_EQ(v.setBMPString(bmpOctets), 0);
    EXPECT_EQ(hexOf(v.toASN1Object()), "1e02d55c");
    EXPECT_EQ(hexOf(v.getBMPString()), "d55c");

    // nothing chosen: an encoding failure, not an empty success
    RDisplayText none;
    EXPECT_EQ(none.toASN1Object().getLength(), 0);
    EXPECT_EQ(none.getErrorCode(), 1);
    RUserNotice notice;
    // The notice refuses a text that has no choice, and its bit for the explicit text is not set,
    // so the notice would still encode as one without text.
    EXPECT_EQ(notice.setExplicitText(&none), 1);
    EXPECT_EQ(notice.getBitMask(), 0);
}

// ---- policy mappings and policy constraints -------------------------------------

TEST_F(PoliciesFromOpenssl, MappingsAndConstraintsEqualPython) {
    // The mapping views follow the policy views, so case k is found at first + k.
    const size_t first = sizeof(kPolicyCases) / sizeof(kPolicyCases[0]);
    for (size_t k = 0; k < sizeof(kMappingCases) / sizeof(kMappingCases[0]); ++k) {
        const auto& c = kMappingCases[k];
        ASSERT_LT(first + k, s_views->size());
        PyView& py = (*s_views)[first + k];
        auto mv = hexv(py.ext["2 5 29 33"]);
        auto cv = hexv(py.ext["2 5 29 36"]);
        ASSERT_FALSE(mv.empty());
        ASSERT_FALSE(cv.empty());
        for (bool copy : {true, false}) {
            RPolicyMappings m;
            ASSERT_EQ(m.fromASN1Object(mv.data(), static_cast<int>(mv.size()), copy), 0) << chain(m);
            std::vector<std::string> ours;
            for (int i = 0; i < m.getCount(); ++i) {
                B514Q::ByteString a, b;
                ASSERT_EQ(m.getPolicyMapping(i, &a, &b), 0) << chain(m);
                std::string sa = textOf(a), sb = textOf(b);
                // The records separate arcs by spaces and the python lines by dots. Each OID is
                // converted on its own, before joining, so that the space between the two stays.
                for (auto* s : {&sa, &sb})
                    for (auto& ch : *s)
                        if (ch == ' ') ch = '.';
                ours.push_back(sa + " " + sb);
            }
            EXPECT_EQ(ours, py.maps) << c.mappings;
            EXPECT_EQ(hexOf(m.toASN1Object()), qxtest::toHex(mv));

            RPolicyConstraints pc;
            ASSERT_EQ(pc.fromASN1Object(cv.data(), static_cast<int>(cv.size()), copy), 0) << chain(pc);
            // The getter also returns 0 for an absent field, so the mask has to be asked first.
            // Absence becomes -1, the number python prints for None.
            long r = (pc.getBitMask() & 1) ? pc.getRequireExplicitPolicy() : -1;
            long h = (pc.getBitMask() & 2) ? pc.getInhibitPolicyMapping() : -1;
            EXPECT_EQ(std::to_string(r) + " " + std::to_string(h), py.pc) << c.constraints;
            EXPECT_EQ(hexOf(pc.toASN1Object()), qxtest::toHex(cv));
        }
        // the same values built through the setters give openssl's octets
        RPolicyMappings built;
        std::string list = c.mappings;
        // Commas separate the pairs and a colon the two OIDs of a pair. The OIDs stay dotted, a
        // form addPolicyMapping accepts.
        std::istringstream pairs(list);
        std::string pair;
        while (std::getline(pairs, pair, ',')) {
            size_t colon = pair.find(':');
            B514Q::ByteString a = bsText(pair.substr(0, colon)), b = bsText(pair.substr(colon + 1));
            ASSERT_EQ(built.addPolicyMapping(a, b), 0);
        }
        EXPECT_EQ(hexOf(built.toASN1Object()), qxtest::toHex(mv));
        RPolicyConstraints pcBuilt;
        std::string cs = c.constraints;
        // 22 is the length of "requireExplicitPolicy:" and 21 that of "inhibitPolicyMapping:".
        // stol stops at the first character that is no digit, so "0,inhibitPolicyMapping:2" gives
        // 0. A field that is not named is not set, which keeps it out of the encoding.
        if (cs.find("requireExplicitPolicy:") != std::string::npos)
            pcBuilt.setRequireExplicitPolicy(std::stol(cs.substr(cs.find("requireExplicitPolicy:") + 22)));
        if (cs.find("inhibitPolicyMapping:") != std::string::npos)
            pcBuilt.setInhibitPolicyMapping(std::stol(cs.substr(cs.find("inhibitPolicyMapping:") + 21)));
        EXPECT_EQ(hexOf(pcBuilt.toASN1Object()), qxtest::toHex(cv));
    }
}

TEST(RPolicyMappings, PairChecks) {
    // { {2.5.4.3, 2.5.4.4}, {2.5.4.5, 2.5.4.6} }
    B514Q::ByteString in = bsHex("3018" "300a06035504030603550404" "300a06035504050603550406");
    RPolicyMappings m(in);
    ASSERT_EQ(m.getErrorCode(), 0);
    ASSERT_EQ(m.getCount(), 2);
    B514Q::ByteString a, b;
    EXPECT_EQ(m.getPolicyMapping(1, &a, &b), 0);
    EXPECT_EQ(textOf(a), "2 5 4 5");
    EXPECT_EQ(textOf(b), "2 5 4 6");
    // A bad index is reported by the return value alone here; the record's error code stays 0.
    // Callers must therefore check what getPolicyMapping returns.
    EXPECT_EQ(m.getPolicyMapping(2, &a, &b), 1);
    EXPECT_EQ(m.getErrorCode(), 0);

    // The code tells which half of the pair failed: 2 for a pair that is no SEQUENCE, 4 and 5 for
    // the issuer side, 8 for the subject side, whether missing or of another type. A third
    // component is ignored.
    struct Case {
        const char* pairHex;
        int code;
        const char* issuer;  // written before the failure, or null
    } cases[] = {
        {"300506035504 03", 8, "2 5 4 3"},
        {"3008020101 0603550404", 5, nullptr},
        {"0603550403", 2, nullptr},
        {"3007 0600 0603550404", 4, nullptr},
        {"3009 0603550403 0402 0000", 8, "2 5 4 3"},
        {"300c 0603550403 0603550404 0500", 0, "2 5 4 3"},
    };
    for (const auto& c : cases) {
        std::string h;
        for (const char* x = c.pairHex; *x; ++x)
            if (*x != ' ') h += *x;
        std::vector<uint8_t> pairBytes = hexv(h);
        // Wraps the pair in a list by hand. One length octet is enough because each pair is far
        // shorter than 128 octets.
        std::vector<uint8_t> outer = {0x30, static_cast<uint8_t>(pairBytes.size())};
        outer.insert(outer.end(), pairBytes.begin(), pairBytes.end());
        RPolicyMappings pm;
        // Decoding the list succeeds for every row, even where the element is no pair at all. The
        // elements are checked when getPolicyMapping reads them.
        ASSERT_EQ(pm.fromASN1Object(outer.data(), static_cast<int>(outer.size()), true), 0);
        // Both outputs start with a marker text. The issuer is written as soon as it has been
        // read, so after a failure on the subject side the first output already holds a value and
        // must not be taken as a complete result.
        B514Q::ByteString ia = bsText("unchanged"), sb = bsText("unchanged");
        EXPECT_EQ(pm.getPolicyMapping(0, &ia, &sb), c.code) << h << " " << chain(pm);
        EXPECT_EQ(textOf(ia), c.issuer ? c.issuer : "unchanged") << h;
        if (c.code == 8) { EXPECT_TRUE(has(chain(pm), "subjectDomainPolicy compoenent is not ASN1_TAG_OID.")); }
        if (c.code == 5) { EXPECT_TRUE(has(chain(pm), "issuerDomainPolicy compoenent is not ASN1_TAG_OID.")); }
    }

    RPolicyMappings fresh;
    // "7" has a single arc, and an OID needs two. The return code says which argument was refused,
    // 1 for the first and 2 for the second, and nothing is added in either case.
    B514Q::ByteString one = bsText("7"), ok = bsText("1 2 3");
    EXPECT_EQ(fresh.addPolicyMapping(one, ok), 1);
    EXPECT_EQ(fresh.addPolicyMapping(ok, one), 2);
    EXPECT_EQ(fresh.getCount(), 0);
    EXPECT_EQ(hexOf(fresh.toASN1Object()), "3000");
    ASSERT_EQ(fresh.addPolicyMapping(ok, ok), 0);
    // The arcs 1 2 3 encode as 2a 03, since 1 * 40 + 2 = 42 = 0x2a.
    EXPECT_EQ(hexOf(fresh.toASN1Object()), "300a300806022a03060" "22a03");
    // pairs added to a list decoded by reference
    auto bytes = hexv("3018300a06035504030603550404300a06035504050603550406");
    RPolicyMappings byRef;
    ASSERT_EQ(byRef.fromASN1Object(bytes.data(), static_cast<int>(bytes.size()), false), 0);
    ASSERT_EQ(byRef.addPolicyMapping(ok, ok), 0);
    // The old 24 octets and the new pair of 10 make 34, which is 0x22. The list header is rebuilt
    // and the earlier pairs stay in front.
    EXPECT_EQ(hexOf(byRef.toASN1Object()), "3022" "300a06035504030603550404300a06035504050603550406" "300806022a0306022a03");
    // a list in an EXPLICIT [2] keeps its tag
    B514Q::ByteString tagged = bsHex("a20c300a300806022a0306022a03");
    RPolicyMappings t(tagged);
    ASSERT_EQ(t.getErrorCode(), 0) << chain(t);
    EXPECT_EQ(t.getCount(), 1);
    EXPECT_EQ(hexOf(t.toASN1Object()), "a20c300a300806022a0306022a03");
}

TEST(RPolicyConstraints, FormsAndMasks) {
    // Both fields are optional and are expected in ascending tag order. In the third row [1] comes
    // first, and the [0] after it is not taken in, so the mask is 0x02.
    struct Case {
        const char* hex;
        int mask;
        long require;
        long inhibit;
    } cases[] = {
        {"3003800100", 0x01, 0, 0},
        {"3003810102", 0x02, 0, 2},
        {"3006810102800100", 0x02, 0, 2},
        {"3000", 0, 0, 0},
        {"3005a003020105", 0x01, 5, 0},        // constructed [0] around an INTEGER
        {"3008a003020105810103", 0x03, 5, 3},
        {"30038201 05", 0, 0, 0},               // an unknown [2] is ignored
    };
    for (const auto& c : cases) {
        std::string h;
        for (const char* x = c.hex; *x; ++x)
            if (*x != ' ') h += *x;
        auto d = hexv(h);
        for (bool copy : {true, false}) {
            RPolicyConstraints pc;
            ASSERT_EQ(pc.fromASN1Object(d.data(), static_cast<int>(d.size()), copy), 0) << h << chain(pc);
            EXPECT_EQ(pc.getBitMask(), c.mask) << h;
            if (c.mask & 1) { EXPECT_EQ(pc.getRequireExplicitPolicy(), c.require) << h; }
            if (c.mask & 2) { EXPECT_EQ(pc.getInhibitPolicyMapping(), c.inhibit) << h; }
            // Re-encoding is compared for the rows whose components were all taken in. The row
            // with the fields in reverse order and the one with the unknown [2] are left out.
            if (c.mask == 0x03 || c.mask == 0x01 || std::string(h) == "3000" || std::string(h) == "3003810102") {
                EXPECT_EQ(hexOf(pc.toASN1Object()), h);
            }
        }
    }
    RPolicyConstraints s;
    // A fresh record also returns 0 for the field, so the difference between unset and set to 0 is
    // seen in the encoding: after the setter the octets 80 01 00 are present.
    EXPECT_EQ(s.getRequireExplicitPolicy(), 0);
    EXPECT_EQ(s.setRequireExplicitPolicy(0), 0);
    EXPECT_EQ(hexOf(s.toASN1Object()), "3003800100");
    // 300 is 0x012c and takes two content octets: 81 02 01 2c.
    EXPECT_EQ(s.setInhibitPolicyMapping(300), 0);
    EXPECT_EQ(hexOf(s.toASN1Object()), "300780010081020" "12c");
    // a count of more than 32 bits is reported, never read as 0
    B514Q::ByteString big = bsHex("30078005010000000" "0");
    // Decoding succeeds because the size of the number is checked when it is read. The getter then
    // returns -1 and sets code 1.
    RPolicyConstraints b(big);
    ASSERT_EQ(b.getErrorCode(), 0);
    EXPECT_EQ(b.getRequireExplicitPolicy(), -1);
    EXPECT_EQ(b.getErrorCode(), 1);
    // The inhibit field is absent and reads as 0. This successful call also resets the error code,
    // so the code of a failed getter has to be read before the next call.
    EXPECT_EQ(b.getInhibitPolicyMapping(), 0);
    EXPECT_EQ(b.getErrorCode(), 0);
    // decode failures
    auto bad = hexv("3004a0020500");
    RPolicyConstraints f;
    EXPECT_EQ(f.fromASN1Object(bad.data(), static_cast<int>(bad.size()), true), 3);
    EXPECT_TRUE(has(chain(f), "-m_requireExplicitPolicy(3)"));
    auto bad2 = hexv("3004a1020500");
    EXPECT_EQ(f.fromASN1Object(bad2.data(), static_cast<int>(bad2.size()), true), 5);
    auto notSeq = hexv("0400");
    EXPECT_EQ(f.fromASN1Object(notSeq.data(), static_cast<int>(notSeq.size()), true), 1);
}

}  // namespace
