// The twelve extension formatters on the certificates of data/extcerts
// (made by data/make_ext_certs.sh from openssl extension configs): every
// display text and kept value is compared byte for byte with what
// data/expected_ext_texts.py builds from python3-cryptography's parsed values
// and the format strings (Korean in code page 949). Hand-made values cover
// what those readers cannot express, and the refusals.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ASN1BitString.h"
#include "ByteString.h"
#include "ByteStringHex.h"
#include "CaseName.h"
#include "PAuthKeyIdentUtil.h"
#include "PAuthorityInfoAccess.h"
#include "PBasicConstraintsUtil.h"
#include "PCRLDistPointsUtil.h"
#include "PCertUtil.h"
#include "PExtKeyUsageUtil.h"
#include "PGeneralNameUtil.h"
#include "PIssAltNameUtil.h"
#include "PKeyUsageUtil.h"
#include "PNameConstraintsUtil.h"
#include "PPolicyConstraintsUtil.h"
#include "PPolicyMappingsUtil.h"
#include "PPolicyUtil.h"
#include "PSubAltNameUtil.h"
#include "PythonView.h"
#include "TestUtil.h"

namespace {

const std::string kData = std::string(QX_TEST_DATA_DIR);
// Objects at namespace scope in one file are initialised in the order they are defined, so kData
// has to stay above this line; otherwise the path would be built from a string that does not exist
// yet.
const std::string kCerts = kData + "/extcerts/";

// This list feeds both the Python run in expected() and the DisplayText instantiation, so a name
// added here needs its .der file in extcerts and becomes a test of its own. disp_pol_odd stays out
// of it because a PolicyUtil test covers it by hand.
const std::vector<std::string> kDisplayCerts = {
    "disp_ca",    "disp_aki_full", "disp_aki_issuer", "disp_aki_raw", "disp_aia_a", "disp_aia_b", "disp_cdp_a",
    "disp_cdp_b", "disp_cdp_c",    "disp_san_all",    "disp_nc_a",    "disp_nc_b",  "disp_pol_a", "disp_pol_b",
    "disp_pol_c", "disp_map_a",    "disp_map_b",      "disp_ku_all",  "disp_ku_two"};

// The copy goes by length and not up to a terminator, so zero bytes inside a value survive and
// take part in the comparisons.
std::string str(const B514Q::ByteString& b) {
    return std::string(reinterpret_cast<const char*>(b.getBuffer()), static_cast<size_t>(b.getLength()));
}

using qxtest::hexOf;

B514Q::ByteString fromHex(const std::string& hex) {
    B514Q::ByteString h(hex.c_str());
    return h.str2bin();
}

// name|oid|key -> hex (or "ERR").
const std::map<std::string, std::string>& expected() {
    // The static local runs the lambda once per process, on the first call, so Python starts once
    // however many certificates are tested. If the script fails, the failure is recorded against
    // the test that called first; later tests get the same empty table and stop at their own
    // ASSERT_FALSE.
    static const std::map<std::string, std::string> table = [] {
        std::vector<std::string> args;
        for (const std::string& n : kDisplayCerts) args.push_back(kCerts + n + ".der");
        args.push_back(kCerts + "disp_pol_odd.der");
        std::string out;
        const std::vector<uint8_t> file = qxtest::readFile(kData + "/expected_ext_texts.py");
        const std::string script(file.begin(), file.end());
        std::map<std::string, std::string> t;
        if (qxtest::runPython(script, args, &out) != 0) {
            ADD_FAILURE() << out;
            return t;
        }
        for (const std::string& line : qxtest::linesOf(out)) {
            const size_t bar = line.rfind('|');
            t[line.substr(0, bar)] = line.substr(bar + 1);
        }
        return t;
    }();
    return table;
}

// Our texts and kept values of one extension, keyed as the script keys them.
std::map<std::string, std::string> ours(const std::string& oid, B514Q::ByteString value, int* pRc) {
    std::map<std::string, std::string> got;
    B514Q::ByteString text;
    int rc = 0;
    if (oid == "2.5.29.35") {
        PAuthKeyIdentUtil u;
        rc = u.parseAuthorityKeyIdentifer(value, &text);
        if (!u.getKeyIdentifier().isEmpty()) got["kid"] = hexOf(u.getKeyIdentifier());
        if (!u.getAuthorityCertIssuer().isEmpty()) got["issuer"] = hexOf(u.getAuthorityCertIssuer());
        if (!u.getAuthorityCertSerialNumber().isEmpty()) got["serial"] = hexOf(u.getAuthorityCertSerialNumber());
    } else if (oid == "1.3.6.1.5.5.7.1.1") {
        PAuthorityInfoAccess u;
        rc = u.parseAuthorityInfoAccess(value, &text);
        for (int s = 1; s <= 4; ++s) {
            // Slots are numbered from 1, and all four are reported even when empty, so a URL that
            // lands in the wrong slot shows up as two differences.
            got["slot" + std::to_string(s)] = hexOf(u.getURL(s));
            B514Q::ByteString host, path;
            int port = -1, transport = -1;
            // The emptiness check matters: splitting an empty slot succeeds with an empty host and
            // port 0, which would produce a "split" key for a URL that is not there. The "://"
            // check leaves out locations that the splitter refuses for having no scheme.
            if (!u.getURL(s).isEmpty() && u.getURL(s).find("://") >= 0 &&
                u.getURL(&host, &port, &path, &transport, s) == 0)
                got["split" + std::to_string(s)] = hexOf(std::string(transport == 1 ? "http" : "ldap") + " " +
                                                         str(host) + " " + std::to_string(port) + " " + str(path));
        }
    } else if (oid == "2.5.29.31") {
        PCRLDistPointsUtil u;
        rc = u.parseCRLDistributionPoint(value, &text);
        // A refused value returns at once, so that no URL or issuer of a partly read extension is
        // reported as a kept value.
        if (rc != 0) {
            *pRc = rc;
            got["text"] = "ERR";
            return got;
        }
        got["urlcount"] = hexOf(std::to_string(u.getURLCount()));
        for (int i = 0; i < u.getURLCount(); ++i) got["url" + std::to_string(i)] = hexOf(u.getURL(i));
        got["url"] = hexOf(u.getURL());
        B514Q::ByteString host, path;
        int transport = 0, port = 0;
        if (!u.getURL().isEmpty() && u.getURL(&transport, &host, &port, &path) == 0)
            got["split"] = hexOf(std::string(transport == 1 ? "http" : "ldap") + " " + str(host) + " " +
                                 std::to_string(port) + " " + str(path));
        if (!u.getCRLIssuer(false).isEmpty()) got["crlissuer"] = hexOf(u.getCRLIssuer(true));
    } else if (oid == "2.5.29.17") {
        PSubAltNameUtil u;
        rc = u.parseSubjectAlternativeName(value, &text);
        B514Q::ByteString identifyData;
        // getIdentifydata reads the extension value itself and does not depend on the parse above.
        // Its return code is kept apart from rc, because a name without this data is normal and
        // just leaves the key out.
        if (u.getIdentifydata(value, &identifyData) == 0) got["identifydata"] = hexOf(identifyData);
    } else if (oid == "2.5.29.18") {
        PIssAltNameUtil u;
        rc = u.parseIssuerAlternativeName(value, &text);
    } else if (oid == "2.5.29.30") {
        PNameConstraintsUtil u;
        rc = u.parseNameConstraints(value, &text);
    } else if (oid == "2.5.29.32") {
        PPolicyUtil u;
        rc = u.parseCertificatePolicies(value, '.');
        // This formatter has no output parameter for the text; it collects the text in the object,
        // where it can be read even after a refusal.
        text = u.getDisplayMessage();
        std::string oids;
        for (int i = 0; i < u.getPolicyOidCount(); ++i) oids += (i ? "," : "") + str(u.getPolicyOid(i, '.'));
        got["oids"] = hexOf(oids);
        got["cps"] = hexOf(u.getCPSAddress());
        got["notice"] = hexOf(u.getUserNoticeText());
        got["org"] = hexOf(u.getOrganization());
    } else if (oid == "2.5.29.33") {
        PPolicyMappingsUtil u;
        rc = u.parsePolicymapping(value, &text);
    } else if (oid == "2.5.29.36") {
        PPolicyConstraintsUtil u;
        rc = u.parsePolicyConstraints(value, &text);
    } else if (oid == "2.5.29.15") {
        // parseKeyUsage expects the bare octets and not the DER, so the BIT STRING is unwrapped
        // here first. A failure to unwrap is reported by the EXPECT, since rc stays 0 in this
        // branch.
        ASN1BitString bits;
        int unused = 0;
        EXPECT_EQ(bits.fromASN1Object(value), 0);
        B514Q::ByteString octets = bits.getBitString(&unused);
        got["bits"] = hexOf(octets);
        PKeyUsageUtil().parseKeyUsage(octets, &text);
    } else if (oid == "2.5.29.37") {
        PExtKeyUsageUtil u;
        rc = u.parseExtKeyUsage(value, &text);
    } else if (oid == "2.5.29.19") {
        PBasicConstraintsUtil u;
        B514Q::ByteString ko;
        // The single | is deliberate: both calls must run to fill text and ko, whereas || would
        // skip the second after a refusal. The result is nonzero as soon as either call fails.
        rc = u.parseBasicConstraints(value, &text, false) | u.parseBasicConstraints(value, &ko, true);
        got["text_ko"] = hexOf(ko);
    } else {
        *pRc = -1;
        return got;
    }
    *pRc = rc;
    got["text"] = hexOf(text);
    return got;
}

class DisplayText : public ::testing::TestWithParam<std::string> {};

// Takes every extension of one certificate through ours() and looks up the results under
// "name|oid|key". The walk follows the script's keys, so a value the script expects must be
// present and equal, while an extra key on our side is not compared.
TEST_P(DisplayText, MatchesIndependentReader) {
    const std::string name = GetParam();
    B514Q::ByteString cert = qxtest::bsOf(qxtest::readFile(kCerts + name + ".der"));
    PCertUtil reader;
    ASSERT_EQ(reader.parseCertificate(cert), 0) << name;
    const auto& table = expected();
    ASSERT_FALSE(table.empty());
    int checked = 0;
    for (int i = 0; i < reader.getExtensionCnt(); ++i) {
        std::string oid = str(reader.getExtensionID(i));
        for (char& c : oid)
            if (c == ' ') c = '.';
        B514Q::ByteString value = reader.getExtensionValue(i);
        int rc = 0;
        const std::map<std::string, std::string> got = ours(oid, value, &rc);
        if (rc < 0) continue;  // no formatter (subjectKeyIdentifier)
        const std::string prefix = name + "|" + oid + "|";
        auto text = table.find(prefix + "text");
        ASSERT_NE(text, table.end()) << prefix;
        // Where the script says "ERR", any nonzero code will do, and nothing is added to checked.
        // The certificate therefore needs at least one other compared value to pass.
        if (text->second == "ERR") {
            EXPECT_NE(rc, 0) << prefix << " must be refused";
            continue;
        }
        EXPECT_EQ(rc, 0) << prefix;
        for (auto it = table.lower_bound(prefix); it != table.end() && it->first.compare(0, prefix.size(), prefix) == 0;
             ++it) {
            const std::string key = it->first.substr(prefix.size());
            auto mine = got.find(key);
            const std::string ourValue = mine == got.end() ? std::string("<none>") : mine->second;
            EXPECT_EQ(ourValue, it->second) << prefix << key << "\n ours:     " << str(fromHex(ourValue))
                                            << "\n expected: " << str(fromHex(it->second));
            ++checked;
        }
    }
    // Without this, a certificate whose extensions were all skipped would pass with nothing
    // compared.
    EXPECT_GT(checked, 0);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, DisplayText, ::testing::ValuesIn(kDisplayCerts),
                         [](const ::testing::TestParamInfo<std::string>& info) { return qxtest::nameOf(info.param); });

// ---- what the readers cannot express, and refusals ------------------------------

TEST(IpAddressText, FollowsRfc5952) {
    const struct {
        const char* octets;
        const char* text;
    } kCases[] = {
        {"c0a80001", "192.168.0.1"},
        {"20010db8000000000000000000000001", "2001:db8::1"},
        {"20010db8000000000001000000000001", "2001:db8::1:0:0:1"},     // first of two equal runs
        {"20010000000000010000000000000001", "2001:0:0:1::1"},         // the longer run
        {"20010db8000000010001000100010001", "2001:db8:0:1:1:1:1:1"},  // one zero group stays
        {"00000000000000000000000000000000", "::"},
        {"00000000000000000000000000000001", "::1"},
        {"00010000000000000000000000000000", "1::"},
        {"20010DB800000000000000000000ABCD", "2001:db8::abcd"},
        {"0a000000ff000000", "10.0.0.0/255.0.0.0"},
        {"20010db8000000000000000000000000ffffffff000000000000000000000000", "2001:db8::/ffff:ffff::"},
        {"0102", "0102"},
    };
    for (const auto& c : kCases) EXPECT_EQ(str(PGeneralNameUtil::ipAddressText(fromHex(c.octets))), c.text) << c.octets;
}

// One object parses a good value and then the odd one, because only a reused object can still hold
// text from an earlier conversion.
TEST(PolicyUtil, OddLengthBMPStringIsRefusedNotConvertedFromAnEarlierBuffer) {
    PPolicyUtil u;
    PCertUtil readerGood, readerOdd;
    B514Q::ByteString goodCert = qxtest::bsOf(qxtest::readFile(kCerts + "disp_pol_c.der"));
    B514Q::ByteString oddCert = qxtest::bsOf(qxtest::readFile(kCerts + "disp_pol_odd.der"));
    ASSERT_EQ(readerGood.parseCertificate(goodCert), 0);
    ASSERT_EQ(readerOdd.parseCertificate(oddCert), 0);
    B514Q::ByteString goodValue = readerGood.getCertPolicy();
    B514Q::ByteString oddValue = readerOdd.getCertPolicy();
    ASSERT_EQ(u.parseCertificatePolicies(goodValue, '.'), 0) << str(u.getErrorInfo());
    const std::string noticeBefore = str(u.getUserNoticeText());
    // The notice must not be empty here, or the later check that it is unchanged would also hold
    // for an object that never stored one.
    ASSERT_FALSE(noticeBefore.empty());
    EXPECT_EQ(u.parseCertificatePolicies(oddValue, '.'), 4);
    EXPECT_NE(str(u.getErrorInfo()).find("pDisplayText(12)"), std::string::npos) << str(u.getErrorInfo());
    EXPECT_EQ(str(u.getUserNoticeText()), noticeBefore);
    // The header lines written before the refusal stay.
    EXPECT_NE(str(u.getDisplayMessage()).find("Policy Qualifier Id=User Notice"), std::string::npos);
}

// The swap turns big-endian 16-bit units into little-endian ones: d5 5c | ae 00 becomes 5c d5 | 00
// ae. The initial "keep" shows that success replaces the output and that an odd length, which
// would leave half a unit, does not touch it.
TEST(PolicyUtil, ChangePositionSwapsEvenAndRefusesOdd) {
    B514Q::ByteString in = fromHex("d55cae00"), out("keep");
    EXPECT_EQ(changePosition(in, out), 0);
    EXPECT_EQ(hexOf(out), "5cd500ae");
    B514Q::ByteString odd = fromHex("d55cae"), kept("keep");
    EXPECT_EQ(changePosition(odd, kept), 1);
    EXPECT_EQ(str(kept), "keep");
}

// Policies accumulate over parses of one object, while the display text is started afresh. If the
// first parse found 2, the second brings the count to 4 and its text opens with "[3]".
TEST(PolicyUtil, SecondParseNumbersAfterTheFirst) {
    PCertUtil reader;
    B514Q::ByteString cert = qxtest::bsOf(qxtest::readFile(kCerts + "disp_pol_a.der"));
    ASSERT_EQ(reader.parseCertificate(cert), 0);
    B514Q::ByteString value = reader.getCertPolicy();
    PPolicyUtil u;
    ASSERT_EQ(u.parseCertificatePolicies(value, '.'), 0);
    const int first = u.getPolicyOidCount();
    ASSERT_EQ(u.parseCertificatePolicies(value, ' '), 0);
    EXPECT_EQ(u.getPolicyOidCount(), 2 * first);
    const std::string text = str(u.getDisplayMessage());
    // rfind with position 0 can match only at the start, so this is a "begins with" test. It also
    // shows that the blank separator of the second call is used in the text.
    EXPECT_EQ(text.rfind("[" + std::to_string(first + 1) + "] Certificate Policy : \r\n\tPolicyIdentifier=1 2 410", 0),
              0u)
        << text;
    // Valid indexes end at 2 * first - 1, so this asks for one past the end and gets an empty
    // string with code 2. An object that has parsed nothing reports code 1 instead, as checked
    // below.
    EXPECT_EQ(str(u.getPolicyOid(2 * first, '.')), "");
    EXPECT_EQ(u.getErrorCode(), 2);
    B514Q::ByteString oids;
    EXPECT_EQ(u.getPolicyOids(&oids), 0);
    PPolicyUtil fresh;
    EXPECT_EQ(fresh.getPolicyOids(&oids), 1);
    EXPECT_EQ(str(fresh.getPolicyOid(0, '.')), "");
    EXPECT_EQ(fresh.getErrorCode(), 1);
}

TEST(PolicyUtil, CpsThatIsNoIA5StringFailsAfterItsHeader) {
    // SEQUENCE { PolicyInformation { 1.2.3, { { id-qt-cps, UTF8String "x" } } } }
    B514Q::ByteString value = fromHex("3017301506022a03300f300d06082b060105050702010c0178");
    PPolicyUtil u;
    EXPECT_EQ(u.parseCertificatePolicies(value, '.'), 4);
    EXPECT_NE(str(u.getErrorInfo()).find("asnCPS(3)"), std::string::npos) << str(u.getErrorInfo());
    EXPECT_NE(str(u.getDisplayMessage()).find("Policy Qualifier Id=CPS\r\n"), std::string::npos);
}

struct UrlCase {
    std::string name;
    std::string url;
    // Both splitters must return the same code: 0 for success, 1 for a missing scheme, 2 for a
    // scheme that is not supported, 3 for a bad port. The host, port and path fields are compared
    // only when it is 0.
    int rc;
    std::string host;
    int port;
    // The two splitters differ in the path: the AIA one drops the leading slash, while the CDP one
    // keeps it for http and drops it for ldap.
    std::string aiaPath;
    std::string cdpPath;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// UrlCase. Failures then print the case name and not the raw bytes of the struct.
void PrintTo(const UrlCase& c, std::ostream* os) { *os << c.name; }

class UrlSplit : public ::testing::TestWithParam<UrlCase> {};

// An AIA with one caIssuers URI, and a CDP with one full-name URI.
B514Q::ByteString aiaWith(const std::string& url) {
    const std::string uri = "86" + hexOf(std::string(1, static_cast<char>(url.size()))) + hexOf(url);
    const std::string desc = "06082b06010505073002" + uri;
    const std::string seq = "30" + hexOf(std::string(1, static_cast<char>(desc.size() / 2))) + desc;
    return fromHex("30" + hexOf(std::string(1, static_cast<char>(seq.size() / 2))) + seq);
}

B514Q::ByteString cdpWith(const std::string& url) {
    // The inner a0 is the fullName choice and the outer one the distributionPoint field. A URL of
    // 13 characters gives the lengths 0d, 0f, 11, 13 and 15; the single length octets limit the
    // URL to 119 characters.
    const std::string uri = "86" + hexOf(std::string(1, static_cast<char>(url.size()))) + hexOf(url);
    const std::string full = "a0" + hexOf(std::string(1, static_cast<char>(uri.size() / 2))) + uri;
    const std::string dpn = "a0" + hexOf(std::string(1, static_cast<char>(full.size() / 2))) + full;
    const std::string dp = "30" + hexOf(std::string(1, static_cast<char>(dpn.size() / 2))) + dpn;
    return fromHex("30" + hexOf(std::string(1, static_cast<char>(dp.size() / 2))) + dp);
}

TEST_P(UrlSplit, BothSplitters) {
    const UrlCase& c = GetParam();
    PAuthorityInfoAccess aia;
    B514Q::ByteString text, value = aiaWith(c.url);
    ASSERT_EQ(aia.parseAuthorityInfoAccess(value, &text), 0) << str(aia.getErrorInfo());
    // The URI has to be in slot 1 before it is split, since splitting an empty slot also returns 0
    // and would hide the mistake.
    ASSERT_EQ(str(aia.getURL(1)), c.url);
    B514Q::ByteString host, path;
    int port = -1, transport = -1;
    EXPECT_EQ(aia.getURL(&host, &port, &path, &transport, 1), c.rc) << str(aia.getErrorInfo());
    if (c.rc == 0) {
        EXPECT_EQ(str(host), c.host);
        EXPECT_EQ(port, c.port);
        EXPECT_EQ(str(path), c.aiaPath);
    }
    PCRLDistPointsUtil cdp;
    B514Q::ByteString cdpValue = cdpWith(c.url);
    ASSERT_EQ(cdp.parseCRLDistributionPoint(cdpValue, &text), 0) << str(cdp.getErrorInfo());
    // The same variables serve both splitters, so they are reset here to keep a host or path left
    // by the first from satisfying the checks on the second. Note that the two getURL overloads
    // take their output parameters in a different order.
    host.empty();
    path.empty();
    EXPECT_EQ(cdp.getURL(&transport, &host, &port, &path), c.rc) << str(cdp.getErrorInfo());
    if (c.rc == 0) {
        EXPECT_EQ(str(host), c.host);
        EXPECT_EQ(port, c.port);
        EXPECT_EQ(str(path), c.cdpPath);
    }
}

// Ports run from 1 to 65535, with both neighbours refused. A colon counts as the port separator
// only in the host part: it stays in "cn=a:b", and the brackets of an IPv6 literal shield the
// colons inside and are removed from the host. A URL without a path gives "" from the AIA splitter
// and "/" from the CDP one.
INSTANTIATE_TEST_SUITE_P(
    Cases, UrlSplit,
    ::testing::Values(UrlCase{"http_port", "HTTP://h.test:8080/x/y.crt", 0, "h.test", 8080, "x/y.crt", "/x/y.crt"},
                      UrlCase{"http_default", "http://h.test/a.crl", 0, "h.test", 80, "a.crl", "/a.crl"},
                      UrlCase{"ldap_default", "ldap://d.test/cn=CRL1", 0, "d.test", 389, "cn=CRL1", "cn=CRL1"},
                      UrlCase{"no_path", "http://h.test", 0, "h.test", 80, "", "/"},
                      UrlCase{"colon_in_path", "ldap://d.test/cn=a:b", 0, "d.test", 389, "cn=a:b", "cn=a:b"},
                      UrlCase{"ipv6_literal", "http://[2001:db8::1]:8080/a", 0, "2001:db8::1", 8080, "a", "/a"},
                      UrlCase{"port_max", "http://h.test:65535/", 0, "h.test", 65535, "", "/"},
                      UrlCase{"port_zero", "http://h.test:0/a", 3, "", 0, "", ""},
                      UrlCase{"port_too_big", "http://h.test:65536/a", 3, "", 0, "", ""},
                      UrlCase{"port_letters", "http://h.test:80a/a", 3, "", 0, "", ""},
                      UrlCase{"port_empty", "http://h.test:/a", 3, "", 0, "", ""},
                      UrlCase{"port_negative", "http://h.test:-1/a", 3, "", 0, "", ""},
                      UrlCase{"no_scheme", "h.test/a", 1, "", 0, "", ""},
                      UrlCase{"https", "https://h.test/a", 2, "", 0, "", ""}),
    qxtest::ByName());

TEST(AuthorityInfoAccess, EmptySlotsAndRefusals) {
    PAuthorityInfoAccess u;
    // 3000 is a well-formed empty SEQUENCE, while 3003 announces three octets that do not follow.
    // The first replaces the text, the second is refused and leaves the text of the call before.
    B514Q::ByteString text("before"), empty = fromHex("3000"), bad = fromHex("3003");
    EXPECT_EQ(u.parseAuthorityInfoAccess(empty, &text), 0);
    EXPECT_EQ(str(text), "AuthorityInfoAccess :empty");
    EXPECT_EQ(u.parseAuthorityInfoAccess(bad, &text), 1);
    EXPECT_EQ(str(text), "AuthorityInfoAccess :empty");
    // An empty SEQUENCE is accepted for authority access but refused for subject access.
    EXPECT_EQ(u.parseSubjectInfoAccess(empty, &text), 1);
    EXPECT_EQ(str(u.getURL(0)), "");
    EXPECT_EQ(str(u.getURL(5)), "");
    B514Q::ByteString host("x"), path("y");
    int port = 7;
    // A null transport pointer is accepted. An empty slot counts as success with host and path
    // cleared and port 0, so a caller has to look at the host and not just at the return code.
    EXPECT_EQ(u.getURL(&host, &port, &path, nullptr, 2), 0);
    EXPECT_EQ(str(host) + str(path), "");
    EXPECT_EQ(port, 0);
}

TEST(CRLDistPoints, ReasonBitsAndCrlIssuerWithoutDirectoryName) {
    // reasons 0x80 (unused) only: SEQUENCE { DP { [1] BIT STRING 07 80 } }
    B514Q::ByteString value = fromHex("30063004810207" "80"), text;
    PCRLDistPointsUtil u;
    ASSERT_EQ(u.parseCRLDistributionPoint(value, &text), 0) << str(u.getErrorInfo());
    EXPECT_EQ(str(text), "[1] CRL Distribution Point\r\n\r\n     CRL Reason= unused ");
    EXPECT_EQ(u.getURLCount(), 0);
    EXPECT_EQ(str(u.getURL(0)), "");
    EXPECT_EQ(str(u.getURL(-1)), "");
    // The fixture whose cRLIssuer is a URI only.
    PCertUtil reader;
    B514Q::ByteString cert = qxtest::bsOf(qxtest::readFile(kCerts + "disp_cdp_c.der"));
    ASSERT_EQ(reader.parseCertificate(cert), 0);
    B514Q::ByteString cdp = reader.getCRLDistributionPoints();
    PCRLDistPointsUtil v;
    // A cRLIssuer without a directory name refuses the whole extension, with code 3 and an error
    // text that names the field.
    EXPECT_EQ(v.parseCRLDistributionPoint(cdp, &text), 3);
    EXPECT_NE(str(v.getErrorInfo()).find("m_bsCRLIssuer(5),The "), std::string::npos) << str(v.getErrorInfo());
}

TEST(KeyUsage, EdgeOctets) {
    // Names are joined by ", " and followed by the octets in hex. 06 is 04 (Key Cert Sign) plus 02
    // (CRL Sign). In 017f the names come from 01 alone, because only the top bit of the second
    // octet has a name, yet the hex shows both octets. Without a named bit, the blank before the
    // bracket remains.
    const struct {
        const char* hex;
        const char* text;
    } kCases[] = {
        {"06", "Key Cert Sign, CRL Sign (06)"},
        {"00", " (00)"},
        {"", " ()"},
        {"8080", "Digital Signature, Decipherment Only (8080)"},
        {"017f", "Encipher Only (017f)"},
    };
    for (const auto& c : kCases) {
        B514Q::ByteString in = fromHex(c.hex), text;
        PKeyUsageUtil().parseKeyUsage(in, &text);
        EXPECT_EQ(str(text), c.text) << c.hex;
    }
}

TEST(ExtKeyUsage, CheckComparesBlankSeparatedText) {
    // SEQUENCE { serverAuth, timeStamping }
    B514Q::ByteString value = fromHex("301406082b0601050507030106082b06010505070308");
    PExtKeyUsageUtil u;
    int found = -1;
    // The return code says only that the value could be decoded; whether the purpose is present is
    // in found. The dotted form of the same OID therefore returns 0 with found set to 0.
    EXPECT_EQ(u.checkExtKeyUsage(value, "1 3 6 1 5 5 7 3 8", &found), 0);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(u.checkExtKeyUsage(value, "1.3.6.1.5.5.7.3.8", &found), 0);
    EXPECT_EQ(found, 0);
    B514Q::ByteString bad = fromHex("3003"), text("kept");
    EXPECT_EQ(u.parseExtKeyUsage(bad, &text), 1);
    EXPECT_EQ(str(text), "kept");
}

TEST(SubAltName, NoIdentifyDataOtherName) {
    // Only an otherName of another type (the fixtures compare the found one).
    B514Q::ByteString other = fromHex("300da00b0603550403a0040c024142"), none;
    PSubAltNameUtil u;
    EXPECT_EQ(u.getIdentifydata(other, &none), 0x1000);
    EXPECT_TRUE(none.isEmpty());
}

TEST(NameConstraints, ExcludedOnly) {
    PCertUtil reader;
    B514Q::ByteString cert = qxtest::bsOf(qxtest::readFile(kCerts + "disp_nc_b.der"));
    ASSERT_EQ(reader.parseCertificate(cert), 0);
    B514Q::ByteString value = reader.getNameConstraints(), text;
    PNameConstraintsUtil u;
    ASSERT_EQ(u.parseNameConstraints(value, &text), 0);
    // The colon that ends the header is followed directly by the excluded heading, which shows
    // that no heading is written for the absent permitted subtrees.
    EXPECT_NE(str(text).find(":\r\n\r\n    EXCLUDEDSUBTREES:\r\n\t\tRFC822 Name=bad@example.test"), std::string::npos)
        << str(text);
}

TEST(Formatters, UndecodableValuesLeaveTheTextUntouched) {
    // The SEQUENCE announces five octets but only three follow. All eight calls share one text, so
    // the single comparison at the end covers every formatter here.
    B514Q::ByteString bad = fromHex("3005020100");
    B514Q::ByteString text("kept");
    EXPECT_EQ(PAuthKeyIdentUtil().parseAuthorityKeyIdentifer(bad, &text), 1);
    EXPECT_EQ(PCRLDistPointsUtil().parseCRLDistributionPoint(bad, &text), 1);
    EXPECT_EQ(PIssAltNameUtil().parseIssuerAlternativeName(bad, &text), 1);
    EXPECT_EQ(PSubAltNameUtil().parseSubjectAlternativeName(bad, &text), 1);
    EXPECT_EQ(PNameConstraintsUtil().parseNameConstraints(bad, &text), 1);
    EXPECT_EQ(PPolicyMappingsUtil().parsePolicymapping(bad, &text), 1);
    EXPECT_EQ(PPolicyConstraintsUtil().parsePolicyConstraints(bad, &text), 1);
    EXPECT_EQ(PBasicConstraintsUtil().parseBasicConstraints(bad, &text, true), 1);
    EXPECT_EQ(str(text), "kept");
}

}  // namespace
