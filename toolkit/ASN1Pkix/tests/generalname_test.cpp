// General names: each alternative's encoding and getters, the CHOICE's
// tagging by a parent, failed setters leaving the record as it was, and
// subjectAltName extensions made by the openssl command line, read back and
// compared with python3-cryptography's view and rebuilt byte for byte.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Asn1Parse.h"
#include "RAnotherName.h"
#include "RGeneralName.h"
#include "RGeneralNames.h"
#include "RRDNSequence.h"
#include "TestUtil.h"
#include "UDNSettings.h"
#include "VectorFile.h"
#include "ByteStringHex.h"
#include "PythonView.h"

namespace {

using qxtest::hexOf;
using qxtest::hexv;
using qxtest::bsHex;
using qxtest::textOf;
B514Q::ByteString bsOf(const std::string& t) {
    return B514Q::ByteString(reinterpret_cast<const unsigned char*>(t.data()), static_cast<long>(t.size()));
}
std::string hexText(const std::string& s) { return qxtest::toHex(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }
std::string info(SETCodeBase& r) { return static_cast<char*>(r.getErrorInfo()); }

TEST(RGeneralName, IA5AlternativesEncodeAndReadBack) {
    struct Case {
        int (RGeneralName::*set)(B514Q::ByteString&);
        B514Q::ByteString& (RGeneralName::*get)();
        const char* id;
        int selector;
    } cases[] = {
        {&RGeneralName::setRFC822Name, &RGeneralName::getRFC822Name, "81", 2},
        {&RGeneralName::setDNSName, &RGeneralName::getDNSName, "82", 3},
        {&RGeneralName::setUniformResourceIdentifier, &RGeneralName::getUniformResourceIdentifier, "86", 7},
    };
    for (const auto& c : cases) {
        RGeneralName g;
        B514Q::ByteString host = bsOf("example.com");  // eleven characters
        ASSERT_EQ((g.*c.set)(host), 0);
        EXPECT_EQ(g.getBitMask(), c.selector);
        EXPECT_EQ(hexOf(g.toASN1Object()), std::string(c.id) + "0b" + hexText("example.com"));
        EXPECT_EQ(g.getErrorCode(), 0);
        EXPECT_EQ(textOf((g.*c.get)()), "example.com");
        // decoded again by copy and by reference
        auto enc = hexv(hexOf(g.toASN1Object()));
        for (bool copy : {true, false}) {
            RGeneralName back;
            ASSERT_EQ(back.fromASN1Object(enc.data(), static_cast<int>(enc.size()), copy), 0);
            EXPECT_EQ(back.getBitMask(), c.selector);
            EXPECT_EQ(textOf((back.*c.get)()), "example.com");
        }
    }
}

TEST(RGeneralName, OtherFormsEncodeAndReadBack) {
    RGeneralName ip;
    B514Q::ByteString v4 = bsHex("c0000201");
    ASSERT_EQ(ip.setIPAddress(v4), 0);
    EXPECT_EQ(ip.getBitMask(), 8);
    EXPECT_EQ(hexOf(ip.toASN1Object()), "8704c0000201");
    EXPECT_EQ(hexOf(ip.getIPAddress()), "c0000201");

    RGeneralName rid;
    ASSERT_EQ(rid.setRegisteredID("2 5 29 32 0"), 0);
    EXPECT_EQ(rid.getBitMask(), 9);
    EXPECT_EQ(hexOf(rid.toASN1Object()), "8804551d2000");
    EXPECT_EQ(textOf(rid.getRegisteredID()), "2 5 29 32 0");

    RGeneralName other;
    B514Q::ByteString upn = bsHex("0c0141");
    ASSERT_EQ(other.setOtherName("1 3 6 1 4 1 311 20 2 3", upn), 0);
    EXPECT_EQ(other.getBitMask(), 1);
    EXPECT_EQ(hexOf(other.toASN1Object()), "a011060a2b060104018237140203a0030c0141");
    B514Q::ByteString typeId;
    EXPECT_EQ(hexOf(other.getOtherName(&typeId)), "a0030c0141");
    EXPECT_EQ(other.getErrorCode(), 0);
    EXPECT_EQ(textOf(typeId), "1 3 6 1 4 1 311 20 2 3");
    EXPECT_EQ(hexOf(other.getOtherName()), "a011060a2b060104018237140203a0030c0141");
}

TEST(RGeneralName, DirectoryNames) {
    B514Q::ByteString cnA = bsOf("CN=A");
    RRDNSequence dn;
    ASSERT_EQ(UDNSettings::Str2RDN(cnA, &dn, 1), 0);
    RGeneralName g;
    ASSERT_EQ(g.setDirectoryName(&dn), 0);
    EXPECT_EQ(g.getBitMask(), 5);
    const std::string rdnSeq = "300c310a300806035504030c0141";
    EXPECT_EQ(hexOf(g.toASN1Object()), "a40e" + rdnSeq);
    EXPECT_EQ(hexOf(g.getDirectoryName()), "a40e" + rdnSeq);
    EXPECT_EQ(textOf(g.getDNformDirectoryName()), "cn=A");
    EXPECT_EQ(g.getErrorCode(), 0);

    RGeneralName fromText;
    B514Q::ByteString t = bsOf("CN=A");
    ASSERT_EQ(fromText.setDirectoryName(t), 0);
    EXPECT_EQ(hexOf(fromText.toASN1Object()), "a40e" + rdnSeq);

    // the null DN
    B514Q::ByteString nullDn = bsHex("a4023000");
    RGeneralName empty(nullDn);
    ASSERT_EQ(empty.getErrorCode(), 0);
    EXPECT_EQ(empty.getDNformDirectoryName().getLength(), 0);
    EXPECT_EQ(empty.getErrorCode(), 0);
    B514Q::ByteString none;
    RGeneralName fromEmpty;
    ASSERT_EQ(fromEmpty.setDirectoryName(none), 0);
    EXPECT_EQ(hexOf(fromEmpty.toASN1Object()), "a4023000");

    // a multi-RDN name prints last RDN first
    B514Q::ByteString three = bsOf("CN=Alpha, O=Org , C=KR");
    RGeneralName g3;
    ASSERT_EQ(g3.setDirectoryName(three), 0);
    EXPECT_EQ(textOf(g3.getDNformDirectoryName()), "cn=Alpha,o=Org,c=KR");
}

TEST(RGeneralName, GettersDoNotConsultTheSelectorButCheckTheForm) {
    RGeneralName mail;
    B514Q::ByteString m = bsOf("a@b.example");
    ASSERT_EQ(mail.setRFC822Name(m), 0);
    EXPECT_EQ(textOf(mail.getDNSName()), "a@b.example");
    EXPECT_EQ(mail.getErrorCode(), 0);

    B514Q::ByteString t = bsOf("CN=A");
    RGeneralName dir;
    ASSERT_EQ(dir.setDirectoryName(t), 0);
    EXPECT_EQ(dir.getDNSName().getLength(), 0);
    EXPECT_EQ(dir.getErrorCode(), 1);
    EXPECT_NE(info(dir).find("RGeneralName::getDNSName-asnDNSName(1)"), std::string::npos) << info(dir);

    // an iPAddress whose octets look like an AnotherName is not read as one
    RGeneralName ip;
    B514Q::ByteString fake = bsHex("0603550403a0030c0141");
    ASSERT_EQ(ip.setIPAddress(fake), 0);
    B514Q::ByteString typeId = bsOf("kept");
    EXPECT_EQ(ip.getOtherName(&typeId).getLength(), 0);
    EXPECT_EQ(ip.getErrorCode(), 1);
    EXPECT_EQ(textOf(typeId), "kept");
    // a dNSName is not read as a directory name
    RGeneralName dns;
    B514Q::ByteString h = bsOf("1 0 1234567890");
    ASSERT_EQ(dns.setDNSName(h), 0);
    EXPECT_EQ(dns.getDNformDirectoryName().getLength(), 0);
    EXPECT_EQ(dns.getErrorCode(), 1);
}

TEST(RGeneralName, DecodingRefusesUnsupportedForms) {
    struct Case {
        const char* hex;
        int code;
    } cases[] = {
        {"a30430020500", 3},            // x400Address
        {"a50430020500", 3},            // ediPartyName
        {"160141", 3},                  // a bare IA5String
        {"300c310a300806035504030c0141", 3},  // a bare Name
        {"430141", 3},                  // application class [3]
        {"8205616263", 2},              // length past the input
        {"82", 2},                      // no length
        {"", 2},
    };
    for (const auto& c : cases) {
        auto d = hexv(c.hex);
        for (bool copy : {true, false}) {
            RGeneralName g;
            B514Q::ByteString dns = bsOf("old.example");
            g.setDNSName(dns);
            EXPECT_EQ(g.fromASN1Object(d.data(), static_cast<int>(d.size()), copy), c.code) << c.hex;
            EXPECT_EQ(g.getBitMask(), 0) << c.hex;
            if (c.code == 3) {
                EXPECT_NE(info(g).find("RGeneralName::fromASN1Object-m_ucBitMask(3),Any component is not chosen."),
                          std::string::npos)
                    << info(g);
            }
            EXPECT_EQ(g.toASN1Object().getLength(), 0);
            EXPECT_EQ(g.getErrorCode(), 1);
            EXPECT_NE(info(g).find("m_ucBitMask(1),Any component does not chosen."), std::string::npos);
        }
    }
    // every supported context tag sets its selector; bytes behind the TLV are not kept
    struct Ok {
        const char* hex;
        int selector;
    } oks[] = {{"a011060a2b060104018237140203a0030c0141", 1}, {"810141", 2}, {"820141", 3},
               {"a4023000", 5}, {"860141", 7}, {"870401020304", 8}, {"8803550403", 9}};
    for (const auto& o : oks) {
        auto d = hexv(std::string(o.hex) + "0500");
        RGeneralName g;
        ASSERT_EQ(g.fromASN1Object(d.data(), static_cast<int>(d.size()), false), 0) << o.hex;
        EXPECT_EQ(g.getBitMask(), o.selector);
        EXPECT_EQ(hexOf(g.toASN1Object()), o.hex);
    }
}

TEST(RGeneralName, TagGivenByParentWrapsTheAlternative) {
    B514Q::ByteString host = bsOf("example.com");
    for (int kind : {1, 2}) {
        RGeneralName g;
        ASSERT_EQ(g.setDNSName(host), 0);
        if (kind == 1)
            g.setImplicit(1, 0x80);
        else
            g.setExplicit(1, 0x80);
        EXPECT_EQ(hexOf(g.toASN1Object()), "a10d820b" + hexText("example.com")) << kind;
        EXPECT_EQ(g.getErrorCode(), 0);
        // a parent steps over its wrapper and hands the alternative over
        auto enc = hexv(hexOf(g.toASN1Object()));
        RGeneralName inner;
        unsigned char* p = enc.data();
        int remaining = static_cast<int>(enc.size());
        ASSERT_EQ(inner.skipTagLength(&p, &remaining), 0);
        ASSERT_EQ(inner.fromASN1Object(p, remaining, true), 0);
        EXPECT_EQ(textOf(inner.getDNSName()), "example.com");
    }
}

// A record given [n] by its parent reads the wrapper it writes; without the
// wrapper the alternative is read as it stands, and a wrapper of another
// number is not taken off.
TEST(RGeneralName, TagGivenByParentIsTakenOffWhenReading) {
    struct Case {
        const char* name;
        const char* input;
        int code;
        const char* value;  // the alternative kept, when read
    } cases[] = {
        {"other_name_in_wrapper", "a305a0030c0141", 0, "a0030c0141"},
        {"dns_in_wrapper", "a3058203782e79", 0, "8203782e79"},
        {"dns_without_wrapper", "8203782e79", 0, "8203782e79"},
        {"wrapper_of_another_number", "a4058203782e79", 0, "a4058203782e79"},
        {"two_alternatives_in_wrapper", "a30a8203782e798203782e79", 3, ""},
        {"unknown_alternative_in_wrapper", "a30583037a7a7a", 3, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool copy : {true, false}) {
            auto d = hexv(c.input);
            RGeneralName g;
            g.setExplicit(3, 0x80);
            ASSERT_EQ(g.fromASN1Object(d.data(), static_cast<int>(d.size()), copy), c.code) << info(g);
            if (c.code != 0) continue;
            const std::string written = hexOf(g.toASN1Object());
            g.setPrimiviteType();
            EXPECT_EQ(hexOf(g.toASN1Object()), c.value);
            RGeneralName again;
            again.setExplicit(3, 0x80);
            auto w = hexv(written);
            ASSERT_EQ(again.fromASN1Object(w.data(), static_cast<int>(w.size()), copy), 0) << info(again);
            EXPECT_EQ(hexOf(again.toASN1Object()), written);
        }
    }
}

TEST(RGeneralName, FailedSettersLeaveTheRecordAsItWas) {
    RGeneralName g;
    B514Q::ByteString host = bsOf("keep.example");
    ASSERT_EQ(g.setDNSName(host), 0);
    const std::string kept = hexOf(g.toASN1Object());

    B514Q::ByteString star = bsOf("caf\xc3\xa9@x");
    EXPECT_EQ(g.setRFC822Name(star), 1);
    EXPECT_NE(info(g).find("RGeneralName::setRFC822Name-asnRFC822Name(1)"), std::string::npos) << info(g);
    EXPECT_EQ(g.setUniformResourceIdentifier(star), 1);
    EXPECT_EQ(g.setRegisteredID("1"), 1);
    EXPECT_EQ(g.setRegisteredID(static_cast<const char*>(nullptr)), 1);
    B514Q::ByteString badDn = bsOf("XYZ=x");
    EXPECT_EQ(g.setDirectoryName(badDn), 1);
    EXPECT_NE(info(g).find("RGeneralName::setDirectoryName-UDNSettings::Str2RDN(1)"), std::string::npos) << info(g);
    EXPECT_EQ(g.setDirectoryName(static_cast<RRDNSequence*>(nullptr)), 1);
    B514Q::ByteString bad = bsHex("0c05");
    EXPECT_EQ(g.setOtherName("1 2 3", bad), 2);
    B514Q::ByteString good = bsHex("0c0141");
    EXPECT_EQ(g.setOtherName("x", good), 1);
    EXPECT_EQ(g.getBitMask(), 3);
    EXPECT_EQ(hexOf(g.toASN1Object()), kept);

}

TEST(RAnotherName, ValueAndDecoding) {
    RAnotherName a;
    B514Q::ByteString v = bsHex("0c0141");
    ASSERT_EQ(a.setValue(v), 0);
    EXPECT_EQ(hexOf(a.getValue()), "a0030c0141");
    // only the first TLV is taken
    B514Q::ByteString two = bsHex("0c01420500");
    ASSERT_EQ(a.setValue(two), 0);
    EXPECT_EQ(hexOf(a.getValue()), "a0030c0142");
    B514Q::ByteString cut = bsHex("0c05");
    EXPECT_EQ(a.setValue(cut), 1);
    EXPECT_EQ(hexOf(a.getValue()), "a0030c0142");
    ASSERT_EQ(a.setTypeId("1 2 3 4"), 0);
    EXPECT_EQ(hexOf(a.toASN1Object()), "300a" "06032a0304" "a0030c0142");

    struct Case {
        const char* hex;
        int code;
        const char* message;
    } cases[] = {
        {"300a" "06032a0304" "a0030c0141", 0, ""},
        {"3005" "06032a0304", 2, "The number of components is not 2."},
        {"300d" "0c0141" "06032a0304" "a0030c0141", 2, "The number of components is not 2."},
        {"300a" "0c032a0304" "a0030c0141", 5, "typeId component is not ASN1_TAG_OID."},
        {"300a" "06032a0304" "a1030c0141", 7, "value component option tag is not 0."},
        {"300a" "06032a0304" "30030c0141", 7, "value component option tag is not 0."},
        {"3008" "06032a0304" "a0030c0141", 6, "ASN1 Format(Length) Error"},  // value cut off by the SEQUENCE
        {"0500", 1, ""},
    };
    for (const auto& c : cases) {
        auto d = hexv(c.hex);
        for (bool copy : {true, false}) {
            RAnotherName r;
            EXPECT_EQ(r.fromASN1Object(d.data(), static_cast<int>(d.size()), copy), c.code) << c.hex;
            if (c.code == 0) {
                EXPECT_EQ(textOf(r.getTypeId()), "1 2 3 4");
                EXPECT_EQ(hexOf(r.getValue()), "a0030c0141");
                EXPECT_EQ(hexOf(r.toASN1Object()), c.hex);
            } else {
                EXPECT_NE(info(r).find(c.message), std::string::npos) << info(r);
            }
        }
    }
}

TEST(RGeneralNames, ListOfNames) {
    RGeneralNames names;
    RGeneralName a, b, none;
    B514Q::ByteString h = bsOf("a.example");
    B514Q::ByteString ip = bsHex("7f000001");
    a.setDNSName(h);
    b.setIPAddress(ip);
    ASSERT_EQ(names.add(&a), 0);
    ASSERT_EQ(names.add(&b), 0);
    EXPECT_EQ(names.add(&none), 1);
    EXPECT_EQ(names.count(), 2);
    EXPECT_EQ(hexOf(names.toASN1Object()), "3011" "8209" + hexText("a.example") + "87047f000001");
    RGeneralNames back(names.toASN1Object());
    ASSERT_EQ(back.getErrorCode(), 0);
    RGeneralName second(back.get(1));
    EXPECT_EQ(hexOf(second.getIPAddress()), "7f000001");
}

// ---- subjectAltName made by openssl -----------------------------------------------

// Runs python3-cryptography on a DER certificate and returns one line per
// general name of its subjectAltName: "<kind> <value>".
std::vector<std::string> pythonView(const std::string& certPath) {
    const char* script =
        "import sys\n"
        "from cryptography import x509\n"
        "c = x509.load_der_x509_certificate(open(sys.argv[1], 'rb').read())\n"
        "san = c.extensions.get_extension_for_class(x509.SubjectAlternativeName).value\n"
        "for g in san:\n"
        "    if isinstance(g, x509.DNSName): print('dns', g.value)\n"
        "    elif isinstance(g, x509.RFC822Name): print('email', g.value)\n"
        "    elif isinstance(g, x509.UniformResourceIdentifier): print('uri', g.value)\n"
        "    elif isinstance(g, x509.IPAddress): print('ip', g.value.packed.hex())\n"
        "    elif isinstance(g, x509.RegisteredID): print('rid', g.value.dotted_string)\n"
        "    elif isinstance(g, x509.OtherName): print('other', g.type_id.dotted_string, g.value.hex())\n"
        "    elif isinstance(g, x509.DirectoryName): print('dir', g.value.public_bytes().hex())\n";
    std::string out;
    EXPECT_EQ(qxtest::runPython(script, {certPath}, &out), 0) << out;
    return qxtest::linesOf(out);
}

// The TLV of the header of the given DER element (identifier and length octets).
size_t headerLength(const std::vector<uint8_t>& tlv) {
    size_t pos = 1;
    if (tlv[pos] & 0x80) pos += tlv[pos] & 0x7f;
    return pos + 1;
}

std::string dotted(std::string oid) {
    for (char& c : oid)
        if (c == ' ') c = '.';
    return oid;
}

TEST(RGeneralName, SubjectAltNameFromOpenssl) {
    qxtest::TempDir dir;
    qxtest::writeFile(dir.file("req.cnf"),
                      std::string("[req]\ndistinguished_name=dn\n[dn]\n[dir_sect]\nC=KR\nO=Example Org\nCN=Dir Name\n"));
    const std::string san =
        "subjectAltName=DNS:www.example.com,DNS:*.example.org,IP:192.0.2.7,IP:2001:db8::1,"
        "URI:http://example.com/a?b=c,email:user@example.com,RID:1.2.3.4.5,"
        "otherName:1.3.6.1.4.1.311.20.2.3;UTF8:user@realm,dirName:dir_sect";
    std::string out;
    ASSERT_EQ(qxtest::openssl("req -x509 -config " + dir.file("req.cnf") +
                                  " -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " + dir.file("k.pem") +
                                  " -subj /CN=san -days 1 -addext " + qxtest::shq(san) + " -outform DER -out " +
                                  dir.file("c.der"),
                              &out),
              0)
        << out;
    auto der = qxtest::readFile(dir.file("c.der"));
    auto elems = qxtest::asn1parse(dir.file("c.der"));
    const qxtest::ParsedElem* value = nullptr;
    for (size_t i = 0; i + 1 < elems.size(); ++i)
        if (elems[i].type == "OBJECT" && elems[i].value == "X509v3 Subject Alternative Name")
            value = &elems[i + 1];
    ASSERT_NE(value, nullptr);
    auto extValue = value->content(der);  // the GeneralNames DER

    auto view = pythonView(dir.file("c.der"));
    ASSERT_EQ(view.size(), 9u);
    for (bool copy : {true, false}) {
        RGeneralNames names;
        ASSERT_EQ(names.fromASN1Object(extValue.data(), static_cast<int>(extValue.size()), copy), 0);
        ASSERT_EQ(names.count(), 9);
        RGeneralNames rebuilt;
        for (int i = 0; i < names.count(); ++i) {
            unsigned char* p = nullptr;
            int len = 0;
            ASSERT_EQ(names.get(i, &p, &len), 0);
            RGeneralName g;
            ASSERT_EQ(g.fromASN1Object(p, len, copy), 0) << i;
            std::string ours;
            RGeneralName made;
            switch (g.getBitMask()) {
                case 2: {
                    ours = "email " + textOf(g.getRFC822Name());
                    made.setRFC822Name(g.getRFC822Name());
                    break;
                }
                case 3:
                    ours = "dns " + textOf(g.getDNSName());
                    made.setDNSName(g.getDNSName());
                    break;
                case 7:
                    ours = "uri " + textOf(g.getUniformResourceIdentifier());
                    made.setUniformResourceIdentifier(g.getUniformResourceIdentifier());
                    break;
                case 8:
                    ours = "ip " + hexOf(g.getIPAddress());
                    made.setIPAddress(g.getIPAddress());
                    break;
                case 9:
                    ours = "rid " + dotted(textOf(g.getRegisteredID()));
                    made.setRegisteredID(g.getRegisteredID());
                    break;
                case 1: {
                    B514Q::ByteString typeId;
                    B514Q::ByteString wrapped = g.getOtherName(&typeId);
                    auto w = hexv(hexOf(wrapped));
                    std::vector<uint8_t> inner(w.begin() + static_cast<long>(headerLength(w)), w.end());
                    ours = "other " + dotted(textOf(typeId)) + " " + qxtest::toHex(inner);
                    B514Q::ByteString innerBs(inner.data(), static_cast<long>(inner.size()));
                    made.setOtherName(typeId, innerBs);
                    break;
                }
                case 5: {
                    auto w = hexv(hexOf(g.getDirectoryName()));
                    std::vector<uint8_t> inner(w.begin() + static_cast<long>(headerLength(w)), w.end());
                    ours = "dir " + qxtest::toHex(inner);
                    EXPECT_EQ(textOf(g.getDNformDirectoryName()), "cn=Dir Name,o=Example Org,c=KR");
                    B514Q::ByteString dnText = g.getDNformDirectoryName();
                    made.setDirectoryName(dnText);
                    break;
                }
                default:
                    ADD_FAILURE() << "selector " << int(g.getBitMask());
            }
            EXPECT_EQ(ours, view[static_cast<size_t>(i)]);
            EXPECT_EQ(hexOf(made.toASN1Object()), qxtest::toHex(p, static_cast<size_t>(len))) << ours;
            ASSERT_EQ(rebuilt.add(&made), 0);
        }
        EXPECT_EQ(hexOf(rebuilt.toASN1Object()), qxtest::toHex(extValue));
        EXPECT_EQ(hexOf(names.toASN1Object()), qxtest::toHex(extValue));
    }
}

}  // namespace
