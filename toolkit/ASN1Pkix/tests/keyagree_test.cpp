// ctest-shards: 2
// Key agreement recipient records: KeyAgreeRecipientInfos cut out of
// `openssl cms -encrypt` output for EC recipients decode to the fields
// `openssl asn1parse` shows and re-encode byte for byte; one rebuilt from its
// parts through the setters, put back into the message, is opened by
// `openssl cms -decrypt`; the record's own tagging (EXPLICIT originator
// alternatives, refusal of the IMPLICIT recipient info form), the edge cases
// and error codes of each record, and setters that fail change nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "CaseName.h"
#include "Asn1Parse.h"
#include "RAlgorithmIdentifier.h"
#include "RIssuerAndSerialNumber.h"
#include "RKeyAgreeRecipientIdentifier.h"
#include "RKeyAgreeRecipientInfo.h"
#include "ROriginatorIdentifierOrKey.h"
#include "ROriginatorPublicKey.h"
#include "ROtherKeyAttribute.h"
#include "RRDNSequence.h"
#include "RRecipientEncryptedKey.h"
#include "RRecipientEncryptedKeys.h"
#include "RRecipientKeyIdentifier.h"
#include "TestUtil.h"
#include "VectorFile.h"
#include "ByteStringHex.h"
#include "OpensslCa.h"

namespace {

using qxtest::ParsedElem;
using Bytes = std::vector<uint8_t>;

using qxtest::hexOf;
using qxtest::bsOf;
using qxtest::bsHex;
using qxtest::vecOf;
using qxtest::textOf;
// Copies the record's error text out as a C string, so it ends at the first NUL. Tests search it
// for pieces such as "setRid-data(1)" instead of comparing the whole, because a failure in a
// nested record puts further entries into the same text.
std::string chainOf(SETCodeBase& r) { return std::string(static_cast<char*>(r.getErrorInfo())); }
// Brings hex from different sources to one case before comparing. The cast to unsigned char
// matters because tolower is undefined for negative values other than EOF, which a plain char
// above 0x7F can be.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
}
// The local ByteString is gone when this returns, while the callers go on reading and re-encoding
// the record. The tests that decode by reference therefore do not use this helper but pass a
// buffer of their own that outlives the record.
template <class R>
int decodeBytes(R& r, const Bytes& v) {
    B514Q::ByteString b = bsOf(v);
    return r.fromASN1Object(b);
}
// Takes hex text instead of bytes and is otherwise like decodeBytes. An empty string gives an
// input of no octets, which the tables below use as a case of its own.
template <class R>
int decodeHex(R& r, const std::string& h) {
    B514Q::ByteString b = bsHex(h);
    return r.fromASN1Object(b);
}
// Direct children of element `parent` in an asn1parse listing.
std::vector<size_t> children(const std::vector<ParsedElem>& e, size_t parent) {
    std::vector<size_t> out;
    // The listing is in document order, so a subtree ends at the first element that is no deeper
    // than its parent. With depths 0 1 2 1 and parent 0 the result is the indexes 1 and 3; the
    // element of depth 2 is passed over. A primitive or empty element gives an empty vector, so a
    // caller that takes [0] must know that a child exists.
    for (size_t i = parent + 1; i < e.size() && e[i].depth > e[parent].depth; ++i)
        if (e[i].depth == e[parent].depth + 1) out.push_back(i);
    return out;
}
// DER TLV of a tag and content (short or long length).
Bytes tlv(uint8_t tag, const Bytes& content) {
    // Handles one-octet tags, which is enough for the universal tags and the low context tags used
    // here. The caller chooses the constructed bit itself: 0xA1 for an EXPLICIT wrapper, 0x81 for
    // a primitive IMPLICIT one.
    Bytes out{tag};
    size_t n = content.size();
    // Picks the shortest length form, as DER asks. Content of 24 octets gets 18, 200 octets get 81
    // c8 and 300 octets get 82 01 2c. Two length octets are the most written here, so the content
    // has to stay below 65536 octets.
    if (n < 0x80) {
        out.push_back(static_cast<uint8_t>(n));
    } else if (n < 0x100) {
        out.push_back(0x81);
        out.push_back(static_cast<uint8_t>(n));
    } else {
        out.push_back(0x82);
        out.push_back(static_cast<uint8_t>(n >> 8));
        out.push_back(static_cast<uint8_t>(n));
    }
    out.insert(out.end(), content.begin(), content.end());
    return out;
}
// Joins the parts in the order given, without adding a tag or length. Wrapping the result in
// tlv(0x30, ...) makes a SEQUENCE of them, which is how the hand-made inputs below swap, drop or
// add a single component.
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
Bytes hx(const std::string& h) { return qxtest::fromHex(h); }
// Numeric OIDs of the key agreement names asn1parse prints.
std::string oidOf(const std::string& name) {
    static const std::map<std::string, std::string> names = {
        {"dhSinglePass-stdDH-sha1kdf-scheme", "1 3 133 16 840 63 0 2"},
        {"dhSinglePass-stdDH-sha256kdf-scheme", "1 3 132 1 11 1"},
        {"id-aes128-wrap", "2 16 840 1 101 3 4 1 5"},
        {"id-aes192-wrap", "2 16 840 1 101 3 4 1 25"},
        {"id-aes256-wrap", "2 16 840 1 101 3 4 1 45"},
    };
    // A name that is not in the table comes back as text that can equal no OID, so the comparison
    // in the test fails and shows the name asn1parse printed, where an exception or an empty
    // string would hide it.
    auto it = names.find(name);
    return it == names.end() ? "unknown name " + name : it->second;
}

// Building blocks of hand-made structures.
const Bytes kVersion3 = hx("020103");
// The length 0x16 is 22 octets: 18 for the Name and 4 for the serial INTEGER. The constant serves
// both as an originator and as a recipient identifier, since both choices have an alternative of
// this type.
const Bytes kIssuerAndSerial = hx("30163010310e300c06035504030c05546573744302021234");  // {CN=TestC}, 0x1234
const Bytes kAesWrapAlg = hx("300b0609608648016503040105");                        // aes128-wrap
// The ECDH scheme OID takes 11 octets and its parameters 13, together 0x18. The parameters are an
// AlgorithmIdentifier themselves, naming the AES-128 key wrap, so a record has to carry a nested
// SEQUENCE there unchanged.
const Bytes kEcdhAlg = hx("301806092b81051086483f0002300b0609608648016503040105");
// An OCTET STRING of 24 filler octets. That is the size AES key wrap gives for a 16 octet key, but
// nothing unwraps it; the hand-made cases only look at its tag, length and position.
const Bytes kEncryptedKey = cat({hx("0418"), Bytes(24, 0x5A)});


// The key agreement done by python3-cryptography, as the independent side:
// ECDH of the recipient's private key with the originator's key, the X9.63
// KDF over the ECC-CMS-SharedInfo (wrap algorithm, ukm, key length) and AES
// key unwrap of the wrapped key; then the same key wrapped again under the
// KEK derived with a new ukm. Arguments: key file, originator key bits, wrap
// AlgorithmIdentifier DER, wrapped key, ukm ("-" for none), new ukm, KDF
// scheme OID; prints cek= and ek= lines.
const char* kKdfScript =
    "import sys\n"
    "from cryptography.hazmat.primitives import hashes, serialization\n"
    "from cryptography.hazmat.primitives.asymmetric import ec\n"
    "from cryptography.hazmat.primitives.kdf.x963kdf import X963KDF\n"
    "from cryptography.hazmat.primitives.keywrap import aes_key_wrap, aes_key_unwrap\n"
    "\n"
    "def tlv(tag, c):\n"
    "    n = len(c)\n"
    "    if n < 0x80: h = bytes([n])\n"
    "    elif n < 0x100: h = bytes([0x81, n])\n"
    "    else: h = bytes([0x82, n >> 8, n & 255])\n"
    "    return bytes([tag]) + h + c\n"
    "\n"
    "keyfile, pub, wrapalg, ek, ukm, newukm, kdf = sys.argv[1:8]\n"
    "hashes_by_oid = {\"1 3 133 16 840 63 0 2\": hashes.SHA1(), \"1 3 132 1 11 1\": hashes.SHA256(),\n"
    "                 \"1 3 132 1 11 2\": hashes.SHA384(), \"1 3 132 1 11 3\": hashes.SHA512()}\n"
    "h = hashes_by_oid[kdf]\n"
    "priv = serialization.load_pem_private_key(open(keyfile, \"rb\").read(), None)\n"
    "peer = ec.EllipticCurvePublicKey.from_encoded_point(priv.curve, bytes.fromhex(pub))\n"
    "z = priv.exchange(ec.ECDH(), peer)\n"
    "wrapalg = bytes.fromhex(wrapalg)\n"
    "keylen = {\"608648016503040105\": 16, \"608648016503040119\": 24, \"60864801650304012d\": 32}[wrapalg[4:4 + wrapalg[3]].hex()]\n"
    "\n"
    "def kek(u):\n"
    "    info = wrapalg\n"
    "    if u: info += tlv(0xA0, tlv(0x04, bytes.fromhex(u)))\n"
    "    info += tlv(0xA2, tlv(0x04, (keylen * 8).to_bytes(4, \"big\")))\n"
    "    return X963KDF(algorithm=h, length=keylen, sharedinfo=tlv(0x30, info)).derive(z)\n"
    "\n"
    "cek = aes_key_unwrap(kek(ukm if ukm != \"-\" else \"\"), bytes.fromhex(ek))\n"
    "print(\"cek=\" + cek.hex())\n"
    "print(\"ek=\" + aes_key_wrap(kek(newukm), cek).hex())\n";

// Replaces the element at an offset of a DER file and writes the enclosing
// lengths again: file, offset, hex file of the new element, output file.
const char* kSpliceScript =
    "# Replaces the element at a given offset of a DER file with other bytes and\n"
    "# writes the enclosing lengths again.\n"
    "import sys\n"
    "data = open(sys.argv[1], \"rb\").read()\n"
    "target = int(sys.argv[2])\n"
    "new = bytes.fromhex(open(sys.argv[3]).read().strip())\n"
    "\n"
    "def header(b, i):\n"
    "    tag = b[i]; l = b[i + 1]; j = i + 2\n"
    "    if l & 0x80:\n"
    "        n = l & 0x7f; l = int.from_bytes(b[j:j + n], \"big\"); j += n\n"
    "    return tag, j, j + l\n"
    "\n"
    "def enc(tag, c):\n"
    "    n = len(c)\n"
    "    if n < 0x80: h = bytes([n])\n"
    "    else:\n"
    "        nb = n.to_bytes((n.bit_length() + 7) // 8, \"big\"); h = bytes([0x80 | len(nb)]) + nb\n"
    "    return bytes([tag]) + h + c\n"
    "\n"
    "def rebuild(b, i, end):\n"
    "    out = b\"\"\n"
    "    while i < end:\n"
    "        tag, cs, ce = header(b, i)\n"
    "        if i == target:\n"
    "            out += new\n"
    "        elif tag & 0x20 and cs <= target < ce:\n"
    "            out += enc(tag, rebuild(b, cs, ce))\n"
    "        else:\n"
    "            out += b[i:ce]\n"
    "        i = ce\n"
    "    return out\n"
    "\n"
    "open(sys.argv[4], \"wb\").write(rebuild(data, 0, len(data)))\n";

// -------------------------------------------------------------------------
// openssl-made messages for EC recipients, made once for the suite.

class OpensslKari : public ::testing::Test {
protected:
    // Makes one CA, two recipients and four messages, and the tests then only read them, writing
    // their own results under other names in the same directory. Key pairs and messages are fresh
    // on each run, so expected values have to come from asn1parse and the files and cannot be
    // constants.
    static void SetUpTestSuite() {
        dir = new qxtest::TempDir();
        std::string out;
        // The ASSERT in the lambda leaves the lambda only, so the commands after a failed one
        // still run and each reports its own output. The string is shared between the calls and
        // holds the output of the latest command.
        auto ok = [&](const std::string& args) {
            ASSERT_EQ(qxtest::openssl(args, &out), 0) << args << "\n" << out;
        };
        qxtest::OpensslCa ca(*dir, "ec -pkeyopt ec_paramgen_curve:P-256", "/C=KR/O=Test/CN=KA-CA");
        // The first serial has its top bit set, F1, so its INTEGER needs a 00 octet in front to
        // stay positive; the second is given in decimal and is 0x1234. Between them they check
        // that a serial taken from printed hex is written with the right sign octet.
        const struct {
            const char* name;
            const char* curve;
            const char* serial;
        } recips[] = {{"p256", "P-256", "0x00F1E2D3C4B5A69788"}, {"p384", "P-384", "4660"}};
        for (const auto& r : recips) {
            std::string n = r.name;
            // The subjectKeyIdentifier extension is needed for the message made with -keyid, which
            // names the recipient by that value and not by issuer and serial.
            ca.issue(n, "ec -pkeyopt ec_paramgen_curve:" + std::string(r.curve), "/C=KR/CN=" + n + "-Recipient",
                     r.serial, "subjectKeyIdentifier=hash\n");
            // The DER copy is what the tests parse: offsets from asn1parse index straight into the
            // bytes of this file, which the PEM form would not allow.
            ok("x509 -in " + f(n + ".pem") + " -outform DER -out " + f(n + ".crt"));
        }
        ASSERT_TRUE(ca.ok()) << ca.error();
        qxtest::writeFile(f("msg.txt"), std::string("Content for the key agreement recipients.\n"));
        const std::string base = "cms -encrypt -binary -in " + f("msg.txt") + " -outform DER ";
        // The content cipher also decides the key wrap openssl chooses, which kKariCases expects:
        // -aes128 goes with id-aes128-wrap, and so on. Changing a cipher here means changing the
        // table. The message for two recipients holds one KeyAgreeRecipientInfo for each, in the
        // order of the certificates on the command line.
        ok(base + "-aes128 -out " + f("ias.der") + " " + f("p256.pem"));
        ok(base + "-aes128 -keyid -out " + f("keyid.der") + " " + f("p256.pem"));
        ok(base + "-aes256 -out " + f("p384.der") + " " + f("p384.pem"));
        ok(base + "-aes192 -out " + f("two.der") + " " + f("p256.pem") + " " + f("p384.pem"));
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    static std::string f(const std::string& name) { return dir->file(name); }

    // One KeyAgreeRecipientInfo of a message: the file, asn1parse's view and
    // the index of the [1] element that holds it.
    struct Cut {
        Bytes file;
        std::vector<ParsedElem> elems;
        // Zero also stands for not found. Element 0 is the outermost SEQUENCE of the message and
        // can never be the recipient info, so the value is free for this.
        size_t kari = 0;
        Bytes rfcForm;    // as in the message: [1] IMPLICIT
        Bytes plainForm;  // the same with a SEQUENCE tag
    };
    // Finds the recipient info by its place in the message: ContentInfo at depth 0, its [0] at 1,
    // EnvelopedData at 2, the recipientInfos SET at 3 and its members at 4. The depth test is
    // needed because [1] also occurs further in, as the originator key. The index which counts
    // from 0 and counts key agreement recipients only.
    static Cut cutKari(const std::string& name, int which) {
        Cut c;
        c.file = qxtest::readFile(f(name));
        c.elems = qxtest::asn1parse(f(name));
        int seen = 0;
        for (size_t i = 0; i < c.elems.size(); ++i) {
            // The counter moves only for elements that pass both tests before it, since && stops
            // at the first false one. For which = 1 the first match makes 0 == 1, which is false
            // but leaves the counter at 1, and the second match stops the loop.
            if (c.elems[i].depth == 4 && c.elems[i].type == "cont [ 1 ]" && seen++ == which) {
                c.kari = i;
                break;
            }
        }
        // An ASSERT cannot be used in a function that returns a value, so a miss is recorded as a
        // failure and the function goes on with element 0.
        EXPECT_NE(c.kari, 0u) << name;
        c.rfcForm = c.elems[c.kari].tlv(c.file);
        c.plainForm = c.rfcForm;
        // IMPLICIT tagging replaces the tag octet and leaves length and content alone, so one
        // octet turns A1 into the SEQUENCE that the record decodes. The offsets in elems still
        // refer to the whole message, not to this cut.
        c.plainForm[0] = 0x30;
        return c;
    }

    // One pointer serves both suites, the plain fixture and the parameterised one derived from it.
    // gtest runs the setup and teardown around each suite's tests, so each suite gets its own
    // directory and messages, and the pointer is null between them.
    static qxtest::TempDir* dir;
};

qxtest::TempDir* OpensslKari::dir = nullptr;

struct KariCase {
    const char* file;
    int which;                 // which key agreement recipient of the message
    const char* cert;          // the recipient it names
    unsigned char rid;         // selector of the recipient identifier
    const char* kekAlgName;    // asn1parse's name of the wrap algorithm
};
// The rows cover both ways to name a recipient, both curves, three wrap sizes and the second
// recipient of a message. In two.der the P-384 recipient also gets the AES-192 wrap: the wrap
// follows the cipher of the content, not the curve.
const KariCase kKariCases[] = {
    {"ias.der", 0, "p256", RKeyAgreeRecipientIdentifier::CHOICE_ISSUER_AND_SERIAL, "id-aes128-wrap"},
    {"keyid.der", 0, "p256", RKeyAgreeRecipientIdentifier::CHOICE_RKEY_ID, "id-aes128-wrap"},
    {"p384.der", 0, "p384", RKeyAgreeRecipientIdentifier::CHOICE_ISSUER_AND_SERIAL, "id-aes256-wrap"},
    {"two.der", 0, "p256", RKeyAgreeRecipientIdentifier::CHOICE_ISSUER_AND_SERIAL, "id-aes192-wrap"},
    {"two.der", 1, "p384", RKeyAgreeRecipientIdentifier::CHOICE_ISSUER_AND_SERIAL, "id-aes192-wrap"},
};

// Inherits the openssl messages from the fixture and takes its rows from the table. Each TEST_P
// below therefore runs once for every row, against the same files.
class OpensslKariCases : public OpensslKari, public ::testing::WithParamInterface<KariCase> {};
// gtest finds this by argument-dependent lookup and uses it to name the row in a failure, as
// "two.der #1"; without it the struct would be printed as raw bytes.
void PrintTo(const KariCase& c, std::ostream* os) { *os << c.file << " #" << c.which; }
INSTANTIATE_TEST_SUITE_P(Table, OpensslKariCases, ::testing::ValuesIn(kKariCases),
                         [](const ::testing::TestParamInfo<KariCase>& i) {
                             // gtest accepts only letters, digits and underscores in a parameter
                             // name, and "ias.der_0" has a dot, so the text goes through nameOf.
                             // The index is part of it because two.der appears twice and names
                             // must not repeat.
                             const KariCase& c = i.param;
                             return qxtest::nameOf(std::string(c.file) + "_" + std::to_string(c.which));
                         });

// Walks asn1parse's tree down to the elements of interest first and then compares each getter with
// the bytes or the value found there. The expected side thus comes from openssl's parser and from
// the message, not from the records under test.
TEST_P(OpensslKariCases, DecodesToAsn1parseFieldsAndReencodesByteForByte) {
    const KariCase& tc = GetParam();
    SCOPED_TRACE(std::string(tc.file) + " #" + std::to_string(tc.which));
    Cut c = cutKari(tc.file, tc.which);
    const auto& e = c.elems;
    // The four children are version, the [0] originator, the key encryption algorithm and the list
    // of encrypted keys. The indexes 1, 2 and 3 below depend on that count: a ukm would stand at
    // index 2 and move the last two by one.
    std::vector<size_t> kids = children(e, c.kari);
    ASSERT_EQ(kids.size(), 4u);  // openssl writes no ukm
    const ParsedElem& originatorWrap = e[kids[1]];
    ASSERT_EQ(originatorWrap.type, "cont [ 0 ]");
    // Two context tags are nested here. The outer [0] is EXPLICIT and has the chosen alternative
    // as its one child; the inner [1] is IMPLICIT and stands in for the SEQUENCE tag, so its
    // children are directly the algorithm and the BIT STRING.
    std::vector<size_t> orig = children(e, kids[1]);
    ASSERT_EQ(orig.size(), 1u);
    ASSERT_EQ(e[orig[0]].type, "cont [ 1 ]");  // originatorKey, [1] IMPLICIT
    std::vector<size_t> origKids = children(e, orig[0]);
    ASSERT_EQ(origKids.size(), 2u);
    const ParsedElem& keyBits = e[origKids[1]];
    ASSERT_EQ(keyBits.type, "BIT STRING");
    // Two steps down: the last component is the list, its first child is the one encrypted key,
    // and the children of that are the recipient identifier at index 0 and the wrapped key at
    // index 1.
    std::vector<size_t> rek = children(e, children(e, kids[3])[0]);
    ASSERT_EQ(rek.size(), 2u);

    for (bool copy : {true, false}) {
        SCOPED_TRACE(copy ? "copy" : "reference");
        Bytes input = c.plainForm;  // outlives the record in both modes
        RKeyAgreeRecipientInfo kari;
        ASSERT_EQ(kari.fromASN1Object(input.data(), static_cast<int>(input.size()), copy), 0) << chainOf(kari);
        EXPECT_EQ(kari.getVersion(), 3);
        EXPECT_EQ(kari.getBitMask(), 0x00);

        // originator: the [1] alternative kept exactly as received
        ROriginatorIdentifierOrKey* originator = kari.getOriginator();
        EXPECT_EQ(originator->getBitMask(), ROriginatorIdentifierOrKey::CHOICE_ORIGINATOR_KEY);
        EXPECT_EQ(hexOf(originator->getOriginatorPublicKey()), hexOf(e[orig[0]].tlv(c.file)));
        // ... which, being IMPLICIT, the public key record refuses; as a
        // plain SEQUENCE it gives the key openssl shows.
        ROriginatorPublicKey refused;
        EXPECT_NE(refused.fromASN1Object(originator->getOriginatorPublicKey()), 0);
        B514Q::ByteString asSequence = originator->getOriginatorPublicKey();
        // Only the tag octet is changed, which gives the same public key as an ordinary SEQUENCE.
        // The comparison of the whole encoding at the end of the loop would fail if this edit
        // reached the originator held in the record.
        asSequence.setAt(0, 0x30);
        ROriginatorPublicKey key(asSequence);
        ASSERT_EQ(key.getErrorCode(), 0) << chainOf(key);
        EXPECT_EQ(textOf(key.getAlgorithm()->getAlgorithm()), "1 2 840 10045 2 1");
        Bytes bits = keyBits.content(c.file);
        // The content of a BIT STRING starts with the octet that counts unused bits. The getter
        // returns the key without it, so the expected side skips one octet too.
        EXPECT_EQ(hexOf(key.getPublicKey()), hexOf(Bytes(bits.begin() + 1, bits.end())));
        EXPECT_EQ(key.getErrorCode(), 0);

        EXPECT_EQ(textOf(kari.getKeyEncryptionAlgorithm()->getAlgorithm()),
                  oidOf(e[children(e, kids[2])[0]].value));
        // The parameters of the key agreement algorithm are a complete AlgorithmIdentifier of
        // their own, naming the key wrap, so they are decoded by a second record of the same type.
        RAlgorithmIdentifier wrap(kari.getKeyEncryptionAlgorithm()->getParameters());
        ASSERT_EQ(wrap.getErrorCode(), 0) << chainOf(wrap);
        EXPECT_EQ(textOf(wrap.getAlgorithm()), oidOf(tc.kekAlgName));
        EXPECT_EQ(hexOf(kari.getKeyEncryptionAlgorithm()->toASN1Object()), hexOf(e[kids[2]].tlv(c.file)));

        // the one recipient
        RRecipientEncryptedKeys* keys = kari.getRecipientEncryptedKeys();
        ASSERT_EQ(keys->count(), 1);
        RRecipientEncryptedKey recipient(keys->get(0));
        ASSERT_EQ(recipient.getErrorCode(), 0) << chainOf(recipient);
        EXPECT_EQ(lower(hexOf(recipient.getEncryptedKey())), lower(e[rek[1]].value));
        RKeyAgreeRecipientIdentifier* rid = recipient.getRid();
        ASSERT_EQ(rid->getBitMask(), tc.rid);
        std::vector<ParsedElem> cert = qxtest::asn1parse(f(std::string(tc.cert) + ".crt"));
        Bytes certFile = qxtest::readFile(f(std::string(tc.cert) + ".crt"));
        if (tc.rid == RKeyAgreeRecipientIdentifier::CHOICE_ISSUER_AND_SERIAL) {
            RIssuerAndSerialNumber ias(rid->getIssuerAndSerialNumber());
            ASSERT_EQ(ias.getErrorCode(), 0) << chainOf(ias);
            // certificate: tbs [version] serial signature issuer ...
            std::vector<size_t> tbs = children(cert, children(cert, 0)[0]);
            // Index 3 is the issuer because these certificates carry the optional [0] version as
            // their first component, which puts the serial at 1 and the signature algorithm at 2.
            // In a certificate without a version field each index would be one lower.
            EXPECT_EQ(hexOf(ias.getIssuer()->toASN1Object()), hexOf(cert[tbs[3]].tlv(certFile)));
            EXPECT_EQ(hexOf(ias.getSerialNumber(false)), lower(cert[tbs[1]].value));
        } else {
            B514Q::ByteString& stored = rid->getRecipientKeyIdentifier();
            unsigned char first = 0;
            stored.getAt(0, &first);
            EXPECT_EQ(first, 0x30);
            RRecipientKeyIdentifier rkid(stored);
            ASSERT_EQ(rkid.getErrorCode(), 0) << chainOf(rkid);
            EXPECT_EQ(rkid.getBitMask(), 0x00);
            std::string ski;
            ASSERT_EQ(qxtest::openssl("x509 -in " + f(std::string(tc.cert) + ".pem") +
                                          " -noout -ext subjectKeyIdentifier", &ski), 0);
            std::string skiHex;
            // openssl prints a heading line and then the identifier as hex pairs with colons. The
            // heading has to be cut off first, since its own digits and letters, such as the 509
            // and the e in Identifier, would also pass the hex digit test.
            for (char ch : ski.substr(ski.find('\n') + 1))
                if (isxdigit(static_cast<unsigned char>(ch))) skiHex.push_back(ch);
            EXPECT_EQ(hexOf(rkid.getSubjectKeyIdentifier()), lower(skiHex));
            // written again with [0] IMPLICIT, the stored form untouched
            B514Q::ByteString& written = rid->toASN1Object();
            written.getAt(0, &first);
            EXPECT_EQ(first, 0xA0);
            rid->getRecipientKeyIdentifier().getAt(0, &first);
            EXPECT_EQ(first, 0x30);
        }

        B514Q::ByteString& out = kari.toASN1Object();
        ASSERT_EQ(kari.getErrorCode(), 0) << chainOf(kari);
        // The last check comes after all the getters and the edit of the copied key, so it also
        // shows that reading the record changed nothing in what it writes. It compares with
        // plainForm and not with input, which a record decoded by reference may point into.
        EXPECT_EQ(hexOf(out), hexOf(c.plainForm));
    }
}

// The recipient info as RecipientInfo carries it here, [1] EXPLICIT, decodes
// and is written again in that form; the IMPLICIT form of the message itself
// is refused with code 1.
TEST_F(OpensslKari, ExplicitWrapperReadAndKeptImplicitFormRefused) {
    // One record goes through three decodes: the refused form, the wrapped form and the plain
    // form. This shows that a refused input does not spoil the record for the next one, and that
    // the tagging belongs to the latest successful decode.
    Cut c = cutKari("ias.der", 0);
    RKeyAgreeRecipientInfo kari;
    EXPECT_EQ(decodeBytes(kari, c.rfcForm), 1);
    EXPECT_NE(chainOf(kari).find("RKeyAgreeRecipientInfo::fromASN1Object-asnSeq(1)"), std::string::npos)
        << chainOf(kari);

    // EXPLICIT tagging puts a whole new header around the SEQUENCE, so the result is A1, a length
    // and then 30. In the refused form A1 is followed directly by the version INTEGER, and no
    // SEQUENCE is found inside.
    Bytes wrapped = tlv(0xA1, c.plainForm);
    B514Q::ByteString w = bsOf(wrapped);
    ASSERT_EQ(kari.fromASN1Object(w), 0) << chainOf(kari);
    EXPECT_EQ(kari.getTaggedType(), 2);
    EXPECT_EQ(hexOf(kari.toASN1Object()), hexOf(wrapped));
    // untagged again after an untagged decode
    B514Q::ByteString plain = bsOf(c.plainForm);
    ASSERT_EQ(kari.fromASN1Object(plain), 0);
    EXPECT_EQ(hexOf(kari.toASN1Object()), hexOf(c.plainForm));
}

// A recipient info rebuilt from its parts through the setters, given the
// message's IMPLICIT tag and put back in place, is opened by openssl.
TEST_P(OpensslKariCases, RebuiltFromPartsOpensWithOpenssl) {
    // Builds the lower records first and hands each to the one above it: identifier to encrypted
    // key, key to list, then list, originator and algorithm to the recipient info. The checks
    // after each step name the level that failed.
    const KariCase& tc = GetParam();
    SCOPED_TRACE(std::string(tc.file) + " #" + std::to_string(tc.which));
    Cut c = cutKari(tc.file, tc.which);
    const auto& e = c.elems;
    std::vector<size_t> kids = children(e, c.kari);
    std::vector<size_t> rek = children(e, children(e, kids[3])[0]);

    // originator from its own bytes (inside the [0] wrapper)
    ROriginatorIdentifierOrKey originator;
    // The choice is decoded from the element inside the [0], because the wrapper belongs to the
    // recipient info, which writes it itself. The IMPLICIT [1] bytes are kept as they are, and so
    // the message gets back the form openssl wrote.
    ASSERT_EQ(decodeBytes(originator, e[children(e, kids[1])[0]].tlv(c.file)), 0);
    RAlgorithmIdentifier kea;
    ASSERT_EQ(decodeBytes(kea, e[kids[2]].tlv(c.file)), 0);

    // the recipient, named afresh from its certificate
    RKeyAgreeRecipientIdentifier rid;
    std::vector<ParsedElem> cert = qxtest::asn1parse(f(std::string(tc.cert) + ".crt"));
    Bytes certFile = qxtest::readFile(f(std::string(tc.cert) + ".crt"));
    std::vector<size_t> tbs = children(cert, children(cert, 0)[0]);
    if (tc.rid == RKeyAgreeRecipientIdentifier::CHOICE_ISSUER_AND_SERIAL) {
        RIssuerAndSerialNumber ias;
        B514Q::ByteString issuer = bsOf(cert[tbs[3]].tlv(certFile));
        ASSERT_EQ(ias.setIssuer(issuer), 0);
        // asn1parse prints the serial without its sign octet, as F1E2... for the first recipient.
        // The encoding has to get the 00 back, or the rebuilt record would be one octet shorter
        // than the one it replaces.
        B514Q::ByteString serial = bsHex(cert[tbs[1]].value);
        ASSERT_EQ(ias.setSerialNumber(serial), 0);
        ASSERT_EQ(rid.setIssuerAndSerialNumber(&ias), 0) << chainOf(rid);
    } else {
        // the key identifier, from the certificate's extension as asn1parse shows it
        std::string ski;
        ASSERT_EQ(qxtest::openssl("x509 -in " + f(std::string(tc.cert) + ".pem") +
                                      " -noout -ext subjectKeyIdentifier", &ski), 0);
        std::string skiHex;
        for (char ch : ski.substr(ski.find('\n') + 1))
            if (isxdigit(static_cast<unsigned char>(ch))) skiHex.push_back(ch);
        RRecipientKeyIdentifier rkid;
        B514Q::ByteString skiBytes = bsHex(skiHex);
        ASSERT_EQ(rkid.setSubjectKeyIdentifier(skiBytes), 0);
        ASSERT_EQ(rid.setRecipientKeyIdentifier(&rkid), 0) << chainOf(rid);
    }
    RRecipientEncryptedKey recipient;
    ASSERT_EQ(recipient.setRid(&rid), 0) << chainOf(recipient);
    B514Q::ByteString wrappedKey = bsOf(e[rek[1]].content(c.file));
    ASSERT_EQ(recipient.setEncryptedKey(wrappedKey), 0);
    RRecipientEncryptedKeys keys;
    ASSERT_EQ(keys.add(&recipient), 0) << chainOf(keys);

    RKeyAgreeRecipientInfo kari;
    ASSERT_EQ(kari.setVersion(3), 0);
    ASSERT_EQ(kari.setOriginator(&originator), 0) << chainOf(kari);
    ASSERT_EQ(kari.setKeyEncryptionAlgorithm(&kea), 0) << chainOf(kari);
    ASSERT_EQ(kari.setRecipientEncryptedKeys(&keys), 0) << chainOf(kari);
    Bytes built = vecOf(kari.toASN1Object());
    ASSERT_EQ(kari.getErrorCode(), 0) << chainOf(kari);
    // Equal size is a condition for the copy below: it overwrites the old bytes in place and
    // leaves the enclosing lengths alone. A record of another size would run into the next element
    // or leave old octets behind.
    ASSERT_EQ(built.size(), c.rfcForm.size());
    // Back from SEQUENCE to the IMPLICIT [1] of the message, the reverse of what cutKari did.
    built[0] = 0xA1;

    Bytes message = c.file;
    std::copy(built.begin(), built.end(), message.begin() + e[c.kari].offset);
    qxtest::writeFile(f("rebuilt.der"), message);
    std::string plain;
    ASSERT_EQ(qxtest::openssl("cms -decrypt -binary -inform DER -in " + f("rebuilt.der") + " -recip " +
                                  f(std::string(tc.cert) + ".pem") + " -inkey " +
                                  f(std::string(tc.cert) + ".key") + " -out " + f("plain.txt"),
                              &plain),
              0)
        << plain;
    // Equal plaintext shows that openssl found the recipient by the rebuilt identifier and
    // unwrapped the content key. The -binary option on both commands keeps the line ending of the
    // text from being converted.
    EXPECT_EQ(qxtest::readFile(f("plain.txt")), qxtest::readFile(f("msg.txt")));
}

// User keying material set here, written [1] EXPLICIT, is what openssl reads:
// the wrapped key is opened by python from the fields the records return
// (originator key, wrap algorithm, wrapped key), wrapped again under the KEK
// that the new ukm gives, and the message carrying the rebuilt recipient info
// opens with openssl cms -decrypt.
TEST_P(OpensslKariCases, UkmSetHereIsReadByOpenssl) {
    // A new ukm changes the key encryption key, so the old wrapped key cannot simply be kept. The
    // first script unwraps the content key and wraps it under the new key, and the second puts the
    // longer record into the message. The content itself stays encrypted under the same key.
    qxtest::writeFile(f("kdf.py"), std::string(kKdfScript));
    qxtest::writeFile(f("splice.py"), std::string(kSpliceScript));
    const KariCase& tc = GetParam();
    if (tc.which != 0) GTEST_SKIP() << "the ukm is set on the first recipient of a message only";
    SCOPED_TRACE(tc.file);
    Cut c = cutKari(tc.file, tc.which);
    RKeyAgreeRecipientInfo kari;
    ASSERT_EQ(decodeBytes(kari, c.plainForm), 0) << chainOf(kari);
    B514Q::ByteString asSequence = kari.getOriginator()->getOriginatorPublicKey();
    asSequence.setAt(0, 0x30);
    ROriginatorPublicKey key(asSequence);
    ASSERT_EQ(key.getErrorCode(), 0);
    RRecipientEncryptedKey recipient(kari.getRecipientEncryptedKeys()->get(0));
    ASSERT_EQ(recipient.getErrorCode(), 0);

    const std::string ukm = "0123456789abcdef0123456789abcdef";
    std::string out;
    // The arguments follow the order in which the script unpacks them; "-" says that the message
    // had no ukm. The OID is quoted since it contains spaces, and stderr is joined to the output
    // so that a Python traceback appears in the failure message.
    std::string cmd = "python3 " + f("kdf.py") + " " + f(std::string(tc.cert) + ".key") + " " +
                      hexOf(key.getPublicKey()) + " " + hexOf(kari.getKeyEncryptionAlgorithm()->getParameters()) +
                      " " + hexOf(recipient.getEncryptedKey()) + " - " + ukm + " " +
                      qxtest::shq(textOf(kari.getKeyEncryptionAlgorithm()->getAlgorithm())) + " 2>&1";
    ASSERT_EQ(qxtest::runCommand(cmd, &out), 0) << out;
    // The newline is part of the search because the first line, "cek=", contains "ek=" too. The
    // text found is four characters long, which is what is added to reach the first hex digit.
    size_t at = out.find("\nek=");
    ASSERT_NE(at, std::string::npos) << out;
    at += 4;
    std::string newWrapped = out.substr(at, out.find('\n', at) - at);
    // The first line is "cek=" and the hex of the key, so its length less 4 is the number of key
    // digits. A 16 octet key ends that line at 36, giving 32 digits, and 16 more for the 8 octets
    // the wrap adds make 48.
    ASSERT_EQ(newWrapped.size(), out.find('\n') - 4 + 16) << out;  // the key wrapped: 8 octets longer

    B514Q::ByteString ukmBytes = bsHex(ukm);
    // This has to be the same value the script got as its new ukm. Both sides put it into the
    // input of the key derivation, so with another value openssl would derive another key and
    // could not unwrap.
    ASSERT_EQ(kari.setUserKeyingMaterial(ukmBytes), 0);
    RRecipientEncryptedKey rewrapped;
    ASSERT_EQ(rewrapped.setRid(recipient.getRid()), 0);
    B514Q::ByteString wrappedBytes = bsHex(newWrapped);
    ASSERT_EQ(rewrapped.setEncryptedKey(wrappedBytes), 0);
    RRecipientEncryptedKeys keys;
    ASSERT_EQ(keys.add(&rewrapped), 0);
    ASSERT_EQ(kari.setRecipientEncryptedKeys(&keys), 0);
    Bytes built = vecOf(kari.toASN1Object());
    ASSERT_EQ(kari.getErrorCode(), 0) << chainOf(kari);
    EXPECT_EQ(kari.getBitMask(), 0x01);
    built[0] = 0xA1;

    qxtest::writeFile(f("kari.hex"), hexOf(built));
    // The ukm of 16 octets adds 20 with its two headers, so the record no longer fits its old
    // place. The script rebuilds each constructed element around the offset with a new length and
    // copies the rest as it is. The record goes through a file as hex, with the tag already set to
    // A1.
    ASSERT_EQ(qxtest::runCommand("python3 " + f("splice.py") + " " + f(tc.file) + " " +
                                     std::to_string(c.elems[c.kari].offset) + " " + f("kari.hex") + " " +
                                     f("ukm.der") + " 2>&1",
                                 &out),
              0)
        << out;
    // the ukm as openssl's parser sees it: [1] around an OCTET STRING
    std::vector<ParsedElem> e = qxtest::asn1parse(f("ukm.der"));
    bool seen = false;
    // A direct child of the recipient info is at depth 5. The depth keeps this apart from the
    // originator key, which is also a [1] but sits inside the [0], at depth 6. The bound i + 1
    // allows the look at the element after the wrapper.
    for (size_t i = 0; i + 1 < e.size(); ++i)
        if (e[i].type == "cont [ 1 ]" && e[i].depth == 5 && e[i + 1].type.find("OCTET STRING") == 0)
            seen = lower(e[i + 1].value) == ukm;
    EXPECT_TRUE(seen);
    std::string log;
    ASSERT_EQ(qxtest::openssl("cms -decrypt -binary -inform DER -in " + f("ukm.der") + " -recip " +
                                  f(std::string(tc.cert) + ".pem") + " -inkey " +
                                  f(std::string(tc.cert) + ".key") + " -out " + f("plain.txt"),
                              &log),
              0)
        << log;
    EXPECT_EQ(qxtest::readFile(f("plain.txt")), qxtest::readFile(f("msg.txt")));
}

// What the public key setter writes is the EXPLICIT form: [1] around the
// complete OriginatorPublicKey SEQUENCE (asn1parse's view), and the record
// reads it back; the key is the one openssl put in the message.
TEST_F(OpensslKari, OriginatorKeySetterWritesExplicitForm) {
    // Covers the other direction of tagging. A key read from a message keeps its IMPLICIT [1],
    // while one given to the setter is written as [1] around a full SEQUENCE, so the same key has
    // two encodings depending on how it got into the record.
    Cut c = cutKari("ias.der", 0);
    RKeyAgreeRecipientInfo kari;
    ASSERT_EQ(decodeBytes(kari, c.plainForm), 0);
    B514Q::ByteString asSequence = kari.getOriginator()->getOriginatorPublicKey();
    asSequence.setAt(0, 0x30);
    ROriginatorPublicKey key(asSequence);
    ASSERT_EQ(key.getErrorCode(), 0);

    ROriginatorIdentifierOrKey originator;
    ASSERT_EQ(originator.setOriginatorPublicKey(&key), 0) << chainOf(originator);
    EXPECT_EQ(originator.getBitMask(), ROriginatorIdentifierOrKey::CHOICE_ORIGINATOR_KEY);
    // The stored bytes are the SEQUENCE with an A1 header in front. Compared with the form in the
    // message this is one level more, and the tree checked below has [0], [1], SEQUENCE and only
    // then the two fields.
    EXPECT_EQ(hexOf(originator.toASN1Object()), hexOf(tlv(0xA1, vecOf(asSequence))));
    ASSERT_EQ(kari.setOriginator(&originator), 0);
    Bytes out = vecOf(kari.toASN1Object());
    qxtest::writeFile(f("explicit.der"), out);
    std::vector<ParsedElem> e = qxtest::asn1parse(f("explicit.der"));
    std::vector<size_t> kids = children(e, 0);
    ASSERT_EQ(kids.size(), 4u);
    ASSERT_EQ(e[kids[1]].type, "cont [ 0 ]");
    std::vector<size_t> alt = children(e, kids[1]);
    ASSERT_EQ(alt.size(), 1u);
    EXPECT_EQ(e[alt[0]].type, "cont [ 1 ]");
    std::vector<size_t> inner = children(e, alt[0]);
    ASSERT_EQ(inner.size(), 1u);
    EXPECT_EQ(e[inner[0]].type, "SEQUENCE");
    EXPECT_EQ(children(e, inner[0]).size(), 2u);

    // the stored EXPLICIT form decodes as the public key record directly
    ROriginatorPublicKey back;
    // The public key record takes an EXPLICIT wrapper by itself, so no tag has to be changed
    // first, unlike the key cut from the message at the start of this test.
    ASSERT_EQ(back.fromASN1Object(originator.getOriginatorPublicKey()), 0) << chainOf(back);
    EXPECT_EQ(hexOf(back.getPublicKey()), hexOf(key.getPublicKey()));
}

// -------------------------------------------------------------------------
// KeyAgreeRecipientInfo built and checked by hand.

struct DecodeCase {
    // One refused input and the entry it must leave in the error text. The label is the variable
    // or field named there, and the code is both the return value and the number in brackets after
    // the label.
    const char* name;
    Bytes input;
    int code;
    const char* label;
    const char* message;  // the entry's inner text, or null when it is a chain
};

TEST(KeyAgreeRecipientInfo, DecodeFailuresCarryCodesLabelsAndMessages) {
    // These two are the valid originator and key list. Each case takes the valid structure and
    // spoils one thing, so the code and label can be traced to that component and not to some
    // other error in the input.
    const Bytes origIas = tlv(0xA0, kIssuerAndSerial);
    const Bytes keys = tlv(0x30, tlv(0x30, cat({kIssuerAndSerial, kEncryptedKey})));
    const DecodeCase cases[] = {
        {"three components", tlv(0x30, cat({kVersion3, origIas, kEcdhAlg})), 2, "nCount",
         "At least 4 components are required."},
        {"version is an OCTET STRING", tlv(0x30, cat({hx("040103"), origIas, kEcdhAlg, keys})), 5, "asnSeq",
         "version component is not ASN1_TAG_INTEGER."},
        {"originator untagged", tlv(0x30, cat({kVersion3, kIssuerAndSerial, kEcdhAlg, keys})), 5, "asnSeq",
         "originator component is not [0] Explicit."},
        {"originator tagged [1]", tlv(0x30, cat({kVersion3, tlv(0xA1, kIssuerAndSerial), kEcdhAlg, keys})), 5,
         "asnSeq", "originator component is not [0] Explicit."},
        {"originator wrapper empty", tlv(0x30, cat({kVersion3, hx("a000"), kEcdhAlg, keys})), 7, "m_originator",
         nullptr},
        {"originator of tag [2]", tlv(0x30, cat({kVersion3, tlv(0xA0, hx("820101")), kEcdhAlg, keys})), 7,
         "m_originator", nullptr},
        // four components: component 2 is never a ukm
        {"four components, [1] in place of the algorithm",
         tlv(0x30, cat({kVersion3, origIas, tlv(0xA1, hx("040101")), keys})), 12, "asnSeq",
         "keyEncryptionAlgorithm component is not ASN1_TAG_SEQUENCE."},
        {"ukm wraps an INTEGER", tlv(0x30, cat({kVersion3, origIas, tlv(0xA1, hx("020101")), kEcdhAlg, keys})), 9,
         "m_ukm", nullptr},
        {"algorithm is an OID", tlv(0x30, cat({kVersion3, origIas, hx("06032a0304"), keys})), 12, "asnSeq",
         "keyEncryptionAlgorithm component is not ASN1_TAG_SEQUENCE."},
        {"algorithm without OID", tlv(0x30, cat({kVersion3, origIas, hx("3003020101"), keys})), 11,
         "m_keyEncryptionAlgorithm", nullptr},
        {"keys are a SET", tlv(0x30, cat({kVersion3, origIas, kEcdhAlg, tlv(0x31, Bytes())})), 15, "asnSeq",
         nullptr},
        {"IMPLICIT [1] form", tlv(0xA1, cat({kVersion3, origIas, kEcdhAlg, keys})), 1, "asnSeq", nullptr},
        {"truncated", hx("3010020103"), 1, "asnSeq", nullptr},
        {"length beyond the buffer", hx("3084ffffffff020103"), 1, "asnSeq", nullptr},
    };
    // Decodes each input twice, by the method and by the constructor, which has no return value
    // and must report the same code through getErrorCode. Among the inputs is a length of FF FF FF
    // FF, which would be -1 in a signed 32-bit integer and so must not pass as a short one;
    // another claims 16 octets and has 3.
    for (const DecodeCase& tc : cases) {
        SCOPED_TRACE(tc.name);
        RKeyAgreeRecipientInfo kari;
        B514Q::ByteString in = bsOf(tc.input);
        EXPECT_EQ(kari.fromASN1Object(in), tc.code);
        std::string head = "RKeyAgreeRecipientInfo::fromASN1Object-" + std::string(tc.label) + "(" +
                           std::to_string(tc.code) + ")";
        std::string chain = chainOf(kari);
        EXPECT_NE(chain.find(head), std::string::npos) << chain;
        if (tc.message) {
            // The message must directly follow the label and code, as in "asnSeq(5),version
            // component is not ...". Cases with no message have the entry of the nested record
            // there, and only the label and code are checked.
            EXPECT_NE(chain.find(head + "," + tc.message), std::string::npos) << chain;
        }
        RKeyAgreeRecipientInfo viaCtor(in);
        EXPECT_EQ(viaCtor.getErrorCode(), tc.code);
    }
}

// Builds the record entirely through setters, compares it with bytes put together by hand, lets
// asn1parse read it and decodes it again. The hand-made bytes fix the exact form, and the parser
// guards against an error shared by the expected bytes and the encoder.
TEST(KeyAgreeRecipientInfo, BuiltWithIssuerOriginatorAndUkmEncodesAndDecodesAgain) {
    RIssuerAndSerialNumber ias;
    ASSERT_EQ(decodeHex(ias, hexOf(kIssuerAndSerial)), 0);
    ROriginatorIdentifierOrKey originator;
    ASSERT_EQ(originator.setIssuerAndSerialNumber(&ias), 0);
    RAlgorithmIdentifier kea;
    ASSERT_EQ(decodeHex(kea, hexOf(kEcdhAlg)), 0);
    RKeyAgreeRecipientIdentifier rid;
    ASSERT_EQ(rid.setIssuerAndSerialNumber(&ias), 0);
    RRecipientEncryptedKey rek;
    ASSERT_EQ(rek.setRid(&rid), 0);
    B514Q::ByteString wrapped(Bytes(24, 0x5A).data(), 24);
    ASSERT_EQ(rek.setEncryptedKey(wrapped), 0);
    RRecipientEncryptedKeys keys;
    ASSERT_EQ(keys.add(&rek), 0);

    RKeyAgreeRecipientInfo kari;
    ASSERT_EQ(kari.setVersion(3), 0);
    ASSERT_EQ(kari.setOriginator(&originator), 0);
    B514Q::ByteString ukm = bsHex("00112233445566778899");
    ASSERT_EQ(kari.setUserKeyingMaterial(ukm), 0);
    ASSERT_EQ(kari.setKeyEncryptionAlgorithm(&kea), 0);
    ASSERT_EQ(kari.setRecipientEncryptedKeys(&keys), 0);
    // Bit 0x01 marks the optional ukm as present. The other fields are mandatory and have no bit,
    // so a record without ukm has a mask of 0.
    EXPECT_EQ(kari.getBitMask(), 0x01);

    // The ukm of 10 octets becomes 04 0a and the value, and the [1] around it has the length 0c.
    // It stands between originator and algorithm, which makes five components and moves the
    // algorithm to index 3 in the checks below.
    const Bytes expected =
        tlv(0x30, cat({kVersion3, tlv(0xA0, kIssuerAndSerial), tlv(0xA1, hx("040a00112233445566778899")), kEcdhAlg,
                       tlv(0x30, tlv(0x30, cat({kIssuerAndSerial, kEncryptedKey})))}));
    Bytes out = vecOf(kari.toASN1Object());
    ASSERT_EQ(kari.getErrorCode(), 0) << chainOf(kari);
    EXPECT_EQ(hexOf(out), hexOf(expected));

    // asn1parse's view of what was written
    qxtest::TempDir dir;
    qxtest::writeFile(dir.file("kari.der"), out);
    std::vector<ParsedElem> e = qxtest::asn1parse(dir.file("kari.der"));
    std::vector<size_t> kids = children(e, 0);
    ASSERT_EQ(kids.size(), 5u);
    EXPECT_EQ(e[kids[0]].value, "03");
    EXPECT_EQ(e[kids[1]].type, "cont [ 0 ]");
    EXPECT_EQ(e[children(e, kids[1])[0]].type, "SEQUENCE");
    EXPECT_EQ(e[kids[2]].type, "cont [ 1 ]");
    EXPECT_EQ(lower(e[children(e, kids[2])[0]].value), "00112233445566778899");
    EXPECT_EQ(e[children(e, kids[3])[0]].value, "dhSinglePass-stdDH-sha1kdf-scheme");

    RKeyAgreeRecipientInfo back;
    B514Q::ByteString in = bsOf(out);
    ASSERT_EQ(back.fromASN1Object(in), 0) << chainOf(back);
    EXPECT_EQ(back.getBitMask(), 0x01);
    EXPECT_EQ(back.getOriginator()->getBitMask(), ROriginatorIdentifierOrKey::CHOICE_ISSUER_AND_SERIAL);
    EXPECT_EQ(hexOf(back.getUserKeyingMaterial()), "00112233445566778899");
    EXPECT_EQ(hexOf(back.toASN1Object()), hexOf(expected));
}

// The same three octets arrive as 81 03 a1b2c3 or as a1 05 04 03 a1b2c3. The getter gives only the
// value in both cases, so the record must remember the form separately to write back what it read.
TEST(KeyAgreeRecipientInfo, UkmKeepsTheFormItWasReadIn) {
    const Bytes origIas = tlv(0xA0, kIssuerAndSerial);
    const Bytes keys = tlv(0x30, tlv(0x30, cat({kIssuerAndSerial, kEncryptedKey})));
    struct Case {
        const char* name;
        Bytes ukm;
    } cases[] = {
        {"IMPLICIT", hx("8103a1b2c3")},
        {"EXPLICIT", hx("a1050403a1b2c3")},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        Bytes in = tlv(0x30, cat({kVersion3, origIas, tc.ukm, kEcdhAlg, keys}));
        RKeyAgreeRecipientInfo kari;
        ASSERT_EQ(decodeBytes(kari, in), 0) << chainOf(kari);
        EXPECT_EQ(kari.getBitMask(), 0x01);
        EXPECT_EQ(hexOf(kari.getUserKeyingMaterial()), "a1b2c3");
        EXPECT_EQ(hexOf(kari.toASN1Object()), hexOf(in));
        // set again: written [1] EXPLICIT
        B514Q::ByteString ukm = bsHex("0102");
        // The setter does not keep the form of the earlier decode: after an IMPLICIT input, too,
        // the new value 0102 is written as a1 04 04 02 01 02.
        ASSERT_EQ(kari.setUserKeyingMaterial(ukm), 0);
        EXPECT_EQ(hexOf(kari.toASN1Object()),
                  hexOf(tlv(0x30, cat({kVersion3, origIas, hx("a10404020102"), kEcdhAlg, keys}))));
        // a message without ukm leaves none behind
        Bytes without = tlv(0x30, cat({kVersion3, origIas, kEcdhAlg, keys}));
        // Reusing the record checks that an optional field from an earlier input is cleared. If
        // the mask bit or the value stayed, the old ukm would be written into a message that has
        // none.
        ASSERT_EQ(decodeBytes(kari, without), 0);
        EXPECT_EQ(kari.getBitMask(), 0x00);
        EXPECT_EQ(kari.getUserKeyingMaterial().getLength(), 0);
        EXPECT_EQ(hexOf(kari.toASN1Object()), hexOf(without));
    }
}

// A BER wrapper of indefinite length around the originator: the alternative
// is what lies before its end-of-contents octets, and DER is written again.
TEST(KeyAgreeRecipientInfo, IndefiniteLengthOriginatorWrapper) {
    const Bytes keys = tlv(0x30, tlv(0x30, cat({kIssuerAndSerial, kEncryptedKey})));
    // Runs the four combinations of outer length form and copy mode. The two 00 octets that close
    // an indefinite length must not be counted as part of the originator or taken for a fifth
    // component, and the output is the same definite form in all four.
    for (bool outerIndefinite : {false, true}) {
        SCOPED_TRACE(outerIndefinite ? "outer indefinite too" : "outer definite");
        Bytes fields = cat({kVersion3, hx("a080"), kIssuerAndSerial, hx("0000"), kEcdhAlg, keys});
        Bytes in = outerIndefinite ? cat({hx("3080"), fields, hx("0000")}) : tlv(0x30, fields);
        for (bool copy : {true, false}) {
            RKeyAgreeRecipientInfo kari;
            ASSERT_EQ(kari.fromASN1Object(in.data(), static_cast<int>(in.size()), copy), 0) << chainOf(kari);
            EXPECT_EQ(kari.getOriginator()->getBitMask(), ROriginatorIdentifierOrKey::CHOICE_ISSUER_AND_SERIAL);
            EXPECT_EQ(hexOf(kari.getOriginator()->getIssuerAndSerialNumber()), hexOf(kIssuerAndSerial));
            EXPECT_EQ(hexOf(kari.toASN1Object()),
                      hexOf(tlv(0x30, cat({kVersion3, tlv(0xA0, kIssuerAndSerial), kEcdhAlg, keys}))));
        }
    }
}

TEST(KeyAgreeRecipientInfo, VersionRangeAndOversizedVersion) {
    RKeyAgreeRecipientInfo kari;
    // The accepted values end with 4 on purpose: the loop after this one expects the record still
    // to hold 4 after each refused value.
    for (long v : {0L, 1L, 3L, 4L}) {
        EXPECT_EQ(kari.setVersion(v), 0) << v;
        EXPECT_EQ(kari.getVersion(), v);
    }
    for (long v : {5L, -1L, 100000L}) {
        SCOPED_TRACE(v);
        EXPECT_EQ(kari.setVersion(v), 1);
        EXPECT_NE(chainOf(kari).find("setVersion-version(1),Data version is incorrect."), std::string::npos);
        EXPECT_EQ(kari.getVersion(), 4);  // unchanged
    }
    // a version of five octets is not read as some small number
    const Bytes origIas = tlv(0xA0, kIssuerAndSerial);
    const Bytes keys = tlv(0x30, Bytes());
    // The INTEGER is 01 00 00 00 03. Cut to its low 32 bits it would read as 3, a valid version,
    // so the getter has to notice the size and give -1 with code 1. Decoding accepts it, and the
    // encoding still carries the five octets as received.
    Bytes in = tlv(0x30, cat({hx("02050100000003"), origIas, kEcdhAlg, keys}));
    ASSERT_EQ(decodeBytes(kari, in), 0);
    EXPECT_EQ(kari.getVersion(), -1);
    EXPECT_EQ(kari.getErrorCode(), 1);
    EXPECT_EQ(hexOf(kari.toASN1Object()), hexOf(in));
}

TEST(KeyAgreeRecipientInfo, EncodeFailuresNameTheField) {
    RAlgorithmIdentifier kea;
    ASSERT_EQ(decodeHex(kea, hexOf(kEcdhAlg)), 0);
    RKeyAgreeRecipientInfo kari;
    ASSERT_EQ(kari.setVersion(3), 0);
    // nothing chosen as originator
    B514Q::ByteString& out = kari.toASN1Object();
    EXPECT_EQ(kari.getErrorCode(), 2);
    EXPECT_EQ(out.getLength(), 0);
    EXPECT_NE(chainOf(kari).find("toASN1Object-m_originator(2),"), std::string::npos) << chainOf(kari);
    EXPECT_NE(chainOf(kari).find("Any component does not chosen."), std::string::npos);
    // a deep copy of an originator with nothing chosen fails and changes nothing
    ROriginatorIdentifierOrKey none;
    // The failure shows already in the setter, since an originator with nothing chosen has no
    // encoding that could be taken over. A null pointer is reported with the same code 1.
    EXPECT_EQ(kari.setOriginator(&none), 1);
    EXPECT_NE(chainOf(kari).find("setOriginator-data(1)"), std::string::npos);
    EXPECT_EQ(kari.setOriginator(nullptr), 1);
    EXPECT_EQ(kari.setKeyEncryptionAlgorithm(nullptr), 1);
}

// -------------------------------------------------------------------------
// OriginatorIdentifierOrKey

TEST(OriginatorIdentifierOrKey, SelectorFromTheTagAloneBytesKept) {
    // Only the header decides: a universal tag gives issuer and serial, tag number 0 the key
    // identifier and number 1 the public key, whatever the class or the content. So 40 01 01
    // counts as a key identifier and 04 03 010203 as issuer and serial. Other numbers give 6, and
    // an element that is cut off or empty gives 2.
    struct Case {
        const char* hex;
        int code;
        unsigned char selector;
    } cases[] = {
        {"30163010310e300c06035504030c05546573744302021234", 0, ROriginatorIdentifierOrKey::CHOICE_ISSUER_AND_SERIAL},
        {"0403010203", 0, ROriginatorIdentifierOrKey::CHOICE_ISSUER_AND_SERIAL},  // any universal TLV
        {"a00404020102", 0, ROriginatorIdentifierOrKey::CHOICE_SUBJECT_KEY_ID},
        {"80020102", 0, ROriginatorIdentifierOrKey::CHOICE_SUBJECT_KEY_ID},  // the IMPLICIT form
        {"400101", 0, ROriginatorIdentifierOrKey::CHOICE_SUBJECT_KEY_ID},    // [APPLICATION 0]
        {"a1053003060100", 0, ROriginatorIdentifierOrKey::CHOICE_ORIGINATOR_KEY},
        {"a10a300306010003030000ff", 0, ROriginatorIdentifierOrKey::CHOICE_ORIGINATOR_KEY},
        {"a2020500", 6, ROriginatorIdentifierOrKey::CHOICE_NONE},
        {"820101", 6, ROriginatorIdentifierOrKey::CHOICE_NONE},
        {"a0", 2, ROriginatorIdentifierOrKey::CHOICE_NONE},
        {"a00504030102", 2, ROriginatorIdentifierOrKey::CHOICE_NONE},  // length beyond the input
        {"", 2, ROriginatorIdentifierOrKey::CHOICE_NONE},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.hex);
        ROriginatorIdentifierOrKey o;
        EXPECT_EQ(decodeHex(o, tc.hex), tc.code) << chainOf(o);
        EXPECT_EQ(o.getBitMask(), tc.selector);
        // One stored element stands behind the three getters, so each returns it whatever was
        // chosen. The selector has to be read first to know which record the bytes belong to.
        if (tc.code == 0) {
            EXPECT_EQ(hexOf(o.getIssuerAndSerialNumber()), tc.hex);
            EXPECT_EQ(hexOf(o.getSubjectKeyIdentifier()), tc.hex);
            EXPECT_EQ(hexOf(o.getOriginatorPublicKey()), tc.hex);
            EXPECT_EQ(hexOf(o.toASN1Object()), tc.hex);
        } else if (tc.code == 6) {
            EXPECT_NE(chainOf(o).find("fromASN1Object-asnObj(6),Any component is not chosen. (or Unknown component "
                                      "is contained.)"),
                      std::string::npos);
        } else {
            EXPECT_NE(chainOf(o).find("fromASN1Object-asnObj(2)"), std::string::npos) << chainOf(o);
        }
    }
    // a failed decode leaves nothing chosen
    ROriginatorIdentifierOrKey o;
    ASSERT_EQ(decodeHex(o, "80020102"), 0);
    EXPECT_EQ(decodeHex(o, "820101"), 6);
    EXPECT_EQ(o.getBitMask(), ROriginatorIdentifierOrKey::CHOICE_NONE);
    B514Q::ByteString& out = o.toASN1Object();
    EXPECT_EQ(o.getErrorCode(), 1);
    EXPECT_EQ(out.getLength(), 0);
    EXPECT_NE(chainOf(o).find("toASN1Object-m_ucBitMask(1),Any component does not chosen."), std::string::npos);
}

TEST(OriginatorIdentifierOrKey, SubjectKeyIdentifierWrittenExplicit) {
    ROriginatorIdentifierOrKey o;
    B514Q::ByteString id = bsHex("0102");
    // The setter takes the bare identifier and adds both headers: 0102 becomes 04 02 01 02 and
    // then a0 04 in front. The getter returns the stored element with these headers, not the value
    // that was set.
    ASSERT_EQ(o.setSubjectKeyIdentifier(id), 0);
    EXPECT_EQ(o.getBitMask(), ROriginatorIdentifierOrKey::CHOICE_SUBJECT_KEY_ID);
    EXPECT_EQ(hexOf(o.getSubjectKeyIdentifier()), "a00404020102");
    EXPECT_EQ(hexOf(o.toASN1Object()), "a00404020102");
}

// A setter that fails changes neither the selector nor the stored alternative.
TEST(OriginatorIdentifierOrKey, FailedSetterKeepsChoiceAndContent) {
    RIssuerAndSerialNumber badIas;
    ASSERT_EQ(decodeHex(badIas, hexOf(kIssuerAndSerial)), 0);
    // This tagging makes the record's encoding fail although its fields are valid, which is a
    // simple way to get a source that a setter cannot take over.
    badIas.setImplicit(-1, 0x80);  // cannot be written
    ROriginatorPublicKey badKey;
    ASSERT_EQ(decodeHex(badKey, "300a300306010003030000ff"), 0);
    badKey.setImplicit(-1, 0x80);
    ROriginatorPublicKey taggedKey;  // encodes, but as [5]: not a public key when read back
    ASSERT_EQ(decodeHex(taggedKey, "300a300306010003030000ff"), 0);
    taggedKey.setImplicit(5, 0x80);

    // The setters take different argument types, so each case holds a function pointer and picks
    // the source it needs. The lambdas capture nothing, which is what lets them convert to a plain
    // pointer. Code 1 means that the source gave no encoding, code 2 that its encoding did not
    // decode again.
    struct Case {
        const char* name;
        int (*set)(ROriginatorIdentifierOrKey&, RIssuerAndSerialNumber*, ROriginatorPublicKey*, ROriginatorPublicKey*);
        int code;
        const char* label;
    } cases[] = {
        {"issuer and serial that does not encode",
         [](ROriginatorIdentifierOrKey& o, RIssuerAndSerialNumber* i, ROriginatorPublicKey*, ROriginatorPublicKey*) {
             return o.setIssuerAndSerialNumber(i);
         },
         1, "setIssuerAndSerialNumber-data(1)"},
        {"null issuer and serial",
         [](ROriginatorIdentifierOrKey& o, RIssuerAndSerialNumber*, ROriginatorPublicKey*, ROriginatorPublicKey*) {
             return o.setIssuerAndSerialNumber(nullptr);
         },
         1, "setIssuerAndSerialNumber-data(1)"},
        {"public key that does not encode",
         [](ROriginatorIdentifierOrKey& o, RIssuerAndSerialNumber*, ROriginatorPublicKey* k, ROriginatorPublicKey*) {
             return o.setOriginatorPublicKey(k);
         },
         1, "setOriginatorPublicKey-data(1)"},
        {"public key that does not read back",
         [](ROriginatorIdentifierOrKey& o, RIssuerAndSerialNumber*, ROriginatorPublicKey*, ROriginatorPublicKey* t) {
             return o.setOriginatorPublicKey(t);
         },
         2, "setOriginatorPublicKey-originatorKey(2)"},
    };
    const char* starts[] = {"a00404020102", "a10c300a300306010003030000ff"};
    // Each failure runs over both starting choices, because a setter that cleared the selector or
    // stored its bytes before checking them would show up as a change in one of them. The last
    // check shows that the code of the failed setter does not stay after a successful encoding.
    for (const Case& tc : cases) {
        for (const char* start : starts) {
            SCOPED_TRACE(std::string(tc.name) + " over " + start);
            ROriginatorIdentifierOrKey o;
            ASSERT_EQ(decodeHex(o, start), 0);
            unsigned char before = o.getBitMask();
            EXPECT_EQ(tc.set(o, &badIas, &badKey, &taggedKey), tc.code);
            EXPECT_NE(chainOf(o).find(tc.label), std::string::npos) << chainOf(o);
            EXPECT_EQ(o.getBitMask(), before);
            EXPECT_EQ(hexOf(o.getIssuerAndSerialNumber()), start);
            EXPECT_EQ(hexOf(o.toASN1Object()), start);
            EXPECT_EQ(o.getErrorCode(), 0);
        }
    }
}

// -------------------------------------------------------------------------
// OriginatorPublicKey

TEST(OriginatorPublicKey, DecodeCodesAndKeyBits) {
    const struct {
        const char* hex;
        int code;
        const char* inner;
    } cases[] = {
        {"300a300306010003030000a5", 0, nullptr},
        {"300a300306010004030000a5", 8, "publicKey component is not ASN1_TAG_BITSTRING."},
        {"300806010003030000a5", 5, "algorithm component is not ASN1_TAG_SEQUENCE."},
        {"30053003060100", 2, "The number of components is not 2."},
        {"300d300306010003030000a5020101", 2, "The number of components is not 2."},
        // the IMPLICIT [1] form, read as a [1] wrapper around the algorithm
        {"a10c30050601000500" "03030000a5", 5, "algorithm component is not ASN1_TAG_SEQUENCE."},
        {"a10a300306010003030000a5", 2, "The number of components is not 2."},
    };
    // In the last two rows the A1 is taken as a wrapper and the algorithm inside as the record
    // itself. If the algorithm has an OID and a NULL, the count of 2 is right and the OID is
    // refused as algorithm, code 5; with only an OID the count fails, code 2.
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.hex);
        ROriginatorPublicKey k;
        EXPECT_EQ(decodeHex(k, tc.hex), tc.code) << chainOf(k);
        if (tc.inner) {
            std::string head = "fromASN1Object-asnSeq(" + std::to_string(tc.code) + ")," + tc.inner;
            EXPECT_NE(chainOf(k).find(head), std::string::npos) << chainOf(k);
        }
    }
    ROriginatorPublicKey k;
    // The getter drops the unused-bits octet and nothing more. Content 00 00 a5 gives 00a5, so a
    // zero at the start of the key is kept, and content 00 00 gives the single octet 00.
    ASSERT_EQ(decodeHex(k, "300a300306010003030000a5"), 0);
    EXPECT_EQ(hexOf(k.getPublicKey()), "00a5");
    ASSERT_EQ(decodeHex(k, "3009300306010003020000"), 0);
    EXPECT_EQ(hexOf(k.getPublicKey()), "00");
    ASSERT_EQ(decodeHex(k, "300930030601000302" "00a5"), 0);
    EXPECT_EQ(hexOf(k.getPublicKey()), "a5");
    EXPECT_EQ(k.getErrorCode(), 0);
    // A BIT STRING with no content lacks even the unused-bits octet. The decode accepts it, and
    // the getter is the one that reports it, with an empty result and code 1, so an empty key can
    // be told from a valid one.
    ASSERT_EQ(decodeHex(k, "300730030601000300"), 0);
    EXPECT_EQ(k.getPublicKey().getLength(), 0);
    EXPECT_EQ(k.getErrorCode(), 1);
    EXPECT_NE(chainOf(k).find("getPublicKey-m_publicKey(1)"), std::string::npos);

    // built: algorithm and bits with no unused bits
    ROriginatorPublicKey built;
    RAlgorithmIdentifier alg;
    ASSERT_EQ(alg.setAlgorithm("1 2 840 10045 2 1", true), 0);
    ASSERT_EQ(built.setAlgorithm(&alg), 0);
    // The setter puts 00 for no unused bits in front: three key octets become 03 04 00 04a5a5. The
    // algorithm was given no parameters and none are written, so the two components take 11 and 6
    // octets, together 0x11.
    B514Q::ByteString bits = bsHex("04a5a5");
    ASSERT_EQ(built.setPublicKey(bits), 0);
    EXPECT_EQ(hexOf(built.toASN1Object()), "301130090607" "2a8648ce3d0201" "03040004a5a5");
}

// -------------------------------------------------------------------------
// KeyAgreeRecipientIdentifier, RecipientEncryptedKey(s), RecipientKeyIdentifier

TEST(KeyAgreeRecipientIdentifier, RecipientKeyIdentifierStoredAsSequenceWrittenA0) {
    // The fields are an OCTET STRING of 5 octets and a GeneralizedTime of 17, so the length is
    // 0x16. The date reads 20231114221320Z, which is 1700000000 seconds after the epoch.
    const std::string fields = "0403010203" "180f32303233313131343232313332305a";
    const std::string received = "a016" + fields;
    RKeyAgreeRecipientIdentifier rid;
    ASSERT_EQ(decodeHex(rid, received), 0);
    EXPECT_EQ(rid.getBitMask(), RKeyAgreeRecipientIdentifier::CHOICE_RKEY_ID);
    EXPECT_EQ(hexOf(rid.getRecipientKeyIdentifier()), "3016" + fields);
    RRecipientKeyIdentifier rkid(rid.getRecipientKeyIdentifier());
    ASSERT_EQ(rkid.getErrorCode(), 0) << chainOf(rkid);
    EXPECT_EQ(rkid.getBitMask(), 0x01);
    long t = 0;
    ASSERT_EQ(rkid.getDate(&t), 0);
    EXPECT_EQ(t, 1700000000L);
    EXPECT_EQ(hexOf(rid.toASN1Object()), received);
    EXPECT_EQ(hexOf(rid.getRecipientKeyIdentifier()), "3016" + fields);

    // copied into a RecipientEncryptedKey: still selector 2, written A0
    RRecipientEncryptedKey rek;
    // A copy has to start from the written form with A0. The stored form starts with 30, and read
    // again as a choice it would count as issuer and serial, so the selector is checked as well as
    // the bytes.
    ASSERT_EQ(rek.setRid(&rid), 0) << chainOf(rek);
    EXPECT_EQ(rek.getRid()->getBitMask(), RKeyAgreeRecipientIdentifier::CHOICE_RKEY_ID);
    B514Q::ByteString key = bsHex("0a0b");
    ASSERT_EQ(rek.setEncryptedKey(key), 0);
    EXPECT_EQ(hexOf(rek.toASN1Object()), "301c" + received + "04020a0b");

    // set from a record: the stored form is the [0] IMPLICIT one
    RKeyAgreeRecipientIdentifier built;
    ASSERT_EQ(built.setRecipientKeyIdentifier(&rkid), 0) << chainOf(built);
    EXPECT_EQ(hexOf(built.getRecipientKeyIdentifier()), received);
    EXPECT_EQ(hexOf(built.toASN1Object()), received);
}

TEST(KeyAgreeRecipientIdentifier, DecodeCases) {
    // The tag decides here as it does for the originator, but [1] is not an alternative of this
    // choice and gives 6 like [2]. An element whose header is not complete, as a lone 30, gives
    // code 1.
    struct Case {
        const char* hex;
        int code;
        unsigned char selector;
    } cases[] = {
        {"30163010310e300c06035504030c05546573744302021234", 0, RKeyAgreeRecipientIdentifier::CHOICE_ISSUER_AND_SERIAL},
        {"a0050403010203", 0, RKeyAgreeRecipientIdentifier::CHOICE_RKEY_ID},
        {"a1050403010203", 6, RKeyAgreeRecipientIdentifier::CHOICE_NONE},
        {"820101", 6, RKeyAgreeRecipientIdentifier::CHOICE_NONE},
        {"a0ff", 1, RKeyAgreeRecipientIdentifier::CHOICE_NONE},
        {"30", 1, RKeyAgreeRecipientIdentifier::CHOICE_NONE},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.hex);
        RKeyAgreeRecipientIdentifier rid;
        EXPECT_EQ(decodeHex(rid, tc.hex), tc.code) << chainOf(rid);
        EXPECT_EQ(rid.getBitMask(), tc.selector);
        if (tc.code == 6) {
            EXPECT_NE(chainOf(rid).find("fromASN1Object-asnObj(6),Any component does not chosen."), std::string::npos);
        }
        if (tc.code == 0) {
            EXPECT_EQ(hexOf(rid.toASN1Object()), tc.hex);
        }
    }
    RKeyAgreeRecipientIdentifier none;
    EXPECT_EQ(none.toASN1Object().getLength(), 0);
    EXPECT_EQ(none.getErrorCode(), 1);
    EXPECT_NE(chainOf(none).find("toASN1Object-m_ucBitMask(1),Any component does not chosen."), std::string::npos);
    RRecipientEncryptedKey rek;
    EXPECT_EQ(rek.setRid(&none), 1);
    EXPECT_NE(chainOf(rek).find("setRid-data(1)"), std::string::npos);
    B514Q::ByteString key = bsHex("01");
    // With the wrapped key set, the identifier is the one thing missing, so the error must name
    // m_rid and the result is empty although the other field could be written.
    rek.setEncryptedKey(key);
    EXPECT_EQ(rek.toASN1Object().getLength(), 0);
    EXPECT_EQ(rek.getErrorCode(), 1);
    EXPECT_NE(chainOf(rek).find("toASN1Object-m_rid(1)"), std::string::npos);
}

// A setter that fails changes neither the selector nor the stored alternative.
TEST(KeyAgreeRecipientIdentifier, FailedSetterKeepsChoiceAndContent) {
    RIssuerAndSerialNumber badIas;
    ASSERT_EQ(decodeHex(badIas, hexOf(kIssuerAndSerial)), 0);
    badIas.setImplicit(-1, 0x80);
    RRecipientKeyIdentifier badKid;
    ASSERT_EQ(decodeHex(badKid, "30030401aa"), 0);
    badKid.setImplicit(-1, 0x80);
    // The tagged source does encode, but as A0 without a SEQUENCE inside. The setter reads the
    // encoding back before it takes it over, and that step fails with code 2, where a source that
    // cannot be encoded fails with 1.
    RRecipientKeyIdentifier taggedKid;  // [0] IMPLICIT: not a RecipientKeyIdentifier when read back
    ASSERT_EQ(decodeHex(taggedKid, "30030401aa"), 0);
    taggedKid.setImplicit(0, 0x80);

    struct Case {
        const char* name;
        int which;
        int code;
        const char* label;
    } cases[] = {
        {"issuer and serial that does not encode", 0, 1, "setIssuerAndSerialNumber-data(1)"},
        {"null issuer and serial", 1, 1, "setIssuerAndSerialNumber-data(1)"},
        {"key identifier that does not encode", 2, 1, "setRecipientKeyIdentifier-data(1)"},
        {"key identifier that does not read back", 3, 2, "setRecipientKeyIdentifier-recKeyId(2)"},
        {"null key identifier", 4, 1, "setRecipientKeyIdentifier-data(1)"},
    };
    // Input and stored form are separate because a decoded [0] is kept with the tag 30 and written
    // again with A0. For issuer and serial the two are equal.
    struct Start {
        const char* in;
        const char* stored;
    };
    // The hex has a name of its own because the table keeps pointers into it; taken from a
    // temporary string they would dangle before the loop starts.
    const std::string iasHex = hexOf(kIssuerAndSerial);
    const Start starts[] = {{"a0030401aa", "30030401aa"}, {iasHex.c_str(), iasHex.c_str()}};
    for (const Case& tc : cases) {
        for (const Start& s : starts) {
            SCOPED_TRACE(std::string(tc.name) + " over " + s.in);
            RKeyAgreeRecipientIdentifier rid;
            ASSERT_EQ(decodeHex(rid, s.in), 0);
            unsigned char before = rid.getBitMask();
            int rc = 0;
            switch (tc.which) {
                case 0: rc = rid.setIssuerAndSerialNumber(&badIas); break;
                case 1: rc = rid.setIssuerAndSerialNumber(nullptr); break;
                case 2: rc = rid.setRecipientKeyIdentifier(&badKid); break;
                case 3: rc = rid.setRecipientKeyIdentifier(&taggedKid); break;
                default: rc = rid.setRecipientKeyIdentifier(nullptr); break;
            }
            EXPECT_EQ(rc, tc.code);
            EXPECT_NE(chainOf(rid).find(tc.label), std::string::npos) << chainOf(rid);
            EXPECT_EQ(rid.getBitMask(), before);
            // This getter returns the stored element whichever alternative is chosen, so it can
            // check the untouched content for both starts.
            EXPECT_EQ(hexOf(rid.getIssuerAndSerialNumber()), s.stored);
            EXPECT_EQ(hexOf(rid.toASN1Object()), s.in);
        }
    }
}

TEST(RecipientEncryptedKey, DecodeCodes) {
    // In these inputs the identifier is a0 02 04 01. Its content is an OCTET STRING header with
    // its value missing, and the first row still decodes, which shows that at this level only the
    // outer element of the identifier is looked at.
    const std::string rid = hexOf(kIssuerAndSerial);
    const struct {
        std::string hex;
        int code;
        const char* label;
        const char* inner;
    } cases[] = {
        {"3006" "a0020401" "0400", 0, nullptr, nullptr},
        {"3004" "a0020401", 2, "asnSeq", "The number of components is not 2."},
        {"3008" "a0020401" "0400" "0500", 2, "asnSeq", "The number of components is not 2."},
        {"3006" "a0020401" "0500", 7, "asnSeq", "encryptedKey component is not ASN1_TAG_OCTETSTRING."},
        {"3006" "a2020401" "0400", 4, "m_rid", nullptr},
        {"3006" "0400" "a0020401", 7, "asnSeq", "encryptedKey component is not ASN1_TAG_OCTETSTRING."},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.hex);
        RRecipientEncryptedKey rek;
        EXPECT_EQ(decodeHex(rek, tc.hex), tc.code) << chainOf(rek);
        if (tc.label) {
            std::string head = "RRecipientEncryptedKey::fromASN1Object-" + std::string(tc.label) + "(" +
                               std::to_string(tc.code) + ")";
            if (tc.inner) head += std::string(",") + tc.inner;
            EXPECT_NE(chainOf(rek).find(head), std::string::npos) << chainOf(rek);
        }
    }
    // the tagging read is kept only once the count check passed
    RRecipientEncryptedKey rek;
    ASSERT_EQ(decodeHex(rek, "a2083006a00204010400"), 0);
    EXPECT_EQ(rek.getTaggedType(), 2);
    EXPECT_EQ(hexOf(rek.toASN1Object()), "a2083006a00204010400");
    // The input has the wrapper [3] but only one component. The decode fails with 2, and the
    // record still reports the [2] of the input before it, so a refused input does not half
    // replace the tagging.
    EXPECT_EQ(decodeHex(rek, "a3063004a0020401"), 2);
    EXPECT_EQ(rek.getTaggedType(), 2);
    EXPECT_EQ(rek.getOptionTagNo(), 2);
}

TEST(RecipientEncryptedKeys, ElementsKeptInOrder) {
    RRecipientEncryptedKeys keys;
    std::vector<std::string> added;
    // The elements differ in key length, 8, 9 and 10 octets, and in key value, and the middle one
    // names its recipient by key identifier. A list that swapped, repeated or sorted them could
    // not pass the comparison below.
    for (int i = 0; i < 3; ++i) {
        RRecipientEncryptedKey rek;
        RKeyAgreeRecipientIdentifier rid;
        ASSERT_EQ(decodeHex(rid, i == 1 ? "a0030401aa" : hexOf(kIssuerAndSerial)), 0);
        ASSERT_EQ(rek.setRid(&rid), 0);
        B514Q::ByteString key = bsOf(Bytes(static_cast<size_t>(8 + i), static_cast<uint8_t>(i)));
        rek.setEncryptedKey(key);
        ASSERT_EQ(keys.add(&rek), 0);
        added.push_back(hexOf(rek.toASN1Object()));
    }
    ASSERT_EQ(keys.count(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(hexOf(keys.get(i)), added[static_cast<size_t>(i)]);
    // Three elements have the indexes 0 to 2, so 3 is the first one outside. The failure is seen
    // in the error code, 2, and has to be asked for, since get itself returns a ByteString.
    keys.get(3);
    EXPECT_EQ(keys.getErrorCode(), 2);
    RRecipientEncryptedKey bad;
    EXPECT_EQ(keys.add(&bad), 1);
    EXPECT_EQ(keys.count(), 3);

    // Goes through the encoding and back, then opens the middle element completely: the choice by
    // key identifier and its key of nine 01 octets must both survive the list.
    RRecipientEncryptedKeys again(keys.toASN1Object());
    ASSERT_EQ(again.getErrorCode(), 0);
    ASSERT_EQ(again.count(), 3);
    RRecipientEncryptedKey second(again.get(1));
    ASSERT_EQ(second.getErrorCode(), 0);
    EXPECT_EQ(second.getRid()->getBitMask(), RKeyAgreeRecipientIdentifier::CHOICE_RKEY_ID);
    EXPECT_EQ(hexOf(second.getEncryptedKey()), "010101010101010101");
}

TEST(RecipientKeyIdentifier, OptionalFieldsAndCodes) {
    const std::string skid = "0403010203";
    const std::string date = "180f32303233313131343232313332305a";  // 20231114221320Z
    const std::string other = "300506032a0304";
    // Bit 0x01 of the mask stands for the date and 0x02 for the other attribute. The two are told
    // apart by type, so the attribute may follow the identifier directly. A date of the wrong time
    // type is passed over with code 0, while a GeneralizedTime with month 13 is an error.
    const struct {
        std::string hex;
        int code;
        unsigned char mask;
        const char* inner;
    } cases[] = {
        {"3005" + skid, 0, 0x00, nullptr},
        {"3016" + skid + date, 0, 0x01, nullptr},
        {"300c" + skid + other, 0, 0x02, nullptr},
        {"301d" + skid + date + other, 0, 0x03, nullptr},
        {"3014" + skid + "170d3233313131343232313332305a", 0, 0x00, nullptr},  // UTCTime: ignored
        {"3000", 2, 0x00, "At least 1 component is required."},
        {"3003020101", 5, 0x00, "subjectKeyIdentifier component is not ASN1_TAG_OCTETSTRING."},
        {"3016" + skid + "180f32303233313331343232313332305a", 7, 0x00, nullptr},  // month 13
        {"3009" + skid + "3002" "0500", 9, 0x00, nullptr},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.hex);
        RRecipientKeyIdentifier r;
        EXPECT_EQ(decodeHex(r, tc.hex), tc.code) << chainOf(r);
        if (tc.code == 0) {
            EXPECT_EQ(r.getBitMask(), tc.mask);
            EXPECT_EQ(hexOf(r.getSubjectKeyIdentifier()), "010203");
            long t = 0;
            EXPECT_EQ(r.getDate(&t), (tc.mask & 0x01) ? 0 : 1);
            if (tc.mask & 0x01) {
                EXPECT_EQ(t, 1700000000L);
            }
            if (tc.mask & 0x02) {
                EXPECT_EQ(textOf(r.getOther()->getKeyAttrId()), "1 2 3 4");
            }
            // The row with only an identifier has 14 hex digits and is compared as well. The row
            // with the UTCTime also has a mask of 0 but is longer, and this condition leaves its
            // encoding unchecked.
            if (tc.mask != 0 || tc.hex.size() == 14) {
                EXPECT_EQ(hexOf(r.toASN1Object()), tc.hex);
            }
        }
        if (tc.inner) {
            EXPECT_NE(chainOf(r).find(std::string(",") + tc.inner), std::string::npos) << chainOf(r);
        }
    }
}

TEST(RecipientKeyIdentifier, SettersAndDateAgainstAsn1parse) {
    RRecipientKeyIdentifier r;
    B514Q::ByteString id = bsHex("a1a2a3a4");
    ASSERT_EQ(r.setSubjectKeyIdentifier(id), 0);
    // The setter takes seconds since the epoch, and asn1parse must show the same moment as
    // 20231114221320Z, so the conversion is checked against a parser that does not share its code.
    ASSERT_EQ(r.setDate(1700000000L), 0);
    ROtherKeyAttribute attr;
    ASSERT_EQ(attr.setKeyAttrId("1 2 840 113549 1 9 16 2 1"), 0);
    ASSERT_EQ(r.setOther(&attr), 0) << chainOf(r);
    EXPECT_EQ(r.getBitMask(), 0x03);
    Bytes out = vecOf(r.toASN1Object());
    ASSERT_EQ(r.getErrorCode(), 0) << chainOf(r);

    qxtest::TempDir dir;
    qxtest::writeFile(dir.file("rkid.der"), out);
    std::vector<ParsedElem> e = qxtest::asn1parse(dir.file("rkid.der"));
    std::vector<size_t> kids = children(e, 0);
    ASSERT_EQ(kids.size(), 3u);
    EXPECT_EQ(lower(e[kids[0]].value), "a1a2a3a4");
    EXPECT_EQ(e[kids[1]].type, "GENERALIZEDTIME");
    EXPECT_EQ(e[kids[1]].value, "20231114221320Z");
    EXPECT_EQ(e[children(e, kids[2])[0]].type, "OBJECT");

    // a time that cannot be written leaves the date as it was
    EXPECT_EQ(r.setDate(-62167219201L * 2), 1);
    EXPECT_NE(chainOf(r).find("setDate-m_date(1)"), std::string::npos);
    long t = 0;
    ASSERT_EQ(r.getDate(&t), 0);
    EXPECT_EQ(t, 1700000000L);
    EXPECT_EQ(hexOf(r.toASN1Object()), hexOf(out));
    // a failed copy of the other attribute keeps the old one
    ROtherKeyAttribute unwritable;
    ASSERT_EQ(unwritable.setKeyAttrId("1 2 3"), 0);
    unwritable.setImplicit(-1, 0x80);
    // The source has a valid OID and fails only because of its tagging. The comparison with the
    // first encoding covers the identifier and the date as well as the old attribute.
    EXPECT_EQ(r.setOther(&unwritable), 1);
    EXPECT_NE(chainOf(r).find("setOther-data(1)"), std::string::npos);
    EXPECT_EQ(hexOf(r.toASN1Object()), hexOf(out));
    EXPECT_EQ(r.getDate(nullptr), 1);

    // decoded again without a date: no stale date is handed out
    ASSERT_EQ(decodeHex(r, "30050403010203"), 0);
    // The value 5 is a marker: a getter that fails must leave the caller's variable alone. Had the
    // old date remained in the record, 1700000000 would appear here.
    t = 5;
    EXPECT_EQ(r.getDate(&t), 1);
    EXPECT_EQ(t, 5);
    EXPECT_NE(chainOf(r).find("getDate-m_date(1)"), std::string::npos);
}

}  // namespace
