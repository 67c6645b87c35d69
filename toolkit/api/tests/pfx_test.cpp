// The PKCS#12 exports against the openssl command line in both directions:
// files written here are read by `openssl pkcs12 -legacy` (algorithms,
// iteration counts, certificates and keys), files written by `openssl pkcs12
// -export` (data/cert, make_certs.sh) are read here. Object sets and CA sets
// are checked as DER built from the fixtures.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ApiTestUtil.h"
#include "DirectoryServers.h"
#include "CaseName.h"
#include "KeyTestUtil.h"
#include "QXToolkit.h"
#include "TestUtil.h"

using apitest::bin;
using apitest::Context;
using apitest::errorTextUtf8;
using keytest::Out;
using keytest::pw;

namespace {

// Reaches the openssl command line unquoted as pass:test1234, so it must hold no character the
// shell treats specially. The .p12 fixtures in data/cert open with it too, so changing it means
// regenerating them.
const char kPass[] = "test1234";

std::string fixture(const std::string& name) { return keytest::slurp(std::string(QX_TEST_DATA_DIR) + "/cert/" + name); }

// DER tag and length for a body of n bytes. Below 0x80 the length is a single byte. From 0x80 on,
// the first byte is 0x80 plus the count of length bytes that follow: n = 200 gives 81 C8, n = 1200
// (0x04B0) gives 82 04 B0.
std::string derHeader(unsigned char tag, size_t n) {
    std::string h(1, static_cast<char>(tag));
    if (n < 0x80) return h + static_cast<char>(n);
    std::string len;
    // Takes the lowest byte first and puts each later one in front, which leaves the bytes
    // big-endian with no leading zero, the shortest form DER demands.
    for (size_t v = n; v; v >>= 8) len.insert(len.begin(), static_cast<char>(v & 0xFF));
    return h + static_cast<char>(0x80 | len.size()) + len;
}
std::string seq(const std::string& body) { return derHeader(0x30, body.size()) + body; }
std::string octets(const std::string& body) { return derHeader(0x04, body.size()) + body; }
// An object set: SEQUENCE OF OCTET STRING.
std::string objectSet(const std::vector<std::string>& items) {
    std::string body;
    for (const std::string& i : items) body += octets(i);
    return seq(body);
}
// Unlike objectSet, the certificates stand directly in the SEQUENCE with no OCTET STRING around
// them. The order given is kept, so a comparison against this also checks the order of the CA
// certificates.
std::string caSet(const std::vector<std::string>& certs) {
    std::string body;
    for (const std::string& c : certs) body += c;
    return seq(body);
}

// What openssl reads in a PFX: the -info text (stderr folded in), the
// certificates of one kind as DER, the keys as DER PrivateKeyInfo.
struct OpensslView {
    // A member rather than a local of the constructor, because blocks() goes back to all.pem in
    // this directory each time certs() or keys() is called.
    qxtest::TempDir d;
    std::string info;
    // Stays -1 until the command has run. Tests assert that it is 0 and print info if it is not,
    // since after a failed run the lists from certs() and keys() say little.
    int rc = -1;
    // -nodes leaves the keys unencrypted in all.pem, so they appear as "PRIVATE KEY" blocks, the
    // label keys() looks for. -legacy lets OpenSSL 3 read the 40-bit RC2 scheme that
    // expectDefaults() looks for.
    explicit OpensslView(const std::string& pfx) {
        qxtest::writeFile(d.file("f.p12"), pfx);
        rc = qxtest::openssl("pkcs12 -info -legacy -nodes -in " + d.file("f.p12") + " -passin pass:" + kPass +
                                 " -out " + d.file("all.pem"),
                             &info);
    }
    // Blocks of "-----BEGIN <label>-----" in the file openssl wrote, each
    // converted to DER by `openssl <cmd>`.
    std::vector<std::string> blocks(const std::string& label, const std::string& cmd) {
        std::string pem = keytest::slurp(d.file("all.pem"));
        std::vector<std::string> out;
        const std::string begin = "-----BEGIN " + label + "-----", end = "-----END " + label + "-----";
        // Walks the blocks in file order, and searching on from p + 1 steps past the marker just
        // handled. The marker includes the dashes and the whole label, so "PRIVATE KEY" does not
        // match a "BEGIN ENCRYPTED PRIVATE KEY" line.
        for (size_t p = pem.find(begin); p != std::string::npos; p = pem.find(begin, p + 1)) {
            size_t e = pem.find(end, p);
            // Cuts from the BEGIN marker through the END marker, leaving out the attribute text
            // openssl prints between blocks. b.pem and b.der are reused for each block, so the
            // result has to be read before the next round.
            qxtest::writeFile(d.file("b.pem"), pem.substr(p, e + end.size() - p) + "\n");
            std::string log;
            // A failed conversion becomes an entry of its own instead of being dropped. The list
            // keeps one entry per block, and the failed comparison in the test prints the openssl
            // log.
            if (qxtest::openssl(cmd + " -in " + d.file("b.pem") + " -outform DER -out " + d.file("b.der"), &log) != 0)
                out.push_back("<openssl failed: " + log + ">");
            else
                out.push_back(keytest::slurp(d.file("b.der")));
        }
        return out;
    }
    std::vector<std::string> certs() { return blocks("CERTIFICATE", "x509"); }
    // -topk8 -nocrypt rewrites the key as an unencrypted PrivateKeyInfo, the form of the *.key.der
    // fixtures, so the bytes can be compared directly.
    std::vector<std::string> keys() { return blocks("PRIVATE KEY", "pkcs8 -topk8 -nocrypt"); }
};

// Each phrase joins an algorithm to its iteration count, so changing either one in the export's
// defaults fails here. The whole -info text is printed with the failure to show what was written
// instead.
void expectDefaults(const std::string& info) {
    EXPECT_NE(info.find("MAC: sha1, Iteration 1024"), std::string::npos) << info;
    EXPECT_NE(info.find("pbeWithSHA1And40BitRC2-CBC, Iteration 2000"), std::string::npos) << info;
    EXPECT_NE(info.find("pbeWithSHA1And3-KeyTripleDES-CBC, Iteration 2000"), std::string::npos) << info;
}

TEST(PfxExport, SinglePairReadByOpenssl) {
    Context c;
    std::string cert = fixture("ee.der"), key = fixture("ee.key.der");
    BINSTR bc = bin(cert), bk = bin(key);
    Out pfx;
    ASSERT_EQ(QXTK_PFX_Export(c.h, 0, pw(kPass), &bc, &bk, &pfx.b), 0u) << errorTextUtf8(c.h);
    OpensslView v(pfx.s());
    ASSERT_EQ(v.rc, 0) << v.info;
    expectDefaults(v.info);
    // Compares whole lists, not just the first entry, so an extra or repeated certificate in the
    // file fails as well. The same holds for the keys below.
    EXPECT_EQ(v.certs(), std::vector<std::string>{cert});
    EXPECT_EQ(v.keys(), std::vector<std::string>{key});
}

TEST(PfxExport, TwoPairsAndCaSetReadByOpenssl) {
    Context c;
    std::string ee = fixture("ee.der"), km = fixture("km.der"), sub = fixture("sub.der"), ca = fixture("ca.der");
    std::string eeKey = fixture("ee.key.der"), kmKey = fixture("km.key.der");
    // Certificates and keys are paired by position: ee with eeKey, km with kmKey. The CA set is a
    // separate argument in its own form, built by caSet.
    std::string certs = objectSet({ee, km}), keys = objectSet({eeKey, kmKey}), cas = caSet({sub, ca});
    BINSTR bc = bin(certs), bk = bin(keys), bca = bin(cas);
    Out pfx;
    ASSERT_EQ(QXTK_PFX_ExportMultiPair2(c.h, pw(kPass), &bc, &bk, &bca, &pfx.b), 0u) << errorTextUtf8(c.h);
    OpensslView v(pfx.s());
    ASSERT_EQ(v.rc, 0) << v.info;
    expectDefaults(v.info);
    std::vector<std::string> got = v.certs();
    // Both sides are sorted because this part asks only which certificates are in the file, two
    // from the pairs and two from the CA set. The order is checked by the import further down.
    std::sort(got.begin(), got.end());
    std::vector<std::string> all{ee, km, sub, ca};
    std::sort(all.begin(), all.end());
    EXPECT_EQ(got, all);
    std::vector<std::string> gotKeys = v.keys();
    std::sort(gotKeys.begin(), gotKeys.end());
    std::vector<std::string> wantKeys{eeKey, kmKey};
    std::sort(wantKeys.begin(), wantKeys.end());
    EXPECT_EQ(gotKeys, wantKeys);

    // Read back here: the pairs in order, the CA set as given.
    BINSTR in = pfx.b;
    Out outCerts, outKeys, outCas;
    ASSERT_EQ(QXTK_PFX_ImportMultiPair(c.h, pw(kPass), &in, &outCerts.b, &outKeys.b, &outCas.b), 0u)
        << errorTextUtf8(c.h);
    // Byte equality with the export's own input shows that neither the order of the pairs nor the
    // encoding of the sets changes on the way through the file.
    EXPECT_EQ(outCerts.s(), certs);
    EXPECT_EQ(outKeys.s(), keys);
    EXPECT_EQ(outCas.s(), cas);
    // The single-pair import refuses two pairs.
    Out one, oneKey, oneCa;
    // The file itself is good, as the multi-pair import has just read it. 4501 is also the code
    // for files with unsupported encryption (see Pbes2KeysOnlyWithOption16), so the message text
    // is what identifies this case.
    EXPECT_EQ(QXTK_PFX_Import(c.h, pw(kPass), &in, &one.b, &oneKey.b, &oneCa.b), 4501u);
    EXPECT_EQ(errorTextUtf8(c.h), "[QXTK_PFX_Import] 한쌍 이상의 인증서와 개인키 쌍이 있습니다.");
}

TEST(PfxExport, Export2AddsTheCaSet) {
    Context c;
    std::string ee = fixture("ee.der"), key = fixture("ee.key.der"), cas = caSet({fixture("sub.der")});
    BINSTR bc = bin(ee), bk = bin(key), bca = bin(cas);
    Out pfx;
    ASSERT_EQ(QXTK_PFX_Export2(c.h, pw(kPass), &bc, &bk, &bca, &pfx.b), 0u) << errorTextUtf8(c.h);
    OpensslView v(pfx.s());
    // Two certificates: ee from the pair and sub from the CA set.
    EXPECT_EQ(v.certs().size(), 2u);
    BINSTR none{nullptr, 0};
    // An empty CA set counts as a missing argument in this call. To export without CA
    // certificates, callers use QXTK_PFX_Export, which has no such parameter.
    EXPECT_EQ(QXTK_PFX_Export2(c.h, pw(kPass), &bc, &bk, &none, &pfx.b), 1004u);
    EXPECT_EQ(errorTextUtf8(c.h), "[QXTK_PFX_Export2] 상위 인증서 목록(CaPubs)을 지정해 주세요.");
    // Well-formed DER, a SEQUENCE holding the INTEGER 1, but no certificate. It therefore gets
    // past the check for a missing argument and is refused for its content, with 4500 instead of
    // 1004. None of the five bytes is zero, so building the string from a plain literal keeps them
    // all.
    std::string bad = "\x30\x03\x02\x01\x01";
    BINSTR bb = bin(bad);
    EXPECT_EQ(QXTK_PFX_Export2(c.h, pw(kPass), &bc, &bk, &bb, &pfx.b), 4500u);
}

TEST(PfxExport, EncryptedKeyStoredAsItIs) {
    // Option 16: an openssl PBE-SHA1-3DES key goes into the shrouded bag
    // unchanged; openssl opens it with the file's password, and the option-16
    // import hands the same bytes back.
    Context c;
    // The key file is already encrypted under the same password as kPass. That matters because
    // openssl gets only one password, which has to open both the PFX and the key inside it.
    std::string ee = fixture("ee.der"), enc = fixture("ee.p8enc.der");
    BINSTR bc = bin(ee), bk = bin(enc);
    Out pfx;
    ASSERT_EQ(QXTK_PFX_Export(c.h, 16, pw(kPass), &bc, &bk, &pfx.b), 0u) << errorTextUtf8(c.h);
    OpensslView v(pfx.s());
    ASSERT_EQ(v.rc, 0) << v.info;
    // openssl has removed the key's own encryption here, so the expected value is the plain key,
    // while the import below returns the encrypted one.
    EXPECT_EQ(v.keys(), std::vector<std::string>{fixture("ee.key.der")});
    BINSTR in = pfx.b;
    Out certs, keys, cas;
    ASSERT_EQ(QXTK_PFX_ImportMultiPair2(c.h, 16, pw(kPass), &in, &certs.b, &keys.b, &cas.b), 0u);
    EXPECT_EQ(keys.s(), objectSet({enc}));
    // A PrivateKeyInfo with option 16 is no EncryptedPrivateKeyInfo.
    std::string plain = fixture("ee.key.der");
    BINSTR bp = bin(plain);
    EXPECT_EQ(QXTK_PFX_Export(c.h, 16, pw(kPass), &bc, &bp, &pfx.b), 2000u);
}

TEST(PfxExport, Option8LooksUpTheCaPath) {
    // A certificate whose authority information access leads over loopback
    // HTTP to its CA and on to the root, made now for this server's port with
    // the keys of data/directory.
    dirtest::HttpServer http;
    qxtest::TempDir w;
    // Takes the server port as argv[1] and the key directory as argv[2]. make() returns the name
    // and key of what it made, so the next call can use them as issuer and signer. ee points to
    // /ca1.der, ca1 to /root.der, and root to nothing, which ends the path. Validity starts an
    // hour in the past, so the certificates are already valid when the export runs.
    const std::string script =
        "import datetime, sys\n"
        "from cryptography import x509\n"
        "from cryptography.hazmat.primitives import hashes, serialization\n"

        "from cryptography.x509.oid import NameOID, AuthorityInformationAccessOID as A\n"
        "now = datetime.datetime.now(datetime.timezone.utc) - datetime.timedelta(hours=1)\n"
        "def make(name, cn, issuer, ikey, ca, aia):\n"
        "    k = serialization.load_pem_private_key(open(sys.argv[2] + name + '.key', 'rb').read(), None)\n"
        "    n = x509.Name([x509.NameAttribute(NameOID.COUNTRY_NAME, 'KR'), x509.NameAttribute(NameOID.COMMON_NAME, cn)])\n"
        "    b = (x509.CertificateBuilder().subject_name(n).issuer_name(issuer or n).public_key(k.public_key())\n"
        "         .serial_number(len(cn)).not_valid_before(now).not_valid_after(now + datetime.timedelta(days=30))\n"
        "         .add_extension(x509.BasicConstraints(ca=ca, path_length=None), True))\n"
        "    if aia:\n"
        "        b = b.add_extension(x509.AuthorityInformationAccess([x509.AccessDescription(A.CA_ISSUERS,\n"
        "            x509.UniformResourceIdentifier('http://127.0.0.1:' + sys.argv[1] + aia))]), False)\n"
        "    c = b.sign(ikey or k, hashes.SHA256())\n"
        "    open(name + '.der', 'wb').write(c.public_bytes(serialization.Encoding.DER))\n"
        "    return n, k\n"
        "rn, rk = make('root', 'Root', None, None, True, None)\n"
        "cn, ck = make('ca1', 'CA1', rn, rk, True, '/root.der')\n"
        "make('ee', 'EE', cn, ck, False, '/ca1.der')\n";
    qxtest::writeFile(w.file("mk.py"), script);
    std::string log;
    // The trailing slash is needed, since the script appends the key's file name straight to this
    // string.
    const std::string keys = std::string(QX_TEST_DATA_DIR) + "/directory/";
    // The script writes its .der files to the current directory, hence the cd into the temporary
    // one. 2>&1 puts a Python traceback into log, so a missing cryptography package shows up in
    // the failure text.
    ASSERT_EQ(qxtest::runCommand("cd " + qxtest::shq(w.path()) + " && python3 mk.py " + std::to_string(http.port()) +
                                     " " + qxtest::shq(keys) + " 2>&1",
                                 &log),
              0)
        << log;
    std::string root = keytest::slurp(w.file("root.der")), ca1 = keytest::slurp(w.file("ca1.der"));
    // Both routes have to be in place before the export below, because the lookup takes place
    // during that call.
    http.route("/root.der", dirtest::HttpServer::ok(root));
    http.route("/ca1.der", dirtest::HttpServer::ok(ca1));
    std::string ee = keytest::slurp(w.file("ee.der")), key = fixture("ee.key.der");
    Context c;
    BINSTR bc = bin(ee), bk = bin(key);
    Out pfx;
    ASSERT_EQ(QXTK_PFX_Export(c.h, 8, pw(kPass), &bc, &bk, &pfx.b), 0u) << errorTextUtf8(c.h);
    BINSTR in = pfx.b;
    Out cert, outKey, cas;
    ASSERT_EQ(QXTK_PFX_Import(c.h, pw(kPass), &in, &cert.b, &outKey.b, &cas.b), 0u) << errorTextUtf8(c.h);
    // The set comes back with the root first, although the path is followed from ca1 up to the
    // root.
    EXPECT_EQ(cas.s(), caSet({root, ca1}));
    // Without option 8 the file holds the one certificate.
    Out plain;
    ASSERT_EQ(QXTK_PFX_Export(c.h, 0, pw(kPass), &bc, &bk, &plain.b), 0u);
    // The server is still answering with both routes, so the missing CA certificates are due to
    // the option alone.
    EXPECT_EQ(OpensslView(plain.s()).certs(), std::vector<std::string>{ee});
}

TEST(PfxImport, OpensslLegacyFilesWithTheirCaSet) {
    Context c;
    std::string file = fixture("legacy_ca.p12");
    BINSTR in = bin(file);
    Out cert, key, cas;
    ASSERT_EQ(QXTK_PFX_Import(c.h, pw(kPass), &in, &cert.b, &key.b, &cas.b), 0u) << errorTextUtf8(c.h);
    EXPECT_EQ(cert.s(), fixture("ee.der"));
    EXPECT_EQ(key.s(), fixture("ee.key.der"));
    // The expected order is part of the check: sub, the issuing CA, comes before ca.
    EXPECT_EQ(cas.s(), caSet({fixture("sub.der"), fixture("ca.der")}));

    // Without CA certificates the caller's record stays empty.
    std::string lone = fixture("legacy.p12");
    BINSTR in2 = bin(lone);
    Out certs, keys, none;
    // The multi-pair import returns sets even for a single pair, so the expected values are
    // wrapped by objectSet. QXTK_PFX_Import above returns the bare certificate and key.
    ASSERT_EQ(QXTK_PFX_ImportMultiPair2(c.h, 0, pw(kPass), &in2, &certs.b, &keys.b, &none.b), 0u);
    EXPECT_EQ(certs.s(), objectSet({fixture("ee.der")}));
    EXPECT_EQ(keys.s(), objectSet({fixture("ee.key.der")}));
    EXPECT_EQ(none.b.data, nullptr);
    EXPECT_EQ(none.b.length, 0);
}

TEST(PfxImport, WrongPassword) {
    Context c;
    std::string file = fixture("legacy_ca.p12");
    BINSTR in = bin(file);
    Out cert, key, cas;
    // A wrong password has its own code, 4505, apart from the 4501 for a file that cannot be
    // processed, and it leaves the output record empty.
    EXPECT_EQ(QXTK_PFX_Import(c.h, pw("wrong"), &in, &cert.b, &key.b, &cas.b), 4505u);
    EXPECT_EQ(errorTextUtf8(c.h), "[QXTK_PFX_Import] 개인정보(PFX) 파일의 비밀번호를 확인하세요.");
    EXPECT_EQ(cert.b.data, nullptr);
}

TEST(PfxImport, Pbes2KeysOnlyWithOption16) {
    Context c;
    // An OpenSSL 3 default file (PBES2 everywhere) is refused with option 0.
    std::string def = fixture("default.p12");
    BINSTR in = bin(def);
    Out certs, keys, cas;
    EXPECT_EQ(QXTK_PFX_ImportMultiPair2(c.h, 0, pw(kPass), &in, &certs.b, &keys.b, &cas.b), 4501u);
    // rfind with position 0 is a "starts with" test. Only the fixed start of the message is
    // compared, so any detail after it may change.
    EXPECT_EQ(errorTextUtf8(c.h).rfind("[QXTK_PFX_ImportMultiPair2] PFX 파일을 처리하는데 실패하였습니다.", 0), 0u);
    // AES-256 key under 3DES certificates: option 16 gives the file's
    // EncryptedPrivateKeyInfo.
    std::string aes = fixture("aeskey.p12");
    BINSTR in2 = bin(aes);
    EXPECT_EQ(QXTK_PFX_ImportMultiPair2(c.h, 0, pw(kPass), &in2, &certs.b, &keys.b, &cas.b), 4501u);
    ASSERT_EQ(QXTK_PFX_ImportMultiPair2(c.h, 16, pw(kPass), &in2, &certs.b, &keys.b, &cas.b), 0u)
        << errorTextUtf8(c.h);
    EXPECT_EQ(certs.s(), objectSet({fixture("ee.der")}));
    std::string expected = keytest::slurp(std::string(QX_TEST_DATA_DIR) + "/cert/expected.txt");
    size_t p = expected.find("aeskey.p12.epki = ");
    ASSERT_NE(p, std::string::npos);
    // 18 is the length of "aeskey.p12.epki = ", so the cut starts at the first hex digit and ends
    // before the newline. If the label in expected.txt changes, this number has to change with it.
    std::string hexEpki = expected.substr(p + 18, expected.find('\n', p) - p - 18);
    std::string epki;
    // Two digits make one byte, so "30" becomes 0x30. The bound i + 1 keeps substr from taking a
    // lone digit at the end.
    for (size_t i = 0; i + 1 < hexEpki.size(); i += 2)
        epki += static_cast<char>(std::stoi(hexEpki.substr(i, 2), nullptr, 16));
    EXPECT_EQ(keys.s(), objectSet({epki}));
}

TEST(PfxCodes, SetsThatDoNotFit) {
    Context c;
    std::string ee = fixture("ee.der"), key = fixture("ee.key.der");
    Out pfx;
    // Three certificates against two keys. Both sets are well formed, so the difference in number
    // is the one thing left to refuse.
    std::string three = objectSet({ee, ee, ee}), two = objectSet({key, key});
    BINSTR b3 = bin(three), b2 = bin(two);
    EXPECT_EQ(QXTK_PFX_ExportMultiPair(c.h, 0, pw(kPass), &b3, &b2, &pfx.b), 4504u);
    EXPECT_EQ(errorTextUtf8(c.h), "[QXTK_PFX_ExportMultiPair] 인증서와 개인키의 갯수가 다릅니다.");
    // The numbers agree this time, eleven and eleven, so the refusal with 2000 does not come from
    // the comparison that gives 4504.
    std::vector<std::string> certs(11, ee), keys(11, key);
    std::string c11 = objectSet(certs), k11 = objectSet(keys);
    BINSTR bc11 = bin(c11), bk11 = bin(k11);
    EXPECT_EQ(QXTK_PFX_ExportMultiPair(c.h, 0, pw(kPass), &bc11, &bk11, &pfx.b), 2000u);
    // An OCTET STRING without the SEQUENCE a set needs around it. The literal is split because a
    // hex escape takes in every hex digit that follows, so "\x03abc" would be read as one
    // oversized character.
    std::string junk = "\x04\x03" "abc";
    BINSTR bj = bin(junk);
    EXPECT_EQ(QXTK_PFX_ExportMultiPair(c.h, 0, pw(kPass), &bj, &b2, &pfx.b), 4502u);
    // b3 holds three certificates and the key argument is no set at all. The answer is 4503, about
    // the key set, and not the 4504 for unequal numbers.
    EXPECT_EQ(QXTK_PFX_ExportMultiPair(c.h, 0, pw(kPass), &b3, &bj, &pfx.b), 4503u);
    EXPECT_EQ(pfx.b.data, nullptr);
}

// Argument checks of every export, in their order.
struct ArgRow {
    const char* name;
    // The handle is a parameter so that one row can be run twice, with a live context and with a
    // null handle.
    std::function<unsigned int(void*)> call;
    const char* message;
};

// An empty SEQUENCE, 30 00: enough to count as given in the argument checks, though it holds
// nothing. The explicit length 2 is needed because the second byte is zero and would end a plain
// literal. Both objects are static so the pointer stays valid after the return.
BINSTR* some() {
    static std::string s("\x30\x00", 2);
    static BINSTR b = bin(s);
    return &b;
}
BINSTR* out() {
    static BINSTR b{nullptr, 0};
    return &b;
}
// A valid pointer to a record with no data. Rows that use it show that such a record counts as
// missing, just as a null pointer does.
BINSTR* empty() {
    static BINSTR b{nullptr, 0};
    return &b;
}

// Several rows leave later arguments wrong as well, so the expected message tells which check
// comes first. ImportNoPfx also passes a null pCert, yet the PFX is reported, and MultiNullCerts
// has three null outputs, of which pCerts is named. When adding a row, keep the arguments before
// the tested one valid.
const ArgRow kArgs[] = {
    {"ImportNoPassword", [](void* h) { return QXTK_PFX_Import(h, pw(""), some(), out(), out(), out()); },
     "[QXTK_PFX_Import] 비밀번호를 지정해 주세요"},
    {"ImportNoPfx", [](void* h) { return QXTK_PFX_Import(h, pw(kPass), empty(), nullptr, out(), out()); },
     "[QXTK_PFX_Import] 개인 정보 파일(PFX)를 지정해 주세요."},
    {"ImportNullCert", [](void* h) { return QXTK_PFX_Import(h, pw(kPass), some(), nullptr, nullptr, out()); },
     "[QXTK_PFX_Import] pCert의 포인터가 NULL입니다."},
    {"MultiNullCerts",
     [](void* h) { return QXTK_PFX_ImportMultiPair(h, pw(kPass), some(), nullptr, nullptr, nullptr); },
     "[QXTK_PFX_ImportMultiPair] pCerts의 포인터가 NULL입니다."},
    {"Multi2NullKeys",
     [](void* h) { return QXTK_PFX_ImportMultiPair2(h, 16, pw(kPass), some(), out(), nullptr, nullptr); },
     "[QXTK_PFX_ImportMultiPair2] pPriKeys의 포인터가 NULL입니다."},
    {"ImportNullCaPubs", [](void* h) { return QXTK_PFX_Import(h, pw(kPass), some(), out(), out(), nullptr); },
     "[QXTK_PFX_Import] pCaPubs의 포인터가 NULL입니다."},
    {"ExportNoPassword", [](void* h) { return QXTK_PFX_Export(h, 0, nullptr, some(), some(), out()); },
     "[QXTK_PFX_Export] 비밀번호를 지정해 주세요"},
    {"ExportNoCert", [](void* h) { return QXTK_PFX_Export(h, 0, pw(kPass), empty(), nullptr, nullptr); },
     "[QXTK_PFX_Export] 인증서를 지정해 주세요."},
    {"ExportNoKey", [](void* h) { return QXTK_PFX_ExportMultiPair(h, 0, pw(kPass), some(), empty(), nullptr); },
     "[QXTK_PFX_ExportMultiPair] 개인키를 지정해 주세요."},
    {"Export2NoCaPubs", [](void* h) { return QXTK_PFX_ExportMultiPair2(h, pw(kPass), some(), some(), empty(), nullptr); },
     "[QXTK_PFX_ExportMultiPair2] 상위 인증서 목록(CaPubs)을 지정해 주세요."},
    {"ExportNullPfx", [](void* h) { return QXTK_PFX_Export2(h, pw(kPass), some(), some(), some(), nullptr); },
     "[QXTK_PFX_Export2] pPFX의 포인터가 NULL입니다."},
};

class PfxArgs : public ::testing::TestWithParam<ArgRow> {};
// gtest finds this by its name and prints the row's name on failure instead of a dump of the
// struct's bytes.
void PrintTo(const ArgRow& r, std::ostream* os) { *os << r.name; }

TEST_P(PfxArgs, CheckedInOrder) {
    Context c;
    EXPECT_EQ(GetParam().call(c.h), 1004u);
    EXPECT_EQ(errorTextUtf8(c.h), GetParam().message);
    // The row's argument is still wrong here, so getting 1001 instead of 1004 shows that the
    // handle is checked before the arguments.
    EXPECT_EQ(GetParam().call(nullptr), 1001u);
}

INSTANTIATE_TEST_SUITE_P(Table, PfxArgs, ::testing::ValuesIn(kArgs), qxtest::ByName());

TEST(PfxLog, KeysAndPasswordNeverLogged) {
    qxtest::TempDir logs;
    // DEBUG is set so that the detailed messages are written too, and each file lands in a
    // directory of its own that can be read back whole with cat.
    Context c("[LOG_INFO]\nLOG_LEVEL = DEBUG\nLOG_TYPE = FILE\nLOG_PATH = " + logs.path() + "\n");
    std::string ee = fixture("ee.der"), key = fixture("ee.key.der");
    BINSTR bc = bin(ee), bk = bin(key);
    Out pfx;
    ASSERT_EQ(QXTK_PFX_Export(c.h, 0, pw("s3cretPass"), &bc, &bk, &pfx.b), 0u);
    BINSTR in = pfx.b;
    Out cert, outKey, cas;
    ASSERT_EQ(QXTK_PFX_Import(c.h, pw("s3cretPass"), &in, &cert.b, &outKey.b, &cas.b), 0u);
    std::string log;
    ASSERT_EQ(qxtest::runCommand("cat " + qxtest::shq(logs.path()) + "/*", &log), 0);
    // This has to be found before the searches below mean anything: with an empty log they would
    // all succeed.
    EXPECT_NE(log.find("PKCS#12 Export"), std::string::npos);
    EXPECT_EQ(log.find("s3cretPass"), std::string::npos);
    // No piece of the key or of the file in hex, in either case.
    auto hexOf = [](const std::string& s, bool upper) {
        // One byte gives two digits, the high half first, so 0xAF becomes "AF" or "af". The loop
        // reads unsigned char, since a negative char would index outside the digit table.
        const char* d = upper ? "0123456789ABCDEF" : "0123456789abcdef";
        std::string h;
        for (unsigned char ch : s) {
            h += d[ch >> 4];
            h += d[ch & 15];
        }
        return h;
    };
    for (bool upper : {false, true}) {
        // 24 bytes starting 40 from the end, searched for as 48 hex digits. A short piece is
        // enough to catch a dump that is cut off or begins elsewhere. The key must be at least 40
        // bytes long, or the subtraction wraps around.
        EXPECT_EQ(log.find(hexOf(key.substr(key.size() - 40, 24), upper)), std::string::npos);
        EXPECT_EQ(log.find(hexOf(pfx.s().substr(pfx.s().size() / 2, 24), upper)), std::string::npos);
    }
}

}  // namespace
