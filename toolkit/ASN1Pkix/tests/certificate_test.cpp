// ctest-shards: 4
// Certificates made by the openssl command line (v1 and v3, serials of 1 to 20
// octets, times past 2049, RSA, RSA-PSS, EC and Ed25519 keys, and each common
// extension): the kept original equals the file, the DER re-encodes byte for
// byte, and every getter equals what python3-cryptography (and, for the public
// key info, `openssl asn1parse`) reads from the same file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "CaseName.h"
#include "ASN1BitString.h"
#include "ASN1OctetString.h"
#include "Asn1Parse.h"
#include "RAccessDescription.h"
#include "RAuthorityInfoAccessSyntax.h"
#include "RAuthorityKeyIdentifier.h"
#include "RBasicConstraints.h"
#include "RCertificate.h"
#include "RCertificates.h"
#include "RExtKeyUsageSyntax.h"
#include "RExtension.h"
#include "RExtensions.h"
#include "RGeneralName.h"
#include "RGeneralNames.h"
#include "RPCaPubs.h"
#include "RTBSCertificate.h"
#include "TestUtil.h"
#include "VectorFile.h"
#include "ByteStringHex.h"

namespace {

using qxtest::hexOf;
using qxtest::textOf;
std::string dotted(const std::string& blanks) {
    std::string s = blanks;
    for (char& c : s)
        if (c == ' ') c = '.';
    return s;
}
// The content octets of one DER TLV (its identifier and length octets skipped).
std::string contentHex(const B514Q::ByteString& tlv) {
    const unsigned char* p = tlv.getBuffer();
    long n = tlv.getLength();
    if (n < 2) return "?";
    long pos = 2;
    if (p[1] > 0x80) pos += p[1] - 0x80;
    if (pos > n) return "?";
    return qxtest::toHex(p + pos, static_cast<size_t>(n - pos));
}

struct CertCase {
    const char* name;
    const char* key;      // arguments of `req -newkey`; null for the test CA, made first
    bool selfSigned;      // signed with its own key (`x509 -req -signkey`), else by the test CA
    const char* serial;   // -set_serial
    const char* days;
    const char* section;  // extension section of the config, "" for none (v1 when self-signed)
    const char* extra;    // digest and signature options
};

const char* const kEc256 = "ec -pkeyopt ec_paramgen_curve:P-256";

const CertCase kCerts[] = {
    {"ca_root", nullptr, true, "0x0A", "3650", "v3_ca", ""},  // the test CA itself, made by the suite
    {"v1_rsa_serial1", "rsa:2048", true, "0x01", "365", "", "-sha256"},
    {"v1_ec_serial80", kEc256, true, "0x80", "365", "", ""},
    {"serial20", kEc256, false, "0x7F0102030405060708090A0B0C0D0E0F10111213", "365", "leaf", ""},
    {"serial20_highbit", kEc256, false, "0x8F02030405060708090A0B0C0D0E0F10111213", "365", "leaf", ""},
    {"serial5", kEc256, false, "0x0102030405", "365", "leaf", ""},
    {"serial_ffffffff", kEc256, false, "0xFFFFFFFF", "365", "leaf", ""},
    {"serial_7fffffff", kEc256, false, "0x7FFFFFFF", "365", "leaf", ""},
    {"notafter_2051", kEc256, false, "0x11", "9000", "leaf", ""},
    {"notafter_9966", kEc256, true, "0x12", "2900000", "leaf", ""},
    {"rsa_pss_signature", "rsa:2048", true, "0x13", "365", "leaf",
     "-sha256 -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:32"},
    {"rsa_pss_key", "rsa-pss -pkeyopt rsa_keygen_bits:2048", true, "0x14", "365", "leaf", "-sha256"},
    {"ec_p384", "ec -pkeyopt ec_paramgen_curve:P-384", true, "0x15", "365", "leaf", "-sha384"},
    {"ed25519", "ed25519", false, "0x16", "365", "leaf", ""},
    {"bc_ca_pathlen", kEc256, false, "0x17", "365", "bc_ca", ""},
    {"bc_false", kEc256, false, "0x18", "365", "bc_false", ""},
    {"keyusage_all", kEc256, false, "0x19", "365", "ku_all", ""},
    {"extkeyusage", kEc256, false, "0x1A", "365", "eku", ""},
    {"authority_info_access", kEc256, false, "0x1B", "365", "aia", ""},
    {"aki_issuer_serial", kEc256, false, "0x1C", "365", "aki_full", ""},
    {"subject_alt_names", kEc256, false, "0x1D", "365", "san", ""},
    {"other_extensions", kEc256, false, "0x1E", "365", "misc", ""},
};

const char* const kConfig = R"(
[req]
distinguished_name = dn
[dn]
[v3_ca]
basicConstraints = critical,CA:TRUE,pathlen:1
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always
[leaf]
basicConstraints = CA:FALSE
keyUsage = digitalSignature
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[bc_ca]
basicConstraints = critical,CA:TRUE,pathlen:3
[bc_false]
basicConstraints = critical,CA:FALSE
[ku_all]
keyUsage = critical,digitalSignature,nonRepudiation,keyEncipherment,dataEncipherment,keyAgreement,keyCertSign,cRLSign,encipherOnly,decipherOnly
[eku]
extendedKeyUsage = serverAuth,clientAuth,codeSigning,emailProtection,timeStamping,OCSPSigning,1.2.3.4.5.6
keyUsage = keyEncipherment,dataEncipherment
[aia]
authorityInfoAccess = OCSP;URI:http://ocsp.example.test/,caIssuers;URI:http://ca.example.test/ca.cer,caIssuers;dirName:aia_dir
[aia_dir]
C = KR
CN = Issuer Directory
[aki_full]
authorityKeyIdentifier = keyid:always,issuer:always
subjectKeyIdentifier = hash
[san]
subjectAltName = DNS:www.example.test,DNS:*.example.test,email:user@example.test,IP:10.1.2.3,IP:2001:db8::1,URI:https://example.test/x,RID:1.2.3.4.5,dirName:san_dir,otherName:1.3.6.1.4.1.311.20.2.3;UTF8:upn@example.test
[san_dir]
O = San Org
CN = San Name
[misc]
certificatePolicies = 1.2.3.4,2.5.29.32.0
crlDistributionPoints = URI:http://crl.example.test/a.crl
nameConstraints = permitted;DNS:.example.test
issuerAltName = URI:http://issuer.example.test/
policyConstraints = requireExplicitPolicy:0
inhibitAnyPolicy = 0
nsComment = "test comment"
)";

// python3-cryptography's reading of each certificate, one "key value..." line
// per fact, blocks started by "cert <file>".
const char* const kPythonView = R"PY(
import sys
from cryptography import x509
from cryptography.x509 import ExtensionOID

def mag(n):
    return n.to_bytes(max(1, (n.bit_length() + 7) // 8), 'big').hex()

def gn(g):
    if isinstance(g, x509.DNSName): return 'dns ' + g.value
    if isinstance(g, x509.RFC822Name): return 'email ' + g.value
    if isinstance(g, x509.UniformResourceIdentifier): return 'uri ' + g.value
    if isinstance(g, x509.IPAddress): return 'ip ' + g.value.packed.hex()
    if isinstance(g, x509.DirectoryName): return 'dir ' + g.value.public_bytes().hex()
    if isinstance(g, x509.RegisteredID): return 'rid ' + g.value.dotted_string
    if isinstance(g, x509.OtherName): return 'other ' + g.type_id.dotted_string + ' ' + g.value.hex()
    return 'unknown -'

for f in sys.argv[1:]:
    c = x509.load_der_x509_certificate(open(f, 'rb').read())
    print('cert', f)
    print('version', c.version.value)
    print('serial', mag(c.serial_number))
    print('serialint', c.serial_number)
    print('sigalg', c.signature_algorithm_oid.dotted_string)
    print('sig', c.signature.hex())
    print('tbs', c.tbs_certificate_bytes.hex())
    print('issuer', c.issuer.public_bytes().hex())
    print('subject', c.subject.public_bytes().hex())
    print('notbefore', int(c.not_valid_before_utc.timestamp()))
    print('notafter', int(c.not_valid_after_utc.timestamp()))
    for e in c.extensions:
        v = e.value
        raw = v.value if isinstance(v, x509.UnrecognizedExtension) else v.public_bytes()
        print('ext', e.oid.dotted_string, int(e.critical), raw.hex())
        if isinstance(v, x509.BasicConstraints):
            print('bc', int(v.ca), '-' if v.path_length is None else v.path_length)
        elif isinstance(v, x509.KeyUsage):
            bits = [v.digital_signature, v.content_commitment, v.key_encipherment, v.data_encipherment,
                    v.key_agreement, v.key_cert_sign, v.crl_sign,
                    v.encipher_only if v.key_agreement else False,
                    v.decipher_only if v.key_agreement else False]
            print('ku', ''.join('1' if b else '0' for b in bits))
        elif isinstance(v, x509.ExtendedKeyUsage):
            for u in v: print('eku', u.dotted_string)
        elif isinstance(v, x509.SubjectKeyIdentifier):
            print('ski', v.digest.hex())
        elif isinstance(v, x509.AuthorityKeyIdentifier):
            print('akikeyid', '-' if v.key_identifier is None else v.key_identifier.hex())
            for g in (v.authority_cert_issuer or []): print('akiissuer', gn(g))
            print('akiserial', '-' if v.authority_cert_serial_number is None else mag(v.authority_cert_serial_number))
        elif isinstance(v, x509.AuthorityInformationAccess):
            for a in v: print('aia', a.access_method.dotted_string, gn(a.access_location))
        elif isinstance(v, x509.SubjectAlternativeName):
            for g in v: print('san', gn(g))
    print('end')
)PY";

using Facts = std::multimap<std::string, std::string>;

struct Made {
    std::vector<uint8_t> der;
    std::string file;
    Facts facts;
};

std::string first(const Facts& f, const std::string& key) {
    auto it = f.find(key);
    return it == f.end() ? std::string("<missing>") : it->second;
}
std::vector<std::string> all(const Facts& f, const std::string& key) {
    std::vector<std::string> v;
    auto r = f.equal_range(key);
    for (auto it = r.first; it != r.second; ++it) v.push_back(it->second);
    return v;
}
std::vector<std::string> words(const std::string& s) {
    std::istringstream in(s);
    std::vector<std::string> w;
    std::string x;
    while (in >> x) w.push_back(x);
    return w;
}

// Makes the test CA and the certificates of the table (all of them, or the
// one named), then reads them with one python run (its start-up dominates
// the time otherwise).
class CertTable : public ::testing::Test {
public:
    static void makeCertificates(const char* only = nullptr) {
        s_dir = std::make_unique<qxtest::TempDir>();
        s_made.clear();
        s_error.clear();
        const qxtest::TempDir& d = *s_dir;
        qxtest::writeFile(d.file("x.cnf"), std::string(kConfig));
        qxtest::writeFile(d.file("view.py"), std::string(kPythonView));
        std::string out;
        const std::string cnf = " -config " + d.file("x.cnf");
        if (qxtest::openssl("req -x509 -newkey " + std::string(kEc256) + " -nodes -keyout " + d.file("ca.key") +
                                " -subj /C=KR/O=Test\\ CA/CN=Root -days 3650 -set_serial 0x0A -extensions v3_ca" +
                                cnf + " -out " + d.file("ca.pem"),
                            &out) != 0 ||
            qxtest::openssl("x509 -in " + d.file("ca.pem") + " -outform DER -out " + d.file("ca_root.der"), &out) != 0) {
            s_error = "CA: " + out;
            return;
        }
        std::string view = "python3 " + d.file("view.py");
        for (const CertCase& c : kCerts) {
            if (only && std::string(c.name) != only) continue;
            const std::string base = d.file(c.name);
            view += " " + qxtest::shq(base + ".der");
            if (!c.key) continue;
            if (qxtest::openssl("req -new -newkey " + std::string(c.key) + " -nodes -keyout " + base + ".key -subj " +
                                    qxtest::shq(std::string("/C=KR/O=Example/CN=") + c.name) + cnf + " -out " + base +
                                    ".csr",
                                &out) != 0) {
                s_error = std::string(c.name) + " request: " + out;
                return;
            }
            std::string args = "x509 -req -in " + base + ".csr -set_serial " + c.serial + " -days " + c.days + " " +
                               c.extra + " -outform DER -out " + base + ".der";
            args += c.selfSigned ? " -signkey " + base + ".key"
                                 : " -CA " + d.file("ca.pem") + " -CAkey " + d.file("ca.key");
            if (*c.section) args += " -extfile " + d.file("x.cnf") + " -extensions " + c.section;
            if (qxtest::openssl(args, &out) != 0) {
                s_error = std::string(c.name) + " certificate: " + out;
                return;
            }
        }
        if (qxtest::runCommand(view + " 2>&1", &out) != 0) {
            s_error = "python view: " + out;
            return;
        }
        std::istringstream in(out);
        std::string line;
        Made* cur = nullptr;
        while (std::getline(in, line)) {
            size_t sp = line.find(' ');
            std::string key = line.substr(0, sp), value = sp == std::string::npos ? "" : line.substr(sp + 1);
            if (key == "cert") {
                std::string name = value.substr(value.rfind('/') + 1);
                name = name.substr(0, name.size() - 4);
                cur = &s_made[name];
                cur->file = value;
                cur->der = qxtest::readFile(value);
            } else if (cur && key != "end") {
                cur->facts.emplace(key, value);
            }
        }
    }
    static void TearDownTestSuite() {
        s_made.clear();
        s_dir.reset();
    }

protected:
    static std::unique_ptr<qxtest::TempDir> s_dir;
    static std::map<std::string, Made> s_made;
    static std::string s_error;
};

std::unique_ptr<qxtest::TempDir> CertTable::s_dir;
std::map<std::string, Made> CertTable::s_made;
std::string CertTable::s_error;

// Every GeneralName of a list against python's "kind value..." lines.
void expectGeneralNames(RGeneralNames& names, const std::vector<std::string>& want, const std::string& what) {
    ASSERT_EQ(names.count(), static_cast<int>(want.size())) << what;
    for (int i = 0; i < names.count(); ++i) {
        B514Q::ByteString tlv = names.get(i);
        RGeneralName g;
        ASSERT_EQ(g.fromASN1Object(tlv), 0) << what << " " << i;
        std::vector<std::string> w = words(want[static_cast<size_t>(i)]);
        ASSERT_GE(w.size(), 2u);
        const std::string& kind = w[0];
        std::string got;
        int selector = 0;
        if (kind == "dns") got = textOf(g.getDNSName()), selector = RGeneralName::CHOICE_DNSNAME;
        if (kind == "email") got = textOf(g.getRFC822Name()), selector = RGeneralName::CHOICE_RFC822NAME;
        if (kind == "uri") got = textOf(g.getUniformResourceIdentifier()), selector = RGeneralName::CHOICE_URI;
        if (kind == "ip") got = hexOf(g.getIPAddress()), selector = RGeneralName::CHOICE_IPADDRESS;
        if (kind == "dir") got = contentHex(g.getDirectoryName()), selector = RGeneralName::CHOICE_DIRECTORYNAME;
        if (kind == "rid") got = dotted(textOf(g.getRegisteredID())), selector = RGeneralName::CHOICE_REGISTEREDID;
        if (kind == "other") {
            B514Q::ByteString typeId;
            B514Q::ByteString value = g.getOtherName(&typeId);
            EXPECT_EQ(dotted(textOf(typeId)), w[1]) << what;
            got = contentHex(value);
            selector = RGeneralName::CHOICE_OTHERNAME;
            w.erase(w.begin());
        }
        EXPECT_EQ(g.getErrorCode(), 0) << what << " " << kind;
        EXPECT_EQ(g.getBitMask(), selector) << what << " " << kind;
        EXPECT_EQ(got, w[1]) << what << " " << kind;
        EXPECT_EQ(hexOf(g.toASN1Object()), hexOf(tlv)) << what;
    }
}

void checkExtensions(RExtensions* exts, const Facts& facts) {
    std::vector<std::string> want = all(facts, "ext");
    ASSERT_EQ(exts->count(), static_cast<int>(want.size()));
    for (int i = 0; i < exts->count(); ++i) {
        std::vector<std::string> w = words(want[static_cast<size_t>(i)]);
        ASSERT_EQ(w.size(), 3u);
        unsigned char* p = nullptr;
        int len = 0;
        ASSERT_EQ(exts->get(i, &p, &len), 0);
        RExtension ext;
        ASSERT_EQ(ext.fromASN1Object(p, len, false), 0) << static_cast<char*>(ext.getErrorInfo());
        const std::string oid = dotted(textOf(ext.getExtensionID()));
        EXPECT_EQ(oid, w[0]);
        EXPECT_EQ(ext.getCritical(), w[1] == "1") << oid;
        B514Q::ByteString value = ext.getExtensionValue();
        EXPECT_EQ(hexOf(value), w[2]) << oid;
        EXPECT_EQ(hexOf(ext.toASN1Object()), qxtest::toHex(p, static_cast<size_t>(len))) << oid;

        if (oid == "2.5.29.19") {
            RBasicConstraints bc;
            ASSERT_EQ(bc.fromASN1Object(value), 0);
            std::vector<std::string> b = words(first(facts, "bc"));
            ASSERT_EQ(b.size(), 2u);
            EXPECT_EQ(bc.getCA(), b[0] == "1");
            if (b[1] == "-") {
                EXPECT_EQ(bc.getBitMask() & 0x02, 0);
            } else {
                EXPECT_EQ(bc.getBitMask() & 0x02, 0x02);
                EXPECT_EQ(bc.getIntPathLenConstraint(), std::atol(b[1].c_str()));
                EXPECT_EQ(bc.getErrorCode(), 0);
            }
            EXPECT_EQ(hexOf(bc.toASN1Object()), hexOf(value));
        } else if (oid == "2.5.29.15") {
            ASN1BitString bits;
            ASSERT_EQ(bits.fromASN1Object(value), 0);
            int unused = 0;
            B514Q::ByteString b = bits.getBitString(&unused);
            std::string flags;
            for (int k = 0; k < 9; ++k) {
                bool set = k / 8 < b.getLength() && ((b.getBuffer()[k / 8] >> (7 - k % 8)) & 1);
                flags += set ? '1' : '0';
            }
            EXPECT_EQ(flags, first(facts, "ku"));
        } else if (oid == "2.5.29.37") {
            RExtKeyUsageSyntax eku;
            ASSERT_EQ(eku.fromASN1Object(value), 0);
            std::vector<std::string> want2 = all(facts, "eku");
            ASSERT_EQ(eku.count(), static_cast<int>(want2.size()));
            for (int k = 0; k < eku.count(); ++k) {
                EXPECT_EQ(dotted(textOf(eku.getOid(k))), want2[static_cast<size_t>(k)]);
                EXPECT_EQ(eku.getErrorCode(), 0);
            }
            EXPECT_EQ(hexOf(eku.toASN1Object()), hexOf(value));
        } else if (oid == "2.5.29.14") {
            ASN1OctetString ski;
            ASSERT_EQ(ski.fromASN1Object(value), 0);
            EXPECT_EQ(hexOf(ski.getValue()), first(facts, "ski"));
        } else if (oid == "2.5.29.35") {
            for (bool copy : {true, false}) {
                RAuthorityKeyIdentifier aki;
                ASSERT_EQ(aki.fromASN1Object(value.getBuffer(), static_cast<int>(value.getLength()), copy), 0)
                    << static_cast<char*>(aki.getErrorInfo());
                const std::string keyId = first(facts, "akikeyid");
                EXPECT_EQ((aki.getBitMask() & 0x01) != 0, keyId != "-");
                if (keyId != "-") {
                    EXPECT_EQ(hexOf(aki.getKeyIdentifier()), keyId);
                }
                const std::string serial = first(facts, "akiserial");
                EXPECT_EQ((aki.getBitMask() & 0x06) == 0x06, serial != "-");
                if (serial != "-") {
                    EXPECT_EQ(hexOf(aki.getAuthorityCertSerialNumber()), serial);
                    EXPECT_EQ(aki.getErrorCode(), 0);
                    expectGeneralNames(*aki.getAuthorityCertIssuer(), all(facts, "akiissuer"), "aki issuer");
                }
                EXPECT_EQ(hexOf(aki.toASN1Object()), hexOf(value));
            }
        } else if (oid == "1.3.6.1.5.5.7.1.1") {
            RAuthorityInfoAccessSyntax aia;
            ASSERT_EQ(aia.fromASN1Object(value), 0);
            std::vector<std::string> want2 = all(facts, "aia");
            ASSERT_EQ(aia.count(), static_cast<int>(want2.size()));
            for (int k = 0; k < aia.count(); ++k) {
                RAccessDescription ad;
                B514Q::ByteString adTlv = aia.get(k);
                ASSERT_EQ(ad.fromASN1Object(adTlv), 0) << static_cast<char*>(ad.getErrorInfo());
                std::vector<std::string> w2 = words(want2[static_cast<size_t>(k)]);
                ASSERT_EQ(w2.size(), 3u);
                EXPECT_EQ(dotted(textOf(ad.getAccessMethod())), w2[0]);
                RGeneralNames one;
                B514Q::ByteString loc = ad.getAccessLocation()->toASN1Object();
                ASSERT_EQ(one.add(ad.getAccessLocation()), 0);
                expectGeneralNames(one, {w2[1] + " " + w2[2]}, "access location");
                EXPECT_GT(loc.getLength(), 0);
                EXPECT_EQ(hexOf(ad.toASN1Object()), hexOf(adTlv));
            }
            EXPECT_EQ(hexOf(aia.toASN1Object()), hexOf(value));
        } else if (oid == "2.5.29.17") {
            RGeneralNames san;
            ASSERT_EQ(san.fromASN1Object(value), 0);
            expectGeneralNames(san, all(facts, "san"), "subject alt names");
            EXPECT_EQ(hexOf(san.toASN1Object()), hexOf(value));
        }
    }
}

// One certificate of the table against python's view of it.
void checkCertificate(const Made& m) {
    const Facts& f = m.facts;
    auto elems = qxtest::asn1parse(m.file);
    // the TBSCertificate's own components are the elements at depth 2
    std::vector<const qxtest::ParsedElem*> tbsParts;
    long tbsEnd = -1;
    for (const auto& e : elems) {
        if (e.depth == 1 && tbsEnd < 0) tbsEnd = e.offset + e.headerLen + e.length;
        if (e.depth == 2 && e.offset < tbsEnd) tbsParts.push_back(&e);
    }

    for (bool copy : {true, false}) {
        SCOPED_TRACE(copy ? "copy" : "reference");
        RCertificate cert;
        ASSERT_EQ(cert.fromASN1Object(m.der.data(), static_cast<int>(m.der.size()), copy), 0)
            << static_cast<char*>(cert.getErrorInfo());
        EXPECT_EQ(hexOf(cert.getOrgCert()), hexOf(m.der));
        EXPECT_EQ(hexOf(cert.getOrgTBSCertificate()), first(f, "tbs"));
        EXPECT_EQ(hexOf(cert.getSignature()), first(f, "sig"));
        EXPECT_EQ(dotted(textOf(cert.getSignatureAlgorithm()->getAlgorithm())), first(f, "sigalg"));

        RTBSCertificate* tbs = cert.getTBSCertificate();
        const bool v3 = first(f, "version") == "2";
        EXPECT_EQ(tbs->getVersion(), v3 ? 2 : 0);
        EXPECT_EQ(tbs->getBitMask() & 0x01, v3 ? 0x01 : 0x00);
        EXPECT_EQ(hexOf(tbs->getSerialNumber(false)), first(f, "serial"));
        const long long serial = std::strtoll(first(f, "serialint").c_str(), nullptr, 10);
        const long got = tbs->getIntSerialNumber();
        if (first(f, "serialint").size() < 19 && serial <= 0x7FFFFFFFLL) {
            EXPECT_EQ(got, serial);
            EXPECT_EQ(tbs->getErrorCode(), 0);
        } else {
            EXPECT_EQ(got, -1) << "a serial of more than 32 bits is reported, not read as 0";
            EXPECT_EQ(tbs->getErrorCode(), 1);
            EXPECT_NE(std::string(static_cast<char*>(tbs->getErrorInfo())).find("getIntSerialNumber-m_serialNumber(1)"),
                      std::string::npos);
            EXPECT_EQ(hexOf(tbs->getSerialNumber(false)), first(f, "serial")) << "the octets stay available";
        }
        EXPECT_EQ(dotted(textOf(tbs->getSignature()->getAlgorithm())), first(f, "sigalg"));
        EXPECT_EQ(hexOf(tbs->getIssuer()->toASN1Object()), first(f, "issuer"));
        EXPECT_EQ(hexOf(tbs->getSubject()->toASN1Object()), first(f, "subject"));
        EXPECT_EQ(std::to_string(tbs->getValidity()->getNotBeforeTime()), first(f, "notbefore"));
        EXPECT_EQ(std::to_string(tbs->getValidity()->getNotAfterTime()), first(f, "notafter"));
        ASSERT_EQ(tbsParts.size(), static_cast<size_t>(v3 ? 8 : 6));
        EXPECT_EQ(hexOf(tbs->getSubjectPublicKeyInfo()->toASN1Object()), hexOf(tbsParts[v3 ? 6 : 5]->tlv(m.der)));
        EXPECT_EQ(tbs->getBitMask() & 0x08, all(f, "ext").empty() ? 0 : 0x08);
        if (tbs->getBitMask() & 0x08) checkExtensions(tbs->getExtensions(), f);

        EXPECT_EQ(hexOf(tbs->toASN1Object()), first(f, "tbs"));
        EXPECT_EQ(hexOf(cert.toASN1Object(false)), hexOf(m.der));
        EXPECT_EQ(cert.getErrorCode(), 0);
    }
}

class CertCases : public CertTable, public ::testing::WithParamInterface<CertCase> {};
void PrintTo(const CertCase& c, std::ostream* os) { *os << c.name; }
INSTANTIATE_TEST_SUITE_P(Table, CertCases, ::testing::ValuesIn(kCerts),
                         [](const ::testing::TestParamInfo<CertCase>& i) {
                             const CertCase& c = i.param;
                             return qxtest::nameOf(c.name);
                         });

TEST_P(CertCases, GettersEqualPythonAndDerRoundTrips) {
    makeCertificates(GetParam().name);
    ASSERT_TRUE(s_error.empty()) << s_error;
    const CertCase& c = GetParam();
    SCOPED_TRACE(c.name);
    auto it = s_made.find(c.name);
    ASSERT_NE(it, s_made.end());
    checkCertificate(it->second);
}

}  // namespace
