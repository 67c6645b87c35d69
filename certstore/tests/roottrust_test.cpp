// The shared root check: the pin forms it takes (against the line openssl
// prints and openssl's own digest), the addresses a root is looked for at,
// the entries it reads, and each way a fetched root is trusted or refused,
// with a real toolkit binding and a loopback HTTP directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "DirectoryServers.h"
#include "OpensslCa.h"
#include "RootTrust.h"
#include "StoreFixture.h"
#include "TestUtil.h"

namespace {

// SHA-256 of the empty string (FIPS 180-2 example), as openssl prints it.
const char kEmptyDigest[] = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
const char kRootDN[] = "cn=Trust Root,o=Test,c=KR";
// The DN as the path segment below an http DIR_URL.
const char kSegment[] = "/cn=Trust%20Root,o=Test,c=KR";

std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The digits with a colon between every two.
std::string Colons(const std::string& digits) {
    std::string out;
    for (size_t i = 0; i < digits.size(); i += 2) out += (i ? ":" : "") + digits.substr(i, 2);
    return out;
}

// The digits of openssl's line, lower case, without colons.
std::string Bare(const std::string& line) {
    std::string out;
    for (char c : line.substr(line.find('=') + 1))
        if (c != ':') out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string Chomp(std::string s) {
    s.erase(std::remove(s.begin(), s.end(), '\n'), s.end());
    return s;
}

struct PinCase {
    const char* name;
    std::string text;
    bool valid;
    const char* why;  // part of the reason of an invalid pin
};
void PrintTo(const PinCase& c, std::ostream* os) { *os << c.name; }

std::vector<PinCase> PinCases() {
    const std::string d = kEmptyDigest, u = Upper(d);
    return {
        {"OpensslLine", "sha256 Fingerprint=" + Colons(u), true, ""},
        {"OlderOpensslLine", "SHA256 Fingerprint=" + Colons(u), true, ""},
        {"UpperColons", Colons(u), true, ""},
        {"LowerColons", Colons(d), true, ""},
        {"UpperBare", u, true, ""},
        {"LowerBare", d, true, ""},
        {"LowerBareAfterPrefix", "sha256 Fingerprint=" + d, true, ""},
        {"Empty", "", false, "no fingerprint"},
        {"PrefixOnly", "sha256 Fingerprint=", false, "no fingerprint"},
        {"OneDigitShort", d.substr(1), false, "63 hex digits"},
        {"OneDigitLong", d + "0", false, "65 hex digits"},
        {"OneByteShort", Colons(u).substr(3), false, "62 hex digits"},
        {"Sha1Length", d.substr(0, 40), false, "40 hex digits"},
        {"NotHex", "g" + d.substr(1), false, "position 1"},
        {"Blank", d.substr(0, 32) + " " + d.substr(32), false, "position 33"},
        {"OtherPrefix", "SHA-256 Fingerprint=" + Colons(u), false, "position 1"},
        {"PrefixInOtherCase", "sha256 fingerprint=" + Colons(u), false, "position 1"},
        {"PrefixTwice", "sha256 Fingerprint=sha256 Fingerprint=" + d, false, "position 20"},
        {"ColonsMisplaced", d.substr(0, 3) + ":" + Colons(d.substr(3, 60)) + d.substr(63), false, "colons"},
        {"SomeColons", Colons(d.substr(0, 32)) + d.substr(32), false, "colons"},
        {"TrailingColon", Colons(d) + ":", false, "colons"},
        {"DoubleColon", Colons(d.substr(0, 2)) + "::" + Colons(d.substr(2)), false, "colons"},
    };
}

class Pin : public ::testing::TestWithParam<PinCase> {};

TEST_P(Pin, Form) {
    const PinCase& c = GetParam();
    std::string digits = "left over", why;
    EXPECT_EQ(CRootEntry::ParsePin(c.text, &digits, &why), c.valid) << c.text << " " << why;
    if (c.valid) {
        EXPECT_EQ(digits, kEmptyDigest);
    } else {
        EXPECT_TRUE(digits.empty());
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Pin, ::testing::ValuesIn(PinCases()),
                         [](const ::testing::TestParamInfo<PinCase>& i) { return std::string(i.param.name); });

TEST(PinOfOpenssl, TheLineItPrintsIsTheDigestOfTheDer) {
    qxtest::TempDir dir;
    qxtest::OpensslCa ca(dir, "rsa:2048", "/C=KR/O=Test/CN=Pin Root");
    ASSERT_TRUE(ca.ok()) << ca.error();
    std::string line, digest;
    ASSERT_EQ(qxtest::openssl("x509 -noout -fingerprint -sha256 -in " + qxtest::shq(ca.certFile()), &line), 0) << line;
    ASSERT_EQ(qxtest::openssl("dgst -sha256 -r " + qxtest::shq(ca.derFile()), &digest), 0) << digest;
    std::string digits, why;
    ASSERT_TRUE(CRootEntry::ParsePin(Chomp(line), &digits, &why)) << line << why;
    EXPECT_EQ(digits, digest.substr(0, 64));
}

TEST(FetchAddresses, WhereTheRootIsLookedFor) {
    const std::string composed = "/cn=Trust%20Root,o=Test,c=KR";
    const struct {
        const char* dirUrl;
        std::vector<std::string> addresses;
    } rows[] = {
        // An http directory: the DN below it first, then the address itself.
        {"http://127.0.0.1:8080/roots", {"http://127.0.0.1:8080/roots" + composed, "http://127.0.0.1:8080/roots"}},
        {"HTTP://127.0.0.1/root.der", {"HTTP://127.0.0.1/root.der" + composed, "HTTP://127.0.0.1/root.der"}},
        {"http://127.0.0.1", {"http://127.0.0.1" + composed, "http://127.0.0.1"}},
        // An LDAP directory: the CA's entry on that server.
        {"ldap://127.0.0.1:389", {"ldap://127.0.0.1:389/cn=Trust Root,o=Test,c=KR"}},
        {"LDAP://127.0.0.1", {"LDAP://127.0.0.1/cn=Trust Root,o=Test,c=KR"}},
        {"ldap://127.0.0.1:389/o=Elsewhere,c=KR", {"ldap://127.0.0.1:389/cn=Trust Root,o=Test,c=KR"}},
        // What the toolkit cannot fetch stays as written; it refuses it.
        {"https://127.0.0.1/r", {"https://127.0.0.1/r"}},
        {"", {}},
    };
    for (const auto& r : rows) EXPECT_EQ(CRootTrust::FetchAddresses(r.dirUrl, kRootDN), r.addresses) << r.dirUrl;
}

TEST(PathSegment, TheDnStaysOneSegment) {
    const struct {
        std::string dn, segment;
    } rows[] = {
        {"cn=Trust Root,o=Test,c=KR", "cn=Trust%20Root,o=Test,c=KR"},
        {"CN=Root;O=A+B,C=KR", "CN=Root;O=A+B,C=KR"},
        {"cn=x@y:z~(1)*!$&'._-", "cn=x@y:z~(1)*!$&'._-"},
        // Nothing of the DN leaves its segment or the path.
        {"cn=../../Root", "cn=..%2F..%2FRoot"},
        {"cn=Root?x=1#f", "cn=Root%3Fx=1%23f"},
        {"cn=Root\\,c=KR", "cn=Root%5C,c=KR"},
        // An escape of the DN is sent as the text it is.
        {"cn=%2e%2e Root", "cn=%252e%252e%20Root"},
        {"cn=Root\r\nHost: other", "cn=Root%0D%0AHost:%20other"},
        {"cn=Root\x01\x7f\"<>[]{}|^`", "cn=Root%01%7F%22%3C%3E%5B%5D%7B%7D%7C%5E%60"},
        // A name in code page 949, byte by byte.
        {"cn=\xb7\xce\xc6\xae Root", "cn=%B7%CE%C6%AE%20Root"},
        {"", ""},
    };
    for (const auto& r : rows) EXPECT_EQ(CRootTrust::PathSegment(r.dn), r.segment) << r.dn;
}

TEST(ReadEntry, RootEntriesAsWritten) {
    qxtest::TempDir dir;
    const std::string conf = dir.file("QXCToolkitV30.conf");
    const std::string line = "sha256 Fingerprint=" + Colons(Upper(kEmptyDigest));
    qxtest::writeFile(conf, "[VALIDATOIN_OPTION]\nCA_INFO_COUNT=3\n[CA_INFO1]\nCA_DN=cn=Sub CA,c=KR\nDIR_URL=ldap://a\n"
                            "[CA_INFO2]\nCA_DN=" + std::string(kRootDN) + "\nDIR_URL=http://127.0.0.1:1/r\n"
                            "CA_SHA256 = " + line + "\n[CA_INFO3]\nCA_DN=cn=root ca,c=KR\n");
    EXPECT_EQ(CRootEntry::Count(conf.c_str()), 3);
    CRootTrust::Entry e;
    EXPECT_FALSE(CRootEntry::Read(conf.c_str(), 1, &e));
    // "Root" in this letter case only.
    EXPECT_FALSE(CRootEntry::Read(conf.c_str(), 3, &e));
    ASSERT_TRUE(CRootEntry::Read(conf.c_str(), 2, &e));
    EXPECT_EQ(e.section, "CA_INFO2");
    EXPECT_EQ(e.dn, kRootDN);
    EXPECT_EQ(e.dirUrl, "http://127.0.0.1:1/r");
    // openssl's whole line is longer than the other values may be.
    EXPECT_EQ(e.pin, line);
    EXPECT_EQ(CRootEntry::Count(dir.file("none.conf").c_str()), 0);
    EXPECT_EQ(CRootEntry::Count(nullptr), 0);
}

// A root, another self-signed certificate of the same name, and a
// certificate the root issued, served by a loopback HTTP directory.
class Trust : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        http = new dirtest::HttpServer();
        dir = new qxtest::TempDir();
        otherDir = new qxtest::TempDir();
        root = new qxtest::OpensslCa(*dir, "rsa:2048", "/C=KR/O=Test/CN=Trust Root", "365",
                                     "-addext basicConstraints=critical,CA:true");
        other = new qxtest::OpensslCa(*otherDir, "rsa:2048", "/C=KR/O=Test/CN=Trust Root", "365",
                                      "-addext basicConstraints=critical,CA:true");
        ok = root->ok() && other->ok() &&
             root->issue("leaf", "rsa:2048", "/C=KR/O=Test/CN=Leaf", "0x21", "subjectKeyIdentifier=hash\n");
        if (!ok) return;
        using H = dirtest::HttpServer;
        http->route("/root", H::ok(FileText(root->derFile())));
        http->route("/other", H::ok(FileText(other->derFile())));
        http->route("/leaf", H::ok(FileText(dir->file("leaf.der"))));
        // Directories that publish the root under its DN.
        http->route("/dir" + std::string(kSegment), H::ok(FileText(root->derFile())));
        http->route("/mixed" + std::string(kSegment), H::ok(FileText(other->derFile())));
        http->route("/mixed", H::ok(FileText(root->derFile())));
        http->route("/wrong" + std::string(kSegment), H::ok(FileText(other->derFile())));
        http->route("/twice" + std::string(kSegment), H::ok(FileText(other->derFile())));
        http->route("/twice", H::ok(FileText(dir->file("leaf.der"))));
        // The server's root is the root certificate.
        http->route("/", H::ok(FileText(root->derFile())));
        pin = Pinned(root->certFile());
        leafPin = Pinned(dir->file("leaf.pem"));
        ok = !pin.empty() && !leafPin.empty();
    }
    static void TearDownTestSuite() {
        delete root;
        delete other;
        delete dir;
        delete otherDir;
        delete http;
    }
    void SetUp() override { ASSERT_TRUE(ok) << root->error() << other->error(); }

    static std::string FileText(const std::string& path) {
        const std::vector<uint8_t> b = qxtest::readFile(path);
        return std::string(b.begin(), b.end());
    }
    // The pin as openssl prints it.
    static std::string Pinned(const std::string& pem) {
        std::string out;
        return qxtest::openssl("x509 -noout -fingerprint -sha256 -in " + qxtest::shq(pem), &out) == 0 ? Chomp(out) : "";
    }

    static dirtest::HttpServer* http;
    static qxtest::TempDir* dir;
    static qxtest::TempDir* otherDir;
    static qxtest::OpensslCa* root;
    static qxtest::OpensslCa* other;
    static bool ok;
    static std::string pin, leafPin;
};
dirtest::HttpServer* Trust::http = nullptr;
qxtest::TempDir* Trust::dir = nullptr;
qxtest::TempDir* Trust::otherDir = nullptr;
qxtest::OpensslCa* Trust::root = nullptr;
qxtest::OpensslCa* Trust::other = nullptr;
bool Trust::ok = false;
std::string Trust::pin, Trust::leafPin;

// The request targets the directory was asked for since a count of requests.
std::vector<std::string> TargetsSince(dirtest::HttpServer* http, size_t from) {
    std::vector<std::string> targets;
    const std::vector<std::string> requests = http->requests();
    for (size_t i = from; i < requests.size(); ++i) {
        const std::string& r = requests[i];
        const size_t sp1 = r.find(' '), sp2 = r.find(' ', sp1 + 1);
        targets.push_back(sp2 == std::string::npos ? r : r.substr(sp1 + 1, sp2 - sp1 - 1));
    }
    return targets;
}

TEST_F(Trust, OnlyThePinnedSelfIssuedRoot) {
    const std::string base = "http://127.0.0.1:" + std::to_string(http->port());
    const std::string seg = kSegment;
    const struct {
        const char* name;
        std::string path;  // of the DIR_URL on the directory; empty: no DIR_URL
        std::string pin;
        CRootTrust::Outcome outcome;
        std::vector<std::string> reasons;
        std::vector<std::string> asked;  // the targets asked for, in order
    } rows[] = {
        // The root below DIR_URL under its DN; the address itself is not asked.
        {"UnderItsDn", "/dir", pin, CRootTrust::kTrusted, {}, {"/dir" + seg}},
        // Nothing under the DN: DIR_URL itself is the root.
        {"AtDirUrl", "/root", pin, CRootTrust::kTrusted, {}, {"/root" + seg, "/root"}},
        {"PinnedLowerBare", "/root", Bare(pin), CRootTrust::kTrusted, {}, {"/root" + seg, "/root"}},
        // Another root under the DN: passed over for the pinned one at DIR_URL.
        {"OtherUnderDnPinnedAtDirUrl", "/mixed", pin, CRootTrust::kTrusted, {}, {"/mixed" + seg, "/mixed"}},
        // Another root under the DN and nothing at DIR_URL: refused, both named.
        {"OtherUnderDnNoneAtDirUrl", "/wrong", pin, CRootTrust::kOtherRoot,
         {"root fingerprint does not match CA_SHA256 at " + base + "/wrong" + seg,
          "; root not reachable at DIR_URL " + base + "/wrong"},
         {"/wrong" + seg, "/wrong"}},
        {"OtherUnderDnLeafAtDirUrl", "/twice", pin, CRootTrust::kOtherRoot,
         {"root fingerprint does not match CA_SHA256 at " + base + "/twice" + seg,
          "; root fingerprint does not match CA_SHA256 at " + base + "/twice"},
         {"/twice" + seg, "/twice"}},
        {"OtherRootSameName", "/other", pin, CRootTrust::kOtherRoot,
         {"root fingerprint does not match CA_SHA256 at " + base + "/other"}, {"/other" + seg, "/other"}},
        {"NoPin", "/root", "", CRootTrust::kNoPin, {"root not pinned: no CA_SHA256"}, {}},
        {"BadPin", "/root", pin.substr(0, pin.size() - 1), CRootTrust::kBadPin,
         {"root not pinned: CA_SHA256 has 63"}, {}},
        {"Unreachable", "/none", pin, CRootTrust::kUnreachable,
         {"root not reachable at DIR_URL/CA_DN " + base + "/none" + seg + "; root not reachable at DIR_URL " + base +
          "/none"},
         {"/none" + seg, "/none"}},
        {"NoDirUrl", "", pin, CRootTrust::kUnreachable, {"root not reachable: no DIR_URL"}, {}},
        {"NotSelfIssued", "/leaf", leafPin, CRootTrust::kNotSelfIssued, {"root is not self-issued at " + base + "/leaf"},
         {"/leaf" + seg, "/leaf"}},
    };
    for (const auto& r : rows) {
        storefx::Binding binding;
        ASSERT_NE(binding.h, nullptr);
        CRootTrust::Entry entry{"CA_INFO1", kRootDN, r.path.empty() ? "" : base + r.path, r.pin};
        const size_t asked = http->requests().size();
        CRootTrust trust(binding.h);
        EXPECT_EQ(trust.Trust(entry), r.outcome) << r.name << ": " << trust.Reason();
        if (r.outcome == CRootTrust::kTrusted) {
            EXPECT_TRUE(trust.Reason().empty()) << r.name;
        } else {
            EXPECT_EQ(trust.Reason().rfind("CA_INFO1 (" + std::string(kRootDN) + "): ", 0), 0u) << trust.Reason();
            for (const std::string& reason : r.reasons)
                EXPECT_NE(trust.Reason().find(reason), std::string::npos) << r.name << ": " << trust.Reason();
        }
        EXPECT_EQ(TargetsSince(http, asked), r.asked) << r.name;
    }
}

// A DIR_URL that is a server's address alone: nothing under the DN, and the
// address itself is asked for at the server's root, "/".
TEST_F(Trust, ADirUrlWithoutAPathIsAskedAtTheServersRoot) {
    const std::string base = "http://127.0.0.1:" + std::to_string(http->port());
    storefx::Binding binding;
    ASSERT_NE(binding.h, nullptr);
    CRootTrust::Entry entry{"CA_INFO1", kRootDN, base, pin};
    const size_t asked = http->requests().size();
    CRootTrust trust(binding.h);
    EXPECT_EQ(trust.Trust(entry), CRootTrust::kTrusted) << trust.Reason();
    const std::vector<std::string> targets = {kSegment, "/"};
    EXPECT_EQ(TargetsSince(http, asked), targets);
}

// A DN that holds what would steer a path elsewhere is asked for as one
// segment below DIR_URL, never as the root the path would point at.
TEST_F(Trust, TheDnNamesOneSegmentOnly) {
    const std::string base = "http://127.0.0.1:" + std::to_string(http->port());
    storefx::Binding binding;
    ASSERT_NE(binding.h, nullptr);
    CRootTrust::Entry entry{"CA_INFO2", "cn=Root/../../root?x=1#y %2e", base + "/d", pin};
    const size_t asked = http->requests().size();
    CRootTrust trust(binding.h);
    EXPECT_EQ(trust.Trust(entry), CRootTrust::kUnreachable) << trust.Reason();
    const std::vector<std::string> targets = {"/d/cn=Root%2F..%2F..%2Froot%3Fx=1%23y%20%252e", "/d"};
    EXPECT_EQ(TargetsSince(http, asked), targets);
}

}  // namespace
