// ctest-shards: 4
// The certificate reader against openssl-made certificates: every field and
// extension getter equals what python3 cryptography, openssl asn1parse and
// openssl x509 read; the extension index (later occurrence wins, unknown
// extensions listed without limit); the display names; the TBSCertificate
// and its digest as received; absent extensions and missing certificates;
// hostile input (truncated, wrong tags, huge lengths, broken extensions).
#include "PCertUtil.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "CaseName.h"
#include "CertFixtures.h"
#include "ErrorChain.h"
#include "ProcessTestUtil.h"
#include "RAlgorithmIdentifier.h"
#include "RCertificate.h"
#include "RSubjectPublicKeyInfo.h"
#include "RTBSCertificate.h"

namespace {

using qxcert::certBs;
using qxcert::certBytes;
using qxproc::bsHex;
using qxproc::bsOf;
using qxproc::hexOf;
using qxproc::str;

// --------------------------------------------------------- fields, by cert

class CertFields : public ::testing::TestWithParam<std::string> {};

// Runs the whole reader over one certificate: a single parse, then the fields, then the extensions
// by position. The values come from the outside readers, so a fixture can be replaced without
// editing expectations here.
TEST_P(CertFields, EqualOutsideReaders) {
    const std::string name = GetParam();
    const qxcert::CertView view = qxcert::viewOf(name);
    const auto ossl = qxcert::opensslView(name);
    B514Q::ByteString der = certBs(name);
    PCertUtil u;
    // ASSERT, since after a failed parse each comparison below would only repeat the same failure.
    ASSERT_EQ(u.parseCertificate(der), 0) << str(u.getErrorInfo());

    EXPECT_EQ(std::to_string(u.getVersion()), view.field("version"));
    EXPECT_EQ(hexOf(u.getSerialNumber(true)), view.field("serial"));
    EXPECT_EQ(std::to_string(u.getValidityBefore()), view.field("notbefore"));
    EXPECT_EQ(std::to_string(u.getValidityAfter()), view.field("notafter"));
    // The same two times a second time, now against openssl's own date text, so a mistake shared
    // by one outside reader and this code would still show.
    EXPECT_EQ(qxcert::opensslDate(u.getValidityBefore()), ossl.at("notBefore"));
    EXPECT_EQ(qxcert::opensslDate(u.getValidityAfter()), ossl.at("notAfter"));
    EXPECT_EQ(hexOf(u.getSubject()), view.field("subject"));
    EXPECT_EQ(hexOf(u.getIssuer()), view.field("issuer"));
    EXPECT_EQ(str(u.getSubjectDN()), view.field("subjectdn"));
    EXPECT_EQ(str(u.getIssuerDN()), view.field("issuerdn"));
    EXPECT_EQ(hexOf(u.getSubjectPublicKeyInfo()), view.field("spki"));
    // An empty field means the outside reader offers no value to compare with, so the getter is
    // left out for that certificate.
    if (!view.field("pubkey").empty()) {
        EXPECT_EQ(hexOf(u.getSubjectPublicKey()), view.field("pubkey"));
    }
    B514Q::ByteString sigName;
    // Two results at once: the returned OID from the certificate's outer signatureAlgorithm and,
    // through the pointer, its display name. The name is checked in Algorithms, not here.
    EXPECT_EQ(str(u.getCertSignatureAlgorithmValue(&sigName)), view.field("sigoid"));
    EXPECT_EQ(str(u.getSignature()), view.field("sigoid"));  // the TBSCertificate's copy
    // The signature bits. In this class getSignature returns the algorithm OID inside the
    // TBSCertificate, while the method of the same name in PCertUtil2 returns these bits; they
    // must not be swapped.
    EXPECT_EQ(hexOf(u.getCertSignatureValue()), view.field("signature"));
    EXPECT_EQ(hexOf(u.getCertToBeSigned()), view.field("tbs"));
    EXPECT_EQ(u.getErrorCode(), 0) << str(u.getErrorInfo());

    // Extensions, by position, against asn1parse.
    ASSERT_EQ(u.getExtensionCnt(), static_cast<int>(view.ext.size()));
    // The count was asserted equal just before, so view.ext and the reader can share one index.
    // Positions follow the order in the certificate and start at 0.
    for (size_t i = 0; i < view.ext.size(); ++i) {
        const int pos = static_cast<int>(i);
        EXPECT_EQ(str(u.getExtensionID(pos)), view.ext[i].oid) << pos;
        EXPECT_EQ(hexOf(u.getExtensionValue(pos)), view.ext[i].value) << pos;
        EXPECT_EQ(hexOf(u.getExtension(pos)), view.ext[i].tlv) << pos;
        // Preset to the opposite of the expected flag, so a getter that returns 0 without writing
        // fails the comparison below.
        bool critical = !view.ext[i].critical;
        EXPECT_EQ(u.getExtensionCritical(pos, &critical), 0);
        EXPECT_EQ(critical, view.ext[i].critical) << pos;
        // ... and against cryptography's reading of the same extension (which
        // writes an explicitText of certificatePolicies as UTF8String again
        // whatever its type was).
        const std::string py = view.field("ext " + view.ext[i].oid);
        // This entry is keyed by OID, so for a certificate with a repeated extension it cannot say
        // which occurrence it describes, and the comparison is skipped. Its text is the critical
        // flag, a blank and the value in hex: a critical extension with value 030205e0 reads as 1
        // 030205e0.
        if (!py.empty() && view.field("duplicate").empty() && view.ext[i].oid != "2 5 29 32") {
            EXPECT_EQ(py, std::string(view.ext[i].critical ? "1 " : "0 ") + view.ext[i].value) << view.ext[i].oid;
        }
    }
    // A certificate without extensions answers 0x1000. Code 1 is kept for having no certificate at
    // all, as BeforeAnyParse shows.
    if (view.ext.empty()) {
        u.getExtensions();
        EXPECT_EQ(u.getErrorCode(), 0x1000);
    } else {
        EXPECT_EQ(hexOf(u.getExtensions()), view.extensionsTlv);
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, CertFields, ::testing::ValuesIn(qxcert::allCerts()),
                         [](const ::testing::TestParamInfo<std::string>& i) { return qxtest::nameOf(i.param); });

// ------------------------------------------------ the known-extension index

using ValueGetter = std::function<B514Q::ByteString&(PCertUtil&)>;

// One row for each getter that returns an extension's value unchanged. The same row drives the
// case where the extension is present and the case where it is absent.
struct KnownCase {
    const char* name;
    const char* oid;
    ValueGetter get;
    // The label stands between the method name and the code in the error text, and ValueOrAbsent
    // searches for it in that place.
    const char* label;
    // Compared letter for letter with what the reader writes, spelling included. A change to a
    // message in the reader has to be made here as well.
    const char* absent;
};

// Built on the first call and then shared. A function and not a global, so the list exists
// whenever the test registration or EveryOctetFlipAnswered asks for it.
const std::vector<KnownCase>& knownCases() {
    // Each lambda states its reference return type: without it the lambda would return a copy
    // instead of the reference that ValueGetter promises. Key usage and subject key identifier are
    // not rows, because their getters decode the value instead of returning it whole; they are
    // tested separately further down.
    static const std::vector<KnownCase> cases = {
        {"AuthorityKeyIdentifier", "2 5 29 35",
         [](PCertUtil& u) -> B514Q::ByteString& { return u.getAuthorityKeyIdentifier(); }, "m_nAuthorityKeyIdentifier",
         "AuthrityKeyIdentifier does not exist."},
        {"PrivateKeyUsagePeriod", "2 5 29 16",
         [](PCertUtil& u) -> B514Q::ByteString& { return u.getPrivateKeyUsagePeriod(); }, "m_nPrivateKeyUsagePeriod",
         "Privatekeyusageperiod does not exist."},
        {"CertPolicy", "2 5 29 32", [](PCertUtil& u) -> B514Q::ByteString& { return u.getCertPolicy(); },
         "m_nCertificatePolicies", "CertificatePolicy does not exist."},
        {"PolicyMapping", "2 5 29 33", [](PCertUtil& u) -> B514Q::ByteString& { return u.getploicyMapping(); },
         "m_nPolicyMappings", "PolicyMapping does not exist."},
        {"IssuerAltNames", "2 5 29 18", [](PCertUtil& u) -> B514Q::ByteString& { return u.getIssuerAltNames(); },
         "m_nIssuerAlterNames", "IssuerAlterNames does not exist."},
        {"SubjectAltNames", "2 5 29 17", [](PCertUtil& u) -> B514Q::ByteString& { return u.getSubjectAltNames(); },
         "m_nSubjectAlternativeNames", "SubjectAlternativeNames does not exist."},
        {"SubjectDirAttributes", "2 5 29 9",
         [](PCertUtil& u) -> B514Q::ByteString& { return u.getSubjectDirAttributes(); },
         "m_nSubjectDirectoryAttributes", "SubjectDirectoryAttributes does not exist."},
        {"BasicConstraints", "2 5 29 19", [](PCertUtil& u) -> B514Q::ByteString& { return u.getBasicConstraints(); },
         "m_nBasicConstraints", "BasicConstraints does not exist."},
        {"NameConstraints", "2 5 29 30", [](PCertUtil& u) -> B514Q::ByteString& { return u.getNameConstraints(); },
         "m_nNameConstraints", "NameConstraints dose not exist."},
        {"PolicyConstraints", "2 5 29 36", [](PCertUtil& u) -> B514Q::ByteString& { return u.getploicyConstraints(); },
         "m_nPolicyConstraints", "PolicyConstraints dose not exist."},
        {"ExtendedKeyUsage", "2 5 29 37", [](PCertUtil& u) -> B514Q::ByteString& { return u.getExtendedKeyUsage(); },
         "m_nExtendedKeyUsage", "ExtendedKeyUsage dose not exist."},
        {"CRLDistributionPoints", "2 5 29 31",
         [](PCertUtil& u) -> B514Q::ByteString& { return u.getCRLDistributionPoints(); }, "m_nCRLDistributionPoints",
         "CRLDistributionPoints dose not exist."},
        {"AuthorityInformationAccess", "1 3 6 1 5 5 7 1 1",
         [](PCertUtil& u) -> B514Q::ByteString& { return u.getAuthorityInformationAccess(); },
         "m_nAuthorityInformationAccess", "AuthorityInformationAccess dose not exist."},
        {"Procuration", "1 2 410 200004 4 1", [](PCertUtil& u) -> B514Q::ByteString& { return u.getProcuration(); },
         "m_nProcuration", "Procuration dose not exist."},
        {"DomainInformation", "2 23 43 3 1",
         [](PCertUtil& u) -> B514Q::ByteString& { return u.getDomainInformation(); }, "m_nDomainInformation",
         "DomainInformation dose not exist."},
        {"InhibitAnyPolicy", "2 5 29 54",
         [](PCertUtil& u) -> B514Q::ByteString& { return u.getInhibitAnyPolicy(nullptr); }, "m_nInhibitAnyPolicy",
         "InhibitAnyPolicy dose not exist."},
        {"FreshestCRL", "2 5 29 46", [](PCertUtil& u) -> B514Q::ByteString& { return u.getFreshestCRL(); },
         "m_nFreshestCRL", "FreshestCRL dose not exist."},
        {"SubjectInfoAccess", "1 3 6 1 5 5 7 1 11",
         [](PCertUtil& u) -> B514Q::ByteString& { return u.getSubjectInfoAccess(); }, "m_nSubjectInfoAccess",
         "SubjectInfoAccess dose not exist."},
        {"QCStatements", "1 3 6 1 5 5 7 1 3", [](PCertUtil& u) -> B514Q::ByteString& { return u.getQCStatements(); },
         "m_nQCStatements", "QCStatements dose not exist."},
        {"SubjectAnnexedInfo", "1 2 410 200012 1 2 1",
         [](PCertUtil& u) -> B514Q::ByteString& { return u.getSubjectAnnexedInfo(); }, "m_nSubjectAnnexedInfo",
         "SubjectAnnexedInfo dose not exist."},
        {"BiometricInfo", "1 3 6 1 5 5 7 1 2", [](PCertUtil& u) -> B514Q::ByteString& { return u.getBiometricInfo(); },
         "m_nBiometricInfo", "BiometricInfo dose not exist."},
    };
    return cases;
}

class KnownExtension : public ::testing::TestWithParam<KnownCase> {};

// In the certificate that carries every extension the getter returns the
// extension's value as asn1parse shows it; in a version-1 certificate it
// answers 4096 with its own member label and message.
TEST_P(KnownExtension, ValueOrAbsent) {
    // The expected value is taken from the certificate itself. Its loop has no break, so the last
    // match would stay, in line with the rule that a later occurrence wins.
    const KnownCase& c = GetParam();
    const qxcert::CertView view = qxcert::viewOf("full");
    std::string expected;
    for (const auto& e : view.ext)
        if (e.oid == c.oid) expected = e.value;
    // Guards the fixture: with an empty expectation, a getter that finds nothing would pass the
    // value comparison.
    ASSERT_FALSE(expected.empty()) << "full.der lacks " << c.oid;

    B514Q::ByteString der = certBs("full");
    // This constructor parses at once and has no return value, so getErrorCode is the way to learn
    // the outcome.
    PCertUtil u(der);
    ASSERT_EQ(u.getErrorCode(), 0) << str(u.getErrorInfo());
    EXPECT_EQ(hexOf(c.get(u)), expected);
    EXPECT_EQ(u.getErrorCode(), 0) << str(u.getErrorInfo());

    B514Q::ByteString v1 = certBs("v1");
    // A second object, so nothing from the full certificate can answer for this one.
    PCertUtil w(v1);
    ASSERT_EQ(w.getErrorCode(), 0);
    EXPECT_EQ(c.get(w).getLength(), 0);
    EXPECT_EQ(w.getErrorCode(), 0x1000);
    const std::string chain = qxtest::noLines(w.getErrorInfo());
    // 4096 is 0x1000 in decimal, the form the error text uses. Only this part of the chain is
    // searched for; the method name before it differs from row to row.
    EXPECT_NE(chain.find(std::string("-") + c.label + "(4096)," + c.absent), std::string::npos) << chain;
}

INSTANTIATE_TEST_SUITE_P(Rows, KnownExtension, ::testing::ValuesIn(knownCases()), qxtest::ByName());

// googletest finds this by the argument's type and prints the row's name in its messages instead
// of the raw bytes of the struct.
void PrintTo(const KnownCase& c, std::ostream* os) { *os << c.name; }

// Every getter of a version-1 certificate without extensions answers 4096.
TEST(CertReader, VersionOneHasNoExtensions) {
    B514Q::ByteString der = certBs("v1");
    PCertUtil u(der);
    ASSERT_EQ(u.getErrorCode(), 0);
    // The encoded version number: 0 stands for version 1, and 2 for version 3.
    EXPECT_EQ(u.getVersion(), 0);
    EXPECT_EQ(u.getExtensionCnt(), 0);
    EXPECT_EQ(u.getExtraExtensionCnt(), 0);
    // Values no getter would plausibly produce. They are checked again below to show that a
    // failing call leaves its output argument alone.
    int n = -5;
    bool b = true;
    long t = -5;
    EXPECT_EQ(u.getcertPolicyCNT(&n), 0x1000);
    EXPECT_EQ(u.getSubjectDirAttribute_CNT(&n), 0x1000);
    EXPECT_EQ(u.getPriKeyUsagePeriod_After(&t), 0x1000);
    EXPECT_EQ(u.getPriKeyUsagePeriod_Before(&t), 0x1000);
    EXPECT_EQ(u.getBasicConstraints_cA(&b), 0x1000);
    // The getter for this single field words its message differently from getBasicConstraints,
    // whose text in the table above says does not. Both spellings are pinned.
    EXPECT_NE(str(u.getErrorInfo()).find("BasicConstraints dose not exist."), std::string::npos);
    EXPECT_EQ(u.getBasicConstraints_pathLenConstraint(&n), 0x1000);
    EXPECT_EQ(n, -5);
    EXPECT_EQ(t, -5);
    EXPECT_TRUE(b);
    // Returns a value rather than a code, so the outcome has to be read from getErrorCode.
    u.get_KeyUsage_value(&n);
    EXPECT_EQ(u.getErrorCode(), 0x1000);
    EXPECT_NE(str(u.getErrorInfo()).find("-m_nKeyUsage(4096),nKeyUsage does not exist."), std::string::npos);
    u.get_SubjectKeyIdentifier_value();
    EXPECT_EQ(u.getErrorCode(), 0x1000);
    EXPECT_NE(str(u.getErrorInfo()).find("-m_nSubjectKeyIdentifier(4096),SubjectKeyIdentifier does not exist."),
              std::string::npos);
    u.getPolicyIdentifier(0);
    EXPECT_EQ(u.getErrorCode(), 0x1000);
    u.getSubjectDirAttribute_Type(0);
    EXPECT_EQ(u.getErrorCode(), 0x1000);
    u.getExtensionValue(0);
    // Access by position fails differently from access by type: position 0 of an empty list is a
    // bad position, code 1, not an absent extension, 0x1000.
    EXPECT_EQ(u.getErrorCode(), 1);
}

// The decoding getters read the values of full.der as cryptography does.
TEST(CertReader, DecodedExtensionValues) {
    B514Q::ByteString der = certBs("full");
    PCertUtil u(der);
    ASSERT_EQ(u.getErrorCode(), 0) << str(u.getErrorInfo());

    std::string out;
    // Prints one key=value line for each decoded value. Key usage is rebuilt as one octet, the
    // first named bit being 0x80, so the first three bits give 80 + 40 + 20 = e0. The two bits
    // after crl_sign are not read: cryptography raises an error for them when key_agreement is not
    // set. OIDs get blanks in place of dots to match the reader's form.
    const char* script = R"PY(
import sys, datetime
from cryptography import x509
c = x509.load_der_x509_certificate(open(sys.argv[1], "rb").read())
ski = c.extensions.get_extension_for_class(x509.SubjectKeyIdentifier).value
print("ski=" + ski.digest.hex())
ku = c.extensions.get_extension_for_class(x509.KeyUsage).value
bits = [ku.digital_signature, ku.content_commitment, ku.key_encipherment, ku.data_encipherment,
        ku.key_agreement, ku.key_cert_sign, ku.crl_sign]
print("ku=%02x" % sum(0x80 >> i for i, s in enumerate(bits) if s))
pol = c.extensions.get_extension_for_class(x509.CertificatePolicies).value
print("policies=" + ",".join(p.policy_identifier.dotted_string.replace(".", " ") for p in pol))
print("skip=%d" % c.extensions.get_extension_for_class(x509.InhibitAnyPolicy).value.skip_certs)
bc = c.extensions.get_extension_for_class(x509.BasicConstraints).value
print("ca=%d" % bc.ca)
)PY";
    // The certificate path reaches the script as its first argument. On failure the collected
    // output is shown.
    ASSERT_EQ(qxtest::runPython(script, {qxcert::certPath("full")}, &out), 0) << out;
    std::map<std::string, std::string> py;
    // Splits at the first equals sign. A key the script did not print reads as an empty string
    // from the map, so it would fail the comparison with a real value.
    for (const auto& l : qxtest::linesOf(out)) py[l.substr(0, l.find('='))] = l.substr(l.find('=') + 1);

    EXPECT_EQ(hexOf(u.get_SubjectKeyIdentifier_value()), py["ski"]);
    int unused = -1;
    // Returns only the octets of the bits; the number of unused bits at the end goes out through
    // the pointer.
    EXPECT_EQ(hexOf(u.get_KeyUsage_value(&unused)), py["ku"]);
    EXPECT_EQ(unused, 5);  // three named bits: 1110 0000

    int count = 0;
    ASSERT_EQ(u.getcertPolicyCNT(&count), 0);
    std::string policies;
    // Joins the OIDs with commas in certificate order, the way the script prints them, so a wrong
    // order fails as well.
    for (int i = 0; i < count; ++i) policies += (i ? "," : "") + str(u.getPolicyIdentifier(i));
    EXPECT_EQ(policies, py["policies"]);
    // Valid positions run from 0 to count - 1. The extension is there but has no such entry, hence
    // code 3 and an empty result instead of 0x1000.
    EXPECT_EQ(u.getPolicyIdentifier(count).getLength(), 0);
    EXPECT_EQ(u.getErrorCode(), 3);
    EXPECT_NE(qxtest::noLines(u.getErrorInfo()).find("PCertUtil::getPolicyIdentifier-certificatePolicies(3)"),
              std::string::npos)
        << str(u.getErrorInfo());
    u.getPolicyIdentifier(-1);
    EXPECT_EQ(u.getErrorCode(), 3);

    int skip = -1;
    // With a pointer the getter also decodes the number; the table above passes nullptr and takes
    // only the value.
    u.getInhibitAnyPolicy(&skip);
    EXPECT_EQ(u.getErrorCode(), 0);
    EXPECT_EQ(std::to_string(skip), py["skip"]);

    // Starts at true, so an answer of false must really have been written by the getter.
    bool ca = true;
    EXPECT_EQ(u.getBasicConstraints_cA(&ca), 0);
    EXPECT_EQ(ca ? "1" : "0", py["ca"]);
    int pathLen = -7;
    // The extension exists but lacks this optional field. The code is 0x1000 as for a missing
    // extension, so the label basicConstraints, in place of m_nBasicConstraints, is what tells the
    // two cases apart.
    EXPECT_EQ(u.getBasicConstraints_pathLenConstraint(&pathLen), 0x1000);
    EXPECT_NE(qxtest::noLines(u.getErrorInfo()).find("-basicConstraints(4096),pathLenConstraint dose not exist."),
              std::string::npos);
    EXPECT_EQ(pathLen, -7);

    // subjectDirectoryAttributes as written by make_certs.sh: dateOfBirth,
    // countryOfCitizenship.
    int attrs = 0;
    // ASSERT, because the calls below rely on positions 0 and 1 being there.
    ASSERT_EQ(u.getSubjectDirAttribute_CNT(&attrs), 0);
    EXPECT_EQ(attrs, 2);
    EXPECT_EQ(str(u.getSubjectDirAttribute_Type(0)), "1 3 6 1 5 5 7 9 1");
    EXPECT_EQ(str(u.getSubjectDirAttribute_Type(1)), "1 3 6 1 5 5 7 9 4");
    // The attribute value comes with its header: tag 13 for PrintableString, length 2, then the
    // two characters.
    EXPECT_EQ(hexOf(u.getSubjectDirAttribute_Value(1)), "13024b52");
    // substr(2) steps over the tag and the single length octet, leaving the 15 characters of the
    // time.
    EXPECT_EQ(str(u.getSubjectDirAttribute_Value(0)).substr(2), "19800101000000Z");
    u.getSubjectDirAttribute_Type(2);
    // Position 2 is one past the last attribute: code 3, as for the policies.
    EXPECT_EQ(u.getErrorCode(), 3);

    // privateKeyUsagePeriod [0] 20240101000000Z, [1] 20260630120000Z.
    long before = 0, after = 0;
    EXPECT_EQ(u.getPriKeyUsagePeriod_Before(&before), 0) << str(u.getErrorInfo());
    EXPECT_EQ(u.getPriKeyUsagePeriod_After(&after), 0) << str(u.getErrorInfo());
    // Seconds since 1970 in UTC: 1704067200 is 1 January 2024, 00:00. The second time, 30 June
    // 2026, 12:00, lies 912 days and 43200 seconds later: 1704067200 + 78796800 - 43200 + 0 is not
    // needed to follow it, 1782820800 is the value.
    EXPECT_EQ(before, 1704067200L);
    EXPECT_EQ(after, 1782820800L);
}

TEST(CertReader, CaBasicConstraints) {
    B514Q::ByteString der = certBs("ca");
    PCertUtil u(der);
    // Both variables start at values the certificate does not carry, so the expected true and 2
    // must come from the getters.
    bool ca = false;
    int pathLen = -1;
    EXPECT_EQ(u.getBasicConstraints_cA(&ca), 0);
    EXPECT_TRUE(ca);
    EXPECT_EQ(u.getBasicConstraints_pathLenConstraint(&pathLen), 0);
    EXPECT_EQ(pathLen, 2);
}

// Of two subjectAltName extensions the later one is indexed.
TEST(CertReader, LaterOccurrenceWins) {
    const qxcert::CertView view = qxcert::viewOf("twosan");
    // The fixture has to hold exactly the two extensions of one type, otherwise the test says
    // nothing about order.
    ASSERT_EQ(view.ext.size(), 2u);
    ASSERT_EQ(view.ext[0].oid, "2 5 29 17");
    ASSERT_EQ(view.ext[1].oid, "2 5 29 17");
    B514Q::ByteString der = certBs("twosan");
    PCertUtil u(der);
    ASSERT_EQ(u.getErrorCode(), 0);
    // The opposite of PCertUtil2::getExtensionValue, which returns the first of the two. Code that
    // moves from one class to the other gets another value for such a certificate.
    EXPECT_EQ(hexOf(u.getSubjectAltNames()), view.ext[1].value);
    // If both values were equal, the choice between them could not be seen.
    EXPECT_NE(view.ext[0].value, view.ext[1].value);
}

// Twelve extensions of no known type, one critical: all listed in order.
TEST(CertReader, UnknownExtensionsAllListed) {
    const qxcert::CertView view = qxcert::viewOf("unknown");
    B514Q::ByteString der = certBs("unknown");
    PCertUtil u(der);
    ASSERT_EQ(u.getErrorCode(), 0) << str(u.getErrorInfo());
    std::vector<int> expected;
    // Collects the positions of the unknown extensions as the outside reader sees them. The
    // compared prefix ends in a blank, so an OID like 1 2 3 45 would not be taken.
    for (size_t i = 0; i < view.ext.size(); ++i)
        if (view.ext[i].oid.compare(0, 8, "1 2 3 4 ") == 0) expected.push_back(static_cast<int>(i));
    ASSERT_EQ(expected.size(), 12u);
    ASSERT_EQ(u.getExtraExtensionCnt(), 12);
    for (int i = 0; i < 12; ++i) {
        // Translates the running number among the unknown extensions into the position in the
        // whole list, which is what getExtensionID and the other getters by position take. The two
        // differ as soon as a known extension stands in front.
        const int pos = u.getExtIndex(i);
        EXPECT_EQ(pos, expected[static_cast<size_t>(i)]);
        // The last arc starts at 1, so number 0 is 1 2 3 4 1 and number 11 is 1 2 3 4 12.
        EXPECT_EQ(str(u.getExtensionID(pos)), "1 2 3 4 " + std::to_string(i + 1));
        bool critical = false;
        EXPECT_EQ(u.getExtensionCritical(pos, &critical), 0);
        // Only the third one, 1 2 3 4 3, is marked critical.
        EXPECT_EQ(critical, i == 2);
    }
    // Numbers past either end give -1, which the getters by position refuse in turn.
    EXPECT_EQ(u.getExtIndex(12), -1);
    EXPECT_EQ(u.getExtIndex(-1), -1);
    // Known ones beside them are still indexed.
    int unused = 0;
    EXPECT_EQ(hexOf(u.get_KeyUsage_value(&unused)), "80");
    // One named bit: 80 is 1000 0000, which leaves seven bits unused.
    EXPECT_EQ(unused, 7);
    // Positions outside the list.
    u.getExtensionValue(u.getExtensionCnt());
    // The count itself is the first position past the end. Too large, negative and far outside all
    // answer 1.
    EXPECT_EQ(u.getErrorCode(), 1);
    u.getExtensionID(-1);
    EXPECT_EQ(u.getErrorCode(), 1);
    bool critical = true;
    EXPECT_EQ(u.getExtensionCritical(99, &critical), 1);
    // The preset true has to survive, since a refused position writes nothing.
    EXPECT_TRUE(critical);
    u.getExtension(-3);
    EXPECT_EQ(u.getErrorCode(), 1);
}

// Serial numbers: the sign octet kept or dropped (0x00 only).
TEST(CertReader, SerialNumberSignOctet) {
    // Only a leading 00 is dropped, so ff7f comes back whole even with false; PCertUtil2 would
    // return 7f. A single 00 stays, because dropping it would leave no octet, and 01 has no sign
    // octet to lose.
    struct Row {
        const char* cert;
        const char* keep;
        const char* drop;
    } rows[] = {{"full", "008f12", "8f12"}, {"unknown", "ff7f", "ff7f"}, {"v1", "00", "00"}, {"ca", "01", "01"}};
    for (const Row& r : rows) {
        B514Q::ByteString der = certBs(r.cert);
        PCertUtil u(der);
        EXPECT_EQ(hexOf(u.getSerialNumber(true)), r.keep) << r.cert;
        EXPECT_EQ(hexOf(u.getSerialNumber(false)), r.drop) << r.cert;
    }
}

// --------------------------------------------------------- names and hashes

struct AlgCase {
    // Serves as the test's name and as the name of the certificate to load.
    const char* name;
    const char* keyName;
    const char* keyOid;
    const char* keyParams;  // hex, "" when absent
    const char* sigName;
    // 0 when the digest was made, 3 when no hash could be derived from the signature algorithm, 4
    // when the hash has a name but is not supported.
    int hashCode;  // result code of getCertTBSCertificateHash
    // For code 3 this holds the text the variable had before the call, because the getter leaves
    // it untouched. For code 4 the name is already written.
    const char* hashName;
    const char* hashOid;
    const char* pyDigest;  // key of the python digest, "" for none
};

class Algorithms : public ::testing::TestWithParam<AlgCase> {};
void PrintTo(const AlgCase& c, std::ostream* os) { *os << c.name; }

TEST_P(Algorithms, NamesAndTbsHash) {
    const AlgCase& c = GetParam();
    const qxcert::CertView view = qxcert::viewOf(c.name);
    B514Q::ByteString der = certBs(c.name);
    PCertUtil u(der);
    ASSERT_EQ(u.getErrorCode(), 0) << str(u.getErrorInfo());
    // Both start with content, so the getter has to empty params for a key without parameters; for
    // ed25519 the expected text is empty.
    B514Q::ByteString oid("x"), params("x");
    EXPECT_EQ(str(u.getSubjectPublicKeyAlgorithm(&oid, &params)), c.keyName);
    EXPECT_EQ(u.getErrorCode(), 0);
    EXPECT_EQ(str(oid), c.keyOid);
    // Parameters come as complete ASN.1: 0500 is NULL, and the ecPublicKey row shows an OID with
    // its tag 06 and length 08.
    EXPECT_EQ(hexOf(params), c.keyParams);
    B514Q::ByteString sigName;
    EXPECT_EQ(str(u.getCertSignatureAlgorithmValue(&sigName)), view.field("sigoid"));
    EXPECT_EQ(str(sigName), c.sigName);
    EXPECT_EQ(u.getErrorCode(), 0);

    B514Q::ByteString digest, hashName("unchanged");
    // Three results: the hash's OID as the return value, the digest and the hash's display name
    // through the arguments. hashName starts with a marker so that an untouched name can be
    // recognised.
    B514Q::ByteString& result = u.getCertTBSCertificateHash(digest, hashName);
    EXPECT_EQ(u.getErrorCode(), c.hashCode) << str(u.getErrorInfo());
    EXPECT_EQ(str(hashName), c.hashName);
    // The returned OID is compared only on success. After a failure the test asks for an empty
    // digest, so a caller does not pick up a stale one.
    if (c.hashCode == 0) {
        EXPECT_EQ(str(result), c.hashOid);
        EXPECT_EQ(hexOf(digest), view.field(c.pyDigest));
    } else {
        EXPECT_EQ(digest.getLength(), 0);
    }
    // Codes 4 and 3 differ in their messages too: the first names the hash it cannot compute, the
    // second says the algorithm is unknown.
    if (c.hashCode == 4) {
        EXPECT_NE(str(u.getErrorInfo()).find(std::string("The ") + c.hashName + " hash algorithm is not supported."),
                  std::string::npos);
    }
    if (c.hashCode == 3) {
        EXPECT_NE(qxtest::noLines(u.getErrorInfo()).find("-bsAlg(3),Unknown AlgorithmIdentifier."), std::string::npos);
    }
}

// The pss row ends in code 3 because RSASSA-PSS names its hash in the algorithm parameters, not in
// the OID, and the reader maps from the OID. ed25519 has no separate hash to name either. sha384
// is the row where the name is known and the digest is still refused. An OID without a display
// name is shown as the OID followed by a note.
const AlgCase kAlgCases[] = {
    {"full", "rsaEncryption", "1 2 840 113549 1 1 1", "0500", "sha256 With RSAEncryption", 0, "SHA256",
     "2 16 840 1 101 3 4 2 1", "tbs_sha256"},
    {"sha1", "rsaEncryption", "1 2 840 113549 1 1 1", "0500", "sha1 With RSAEncryption", 0, "SHA1", "1 3 14 3 2 26",
     "tbs_sha1"},
    {"sha512", "rsaEncryption", "1 2 840 113549 1 1 1", "0500", "sha512 With RSAEncryption", 0, "SHA512",
     "2 16 840 1 101 3 4 2 3", "tbs_sha512"},
    {"sha384", "rsaEncryption", "1 2 840 113549 1 1 1", "0500", "sha384 With RSAEncryption", 4, "SHA384", "", ""},
    {"pss", "rsaEncryption", "1 2 840 113549 1 1 1", "0500", "1 2 840 113549 1 1 10 : Unknown AlgorithmIdentifier", 3,
     "unchanged", "", ""},
    {"ecself", "ecPublicKey", "1 2 840 10045 2 1", "06082a8648ce3d030107", "ECDSA with SHA256", 0, "SHA256",
     "2 16 840 1 101 3 4 2 1", "tbs_sha256"},
    {"ed25519", "1 3 101 112 : UnKnown Subject Algorithm", "1 3 101 112", "",
     "1 3 101 112 : Unknown AlgorithmIdentifier", 3, "unchanged", "", ""},
};

INSTANTIATE_TEST_SUITE_P(Signatures, Algorithms, ::testing::ValuesIn(kAlgCases), qxtest::ByName());

// A certificate record re-labelled with another outer signature algorithm.
B514Q::ByteString withSignatureAlgorithm(const std::string& cert, const char* oid) {
    // Decodes the certificate, exchanges only the outer algorithm and encodes it again. The
    // TBSCertificate is not touched, so digests known for the original still apply. The signature
    // no longer fits its algorithm, which does not matter here because the tests using this only
    // read the certificate.
    B514Q::ByteString der = certBs(cert);
    RCertificate c;
    // EXPECT and not ASSERT: the ASSERT macros return without a value and do not compile in a
    // function that returns one.
    EXPECT_EQ(c.fromASN1Object(der), 0);
    RAlgorithmIdentifier alg;
    EXPECT_EQ(alg.setAlgorithm(oid, false), 0);
    EXPECT_EQ(c.setSignatureAlgorithm(&alg), 0);
    // Encoded while alg is still alive, so it makes no difference whether the record copied it or
    // only points to it.
    return c.toASN1Object();
}

// A certificate record whose SubjectPublicKeyInfo names another algorithm.
B514Q::ByteString withKeyAlgorithm(const std::string& cert, const char* oid) {
    // Works on decoded copies of the nested parts: certificate, then TBSCertificate, then
    // SubjectPublicKeyInfo.
    B514Q::ByteString der = certBs(cert);
    RCertificate c;
    EXPECT_EQ(c.fromASN1Object(der), 0);
    RTBSCertificate tbs;
    EXPECT_EQ(tbs.fromASN1Object(c.getTBSCertificate()->toASN1Object()), 0);
    RSubjectPublicKeyInfo spki;
    EXPECT_EQ(spki.fromASN1Object(tbs.getSubjectPublicKeyInfo()->toASN1Object()), 0);
    RAlgorithmIdentifier alg;
    EXPECT_EQ(alg.setAlgorithm(oid, false), 0);
    // Put back from the inside out: algorithm into key info, key info into TBSCertificate, that
    // into the certificate. Each part is complete before the next one takes it.
    EXPECT_EQ(spki.setAlgorithm(&alg), 0);
    EXPECT_EQ(tbs.setSubjectPublicKeyInfo(&spki), 0);
    EXPECT_EQ(c.setTBSCertificate(&tbs), 0);
    return c.toASN1Object();
}

TEST(CertReader, KeyAlgorithmNames) {
    // Two different OIDs share the name ecPublicKey, so the name alone does not identify the
    // algorithm; the OID is checked beside it. The last row shows the text for an OID that has no
    // name.
    struct Row {
        const char* oid;
        const char* name;
    } rows[] = {
        {"1 2 840 113549 1 1 1", "rsaEncryption"}, {"1 2 840 10045 2 1", "ecPublicKey"},
        {"1 2 410 200004 1 100 2 1", "ecPublicKey"}, {"1 2 840 10040 4 1", "dsa"},
        {"1 2 840 10046 2 1", "dhpublicnumber"},   {"1 2 410 200004 1 1", "kcdsa"},
        {"1 2 410 200004 1 21", "kcdsa1"},         {"1 2 3 4", "1 2 3 4 : UnKnown Subject Algorithm"},
    };
    for (const Row& r : rows) {
        // Only the OID is exchanged; the key octets are still those of the full certificate. The
        // name therefore has to come from the OID and not from the key.
        B514Q::ByteString der = withKeyAlgorithm("full", r.oid);
        PCertUtil u(der);
        ASSERT_EQ(u.getErrorCode(), 0) << r.oid;
        B514Q::ByteString oid;
        // nullptr for the parameters is allowed when only the OID and the name are wanted.
        EXPECT_EQ(str(u.getSubjectPublicKeyAlgorithm(&oid, nullptr)), r.name);
        EXPECT_EQ(str(oid), r.oid);
        EXPECT_EQ(u.getErrorCode(), 0);
    }
}

// The national signature algorithms: names, and KCDSA1 with HAS-160 (no
// hash of its own in the mapping) refused with 3; the HAS-160 ones digest
// with the engine's HAS-160.
TEST(CertReader, NationalSignatureNames) {
    // The code and the hash name belong together: with 0 the digest is made, with 4 the name is
    // set but the digest refused, with 3 the name stays as it was, here empty because hashName
    // starts empty.
    struct Row {
        const char* oid;
        const char* name;
        int code;
        const char* hashName;
    } rows[] = {
        {"1 2 410 200004 1 22", "KCDSA1 With HAS160", 3, ""},
        {"1 2 410 200004 1 8", "KCDSA With HAS160", 0, "HAS160"},
        {"1 2 410 200004 1 20", "RSA With HAS160", 0, "HAS160"},
        {"1 2 410 200004 1 9", "KCDSA With SHA1", 0, "SHA1"},
        {"1 2 410 200004 1 23", "KCDSA1 With SHA1", 0, "SHA1"},
        {"1 2 410 200004 1 38", "KCDSA1 With SHA256", 0, "SHA256"},
        {"1 2 840 113549 1 1 4", "md5 With RSAEncryption", 0, "MD5"},
        {"1 2 840 113549 1 1 2", "md2 With RSAEncryption", 4, "MD2"},
        {"1 2 840 113549 1 1 3", "md4 With RSAEncryption", 4, "MD4"},
        {"1 2 840 10040 4 3", "DSA with Sha1", 0, "SHA1"},
        {"1 2 840 10045 4 1", "ECDSA with SHA1", 0, "SHA1"},
    };
    // One view serves all rows, since re-labelling leaves the TBSCertificate and so its digests
    // unchanged.
    const qxcert::CertView view = qxcert::viewOf("full");
    for (const Row& r : rows) {
        B514Q::ByteString der = withSignatureAlgorithm("full", r.oid);
        PCertUtil u(der);
        ASSERT_EQ(u.getErrorCode(), 0) << r.oid;
        B514Q::ByteString name;
        EXPECT_EQ(str(u.getCertSignatureAlgorithmValue(&name)), r.oid);
        EXPECT_EQ(str(name), r.name);
        B514Q::ByteString digest, hashName;
        u.getCertTBSCertificateHash(digest, hashName);
        EXPECT_EQ(u.getErrorCode(), r.code) << r.oid;
        EXPECT_EQ(str(hashName), r.hashName) << r.oid;
        // The expected digest depends on the hash, not on the key algorithm, so the RSA, DSA,
        // ECDSA and KCDSA rows that use SHA1 share one value.
        if (std::string(r.hashName) == "SHA1") {
            EXPECT_EQ(hexOf(digest), view.field("tbs_sha1"));
        }
        if (std::string(r.hashName) == "MD5") {
            EXPECT_EQ(hexOf(digest), view.field("tbs_md5"));
        }
        if (std::string(r.hashName) == "HAS160") {
            // No outside value is at hand for HAS-160, so only the size is checked: 160 bits are
            // 20 octets.
            EXPECT_EQ(digest.getLength(), 20);
        }
    }
}

// A TBSCertificate in BER (a length in more octets than needed): the
// to-be-signed octets and their digest are the received ones, which a
// re-encoding would change.
TEST(CertReader, TbsAsReceived) {
    // Builds the same certificate with one length written less tightly, then asks the reader for
    // the octets and the digest of that exact form. A reader that decoded the TBSCertificate and
    // encoded it afresh would return the shorter form and a different digest.
    std::vector<uint8_t> der = certBytes("full");
    // 30 82 LL LL | 30 82 TT TT ... -> the TBSCertificate length in 3 octets.
    ASSERT_EQ(der[4], 0x30);
    // The cutting below relies on a two-octet length here, announced by 82; another form would
    // shift the offsets.
    ASSERT_EQ(der[5], 0x82);
    // The outer header is kept for now; its length is corrected further down.
    std::vector<uint8_t> ber(der.begin(), der.begin() + 4);
    ber.push_back(0x30);
    ber.push_back(0x83);
    // A leading zero octet turns the two-octet length into a three-octet one of the same value: 82
    // TT TT becomes 83 00 TT TT. BER allows this, DER does not.
    ber.push_back(0x00);
    // Copying resumes at octet 6, the first of the two length octets, so they follow the inserted
    // zero.
    ber.insert(ber.end(), der.begin() + 6, der.end());
    // The content grew by one octet, so the outer length must grow as well, or the parse would be
    // refused. The 4 is the outer header, which does not count itself.
    const size_t outer = ber.size() - 4;
    ber[2] = static_cast<uint8_t>(outer >> 8);
    ber[3] = static_cast<uint8_t>(outer & 0xff);
    // The expected octets: they start behind the outer header and take the new 5-octet header (30
    // 83 00 TT TT) plus the content length read from the original. What follows, the signature
    // algorithm and the signature, stays out.
    std::vector<uint8_t> tbs(ber.begin() + 4, ber.begin() + 4 + 5 + ((der[6] << 8) | der[7]));

    qxtest::TempDir dir;
    qxtest::writeFile(dir.file("tbs"), tbs);
    std::string out;
    // With -r openssl prints the digest first on the line.
    ASSERT_EQ(qxtest::openssl("dgst -sha256 -r " + dir.file("tbs"), &out), 0) << out;
    // A SHA-256 digest has 32 octets, so 64 hex digits.
    const std::string expected = out.substr(0, 64);

    B514Q::ByteString bs = bsOf(ber);
    PCertUtil u(bs);
    ASSERT_EQ(u.getErrorCode(), 0) << str(u.getErrorInfo());
    // Compared before the digest, so a failure shows whether the octets or the hashing went wrong.
    EXPECT_EQ(hexOf(u.getCertToBeSigned()), qxtest::hexOf(tbs));
    B514Q::ByteString digest, hashName;
    EXPECT_EQ(str(u.getCertTBSCertificateHash(digest, hashName)), "2 16 840 1 101 3 4 2 1");
    EXPECT_EQ(hexOf(digest), expected);
}

// --------------------------------------------------------------- lifecycle

TEST(CertReader, BeforeAnyParse) {
    // The state of an object that was never given a certificate. Plain numbers answer with fixed
    // values, the other getters with an error code.
    PCertUtil u;
    // -1 and not 0, so no certificate can be told from a version-1 one. PCertUtil2::getVersion
    // answers 0 here.
    EXPECT_EQ(u.getVersion(), -1);
    // 0 is also a valid time, the start of 1970, so this result alone does not prove that a
    // certificate is missing.
    EXPECT_EQ(u.getValidityAfter(), 0);
    EXPECT_EQ(u.getValidityBefore(), 0);
    EXPECT_EQ(u.getExtensionCnt(), 0);
    EXPECT_EQ(u.getSubjectDN().getLength(), 0);
    EXPECT_EQ(u.getErrorCode(), 1);
    EXPECT_EQ(qxtest::noLines(u.getErrorInfo()),
              "[PCertUtil.cpp:L]PCertUtil::getSubjectDN-m_pTBSCert(1),The m_pTBSCert is NULL.");
    u.getCertSignatureValue();
    // The message depends on the part the getter needs: this one reads the outer certificate,
    // getSubjectDN the TBSCertificate.
    EXPECT_EQ(qxtest::noLines(u.getErrorInfo()),
              "[PCertUtil.cpp:L]PCertUtil::getCertSignatureValue-m_pCert(1),First, use parseCertificate");
    B514Q::ByteString d, n;
    u.getCertTBSCertificateHash(d, n);
    EXPECT_EQ(u.getErrorCode(), 1);
    u.getCertToBeSigned();
    EXPECT_EQ(u.getErrorCode(), 1);
    u.getSubjectAltNames();
    // The getters for known extensions only consult the index, which is empty, so a missing
    // certificate looks like a missing extension. getExtensions below does report 1.
    EXPECT_EQ(u.getErrorCode(), 0x1000);
    u.getExtensions();
    EXPECT_EQ(u.getErrorCode(), 1);
}

// A failed parse after a good one leaves no certificate: the field getters
// say so and every extension reads absent, also those the first one had.
TEST(CertReader, FailedParseForgetsTheCertificate) {
    B514Q::ByteString full = certBs("full");
    PCertUtil u(full);
    ASSERT_EQ(u.getErrorCode(), 0);
    // Makes sure the first certificate has an extension that could be left behind.
    ASSERT_GT(u.getSubjectAltNames().getLength(), 0);
    B514Q::ByteString junk = bsHex("300302 0101");
    // A failed parse does not fall back to the earlier certificate, in contrast to
    // PCertUtil2::setCertificate. A caller that wants to keep the old one needs a second object.
    EXPECT_EQ(u.parseCertificate(junk), 3);
    EXPECT_EQ(qxtest::noLines(u.getErrorInfo()).rfind("[PCertUtil.cpp:L]PCertUtil::parseCertificate-m_pCert(3),", 0),
              0u)
        << str(u.getErrorInfo());
    // Same answer as before any parse.
    EXPECT_EQ(u.getVersion(), -1);
    EXPECT_EQ(u.getExtensionCnt(), 0);
    u.getSubjectDN();
    EXPECT_EQ(u.getErrorCode(), 1);
    EXPECT_NE(str(u.getErrorInfo()).find("The m_pTBSCert is NULL."), std::string::npos);
    u.getSubjectAltNames();
    // The index has to be cleared together with the certificate; a remaining entry would point at
    // an extension that is gone.
    EXPECT_EQ(u.getErrorCode(), 0x1000);
    int unused = 0;
    u.get_KeyUsage_value(&unused);
    EXPECT_EQ(u.getErrorCode(), 0x1000);
    u.getCertSignatureValue();
    EXPECT_EQ(u.getErrorCode(), 1);
    // ... and a good parse afterwards answers again.
    B514Q::ByteString ca = certBs("ca");
    EXPECT_EQ(u.parseCertificate(ca), 0);
    // The ca certificate has no subjectAltName. Together with the basic constraints below this
    // shows an index built anew and not one mixed with the first certificate's.
    EXPECT_EQ(u.getSubjectAltNames().getLength(), 0);
    EXPECT_EQ(u.getErrorCode(), 0x1000);
    EXPECT_GT(u.getBasicConstraints().getLength(), 0);
}

TEST(CertReader, DnOfAGivenName) {
    const qxcert::CertView view = qxcert::viewOf("full");
    // getDN works on the name it is given and needs no parsed certificate, so the object stays
    // empty.
    PCertUtil u;
    B514Q::ByteString name = bsHex(view.field("subject")), text;
    EXPECT_EQ(u.getDN(name, &text), 0);
    EXPECT_EQ(str(text), view.field("subjectdn"));
    // An OCTET STRING, which is no Name.
    B514Q::ByteString junk = bsHex("0403010203");
    EXPECT_EQ(u.getDN(junk, &text), 1);
    // The text of the successful call is still there: a refused name does not touch the output.
    EXPECT_EQ(str(text), view.field("subjectdn"));
}

// --------------------------------------------------------- hostile input

// A broken Extension inside an otherwise sound certificate: the parse
// answers 8, the certificate stays, the extensions before it are indexed.
TEST(CertReader, BrokenExtensionStopsTheIndex) {
    const qxcert::CertView view = qxcert::viewOf("full");
    std::vector<uint8_t> der = certBytes("full");
    // The extnValue OCTET STRING of the third extension becomes a UTF8String.
    const std::string third = view.ext[2].tlv;
    // The search runs over hex digits, so positions found here count two for each octet and must
    // be halved before they index der.
    const std::string hex = qxtest::hexOf(der);
    // Finds the whole extension first. A search for its value alone could hit an equal run of
    // octets elsewhere.
    const size_t at = hex.find(third);
    ASSERT_NE(at, std::string::npos);
    const std::string value = view.ext[2].value;
    const size_t valueAt = hex.find(value, at);
    ASSERT_NE(valueAt, std::string::npos);
    // Two octets back from the value: one for the length, one for the tag.
    const size_t tagAt = (valueAt / 2) - 2;  // the value's length fits one octet
    // Confirms that the computed place really holds an OCTET STRING tag before it is changed.
    ASSERT_EQ(der[tagAt], 0x04);
    // Only the tag changes. All lengths stay right, so the certificate around it remains well
    // formed and the fault is confined to this extension.
    der[tagAt] = 0x0c;

    B514Q::ByteString bs = bsOf(der);
    PCertUtil u;
    // 8 is not like 3: the parse reports an error, yet the certificate is kept and the fields
    // below can be read. A caller that treats each non-zero result as no certificate would be too
    // strict, one that ignores it would miss the incomplete index.
    EXPECT_EQ(u.parseCertificate(bs), 8);
    EXPECT_NE(qxtest::noLines(u.getErrorInfo()).find("PCertUtil::parseCertificate-extension(8)"), std::string::npos);
    EXPECT_EQ(u.getVersion(), 2);
    EXPECT_EQ(hexOf(u.getSubject()), view.field("subject"));
    EXPECT_GT(u.getBasicConstraints().getLength(), 0);  // position 0
    int unused = 0;
    EXPECT_GT(u.get_KeyUsage_value(&unused).getLength(), 0);  // position 1
    // Indexing stopped at position 2, so this type reads as absent although the position itself
    // still has an entry.
    u.getSubjectAltNames();
    EXPECT_EQ(u.getErrorCode(), 0x1000);
    u.getExtensionValue(2);
    // The position exists but its extension cannot be decoded: code 2, whereas a position outside
    // the list gives 1.
    EXPECT_EQ(u.getErrorCode(), 2);
}

// The input is kept as hex text, so a case can be put together from pieces of a good certificate.
struct HostileCase {
    const char* name;
    std::string hex;
};

class Hostile : public ::testing::TestWithParam<HostileCase> {};
void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

// 3 means that no certificate came out at all, so the version goes back to -1 and a field getter
// reports 1.
TEST_P(Hostile, RefusedWithThree) {
    B514Q::ByteString bs = bsHex(GetParam().hex);
    PCertUtil u;
    EXPECT_EQ(u.parseCertificate(bs), 3);
    EXPECT_EQ(u.getVersion(), -1);
    u.getSubjectPublicKey();
    EXPECT_EQ(u.getErrorCode(), 1);
}

std::vector<HostileCase> hostileCases() {
    // The first 8 hex digits are the outer header: tag, 82 and two length octets. Cases that
    // replace the header continue from digit 8, where the TBSCertificate starts.
    const std::string full = qxtest::hexOf(certBytes("full"));
    // Length cases: 84 ffffffff claims 4294967295 octets, which must not overflow an offset or
    // lead to a huge allocation; 07ff claims 2047. The five-octet form, 85 00 00 00 07 48, stands
    // for 1864 and is refused although the number itself is small. 80 opens an indefinite length
    // that nothing closes. The tag cases put 31, a SET, in place of the SEQUENCE 30, once outside
    // and once at the TBSCertificate. One surplus octet behind a whole certificate is refused too.
    return {
        {"empty", ""},
        {"one_octet", "30"},
        {"huge_length", "3084ffffffff" + full.substr(8)},
        {"length_past_end", "308207ff" + full.substr(8)},
        {"five_length_octets", "30850000000748" + full.substr(8)},
        {"wrong_outer_tag", "31" + full.substr(2)},
        {"tbs_not_sequence", full.substr(0, 8) + "31" + full.substr(10)},
        {"trailing_octet", full + "00"},
        {"indefinite_unterminated", "3080" + full.substr(8)},
        {"two_components", "3006300130000300"},
        {"integer", "020101"},
    };
}

INSTANTIATE_TEST_SUITE_P(Inputs, Hostile, ::testing::ValuesIn(hostileCases()), qxtest::ByName());

// Every prefix of a certificate is refused, and every getter then answers
// without a certificate.
TEST(CertReader, EveryTruncationRefused) {
    const std::vector<uint8_t> der = certBytes("full");
    // One object for all prefixes, so each failed parse also has to leave it fit for the next.
    PCertUtil u;
    // Starts with the empty input and ends one octet short of the whole certificate, which would
    // be accepted.
    for (size_t n = 0; n < der.size(); ++n) {
        B514Q::ByteString bs = bsOf(std::vector<uint8_t>(der.begin(), der.begin() + static_cast<long>(n)));
        ASSERT_NE(u.parseCertificate(bs), 0) << n;
        ASSERT_EQ(u.getVersion(), -1) << n;
    }
}

// Every single-octet change: the parse may accept or refuse, and every
// getter answers without reading outside the input (run under the
// sanitizers).
TEST(CertReader, EveryOctetFlipAnswered) {
    const std::vector<uint8_t> der = certBytes("full");
    for (size_t i = 0; i < der.size(); ++i) {
        std::vector<uint8_t> v = der;
        // Odd positions lose or gain their top bit, even ones their lowest. On a length octet the
        // first can switch between short and long form, the second moves the length by one.
        v[i] ^= (i % 2) ? 0x80 : 0x01;
        B514Q::ByteString bs = bsOf(v);
        // A new object for each change, so a problem belongs to this one input alone.
        PCertUtil u;
        const int rc = u.parseCertificate(bs);
        // The only results allowed: accepted, no certificate, or kept with a broken extension.
        ASSERT_TRUE(rc == 0 || rc == 3 || rc == 8) << i << " " << rc;
        // The getters run whatever the parse answered, since each must cope with all three states.
        // Their results are not compared; what counts is that they return without reading outside
        // the input.
        for (const KnownCase& c : knownCases()) c.get(u);
        int n = 0;
        bool b = false;
        long t = 0;
        u.get_KeyUsage_value(&n);
        u.get_SubjectKeyIdentifier_value();
        u.getcertPolicyCNT(&n);
        u.getPolicyIdentifier(0);
        u.getSubjectDirAttribute_Type(0);
        u.getSubjectDirAttribute_Value(0);
        u.getBasicConstraints_cA(&b);
        u.getBasicConstraints_pathLenConstraint(&n);
        u.getPriKeyUsagePeriod_After(&t);
        u.getInhibitAnyPolicy(&n);
        u.getSubjectDN();
        u.getIssuerDN();
        u.getSubjectPublicKeyInfo();
        u.getSerialNumber(false);
        B514Q::ByteString x, y;
        u.getCertTBSCertificateHash(x, y);
        u.getExtensions();
        // Goes through all listed positions, including any whose extension cannot be decoded.
        // Without a certificate the count is 0 and the loop does nothing.
        for (int p = 0; p < u.getExtensionCnt(); ++p) u.getExtensionValue(p);
    }
}

}  // namespace
