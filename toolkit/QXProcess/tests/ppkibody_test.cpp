// CRMF request entries as `openssl asn1parse` reads them: certReqIds,
// templates, controls and regInfo; signature POPs checked with
// `openssl dgst -verify` over the bytes they sign (rebuilt here by hand); the
// archived KM key opened with `openssl pkeyutl -decrypt` and
// `openssl enc -d -des-ofb`; the EncryptedVID opened with the CA key and
// holding the VID computed here with `openssl dgst`.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CmpTestUtil.h"
#include "RCertTemplate.h"

namespace {

using namespace cmptest;

// As asn1parse names 1.3.6.1.5.5.7.5.1.5, .4 and .6.
const char kOldCertId[] = "id-regCtrl-oldCertID";
const char kArchiveOptions[] = "id-regCtrl-pkiArchiveOptions";
const char kProtocolEncrKey[] = "id-regCtrl-protocolEncrKey";
// OpenSSL has no built-in name for this OID or the next, so asn1parse prints both in dotted form
// and has() must compare them that way.
const char kEncryptedVID[] = "1.2.410.200004.10.1.1.2";
const char kKeyPairByHSM[] = "1.2.410.200004.10.1.2";

std::string hex(const Bytes& b) { return qxtest::hexOf(b); }

// Feeds `in` to an openssl command through temporary files. A failed command yields the two bytes
// DE AD instead of an empty result, so later size checks and comparisons fail visibly in the
// calling test.
Bytes opensslRun(const std::string& args, const Bytes& in) {
    qxtest::TempDir d;
    qxtest::writeFile(d.file("in"), in);
    std::string out;
    if (qxtest::openssl(args + " -in " + d.file("in") + " -out " + d.file("out"), &out) != 0) return {0xde, 0xad};
    return qxtest::readFile(d.file("out"));
}

// DER length octets: short form below 128, then one or two length bytes. A 294-byte content
// (0x0126) gives 82 01 26. The two-byte form is the largest handled, so n must stay below 0x10000.
Bytes derLength(size_t n) {
    if (n < 0x80) return {static_cast<uint8_t>(n)};
    if (n < 0x100) return {0x81, static_cast<uint8_t>(n)};
    return {0x82, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
}

// Takes a single tag octet and content that is already encoded, so nested structures are built
// from the inside out by passing one result into the next call.
Bytes tlv(uint8_t tag, const Bytes& content) {
    Bytes out = {tag};
    Bytes len = derLength(content.size());
    out.insert(out.end(), len.begin(), len.end());
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

// POPOSigningKeyInput { [0] sender rfc822Name " ", publicKey }.
Bytes signingKeyInput(const Bytes& spki) {
    // A0 03 is the [0] wrapper, 81 01 the rfc822Name of one byte, and 20 the blank. The SPKI is
    // appended unchanged because it is already a complete SEQUENCE.
    Bytes content = {0xA0, 0x03, 0x81, 0x01, 0x20};
    content.insert(content.end(), spki.begin(), spki.end());
    return tlv(0x30, content);
}

// One encoded request entry with its asn1parse listing. The element offsets refer to `der`, so
// content() and tlv() must be given these same bytes.
struct Entry {
    Bytes der;
    std::vector<qxtest::ParsedElem> all;
    // OIDs come out in encoding order, repeats included, which lets a test check both how many
    // there are and which comes first.
    std::vector<std::string> objects() const {
        std::vector<std::string> out;
        for (const auto& e : all)
            if (e.type == "OBJECT") out.push_back(e.value);
        return out;
    }
    bool has(const std::string& oid) const {
        for (const auto& o : objects())
            if (o == oid) return true;
        return false;
    }
    // CertReqMsg { certReq { certReqId, certTemplate, controls }, popo, regInfo }.
    std::vector<qxtest::ParsedElem> at(int depth) const {
        // Depth 0 is the CertReqMsg SEQUENCE itself. Depth 1 holds certReq, popo and regInfo, and
        // depth 2 holds the parts of each of those.
        std::vector<qxtest::ParsedElem> out;
        for (const auto& e : all)
            if (e.depth == depth) out.push_back(e);
        return out;
    }
    // Selects descendants of any depth by byte range and leaves out `outer` itself. An outer
    // element at offset 4 with a 4-byte header and length 100 takes in offsets 5 to 107.
    std::vector<qxtest::ParsedElem> inside(const qxtest::ParsedElem& outer) const {
        std::vector<qxtest::ParsedElem> out;
        for (const auto& e : all)
            if (e.offset > outer.offset && e.offset < outer.offset + outer.headerLen + outer.length) out.push_back(e);
        return out;
    }
    // The signature BIT STRING of the popo [1] (after its unused-bits octet).
    Bytes popSignature() const {
        // The depth test matters: the popo's signing input carries a public key with a BIT STRING
        // of its own, but that one lies deeper than 2. The result stays empty when the entry has
        // no popo [1].
        Bytes sig;
        for (const auto& e : at(1))
            if (e.type == "cont [ 1 ]")
                for (const auto& in : inside(e))
                    if (in.type == "BIT STRING" && in.depth == 2) sig = in.content(der);
        if (!sig.empty()) sig.erase(sig.begin());
        return sig;
    }
};

// Encodes once and keeps those bytes, so the listing and `der` describe the same encoding.
Entry parse(RCertReqMsg& msg) {
    Entry e;
    e.der = vec(msg.toASN1Object());
    qxtest::TempDir d;
    qxtest::writeFile(d.file("m.der"), e.der);
    e.all = qxtest::asn1parse(d.file("m.der"));
    return e;
}

// certReq's elements: certReqId INTEGER, template SEQUENCE, controls SEQUENCE.
std::vector<qxtest::ParsedElem> certReqParts(const Entry& e) {
    std::vector<qxtest::ParsedElem> out;
    // The first depth-1 element is certReq. An empty listing returns no parts, so the size
    // assertions in the tests stop before anything is indexed.
    const auto top = e.at(1);
    if (top.empty()) return out;
    for (const auto& x : e.inside(top[0]))
        if (x.depth == 2) out.push_back(x);
    return out;
}

// Each test gets its own freshly filled session and can change it freely. The tests set the flags
// they depend on before calling a compose method.
class Body : public ::testing::Test {
protected:
    void SetUp() override { fillSession(s); }
    PCMPCodeBase s;
    PPKIBody body;
};

TEST_F(Body, SignInitialRequest) {
    RCertReqMsg msg;
    // The last argument is the CMP body type: 0 for an initial request, 7 for a key update, 9 for
    // key recovery. A return of 0 means success.
    ASSERT_EQ(body.composePKIBody(&msg, &s, 0), 0) << static_cast<char*>(body.getErrorInfo());
    Entry e = parse(msg);
    auto req = certReqParts(e);
    ASSERT_EQ(req.size(), 2u);  // no controls
    EXPECT_EQ(req[0].value, "00");
    // The template holds only [6] publicKey = the sign key.
    auto tmpl = e.inside(req[1]);
    ASSERT_FALSE(tmpl.empty());
    EXPECT_EQ(tmpl[0].type, "cont [ 6 ]");
    Bytes pub = tmpl[0].content(e.der);
    // The [6] tag is IMPLICIT and replaces the SEQUENCE tag of the SubjectPublicKeyInfo. Wrapping
    // the content in 0x30 again must therefore give back the original SPKI byte for byte.
    EXPECT_EQ(tlv(0x30, pub), fixtureBytes("user_spki.der"));
    EXPECT_FALSE(e.has(kEncryptedVID));
    EXPECT_FALSE(e.has(kKeyPairByHSM));
    EXPECT_TRUE(opensslVerifies("sha1", fixtureBytes("user_spki.der"), signingKeyInput(fixtureBytes("user_spki.der")),
                                e.popSignature()));
    // A krr's sign entry is the same (RSA PKCS#1 v1.5 signatures repeat).
    RCertReqMsg krr;
    ASSERT_EQ(body.composePKIBody(&krr, &s, 9), 0);
    EXPECT_EQ(parse(krr).der, e.der);
}

TEST_F(Body, SignKeyUpdateWithAndWithoutOldValidity) {
    ByteString oldKey = fixture("user_key.der"), oldCert = fixture("user_cert.der");
    ASSERT_EQ(s.setOldSignKeyCert(oldKey, oldCert), 0);
    // With 1012 the POP is checked as a SHA-256 signature below, while the tests that leave the
    // hash alone verify with SHA-1.
    s.m_nHashAlg = 1012;
    // Both settings run on one session, so the second pass also shows that setReqCertTemplate
    // replaces the earlier choice.
    for (int keep : {0, 1}) {
        s.setReqCertTemplate(keep);
        RCertReqMsg msg;
        ASSERT_EQ(body.composePKIBody(&msg, &s, 7), 0) << static_cast<char*>(body.getErrorInfo());
        Entry e = parse(msg);
        auto req = certReqParts(e);
        ASSERT_EQ(req.size(), 3u);
        EXPECT_TRUE(e.has(kOldCertId));
        bool serial = false;
        // The search is limited to the controls, so the serial has to come from there and not from
        // the template. asn1parse prints an INTEGER as hex, without the 00 octet that DER puts
        // before a leading 8A.
        for (const auto& x : e.inside(req[2])) serial |= x.type == "INTEGER" && x.value == "8A1B2C3D";
        EXPECT_TRUE(serial);
        std::vector<std::string> times;
        for (const auto& x : e.inside(req[1]))
            if (x.type == "UTCTIME") times.push_back(x.value);
        if (keep) {
            // The certificate's own validity, as UTCTime.
            qxtest::TempDir d;
            qxtest::writeFile(d.file("c.der"), fixtureBytes("user_cert.der"));
            std::vector<std::string> certTimes;
            for (const auto& x : qxtest::asn1parse(d.file("c.der")))
                if (x.type == "UTCTIME") certTimes.push_back(x.value);
            // Comparing whole vectors checks the order as well as the values, so notBefore and
            // notAfter cannot be swapped.
            EXPECT_EQ(times, certTimes);
        } else {
            EXPECT_TRUE(times.empty());
        }
        EXPECT_TRUE(opensslVerifies("sha256", fixtureBytes("user_spki.der"),
                                    signingKeyInput(fixtureBytes("user_spki.der")), e.popSignature()));
    }
}

TEST_F(Body, KmUserKeyArchivedForTheCa) {
    s.m_bCaBackup = true;
    RCertReqMsg msg;
    ASSERT_EQ(body.composeKmKeyGen(&msg, &s, 0), 0) << static_cast<char*>(body.getErrorInfo());
    Entry e = parse(msg);
    auto req = certReqParts(e);
    ASSERT_EQ(req.size(), 3u);
    // The KM entry uses certReqId 1 and the sign entry 0, which keeps the two apart within one
    // request message.
    EXPECT_EQ(req[0].value, "01");
    EXPECT_TRUE(e.has(kArchiveOptions));
    EXPECT_FALSE(e.has(kOldCertId));
    // The controls hold two BIT STRINGs: first the symmetric key encrypted to the CA, then the KM
    // private key encrypted under that symmetric key.
    std::vector<Bytes> bits;
    for (const auto& x : e.inside(req[2]))
        if (x.type == "BIT STRING") bits.push_back(x.content(e.der));
    ASSERT_EQ(bits.size(), 2u);
    // content() still begins with the unused-bits octet of the BIT STRING, which is not part of
    // the ciphertext.
    for (Bytes& b : bits) b.erase(b.begin());
    Bytes symm = opensslRun("pkeyutl -decrypt -keyform DER -inkey " + path("ca_key.der") +
                                " -pkeyopt rsa_padding_mode:pkcs1",
                            bits[0]);
    // A DES key is 8 bytes. The two-byte marker of a failed opensslRun also stops the test here.
    ASSERT_EQ(symm.size(), 8u);
    // The IV is a fixed run of ASCII digits, so both sides must use the same bytes. OpenSSL 3
    // keeps single DES in the legacy provider, and naming a provider explicitly means the default
    // one has to be named too.
    Bytes padded = opensslRun("enc -d -des-ofb -nopad -K " + hex(symm) + " -iv " + hex(Bytes{'7', '3', '0', '5', '9', '1', '6', '2'}) +
                                  " -provider legacy -provider default",
                              bits[1]);
    const Bytes km = fixtureBytes("km_key.der");
    // Any padding stays in the output, so the plaintext must be longer than the key and is
    // compared as a prefix. This check also keeps the iterator range below within bounds.
    ASSERT_GT(padded.size(), km.size());
    EXPECT_EQ(Bytes(padded.begin(), padded.begin() + static_cast<long>(km.size())), km);
    EXPECT_TRUE(opensslVerifies("sha1", fixtureBytes("km_spki.der"), signingKeyInput(fixtureBytes("km_spki.der")),
                                e.popSignature()));
}

TEST_F(Body, KmEncrCertForCaProfileThree) {
    s.m_nCAType = 3;
    s.m_bsKmPriKeyInfo.empty();  // no POP is made, so no key is needed
    RCertReqMsg msg;
    ASSERT_EQ(body.composeKmKeyGen(&msg, &s, 0), 0) << static_cast<char*>(body.getErrorInfo());
    Entry e = parse(msg);
    auto top = e.at(1);
    ASSERT_EQ(top.size(), 2u);
    // [2] keyEncipherment { [1] subsequentMessage encrCert (0) }.
    EXPECT_EQ(top[1].tlv(e.der), (Bytes{0xA2, 0x03, 0x81, 0x01, 0x00}));
}

TEST_F(Body, KmMadeByTheCa) {
    s.m_bKmKeyGenUser = false;
    RCertReqMsg msg;
    ASSERT_EQ(body.composeKmKeyGen(&msg, &s, 0), 0) << static_cast<char*>(body.getErrorInfo());
    Entry e = parse(msg);
    auto req = certReqParts(e);
    ASSERT_EQ(req.size(), 3u);
    // The CA makes the key pair, so there is no public key to put in the template and it is
    // encoded as an empty SEQUENCE.
    EXPECT_EQ(req[1].tlv(e.der), (Bytes{0x30, 0x00}));
    EXPECT_EQ(e.objects().size(), 2u);  // the control type and the sign key's algorithm
    EXPECT_EQ(e.objects()[0], kProtocolEncrKey);
    EXPECT_EQ(e.at(1).size(), 1u);  // no popo
    auto controls = e.inside(req[2]);
    ASSERT_GE(controls.size(), 3u);
    // Inside the controls, index 0 is the attribute SEQUENCE, 1 its OID and 2 its value. That
    // value is the user's sign public key, under which the CA can protect the KM key it sends
    // back.
    EXPECT_EQ(controls[2].tlv(e.der), fixtureBytes("user_spki.der"));

    // A key update keeping the KM key: old key archived, POP by the old key.
    ByteString oldKey = fixture("km_key.der"), oldCert = fixture("km_cert.der");
    ASSERT_EQ(s.setOldKmKeyCert(oldKey, oldCert), 0);
    // m_bKmKeyGenUser is still false from above, so this entry is expected to carry
    // protocolEncrKey together with the two controls for the old key.
    s.setKeyUpdateOption(false);
    RCertReqMsg kur;
    ASSERT_EQ(body.composeKmKeyGen(&kur, &s, 7), 0) << static_cast<char*>(body.getErrorInfo());
    Entry k = parse(kur);
    EXPECT_TRUE(k.has(kOldCertId));
    EXPECT_TRUE(k.has(kProtocolEncrKey));
    EXPECT_TRUE(k.has(kArchiveOptions));
    EXPECT_TRUE(opensslVerifies("sha1", fixtureBytes("km_spki.der"), signingKeyInput(fixtureBytes("km_spki.der")),
                                k.popSignature()));
}

TEST_F(Body, OtherSlot) {
    // Two slots give the valid indexes 0 and 1, which is why the loop at the end tries 2 and -1.
    ASSERT_EQ(s.setOtherCertCnt(2), 0);
    ByteString key = fixture("other_key.der"), pub = fixture("other_spki.der");
    ASSERT_EQ(s.setOtherKeyPair(1, key, pub), 0);
    RCertReqMsg msg;
    ASSERT_EQ(body.composeOtherPKIBody(&msg, &s, 0, 1), 0) << static_cast<char*>(body.getErrorInfo());
    Entry e = parse(msg);
    auto req = certReqParts(e);
    ASSERT_EQ(req.size(), 2u);
    // Slot 1 gets certReqId 3, clear of the 0 and 1 used by the sign and KM entries.
    EXPECT_EQ(req[0].value, "03");
    std::vector<std::string> values;
    for (const auto& x : e.inside(req[1]))
        if (x.type == "UTF8STRING" || x.type == "PRINTABLESTRING") values.push_back(x.value);
    // Issuer [3] then subject [5], each "c=KR, o=pki, cn=csr" (first pair last).
    EXPECT_EQ(values, (std::vector<std::string>{"KR", "pki", "csr", "KR", "pki", "csr"}));
    // The POP signs the DER CertRequest.
    const auto top = e.at(1);
    // CRMF leaves out the separate signing input when the template holds both subject and public
    // key. The signature then covers the complete certReq, header included, hence tlv() and not
    // content().
    EXPECT_TRUE(opensslVerifies("sha1", fixtureBytes("other_spki.der"), top[0].tlv(e.der), e.popSignature()));

    ByteString oldCert = fixture("km_cert.der");
    ASSERT_EQ(s.setOldOtherKeyCert(1, key, oldCert), 0);
    RCertReqMsg kur;
    ASSERT_EQ(body.composeOtherPKIBody(&kur, &s, 7, 1), 0) << static_cast<char*>(body.getErrorInfo());
    Entry k = parse(kur);
    EXPECT_TRUE(k.has(kOldCertId));
    bool serial = false;
    for (const auto& x : k.all) serial |= x.type == "INTEGER" && x.value == "0102";
    EXPECT_TRUE(serial);

    // An index out of range must return 2 before the message is changed, so its encoding is
    // compared before and after the call.
    for (int bad : {2, -1}) {
        RCertReqMsg untouched;
        const Bytes before = vec(untouched.toASN1Object());
        EXPECT_EQ(body.composeOtherPKIBody(&untouched, &s, 0, bad), 2);
        EXPECT_EQ(vec(untouched.toASN1Object()), before);
    }
}

// The EncryptedVID's encrypted octets: the 256-byte OCTET STRING of the entry.
Bytes encryptedVid(const Entry& e) {
    // The length picks out the right element, since 256 bytes is the size of an RSA block under a
    // 2048-bit key. The type is matched as a prefix because more text may follow it.
    for (const auto& x : e.all)
        if (x.type.rfind("OCTET STRING", 0) == 0 && x.length == 256) return x.content(e.der);
    return {};
}

// Gives the raw 20-byte digest rather than hex text, so the result can be hashed again directly.
Bytes sha1(const Bytes& data) {
    qxtest::TempDir d;
    qxtest::writeFile(d.file("in"), data);
    std::string out;
    if (qxtest::openssl("dgst -sha1 -binary -out " + d.file("out") + " " + d.file("in"), &out) != 0) return {};
    return qxtest::readFile(d.file("out"));
}

TEST_F(Body, EncryptedVidAndHsmMarker) {
    const Bytes r = qxtest::testBytes(20, 9);
    ByteString idn("8001011234567"), random = bs(r);
    s.setEncryptedVID(idn, random);
    s.setGeneratedKeyPairByHSM();
    // CA profile 1: R alone, as a BIT STRING.
    s.m_nCAType = 1;
    RCertReqMsg one;
    ASSERT_EQ(body.composePKIBody(&one, &s, 0), 0) << static_cast<char*>(body.getErrorInfo());
    Entry e1 = parse(one);
    EXPECT_TRUE(e1.has(kEncryptedVID));
    EXPECT_TRUE(e1.has(kKeyPairByHSM));
    EXPECT_EQ(e1.der[e1.der.size() - 2], 0x05);  // the HSM marker's NULL ends the entry
    EXPECT_EQ(e1.der.back(), 0x00);
    const std::string decrypt = "pkeyutl -decrypt -keyform DER -inkey " + path("ca_key.der") +
                                " -pkeyopt rsa_padding_mode:pkcs1";
    // Length 21 is the unused-bits octet 00 plus the 20 bytes of R.
    Bytes bitsR = {0x03, 21, 0x00};
    bitsR.insert(bitsR.end(), r.begin(), r.end());
    EXPECT_EQ(opensslRun(decrypt, encryptedVid(e1)), bitsR);

    // Other profiles: { VID, R } where the VID's value is SHA-1 applied twice
    // to HashContent { PrintableString idn, BIT STRING R }.
    s.m_nCAType = 2;
    RCertReqMsg two;
    ASSERT_EQ(body.composePKIBody(&two, &s, 0), 0);
    Bytes plain = opensslRun(decrypt, encryptedVid(parse(two)));
    // The 13 digits become 15 bytes as a PrintableString. With the 23 bytes of bitsR the content
    // is 38 bytes, so the outer SEQUENCE starts 30 26.
    Bytes hashContent = tlv(0x13, vec(idn));
    Bytes bitString = bitsR;
    hashContent.insert(hashContent.end(), bitString.begin(), bitString.end());
    hashContent = tlv(0x30, hashContent);
    Bytes vid = sha1(sha1(hashContent));
    ASSERT_EQ(vid.size(), 20u);
    // Searching for the VID and R checks that both are present without fixing how they are wrapped
    // or ordered in the plaintext.
    auto pos = std::search(plain.begin(), plain.end(), vid.begin(), vid.end());
    EXPECT_NE(pos, plain.end()) << hex(plain);
    auto rpos = std::search(plain.begin(), plain.end(), bitsR.begin(), bitsR.end());
    EXPECT_NE(rpos, plain.end());

    // No IDN, no VID.
    ByteString empty;
    // R is still supplied here, so the missing IDN alone has to suppress the EncryptedVID.
    s.setEncryptedVID(empty, random);
    RCertReqMsg none;
    ASSERT_EQ(body.composePKIBody(&none, &s, 0), 0);
    EXPECT_FALSE(parse(none).has(kEncryptedVID));
}

TEST_F(Body, FailuresAreReported) {
    s.m_bsSignPubKeyInfo = "not a key";
    RCertReqMsg msg;
    ByteString pop = fixture("user_spki.der");
    // The same bad public key gives two different codes: 1 when a fourth argument is passed and 16
    // when it is left out.
    EXPECT_EQ(body.composePKIBody(&msg, &s, 0, pop), 1);
    EXPECT_EQ(body.composePKIBody(&msg, &s, 0), 16);
    // A session that was never filled has no KM data, and composeKmKeyGen must report that as an
    // error.
    PCMPCodeBase empty;
    EXPECT_EQ(body.composeKmKeyGen(&msg, &empty, 0), 1);
    EXPECT_EQ(body.composePKIBody(nullptr, &s, 0, pop), 11);
    RCertTemplate tmpl;
    ByteString junk("junk");
    EXPECT_EQ(body.setValidity2CertTemplate(junk, &tmpl), 1);
}

}  // namespace
