// Decodes files that the openssl command line writes (certificate, CRL,
// DER and BER-streamed CMS, PKCS#12): every element's offset, header length
// and length must equal what `openssl asn1parse` reports, and DER files must
// re-encode byte for byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "ASN1Object.h"
#include "ASN1OctetString.h"
#include "ASN1Sequence.h"
#include "ASN1Set.h"
#include "Asn1TestUtil.h"
#include "TestUtil.h"

namespace {

struct Elem {
    long off;
    int depth;
    int hl;
    long len;  // -1: indefinite
    bool operator==(const Elem& o) const { return off == o.off && depth == o.depth && hl == o.hl && len == o.len; }
};

std::ostream& operator<<(std::ostream& os, const Elem& e) {
    return os << e.off << ":d=" << e.depth << " hl=" << e.hl << " l=" << e.len;
}

// Walks one element at p (n bytes available), appending it and its descendants,
// and returns its re-encoding in `enc`. Returns false on a decode failure.
bool walk(const unsigned char* p, int n, long off, int depth, bool byRef, std::vector<Elem>& out,
          B514Q::ByteString& enc, std::string& why) {
    ASN1Object o;
    o.setImplicitType();  // a constructed context tag: keep its whole content
    int rc = o.fromASN1Object(p, n, !byRef);
    if (rc != 0) {
        why = static_cast<char*>(o.getErrorInfo());
        return false;
    }
    // header length: position of the content within the element
    int hl = 1;
    while ((p[0] & 0x1F) == 0x1F && (p[hl] & 0x80)) ++hl;
    if ((p[0] & 0x1F) == 0x1F) ++hl;
    bool indefinite = p[hl] == 0x80;
    hl += (p[hl] & 0x80) && !indefinite ? 1 + (p[hl] & 0x7F) : 1;
    long len = indefinite ? -1 : o.getLength();
    out.push_back({off, depth, hl, len});

    const bool cons = (p[0] & 0x20) != 0;
    const bool universal = (p[0] & 0xC0) == 0;
    if (!cons) {
        ASN1Object prim;
        prim.fromASN1Object(p, n, true);
        if (!universal) prim.setTag(ASN1_TAG_OCTETSTRING);
        enc = prim.toASN1Object();
        return true;
    }
    // children
    ASN1Sequence seq;
    ASN1Set set;
    ASN1Sequence& kids = ((p[0] & 0x1F) == ASN1_TAG_SET && universal) ? set : seq;
    B514Q::ByteString content = o.getValue();
    kids.setValue(content);
    if (kids.ExtractComponentInfo() != 0) {
        why = static_cast<char*>(kids.getErrorInfo());
        return false;
    }
    ASN1Sequence rebuilt;
    ASN1Set rebuiltSet;
    ASN1Sequence& r = (&kids == &set) ? rebuiltSet : rebuilt;
    const unsigned char* base = kids.contentPtr();
    for (int i = 0; i < kids.getComponentCount(); ++i) {
        unsigned char* cp;
        int cl;
        kids.getComponent(i, &cp, &cl);
        B514Q::ByteString childEnc;
        if (!walk(cp, cl, off + hl + (cp - base), depth + 1, byRef, out, childEnc, why)) return false;
        r.addComponent(childEnc, -1);
    }
    if (!universal) {
        r.setImplicit(p[0] & 0x1F, static_cast<unsigned char>(p[0] & 0xC0));
    } else if ((p[0] & 0x1F) != ASN1_TAG_SEQUENCE && (p[0] & 0x1F) != ASN1_TAG_SET) {
        r.setTag(static_cast<unsigned char>(p[0] & 0x1F));  // e.g. a constructed OCTET STRING in BER
    }
    enc = r.toASN1Object();
    if (!universal || (p[0] & 0x1F) == ASN1_TAG_SEQUENCE || (p[0] & 0x1F) == ASN1_TAG_SET) return true;
    // constructed universal other than SEQUENCE/SET: the encoder writes it primitive
    // unless told it is constructed; rebuild it by hand.
    B514Q::ByteString inner;
    inner.setBuffer(enc.getBuffer() + 1, enc.getLength() - 1);
    enc = B514Q::ByteString();
    enc += static_cast<char>(p[0]);
    enc += inner;
    return true;
}

std::vector<Elem> parseAsn1parse(const std::string& text) {
    std::vector<Elem> v;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        long off;
        int d, hl;
        char lbuf[32];
        if (std::sscanf(line.c_str(), " %ld:d=%d hl=%d l=%31s", &off, &d, &hl, lbuf) != 4) continue;
        std::string l = lbuf;
        if (l.empty()) {
            continue;
        }
        long len = l == "inf" ? -1 : std::stol(l);
        // end-of-contents markers are listed by asn1parse but are not elements
        if (line.find("EOC") != std::string::npos) continue;
        v.push_back({off, d, hl, len});
    }
    return v;
}

class OpensslFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new qxtest::TempDir();
        std::string out;
        int rc = qxtest::runCommand("bash " + qxtest::shq(std::string(QX_SOURCE_DIR) + "/scripts/make_fixtures.sh") +
                                        " " + qxtest::shq(dir->path()) + " 3000 2>&1",
                                    &out);
        ASSERT_EQ(rc, 0) << out;
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    static qxtest::TempDir* dir;
};
qxtest::TempDir* OpensslFiles::dir = nullptr;

void checkFile(const std::string& path, bool der) {
    auto data = qxtest::readFile(path);
    std::string parsed;
    ASSERT_EQ(qxtest::openssl("asn1parse -inform DER -in " + qxtest::shq(path), &parsed), 0) << parsed;
    auto want = parseAsn1parse(parsed);
    ASSERT_FALSE(want.empty());
    for (bool byRef : {false, true}) {
        std::vector<Elem> got;
        B514Q::ByteString enc;
        std::string why;
        ASSERT_TRUE(walk(data.data(), static_cast<int>(data.size()), 0, 0, byRef, got, enc, why)) << path << why;
        ASSERT_EQ(got.size(), want.size()) << path;
        for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], want[i]) << path << " element " << i;
        if (der) {
            ASSERT_EQ(enc.getLength(), static_cast<long>(data.size())) << path;
            EXPECT_TRUE(std::equal(data.begin(), data.end(), enc.getBuffer())) << path << " re-encodes differently";
        }
    }
}

TEST_F(OpensslFiles, Certificate) { checkFile(dir->file("ca.der"), true); }
TEST_F(OpensslFiles, CrlWithManyEntries) { checkFile(dir->file("crl.der"), true); }
TEST_F(OpensslFiles, CmsDer) { checkFile(dir->file("cms.der"), true); }
TEST_F(OpensslFiles, Pkcs12) { checkFile(dir->file("p12.der"), true); }

TEST_F(OpensslFiles, BerStreamedCms) {
    std::string path = dir->file("cms_stream.der");
    checkFile(path, false);
    // The streamed content: ContentInfo [0] SignedData, encapContentInfo [0] OCTET STRING (constructed, indefinite)
    auto data = qxtest::readFile(path);
    ASN1Sequence ci;
    ASSERT_EQ(ci.fromASN1Object(data.data(), static_cast<int>(data.size()), false), 0);
    unsigned char* p;
    int l;
    ASSERT_EQ(ci.getComponent(1, &p, &l), 0);
    ASN1Sequence sd;  // [0] EXPLICIT around SignedData
    ASSERT_EQ(sd.fromASN1Object(p, l, false), 0) << static_cast<char*>(sd.getErrorInfo());
    EXPECT_EQ(sd.getTaggedType(), ASN1_EXPLICIT);
    ASSERT_EQ(sd.getComponent(2, &p, &l), 0);
    ASN1Sequence eci;
    ASSERT_EQ(eci.fromASN1Object(p, l, false), 0);
    ASSERT_EQ(eci.getComponent(1, &p, &l), 0);
    ASN1OctetString content;
    ASSERT_EQ(content.fromASN1Object(p, l, false), 0) << static_cast<char*>(content.getErrorInfo());
    auto want = qxtest::readFile(dir->file("content.txt"));
    ASSERT_EQ(content.getLength(), static_cast<long>(want.size()));
    EXPECT_TRUE(std::equal(want.begin(), want.end(), content.getValue().getBuffer()));
}

}  // namespace
