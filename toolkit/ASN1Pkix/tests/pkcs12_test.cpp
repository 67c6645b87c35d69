// PKCS#12 records against the openssl command line: PFX files written by
// `openssl pkcs12 -export` (default, -legacy, unencrypted) are taken apart
// level by level; every level equals what asn1parse shows and re-encodes byte
// for byte, the MAC and PBE parameters equal what `openssl pkcs12 -info`
// prints, the shrouded key bag decrypts with `openssl pkcs8`, a PFX rebuilt
// with the setters is the same file (its MAC still verifies), and a PFX made
// from scratch is read by openssl.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "CaseName.h"
#include "ASN1OctetString.h"
#include "Asn1Parse.h"
#include "RAttribute.h"
#include "RAuthenticatedSafe.h"
#include "RCRLBag.h"
#include "RCertBag.h"
#include "RContentInfo.h"
#include "RDigestInfo.h"
#include "REncryptedPrivateKeyInfo.h"
#include "RMacData.h"
#include "RPBEParameter.h"
#include "RPBES2_params.h"
#include "RPBKDF2_params.h"
#include "RPFX.h"
#include "RPKCS12Attributes.h"
#include "RPrivateKeyInfo.h"
#include "RSafeBag.h"
#include "RSafeContents.h"
#include "TestUtil.h"
#include "VectorFile.h"
#include "ByteStringHex.h"

namespace {

using qxtest::ParsedElem;

using qxtest::hexOf;
using qxtest::bsOf;
using qxtest::bsHex;
// Takes a copy of the buffer, so the vector stays valid after the ByteString is reused or
// destroyed.
std::vector<uint8_t> bytesOf(const B514Q::ByteString& b) {
    return std::vector<uint8_t>(b.getBuffer(), b.getBuffer() + b.getLength());
}
// The non-const reference means only lvalues bind here; a temporary has to be stored in a variable
// first.
std::string text(B514Q::ByteString& b) { return std::string(static_cast<char*>(b)); }
std::string info(SETCodeBase& r) { return std::string(static_cast<char*>(r.getErrorInfo())); }
// Compares only the start of the type text, so anything asn1parse puts after the type name does
// not matter.
bool isType(const ParsedElem& e, const char* type) { return e.type.rfind(type, 0) == 0; }

// Both arguments and the result are hex text, so the byte count is half the character count.
// Content "0500" under id "30" has n = 2 and gives "30020500". From 128 bytes on the length takes
// the long form, 81 with one length byte or 82 with two; 82 covers content up to 65535 bytes.
std::string tlv(const std::string& id, const std::string& content) {
    size_t n = content.size() / 2;
    char len[32];
    if (n < 0x80)
        snprintf(len, sizeof len, "%02zx", n);
    else if (n < 0x100)
        snprintf(len, sizeof len, "81%02zx", n);
    else
        snprintf(len, sizeof len, "82%04zx", n);
    return id + len + content;
}

template <class R>
int decodeHex(R& r, const std::string& h, bool copy = true) {
    // With copy false the record may go on pointing into these bytes, so they have to outlive the
    // call. There is one buffer for each record type R, and the next call for the same type
    // replaces it, so a record read by reference is good only until then.
    static std::vector<uint8_t> keep;
    keep = qxtest::fromHex(h);
    return r.fromASN1Object(keep.data(), static_cast<int>(keep.size()), copy);
}

// Object identifiers are written as arcs separated by spaces, the form that text() yields for an
// identifier getter, so the two compare as plain strings.
const char kData[] = "1 2 840 113549 1 7 1";
const char kEncryptedData[] = "1 2 840 113549 1 7 6";
const char kKeyBag[] = "1 2 840 113549 1 12 10 1 1";
const char kShroudedKeyBag[] = "1 2 840 113549 1 12 10 1 2";
const char kCertBag[] = "1 2 840 113549 1 12 10 1 3";
const char kX509Certificate[] = "1 2 840 113549 1 9 22 1";
const char kFriendlyName[] = "1 2 840 113549 1 9 20";
const char kLocalKeyId[] = "1 2 840 113549 1 9 21";

// Translates the algorithm names openssl prints into the arc form the records return.
std::string oidOf(const std::string& name) {
    static const std::map<std::string, std::string> names = {
        {"sha1", "1 3 14 3 2 26"},
        {"sha256", "2 16 840 1 101 3 4 2 1"},
        {"sha512", "2 16 840 1 101 3 4 2 3"},
        {"PBES2", "1 2 840 113549 1 5 13"},
        {"PBKDF2", "1 2 840 113549 1 5 12"},
        {"hmacWithSHA256", "1 2 840 113549 2 9"},
        {"AES-256-CBC", "2 16 840 1 101 3 4 1 42"},
        {"AES-128-CBC", "2 16 840 1 101 3 4 1 2"},
        {"pbeWithSHA1And3-KeyTripleDES-CBC", "1 2 840 113549 1 12 1 3"},
        {"pbeWithSHA1And40BitRC2-CBC", "1 2 840 113549 1 12 1 6"},
    };
    auto it = names.find(name);
    // An unlisted name yields a string that equals no identifier, so the comparison fails and its
    // message shows which name has to be added to the map.
    return it != names.end() ? it->second : "unknown " + name;
}

// asn1parse works on a file, so the bytes are written out first; reusing a name replaces the
// earlier file. The offsets in the result refer to der, so later tlv() and content() calls need
// the same bytes.
std::vector<ParsedElem> parseBytes(qxtest::TempDir& dir, const std::string& name, const std::vector<uint8_t>& der) {
    qxtest::writeFile(dir.file(name), der);
    return qxtest::asn1parse(dir.file(name));
}

// Always returns at least one part: an empty string gives one empty part, and text without the
// separator comes back whole.
std::vector<std::string> split(const std::string& s, const std::string& sep) {
    std::vector<std::string> out;
    size_t pos = 0;
    for (;;) {
        size_t next = s.find(sep, pos);
        // On the last part next is npos; the count is then larger than what remains, and substr
        // stops at the end of the string.
        out.push_back(s.substr(pos, next - pos));
        if (next == std::string::npos) return out;
        pos = next + sep.size();
    }
}

// Checks a PBE algorithm identifier against a line of `openssl pkcs12 -info`
// such as "PBES2, PBKDF2, AES-256-CBC, Iteration 2048, PRF hmacWithSHA256" or
// "pbeWithSHA1And3-KeyTripleDES-CBC, Iteration 2048".
void checkPbe(RAlgorithmIdentifier& alg, const std::string& line) {
    // Adds the openssl line to each failure reported below, which tells apart the several calls
    // made from one test.
    SCOPED_TRACE(line);
    auto parts = split(line, ", ");
    // A failed ASSERT leaves only this helper, not the test that called it; the caller goes on
    // with its next statement.
    ASSERT_GE(parts.size(), 2u);
    EXPECT_EQ(text(alg.getAlgorithm()), oidOf(parts[0]));
    B514Q::ByteString params = alg.getParameters();
    if (parts[0] == "PBES2") {
        // The five parts are scheme, key derivation, cipher, iteration count and PRF, and the
        // indexes below follow that order.
        ASSERT_GE(parts.size(), 5u);
        RPBES2_params pbes2(params);
        ASSERT_EQ(pbes2.getErrorCode(), 0) << info(pbes2);
        EXPECT_EQ(text(pbes2.getKeyDerivationFunc()->getAlgorithm()), oidOf(parts[1]));
        EXPECT_EQ(text(pbes2.getEncryptionScheme()->getAlgorithm()), oidOf(parts[2]));
        // The key derivation parameters are a nested structure of their own, so they are decoded a
        // second time from the parameters of the inner algorithm identifier.
        RPBKDF2_params kdf(pbes2.getKeyDerivationFunc()->getParameters());
        ASSERT_EQ(kdf.getErrorCode(), 0) << info(kdf);
        // Builds the whole phrase, for instance "Iteration 2048", instead of parsing the number
        // out of the openssl line.
        EXPECT_EQ("Iteration " + std::to_string(kdf.getIterationCount()), parts[3]);
        // substr(4) drops the leading "PRF ", so "PRF hmacWithSHA256" is looked up as
        // "hmacWithSHA256".
        EXPECT_EQ(text(kdf.getPRF()->getAlgorithm()), oidOf(parts[4].substr(4)));
        EXPECT_EQ(hexOf(pbes2.toASN1Object()), hexOf(params));
        return;
    }
    // The other schemes carry only a salt and an iteration count, so their line has two parts and
    // the count is in parts[1].
    RPBEParameter pbe(params);
    ASSERT_EQ(pbe.getErrorCode(), 0) << info(pbe);
    EXPECT_EQ("Iteration " + std::to_string(pbe.getIterationCount()), parts[1]);
    EXPECT_EQ(pbe.getSalt().getLength(), 8);
    EXPECT_EQ(hexOf(pbe.toASN1Object()), hexOf(params));
}

// What `openssl pkcs12 -info` prints, line by line.
struct P12Info {
    // Stays empty when openssl prints no MAC line; the test takes that as the sign of a file
    // without MacData.
    std::string macAlg;
    long macIter = 0;
    int macLen = 0, saltLen = 0;
    std::vector<std::string> encryptedData;  // "PKCS7 Encrypted data: " lines, in order
    std::vector<std::string> shrouded;       // "Shrouded Keybag: " lines
    // Bags inside encrypted data are counted here too, since openssl decrypts them before
    // printing; the test itself cannot see those.
    int certBags = 0, keyBags = 0;
};

// Each line is tried against the known forms in turn and lines that match none are ignored. Fields
// whose line never appears keep their defaults.
P12Info parseInfo(const std::string& out) {
    P12Info r;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        char alg[64];
        long iter;
        int a, b;
        // The width 63 leaves room for the terminator in alg. Both conversions must succeed before
        // alg and iter are used, so "MAC: sha256, Iteration 2048" gives sha256 and 2048, while a
        // "MAC length:" line fails at the colon and falls through to the next branch.
        if (sscanf(line.c_str(), "MAC: %63[^,], Iteration %ld", alg, &iter) == 2) {
            r.macAlg = alg;
            r.macIter = iter;
        } else if (sscanf(line.c_str(), "MAC length: %d, salt length: %d", &a, &b) == 2) {
            r.macLen = a;
            r.saltLen = b;
        } else if (line.rfind("PKCS7 Encrypted data: ", 0) == 0) {
            // 22 is the length of the prefix "PKCS7 Encrypted data: "; what remains is the
            // algorithm line that checkPbe splits.
            r.encryptedData.push_back(line.substr(22));
        } else if (line.rfind("Shrouded Keybag: ", 0) == 0) {
            // 17 is the length of the prefix "Shrouded Keybag: ".
            r.shrouded.push_back(line.substr(17));
        } else if (line == "Certificate bag") {
            // The whole line has to match, so text that merely mentions a bag is not counted.
            ++r.certBags;
        } else if (line == "Key bag") {
            ++r.keyBags;
        }
    }
    return r;
}

struct P12Case {
    const char* name;
    // Pasted unquoted into the export command, so it may hold several options; the friendly name
    // check also searches this text for the -name option.
    const char* exportOpts;
    const char* readOpts;  // extra options for reading it back
    const char* password;
};
// googletest finds this overload by argument lookup and uses it to print the parameter by name
// instead of as raw bytes.
void PrintTo(const P12Case& c, std::ostream* os) { *os << qxtest::nameOf(c.name); }

// The cases cover PBES2 and the older PKCS#12 schemes, a file with neither encryption nor MAC
// whose bags can all be opened, and a different MAC digest with another iteration count. A file
// exported with -legacy is read back with -legacy as well.
const P12Case kP12[] = {
    {"default", "-name friendly", "", "pw"},
    {"legacy", "-legacy -name friendly", "-legacy", "pw"},
    {"plain_nomac", "-keypbe NONE -certpbe NONE -nomac", "", ""},
    {"sha512_iter4096", "-iter 4096 -macalg sha512 -name other", "", "secret"},
};

class PfxFromOpenssl : public ::testing::TestWithParam<P12Case> {};

// Walks from the PFX down to the single bags, checking each level against asn1parse and the -info
// output. On the way down it fills a second set of records through the setters, which is put
// together into a complete file at the end.
TEST_P(PfxFromOpenssl, EveryLevelAndRebuild) {
    const P12Case& c = GetParam();
    qxtest::TempDir dir;
    std::string out;
    // This certificate goes in through -certfile, which gives the file a second certificate next
    // to the user's own.
    ASSERT_EQ(qxtest::openssl("req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " + dir.file("ca.key") +
                                  " -subj /CN=ca -days 2 -out " + dir.file("ca.pem"),
                              &out),
              0)
        << out;
    ASSERT_EQ(qxtest::openssl("req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " + dir.file("k.pem") +
                                  " -subj /CN=user -days 2 -out " + dir.file("c.pem"),
                              &out),
              0)
        << out;
    const std::string pass = std::string("pass:") + c.password;
    ASSERT_EQ(qxtest::openssl("pkcs12 -export -inkey " + dir.file("k.pem") + " -in " + dir.file("c.pem") + " -certfile " +
                                  dir.file("ca.pem") + " " + c.exportOpts + " -passout " + pass + " -out " +
                                  dir.file("p.p12"),
                              &out),
              0)
        << out;
    std::string infoOut;
    ASSERT_EQ(qxtest::openssl("pkcs12 -in " + dir.file("p.p12") + " -info -noout -passin " + pass + " " + c.readOpts,
                              &infoOut),
              0)
        << infoOut;
    P12Info inf = parseInfo(infoOut);
    // the certificates and the key in their plain DER forms
    std::set<std::string> certs;
    // A set is used because the order of the certificate bags is not assumed; each bag only has to
    // hold one of these DER forms.
    for (const char* pem : {"c.pem", "ca.pem"}) {
        ASSERT_EQ(qxtest::openssl("x509 -in " + dir.file(pem) + " -outform DER -out " + dir.file("x.der"), &out), 0);
        certs.insert(hexOf(qxtest::readFile(dir.file("x.der"))));
    }
    ASSERT_EQ(qxtest::openssl("pkcs8 -topk8 -nocrypt -in " + dir.file("k.pem") + " -outform DER -out " + dir.file("k8.der"),
                              &out),
              0);
    // The unencrypted PKCS#8 form is the common yardstick: plain key bags are compared with it
    // directly and shrouded ones after openssl has decrypted them.
    const std::string key8 = hexOf(qxtest::readFile(dir.file("k8.der")));

    auto der = qxtest::readFile(dir.file("p.p12"));
    auto e = qxtest::asn1parse(dir.file("p.p12"));
    ASSERT_GE(e.size(), 5u);
    // Elements come in file order: 0 is the outer SEQUENCE, 1 the version, 2 the authSafe
    // SEQUENCE, 3 its content type, 4 the [0] wrapper and 5 the OCTET STRING inside it.
    ASSERT_TRUE(isType(e[5], "OCTET STRING"));
    const ParsedElem* macData = nullptr;
    // MacData is the SEQUENCE directly below the outer one that follows authSafe; the offset test
    // keeps authSafe itself, element 2, from matching.
    for (const auto& el : e)
        if (el.depth == 1 && el.type == "SEQUENCE" && el.offset > e[2].offset) macData = &el;
    const bool hasMac = !inf.macAlg.empty();
    // Two independent sources have to agree on whether there is a MAC: the structure seen by
    // asn1parse and the text printed by -info.
    ASSERT_EQ(macData != nullptr, hasMac);

    // Both decode modes run on the same bytes; der lives to the end of the test, as reading by
    // reference requires.
    for (bool copy : {true, false}) {
        SCOPED_TRACE(copy ? "copy" : "by reference");
        RPFX pfx;
        ASSERT_EQ(pfx.fromASN1Object(der.data(), static_cast<int>(der.size()), copy), 0) << info(pfx);
        EXPECT_EQ(pfx.getVersion(), 3);
        // The mask tells whether the optional macData is present: 1 with it, 0 without.
        EXPECT_EQ(pfx.getBitMask(), hasMac ? 1 : 0);
        EXPECT_EQ(text(pfx.getAuthSafe()->getContentType()), kData);
        // getContent returns the complete OCTET STRING with tag and length, but without the [0]
        // wrapper around it.
        EXPECT_EQ(hexOf(pfx.getAuthSafe()->getContent()), hexOf(e[5].tlv(der)));
        if (hasMac) {
            RMacData* mac = pfx.getMacData();
            EXPECT_EQ(text(mac->getMac()->getDigestAlgorithm()->getAlgorithm()), oidOf(inf.macAlg));
            EXPECT_EQ(mac->getMac()->getDigest().getLength(), inf.macLen);
            EXPECT_EQ(mac->getMacSalt().getLength(), inf.saltLen);
            EXPECT_EQ(mac->getIterations(), inf.macIter);
            // Within MacData the mask stands for the optional iteration count, which these files
            // write out.
            EXPECT_EQ(mac->getBitMask(), 1);
            EXPECT_EQ(hexOf(mac->toASN1Object()), hexOf(macData->tlv(der)));
        }
        EXPECT_EQ(hexOf(pfx.toASN1Object()), hexOf(der));
    }

    // The authenticated safe and its content infos.
    B514Q::ByteString derBs = bsOf(der);
    // This instance stays alive to the end of the test, where its MacData is the source for the
    // rebuilt file.
    RPFX pfx(derBs);
    ASSERT_EQ(pfx.getErrorCode(), 0);
    // The content is still a wrapped OCTET STRING; taking its value gives the bytes of the
    // authenticated safe itself.
    ASN1OctetString authOctets(pfx.getAuthSafe()->getContent());
    auto authBytes = bytesOf(authOctets.getValue());
    auto ae = parseBytes(dir, "auth.der", authBytes);
    // The pointers refer to elements of ae, so that vector must not change while they are in use.
    std::vector<const ParsedElem*> infos;
    // Depth 1 holds the direct children of the outer SEQUENCE, one for each content info;
    // everything deeper belongs to one of them.
    for (const auto& el : ae)
        if (el.depth == 1) infos.push_back(&el);
    RAuthenticatedSafe safe(authOctets.getValue());
    ASSERT_EQ(safe.getErrorCode(), 0);
    ASSERT_EQ(safe.count(), static_cast<int>(infos.size()));

    // Filled in the order of the loop below, since a different order would encode to different
    // bytes than the original.
    RAuthenticatedSafe rebuiltSafe;
    // These counters live outside the loop because the openssl lines are numbered through the
    // whole file, not per content info.
    size_t encIndex = 0, shroudedIndex = 0;
    int certBags = 0, keyBags = 0;
    for (int i = 0; i < safe.count(); ++i) {
        B514Q::ByteString ciTlv = safe.get(i);
        EXPECT_EQ(hexOf(ciTlv), hexOf(infos[static_cast<size_t>(i)]->tlv(authBytes)));
        RContentInfo ci(ciTlv);
        ASSERT_EQ(ci.getErrorCode(), 0);
        const std::string type = text(ci.getContentType());
        RContentInfo rebuiltCi;
        rebuiltCi.setContentType(type.c_str());
        if (type == kEncryptedData) {
            // EncryptedData { version, EncryptedContentInfo { type, algorithm, [0] data } }
            auto content = bytesOf(ci.getContent());
            auto ee = parseBytes(dir, "enc.der", content);
            const ParsedElem* alg = nullptr;
            // Counting from the EncryptedData SEQUENCE at depth 0, the version and
            // EncryptedContentInfo are at depth 1 and the type, algorithm and [0] data at depth 2,
            // so the only SEQUENCE at depth 2 is the algorithm.
            for (const auto& el : ee)
                if (el.depth == 2 && el.type == "SEQUENCE") alg = &el;
            ASSERT_NE(alg, nullptr);
            auto algTlv = alg->tlv(content);
            RAlgorithmIdentifier a;
            // Read by reference, so algTlv has to stay alive until checkPbe is done with the
            // record.
            ASSERT_EQ(a.fromASN1Object(algTlv.data(), static_cast<int>(algTlv.size()), false), 0);
            // Guards the index below: more encrypted parts than openssl printed ends the test
            // instead of reading past the vector.
            ASSERT_LT(encIndex, inf.encryptedData.size());
            checkPbe(a, inf.encryptedData[encIndex++]);
            // The ciphertext is not decrypted here, so it moves into the rebuilt safe as it is and
            // the bags inside it are neither checked nor counted.
            rebuiltCi.setContent(ci.getContent());
            ASSERT_EQ(rebuiltSafe.add(&rebuiltCi), 0);
            continue;
        }
        ASSERT_EQ(type, kData);
        // Plain data is wrapped just like the authenticated safe: an OCTET STRING whose value is
        // the DER of the safe contents.
        ASN1OctetString octets(ci.getContent());
        auto scBytes = bytesOf(octets.getValue());
        auto se = parseBytes(dir, "sc.der", scBytes);
        RSafeContents contents(octets.getValue());
        ASSERT_EQ(contents.getErrorCode(), 0);
        std::vector<const ParsedElem*> bags;
        for (const auto& el : se)
            if (el.depth == 1) bags.push_back(&el);
        ASSERT_EQ(contents.count(), static_cast<int>(bags.size()));
        RSafeContents rebuiltContents;
        // Each bag is compared with asn1parse, decoded in both modes, rebuilt through the setters
        // and then checked by its type.
        for (int b = 0; b < contents.count(); ++b) {
            const ParsedElem& bagEl = *bags[static_cast<size_t>(b)];
            B514Q::ByteString bagTlv = contents.get(b);
            EXPECT_EQ(hexOf(bagTlv), hexOf(bagEl.tlv(scBytes)));
            for (bool copy : {true, false}) {
                // A fresh record for each mode, so nothing from the copying decode can hide a
                // fault in the decode by reference.
                RSafeBag bag;
                std::vector<uint8_t> buf = bytesOf(bagTlv);
                ASSERT_EQ(bag.fromASN1Object(buf.data(), static_cast<int>(buf.size()), copy), 0) << info(bag);
                EXPECT_EQ(hexOf(bag.toASN1Object()), hexOf(buf));
            }
            RSafeBag bag(bagTlv);
            // the [0] wrapper and the attribute SET of this bag, as asn1parse sees them
            const ParsedElem *wrapper = nullptr, *attrSet = nullptr;
            std::vector<const ParsedElem*> attrs;
            for (const auto& el : se) {
                // Keeps only elements inside this bag: past its first byte and before its end,
                // which is offset plus header plus length. A bag at offset 4 with a 4 byte header
                // and 300 bytes of content ends at 308, so offsets 5 to 307 count.
                if (el.offset <= bagEl.offset || el.offset >= bagEl.offset + bagEl.headerLen + bagEl.length) continue;
                if (el.depth == 2 && isType(el, "cont [ 0 ]")) wrapper = &el;
                if (el.depth == 2 && el.type == "SET") attrSet = &el;
                // The bag value inside [0] is at depth 3 as well, but it comes before the SET;
                // requiring attrSet to be set leaves only the attributes.
                if (el.depth == 3 && attrSet) attrs.push_back(&el);
            }
            ASSERT_NE(wrapper, nullptr);
            // The bag value is what lies inside the [0] wrapper, without the wrapper's own tag and
            // length.
            EXPECT_EQ(hexOf(bag.getBagValue()), hexOf(wrapper->content(scBytes)));
            EXPECT_EQ(bag.getBitMask(), attrSet ? 1 : 0);
            ASSERT_EQ(bag.getBagAttributeCount(), static_cast<int>(attrs.size()));
            RSafeBag rebuiltBag;
            // Identifier, value and attributes are carried over one by one, so the byte comparison
            // below covers the setters and not a stored copy of the whole bag.
            rebuiltBag.setBagId(bag.getBagId());
            rebuiltBag.setBagValue(bag.getBagValue());
            for (int a = 0; a < bag.getBagAttributeCount(); ++a) {
                B514Q::ByteString attrTlv = bag.getBagAttributes(a);
                EXPECT_EQ(hexOf(attrTlv), hexOf(attrs[static_cast<size_t>(a)]->tlv(scBytes)));
                RAttribute attr(attrTlv);
                ASSERT_EQ(attr.getErrorCode(), 0);
                if (text(attr.getAttrType()) == kFriendlyName) {
                    // BMPString of the name given to -name
                    B514Q::ByteString v = attr.getAttrValue(0);
                    std::string name;
                    // The value starts with a tag and one length byte, followed by two bytes for
                    // each character, so index 3 is the low byte of the first one. 1e 04 00 41 00
                    // 42 gives indexes 3 and 5, "AB". This works for short ASCII names such as
                    // those in the table.
                    for (long k = 3; k < v.getLength(); k += 2) name += static_cast<char>(v.getBuffer()[k]);
                    EXPECT_NE(std::string(c.exportOpts).find("-name " + name), std::string::npos) << name;
                }
                ASSERT_EQ(rebuiltBag.addBagAttributes(&attr), 0);
            }
            B514Q::ByteString& rebuiltBagDer = rebuiltBag.toASN1Object();
            EXPECT_EQ(hexOf(rebuiltBagDer), hexOf(bagTlv));
            ASSERT_EQ(rebuiltContents.add(&rebuiltBag), 0);

            const std::string bagId = text(bag.getBagId());
            if (bagId == kCertBag) {
                ++certBags;
                RCertBag cb(bag.getBagValue());
                ASSERT_EQ(cb.getErrorCode(), 0) << info(cb);
                EXPECT_EQ(text(cb.getCertId()), kX509Certificate);
                // The certificate sits in an OCTET STRING inside the bag, which has to be opened
                // before its DER can be looked up in the set.
                ASN1OctetString certOctets(cb.getCertValue());
                EXPECT_EQ(certs.count(hexOf(certOctets.getValue())), 1u);
                EXPECT_EQ(hexOf(cb.toASN1Object()), hexOf(bag.getBagValue()));
            } else if (bagId == kShroudedKeyBag) {
                REncryptedPrivateKeyInfo epki(bag.getBagValue());
                ASSERT_EQ(epki.getErrorCode(), 0) << info(epki);
                // Guards the index into the openssl lines in the same way as for the encrypted
                // parts.
                ASSERT_LT(shroudedIndex, inf.shrouded.size());
                checkPbe(*epki.getEncryptionAlgorithm(), inf.shrouded[shroudedIndex++]);
                // openssl decrypts the bag value as an encrypted PKCS#8 key
                qxtest::writeFile(dir.file("shrouded.der"), bytesOf(bag.getBagValue()));
                ASSERT_EQ(qxtest::openssl("pkcs8 -inform DER -in " + dir.file("shrouded.der") + " -passin " + pass +
                                              " -out " + dir.file("plain.pem"),
                                          &out),
                          0)
                    << out;
                // Brings the decrypted key into DER with the same command that produced key8, so
                // the two can be compared byte for byte.
                ASSERT_EQ(qxtest::openssl("pkcs8 -topk8 -nocrypt -in " + dir.file("plain.pem") + " -outform DER -out " +
                                              dir.file("plain.der"),
                                          &out),
                          0)
                    << out;
                EXPECT_EQ(hexOf(qxtest::readFile(dir.file("plain.der"))), key8);
            } else {
                // Any type other than the three handled here ends the test, so a bag never passes
                // unchecked.
                ASSERT_EQ(bagId, kKeyBag);
                ++keyBags;
                RPrivateKeyInfo pki(bag.getBagValue());
                ASSERT_EQ(pki.getErrorCode(), 0);
                EXPECT_EQ(hexOf(pki.toASN1Object()), key8);
            }
        }
        // The way back up: the safe contents become the value of an OCTET STRING, and that whole
        // TLV becomes the content of the content info.
        B514Q::ByteString scDer = rebuiltContents.toASN1Object();
        EXPECT_EQ(hexOf(scDer), hexOf(scBytes));
        ASN1OctetString scOctets;
        scOctets.setValue(scDer);
        rebuiltCi.setContent(scOctets.toASN1Object());
        ASSERT_EQ(rebuiltSafe.add(&rebuiltCi), 0);
    }
    // Every algorithm line openssl printed must have been used; together with the guards above
    // this makes the counts equal in both directions.
    EXPECT_EQ(encIndex, inf.encryptedData.size());
    EXPECT_EQ(shroudedIndex, inf.shrouded.size());
    EXPECT_EQ(keyBags, inf.keyBags);
    // With encrypted parts openssl reports certificate bags that the loop could not open, so the
    // counts are compared only when nothing is encrypted. The two bags are then the user and CA
    // certificates.
    if (inf.encryptedData.empty()) {
        EXPECT_EQ(certBags, inf.certBags);
        EXPECT_EQ(certBags, 2);
    }

    // The whole file rebuilt with the setters.
    B514Q::ByteString authDer = rebuiltSafe.toASN1Object();
    // Checked before the outer layers are added, so a difference shows up here and not only in the
    // complete file.
    EXPECT_EQ(hexOf(authDer), hexOf(authBytes));
    ASN1OctetString authOut;
    authOut.setValue(authDer);
    RContentInfo authSafe;
    authSafe.setContentType(kData);
    authSafe.setContent(authOut.toASN1Object());
    RPFX rebuilt;
    rebuilt.setVersion(3);
    ASSERT_EQ(rebuilt.setAuthSafe(&authSafe), 0);
    if (hasMac) {
        // The digest, salt and iteration count are carried over, not computed. They stay valid
        // because the MAC covers the authenticated safe, whose bytes were just shown to be
        // unchanged.
        RMacData* mac = pfx.getMacData();
        RDigestInfo di;
        ASSERT_EQ(di.setDigestAlgorithm(mac->getMac()->getDigestAlgorithm()), 0);
        di.setDigest(mac->getMac()->getDigest());
        RMacData md;
        ASSERT_EQ(md.setMac(&di), 0);
        md.setMacSalt(mac->getMacSalt());
        md.setIterations(static_cast<int>(mac->getIterations()));
        ASSERT_EQ(rebuilt.setMacData(&md), 0);
    }
    B514Q::ByteString rebuiltDer = rebuilt.toASN1Object();
    ASSERT_EQ(rebuilt.getErrorCode(), 0);
    // Equality here covers the version, the wrapping and, where present, the MacData on top of the
    // safe compared above.
    EXPECT_EQ(hexOf(rebuiltDer), hexOf(der));
    qxtest::writeFile(dir.file("rebuilt.p12"), bytesOf(rebuiltDer));
    std::string again;
    ASSERT_EQ(qxtest::openssl("pkcs12 -in " + dir.file("rebuilt.p12") + " -info -noout -passin " + pass + " " + c.readOpts,
                              &again),
              0)
        << again;
    // Successful reading is not enough: openssl has to print exactly the same text for the rebuilt
    // file as for its own.
    EXPECT_EQ(again, infoOut);
}

INSTANTIATE_TEST_SUITE_P(Files, PfxFromOpenssl, ::testing::ValuesIn(kP12),
                         qxtest::ByName());

// Builds the layers from the inside out with neither encryption nor MAC, so no password takes
// part. The bytes have no openssl original to match; what openssl reads back is compared instead.
TEST(RPFX, MadeFromScratchIsReadByOpenssl) {
    qxtest::TempDir dir;
    std::string out;
    ASSERT_EQ(qxtest::openssl("req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " + dir.file("k.pem") +
                                  " -subj /CN=scratch -days 2 -out " + dir.file("c.pem"),
                              &out),
              0);
    ASSERT_EQ(qxtest::openssl("pkcs8 -topk8 -nocrypt -in " + dir.file("k.pem") + " -outform DER -out " + dir.file("k8.der"),
                              &out),
              0);
    ASSERT_EQ(qxtest::openssl("x509 -in " + dir.file("c.pem") + " -outform DER -out " + dir.file("c.der"), &out), 0);
    B514Q::ByteString key8 = bsOf(qxtest::readFile(dir.file("k8.der")));
    B514Q::ByteString cert = bsOf(qxtest::readFile(dir.file("c.der")));

    RAttribute keyId;
    keyId.setAttrType(kLocalKeyId);
    // An OCTET STRING of four bytes, 01 02 03 04, which openssl prints further down as the
    // localKeyID.
    B514Q::ByteString idValue = bsHex("040401020304");
    keyId.addAttrValue(idValue);
    RAttribute name;
    name.setAttrType(kFriendlyName);
    B514Q::ByteString nameValue = bsHex("1e0a006d0079006b00650079");  // BMPString "mykey"
    name.addAttrValue(nameValue);

    RSafeBag keyBag;
    ASSERT_EQ(keyBag.setBagId(kKeyBag), 0);
    // A plain key bag holds the PKCS#8 structure directly, whereas the certificate below needs an
    // OCTET STRING and a certificate bag around it.
    keyBag.setBagValue(key8);
    ASSERT_EQ(keyBag.addBagAttributes(&name), 0);
    ASSERT_EQ(keyBag.addBagAttributes(&keyId), 0);

    RCertBag certBag;
    ASSERT_EQ(certBag.setCertId(kX509Certificate), 0);
    ASN1OctetString certOctets;
    certOctets.setValue(cert);
    certBag.setCertValue(certOctets.toASN1Object());
    RSafeBag certSafeBag;
    ASSERT_EQ(certSafeBag.setBagId(kCertBag), 0);
    certSafeBag.setBagValue(certBag.toASN1Object());
    ASSERT_EQ(certBag.getErrorCode(), 0);
    // The same local key id is on the key bag; the shared value is what pairs a certificate with
    // its private key in PKCS#12.
    ASSERT_EQ(certSafeBag.addBagAttributes(&keyId), 0);

    RSafeContents contents;
    ASSERT_EQ(contents.add(&certSafeBag), 0);
    ASSERT_EQ(contents.add(&keyBag), 0);
    ASN1OctetString scOctets;
    // Each level is DER encoded and wrapped in an OCTET STRING before it becomes the content of
    // the next, once for the safe contents and once more for the authenticated safe.
    scOctets.setValue(contents.toASN1Object());
    RContentInfo data;
    data.setContentType(kData);
    data.setContent(scOctets.toASN1Object());
    RAuthenticatedSafe safe;
    ASSERT_EQ(safe.add(&data), 0);
    ASN1OctetString authOctets;
    authOctets.setValue(safe.toASN1Object());
    RContentInfo authSafe;
    authSafe.setContentType(kData);
    authSafe.setContent(authOctets.toASN1Object());
    RPFX pfx;
    pfx.setVersion(3);
    ASSERT_EQ(pfx.setAuthSafe(&authSafe), 0);
    // No MacData was set, so the optional field must be reported as absent and left out of the
    // encoding.
    EXPECT_EQ(pfx.getBitMask(), 0);
    B514Q::ByteString der = pfx.toASN1Object();
    ASSERT_EQ(pfx.getErrorCode(), 0);
    qxtest::writeFile(dir.file("s.p12"), bytesOf(der));

    // -nodes keeps the key unencrypted in the output, so the pkcs8 call below can read it without
    // a password.
    ASSERT_EQ(qxtest::openssl("pkcs12 -in " + dir.file("s.p12") + " -passin pass: -nodes -out " + dir.file("all.pem"), &out), 0)
        << out;
    auto allBytes = qxtest::readFile(dir.file("all.pem"));
    std::string all(allBytes.begin(), allBytes.end());
    EXPECT_NE(all.find("friendlyName: mykey"), std::string::npos) << all;
    EXPECT_NE(all.find("localKeyID: 01 02 03 04"), std::string::npos) << all;
    auto certPemBytes = qxtest::readFile(dir.file("c.pem"));
    std::string certPem(certPemBytes.begin(), certPemBytes.end());
    // The whole PEM text of the input has to appear in the output, which shows that the
    // certificate went through unchanged.
    EXPECT_NE(all.find(certPem), std::string::npos);
    ASSERT_EQ(qxtest::openssl("pkcs8 -topk8 -nocrypt -in " + dir.file("all.pem") + " -outform DER -out " +
                                  dir.file("back8.der"),
                              &out),
              0);
    // Closes the circle for the key: its PKCS#8 form after the trip through the file equals the
    // one that went in.
    EXPECT_EQ(hexOf(qxtest::readFile(dir.file("back8.der"))), hexOf(key8));
}

// ---- edge cases -------------------------------------------------------------

const std::string kAuth = "300f06092a864886f70d010701a0020400";            // ContentInfo data, empty octets
// A MacData with a SHA-1 DigestInfo: 40 hex digits make a 20 byte digest, 16 make an 8 byte salt,
// and 02020800 is the iteration count 0x0800 = 2048.
const std::string kMac = tlv("30", tlv("30", "300906052b0e03021a0500" "0414" + std::string(40, '1')) + "0408" +
                                       std::string(16, '2') + "02020800");

// One object is decoded again and again on purpose, so that anything left over from an earlier
// input would show.
TEST(RPFX, OptionalMacDataAndCounts) {
    RPFX p;
    ASSERT_EQ(decodeHex(p, tlv("30", "020103" + kAuth + kMac)), 0) << info(p);
    EXPECT_EQ(p.getBitMask(), 1);
    EXPECT_EQ(p.getMacData()->getIterations(), 2048);
    EXPECT_EQ(hexOf(p.toASN1Object()), tlv("30", "020103" + kAuth + kMac));
    // The same input without its last component: the mask, the iteration count and the encoding
    // must all forget the earlier MacData.
    ASSERT_EQ(decodeHex(p, tlv("30", "020103" + kAuth)), 0);
    EXPECT_EQ(p.getBitMask(), 0);
    EXPECT_EQ(p.getMacData()->getIterations(), 1) << "the MacData of the earlier decode does not survive";
    EXPECT_EQ(hexOf(p.toASN1Object()), tlv("30", "020103" + kAuth));
    // A third component that is not a SEQUENCE is not taken for MacData; the decode succeeds and
    // the mask stays 0.
    ASSERT_EQ(decodeHex(p, tlv("30", "020103" + kAuth + "020105")), 0);
    EXPECT_EQ(p.getBitMask(), 0);
    // The return value tells which check refused the input: 2 for too few components, 5 for the
    // version, 8 for the authSafe tag and 10 for macData.
    EXPECT_EQ(decodeHex(p, tlv("30", "020103")), 2);
    EXPECT_NE(info(p).find("RPFX::fromASN1Object-asnSeq(2),At least 2 components are requried."), std::string::npos);
    EXPECT_EQ(decodeHex(p, tlv("30", "0400" + kAuth)), 5);
    EXPECT_EQ(decodeHex(p, tlv("30", "020103" "0400")), 8);
    EXPECT_NE(info(p).find("authSafe component is not ASN1_TAG_SEQUENCE."), std::string::npos);
    // An empty SEQUENCE has the right tag and is therefore read as MacData, whose own decode then
    // fails; the outer record reports that under its own code 10.
    EXPECT_EQ(decodeHex(p, tlv("30", "020103" + kAuth + "3000")), 10);
    EXPECT_NE(info(p).find("m_macData(10),"), std::string::npos);
}

// The iteration count has a default of 1, so an absent field reads as 1, and the mask alone tells
// it from a written 1.
TEST(RMacData, IterationsDefaultAndBounds) {
    const std::string mac = tlv("30", "300906052b0e03021a0500" "0414" + std::string(40, '1'));
    const std::string salt = "0408" + std::string(16, '2');
    RMacData m;
    EXPECT_EQ(m.getIterations(), 1);
    for (bool copy : {true, false}) {
        // 020207d0 is an INTEGER of two bytes, 0x07d0 = 2000.
        ASSERT_EQ(decodeHex(m, tlv("30", mac + salt + "020207d0"), copy), 0);
        EXPECT_EQ(m.getIterations(), 2000);
        ASSERT_EQ(decodeHex(m, tlv("30", mac + salt), copy), 0);
        EXPECT_EQ(m.getBitMask(), 0);
        EXPECT_EQ(m.getIterations(), 1) << "not the count of the earlier decode";
        EXPECT_EQ(hexOf(m.toASN1Object()), tlv("30", mac + salt));
    }
    // Setting the default value explicitly still marks the field as present, so 020101 is written
    // out. A decoded record without the field leaves it out, which keeps its re-encoding
    // identical.
    m.setIterations(1);
    EXPECT_EQ(m.getBitMask(), 1);
    EXPECT_EQ(hexOf(m.toASN1Object()), tlv("30", mac + salt + "020101"));
    // A NULL in the place of the count is not an INTEGER; it is passed over and the mask is
    // cleared again after the setter above.
    ASSERT_EQ(decodeHex(m, tlv("30", mac + salt + "0500")), 0);
    EXPECT_EQ(m.getBitMask(), 0);

    // The refused counts are 0, -1, 0x989681 = 10000001 and 0x0100000000 = 4294967296. The last
    // one has 32 zero low bits, so cutting it to 32 bits would turn it into 0.
    for (const char* bad : {"020100", "0201ff", "020400989681", "02050100000000"}) {
        EXPECT_EQ(decodeHex(m, tlv("30", mac + salt + bad)), 11) << bad;
        EXPECT_NE(info(m).find("m_iterations(11),The iteration count is out of range."), std::string::npos);
    }
    // The remaining inputs each break one earlier check: the number of components, the tag of mac,
    // then the tag of macSalt.
    EXPECT_EQ(decodeHex(m, tlv("30", mac)), 2);
    EXPECT_NE(info(m).find("RMacData::fromASN1Object-nCount(2),At least 2 components are required."), std::string::npos);
    EXPECT_EQ(decodeHex(m, tlv("30", "0400" + salt)), 5);
    EXPECT_NE(info(m).find("mac component is not ASN1_TAG_SEQUENCE."), std::string::npos);
    EXPECT_EQ(decodeHex(m, tlv("30", mac + "020101")), 8);
    EXPECT_NE(info(m).find("macSalt component is not ASN1_TAG_OCTETSTRING."), std::string::npos);
}

TEST(RDigestInfo, CountsAndTags) {
    RDigestInfo d;
    // Exactly two components are required, so a third one is refused even though the first two
    // have acceptable tags.
    EXPECT_EQ(decodeHex(d, tlv("30", "300506032b0e03" "0400" "0400")), 2);
    EXPECT_NE(info(d).find("asnSeq(2),The number of components is not 2."), std::string::npos);
    EXPECT_EQ(decodeHex(d, tlv("30", "0400" "0400")), 5);
    EXPECT_NE(info(d).find("digestAlgorithm component is not ASN1_TAG_SEQUENCE."), std::string::npos);
    EXPECT_EQ(decodeHex(d, tlv("30", "300506032b0e03" "0500")), 8);
    EXPECT_NE(info(d).find("digest component is not ASN1_TAG_OCTETSTRING."), std::string::npos);
    // A valid input after three refused ones, to show the record is still usable; getDigest
    // returns the bytes without the OCTET STRING header.
    ASSERT_EQ(decodeHex(d, tlv("30", "300506032b0e03" "0402abcd")), 0);
    EXPECT_EQ(hexOf(d.getDigest()), "abcd");
}

TEST(RSafeBag, ValueAttributesAndFaults) {
    // The key bag identifier in DER. The two attributes below are a localKeyId holding the single
    // byte 01 and a friendlyName "AB", each with its value in a SET.
    const std::string id = "060b2a864886f70d010c0a0101";
    const std::string value = "3003020101";
    const std::string a1 = "3010" "06092a864886f70d010915" "3103" "040101";
    const std::string a2 = "3013" "06092a864886f70d010914" "3106" "1e0400410042";
    const std::string der = tlv("30", id + tlv("a0", value) + tlv("31", a1 + a2));
    std::vector<uint8_t> buf = qxtest::fromHex(der);
    RSafeBag bag;
    ASSERT_EQ(bag.fromASN1Object(buf.data(), static_cast<int>(buf.size()), false), 0) << info(bag);
    // by reference: the value and the attributes are copies, the buffer may go
    std::fill(buf.begin(), buf.end(), 0xEE);
    // The library need not release the storage on shrink_to_fit; the fill with 0xEE before it
    // makes a stale reference visible even if the memory stays.
    buf.clear();
    buf.shrink_to_fit();
    EXPECT_EQ(hexOf(bag.getBagValue()), value);
    EXPECT_EQ(bag.getBagAttributeCount(), 2);
    EXPECT_EQ(hexOf(bag.getBagAttributes(0)), a1);
    EXPECT_EQ(hexOf(bag.getBagAttributes(1)), a2);
    // An index one past the end gives an empty result and sets error code 1 instead of failing
    // hard.
    EXPECT_EQ(hexOf(bag.getBagAttributes(2)), "");
    EXPECT_EQ(bag.getErrorCode(), 1);
    EXPECT_NE(info(bag).find("getBagAttributes-m_bagAttributes(1),"), std::string::npos);
    // This successful getter resets the error state, which is why the code and the text of the
    // failed access are checked before it.
    EXPECT_EQ(text(bag.getBagId()), kKeyBag);
    EXPECT_EQ(bag.getErrorCode(), 0);

    RAttribute extra;
    extra.setAttrType("1 2 3 4");
    B514Q::ByteString v = bsHex("0500");
    extra.addAttrValue(v);
    ASSERT_EQ(bag.addBagAttributes(&extra), 0);
    // The new attribute goes behind the two decoded ones. Its body is 5 bytes for the identifier 1
    // 2 3 4 (06 03 2a 03 04) and 4 for the SET with a NULL, hence the length 09.
    EXPECT_EQ(hexOf(bag.toASN1Object()), tlv("30", id + tlv("a0", value) + tlv("31", a1 + a2 + "3009" "06032a0304" "31020500")));

    // a later decode without attributes leaves none behind; the SEQUENCE in
    // their place is no attribute SET and is written back as it came
    ASSERT_EQ(decodeHex(bag, tlv("30", id + tlv("a0", value) + "3000")), 0);
    EXPECT_EQ(bag.getBitMask(), 0);
    EXPECT_EQ(bag.getBagAttributeCount(), 0);
    EXPECT_EQ(hexOf(bag.toASN1Object()), tlv("30", id + tlv("a0", value) + "3000"));

    // The wrapper must be context tag 0; a1 carries number 1 and is refused with code 9.
    EXPECT_EQ(decodeHex(bag, tlv("30", id + tlv("a1", value))), 9);
    EXPECT_NE(info(bag).find("asnSeq(9),bagValue component's option number is wrong."), std::string::npos);
    EXPECT_EQ(decodeHex(bag, tlv("30", id)), 2);
    EXPECT_NE(info(bag).find("asnSeq(2),At least 2 components are required."), std::string::npos);
    EXPECT_EQ(decodeHex(bag, tlv("30", "0400" + tlv("a0", value))), 5);
    EXPECT_NE(info(bag).find("bagId component is not ASN1_TAG_OID."), std::string::npos);

    // an indefinite-length wrapper: the value without the end-of-contents octets
    ASSERT_EQ(decodeHex(bag, tlv("30", id + "a080" + value + "0000")), 0) << info(bag);
    EXPECT_EQ(hexOf(bag.getBagValue()), value);
    // The encoder writes definite lengths only: a0 80 with its closing zeros comes back as a0 05
    // around the same five bytes, so this input does not re-encode to itself.
    EXPECT_EQ(hexOf(bag.toASN1Object()), tlv("30", id + tlv("a0", value)));

    // a fresh bag with a type but no value writes an empty [0]
    RSafeBag fresh;
    fresh.setBagId(kKeyBag);
    EXPECT_EQ(hexOf(fresh.toASN1Object()), tlv("30", id + "a000"));
    EXPECT_EQ(fresh.getErrorCode(), 0);
    // A single arc does not form an object identifier. The setter returns 1 and, as the last line
    // checks, keeps the identifier it had.
    EXPECT_EQ(fresh.setBagId("1"), 1);
    EXPECT_NE(info(fresh).find("setBagId-m_bagId(1),"), std::string::npos);
    EXPECT_EQ(text(fresh.getBagId()), kKeyBag);
}

TEST(CertAndCrlBags, CountsWrappersAndEmptyValues) {
    const std::string certId = "060a2a864886f70d01091601";
    // An OCTET STRING of five bytes with a small SEQUENCE inside, standing where a certificate or
    // CRL would be.
    const std::string value = "04053003020101";
    RCertBag cb;
    for (bool copy : {true, false}) {
        ASSERT_EQ(decodeHex(cb, tlv("30", certId + tlv("a0", value)), copy), 0) << info(cb);
        EXPECT_EQ(hexOf(cb.getCertValue()), value);
        EXPECT_EQ(hexOf(cb.toASN1Object()), tlv("30", certId + tlv("a0", value)));
    }
    // Unlike a safe bag, which may carry attributes, a value bag has exactly two components, so a
    // trailing NULL is refused.
    EXPECT_EQ(decodeHex(cb, tlv("30", certId + tlv("a0", value) + "0500")), 2);
    EXPECT_NE(info(cb).find("asnSeq(2),The number of components is not two."), std::string::npos);
    EXPECT_EQ(decodeHex(cb, tlv("30", certId + tlv("a1", value))), 8);
    EXPECT_NE(info(cb).find("asnSeq(8),certValue's option number is not 0"), std::string::npos);
    EXPECT_EQ(decodeHex(cb, tlv("30", "0500" + tlv("a0", value))), 5);
    EXPECT_NE(info(cb).find("certId component is not ASN1_TAG_OID."), std::string::npos);

    RCertBag fresh;
    fresh.setCertId(kX509Certificate);
    // A certificate bag without a value cannot be encoded: the result is empty and the error code
    // is 1. The CRL bag at the end of this test behaves differently.
    EXPECT_EQ(fresh.toASN1Object().getLength(), 0);
    EXPECT_EQ(fresh.getErrorCode(), 1);
    EXPECT_NE(info(fresh).find("toASN1Object-asnObject(1),"), std::string::npos);
    // The length byte promises 16 bytes but only one follows, so the value is not a complete TLV;
    // the setter takes it and the encoder reports the error.
    B514Q::ByteString broken = bsHex("0410aa");
    fresh.setCertValue(broken);
    EXPECT_EQ(fresh.toASN1Object().getLength(), 0);
    EXPECT_EQ(fresh.getErrorCode(), 1);
    // only the first TLV of the value is written
    B514Q::ByteString twice = bsHex("0401aa" "0401bb");
    fresh.setCertValue(twice);
    // Of 04 01 aa 04 01 bb only the first three bytes are written, hence the wrapper a0 03.
    EXPECT_EQ(hexOf(fresh.toASN1Object()), tlv("30", certId + "a0030401aa"));

    const std::string crlId = "060a2a864886f70d01091701";
    RCRLBag crl;
    ASSERT_EQ(decodeHex(crl, tlv("30", crlId + tlv("a0", value))), 0);
    EXPECT_EQ(text(crl.getCrlId()), "1 2 840 113549 1 9 23 1");
    EXPECT_EQ(hexOf(crl.getCrlValue()), value);
    EXPECT_EQ(hexOf(crl.toASN1Object()), tlv("30", crlId + tlv("a0", value)));
    EXPECT_EQ(decodeHex(crl, tlv("30", crlId + tlv("a0", value) + "0500")), 2);
    EXPECT_NE(info(crl).find("asnSeq(2),The number of components is not 2."), std::string::npos);
    EXPECT_EQ(decodeHex(crl, tlv("30", crlId + tlv("a2", value))), 8);
    EXPECT_NE(info(crl).find("crlValue's option number is not 0."), std::string::npos);
    EXPECT_EQ(decodeHex(crl, tlv("30", "0500" + tlv("a0", value))), 5);
    EXPECT_NE(info(crl).find("crlId component is not ASN1_TAG_OID"), std::string::npos);
    RCRLBag freshCrl;
    freshCrl.setCrlId("1 2 840 113549 1 9 23 1");
    // With only an identifier set, the CRL bag writes an empty [0] and reports no error, as the
    // safe bag does.
    EXPECT_EQ(hexOf(freshCrl.toASN1Object()), tlv("30", crlId + "a000"));
    EXPECT_EQ(freshCrl.getErrorCode(), 0);
}

// The two value bags share their reading: each check with its code, and the
// bag's own label and message.
struct BagCase {
    const char* name;
    bool crl;          // RCRLBag, else RCertBag
    std::string hex;
    // The expected return value of fromASN1Object, the same for copying and by reference.
    int code;
    const char* entry;  // part of the error chain
};

void PrintTo(const BagCase& c, std::ostream* os) { *os << c.name; }

class ValueBagRefused : public ::testing::TestWithParam<BagCase> {};

TEST_P(ValueBagRefused, CodeAndEntry) {
    const BagCase& c = GetParam();
    for (bool copy : {true, false}) {
        SCOPED_TRACE(copy ? "copy" : "reference");
        std::string chain;
        int rc = 0;
        // The error chain is copied into a string inside the branch, because the bag it belongs to
        // ends with that block.
        if (c.crl) {
            RCRLBag bag;
            rc = decodeHex(bag, c.hex, copy);
            chain = info(bag);
        } else {
            RCertBag bag;
            rc = decodeHex(bag, c.hex, copy);
            chain = info(bag);
        }
        EXPECT_EQ(rc, c.code) << chain;
        EXPECT_NE(chain.find(c.entry), std::string::npos) << chain;
    }
}

// Used without the [0] wrapper in the table below, so its universal tag 04 meets the check for
// option number 0. It has to stand above the table, since objects in one source file are
// initialised in order of definition.
const std::string kBagValue = "04053003020101";
// The cases come in pairs, one per bag type: an OCTET STRING instead of a SEQUENCE gives 1, a lone
// identifier gives 2 and an unwrapped value gives 8. The codes agree within a pair while the
// message wording differs.
const BagCase kBagCases[] = {
    {"cert_not_sequence", false, "0400", 1, "RCertBag::fromASN1Object-asnSeq(1),"},
    {"crl_not_sequence", true, "0400", 1, "RCRLBag::fromASN1Object-asnSeq(1),"},
    {"cert_one_component", false, tlv("30", "060a2a864886f70d01091601"), 2,
     "asnSeq(2),The number of components is not two."},
    {"crl_one_component", true, tlv("30", "060a2a864886f70d01091701"), 2, "asnSeq(2),The number of components is not 2."},
    {"cert_value_universal", false, tlv("30", "060a2a864886f70d01091601" + kBagValue), 8,
     "asnSeq(8),certValue's option number is not 0"},
    {"crl_value_universal", true, tlv("30", "060a2a864886f70d01091701" + kBagValue), 8,
     "asnSeq(8),crlValue's option number is not 0."},
};

INSTANTIATE_TEST_SUITE_P(Bags, ValueBagRefused, ::testing::ValuesIn(kBagCases), qxtest::ByName());

// The id getters and setters name themselves in their entries.
TEST(CertAndCrlBags, IdOperationsNameThemselves) {
    RCertBag cb;
    EXPECT_EQ(cb.setCertId("1"), 1);
    EXPECT_NE(info(cb).find("RCertBag::setCertId-m_certId(1),"), std::string::npos) << info(cb);
    // The ByteString overload is given bytes that are not an encoded object identifier and returns
    // the same code as the text form.
    B514Q::ByteString bad = bsHex("00");
    EXPECT_EQ(cb.setCertId(bad), 1);
    RCRLBag crl;
    EXPECT_EQ(crl.setCrlId("1"), 1);
    EXPECT_NE(info(crl).find("RCRLBag::setCrlId-m_crlId(1),"), std::string::npos) << info(crl);
    // After the refused call a valid identifier is accepted, and the error code is back at 0 at
    // the end.
    ASSERT_EQ(crl.setCrlId("1 2 840 113549 1 9 23 1"), 0);
    EXPECT_EQ(text(crl.getCrlId()), "1 2 840 113549 1 9 23 1");
    EXPECT_EQ(crl.getErrorCode(), 0);
}

TEST(PkcsLists, AddAndOrder) {
    RSafeContents sc;
    RSafeBag bag;
    bag.setBagId(kKeyBag);
    B514Q::ByteString v = bsHex("0500");
    bag.setBagValue(v);
    ASSERT_EQ(sc.add(&bag), 0);
    // The same bag object is changed after it was added and then added again; the second entry has
    // to show the new identifier.
    bag.setBagId(kCertBag);
    ASSERT_EQ(sc.add(&bag), 0);
    ASSERT_EQ(sc.count(), 2);
    RSafeBag second(sc.get(1));
    EXPECT_EQ(text(second.getBagId()), kCertBag);
    // The cast gives the null pointer the type of a bag; add refuses it with code 1.
    EXPECT_EQ(sc.add(static_cast<RSafeBag*>(nullptr)), 1);

    RAuthenticatedSafe as;
    RContentInfo ci;
    ci.setContentType(kData);
    ASSERT_EQ(as.add(&ci), 0);
    // A content info without content writes its identifier alone: 11 bytes of OID in a SEQUENCE of
    // length 0b, and that in the outer one of length 0d.
    EXPECT_EQ(hexOf(as.toASN1Object()), "300d300b06092a864886f70d010701");

    RPKCS12Attributes attrs;
    RAttribute a;
    a.setAttrType("1 2 3");
    B514Q::ByteString val = bsHex("0500");
    a.addAttrValue(val);
    ASSERT_EQ(attrs.add(&a), 0);
    // The identifier 1 2 3 encodes as 2a 03, because the first two arcs share one byte, 40 * 1 + 2
    // = 42. With the SET holding a NULL the attribute has 8 bytes of content and the list 10.
    EXPECT_EQ(hexOf(attrs.toASN1Object()), "300a" "3008" "06022a03" "31020500");
}

}  // namespace
