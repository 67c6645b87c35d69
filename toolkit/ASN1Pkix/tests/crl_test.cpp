// Certificate revocation lists: CRLs made by `openssl ca -gencrl` (reason
// codes, invalidity dates, CRL number, issuing distribution point) read
// through the records and compared with python3-cryptography and `openssl crl
// -text`; the signed bytes kept as received and checked with `openssl dgst
// -verify`; a CRL of 100,000 entries indexed by reference; and the edge cases
// of the revoked-entry list, the TBSCertList and the entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "RCertificateList.h"
#include "RExtension.h"
#include "RExtensions.h"
#include "RIssuingDistributionPoint.h"
#include "RRevokedCertificate.h"
#include "RTBSCertList.h"
#include "TestUtil.h"
#include "VectorFile.h"
#include "ByteStringHex.h"
#include "PythonView.h"

namespace {

using qxtest::hexOf;
using qxtest::hexv;
using qxtest::bsHex;
using qxtest::textOf;
// The text holds messages from nested records too, so tests look for a part of it with has()
// instead of comparing the whole.
std::string chain(SETCodeBase& r) { return static_cast<char*>(r.getErrorInfo()); }
bool has(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }
std::string upper(std::string s) {
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char can hold.
    for (auto& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return s;
}

// DER TLV as hex from a tag and content hex.
std::string tlv(const std::string& tag, const std::string& content) {
    // Spaces are dropped before counting, so callers can group octets for reading, as in
    // "0603550403 0c0141".
    std::string c;
    for (char ch : content)
        if (ch != ' ') c += ch;
    // Two hex digits make one octet, so the content must have an even number of digits. Lengths
    // use the shortest DER form: 19 octets give "13", 143 give "818f" and 256 give "820100". The
    // four-digit form covers content up to 65535 octets.
    size_t n = c.size() / 2;
    char len[32];
    if (n < 0x80)
        snprintf(len, sizeof len, "%02zx", n);
    else if (n < 0x100)
        snprintf(len, sizeof len, "81%02zx", n);
    else
        snprintf(len, sizeof len, "82%04zx", n);
    return tag + len + c;
}

// "a b c" OID text of each extension of a list with the value hex, in order.
std::vector<std::string> extensionLines(RExtensions& list) {
    // The line format must stay the same as the "ext" lines of the Python script: the OID with
    // spaces, an optional " critical ", then the value hex. Each extension is decoded by reference
    // from the pointer the list hands out, so the list has to stay unchanged while e is in use.
    std::vector<std::string> out;
    for (int i = 0; i < list.count(); ++i) {
        unsigned char* p;
        int n;
        EXPECT_EQ(list.get(i, &p, &n), 0);
        RExtension e;
        EXPECT_EQ(e.fromASN1Object(p, n, false), 0) << chain(e);
        out.push_back(textOf(e.getExtensionID()) + (e.getCritical() ? " critical " : " ") + hexOf(e.getExtensionValue()));
    }
    return out;
}

// Prints one fact per line, with a key as the first word that CrlFixture looks up. Absent parts
// print as "-" or -1. BITS gives each reason its bit position in the ReasonFlags BIT STRING, where
// bit 0 is unused. A "rev" line for an entry without extensions ends in a space, because print
// still separates the empty last argument; the C++ side builds its line the same way.
const char* kPyCrl = R"PY(
import sys
from cryptography import x509

BITS = {"keyCompromise": 1, "cACompromise": 2, "affiliationChanged": 3, "superseded": 4,
        "cessationOfOperation": 5, "certificateHold": 6, "privilegeWithdrawn": 7, "aACompromise": 8}

crl = x509.load_der_x509_crl(open(sys.argv[1], "rb").read())
print("tbs", crl.tbs_certlist_bytes.hex())
print("sig", crl.signature.hex())
print("issuer", crl.issuer.public_bytes().hex())
print("this", int(crl.last_update_utc.timestamp()))
print("next", int(crl.next_update_utc.timestamp()) if crl.next_update_utc else -1)
for e in crl.extensions:
    print("ext", e.oid.dotted_string.replace(".", " ") + (" critical " if e.critical else " ") + e.value.public_bytes().hex())
    if isinstance(e.value, x509.IssuingDistributionPoint):
        v = e.value
        full = ",".join(n.value.encode().hex() for n in v.full_name) if v.full_name else "-"
        reasons = ",".join(str(b) for b in sorted(BITS[r.value] for r in v.only_some_reasons)) if v.only_some_reasons else "-"
        print("idp", full, int(v.only_contains_user_certs), int(v.only_contains_ca_certs), int(v.indirect_crl),
              int(v.only_contains_attribute_certs), reasons)
for r in crl:
    exts = " ".join(e.oid.dotted_string.replace(".", "_") + ":" + e.value.public_bytes().hex() for e in r.extensions)
    serial = format(r.serial_number, "X")
    print("rev", ("0" if len(serial) % 2 else "") + serial, int(r.revocation_date_utc.timestamp()), exts)
)PY";

// The paths are relative to dir = ., so openssl ca has to run inside the fixture directory. The
// two reasons and onlyuser make the script's idp line end in "1 0 0 0 1,2": user certificates
// only, no other flag, reason bits 1 and 2.
const char* kCaConfig = R"(
[ ca ]
default_ca = CA_default
[ CA_default ]
dir = .
database = index.txt
crlnumber = crlnumber
default_md = sha256
default_crl_days = 30
crl_extensions = crl_ext
[ crl_ext ]
authorityKeyIdentifier = keyid:always
issuingDistributionPoint = critical, @idp
[ idp ]
fullname = URI:http://crl.example.test/ca.crl
onlysomereasons = keyCompromise, CACompromise
onlyuser = TRUE
)";

// Holds the CRL as DER and the lines the Python script printed about it, so each test compares the
// decoded records with an independent reading of the same octets.
struct CrlFixture {
    qxtest::TempDir dir;
    std::vector<uint8_t> der;
    std::vector<std::string> py;

    // The key is matched together with the space after it, so a key that is merely the start of a
    // longer word does not match. Returns the first hit, or an empty string if there is none.
    std::string first(const std::string& key) const {
        for (const auto& l : py)
            if (l.compare(0, key.size() + 1, key + " ") == 0) return l.substr(key.size() + 1);
        return "";
    }
    // Keeps the order of the printed lines, which matters for the extensions: they are compared as
    // an ordered list.
    std::vector<std::string> all(const std::string& key) const {
        std::vector<std::string> out;
        for (const auto& l : py)
            if (l.compare(0, key.size() + 1, key + " ") == 0) out.push_back(l.substr(key.size() + 1));
        return out;
    }
};

// A CA with five revoked entries: reasons, a compromise time (invalidity
// date), a serial number of 11 octets, one with a leading 0x00 sign octet.
void makeCrl(CrlFixture& f) {
    // The ASSERT macros return from the function on failure, which is why makeCrl returns void and
    // fills a fixture passed in. After an early return f.der is still empty.
    std::string out;
    const std::string d = f.dir.path();
    ASSERT_EQ(qxtest::openssl("req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " + d +
                                  "/ca.key -out " + d + "/ca.pem -days 3650 -subj '/C=KR/O=Test Org/CN=CRL CA'" +
                                  " -addext keyUsage=critical,keyCertSign,cRLSign",
                              &out),
              0)
        << out;
    // The columns are tab-separated: status, expiry, revocation time with an optional reason,
    // serial number, file name, subject. keyTime carries its own time, which becomes the
    // invalidity date. Serials 80...01 and FF have their top bit set, so their DER content starts
    // with 00, while the Python script prints them without it. Serial 0A has no reason and covers
    // an entry without extensions.
    qxtest::writeFile(f.dir.file("index.txt"),
                      std::string("R\t301231000000Z\t260101000000Z,keyCompromise\t01\tunknown\t/CN=a\n"
                                  "R\t301231000000Z\t260102000000Z\t0A\tunknown\t/CN=b\n"
                                  "R\t301231000000Z\t260103000000Z,keyTime,20251231000000Z\t8000000000000000000001"
                                  "\tunknown\t/CN=c\n"
                                  "R\t301231000000Z\t260104000000Z,certificateHold\t7F\tunknown\t/CN=d\n"
                                  "R\t301231000000Z\t260105000000Z,superseded\tFF\tunknown\t/CN=e\n"));
    qxtest::writeFile(f.dir.file("crlnumber"), std::string("1000\n"));
    qxtest::writeFile(f.dir.file("ca.cnf"), std::string(kCaConfig));
    // The cd makes the relative paths of the configuration work, and OPENSSL_CONF=/dev/null keeps
    // a system-wide configuration out of the run. The second command turns the PEM output into the
    // DER the records decode. Error output goes to out so that a failure can be read in the test
    // log.
    ASSERT_EQ(qxtest::runCommand("cd " + d + " && OPENSSL_CONF=/dev/null openssl ca -config ca.cnf -gencrl -keyfile ca.key "
                                 "-cert ca.pem -out crl.pem -batch 2>&1 && openssl crl -in crl.pem -outform DER -out crl.der 2>&1",
                                 &out),
              0)
        << out;
    f.der = qxtest::readFile(f.dir.file("crl.der"));
    ASSERT_EQ(qxtest::runPython(kPyCrl, {f.dir.file("crl.der")}, &out), 0) << out;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) f.py.push_back(line);
}

// One CA and CRL for the tests that read it.
class CrlFromOpensslCa : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The fixture is allocated before makeCrl runs, so s_crl is valid even when generation
        // fails part way. FieldsEqualPython then stops at its check for an empty der.
        s_crl = new CrlFixture;
        makeCrl(*s_crl);
    }
    static void TearDownTestSuite() { delete s_crl; }
    static CrlFixture* s_crl;
};

// A static data member declared in the class needs this one definition outside it. It stays null
// until SetUpTestSuite runs.
CrlFixture* CrlFromOpensslCa::s_crl = nullptr;

TEST_F(CrlFromOpensslCa, FieldsEqualPython) {
    CrlFixture& f = *s_crl;
    ASSERT_FALSE(f.der.empty());
    // Runs the same checks with the input copied and with the record referring to f.der, which
    // outlives crl in both rounds.
    for (bool copy : {true, false}) {
        RCertificateList crl;
        ASSERT_EQ(crl.fromASN1Object(f.der.data(), static_cast<int>(f.der.size()), copy), 0) << chain(crl);
        EXPECT_EQ(hexOf(crl.getOrgTBSCertList()), f.first("tbs"));
        EXPECT_EQ(hexOf(crl.getSignature()), f.first("sig"));
        EXPECT_EQ(textOf(crl.getSignatureAlgorithm()->getAlgorithm()), "1 2 840 10045 4 3 2");
        RTBSCertList* tbs = crl.getTBSCertList();
        // The four bits mark the optional fields that are present: 0x01 version, 0x02 nextUpdate,
        // 0x04 revokedCertificates, 0x08 crlExtensions. This CRL has them all.
        EXPECT_EQ(tbs->getBitMask(), 0x0F);
        // The encoded value is one less than the version's name: 1 means a v2 CRL, which is the
        // version that allows extensions.
        EXPECT_EQ(tbs->getVersion(), 1);
        EXPECT_EQ(hexOf(tbs->getIssuer()->toASN1Object()), f.first("issuer"));
        EXPECT_EQ(std::to_string(tbs->getThisUpdate()->getTime()), f.first("this"));
        EXPECT_EQ(std::to_string(tbs->getNextUpdate()->getTime()), f.first("next"));
        EXPECT_EQ(extensionLines(*tbs->getCrlExtensions()), f.all("ext"));

        // the issuing distribution point
        for (int i = 0; i < tbs->getCrlExtensions()->count(); ++i) {
            RExtension e;
            B514Q::ByteString der = tbs->getCrlExtensions()->get(i);
            ASSERT_EQ(e.fromASN1Object(der), 0);
            // If the extension were missing, the loop would pass without checking anything; the
            // comparison of the extension lines above is what catches that.
            if (textOf(e.getExtensionID()) != "2 5 29 28") continue;
            B514Q::ByteString value = e.getExtensionValue();
            RIssuingDistributionPoint idp(value);
            ASSERT_EQ(idp.getErrorCode(), 0) << chain(idp);
            std::string full = "-";
            // Bit 0x01 says that a distribution point is present. Without it the name stays "-",
            // as in the script's output.
            if (idp.getBitMask() & 0x01) {
                RGeneralNames* names = idp.getDistributionPoint()->getFullName();
                full.clear();
                for (int k = 0; k < names->count(); ++k) {
                    RGeneralName g(names->get(k));
                    full += (k ? "," : "") + hexOf(g.getUniformResourceIdentifier());
                }
            }
            B514Q::ByteString octets;
            int unused = 0;
            std::string reasons = "-";
            if (idp.getReasons(&octets, &unused) == 0) {
                reasons.clear();
                // Bit 0 of a BIT STRING is the top bit of the first octet, and the unused bits at
                // the end are not scanned. The octet 0x60 with 5 unused bits leaves bits 0 to 2;
                // masks 0x40 and 0x20 match, which gives "1,2".
                for (long b = 0; b < octets.getLength() * 8 - unused; ++b)
                    if (octets.getBuffer()[b / 8] & (0x80 >> (b % 8))) reasons += (reasons.empty() ? "" : ",") + std::to_string(b);
            }
            std::ostringstream ours;
            ours << full << " " << idp.getOnlyContainsUserCerts() << " " << idp.getOnlyContainsCACerts() << " "
                 << idp.getIndirectCRL() << " " << idp.getOnlyContainsAttributeCerts() << " " << reasons;
            EXPECT_EQ(ours.str(), f.first("idp"));
            EXPECT_EQ(hexOf(idp.toASN1Object()), hexOf(value));
        }

        // the entries, walked by index and decoded by reference
        std::multiset<std::string> ours, python;
        // The entries are compared as multisets, so their order does not matter but a duplicate
        // would still count. The fixed count of 5 makes sure the loop does not run over an empty
        // list.
        ASSERT_EQ(tbs->getRevokedCertificateCount(), 5);
        for (int i = 0; i < tbs->getRevokedCertificateCount(); ++i) {
            unsigned char* p;
            int n;
            ASSERT_EQ(tbs->getRevokedCertificate(i, &p, &n), 0);
            RRevokedCertificate entry;
            // Decoding by reference leaves entry pointing at octets held by the list, so tbs must
            // live on and stay unmodified while the entry is read.
            ASSERT_EQ(entry.fromASN1Object(p, n, false), 0) << chain(entry);
            // The hex is upper-cased to match the script's format "X". The space at the end stays
            // even if no extensions follow, as in the "rev" lines.
            std::string line = upper(hexOf(entry.getUserCertificate())) + " " +
                               std::to_string(entry.getRevocationDate()->getTime()) + " ";
            if (entry.getBitMask() & 0x01) {
                RExtensions* exts = entry.getCrlEntryExtensions();
                for (int k = 0; k < exts->count(); ++k) {
                    RExtension e(exts->get(k));
                    std::string id = textOf(e.getExtensionID());
                    // Within a "rev" line a space separates extensions, so the OID arcs are joined
                    // with underscores, as the script does.
                    std::replace(id.begin(), id.end(), ' ', '_');
                    line += (k ? " " : "") + id + ":" + hexOf(e.getExtensionValue());
                }
            }
            ours.insert(line);
            // Checked per entry as well as for the whole CRL: the list can write its block back
            // unchanged without going through the encoder of RRevokedCertificate.
            EXPECT_EQ(hexOf(entry.toASN1Object()), hexOf(p, n));
        }
        for (const auto& l : f.all("rev")) python.insert(l);
        EXPECT_EQ(ours, python);
        // the whole CRL re-encodes octet for octet
        EXPECT_EQ(hexOf(crl.toASN1Object()), qxtest::toHex(f.der));
        EXPECT_EQ(hexOf(tbs->toASN1Object()), f.first("tbs"));
    }
}

// The bytes kept as received are the bytes the signature covers.
TEST_F(CrlFromOpensslCa, KeptSignedBytesVerify) {
    CrlFixture& f = *s_crl;
    RCertificateList crl;
    ASSERT_EQ(crl.fromASN1Object(f.der.data(), static_cast<int>(f.der.size()), false), 0);
    B514Q::ByteString& tbs = crl.getOrgTBSCertList();
    // These octets are written out without re-encoding. A signature covers exact octets, so a
    // single length or time written in another form would make the verification fail.
    qxtest::writeFile(f.dir.file("tbs.der"), std::vector<uint8_t>(tbs.getBuffer(), tbs.getBuffer() + tbs.getLength()));
    // The getter returns the content of the BIT STRING without its leading count of unused bits,
    // which is the form openssl dgst expects in a signature file.
    B514Q::ByteString sig = crl.getSignature();
    qxtest::writeFile(f.dir.file("sig.der"), std::vector<uint8_t>(sig.getBuffer(), sig.getBuffer() + sig.getLength()));
    std::string out;
    ASSERT_EQ(qxtest::openssl("x509 -in " + f.dir.file("ca.pem") + " -pubkey -noout -out " + f.dir.file("pub.pem"), &out), 0);
    EXPECT_EQ(qxtest::openssl("dgst -sha256 -verify " + f.dir.file("pub.pem") + " -signature " + f.dir.file("sig.der") +
                                  " " + f.dir.file("tbs.der"),
                              &out),
              0)
        << out;
    // a CRL whose TBSCertList holds a thisUpdate without seconds: the re-encoding
    // differs, the kept bytes do not
    std::string tbsHex = tlv("30", "0201 01" + tlv("30", "06082a8648ce3d040302") + "3000" + "170b" +
                                       qxtest::toHex(reinterpret_cast<const uint8_t*>("2601010000Z"), 11));
    // The signature is a single made-up octet, a5. Decoding accepts it because fromASN1Object
    // checks the structure and does not verify the signature.
    std::string crlHex = tlv("30", tbsHex + tlv("30", "06082a8648ce3d040302") + "030200a5");
    auto d = hexv(crlHex);
    RCertificateList odd;
    ASSERT_EQ(odd.fromASN1Object(d.data(), static_cast<int>(d.size()), true), 0) << chain(odd);
    EXPECT_EQ(hexOf(odd.getOrgTBSCertList()), tbsHex);
    // Shows why a verifier has to use getOrgTBSCertList and not the re-encoded record: both
    // describe the same CRL but differ in their octets.
    EXPECT_NE(hexOf(odd.getTBSCertList()->toASN1Object()), tbsHex);
    EXPECT_EQ(hexOf(odd.getSignature()), "a5");
    // a failed decode keeps no stale signed bytes
    auto four = hexv(tlv("30", tbsHex + tlv("30", "06082a8648ce3d040302") + "030200a5 0500"));
    // The same record is used again on purpose. It still held the signed bytes of the CRL decoded
    // before, and the extra NULL makes the component count 4. If those bytes stayed, a caller that
    // ignored the return code could verify the earlier CRL.
    EXPECT_EQ(odd.fromASN1Object(four.data(), static_cast<int>(four.size()), true), 2);
    EXPECT_TRUE(has(chain(odd), "The number of components is not 3."));
    EXPECT_EQ(odd.getOrgTBSCertList().getLength(), 0);
}

// 100,000 entries (scripts/make_fixtures.sh): the count and the set of serial
// numbers equal `openssl crl -text`; the revoked block re-encodes octet for octet.
TEST(RCertificateList, HundredThousandEntries) {
    qxtest::TempDir dir;
    std::string out;
    ASSERT_EQ(qxtest::runCommand("bash " + std::string(QX_SOURCE_DIR) + "/scripts/make_fixtures.sh " +
                                     dir.path() + " 100000 >/dev/null 2>&1"),
              0);
    auto der = qxtest::readFile(dir.file("crl.der"));
    ASSERT_FALSE(der.empty());
    // The exit status is that of sort, the last command in the pipe, so a failure of openssl or
    // sed shows up in the check of the number of lines below.
    ASSERT_EQ(qxtest::runCommand("openssl crl -inform DER -in " + dir.file("crl.der") +
                                     " -noout -text | sed -n 's/^ *Serial Number: //p' | sort > " + dir.file("serials.txt")),
              0);
    std::vector<std::string> expected;
    {
        auto bytes = qxtest::readFile(dir.file("serials.txt"));
        std::istringstream in(std::string(bytes.begin(), bytes.end()));
        std::string s;
        while (std::getline(in, s)) expected.push_back(s);
    }
    ASSERT_EQ(expected.size(), 100000u);

    RCertificateList crl;
    // Decoded by reference, so der must stay alive and unchanged for as long as crl is used.
    ASSERT_EQ(crl.fromASN1Object(der.data(), static_cast<int>(der.size()), false), 0) << chain(crl);
    RTBSCertList* tbs = crl.getTBSCertList();
    ASSERT_EQ(tbs->getRevokedCertificateCount(), 100000);
    std::vector<std::string> ours;
    ours.reserve(100000);
    // One record serves all the iterations; each decode has to replace the serial number of the
    // entry before it.
    RRevokedCertificate entry;
    for (int i = 0; i < tbs->getRevokedCertificateCount(); ++i) {
        unsigned char* p;
        int n;
        ASSERT_EQ(tbs->getRevokedCertificate(i, &p, &n), 0);
        ASSERT_EQ(entry.fromASN1Object(p, n, false), 0) << i;
        ours.push_back(upper(hexOf(entry.getUserCertificate())));
    }
    // The expected lines were sorted by the shell, so ours are sorted too before the two lists are
    // compared one to one. Duplicates stay in both lists.
    std::sort(ours.begin(), ours.end());
    EXPECT_EQ(ours, expected);
    EXPECT_EQ(crl.toASN1Object().getLength(), static_cast<long>(der.size()));
    EXPECT_TRUE(std::equal(der.begin(), der.end(), crl.toASN1Object().getBuffer()));
}

// ---- edge cases of the revoked list and the TBSCertList --------------------------

const std::string kAlg = tlv("30", "06082a8648ce3d040302");
const std::string kIssuer = tlv("30", tlv("31", tlv("30", "0603550403 0c0141")));
// UTCTime 260101000000Z, the same moment as the 1767225600 given to setUTCTime below, so records
// built with setters can be compared with hex built from kThis.
const std::string kThis = "170d" "3236303130313030303030305a";
// GeneralizedTime 20260201000000Z. The other tag shows that a record keeps the kind of time it
// decoded.
const std::string kNextGen = "180f" "32303236303230313030303030305a";
// serialContent is the raw INTEGER content, so a positive number with its top bit set needs its
// own 00: 255 is "00ff". tail goes inside the entry after the date. entryHex("05") has 3 + 15 = 18
// content octets and so starts with 3012.
std::string entryHex(const std::string& serialContent, const std::string& tail = "") {
    return tlv("30", tlv("02", serialContent) + kThis + tail);
}

TEST(RTBSCertList, RevokedListForms) {
    // without revokedCertificates
    auto none = hexv(tlv("30", kAlg + kIssuer + kThis));
    // One record is decoded into again and again through this test, so each step also checks that
    // nothing of the previous list is left over.
    RTBSCertList t;
    ASSERT_EQ(t.fromASN1Object(none.data(), static_cast<int>(none.size()), true), 0) << chain(t);
    EXPECT_EQ(t.getBitMask(), 0);
    EXPECT_EQ(t.getVersion(), 0);
    EXPECT_EQ(t.getRevokedCertificateCount(), 0);
    unsigned char* p;
    int n;
    // Code 2 means that the index is outside the list. A list that could not be indexed gives 1
    // instead, as the next test shows.
    EXPECT_EQ(t.getRevokedCertificate(0, &p, &n), 2);
    EXPECT_TRUE(has(chain(t), "Component No(0) <= index(0) Error"));

    // an empty list keeps its bit and is written again
    std::string emptyList = tlv("30", kAlg + kIssuer + kThis + "3000");
    auto empty = hexv(emptyList);
    ASSERT_EQ(t.fromASN1Object(empty.data(), static_cast<int>(empty.size()), false), 0);
    // Present but empty differs from absent: the count is 0 in both cases, and the bit alone tells
    // toASN1Object to write the 3000.
    EXPECT_EQ(t.getBitMask(), 0x04);
    EXPECT_EQ(t.getRevokedCertificateCount(), 0);
    EXPECT_EQ(hexOf(t.toASN1Object()), emptyList);

    // entries with long-form lengths come back exactly as they were
    std::string longForm = "3081" "13" "0281" "01" "05" + kThis;
    // The first entry spends extra octets on its lengths: 3081 13 instead of 3013, and 0281 01
    // instead of 0201. Its content is 4 + 15 = 19 octets, or 0x13. An encoder working from the
    // decoded fields would shorten it, so getting it back proves that the received octets are
    // kept.
    std::string odd = tlv("30", kAlg + kIssuer + kThis + tlv("30", longForm + entryHex("07")));
    auto d = hexv(odd);
    // decoded by reference from a buffer that goes away before the entries are read
    unsigned char* heap = new unsigned char[d.size()];
    std::copy(d.begin(), d.end(), heap);
    ASSERT_EQ(t.fromASN1Object(heap, static_cast<int>(d.size()), false), 0) << chain(t);
    // The entries must come from memory the record owns, even though it was decoded by reference.
    // Other fields may still point into the freed buffer, so only the list is read from here until
    // the record is decoded again from d.
    delete[] heap;
    EXPECT_EQ(t.getRevokedCertificateCount(), 2);
    ASSERT_EQ(t.getRevokedCertificate(0, &p, &n), 0);
    EXPECT_EQ(hexOf(p, n), longForm);
    B514Q::ByteString e1 = t.getRevokedCertificate(1);
    // The overload returning a ByteString has no return code, so callers must ask getErrorCode
    // after each call.
    EXPECT_EQ(t.getErrorCode(), 0);
    EXPECT_EQ(hexOf(e1), entryHex("07"));
    B514Q::ByteString before = t.getRevokedCertificate(1);
    // Index 2 is one past the end of two entries. The call returns a reference to the result of
    // the last successful call, so a caller that skips the error code would take entry 1 for entry
    // 2.
    B514Q::ByteString& kept = t.getRevokedCertificate(2);
    EXPECT_EQ(t.getErrorCode(), 1);
    EXPECT_EQ(hexOf(kept), hexOf(before));  // left as it was
    // re-encoding writes the block back as it was
    ASSERT_EQ(t.fromASN1Object(d.data(), static_cast<int>(d.size()), false), 0) << chain(t);
    EXPECT_EQ(hexOf(t.toASN1Object()), odd);

    // decoding a second CRL into the record replaces the list
    std::string other = tlv("30", kAlg + kIssuer + kThis + tlv("30", entryHex("09")));
    auto o = hexv(other);
    ASSERT_EQ(t.fromASN1Object(o.data(), static_cast<int>(o.size()), true), 0);
    EXPECT_EQ(t.getRevokedCertificateCount(), 1);
    ASSERT_EQ(t.getRevokedCertificate(0, &p, &n), 0);
    EXPECT_EQ(hexOf(p, n), entryHex("09"));
    // A CRL without the field must also clear the list; otherwise the entry 09 of the previous CRL
    // would still be reported.
    ASSERT_EQ(t.fromASN1Object(none.data(), static_cast<int>(none.size()), true), 0);
    EXPECT_EQ(t.getRevokedCertificateCount(), 0);
}

// A list that cannot be indexed fails the CRL: never a count a caller could
// walk as an empty (or one-entry) list.
TEST(RTBSCertList, UnindexableListFailsTheCrl) {
    // the third entry starts with an identifier the codec refuses (universal 13)
    std::string block = tlv("30", entryHex("01") + entryHex("02") + "0d00" + entryHex("04"));
    std::string tbsHex = tlv("30", "020101" + kAlg + kIssuer + kThis + block);
    auto d = hexv(tbsHex);
    RTBSCertList t;
    // 17 is the step that indexes the revoked list. The entries before and after the bad one are
    // well formed, but the list is refused as a whole and not cut short at two.
    EXPECT_EQ(t.fromASN1Object(d.data(), static_cast<int>(d.size()), false), 17);
    EXPECT_TRUE(has(chain(t), "RTBSCertList::fromASN1Object-m_revokedCertificates(17)")) << chain(t);
    // The second round checks that the failed calls of the first, above all the attempt to add an
    // entry, did not turn the list into one that looks usable.
    for (int round = 0; round < 2; ++round) {
        // With -1 a loop of the form i < count never starts, and the value cannot be mistaken for
        // the 0 of an empty list.
        EXPECT_EQ(t.getRevokedCertificateCount(), -1);
        unsigned char* p;
        int n;
        EXPECT_EQ(t.getRevokedCertificate(0, &p, &n), 1);
        t.getRevokedCertificate(0);
        EXPECT_EQ(t.getErrorCode(), 1);
        B514Q::ByteString entry = bsHex(entryHex("05"));
        EXPECT_EQ(t.addRevokedCertificate(entry), 1);
    }
    // entries that do not lie whole inside the block
    for (const std::string& tail : {std::string("3005020101"), std::string("30"), std::string("3080020101"),
                                    std::string("3084ffffffff"), std::string("1f")}) {
        // The block's own length is right, so the damage shows only when the entries are walked.
        // The tails are a length of 5 with 3 octets left, a tag without a length, an indefinite
        // length without its end marker, a length of 0xffffffff that does not fit a signed 32-bit
        // int, and a multi-octet tag that stops after its first octet.
        std::string bad = tlv("30", "020101" + kAlg + kIssuer + kThis + tlv("30", entryHex("01") + tail));
        auto b = hexv(bad);
        RTBSCertList t2;
        EXPECT_EQ(t2.fromASN1Object(b.data(), static_cast<int>(b.size()), true), 17) << tail;
        EXPECT_EQ(t2.getRevokedCertificateCount(), -1) << tail;
    }
    // an entry of indefinite length lies whole inside: indexed, written back unchanged
    std::string indefinite = "3080" "020103" + kThis + "0000";
    std::string ok = tlv("30", "020101" + kAlg + kIssuer + kThis + tlv("30", entryHex("01") + indefinite));
    auto okBytes = hexv(ok);
    RTBSCertList t3;
    ASSERT_EQ(t3.fromASN1Object(okBytes.data(), static_cast<int>(okBytes.size()), false), 0) << chain(t3);
    EXPECT_EQ(t3.getRevokedCertificateCount(), 2);
    // The closing 0000 belongs to the entry. If the index left it out, the entry would be cut
    // short and the end marker would be taken for a further entry.
    EXPECT_EQ(hexOf(t3.getRevokedCertificate(1)), indefinite);
    EXPECT_EQ(hexOf(t3.toASN1Object()), ok);

    auto crl = hexv(tlv("30", tbsHex + kAlg + "030200a5"));
    RCertificateList c;
    // The failure inside the list is passed up as code 4, the step that decodes tbsCertList, and
    // the signed bytes are cleared as for other failed decodes.
    EXPECT_EQ(c.fromASN1Object(crl.data(), static_cast<int>(crl.size()), true), 4);
    EXPECT_TRUE(has(chain(c), "RCertificateList::fromASN1Object-m_tbsCertList(4)"));
    EXPECT_EQ(c.getOrgTBSCertList().getLength(), 0);
}

TEST(RTBSCertList, OptionalFieldsAndCounts) {
    // The mask is checked on failing rows too, where it shows the optional fields accepted before
    // the error: a version followed by NULL as thisUpdate gives code 13 with 0x01. Mask 0x0B is
    // 0x01 + 0x02 + 0x08, a CRL with no revoked list. With just three components a leading INTEGER
    // is not taken as a version, hence code 7 and mask 0.
    struct Case {
        std::string hex;
        int code;
        int mask;
    } cases[] = {
        {tlv("30", kAlg + kIssuer + kThis), 0, 0},
        {tlv("30", "020101" + kAlg + kIssuer + kThis + kNextGen + tlv("a0", tlv("30", ""))), 0, 0x0B},
        {tlv("30", "020101" + kAlg + kIssuer + kThis + kNextGen + tlv("30", entryHex("01")) + tlv("a0", "3000")), 0, 0x0F},
        {tlv("30", kAlg + kIssuer + kNextGen + kNextGen), 0, 0x02},         // GeneralizedTime both times
        {tlv("30", kAlg + kIssuer + kNextGen + kThis + tlv("30", entryHex("01"))), 0, 0x06},
        {tlv("30", "020101" + kAlg + kIssuer + "0500" + kThis), 13, 0x01},
        {tlv("30", kAlg + kIssuer + kThis + "a100"), 0, 0},                  // [1] after thisUpdate is ignored
        {tlv("30", "020101" + kAlg + kIssuer), 7, 0},                       // INTEGER checked as signature
        {tlv("30", kAlg + kIssuer), 2, 0},
        {tlv("30", kAlg + kAlg + kThis), 0, 0},                             // issuer: any SEQUENCE
        {tlv("30", kAlg + "3100" + kThis), 10, 0},
        {tlv("30", kAlg + kIssuer + "0500"), 13, 0},
        {tlv("30", "020101" + kAlg + kIssuer + kThis + tlv("a0", "0d00")), 19, 0x01},
        {"0400", 1, 0},
    };
    for (const auto& c : cases) {
        auto d = hexv(c.hex);
        RTBSCertList t;
        int rc = t.fromASN1Object(d.data(), static_cast<int>(d.size()), true);
        EXPECT_EQ(rc, c.code) << c.hex << " " << chain(t);
        EXPECT_EQ(t.getBitMask(), c.mask) << c.hex;
        if (c.code == 2) { EXPECT_TRUE(has(chain(t), "At least 3 components are required.")); }
        if (c.code == 7) { EXPECT_TRUE(has(chain(t), "signature component is not ASN1_TAG_SEQUENCE.")); }
        // The row with a100 is left out because an ignored component is not stored and so is not
        // written again.
        if (rc == 0 && c.hex.find("a100") == std::string::npos) { EXPECT_EQ(hexOf(t.toASN1Object()), c.hex); }
    }
    RTBSCertList v;
    EXPECT_EQ(v.getVersion(), 0);
    // A refused version must not set the version bit, or toASN1Object would write a field that was
    // never given a valid value.
    for (int bad : {3, -1}) {
        EXPECT_EQ(v.setVersion(bad), 1);
        EXPECT_TRUE(has(chain(v), "Wrong version!"));
        EXPECT_EQ(v.getBitMask(), 0);
    }
    RAlgorithmIdentifier alg;
    ASSERT_EQ(alg.setAlgorithm("1 2 840 10045 4 3 2", true), 0);
    ASSERT_EQ(v.setSignature(&alg), 0);
    B514Q::ByteString issuerDer = bsHex(kIssuer);
    RRDNSequence issuer(issuerDer);
    ASSERT_EQ(v.setIssuer(&issuer), 0);
    RTime when;
    when.setUTCTime(1767225600L);  // 2026-01-01
    ASSERT_EQ(v.setThisUpdate(&when), 0);
    // Set last but written first: the encoder follows the order of the structure, not the order of
    // the setter calls.
    ASSERT_EQ(v.setVersion(1), 0);
    EXPECT_EQ(hexOf(v.toASN1Object()), tlv("30", "020101" + kAlg + kIssuer + kThis));
    // a version of more than 32 bits is reported, never read as 0
    auto big = hexv(tlv("30", "02050100000000" + kAlg + kIssuer + kThis));
    ASSERT_EQ(v.fromASN1Object(big.data(), static_cast<int>(big.size()), true), 0);
    // The version field holds 0x0100000000, or 2^32, whose low 32 bits are all zero; plain
    // truncation would report version 0. Decoding itself succeeds, and the range is checked when
    // the value is read.
    EXPECT_EQ(v.getVersion(), -1);
    EXPECT_EQ(v.getErrorCode(), 1);
    // a version 1 CRL decoded after a version 2 one reads 0
    auto v1 = hexv(tlv("30", kAlg + kIssuer + kThis));
    ASSERT_EQ(v.fromASN1Object(v1.data(), static_cast<int>(v1.size()), true), 0);
    EXPECT_EQ(v.getVersion(), 0);
    EXPECT_EQ(v.getErrorCode(), 0);
}

TEST(RTBSCertList, AddingEntries) {
    std::string five;
    for (const char* s : {"01", "02", "03", "04", "05"}) five += entryHex(s);
    std::string tbsHex = tlv("30", kAlg + kIssuer + kThis + tlv("30", five));
    auto d = hexv(tbsHex);
    // An entry must be appendable in both modes, also when the record was decoded by reference and
    // does not own the buffer it came from.
    for (bool copy : {true, false}) {
        RTBSCertList t;
        ASSERT_EQ(t.fromASN1Object(d.data(), static_cast<int>(d.size()), copy), 0);
        std::vector<std::string> before;
        // Hex copies are taken before the add, so the five old entries can be compared afterwards
        // without relying on the state of the list.
        for (int i = 0; i < 5; ++i) before.push_back(hexOf(t.getRevokedCertificate(i)));
        RRevokedCertificate e;
        ASSERT_EQ(e.setUserCertificate(6L), 0);
        RTime when;
        when.setUTCTime(1767225600L);
        ASSERT_EQ(e.setRevocationDate(&when), 0);
        ASSERT_EQ(t.addRevokedCertificate(&e), 0);
        ASSERT_EQ(t.getRevokedCertificateCount(), 6);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(hexOf(t.getRevokedCertificate(i)), before[static_cast<size_t>(i)]);
        EXPECT_EQ(hexOf(t.getRevokedCertificate(5)), entryHex("06"));
        // The outer lengths have to grow with the new entry. Each entry takes 20 octets, so the
        // list content goes from 100 to 120 and the TBSCertList content from 143 to 163.
        EXPECT_EQ(hexOf(t.toASN1Object()), tlv("30", kAlg + kIssuer + kThis + tlv("30", five + entryHex("06"))));
        RRevokedCertificate unset;
        // The entry is encoded before it is stored, so one that cannot be encoded leaves the list
        // and its count as they were.
        EXPECT_EQ(t.addRevokedCertificate(&unset), 1);  // its revocation date has no choice
        EXPECT_EQ(t.getRevokedCertificateCount(), 6);
    }
    // a fresh list
    RTBSCertList fresh;
    B514Q::ByteString one = bsHex(entryHex("01"));
    ASSERT_EQ(fresh.addRevokedCertificate(one), 0);
    // Adding the first entry also sets the list's bit; no separate call is needed to make the
    // field present.
    EXPECT_EQ(fresh.getBitMask(), 0x04);
    EXPECT_EQ(fresh.getRevokedCertificateCount(), 1);
}

TEST(RRevokedCertificate, FieldsAndChecks) {
    // The codes follow the decoding order: 2 too few components, 5 serial number, 7 date, 9
    // extensions. Bit 0x01 marks the extensions and stays clear when they fail to decode, as the
    // last row shows.
    struct Case {
        std::string hex;
        int code;
        int mask;
    } cases[] = {
        {entryHex("00ff"), 0, 0},
        {entryHex("05", tlv("30", tlv("30", "0603551d15 0403 0a0101"))), 0, 0x01},
        {entryHex("05", "3100"), 0, 0},                   // a SET third component is ignored
        {tlv("30", tlv("02", "01")), 2, 0},
        {tlv("30", "0500" + kThis), 5, 0},
        {tlv("30", "020101 0500"), 7, 0},
        {tlv("30", "020101" + kThis + tlv("30", "0d00")), 9, 0},
    };
    for (const auto& c : cases) {
        auto d = hexv(c.hex);
        RRevokedCertificate e;
        int rc = e.fromASN1Object(d.data(), static_cast<int>(d.size()), false);
        EXPECT_EQ(rc, c.code) << c.hex << chain(e);
        EXPECT_EQ(e.getBitMask(), c.mask) << c.hex;
        if (c.code == 2) { EXPECT_TRUE(has(chain(e), "At least 2 components are required.")); }
        if (c.code == 5) { EXPECT_TRUE(has(chain(e), "userCertificate component is not ASN1_TAG_INTEGER.")); }
        // Rows with an ignored 3100 cannot round-trip. For 00ff the comparison also shows that the
        // sign octet dropped by the getter is written again.
        if (rc == 0 && c.hex.find("3100") == std::string::npos) { EXPECT_EQ(hexOf(e.toASN1Object()), c.hex); }
    }
    B514Q::ByteString ff = bsHex(entryHex("00ff"));
    RRevokedCertificate e(ff);
    EXPECT_EQ(hexOf(e.getUserCertificate()), "ff");
    EXPECT_EQ(e.getIntUserCertificate(), 255);
    B514Q::ByteString neg = bsHex(entryHex("ff01"));
    RRevokedCertificate n(neg);
    // As a signed INTEGER ff01 is -255. The getter returns the octets without the leading ff and
    // reports no error, so the sign cannot be told from its result.
    EXPECT_EQ(hexOf(n.getUserCertificate()), "01");
    EXPECT_EQ(n.getErrorCode(), 0);
    // a serial number of more than 32 bits is reported, its octets stay available
    B514Q::ByteString five = bsHex(entryHex("0102030405"));
    RRevokedCertificate big(five);
    // Five octets do not fit, so -1 comes back with error code 1. The code describes the latest
    // call: the successful getUserCertificate that follows sets it back to 0, so it has to be read
    // right after the call it belongs to.
    EXPECT_EQ(big.getIntUserCertificate(), -1);
    EXPECT_EQ(big.getErrorCode(), 1);
    EXPECT_EQ(hexOf(big.getUserCertificate()), "0102030405");
    EXPECT_EQ(big.getErrorCode(), 0);

    RRevokedCertificate s;
    B514Q::ByteString mag = bsHex("80");
    // The setter takes an unsigned magnitude. 80 has its top bit set, so the encoder puts 00 in
    // front and writes 0080; without it the serial number would read as negative.
    ASSERT_EQ(s.setUserCertificate(mag), 0);
    B514Q::ByteString none;
    // An empty serial number is refused and the earlier one stays, as the encoding below still
    // shows 0080.
    EXPECT_EQ(s.setUserCertificate(none), 1);
    RTime when;
    when.setUTCTime(1767225600L);
    ASSERT_EQ(s.setRevocationDate(&when), 0);
    EXPECT_EQ(hexOf(s.toASN1Object()), entryHex("0080"));
    RExtensions exts;
    RExtension reason;
    ASSERT_EQ(reason.setExtensionID("2 5 29 21"), 0);
    B514Q::ByteString code = bsHex("0a0101");
    // The value is the DER of the ENUMERATED reason, here 1 for keyCompromise. The encoder adds
    // the OCTET STRING around it, which gives 0403 0a0101. The critical flag has its default
    // value, false, and so is not written.
    ASSERT_EQ(reason.setExtensionValue(code), 0);
    ASSERT_EQ(exts.add(&reason), 0);
    ASSERT_EQ(s.setCrlEntryExtensions(&exts), 0);
    EXPECT_EQ(s.getBitMask(), 0x01);
    EXPECT_EQ(hexOf(s.toASN1Object()), entryHex("0080", tlv("30", tlv("30", "0603551d15 0403 0a0101"))));
}

TEST(RCertificateList, StructureAndSetters) {
    std::string tbsHex = tlv("30", kAlg + kIssuer + kThis);
    // Codes 5, 8 and 11 report a wrong tag on the first, second and third component. In the last
    // row the tag is right but the inner SEQUENCE holds a single component, so the error comes
    // from the nested record and is reported as 4.
    struct Case {
        std::string hex;
        int code;
        const char* inChain;
    } cases[] = {
        {tlv("30", tbsHex + kAlg + "030200a5" + "0500"), 2, "The number of components is not 3."},
        {tlv("30", "0500" + kAlg + "030200a5"), 5, "tbsCertList component is not ASN1_TAG_SEQUENCE"},
        {tlv("30", tbsHex + "0500" + "030200a5"), 8, "signatureAlgorithm component is not ASN1_TAG_SEQUENCE"},
        {tlv("30", tbsHex + kAlg + "0400"), 11, "signature component is not ASN1_TAG_BITSTRING"},
        {tlv("30", tlv("30", kAlg) + kAlg + "030200a5"), 4, "-m_tbsCertList(4)"},
    };
    for (const auto& c : cases) {
        auto d = hexv(c.hex);
        RCertificateList crl;
        EXPECT_EQ(crl.fromASN1Object(d.data(), static_cast<int>(d.size()), true), c.code) << c.hex << chain(crl);
        EXPECT_TRUE(has(chain(crl), c.inChain)) << chain(crl);
    }
    auto ok = hexv(tlv("30", tbsHex + kAlg + "030200a5"));
    RCertificateList crl;
    ASSERT_EQ(crl.fromASN1Object(ok.data(), static_cast<int>(ok.size()), true), 0);
    EXPECT_EQ(hexOf(crl.getSignature()), "a5");
    B514Q::ByteString sig = bsHex("0102");
    ASSERT_EQ(crl.setSignature(sig), 0);
    RTBSCertList tbs;
    // The vector from hexv lives until the end of this statement, so the decode has to copy its
    // input; by reference the record would point at freed memory. tlv removes spaces, so half the
    // size of tbsHex is the exact octet count.
    ASSERT_EQ(tbs.fromASN1Object(hexv(tbsHex).data(), static_cast<int>(tbsHex.size() / 2), true), 0);
    ASSERT_EQ(tbs.setVersion(1), 0);
    ASSERT_EQ(crl.setTBSCertList(&tbs), 0);
    // The signature was made over the octets that were received, so they must not stay beside a
    // TBSCertList that has been replaced.
    EXPECT_EQ(crl.getOrgTBSCertList().getLength(), 0);  // no longer the received bytes
    // The signature algorithm is still the one decoded earlier, as no setter touched it. In
    // 0303000102 the first 00 is the count of unused bits, followed by the two octets given to
    // setSignature.
    EXPECT_EQ(hexOf(crl.toASN1Object()), tlv("30", tlv("30", "020101" + kAlg + kIssuer + kThis) + kAlg + "0303000102"));
    RCertificateList empty;
    // The result is ignored because a record that was never filled has no signature to return; the
    // error code is how a caller learns this.
    empty.getSignature();
    EXPECT_EQ(empty.getErrorCode(), 1);
}

}  // namespace
