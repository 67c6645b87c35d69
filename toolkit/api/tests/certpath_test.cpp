// Directory addresses, path gathering and CRL fetching against slapd and a
// loopback HTTP server. The chains (a root, six CAs and end entities with
// authority information access and CRL distribution points naming those
// servers) are made by python3's cryptography module once the servers' ports
// are known; gathered paths must satisfy `openssl verify`, fetched CRLs equal
// what `openssl crl -outform DER` writes.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ApiTestUtil.h"
#include "DirectoryServers.h"
#include "PCertUtil.h"
#include "QXToolkit.h"
#include "QXToolkit_QXAP.h"
#include "RPCaPubs.h"
#include "TestUtil.h"

using apitest::bin;
using apitest::Context;
using apitest::errorTextUtf8;
using apitest::str;
using B514Q::ByteString;

namespace {

const std::string kData = std::string(QX_TEST_DATA_DIR) + "/directory/";

// Goes through a byte vector, so DER with zero bytes comes back whole. Servers takes an empty
// result as a missing certificate.
std::string fileText(const std::string& path) {
    std::vector<uint8_t> b = qxtest::readFile(path);
    return std::string(b.begin(), b.end());
}
// Built from pointer and length, not as a C string, because DER usually contains zero bytes.
std::string text(const ByteString& b) { return std::string(reinterpret_cast<char*>(b.getBuffer()), b.getLength()); }
// The counterpart of text(): the length is passed explicitly, so zero bytes inside a std::string
// survive.
ByteString bytes(const std::string& s) {
    return ByteString(reinterpret_cast<const unsigned char*>(s.data()), static_cast<long>(s.size()));
}



// One set of servers and certificates for the tests here. Setup problems are gathered in error
// instead of thrown, so each test that uses the set first asserts that error is empty. dir is
// declared first and therefore destroyed last, after the servers that work with its files.
struct Servers {
    qxtest::TempDir dir;
    dirtest::HttpServer http;
    std::unique_ptr<dirtest::Slapd> slapd;
    int ldapPort = 0;
    int deadPort = 0;
    std::string error;
    std::map<std::string, std::string> der;  // certificate name -> DER

    // The order matters: the ports must be known before the certificates are made, because they
    // are written into them, and the certificates must exist before the LDIF can point slapd at
    // their files.
    Servers() {
        ldapPort = dirtest::freePort();
        // No server is started on this port. Certificates naming it exercise the fallback taken
        // when an address does not answer.
        deadPort = dirtest::freePort();
        const std::string w = dir.path();
        // The certificates name this process's servers: made now, by python3's
        // cryptography module, with the checked-in keys.
        std::string out;
        // Standard error is merged into out, so a Python traceback ends up in the assertion
        // message. On failure slapd stays null and no certificate is loaded, which is why the
        // tests must stop on a non-empty error.
        if (qxtest::runCommand("cd " + qxtest::shq(w) + " && python3 " + qxtest::shq(kData + "make_chains.py") + " " +
                                   qxtest::shq(kData) + " " + std::to_string(ldapPort) + " " +
                                   std::to_string(http.port()) + " " + std::to_string(deadPort) + " 2>&1",
                               &out) != 0) {
            error = "make_chains.py: " + out;
            return;
        }
        // The loop does not stop at a missing file; each absent name is added to error, so one run
        // reports the whole gap.
        for (const char* n : {"root", "ca1", "ca2", "ca3", "ca4", "ca5", "ca6", "ee_ldap", "ee5", "ee6", "ee_aia_ldap",
                              "ee_aia_http", "ee_aia_dead", "ee_dp_http", "ee_two_dp", "ee_dirname", "ee_noattr",
                              "ee_no_cdp", "ee_dead", "ca_noattr", "fake", "badself", "ee_fake"}) {
            der[n] = fileText(dir.file(std::string(n) + ".der"));
            if (der[n].empty()) error += std::string("no certificate ") + n;
        }
        auto f = [&](const std::string& path) { return ":< file://" + path + "\n"; };
        // Parents come before children, as loading LDIF requires: first the country, then the
        // organization under which entry() puts the rest. The empty line after each block ends the
        // record.
        std::string ldif = "dn: c=KR\nobjectClass: country\nc: KR\n\n"
                           "dn: o=QXTest,c=KR\nobjectClass: organization\no: QXTest\n\n";
        // attrs already ends with a line feed, so the one added here makes the empty line that
        // separates this entry from the next.
        auto entry = [&](const std::string& cn, const std::string& attrs) {
            ldif += "dn: cn=" + cn + ",o=QXTest,c=KR\nobjectClass: applicationProcess\nobjectClass: pkiCA\ncn: " + cn +
                    "\n" + attrs + "\n";
        };
        // The root's entry carries the authority revocation list, the one expected for CA
        // certificates and for those whose distribution point names no attribute.
        entry("Root", "cACertificate;binary" + f(dir.file("root.der")) + "authorityRevocationList;binary" +
                          f(kData + "root_arl.der"));
        entry("CA1", "cACertificate;binary" + f(dir.file("ca1.der")) + "certificateRevocationList;binary" +
                         f(kData + "ca1_crl.der"));
        for (int k = 2; k <= 6; ++k)
            entry("CA" + std::to_string(k), "cACertificate;binary" + f(dir.file("ca" + std::to_string(k) + ".der")));
        // This entry has a revocation list and no certificate. It is the target of the
        // distribution point that is given as a directory name.
        entry("CRL1", "certificateRevocationList;binary" + f(kData + "crl1_dp.der"));
        // Serves badself.der, not fake.der: a self-issued certificate whose own signature does not
        // verify. Gathering the path of ee_fake reaches it and ends with 6018.
        entry("Fake", "cACertificate;binary" + f(dir.file("badself.der")));
        slapd.reset(new dirtest::Slapd(dir, ldapPort, ldif));
        if (!slapd->ok()) error += slapd->error();
        for (const char* n : {"root", "ca1", "ca2", "ca3", "ca4", "ca5"})
            http.route(std::string("/") + n + ".der", dirtest::HttpServer::ok(der[n]));
        // The path part of this route matters beyond serving the file: CacheKeys expects the MD5
        // of exactly this path as the cache key.
        http.route("/crl/ca1.crl", dirtest::HttpServer::ok(fileText(kData + "ca1_crl.der")));
    }
    // operator[] inserts an empty entry for an unknown name, so a misspelt name gives an empty
    // certificate, not an exception. It is also why this method is not const.
    ByteString cert(const std::string& name) { return bytes(der[name]); }
    std::string ldap() const { return "ldap://127.0.0.1:" + std::to_string(ldapPort); }
};

// Built on the first call and shared by the tests of this process, so python3 and slapd are
// started once. Tests must not change what it serves.
Servers& servers() {
    static Servers s;
    return s;
}

// The elements of a DER SEQUENCE OF Certificate.
std::vector<std::string> elements(ByteString& set) {
    std::vector<std::string> out;
    RPCaPubs pubs;
    // A set that does not decode gives an empty list, which then fails the callers' size checks.
    if (pubs.fromASN1Object(set) != 0) return out;
    for (int i = 0; i < pubs.count(); ++i) out.push_back(text(pubs.get(i)));
    return out;
}

// Returns the distribution points as the parser hands them out, ready to be passed to getLdapUrl
// and getCRLByCRLDP. A certificate that does not parse gives an empty text.
std::string crlDpOf(Servers& s, const std::string& name) {
    ByteString c = s.cert(name);
    PCertUtil util;
    if (util.parseCertificate(c) != 0) return "";
    return text(util.getCRLDistributionPoints());
}

// ---------------------------------------------------------------------------

struct PathCase {
    const char* name;
    const char* cert;
    // The expected return code. The chain is compared only when this is 0.
    unsigned int rc;
    std::vector<std::string> chain;  // root first
    // Copied into ucOption before the call. ee_aia_ldap shows its effect: with 1 the path is found
    // through the authority information access, with 0 the call returns 6005.
    unsigned char option;
};

// Each case is checked twice: the gathered certificates must be byte for byte the expected ones,
// root first and without the certificate asked about, and openssl must then accept the same chain
// on its own.
TEST(CertPath, ChainsFromTheDirectories) {
    Servers& s = servers();
    ASSERT_TRUE(s.error.empty()) << s.error;
    const PathCase cases[] = {
        {"crl_dp_ldap", "ee_ldap", 0, {"root", "ca1"}, 1},
        {"five_cas", "ee5", 0, {"root", "ca1", "ca2", "ca3", "ca4", "ca5"}, 1},
        {"six_cas", "ee6", 1538, {}, 1},
        {"aia_ldap", "ee_aia_ldap", 0, {"root", "ca1"}, 1},
        {"aia_ldap_off_without_rfc3280", "ee_aia_ldap", 6005, {}, 0},
        {"aia_http_per_certificate", "ee_aia_http", 0, {"root", "ca1"}, 1},
        {"aia_dead_falls_back", "ee_aia_dead", 0, {"root", "ca1"}, 1},
        {"crl_dp_http_only", "ee_dp_http", 6017, {}, 1},
        {"second_dp_after_dead_first", "ee_two_dp", 0, {"root", "ca1"}, 1},
        {"no_crl_dp", "ee_no_cdp", 1500, {}, 1},
        {"root_signature_bad", "ee_fake", 6018, {}, 1},
        {"ca_certificate", "ca2", 0, {"root", "ca1"}, 1},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.name);
        Context ctx;
        ctx.ctx()->ucOption = c.option;
        ByteString cert = s.cert(c.cert);
        ByteString out;
        unsigned int rc = qxtk::constructCertPath(ctx.ctx(), "T", 0, cert, &out);
        ASSERT_EQ(rc, c.rc) << errorTextUtf8(ctx.h);
        // The assertion above has already matched the expected failure, and a failing case has no
        // chain to compare.
        if (rc != 0) continue;
        std::vector<std::string> got = elements(out);
        // Has to be fatal: the loop below indexes c.chain with positions taken from got.
        ASSERT_EQ(got.size(), c.chain.size());
        std::string untrusted;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i], s.der[c.chain[i]]) << i;
            // The root is left out here because it goes to openssl as the trust anchor through
            // -CAfile. For ee5 the untrusted file holds ca1 to ca5.
            if (i > 0) untrusted += fileText(s.dir.file(c.chain[i] + ".pem"));
        }
        // Rewritten for each case, so openssl cannot complete a chain with a CA left over from the
        // case before.
        qxtest::writeFile(s.dir.file("untrusted.pem"), untrusted);
        std::string verify;
        EXPECT_EQ(qxtest::openssl("verify -CAfile " + qxtest::shq(s.dir.file(c.chain[0] + ".pem")) + " -untrusted " +
                                      qxtest::shq(s.dir.file("untrusted.pem")) + " " +
                                      qxtest::shq(s.dir.file(std::string(c.cert) + ".pem")),
                                  &verify),
                  0)
            << verify;
    }
}

// One context serves these calls, and each failure replaces the error text of the one before, so
// the text must be read right after its call. The "F" argument comes back as the bracketed prefix.
TEST(CertPath, MessagesOfFailures) {
    Servers& s = servers();
    ASSERT_TRUE(s.error.empty()) << s.error;
    Context ctx;
    ByteString out;
    // Its single distribution point is an HTTP address. That is enough to fetch a CRL, as
    // EqualsOpensslCrlOutput shows, but gathering a path needs a directory and finds no address.
    ByteString c = s.cert("ee_dp_http");
    EXPECT_EQ(qxtk::constructCertPath(ctx.ctx(), "F", 0, c, &out), 6017u);
    EXPECT_EQ(errorTextUtf8(ctx.h), "[F] 발급자 \"cn=CA1,o=QXTest,c=KR\"에 대한 디렉토리 주소가 없습니다.");
    c = s.cert("ee6");
    EXPECT_EQ(qxtk::constructCertPath(ctx.ctx(), "F", 0, c, &out), 1538u);
    EXPECT_EQ(errorTextUtf8(ctx.h), "[F] 상위 인증서 경로를 획득하는데 실패하였습니다.");
    c = s.cert("ee_fake");
    EXPECT_EQ(qxtk::constructCertPath(ctx.ctx(), "F", 0, c, &out), 6018u);
    EXPECT_EQ(errorTextUtf8(ctx.h), "[F] Root 인증서의 서명 검증에 실패하였습니다.");
    // After these failures the output holds no partial path.
    EXPECT_EQ(out.getLength(), 0);
    c = bytes("not a certificate");
    EXPECT_EQ(qxtk::constructCertPath(ctx.ctx(), "F", 0, c, &out), 1500u);
    // After the dead first point the second is an http address: refused.
    c = s.cert("ee_dead");
    ctx.ctx()->ucOption = 0;
    EXPECT_EQ(qxtk::constructCertPath(ctx.ctx(), "F", 0, c, &out), 6017u) << errorTextUtf8(ctx.h);
}

TEST(CertPath, ConfigurationBeforeDistributionPointsAndRootMode) {
    Servers& s = servers();
    ASSERT_TRUE(s.error.empty()) << s.error;
    Context ctx;
    // The issuer is matched by content (spacing and the case of printable values).
    qxtest::writeFile(ctx.dir.file("tk.conf"),
                      "[VALIDATOIN_OPTION]\nCA_INFO_COUNT = 2\n[CA_INFO1]\nCA_DN = cn=Other,o=QXTest,c=KR\n"
                      "DIR_URL = ldap://127.0.0.1:1/\n[CA_INFO2]\nCA_DN = cn=CA1, o=QXTEST, c=KR\nDIR_URL = " +
                          s.ldap() + "\n");
    std::string conf = ctx.dir.file("tk.conf");
    ASSERT_EQ(QXTK_API_SetConfFile(ctx.h, const_cast<char*>(conf.c_str())), 0u);
    // The same certificate fails with 6017 in MessagesOfFailures. It succeeds here because the
    // second section of the configuration supplies the directory of CA1; the first section names
    // another CA and is passed over.
    ByteString c = s.cert("ee_dp_http");
    ByteString out;
    ASSERT_EQ(qxtk::constructCertPath(ctx.ctx(), "T", 0, c, &out), 0u) << errorTextUtf8(ctx.h);
    std::vector<std::string> got = elements(out);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], s.der["root"]);
    // Root mode keeps only fetched certificates that issued the current one.
    c = s.cert("ee_ldap");
    // The caller's name does more here than prefix messages: this one switches the gathering to
    // root mode.
    ASSERT_EQ(qxtk::constructCertPath(ctx.ctx(), "QXTK_UTIL_GetRootCert", 0, c, &out), 0u) << errorTextUtf8(ctx.h);
    EXPECT_EQ(elements(out).size(), 2u);
}

// ---------------------------------------------------------------------------

struct UrlCase {
    const char* name;
    std::string conf;  // empty: no configuration file
    int mode;
    std::string issuer;
    const char* cert;  // whose distribution points are given ("" none)
    // -1 means that no point has been chosen yet. A value from 0 up picks that distribution point
    // and skips the configuration file.
    int index;
    unsigned int rc;
    std::string address;
    bool fromConf;
    // With two points, -1 turns into 0, so the caller can ask for the next one; with a single
    // point it stays -1.
    int indexAfter;
};

TEST(LdapUrl, ConfigurationBuiltInAndDistributionPoints) {
    Servers& s = servers();
    ASSERT_TRUE(s.error.empty()) << s.error;
    const std::string two = "[VALIDATOIN_OPTION]\nCA_INFO_COUNT = 2\n[CA_INFO1]\nCA_DN = cn=A,c=KR\n"
                            "DIR_URL = ldap://a:1\n[CA_INFO2]\nCA_DN = CN=B,  C=KR\nDIR_URL = ldap://b:2\n"
                            "CTL_DN = cn=CTL,c=KR\n";
    const std::string noDir = "[VALIDATOIN_OPTION]\nCA_INFO_COUNT = 2\nNPKI_DIR_URL = ldap://127.0.0.1:7002\n"
                              "[CA_INFO1]\nCA_DN = cn=B,c=KR\n"
                              "CTL_DN = cn=Mine,c=KR\n[CA_INFO2]\nCA_DN = cn=B,c=KR\nDIR_URL = ldap://late:3\n";
    const std::string hosts = "[VALIDATOIN_OPTION]\nGPKI_DIR_URL = ldap://127.0.0.1:7001\n"
                              "NPKI_DIR_URL = ldap://127.0.0.1:7002\n";
    const std::string dp1 = s.ldap() + "/cn=CA1,o=QXTest,c=KR?certificateRevocationList";
    const std::string dead = "ldap://127.0.0.1:" + std::to_string(s.deadPort) + "/cn=CA1,o=QXTest,c=KR?certificateRevocationList";
    const UrlCase cases[] = {
        {"section_two_by_content", two, 0, "cn=b,c=KR", "", -1, 0, "ldap://b:2", true, -1},
        {"ctl_from_section", two, 1, "cn=B,c=KR", "", -1, 0, "ldap://b:2/cn=CTL,c=KR", true, -1},
        {"matching_section_without_dir_ends_scan", noDir, 0, "cn=B,c=KR", "ee_ldap", -1, 0, dp1, false, -1},
        {"ctl_dn_kept_for_fallback", noDir, 1, "cn=B,c=KR", "", -1, 0, "ldap://127.0.0.1:7002/cn=Mine,c=KR",
         false, -1},
        {"index_set_skips_file", two, 0, "cn=B,c=KR", "ee_two_dp", 1, 0, dp1, false, 1},
        {"gpki_built_in", hosts, 1, "cn=X,ou=GPKI,o=Gov,c=KR", "", -1, 0,
         "ldap://127.0.0.1:7001/cn=X,ou=GPKI,o=Gov,c=KR", false, -1},
        {"national_built_in", hosts, 1, "cn=Y,o=Z,c=KR", "", -1, 0,
         "ldap://127.0.0.1:7002/cn=KISA-CTL,ou=ROOTCA,o=KISA,c=KR", false, -1},
        {"default_hosts_without_file", "", 1, "cn=Y,o=Z,c=KR", "", -1, 0,
         std::string(qxtk::kDefaultNationalDirUrl) + "/" + qxtk::kNationalCtlDN, false, -1},
        {"one_dp_index_unchanged", "", 0, "cn=CA1,o=QXTest,c=KR", "ee_ldap", -1, 0, dp1, false, -1},
        {"two_dps_first", "", 0, "cn=CA1,o=QXTest,c=KR", "ee_two_dp", -1, 0, dead, false, 0},
        {"two_dps_used_up", "", 0, "cn=CA1,o=QXTest,c=KR", "ee_two_dp", 2, 7502, "", false, 2},
        {"no_dp", "", 0, "cn=CA1,o=QXTest,c=KR", "", -1, 6017, "", false, -1},
        {"ctl_dn_too_long", "", 1, "cn=" + std::string(520, 'g') + ",ou=GPKI,c=KR", "", -1, 1005, "", false, -1},
    };
    for (const UrlCase& c : cases) {
        SCOPED_TRACE(c.name);
        Context ctx;
        if (!c.conf.empty()) {
            qxtest::writeFile(ctx.dir.file("tk.conf"), c.conf);
            std::string conf = ctx.dir.file("tk.conf");
            ASSERT_EQ(QXTK_API_SetConfFile(ctx.h, const_cast<char*>(conf.c_str())), 0u);
        }
        ByteString dp = bytes(c.cert[0] ? crlDpOf(s, c.cert) : "");
        int index = c.index;
        // Starts as the opposite of what is expected, so a call that never sets the flag fails the
        // comparison.
        bool fromConf = !c.fromConf;
        ByteString address;
        unsigned int rc = qxtk::getLdapUrl(ctx.ctx(), "T", c.mode, c.issuer.c_str(), dp, &index, &fromConf, &address);
        EXPECT_EQ(rc, c.rc) << errorTextUtf8(ctx.h);
        // 7502 tells the caller that the points are used up. It ends a loop and is no failure, so
        // the context must not record an error for it.
        if (rc == 7502) {
            EXPECT_EQ(ctx.ctx()->nErrCode, 0u);
        }
        // Address, flag and index are compared on success only; the values in failing rows merely
        // fill the table.
        if (rc != 0) continue;
        EXPECT_EQ(text(address), c.address);
        EXPECT_EQ(fromConf, c.fromConf);
        EXPECT_EQ(index, c.indexAfter);
    }
}

// ---------------------------------------------------------------------------

TEST(RootCert, SelfIssuedAndSelfSigned) {
    Servers& s = servers();
    ASSERT_TRUE(s.error.empty()) << s.error;
    struct Row {
        const char* cert;
        bool root;
        // The two answers are independent: badself has equal issuer and subject, so it is
        // self-issued, but its signature does not verify, so it is not a root.
        bool selfIssued;
    } rows[] = {{"root", true, true}, {"fake", true, true}, {"ca1", false, false}, {"badself", false, true},
                {"ee_ldap", false, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.cert);
        ByteString c = s.cert(r.cert);
        bool self = false;
        EXPECT_EQ(qxtk::isRootCert(c, &self), r.root);
        EXPECT_EQ(self, r.selfIssued);
    }
    ByteString junk = bytes("0\x03\x02\x01\x00");
    bool self = false;
    EXPECT_FALSE(qxtk::isRootCert(junk, &self));
    EXPECT_FALSE(self);
}

// ---------------------------------------------------------------------------

TEST(CrlByCert, EqualsOpensslCrlOutput) {
    Servers& s = servers();
    ASSERT_TRUE(s.error.empty()) << s.error;
    // Standard error is not merged in as it is for the generator: the output is binary DER and is
    // compared byte by byte.
    auto opensslDer = [](const std::string& file) {
        std::string out;
        qxtest::runCommand("openssl crl -inform DER -in " + qxtest::shq(kData + file) + " -outform DER", &out);
        return out;
    };
    struct Row {
        const char* name;
        const char* cert;
        unsigned int rc;
        const char* crl;
    } rows[] = {
        {"ldap_with_attribute", "ee_ldap", 0, "ca1_crl.der"},
        {"directory_name_then_address", "ee_dirname", 0, "crl1_dp.der"},
        {"http", "ee_dp_http", 0, "ca1_crl.der"},
        {"second_point_after_dead_first", "ee_two_dp", 0, "ca1_crl.der"},
        {"ee_without_attribute_takes_arl", "ee_noattr", 0, "root_arl.der"},
        {"ca_without_attribute_asks_arl", "ca_noattr", 0, "root_arl.der"},
        {"ca_with_attribute", "ca1", 0, "root_arl.der"},
        {"no_crl_dp", "ee_no_cdp", 1503, nullptr},
        {"every_point_fails", "ee_dead", 6010, nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Context ctx;
        // bin() refers to the string's own buffer, so the copy has to live as long as the record
        // made from it.
        std::string c = s.der[r.cert];
        BINSTR in = bin(c);
        BINSTR out{nullptr, 0};
        unsigned int rc = QXTK_QXAP_GetCRLByCert(ctx.h, &in, &out);
        EXPECT_EQ(rc, r.rc) << errorTextUtf8(ctx.h);
        if (r.crl) {
            EXPECT_EQ(str(out), opensslDer(r.crl));
        } else {
            EXPECT_EQ(out.data, nullptr);
        }
        // Also runs for the failing rows, where the record is still empty.
        QXTK_BINSTR_Delete(&out);
    }
}

TEST(CrlByCert, ArgumentsAndMessages) {
    Servers& s = servers();
    ASSERT_TRUE(s.error.empty()) << s.error;
    Context ctx;
    BINSTR out{nullptr, 0};
    EXPECT_EQ(QXTK_QXAP_GetCRLByCert(ctx.h, nullptr, &out), 1004u);
    EXPECT_EQ(errorTextUtf8(ctx.h), "[QXTK_QXAP_GetCRLByCert] 인증서를 지정해 주세요.");
    std::string c = s.der["ee_ldap"];
    BINSTR in = bin(c);
    EXPECT_EQ(QXTK_QXAP_GetCRLByCert(ctx.h, &in, nullptr), 1004u);
    EXPECT_EQ(errorTextUtf8(ctx.h), "[QXTK_QXAP_GetCRLByCert] pCRL의 포인터가 NULL입니다.");
    std::string junk = "junk";
    BINSTR bad = bin(junk);
    EXPECT_EQ(QXTK_QXAP_GetCRLByCert(ctx.h, &bad, &out), 1500u);
    // Assigning to c may move its buffer, so in must be made again before the next call.
    c = s.der["ee_no_cdp"];
    in = bin(c);
    EXPECT_EQ(QXTK_QXAP_GetCRLByCert(ctx.h, &in, &out), 1503u);
    EXPECT_EQ(errorTextUtf8(ctx.h), "[QXTK_QXAP_GetCRLByCert] 인증서의 확장필드인 CRL 배포지점 정보가 없습니다.");
    c = s.der["ee_dead"];
    in = bin(c);
    // When each point fails, the message collects the reasons, numbered from 0. The second one
    // contains a complete inner message with its own bracketed prefix.
    EXPECT_EQ(QXTK_QXAP_GetCRLByCert(ctx.h, &in, &out), 6010u);
    std::string msg = errorTextUtf8(ctx.h);
    EXPECT_NE(msg.find("0 번째 배포 지점에서 CRL 획득실패 ("), std::string::npos) << msg;
    EXPECT_NE(msg.find("1 번째 배포 지점에서 CRL 획득실패 ([QXTK_QXAP_GetCRLByCert] HTTP 디렉토리 서버"),
              std::string::npos)
        << msg;
}

TEST(CrlByDistributionPoint, CacheKeys) {
    Servers& s = servers();
    ASSERT_TRUE(s.error.empty()) << s.error;
    Context ctx;
    ByteString dp = bytes(crlDpOf(s, "ee_dp_http"));
    ByteString crl, key;
    ASSERT_EQ(qxtk::getCRLByCRLDP(ctx.ctx(), "T", "certificaterevocationlist", dp, &crl, &key), 0u)
        << errorTextUtf8(ctx.h);
    std::string md5;
    // printf adds no line feed, so just the path is hashed, without host or port: the key stays
    // the same though the server's port changes from run to run. cut keeps the 32 hex digits and
    // ends the line, hence the "\n" added to key below.
    qxtest::runCommand("printf %s /crl/ca1.crl | openssl md5 -r | cut -c1-32", &md5);
    EXPECT_EQ(text(key) + "\n", md5);
    dp = bytes(crlDpOf(s, "ee_dirname"));
    ASSERT_EQ(qxtk::getCRLByCRLDP(ctx.ctx(), "T", "certificaterevocationlist", dp, &crl, &key), 0u)
        << errorTextUtf8(ctx.h);
    // For a point given as a directory name the key is that name itself, not a hash.
    EXPECT_EQ(text(key), "cn=CRL1,o=QXTest,c=KR");
    dp = bytes(crlDpOf(s, "ee_ldap"));
    // The key output is optional; a caller that does not cache passes null.
    ASSERT_EQ(qxtk::getCRLByCRLDP(ctx.ctx(), "T", "authorityrevocationlist", dp, &crl, nullptr), 0u);
    dp = bytes("\x30\x03\x02\x01\x00");
    EXPECT_EQ(qxtk::getCRLByCRLDP(ctx.ctx(), "T", "x", dp, &crl, &key), 1504u);
}

TEST(CertPath, TraceLinesAtExamLevel) {
    Servers& s = servers();
    ASSERT_TRUE(s.error.empty()) << s.error;
    Context ctx("[LOG_INFO]\nLOG_LEVEL = EXAM\nLOG_TYPE = FILE\nLOG_PATH = \n");
    // This certificate's first address is dead, so a single run passes through the
    // access-information attempt, the fallback and both successful fetches, and writes the trace
    // lines of each.
    ByteString c = s.cert("ee_aia_dead");
    ByteString out;
    ASSERT_EQ(qxtk::constructCertPath(ctx.ctx(), "T", 0, c, &out), 0u) << errorTextUtf8(ctx.h);
    std::string log;
    // The log is written in code page 949, while the expected texts in this source are UTF-8.
    qxtest::runCommand("cat " + qxtest::shq(ctx.dir.path()) + "/qxtk_*.log | iconv -f CP949 -t UTF-8", &log);
    // The expected texts stop before the elapsed time, which differs from run to run. Each is
    // searched on its own, so their order is not checked.
    for (const std::string& line :
         {std::string(" +- AIA를 이용하여 경로 획득"), std::string("  +- 발급자 \"cn=CA1,o=QXTest,c=KR\"의 인증서 획득하기"),
          "   +- 획득할 인증서 위치 :ldap://127.0.0.1:" + std::to_string(s.deadPort) +
              "/cn=CA1,o=QXTest,c=KR?cacertificate",
          std::string("    +- AIA 정보를 이용하여 인증서 획득 실패하여 환경 파일 이용."),
          std::string(" +- 인증서의 정보(CRLDP) 이용..."), std::string("    +- CA 인증서 획득 성공 ... (소요시간 : "),
          std::string("    +- Root 인증서 획득 성공 ... (소요시간 : ")}) {
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    }
}

}  // namespace
