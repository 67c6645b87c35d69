// The committed certificates of tests/data/certs (made by
// tests/data/make_certs.sh) and what outside readers see in them: python3
// cryptography for the fields, openssl asn1parse for the extensions in their
// order (it also reads a certificate with a repeated extension, which
// cryptography refuses), openssl x509 for serial and dates.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Asn1Parse.h"
#include "ByteString.h"
#include "ByteStringHex.h"
#include "PythonView.h"
#include "TestUtil.h"

namespace qxcert {

inline std::string certPath(const std::string& name) {
    return std::string(QX_TEST_DATA_DIR) + "/certs/" + name + ".der";
}
inline std::vector<uint8_t> certBytes(const std::string& name) { return qxtest::readFile(certPath(name)); }
inline B514Q::ByteString certBs(const std::string& name) { return qxtest::bsOf(certBytes(name)); }

// "1.2.840" -> "1 2 840"
inline std::string blanks(std::string oid) {
    for (char& c : oid)
        if (c == '.') c = ' ';
    return oid;
}

struct ExtView {
    std::string oid;  // blank-separated
    bool critical = false;
    std::string value;  // hex of the extnValue content
    std::string tlv;    // hex of the whole Extension
};

// Blank-separated text of an OID's content octets.
inline std::string oidText(const std::vector<uint8_t>& c) {
    std::string out;
    unsigned long long arc = 0;
    bool first = true;
    for (uint8_t b : c) {
        arc = (arc << 7) | (b & 0x7f);
        if (b & 0x80) continue;
        if (first) {
            const unsigned long long top = arc < 40 ? 0 : arc < 80 ? 1 : 2;
            out = std::to_string(top) + " " + std::to_string(arc - top * 40);
            first = false;
        } else {
            out += " " + std::to_string(arc);
        }
        arc = 0;
    }
    return out;
}

// One certificate as the outside readers see it.
struct CertView {
    std::map<std::string, std::string> py;  // key -> value, see kPyCertView
    std::vector<ExtView> ext;               // asn1parse, certificate order
    std::string extensionsTlv;              // hex of the [3] element, empty when none
    std::string field(const std::string& k) const {
        auto it = py.find(k);
        return it == py.end() ? std::string() : it->second;
    }
};

const char kPyCertView[] = R"PY(
import sys, hashlib
from cryptography import x509
from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric import rsa, ec, ed25519

def intder(n):
    l = (n.bit_length() + 8) // 8
    return n.to_bytes(l, "big", signed=True)

c = x509.load_der_x509_certificate(open(sys.argv[1], "rb").read())
tbs = c.tbs_certificate_bytes
out = {
    "version": c.version.value,
    "serial": intder(c.serial_number).hex(),
    "notbefore": int(c.not_valid_before_utc.timestamp()),
    "notafter": int(c.not_valid_after_utc.timestamp()),
    "subject": c.subject.public_bytes().hex(),
    "issuer": c.issuer.public_bytes().hex(),
    "subjectdn": ",".join(a.rfc4514_string().split("=")[0].lower() + "=" + a.value
                          for rdn in reversed(list(c.subject.rdns)) for a in rdn),
    "issuerdn": ",".join(a.rfc4514_string().split("=")[0].lower() + "=" + a.value
                         for rdn in reversed(list(c.issuer.rdns)) for a in rdn),
    "spki": c.public_key().public_bytes(serialization.Encoding.DER,
                                        serialization.PublicFormat.SubjectPublicKeyInfo).hex(),
    "sigoid": c.signature_algorithm_oid.dotted_string.replace(".", " "),
    "signature": c.signature.hex(),
    "tbs": tbs.hex(),
}
k = c.public_key()
if isinstance(k, rsa.RSAPublicKey):
    out["pubkey"] = k.public_bytes(serialization.Encoding.DER, serialization.PublicFormat.PKCS1).hex()
elif isinstance(k, ec.EllipticCurvePublicKey):
    out["pubkey"] = k.public_bytes(serialization.Encoding.X962,
                                   serialization.PublicFormat.UncompressedPoint).hex()
elif isinstance(k, ed25519.Ed25519PublicKey):
    out["pubkey"] = k.public_bytes(serialization.Encoding.Raw, serialization.PublicFormat.Raw).hex()
out["pubkey_sha1"] = hashlib.sha1(bytes.fromhex(out["pubkey"])).hexdigest()
for h in ("sha1", "sha256", "sha512", "md5"):
    out["tbs_" + h] = hashlib.new(h, tbs).hexdigest()
try:
    for e in c.extensions:
        v = e.value
        raw = v.value if isinstance(v, x509.UnrecognizedExtension) else v.public_bytes()
        out["ext " + e.oid.dotted_string.replace(".", " ")] = ("1 " if e.critical else "0 ") + raw.hex()
except x509.DuplicateExtension:
    out["duplicate"] = 1
for key, value in out.items():
    print(key + "=" + str(value))
)PY";

inline CertView viewOf(const std::string& name) {
    CertView v;
    std::string out;
    EXPECT_EQ(qxtest::runPython(kPyCertView, {certPath(name)}, &out), 0) << out;
    for (const std::string& line : qxtest::linesOf(out)) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos) v.py[line.substr(0, eq)] = line.substr(eq + 1);
    }
    // Extensions: [3] at depth 2, its SEQUENCE at 3, each Extension at 4 with
    // OBJECT, BOOLEAN (optional) and OCTET STRING at 5.
    const std::vector<uint8_t> file = certBytes(name);
    const std::vector<qxtest::ParsedElem> all = qxtest::asn1parse(certPath(name));
    bool inExts = false;
    for (const auto& e : all) {
        if (e.depth == 2) inExts = e.type == "cont [ 3 ]";
        if (e.depth == 2 && inExts) v.extensionsTlv = qxtest::hexOf(e.tlv(file));
        if (!inExts) continue;
        if (e.depth == 4) {
            v.ext.emplace_back();
            v.ext.back().tlv = qxtest::hexOf(e.tlv(file));
        } else if (e.depth == 5 && !v.ext.empty()) {
            if (e.type == "OBJECT") v.ext.back().oid = oidText(e.content(file));
            if (e.type == "BOOLEAN") v.ext.back().critical = e.value != "0";
            if (e.type.compare(0, 12, "OCTET STRING") == 0) v.ext.back().value = qxtest::hexOf(e.content(file));
        }
    }
    return v;
}

// openssl x509's view: "serial", "notBefore", "notAfter", "subject".
inline std::map<std::string, std::string> opensslView(const std::string& name) {
    std::string out;
    EXPECT_EQ(qxtest::openssl("x509 -inform DER -in " + qxtest::shq(certPath(name)) +
                                  " -noout -serial -subject -dates -nameopt RFC2253",
                              &out),
              0)
        << out;
    std::map<std::string, std::string> m;
    for (const std::string& line : qxtest::linesOf(out)) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos) m[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return m;
}

// A time_t as openssl x509 -dates prints it ("Jan  1 00:00:00 2050 GMT").
inline std::string opensslDate(long t) {
    time_t tt = static_cast<time_t>(t);
    struct tm tmv;
    gmtime_r(&tt, &tmv);
    char buf[64];
    strftime(buf, sizeof buf, "%b %e %H:%M:%S %Y GMT", &tmv);
    return buf;
}

// idn, r, virtualid and realname (UTF-8) of the identify data that
// make_certs.sh put into vid.der.
inline std::map<std::string, std::string> fixtureVid() {
    std::map<std::string, std::string> m;
    const std::vector<uint8_t> text = qxtest::readFile(std::string(QX_TEST_DATA_DIR) + "/certs/vid.txt");
    for (const std::string& l : qxtest::linesOf(std::string(text.begin(), text.end())))
        m[l.substr(0, l.find('='))] = l.substr(l.find('=') + 1);
    return m;
}

// UTF-8 text in code page 949, by iconv.
inline std::string cp949(const std::string& utf8) {
    qxtest::TempDir dir;
    qxtest::writeFile(dir.file("in"), utf8);
    std::string out;
    EXPECT_EQ(qxtest::runCommand("iconv -f UTF-8 -t CP949 " + qxtest::shq(dir.file("in")), &out), 0);
    return out;
}

// The fixture names every field test walks.
inline const std::vector<std::string>& allCerts() {
    static const std::vector<std::string> names = {"ca",     "v1",        "full",   "unknown", "sha384",
                                                   "sha512", "sha1",      "pss",    "ec",      "ecself",
                                                   "vid",    "vidnoinfo", "twosan", "wide",    "ed25519"};
    return names;
}

}  // namespace qxcert
