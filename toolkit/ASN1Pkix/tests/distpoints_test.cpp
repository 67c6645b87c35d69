// Name constraints, CRL distribution points and issuing distribution points:
// extension values made by `openssl req -addext`, read through the records
// and compared with python3-cryptography's view, re-encoded byte for byte,
// rebuilt through the setters to openssl's own octets, and the edge cases of
// each record.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "RCRLDistPointsSyntax.h"
#include "RDistributionPoint.h"
#include "RDistributionPointName.h"
#include "RGeneralName.h"
#include "RGeneralNames.h"
#include "RGeneralSubtree.h"
#include "RGeneralSubtrees.h"
#include "RIssuingDistributionPoint.h"
#include "RNameConstraints.h"
#include "RRDNSequence.h"
#include "RRelativeDistinguishedName.h"
#include "TestUtil.h"
#include "VectorFile.h"
#include "ByteStringHex.h"
#include "PythonView.h"

namespace {

using qxtest::hexOf;
using qxtest::hexv;
using qxtest::bsHex;
using qxtest::textOf;
// Only the pointer from c_str() is handed on, not a length, so this suits text without embedded
// zero bytes; binary values in the tests are built with bsHex from hex digits instead.
B514Q::ByteString bsText(const std::string& t) { return B514Q::ByteString(t.c_str()); }
// The record's error trail as a string. The tests search it for parts such as "-asnSeq(1)", which
// ties a failure to the step that reported it, and stream it as the message of failed checks.
std::string chain(SETCodeBase& r) { return static_cast<char*>(r.getErrorInfo()); }
bool has(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

// The content of a TLV (its identifier and length octets taken off).
std::string contentHex(const B514Q::ByteString& tlv) {
    // Steps over a single identifier octet plus the length octets, so it fits tags that need just
    // one octet. Input shorter than two octets has no complete header and gives an empty string.
    const unsigned char* p = tlv.getBuffer();
    long n = tlv.getLength();
    if (n < 2) return "";
    long pos = 2;
    // In the long form the low seven bits count the length octets that follow. For 30 81 80 the
    // content starts at 2 + 1 = 3, while for the short form 30 0a it starts at 2.
    if (p[1] & 0x80) pos += p[1] & 0x7F;
    return qxtest::toHex(p + pos, static_cast<size_t>(n - pos));
}

// One GeneralName in the python script's notation.
std::string nameText(const unsigned char* p, int n) {
    // The checks here and in the other text helpers are EXPECT_ rather than ASSERT_, because a
    // fatal gtest assertion needs a function returning void. After a failed decode the function
    // therefore still runs on and returns a text.
    RGeneralName g;
    EXPECT_EQ(g.fromASN1Object(p, n, true), 0) << chain(g);
    switch (g.getBitMask()) {
        case RGeneralName::CHOICE_RFC822NAME: return "email:" + hexOf(g.getRFC822Name());
        case RGeneralName::CHOICE_DNSNAME: return "dns:" + hexOf(g.getDNSName());
        case RGeneralName::CHOICE_URI: return "uri:" + hexOf(g.getUniformResourceIdentifier());
        case RGeneralName::CHOICE_IPADDRESS: return "ip:" + hexOf(g.getIPAddress());
        // The getter's octets carry one more header than python's public_bytes() of the name.
        // Taking it off leaves the Name SEQUENCE itself, so both sides print the same hex.
        case RGeneralName::CHOICE_DIRECTORYNAME: return "dir:" + contentHex(g.getDirectoryName());
        case RGeneralName::CHOICE_REGISTEREDID: return "rid:" + textOf(g.getRegisteredID());
        default: return "other";
    }
}

// Joins the names with commas, like names() in the python script. An empty list becomes "-", which
// keeps the number of blank-separated fields in a "dp" line fixed.
std::string namesText(RGeneralNames& names) {
    std::string s;
    for (int i = 0; i < names.count(); ++i) {
        unsigned char* p;
        int n;
        EXPECT_EQ(names.get(i, &p, &n), 0);
        s += (i ? "," : "") + nameText(p, n);
    }
    return s.empty() ? "-" : s;
}

// RFC 5280 reason bit numbers set in a named-bit BIT STRING.
std::string reasonBits(const B514Q::ByteString& octets, int unused) {
    // Bit 0 is the most significant bit of the first octet. Octets 60 with 5 unused bits leave 3
    // bits to look at, 0 1 1, giving "1,2"; octets 09 80 with 7 unused leave 9 bits and give
    // "4,7,8".
    std::string s;
    long bits = octets.getLength() * 8 - unused;
    for (long b = 0; b < bits; ++b)
        if (octets.getBuffer()[b / 8] & (0x80 >> (b % 8))) s += (s.empty() ? "" : ",") + std::to_string(b);
    return s.empty() ? "-" : s;
}

// Prints one line per fact, each opening with a keyword that pyViews() splits on. Reasons are
// sorted by bit number because python holds them as an unordered set. For a relative name a
// one-RDN Name is encoded and its first two octets are dropped, leaving the SET; that holds while
// the Name has a one-octet length, so rel_dn in the configuration has to stay short.
const char* kPyView = R"PY(
import sys
from cryptography import x509

BITS = {"keyCompromise": 1, "cACompromise": 2, "affiliationChanged": 3, "superseded": 4,
        "cessationOfOperation": 5, "certificateHold": 6, "privilegeWithdrawn": 7, "aACompromise": 8}

def gn(n):
    if isinstance(n, x509.DNSName): return "dns:" + n.value.encode().hex()
    if isinstance(n, x509.RFC822Name): return "email:" + n.value.encode().hex()
    if isinstance(n, x509.UniformResourceIdentifier): return "uri:" + n.value.encode().hex()
    if isinstance(n, x509.IPAddress):
        v = n.value
        if hasattr(v, "netmask"): return "ip:" + (v.network_address.packed + v.netmask.packed).hex()
        return "ip:" + v.packed.hex()
    if isinstance(n, x509.DirectoryName): return "dir:" + n.value.public_bytes().hex()
    if isinstance(n, x509.RegisteredID): return "rid:" + n.value.dotted_string.replace(".", " ")
    return "other"

def names(ns):
    return ",".join(gn(n) for n in ns) if ns else "-"

for path in sys.argv[1:]:
    print("cert", path)
    c = x509.load_der_x509_certificate(open(path, "rb").read())
    for e in c.extensions:
        v = e.value
        print("ext", e.oid.dotted_string.replace(".", " "), v.public_bytes().hex())
        if isinstance(v, x509.NameConstraints):
            for n in v.permitted_subtrees or []: print("permitted", gn(n))
            for n in v.excluded_subtrees or []: print("excluded", gn(n))
        elif isinstance(v, x509.CRLDistributionPoints):
            for dp in v:
                rel = "-"
                if dp.relative_name is not None:
                    der = x509.Name([dp.relative_name]).public_bytes()
                    rel = der[2:].hex()
                reasons = ",".join(str(b) for b in sorted(BITS[r.value] for r in dp.reasons)) if dp.reasons else "-"
                print("dp", names(dp.full_name), rel, reasons, names(dp.crl_issuer))
)PY";

// What python reported for one certificate. The key of ext is the OID with blanks between its
// numbers, as in "2 5 29 30", and the value is the extension's DER in hex. The three lists hold
// names or points in the order of the encoding.
struct View {
    std::map<std::string, std::string> ext;
    std::vector<std::string> permitted, excluded, points;
};

// Handles all files in one python run and returns one View per file in the order given, so callers
// can pair results with their cases by index.
std::vector<View> pyViews(const std::vector<std::string>& files) {
    std::string out;
    EXPECT_EQ(qxtest::runPython(kPyView, files, &out), 0) << out;
    std::vector<View> views;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, 5, "cert ") == 0) {
            // A "cert" line opens a new View, and the lines after it are stored in that one until
            // the next "cert" line.
            views.emplace_back();
        } else if (views.empty()) {
            // Text ahead of the first "cert" line belongs to no certificate, and back() on an
            // empty vector would be undefined.
            continue;
        } else if (line.compare(0, 4, "ext ") == 0) {
            // The OID contains blanks itself, so the last blank is the one that separates it from
            // the hex. In "ext 2 5 29 30 3012" that blank is at position 13, and substr(4, 9)
            // yields "2 5 29 30".
            size_t sp = line.rfind(' ');
            views.back().ext[line.substr(4, sp - 4)] = line.substr(sp + 1);
        } else if (line.compare(0, 10, "permitted ") == 0) {
            views.back().permitted.push_back(line.substr(10));
        } else if (line.compare(0, 9, "excluded ") == 0) {
            views.back().excluded.push_back(line.substr(9));
        } else if (line.compare(0, 3, "dp ") == 0) {
            views.back().points.push_back(line.substr(3));
        }
    }
    EXPECT_EQ(views.size(), files.size()) << out;
    // Keeps the promise of one View per file even when python stopped early: the missing ones are
    // empty, the check above has already failed, and indexing by case stays within bounds.
    views.resize(files.size());
    return views;
}

// The section names are what the addext strings in kCases refer to: dp_full, dp_rel, dp_issuer and
// dp_all_reasons each describe one distribution point. issuer_dn serves twice, as CRL issuer of
// dp_full and as the excluded directory name of nc_mixed. Changing a value here also calls for new
// committed certificates and new literals in the tests that rebuild the extensions.
const char* kConfig = R"(
[req]
distinguished_name = dn
prompt = no
[dn]
CN = dp test
[dp_full]
fullname = URI:http://crl.example.test/a.crl, URI:ldap://ldap.example.test/cn=x
reasons = keyCompromise, CACompromise
CRLissuer = dirName:issuer_dn
[dp_rel]
relativename = rel_dn
[rel_dn]
CN = crl part
[issuer_dn]
CN = CRL Issuer
O = Test
[dp_issuer]
CRLissuer = email:crl@example.test, DNS:crl.example.test
reasons = superseded, privilegeWithdrawn, AACompromise
[dp_all_reasons]
fullname = URI:http://all.test/
reasons = keyCompromise, CACompromise, affiliationChanged, superseded, cessationOfOperation, certificateHold, privilegeWithdrawn, AACompromise
)";

// The name doubles as the file name of the committed certificate and as the key for view(); addext
// is passed to openssl unchanged.
struct ExtCase {
    const char* name;
    const char* addext;
};

// The order matters, since s_views and the fresh certificates are matched to the cases by
// position. nc_mixed interleaves permitted and excluded entries on purpose: the encoding gathers
// them into two lists, four permitted (DNS, email, URI, RID) and three excluded (IPv4, IPv6,
// directory name), each in the order written.
const ExtCase kCases[] = {
    {"nc_mixed",
     "nameConstraints=critical,permitted;DNS:example.test,permitted;email:.example.test,excluded;IP:10.0.0.0/"
     "255.0.0.0,excluded;IP:2001:db8::/ffff:ffff::,permitted;URI:.example.test,excluded;dirName:issuer_dn,"
     "permitted;RID:1.2.3.4"},
    {"nc_excluded_only", "nameConstraints=excluded;DNS:bad.test,excluded;email:bad@mail.test"},
    {"nc_permitted_only", "nameConstraints=permitted;IP:192.168.0.0/255.255.0.0"},
    {"dp_uri", "crlDistributionPoints=URI:http://simple.test/x.crl"},
    {"dp_several", "crlDistributionPoints=URI:http://simple.test/x.crl,dp_full,dp_rel,dp_issuer"},
    {"dp_all_reasons", "crlDistributionPoints=dp_all_reasons"},
};

// The committed certificate of a case (made by data/make_extcerts.sh with the
// same configuration; the extensions are what the tests read, the key is not).
std::string committedFile(const ExtCase& c) { return std::string(QX_TEST_DATA_DIR) + "/extcerts/" + c.name + ".der"; }

// A certificate of a case made now by openssl, with a fresh key.
std::string makeWithOpenssl(const qxtest::TempDir& dir, const ExtCase& c) {
    // Written again for each case, as is the key file k.pem; the certificate alone has a name of
    // its own, so the results of several cases can stand side by side in one directory.
    qxtest::writeFile(dir.file("d.cnf"), std::string(kConfig));
    std::string out, file = dir.file(std::string(c.name) + ".der");
    // The addext text is quoted because it contains semicolons, which a shell would take as
    // command separators. The option -nodes leaves the key unencrypted, so openssl does not stop
    // to ask for a passphrase.
    EXPECT_EQ(qxtest::openssl("req -x509 -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " +
                                  dir.file("k.pem") + " -config " + dir.file("d.cnf") + " -addext " +
                                  qxtest::shq(c.addext) + " -outform DER -out " + file,
                              &out),
              0)
        << out;
    return file;
}

// The extensions of the committed certificates as python reads them.
class ExtensionsFromOpenssl : public ::testing::Test {
protected:
    // Python is started once for the whole suite rather than once per test. The result is on the
    // heap, shared through s_views and freed after the last test.
    static void SetUpTestSuite() {
        std::vector<std::string> files;
        for (const auto& c : kCases) files.push_back(committedFile(c));
        s_views = new std::vector<View>(pyViews(files));
    }
    static void TearDownTestSuite() {
        delete s_views;
        s_views = nullptr;
    }
    // Finds the View at the position the name has in kCases. A name that is not there gets an
    // empty View, so a misspelled case shows up as an empty extension value instead of an invalid
    // index. The reference is not const because the tests read ext with operator[], which inserts
    // an empty entry for a missing OID.
    static View& view(const char* name) {
        for (size_t i = 0; i < sizeof(kCases) / sizeof(kCases[0]); ++i)
            if (std::string(kCases[i].name) == name) return (*s_views)[i];
        static View none;
        return none;
    }
    static std::vector<View>* s_views;
};

std::vector<View>* ExtensionsFromOpenssl::s_views = nullptr;

// openssl today writes the extensions of every case exactly as in the
// committed certificates.
TEST_F(ExtensionsFromOpenssl, CommittedCertificatesMatchFreshOnes) {
    // Key and signature are new on each run, so whole certificates cannot be compared; the name
    // constraints (2 5 29 30) and distribution points (2 5 29 31) can. For a case that has just
    // one of the two, the other compares as empty against empty.
    qxtest::TempDir dir;
    std::vector<std::string> files;
    for (const auto& c : kCases) files.push_back(makeWithOpenssl(dir, c));
    std::vector<View> fresh = pyViews(files);
    for (size_t i = 0; i < fresh.size(); ++i) {
        for (const char* oid : {"2 5 29 30", "2 5 29 31"})
            EXPECT_EQ(fresh[i].ext[oid], (*s_views)[i].ext[oid]) << kCases[i].name << " " << oid;
        EXPECT_EQ(fresh[i].permitted, (*s_views)[i].permitted) << kCases[i].name;
        EXPECT_EQ(fresh[i].excluded, (*s_views)[i].excluded) << kCases[i].name;
        EXPECT_EQ(fresh[i].points, (*s_views)[i].points) << kCases[i].name;
    }
}

// Decodes each element of the list into a subtree and returns the bases in python's notation. With
// copy false the subtree may keep referring to the octets at p, so the list and its input have to
// outlive it, as they do here.
std::vector<std::string> subtreeNames(RGeneralSubtrees& list, bool copy) {
    std::vector<std::string> out;
    for (int i = 0; i < list.count(); ++i) {
        unsigned char* p;
        int n;
        EXPECT_EQ(list.get(i, &p, &n), 0);
        RGeneralSubtree st;
        EXPECT_EQ(st.fromASN1Object(p, n, copy), 0) << chain(st);
        // The mask flags the optional distances, not the base. openssl writes neither of them, so
        // it must be 0, and the minimum then reads as its default 0.
        EXPECT_EQ(st.getBitMask(), 0);
        EXPECT_EQ(st.getMinimum(), 0);
        EXPECT_EQ(hexOf(st.toASN1Object()), hexOf(p, n));
        // The base is encoded again and decoded afresh by nameText(), so its encoder is checked
        // along with its decoder. The string is kept in a local because nameText() gets a bare
        // pointer into it.
        B514Q::ByteString base = st.getBase()->toASN1Object();
        out.push_back(nameText(base.getBuffer(), static_cast<int>(base.getLength())));
    }
    return out;
}

// Decodes each value twice, once copying the input and once allowed to refer to it, and expects
// the same names, mask and octets both ways.
TEST_F(ExtensionsFromOpenssl, NameConstraintsEqualPython) {
    for (const char* name : {"nc_mixed", "nc_excluded_only", "nc_permitted_only"}) {
        View& py = view(name);
        auto value = hexv(py.ext["2 5 29 30"]);
        ASSERT_FALSE(value.empty()) << name;
        for (bool copy : {true, false}) {
            RNameConstraints nc;
            ASSERT_EQ(nc.fromASN1Object(value.data(), static_cast<int>(value.size()), copy), 0) << chain(nc);
            // Bit 0 stands for the permitted list and bit 1 for the excluded one, so the expected
            // masks are 3 for nc_mixed, 2 for nc_excluded_only and 1 for nc_permitted_only.
            EXPECT_EQ(nc.getBitMask(), (py.permitted.empty() ? 0 : 1) | (py.excluded.empty() ? 0 : 2)) << name;
            if (nc.getBitMask() & 1) { EXPECT_EQ(subtreeNames(*nc.getPermittedSubtrees(), copy), py.permitted) << name; }
            if (nc.getBitMask() & 2) { EXPECT_EQ(subtreeNames(*nc.getExcludedSubtrees(), copy), py.excluded) << name; }
            // Encoded after the lists were read through the getters, so this also shows that
            // reading leaves the record's octets unchanged.
            EXPECT_EQ(hexOf(nc.toASN1Object()), qxtest::toHex(value)) << name;
        }
    }
}

// The same constraints built through the setters give openssl's octets.
TEST_F(ExtensionsFromOpenssl, NameConstraintsBuiltThroughSetters) {
    View& py = view("nc_mixed");
    auto value = hexv(py.ext["2 5 29 30"]);
    RGeneralSubtrees permitted, excluded;
    // An ASSERT_ in a lambda leaves the lambda alone, not the test. A subtree that could not be
    // added would then show up in the comparison with openssl's octets below.
    auto addSubtree = [](RGeneralSubtrees& list, RGeneralName& base) {
        RGeneralSubtree st;
        ASSERT_EQ(st.setBase(&base), 0) << chain(st);
        ASSERT_EQ(list.add(&st), 0);
    };
    {
        // One name is set anew for each entry, so every add has to take over the value it has at
        // that moment. Entries must be added in the order nc_mixed lists them within permitted and
        // within excluded, because the result is compared octet by octet.
        RGeneralName g;
        B514Q::ByteString v = bsText("example.test");
        ASSERT_EQ(g.setDNSName(v), 0);
        addSubtree(permitted, g);
        B514Q::ByteString e = bsText(".example.test");
        ASSERT_EQ(g.setRFC822Name(e), 0);
        addSubtree(permitted, g);
        ASSERT_EQ(g.setUniformResourceIdentifier(e), 0);
        addSubtree(permitted, g);
        ASSERT_EQ(g.setRegisteredID("1 2 3 4"), 0);
        addSubtree(permitted, g);
        B514Q::ByteString ip4 = bsHex("0a000000ff000000");
        ASSERT_EQ(g.setIPAddress(ip4), 0);
        addSubtree(excluded, g);
        B514Q::ByteString ip6 = bsHex("20010db8000000000000000000000000ffffffff000000000000000000000000");
        ASSERT_EQ(g.setIPAddress(ip6), 0);
        addSubtree(excluded, g);
        // The directory name is the last excluded entry of nc_mixed, hence back(). Moving it
        // within the case would break this line.
        std::string dirDer = py.excluded.back().substr(4);  // the python script's "dir:" DER
        B514Q::ByteString dn = bsHex(dirDer);
        RRDNSequence rdn(dn);
        // The constructor decodes its argument but cannot return a code, so success has to be read
        // from the record afterwards.
        ASSERT_EQ(rdn.getErrorCode(), 0);
        ASSERT_EQ(g.setDirectoryName(&rdn), 0);
        addSubtree(excluded, g);
    }
    RNameConstraints nc;
    ASSERT_EQ(nc.setPermittedSubtrees(&permitted), 0);
    ASSERT_EQ(nc.setExcludedSubtrees(&excluded), 0);
    EXPECT_EQ(nc.getBitMask(), 0x03);
    EXPECT_EQ(hexOf(nc.toASN1Object()), qxtest::toHex(value));

    // copying the lists of a decoded record (each carrying its [0] / [1]) into another
    RNameConstraints decoded;
    ASSERT_EQ(decoded.fromASN1Object(value.data(), static_cast<int>(value.size()), true), 0);
    RNameConstraints copy;
    // The lists cross over on purpose. The excluded list was read under [1] and now has to be
    // written under [0]; a tag that travelled with it would make the octets differ from those of
    // swapped, whose lists were built by setters.
    ASSERT_EQ(copy.setPermittedSubtrees(decoded.getExcludedSubtrees()), 0);
    ASSERT_EQ(copy.setExcludedSubtrees(decoded.getPermittedSubtrees()), 0);
    EXPECT_EQ(copy.getPermittedSubtrees()->count(), 3);
    EXPECT_EQ(copy.getExcludedSubtrees()->count(), 4);
    RNameConstraints swapped;
    ASSERT_EQ(swapped.setPermittedSubtrees(&excluded), 0);
    ASSERT_EQ(swapped.setExcludedSubtrees(&permitted), 0);
    EXPECT_EQ(hexOf(copy.toASN1Object()), hexOf(swapped.toASN1Object()));
}

// Builds the same four fields as a "dp" line of the python script: full name, relative name,
// reasons and CRL issuer, with "-" for an absent one. A point with one URI and nothing else reads
// "uri:... - - -".
std::string pointText(const unsigned char* p, int n, bool copy) {
    RDistributionPoint dp;
    EXPECT_EQ(dp.fromASN1Object(p, n, copy), 0) << chain(dp);
    std::string full = "-", rel = "-", reasons = "-", issuer = "-";
    // The mask has bit 0 for the name, bit 1 for the reasons and bit 2 for the CRL issuer. Full
    // name and relative name are alternatives of one choice, so at least one of the first two
    // fields stays "-".
    if (dp.getBitMask() & 0x01) {
        RDistributionPointName* name = dp.getDistributionPoint();
        if (name->getBitMask() == RDistributionPointName::CHOICE_FULL_NAME) full = namesText(*name->getFullName());
        if (name->getBitMask() == RDistributionPointName::CHOICE_RELATIVE_NAME)
            rel = hexOf(name->getNameRelativeToCRLIssuer()->toASN1Object());
    }
    if (dp.getBitMask() & 0x02) {
        B514Q::ByteString octets;
        // Starts at a value no BIT STRING can have, so a getter that forgot to set the count would
        // be noticed.
        int unused = -1;
        EXPECT_EQ(dp.getReasons(&octets, &unused), 0);
        reasons = reasonBits(octets, unused);
    }
    if (dp.getBitMask() & 0x04) issuer = namesText(*dp.getCRLIssuer());
    // Stays behind the reading of the fields: encoding a point puts context tags on the records
    // nested in it, whereas the relative name above has to come out as a plain SET to equal
    // python's text.
    EXPECT_EQ(hexOf(dp.toASN1Object()), hexOf(p, n));
    return full + " " + rel + " " + reasons + " " + issuer;
}

// The list hands out its points as raw octets and pointText() decodes each of them. Comparing the
// whole vectors covers the number and the order of the points as well as their content.
TEST_F(ExtensionsFromOpenssl, DistributionPointsEqualPython) {
    for (const char* name : {"dp_uri", "dp_several", "dp_all_reasons"}) {
        View& py = view(name);
        auto value = hexv(py.ext["2 5 29 31"]);
        ASSERT_FALSE(value.empty()) << name;
        for (bool copy : {true, false}) {
            RCRLDistPointsSyntax list;
            ASSERT_EQ(list.fromASN1Object(value.data(), static_cast<int>(value.size()), copy), 0) << chain(list);
            std::vector<std::string> ours;
            for (int i = 0; i < list.count(); ++i) {
                unsigned char* p;
                int n;
                ASSERT_EQ(list.get(i, &p, &n), 0);
                ours.push_back(pointText(p, n, copy));
            }
            EXPECT_EQ(ours, py.points) << name;
            EXPECT_EQ(hexOf(list.toASN1Object()), qxtest::toHex(value));
        }
    }
}

// dp_several rebuilt through the setters gives openssl's octets.
TEST_F(ExtensionsFromOpenssl, DistributionPointsBuiltThroughSetters) {
    View& py = view("dp_several");
    auto value = hexv(py.ext["2 5 29 31"]);
    // The four blocks below add the points in the order dp_several names them. The records local
    // to a block are gone when the list is encoded at the end, so add() has to have taken the
    // octets over.
    RCRLDistPointsSyntax list;
    RGeneralName g;
    {
        RGeneralNames full;
        B514Q::ByteString u = bsText("http://simple.test/x.crl");
        ASSERT_EQ(g.setUniformResourceIdentifier(u), 0);
        ASSERT_EQ(full.add(&g), 0);
        RDistributionPointName name;
        ASSERT_EQ(name.setFullName(&full), 0);
        RDistributionPoint dp;
        ASSERT_EQ(dp.setDistributionPoint(&name), 0);
        ASSERT_EQ(list.add(&dp), 0);
    }
    {
        RGeneralNames full;
        // Both URIs go into a single full name, as in dp_full: alternative places for the same
        // CRL, not two distribution points.
        for (const char* u : {"http://crl.example.test/a.crl", "ldap://ldap.example.test/cn=x"}) {
            B514Q::ByteString b = bsText(u);
            ASSERT_EQ(g.setUniformResourceIdentifier(b), 0);
            ASSERT_EQ(full.add(&g), 0);
        }
        RDistributionPointName name;
        ASSERT_EQ(name.setFullName(&full), 0);
        RDistributionPoint dp;
        ASSERT_EQ(dp.setDistributionPoint(&name), 0);
        ASSERT_EQ(dp.setReasons(bsHex("60")), 0);  // keyCompromise, cACompromise
        RGeneralNames issuer;
        RRDNSequence rdn;
        // the issuer name as openssl wrote it, taken from the DER python printed
        std::string points = py.points[1];
        // The second point reads "uri:...,uri:... 1,2 dir:..." after its empty relative name. The
        // issuer is the last field and a single name, so everything behind "dir:" is its DER.
        std::string dirDer = points.substr(points.find("dir:") + 4);
        B514Q::ByteString der = bsHex(dirDer);
        ASSERT_EQ(rdn.fromASN1Object(der), 0);
        ASSERT_EQ(g.setDirectoryName(&rdn), 0);
        ASSERT_EQ(issuer.add(&g), 0);
        ASSERT_EQ(dp.setCRLIssuer(&issuer), 0);
        EXPECT_EQ(dp.getBitMask(), 0x07);
        ASSERT_EQ(list.add(&dp), 0);
    }
    {
        // The third point reads "- 31... - -". Dropping the first two characters skips the empty
        // full name, and cutting at the next blank leaves the hex of the relative name's SET.
        std::string rel = py.points[2].substr(2);
        rel = rel.substr(0, rel.find(' '));
        B514Q::ByteString relDer = bsHex(rel);
        RRelativeDistinguishedName rdn(relDer);
        ASSERT_EQ(rdn.getErrorCode(), 0);
        RDistributionPointName name;
        ASSERT_EQ(name.setNameRelativeToCRLIssuer(&rdn), 0);
        EXPECT_EQ(name.getBitMask(), RDistributionPointName::CHOICE_RELATIVE_NAME);
        RDistributionPoint dp;
        ASSERT_EQ(dp.setDistributionPoint(&name), 0);
        ASSERT_EQ(list.add(&dp), 0);
    }
    {
        RGeneralNames issuer;
        B514Q::ByteString e = bsText("crl@example.test"), d = bsText("crl.example.test");
        ASSERT_EQ(g.setRFC822Name(e), 0);
        ASSERT_EQ(issuer.add(&g), 0);
        ASSERT_EQ(g.setDNSName(d), 0);
        ASSERT_EQ(issuer.add(&g), 0);
        RDistributionPoint dp;
        ASSERT_EQ(dp.setReasons(bsHex("0980")), 0);  // superseded, privilegeWithdrawn, aACompromise
        // dp_issuer in the configuration lists the issuer before the reasons, and here the calls
        // run the other way round. The octets agree regardless, because the record writes its
        // components in tag order, [1] before [2].
        ASSERT_EQ(dp.setCRLIssuer(&issuer), 0);
        ASSERT_EQ(list.add(&dp), 0);
    }
    EXPECT_EQ(hexOf(list.toASN1Object()), qxtest::toHex(value));
}

// ---- edge cases ---------------------------------------------------------------

TEST(RNameConstraints, FormsAndMasks) {
    // { [1] { { dNSName "a" } } }
    struct Case {
        const char* hex;
        int mask;
        // Expected list lengths, compared only when the mask says that the list is present.
        int permitted, excluded;
        bool reencodes;
    } cases[] = {
        {"3007 a105 3003 820161", 0x02, 0, 1, true},
        {"3000", 0, 0, 0, true},
        {"300c a00a 3003 820161 3003 820162", 0x01, 2, 0, true},
        {"300e a005 3003 820161 a105 3003 820162", 0x03, 1, 1, true},
        // [1] before [0]: [0] is not found at component 0, [1] is taken there
        {"300e a105 3003 820161 a005 3003 820162", 0x02, 0, 1, false},
        // something unknown first: nothing behind it is looked at
        {"3009 0500 a105 3003 820161", 0, 0, 0, false},
    };
    for (const auto& c : cases) {
        auto d = hexv(c.hex);
        for (bool copy : {true, false}) {
            RNameConstraints nc;
            ASSERT_EQ(nc.fromASN1Object(d.data(), static_cast<int>(d.size()), copy), 0) << c.hex << chain(nc);
            EXPECT_EQ(nc.getBitMask(), c.mask) << c.hex;
            if (c.mask & 1) { EXPECT_EQ(nc.getPermittedSubtrees()->count(), c.permitted); }
            if (c.mask & 2) { EXPECT_EQ(nc.getExcludedSubtrees()->count(), c.excluded); }
            // Left out for inputs with a component the decoder passed over: the record does not
            // hold it, so it cannot write it back.
            if (c.reencodes) { EXPECT_EQ(hexOf(nc.toASN1Object()), qxtest::toHex(d)) << c.hex; }
        }
    }
    // a fresh record has empty lists and writes an empty SEQUENCE
    RNameConstraints fresh;
    EXPECT_EQ(fresh.getPermittedSubtrees()->count(), 0);
    EXPECT_EQ(hexOf(fresh.toASN1Object()), "3000");

    // a permitted list written EXPLICIT is read as IMPLICIT: one element, the whole inner SEQUENCE
    auto d = hexv("300b a009 3007 3005 820161 8000");
    RNameConstraints nc;
    ASSERT_EQ(nc.fromASN1Object(d.data(), static_cast<int>(d.size()), true), 0);
    // The [0] is taken as the list's own tag, so its content 30 07 ... counts as one subtree.
    // Inside it stands 30 05 where the base, a GeneralName, should be, and this shows only when
    // the element is decoded.
    ASSERT_EQ(nc.getPermittedSubtrees()->count(), 1);
    unsigned char* p;
    int n;
    ASSERT_EQ(nc.getPermittedSubtrees()->get(0, &p, &n), 0);
    RGeneralSubtree st;
    EXPECT_EQ(st.fromASN1Object(p, n, true), 4);  // its first component, a SEQUENCE, is no GeneralName

    struct Bad {
        const char* hex;
        // The code names the step that failed: 1 for the outer SEQUENCE, 3 for the permitted list
        // and 5 for the excluded one. The trail repeats the code behind the name of the component.
        int code;
        const char* inChain;
    } bad[] = {
        {"0400", 1, "-asnSeq(1)"},
        {"3004 a002 0d00", 3, "-m_permittedSubtrees(3)"},
        {"3004 a102 0d00", 5, "-m_excludedSubtrees(5)"},
    };
    for (const auto& b : bad) {
        auto x = hexv(b.hex);
        RNameConstraints r;
        EXPECT_EQ(r.fromASN1Object(x.data(), static_cast<int>(x.size()), true), b.code) << b.hex << chain(r);
        EXPECT_TRUE(has(chain(r), b.inChain)) << chain(r);
    }
}

TEST(RGeneralSubtree, DistancesAndForms) {
    struct Case {
        const char* hex;
        // 0 for success, otherwise the step that failed: 2 for a SEQUENCE without components, 4
        // for a base that is no GeneralName, 6 for the minimum and 8 for the maximum. In the last
        // two inputs the distance claims 5 octets and none follow.
        int code;
        int mask;
        // An absent minimum reads as 0, its default. The -99 only fills the column where there is
        // no maximum and is not compared.
        long minimum, maximum;
    } cases[] = {
        {"3003 820161", 0, 0, 0, -99},
        {"3006 820161 800100", 0, 0x01, 0, -99},
        {"3006 820161 810105", 0, 0x02, 0, 5},
        {"3009 820161 800102 810105", 0, 0x03, 2, 5},
        {"3008 820161 a103020107", 0, 0x02, 0, 7},    // constructed [1] around an INTEGER
        {"3008 820161 a003020103", 0, 0x01, 3, -99},  // constructed [0]
        {"3000", 2, 0, 0, 0},
        {"3002 0500", 4, 0, 0, 0},
        {"3005 820161 8005", 6, 0, 0, 0},
        {"3005 820161 8105", 8, 0, 0, 0},
    };
    for (const auto& c : cases) {
        auto d = hexv(c.hex);
        for (bool copy : {true, false}) {
            RGeneralSubtree st;
            int rc = st.fromASN1Object(d.data(), static_cast<int>(d.size()), copy);
            EXPECT_EQ(rc, c.code) << c.hex << " " << chain(st);
            if (rc != 0) {
                if (c.code == 2) { EXPECT_TRUE(has(chain(st), "At least 1 component is required.")); }
                continue;
            }
            EXPECT_EQ(st.getBitMask(), c.mask) << c.hex;
            EXPECT_EQ(st.getMinimum(), c.minimum) << c.hex;
            if (c.mask & 2) { EXPECT_EQ(st.getMaximum(), c.maximum) << c.hex; }
            // Distances come back in the form they were read in, primitive 80 or constructed a0
            // around an INTEGER. A minimum of 0 that was present in the input is written again
            // too, although it equals the default.
            EXPECT_EQ(hexOf(st.toASN1Object()), qxtest::toHex(d)) << c.hex;
        }
    }
    RGeneralSubtree s;
    RGeneralName g;
    B514Q::ByteString a = bsText("a");
    ASSERT_EQ(g.setDNSName(a), 0);
    ASSERT_EQ(s.setBase(&g), 0);
    // An unset maximum reads as 0, the same as a maximum of 0 would; bit 1 of the mask tells the
    // two apart.
    EXPECT_EQ(s.getMaximum(), 0);
    s.setMinimum(2);
    // The setters write the constructed form: base 82 01 61 (3 octets) plus a0 03 02 01 02 (5
    // octets) make the length 08. The maximum 300 is 0x012c and needs two octets, a1 04 02 02 01
    // 2c, which raises the length to 14, or 0e.
    EXPECT_EQ(hexOf(s.toASN1Object()), "3008820161a003020102");
    s.setMaximum(300);
    EXPECT_EQ(hexOf(s.toASN1Object()), "300e820161a003020102a1040202012c");
    EXPECT_EQ(s.getMaximum(), 300);
    // a distance beyond 32 bits is reported, never read as 0
    auto big = hexv("300a 820161 80050100000000");
    RGeneralSubtree b;
    ASSERT_EQ(b.fromASN1Object(big.data(), static_cast<int>(big.size()), true), 0);
    // The octets 01 00 00 00 00 are 2 to the power of 32, whose low 32 bits are all zero, so a
    // truncating read would yield 0. Decoding accepts the value; the range is checked when the
    // getter is called, and -1 goes together with an error code on the record.
    EXPECT_EQ(b.getMinimum(), -1);
    EXPECT_EQ(b.getErrorCode(), 1);
    // lists of subtrees
    RGeneralSubtrees list;
    ASSERT_EQ(list.add(&s), 0);
    B514Q::ByteString raw = bsHex("3003820162");
    // A list accepts a finished TLV as well as a record, and get() returns it with the same
    // octets.
    ASSERT_EQ(list.add(raw), 0);
    EXPECT_EQ(list.count(), 2);
    EXPECT_EQ(hexOf(list.get(1)), "3003820162");
    RGeneralSubtree unset;
    EXPECT_EQ(list.add(&unset), 1);  // nothing chosen as base: the element does not encode
    EXPECT_EQ(list.count(), 2);
}

// Covers each optional component alone and all of them together, then the rules for reasons, where
// the setter is stricter than the decoder.
TEST(RDistributionPoint, FormsAndReasons) {
    struct Case {
        const char* hex;
        int mask;
    } cases[] = {
        {"3000", 0},
        // { [2] { dNSName "a" } }
        {"3005 a203 820161", 0x04},
        // { [0] { [0] { URI "u" } } }
        {"3007 a005 a003 860175", 0x01},
        {"3004 8102 0560", 0x02},
        {"3010 a005 a003 860175 8102 0560 a203 820161", 0x07},
        // { [0] { [1] RDN { CN=x } } }
        {"300e a00c a10a 3008 0603550403 0c0178", 0x01},
    };
    for (const auto& c : cases) {
        auto d = hexv(c.hex);
        for (bool copy : {true, false}) {
            RDistributionPoint dp;
            ASSERT_EQ(dp.fromASN1Object(d.data(), static_cast<int>(d.size()), copy), 0) << c.hex << chain(dp);
            EXPECT_EQ(dp.getBitMask(), c.mask) << c.hex;
            EXPECT_EQ(hexOf(dp.toASN1Object()), qxtest::toHex(d)) << c.hex;
            // encoded twice (the [0] the encoding gives its name stays harmless)
            EXPECT_EQ(hexOf(dp.toASN1Object()), qxtest::toHex(d)) << c.hex;
            // and decoded again into the same record
            ASSERT_EQ(dp.fromASN1Object(d.data(), static_cast<int>(d.size()), copy), 0) << c.hex << chain(dp);
            EXPECT_EQ(hexOf(dp.toASN1Object()), qxtest::toHex(d)) << c.hex;
        }
    }
    auto only = hexv("3005a203820161");
    RDistributionPoint issuerOnly;
    ASSERT_EQ(issuerOnly.fromASN1Object(only.data(), static_cast<int>(only.size()), true), 0);
    EXPECT_EQ(namesText(*issuerOnly.getCRLIssuer()), "dns:61");
    auto full = hexv("3007a005a003860175");
    RDistributionPoint withName;
    ASSERT_EQ(withName.fromASN1Object(full.data(), static_cast<int>(full.size()), true), 0);
    EXPECT_EQ(withName.getDistributionPoint()->getBitMask(), RDistributionPointName::CHOICE_FULL_NAME);
    EXPECT_EQ(withName.getDistributionPoint()->getFullName()->count(), 1);

    // reasons: named bits, unused-bit counts, refusal of no reason at all
    RDistributionPoint r;
    // Filled beforehand to show that asking for absent reasons returns 1, leaves the caller's
    // string alone and does not count as an error of the record.
    B514Q::ByteString octets = bsText("keep");
    int unused = -1;
    EXPECT_EQ(r.getReasons(&octets, &unused), 1);
    EXPECT_EQ(textOf(octets), "keep");
    EXPECT_EQ(r.getErrorCode(), 0);
    ASSERT_EQ(r.setReasons(bsHex("60")), 0);
    // The setter takes plain octets and works out the unused bits itself. 60 is 0110 0000, which
    // ends in five zero bits, so the BIT STRING content is 05 60.
    EXPECT_EQ(hexOf(r.toASN1Object()), "3004810205" "60");
    ASSERT_EQ(r.getReasons(&octets, &unused), 0);
    EXPECT_EQ(hexOf(octets), "60");
    EXPECT_EQ(unused, 5);
    // Trailing zero octets are dropped, as DER requires for named bits: 80 00 shrinks to 80 with 7
    // unused bits.
    ASSERT_EQ(r.setReasons(bsHex("8000")), 0);
    EXPECT_EQ(hexOf(r.toASN1Object()), "3004810207" "80");
    for (const char* none : {"", "00", "0000"}) {
        // The refusal is tried on a fresh record, which must stay empty, and on r, which already
        // has reasons and must keep them.
        RDistributionPoint z;
        EXPECT_EQ(z.setReasons(bsHex(none)), 1) << none;
        EXPECT_EQ(z.getBitMask(), 0) << none;
        EXPECT_EQ(hexOf(z.toASN1Object()), "3000");
        EXPECT_EQ(r.setReasons(bsHex(none)), 1);
        EXPECT_EQ(hexOf(r.toASN1Object()), "3004810207" "80");  // left as it was
    }

    struct Bad {
        const char* hex;
        // 0 means the input is accepted: reasons without any bit set can be decoded, while
        // setReasons() refuses them. No error trail is checked for that entry.
        int code;
        const char* inChain;
    } bad[] = {
        {"0400", 1, "-asnSeq(1)"},
        {"3004 a002 3000", 4, "Any component dose not chosen."},
        {"3004 8102 0000", 0, ""},
        {"3004 a202 0d00", 8, "-m_cRLIssuer(8)"},
    };
    for (const auto& b : bad) {
        auto x = hexv(b.hex);
        RDistributionPoint dp;
        EXPECT_EQ(dp.fromASN1Object(x.data(), static_cast<int>(x.size()), true), b.code) << b.hex << chain(dp);
        if (b.code) { EXPECT_TRUE(has(chain(dp), b.inChain)) << chain(dp); }
    }
}

TEST(RDistributionPointName, ChoicesAndWrappers) {
    // The tag [1] replaces the SET identifier of the relative name, so a1 is followed directly by
    // the attribute 30 08. These octets must outlive n, which decodes them without copying.
    auto rel = hexv("a10a30080603550403 0c0178");
    RDistributionPointName n;
    ASSERT_EQ(n.fromASN1Object(rel.data(), static_cast<int>(rel.size()), false), 0) << chain(n);
    EXPECT_EQ(n.getBitMask(), RDistributionPointName::CHOICE_RELATIVE_NAME);
    EXPECT_EQ(n.getNameRelativeToCRLIssuer()->count(), 1);
    EXPECT_EQ(hexOf(n.toASN1Object()), qxtest::toHex(rel));
    // decoded again as a full name into the same record
    auto full = hexv("a003860175");
    // Deliberately the same record as before: a second decode has to replace the earlier choice
    // completely, not merely add to it.
    ASSERT_EQ(n.fromASN1Object(full.data(), static_cast<int>(full.size()), false), 0);
    EXPECT_EQ(n.getBitMask(), RDistributionPointName::CHOICE_FULL_NAME);
    EXPECT_EQ(hexOf(n.toASN1Object()), "a003860175");
    EXPECT_EQ(n.getNameRelativeToCRLIssuer()->count(), 0);  // nothing of the earlier decode stays

    auto universal = hexv("3003860175");
    RDistributionPointName u;
    // A plain SEQUENCE identifier 30 matches neither [0] nor [1], so no alternative is chosen and
    // the mask stays 0.
    EXPECT_EQ(u.fromASN1Object(universal.data(), static_cast<int>(universal.size()), true), 5);
    EXPECT_TRUE(has(chain(u), "Any component dose not chosen."));
    EXPECT_EQ(u.getBitMask(), 0);
    u.toASN1Object();
    // Encoding a name without a choice has no return code to report through. It yields an empty
    // string and sets error 3 on the record, so callers have to look at one of the two.
    EXPECT_EQ(u.getErrorCode(), 3);
    EXPECT_EQ(u.toASN1Object().getLength(), 0);
    EXPECT_TRUE(has(chain(u), "Any component does not chosen."));

    // a tag given by the parent: written and read as a constructed wrapper
    RDistributionPointName tagged;
    // Tag number 0 with the context class 0x80. A CHOICE cannot give up its own tag, since that
    // tag tells which alternative follows, so the parent's tag goes around it: a0 05 outside, a0
    // 03 for the full name inside.
    tagged.setImplicit(0, 0x80);
    auto wrapped = hexv("a005a003860175");
    ASSERT_EQ(tagged.fromASN1Object(wrapped.data(), static_cast<int>(wrapped.size()), false), 0) << chain(tagged);
    EXPECT_EQ(tagged.getBitMask(), RDistributionPointName::CHOICE_FULL_NAME);
    EXPECT_EQ(hexOf(tagged.toASN1Object()), "a005a003860175");
    // a deep copy from the tagged name into a point takes the name, not the wrapper
    RDistributionPoint dp;
    ASSERT_EQ(dp.setDistributionPoint(&tagged), 0) << chain(dp);
    // One wrapper around the name, as the point itself writes it. Had the tag of the source been
    // copied too, a second a0 would enclose it.
    EXPECT_EQ(hexOf(dp.toASN1Object()), "3007a005a003860175");
    // and a point's name copied into another point
    RDistributionPoint dp2;
    ASSERT_EQ(dp2.setDistributionPoint(dp.getDistributionPoint()), 0) << chain(dp2);
    EXPECT_EQ(hexOf(dp2.toASN1Object()), "3007a005a003860175");
    // a full name taken from another (encoded, hence [0]-tagged) name
    RDistributionPointName n2;
    ASSERT_EQ(n2.setFullName(dp.getDistributionPoint()->getFullName()), 0) << chain(n2);
    EXPECT_EQ(hexOf(n2.toASN1Object()), "a003860175");
    // and the CRL issuer of one point copied into another
    auto withIssuer = hexv("3005a203820161");
    RDistributionPoint src;
    ASSERT_EQ(src.fromASN1Object(withIssuer.data(), static_cast<int>(withIssuer.size()), true), 0);
    // Called for its effect alone: encoding puts the tag [2] on the issuer list, and the copy
    // below must not bring it along.
    src.toASN1Object();
    RDistributionPoint dst;
    ASSERT_EQ(dst.setCRLIssuer(src.getCRLIssuer()), 0) << chain(dst);
    EXPECT_EQ(hexOf(dst.toASN1Object()), "3005a203820161");
    RDistributionPointName none;
    // The refused name must leave the issuer already set in dst untouched, hence the mask is still
    // 0x04 afterwards.
    EXPECT_EQ(dst.setDistributionPoint(&none), 1);
    EXPECT_EQ(dst.getBitMask(), 0x04);
}

// The setters that copy a name or a list share their steps: a null argument
// and one that does not encode are refused with 1 ("data") and leave the
// record as it was; a tagged argument is copied without its tag.
TEST(NameAndListSetters, RefusedArgumentsAndTaggedCopies) {
    RDistributionPoint dp;
    RIssuingDistributionPoint idp;
    RDistributionPointName dpn;
    RNameConstraints nc;
    RDistributionPointName none;  // nothing chosen: does not encode
    RGeneralNames* noNames = nullptr;
    const struct {
        // Text expected in the record's error trail: class, setter, argument name and code. Where
        // the argument is not null but fails to encode, the entry ends after the code because no
        // null message belongs to it.
        const char* entry;
        // The record the call works on, kept beside it so that the loop can read the trail of the
        // right one.
        SETCodeBase* record;
        std::function<int()> call;
    } cases[] = {
        {"RDistributionPoint::setDistributionPoint-data(1),The argument is NULL pointer.", &dp,
         [&] { return dp.setDistributionPoint(nullptr); }},
        {"RDistributionPoint::setDistributionPoint-data(1),", &dp, [&] { return dp.setDistributionPoint(&none); }},
        {"RIssuingDistributionPoint::setDistributionPoint-data(1),The argument is NULL pointer.", &idp,
         [&] { return idp.setDistributionPoint(nullptr); }},
        {"RIssuingDistributionPoint::setDistributionPoint-data(1),", &idp,
         [&] { return idp.setDistributionPoint(&none); }},
        {"RDistributionPoint::setCRLIssuer-data(1),The argument is NULL pointer.", &dp,
         [&] { return dp.setCRLIssuer(noNames); }},
        {"RDistributionPointName::setFullName-data(1),The argument is NULL pointer.", &dpn,
         [&] { return dpn.setFullName(noNames); }},
        {"RDistributionPointName::setNameRelativeToCRLIssuer-data(1),The argument is NULL pointer.", &dpn,
         [&] { return dpn.setNameRelativeToCRLIssuer(nullptr); }},
        {"RNameConstraints::setPermittedSubtrees-data(1),The argument is NULL pointer.", &nc,
         [&] { return nc.setPermittedSubtrees(nullptr); }},
        {"RNameConstraints::setExcludedSubtrees-data(1),The argument is NULL pointer.", &nc,
         [&] { return nc.setExcludedSubtrees(nullptr); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        EXPECT_EQ(c.call(), 1);
        EXPECT_NE(chain(*c.record).find(c.entry), std::string::npos) << chain(*c.record);
    }
    EXPECT_EQ(dp.getBitMask(), 0);
    EXPECT_EQ(idp.getBitMask(), 0);
    EXPECT_EQ(nc.getBitMask(), 0);

    // A decoded point's [0] name into an issuing point, and its relative
    // name [1] into another name: the tags do not come along.
    auto der = hexv("300e" "a00ca10a3008060355040313017a");
    RDistributionPoint src;
    ASSERT_EQ(src.fromASN1Object(der.data(), static_cast<int>(der.size()), true), 0) << chain(src);
    // src holds a0 0c a1 0a 30 08 ..., a name under [0] whose choice is the relative name under
    // [1]. The issuing point writes exactly one [0] of its own around the copy.
    ASSERT_EQ(idp.setDistributionPoint(src.getDistributionPoint()), 0) << chain(idp);
    EXPECT_EQ(hexOf(idp.toASN1Object()), "300e" "a00ca10a3008060355040313017a");
    // The result is not used. Encoding leaves the tag [1] on the relative name, which makes the
    // copy below a test with a tagged argument.
    src.getDistributionPoint()->toASN1Object();
    ASSERT_EQ(dpn.setNameRelativeToCRLIssuer(src.getDistributionPoint()->getNameRelativeToCRLIssuer()), 0)
        << chain(dpn);
    EXPECT_EQ(hexOf(dpn.toASN1Object()), "a10a3008060355040313017a");
}

// Each flag has two sides: the mask tells whether the component is present, the getter which value
// it has. The tests keep them apart, as an explicit FALSE counts as present.
TEST(RIssuingDistributionPoint, FlagsReasonsAndForms) {
    struct Case {
        const char* hex;
        // The bit position equals the tag number, from [0] as 0x01 to [5] as 0x20. Reasons [3] and
        // attribute certificates [5] together give 0x08 + 0x20 = 0x28.
        int mask;
        bool user, ca, indirect, attr;
    } cases[] = {
        {"3000", 0, false, false, false, false},
        {"3003 8101ff", 0x02, true, false, false, false},
        {"3003 810101", 0x02, false, false, false, false},  // only 0xFF is TRUE
        {"3003 8201ff", 0x04, false, true, false, false},
        {"3007 83020560 8501ff", 0x28, false, false, false, true},
        {"3010 a005a003860175 8101ff 8201ff 8401ff", 0x17, true, true, true, false},
        {"3006 8401ff 8101ff", 0x10, false, false, true, false},  // out of order: [1] is not looked for again
    };
    for (const auto& c : cases) {
        auto d = hexv(c.hex);
        for (bool copy : {true, false}) {
            RIssuingDistributionPoint idp;
            ASSERT_EQ(idp.fromASN1Object(d.data(), static_cast<int>(d.size()), copy), 0) << c.hex << chain(idp);
            EXPECT_EQ(idp.getBitMask(), c.mask) << c.hex;
            EXPECT_EQ(idp.getOnlyContainsUserCerts(), c.user) << c.hex;
            EXPECT_EQ(idp.getOnlyContainsCACerts(), c.ca) << c.hex;
            EXPECT_EQ(idp.getIndirectCRL(), c.indirect) << c.hex;
            EXPECT_EQ(idp.getOnlyContainsAttributeCerts(), c.attr) << c.hex;
            // The entry with mask 0x10 is left out because its second component was passed over
            // and cannot be written back. The entry with the octet 01 does return unchanged,
            // although it reads as false.
            if (c.mask != 0x10) { EXPECT_EQ(hexOf(idp.toASN1Object()), qxtest::toHex(d)) << c.hex; }
        }
    }
    // getters still answer after the input of a copying decode is gone
    RIssuingDistributionPoint kept;
    {
        auto d = hexv("3011 a005a003860175 8101ff 83020560 8501ff");
        unsigned char* heap = new unsigned char[d.size()];
        std::copy(d.begin(), d.end(), heap);
        // Decoding with copy set must leave the record independent of this buffer, nested name and
        // reasons included, since they are read only after it has been freed.
        ASSERT_EQ(kept.fromASN1Object(heap, static_cast<int>(d.size()), true), 0);
        delete[] heap;  // any reference left into it would be a use after free
    }
    EXPECT_TRUE(kept.getOnlyContainsUserCerts());
    EXPECT_TRUE(kept.getOnlyContainsAttributeCerts());
    B514Q::ByteString octets;
    int unused = 0;
    ASSERT_EQ(kept.getReasons(&octets, &unused), 0);
    EXPECT_EQ(hexOf(octets), "60");
    EXPECT_EQ(unused, 5);
    EXPECT_EQ(kept.getDistributionPoint()->getFullName()->count(), 1);
    EXPECT_EQ(hexOf(kept.toASN1Object()), "3011a005a0038601758101ff830205608501ff");

    RIssuingDistributionPoint s;
    EXPECT_EQ(hexOf(s.toASN1Object()), "3000");
    EXPECT_EQ(s.getReasons(&octets, &unused), 1);
    // The string still held 60 from the call above. Here the getter empties it when there are no
    // reasons, whereas RDistributionPoint leaves the caller's string as it is.
    EXPECT_EQ(octets.getLength(), 0);
    s.setOnlyContainsCACerts(false);
    // Setting false differs from not setting at all: the component becomes present and is written
    // as 82 01 00, even though FALSE is the default.
    EXPECT_EQ(hexOf(s.toASN1Object()), "3003820100");
    s.setIndirectCRL(true);
    s.setOnlyContainsUserCerts(true);
    s.setOnlyContainsAttributeCerts(false);
    EXPECT_EQ(s.setReasons(bsHex("00")), 1);
    EXPECT_EQ(s.setReasons(bsHex("0180")), 0);
    // The setters ran in the order [2], [4], [1], [5], [3], yet the components come out by tag
    // number. The reasons 01 80 end in seven zero bits, giving the content 07 01 80, and the
    // lengths add up to 3 + 3 + 5 + 3 + 3 = 17, or 11 in hex.
    EXPECT_EQ(hexOf(s.toASN1Object()), "3011" "8101ff" "820100" "8303070180" "8401ff" "850100");
    EXPECT_EQ(s.getBitMask(), 0x3E);

    struct Bad {
        const char* hex;
        // Unlike in the other tables, 0 does not mean success here; it stands for an input that
        // must fail with whichever code. The other values name the step: 1 for the SEQUENCE, 4 for
        // the name and 6 for the user certificates flag.
        int code;
    } bad[] = {
        {"0400", 1}, {"3004 a002 3000", 4}, {"3003 810200", 0}, {"3004 a1020101", 6},
    };
    for (const auto& b : bad) {
        auto x = hexv(b.hex);
        RIssuingDistributionPoint idp;
        int rc = idp.fromASN1Object(x.data(), static_cast<int>(x.size()), true);
        if (b.code == 0) {
            EXPECT_NE(rc, 0) << b.hex;  // a length running past the end
        } else {
            EXPECT_EQ(rc, b.code) << b.hex << chain(idp);
        }
    }
}

TEST(RCRLDistPointsSyntax, Elements) {
    // the second point, { [1] } with an empty BIT STRING, is kept unparsed by the list
    RCRLDistPointsSyntax list;
    auto v = hexv("300d3007a005a003860175 30028100");
    // The list checks the framing of its elements, not their content: the outer length 0d covers 9
    // + 4 octets. Whether an element is a valid point is found out only when it is decoded as an
    // RDistributionPoint.
    ASSERT_EQ(list.fromASN1Object(v.data(), static_cast<int>(v.size()), true), 0) << chain(list);
    EXPECT_EQ(list.count(), 2);
    EXPECT_EQ(hexOf(list.get(1)), "30028100");
    // With two elements, index 2 is one past the end. The getter returns a string rather than a
    // code, so the failure has to be read from the list's error code.
    list.get(2);
    EXPECT_EQ(list.getErrorCode(), 2);
    RDistributionPoint dp;
    ASSERT_EQ(dp.setReasons(bsHex("80")), 0);
    // Adding still works after the failed get() above, and the new point, whose single bit leaves
    // 7 unused, becomes element 2.
    ASSERT_EQ(list.add(&dp), 0);
    EXPECT_EQ(list.count(), 3);
    EXPECT_EQ(hexOf(list.get(2)), "3004810207" "80");
}

}  // namespace
