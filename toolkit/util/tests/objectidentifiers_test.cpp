// The table of object identifiers: every row's DER is what openssl makes of
// its dotted text and what ASN1ObjectIdentifier writes for its blank text,
// and no identifier is named twice.
#include <gtest/gtest.h>

#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "ASN1ObjectIdentifier.h"
#include "ObjectIdentifiers.h"
#include "PGeneralMessage.h"
#include "PPKIHeader.h"
#include "TestUtil.h"

namespace {

using qx::oid::kTable;

std::vector<uint8_t> derOf(const char* text) {
    const qx::oid::Der d = qx::oid::der(text);
    return std::vector<uint8_t>(d.bytes, d.bytes + d.length);
}

// Every row's DER as openssl writes it, in table order: one SEQUENCE of all
// of them built from the dotted texts, cut into its elements.
std::vector<std::vector<uint8_t>> opensslDers() {
    qxtest::TempDir dir;
    std::string conf = "asn1=SEQUENCE:oids\n[oids]\n";
    int i = 0;
    for (const auto& e : kTable) conf += "o" + std::to_string(i++) + "=OID:" + qx::oid::dotted(e.text).text + "\n";
    qxtest::writeFile(dir.file("oids.cnf"), conf);
    std::string out;
    const int rc = qxtest::openssl("asn1parse -noout -genconf " + qxtest::shq(dir.file("oids.cnf")) + " -out " +
                                       qxtest::shq(dir.file("oids.der")),
                                   &out);
    EXPECT_EQ(rc, 0) << out;
    const std::vector<uint8_t> der = qxtest::readFile(dir.file("oids.der"));
    std::vector<std::vector<uint8_t>> elements;
    if (der.size() < 2 || der[0] != 0x30) return elements;
    size_t at = 2 + ((der[1] & 0x80) ? (der[1] & 0x7f) : 0);
    while (at + 2 <= der.size() && der[at] == 0x06 && der[at + 1] < 0x80) {
        const size_t end = at + 2 + der[at + 1];
        if (end > der.size()) break;
        elements.emplace_back(der.begin() + static_cast<long>(at), der.begin() + static_cast<long>(end));
        at = end;
    }
    return elements;
}

TEST(ObjectIdentifiers, DerMatchesOpenssl) {
    const auto peer = opensslDers();
    ASSERT_EQ(peer.size(), std::size(kTable));
    for (size_t i = 0; i < peer.size(); ++i) EXPECT_EQ(derOf(kTable[i].text), peer[i]) << kTable[i].name;
}

TEST(ObjectIdentifiers, DerMatchesToolkitEncoder) {
    for (const auto& e : kTable) {
        ASN1ObjectIdentifier oid;
        ASSERT_EQ(oid.setOID(e.text), 0) << e.name;
        B514Q::ByteString& enc = oid.toASN1Object();
        EXPECT_EQ(std::vector<uint8_t>(enc.getBuffer(), enc.getBuffer() + enc.getLength()), derOf(e.text)) << e.name;
        EXPECT_STREQ(static_cast<char*>(oid.getOID(' ')), e.text) << e.name;
    }
}

TEST(ObjectIdentifiers, EachNamedOnce) {
    std::set<std::string> names, texts;
    for (const auto& e : kTable) {
        EXPECT_TRUE(names.insert(e.name).second) << e.name;
        EXPECT_TRUE(texts.insert(e.text).second) << e.name << " repeats " << e.text;
    }
}

TEST(ObjectIdentifiers, NamesAreTheirText) {
    static_assert(qx::oid::der(qx::oid::kRsaEncryption).length == 11, "06 09 2a 86 48 86 f7 0d 01 01 01");
    EXPECT_STREQ(qx::oid::kRsaEncryption, "1 2 840 113549 1 1 1");
    EXPECT_STREQ(qx::oid::dotted(qx::oid::kDomainComponent).text, "0.9.2342.19200300.100.1.25");
    EXPECT_EQ(derOf(qx::oid::kSha256),
              (std::vector<uint8_t>{0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01}));
}

// The OIDs some classes export as data of their own stay the table's text.
TEST(ObjectIdentifiers, ExportedCopiesMatch) {
    EXPECT_STREQ(PPKIHeader::kPasswordBasedMacOid, qx::oid::kPasswordBasedMac);
    EXPECT_STREQ(PGeneralMessage::kCaProtEncCertOid, qx::oid::kItCaProtEncCert);
    EXPECT_STREQ(PGeneralMessage::kCaKmCertOid, qx::oid::kCaKmCert);
}

}  // namespace
