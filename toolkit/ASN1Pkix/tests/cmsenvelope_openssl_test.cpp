// Enveloped and encrypted data against the openssl command line, in both
// directions.
//
// openssl writes EnvelopedData to an RSA recipient (PKCS#1 v1.5 and OAEP,
// issuer-and-serial and key identifier, streamed BER, and through its PKCS#7
// writer `smime`), to a KEK recipient and to an EC recipient (key
// agreement), with AES, triple DES or RC2 content (RC2's parameters carry the
// effective key size), and EncryptedData. Every field the records hand out is
// compared with `openssl asn1parse` of the same bytes, and the keys and IVs
// taken from the records open the content with openssl alone: `pkeyutl
// -decrypt` for the transported key, `enc -d` with the key-wrap cipher for KEK
// and agreed keys (the agreed key derived with `pkeyutl -derive` and `kdf
// X963KDF` over the ECC-CMS-SharedInfo, and again by python's cryptography
// package), and `enc -d` with the content cipher for the plaintext.
//
// The other way round, EncryptedData (AES, SEED, ARIA from the engine) and
// EnvelopedData with key transport, KEK and key agreement recipients built
// here open with `openssl cms`. The KEK and key agreement recipients keep the
// records' own tagging ([n] EXPLICIT around the SEQUENCE, which openssl does
// not read, and the RFC [n] IMPLICIT form refused on reading); a caller that
// rewrites the tags bridges both ways.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "AES.h"
#include "ARIA.h"
#include "ASN1OctetString.h"
#include "Asn1Parse.h"
#include "RAlgorithmIdentifier.h"
#include "RAttribute.h"
#include "RAttributes.h"
#include "RCertificate.h"
#include "RCertificateChoices.h"
#include "RCertificateSet.h"
#include "RContentInfo.h"
#include "REncryptedContentInfo.h"
#include "REncryptedData.h"
#include "REnvelopedData.h"
#include "RIssuerAndSerialNumber.h"
#include "RKEKIdentifier.h"
#include "RKEKRecipientInfo.h"
#include "RKeyAgreeRecipientIdentifier.h"
#include "RKeyAgreeRecipientInfo.h"
#include "RKeyTransRecipientInfo.h"
#include "ROriginatorIdentifierOrKey.h"
#include "ROriginatorInfo.h"
#include "ROriginatorPublicKey.h"
#include "RRecipientEncryptedKey.h"
#include "RRecipientEncryptedKeys.h"
#include "RRecipientIdentifier.h"
#include "RRecipientInfo.h"
#include "RRecipientInfos.h"
#include "RRecipientKeyIdentifier.h"
#include "RRC2_CBC_Parameter.h"
#include "RRSAES_OAEP_params.h"
#include "RSubjectPublicKeyInfo.h"
#include "SEED.h"
#include "TestUtil.h"
#include "VectorFile.h"
#include "ByteStringHex.h"

namespace {

using qxtest::ParsedElem;

using qxtest::hexOf;
using qxtest::bsOf;
using qxtest::vecOf;
using qxtest::textOf;
// Gives the error text a record has gathered, for streaming into assertion messages. The refusal
// checks on KEK and key agreement recipients also search this text for "asnSeq", so its wording is
// part of what the tests compare.
std::string chainOf(SETCodeBase& r) { return textOf(r.getErrorInfo()); }
// Folds INTEGER content octets big-endian without sign handling, so a leading zero octet does no
// harm: 00 A0 gives (0 << 8) | 0xA0 = 160. Empty content gives 0. An octet with its top bit set
// counts as positive here, and the content must fit in a long; the version numbers compared in
// these tests do.
long intOf(const std::vector<uint8_t>& content) {
    long v = 0;
    for (uint8_t b : content) v = (v << 8) | b;
    return v;
}
// DER TLV with a definite length.
std::vector<uint8_t> tlvOf(uint8_t id, const std::vector<uint8_t>& content) {
    // The identifier octet is written as given, so callers choose class, constructed bit and
    // number in one value: 0x04 for an OCTET STRING, 0x30 for a SEQUENCE, 0xA1 for a constructed
    // [1]. Only tag numbers that fit in one octet work.
    std::vector<uint8_t> out{id};
    size_t n = content.size();
    // The short form holds lengths up to 127 in one octet. From 128 on, the first octet is 0x80
    // plus the number of length octets that follow.
    if (n < 0x80) {
        out.push_back(static_cast<uint8_t>(n));
    } else {
        std::vector<uint8_t> len;
        // Inserting at the front turns the low-octet-first loop into big-endian order without
        // leading zeros, as DER demands. For 300 (0x012C) it inserts 2C, then 01 before it, and
        // the length is written 82 01 2C. The loop runs at least once because n is 128 or more
        // here.
        for (; n; n >>= 8) len.insert(len.begin(), static_cast<uint8_t>(n));
        out.push_back(static_cast<uint8_t>(0x80 | len.size()));
        out.insert(out.end(), len.begin(), len.end());
    }
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

// Numeric OIDs of the names asn1parse prints for these messages.
std::string oidOf(const std::string& name) {
    // Values are written with spaces between the arcs, the form in which the records take and
    // return an OID, so they can be compared as text and also passed to setAlgorithm and
    // setContentType. The RC2 key sizes share the single entry rc2-cbc, since the size sits in the
    // parameters and not in the OID.
    static const std::map<std::string, std::string> names = {
        {"pkcs7-data", "1 2 840 113549 1 7 1"},
        {"pkcs7-envelopedData", "1 2 840 113549 1 7 3"},
        {"pkcs7-encryptedData", "1 2 840 113549 1 7 6"},
        {"rsaEncryption", "1 2 840 113549 1 1 1"},
        {"rsaesOaep", "1 2 840 113549 1 1 7"},
        {"id-ecPublicKey", "1 2 840 10045 2 1"},
        {"des-ede3-cbc", "1 2 840 113549 3 7"},
        {"aes-128-cbc", "2 16 840 1 101 3 4 1 2"},
        {"aes-192-cbc", "2 16 840 1 101 3 4 1 22"},
        {"aes-256-cbc", "2 16 840 1 101 3 4 1 42"},
        {"id-aes128-wrap", "2 16 840 1 101 3 4 1 5"},
        {"id-aes192-wrap", "2 16 840 1 101 3 4 1 25"},
        {"id-aes256-wrap", "2 16 840 1 101 3 4 1 45"},
        {"dhSinglePass-stdDH-sha1kdf-scheme", "1 3 133 16 840 63 0 2"},
        {"dhSinglePass-stdDH-sha224kdf-scheme", "1 3 132 1 11 0"},
        {"dhSinglePass-stdDH-sha256kdf-scheme", "1 3 132 1 11 1"},
        {"dhSinglePass-stdDH-sha384kdf-scheme", "1 3 132 1 11 2"},
        {"dhSinglePass-stdDH-sha512kdf-scheme", "1 3 132 1 11 3"},
        {"seed-cbc", "1 2 410 200004 1 4"},
        {"rc2-cbc", "1 2 840 113549 3 2"},
        {"aria-128-cbc", "1 2 410 200046 1 1 2"},
        {"aria-256-cbc", "1 2 410 200046 1 1 12"},
    };
    auto it = names.find(name);
    // An unlisted name gives an empty string instead of stopping the test; the comparison with the
    // decoded OID then reports it. A new algorithm in the message list therefore needs an entry in
    // the table.
    return it == names.end() ? "" : it->second;
}

// The digest of the X9.63 KDF named by a key agreement algorithm.
std::string kdfDigestOf(const std::string& kariAlgName) {
    // The whole name is rebuilt and compared, so the cofactor schemes or other spellings do not
    // match by accident. The result must be a name both peers know: openssl takes it after
    // "digest:", and the python script upper-cases it to find the class, sha256 becoming SHA256.
    for (const char* d : {"sha1", "sha224", "sha256", "sha384", "sha512"})
        if (kariAlgName == std::string("dhSinglePass-stdDH-") + d + "kdf-scheme") return d;
    return "";
}

// Key length in octets of the key-wrap ciphers.
size_t wrapKeyLen(const std::string& wrapName) {
    // This length goes three ways: the octets asked of the KDF, the bit count inside the shared
    // info, and the size the agreed key is asserted to have. A name not listed gives 0.
    if (wrapName == "id-aes128-wrap") return 16;
    if (wrapName == "id-aes192-wrap") return 24;
    if (wrapName == "id-aes256-wrap") return 32;
    return 0;
}

// asn1parse output of one file, walked by parent and child.
struct Parsed {
    // The offsets in the parsed elements refer to these bytes, so the two members belong together
    // and have to come from the same file. They are replaced together by load.
    std::vector<uint8_t> file;
    // Elements in the order asn1parse prints them: a parent is followed directly by its
    // descendants, each with its nesting depth. The tree is not stored; kids works it out from
    // order and depth alone.
    std::vector<ParsedElem> e;

    void load(const std::string& path) {
        file = qxtest::readFile(path);
        e = qxtest::asn1parse(path);
    }
    std::vector<size_t> kids(size_t i) const {
        std::vector<size_t> out;
        // The scan starts after element i and ends at the first element that is not deeper, which
        // is where its subtree ends. Only depth + 1 is kept. With depths 0, 1, 2, 2, 1, kids(0)
        // gives indices 1 and 4, and kids(1) gives 2 and 3. For i equal to e.size() the bounds
        // test fails first, e[i] is not touched and the result is empty.
        for (size_t j = i + 1; j < e.size() && e[j].depth > e[i].depth; ++j)
            if (e[j].depth == e[i].depth + 1) out.push_back(j);
        return out;
    }
    size_t kid(size_t i, size_t n) const {
        std::vector<size_t> k = kids(i);
        // A missing child is reported as e.size(). Because kids of that index is empty, nested
        // calls such as p.kid(p.kid(0, 1), 0) carry the same value through to the end. It is not
        // an element, though: tlv, octets and p.e[...] need a real index.
        return n < k.size() ? k[n] : e.size();
    }
    // Header and content together, as they stand in the file. The tag is the received one, so an
    // IMPLICIT element comes out with its context tag and not as a SEQUENCE.
    std::vector<uint8_t> tlv(size_t i) const { return e[i].tlv(file); }
    // Content octets; the segments joined for a constructed string.
    std::vector<uint8_t> octets(size_t i) const {
        // A primitive element gives its content as is; for a BIT STRING that includes the leading
        // count of unused bits. A constructed one is walked recursively, so segments AA BB and CC
        // of a streamed string come back as AA BB CC, the form in which the records hand out the
        // value.
        if (!e[i].constructed) return e[i].content(file);
        std::vector<uint8_t> out;
        for (size_t k : kids(i)) {
            std::vector<uint8_t> part = octets(k);
            out.insert(out.end(), part.begin(), part.end());
        }
        return out;
    }
};

// One key pair per recipient kind and the messages openssl makes for them.
class CmsEnvelopeOpenssl : public ::testing::Test {
protected:
    // Runs once before the first test of the suite and makes what all of them share: both key
    // pairs and certificates, the two plaintexts, the python script and the key identifiers. The
    // openssl messages are left to makeMessages, so the tests that only build messages do not wait
    // for them.
    static void SetUpTestSuite() {
        dir = new qxtest::TempDir();
        // The flag belongs to the directory just created. If the suite is set up again in the same
        // process, as with a repeated run, the earlier messages are gone with their directory and
        // have to be made anew.
        messagesMade = false;
        std::string out;
        // A fatal assertion inside a lambda leaves only the lambda. After a failed command the
        // set-up goes on with the next one, and the failure is recorded with the command line and
        // openssl's output.
        auto ok = [&](const std::string& args) {
            ASSERT_EQ(qxtest::openssl(args, &out), 0) << args << "\n" << out;
        };
        // The serial's first significant octet is A1, with the top bit set, so its INTEGER needs a
        // leading 00. That makes the issuer-and-serial comparison cover the sign octet. The
        // subject key identifier extension is required for the messages that name the recipient by
        // key identifier.
        ok("req -x509 -newkey rsa:2048 -nodes -keyout " + f("rsa.key") + " -out " + f("rsa.pem") +
           " -subj /C=KR/O=Test/CN=rsa-recipient -days 30 -set_serial 0x00A1B2C3D4E5F60718 -addext "
           "subjectKeyIdentifier=hash");
        // Serial 4660 is 0x1234, two octets without a leading zero, the plain counterpart to the
        // RSA certificate's serial. The curve fixes the sizes expected later: a public point of 65
        // octets.
        ok("req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " + f("ec.key") + " -out " +
           f("ec.pem") + " -subj /C=KR/CN=ec-recipient -days 30 -set_serial 4660 -addext subjectKeyIdentifier=hash");
        // openssl's commands here take the PEM files, while the certificate records decode DER, so
        // each certificate is kept in both forms.
        ok("x509 -in " + f("rsa.pem") + " -outform DER -out " + f("rsa.der"));
        ok("x509 -in " + f("ec.pem") + " -outform DER -out " + f("ec.der"));
        // Not a multiple of the block size, so the padding shows.
        qxtest::writeFile(f("msg.bin"), qxtest::testBytes(3001, 16));
        // Long enough for openssl to stream it in many segments.
        qxtest::writeFile(f("big.bin"), qxtest::testBytes(150001, 17));

        // The script takes the private key file, the originator's point, the digest, the key
        // length, the shared info and the wrapped key, in that order, and prints the content key
        // in hex. pythonKariUnwrap has to pass them in the same order. The point is read on the
        // curve of the private key, and aes_key_unwrap raises an error if the integrity value does
        // not match, which ends the script with a non-zero code.
        qxtest::writeFile(
            f("kari.py"),
            std::string("import sys\n"
                        "from cryptography.hazmat.primitives import serialization, hashes\n"
                        "from cryptography.hazmat.primitives.asymmetric import ec\n"
                        "from cryptography.hazmat.primitives.kdf.x963kdf import X963KDF\n"
                        "from cryptography.hazmat.primitives.keywrap import aes_key_unwrap\n"
                        "key = serialization.load_pem_private_key(open(sys.argv[1], 'rb').read(), None)\n"
                        "peer = ec.EllipticCurvePublicKey.from_encoded_point(key.curve, bytes.fromhex(sys.argv[2]))\n"
                        "z = key.exchange(ec.ECDH(), peer)\n"
                        "kdf = X963KDF(algorithm=getattr(hashes, sys.argv[3].upper())(), length=int(sys.argv[4]),\n"
                        "              sharedinfo=bytes.fromhex(sys.argv[5]))\n"
                        "print(aes_key_unwrap(kdf.derive(z), bytes.fromhex(sys.argv[6])).hex())\n"));
        // The certificates' key identifiers as openssl prints them.
        for (const char* who : {"rsa", "ec"}) {
            ok("x509 -in " + f(std::string(who) + ".pem") + " -noout -ext subjectKeyIdentifier");
            std::string hex;
            // The first output line is the extension's title, whose letters include valid hex
            // digits such as b, c and e, so reading starts after the first newline. Below it, only
            // the digits are kept and the colons between the octets drop out. The size check of 20
            // octets, the length of a SHA-1 hash, would catch stray digits.
            for (char c : out.substr(out.find('\n') + 1))
                if (isxdigit(static_cast<unsigned char>(c))) hex += c;
            skis()[who] = qxtest::fromHex(hex);
            ASSERT_EQ(skis()[who].size(), 20u) << out;
        }
    }
    // The map lives in a function so that it is built on first use and shared by the static
    // helpers and the tests. The names filled in are "rsa" and "ec"; indexing with another name
    // would add an empty entry.
    static std::map<std::string, std::vector<uint8_t>>& skis() {
        static std::map<std::string, std::vector<uint8_t>> m;
        return m;
    }
    // The messages openssl writes, made once per process by the tests that
    // read them.
    static void makeMessages() {
        if (messagesMade) return;
        // The flag is set before the commands run, so a failure is reported once by the test that
        // came first, and later tests do not repeat the whole series.
        messagesMade = true;
        std::string out;
        auto ok = [&](const std::string& args) {
            ASSERT_EQ(qxtest::openssl(args, &out), 0) << args << "\n" << out;
        };
        // The three steps depend on their order: messages first, then their DER copies, which read
        // the files just written. The arguments of each message go last on the command line
        // because smime takes the recipient's certificate as a trailing file name and not behind
        // -recip.
        for (const Made& m : made())
            ok(std::string(m.tool) + " -encrypt -binary -in " + f(m.input) + " -outform DER -out " + f(m.file) + " " +
               m.args);
        ok("cms -EncryptedData_encrypt -binary -in " + f("msg.bin") + " -outform DER -aes-128-cbc -secretkey " +
           kKek128 + " -out " + f("ed.der"));
        ok("cms -EncryptedData_encrypt -binary -stream -in " + f("msg.bin") + " -outform DER -aes-256-cbc -secretkey " +
           kKek256 + " -out " + f("ed_stream.der"));
        // openssl's own DER form of each message.
        for (const Made& m : made())
            ok("cms -cmsout -inform DER -in " + f(m.file) + " -outform DER -out " + f(m.file) + ".dercopy");
        ok("cms -cmsout -inform DER -in " + f("ed_stream.der") + " -outform DER -out " + f("ed_stream.der.dercopy"));
    }
    // The pointer is cleared so that a later set-up starts from a known state. Since f goes
    // through it, file names can be asked for only between set-up and this point.
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    static std::string f(const std::string& name) { return dir->file(name); }

    struct Made {
        const char* file;
        // A std::string and not a plain pointer, because the text is put together at run time from
        // paths in the temporary directory.
        std::string args;
        // The plaintext the message is made from. The decoding test reads it again through this
        // name, so the expected content follows the entry. This default and the next let most
        // entries give only a file name and arguments.
        const char* input = "msg.bin";
        const char* tool = "cms";  // smime: the PKCS#7 writer
    };
    // Builds the list afresh on each call, since the paths depend on the current directory. The
    // same list drives making, copying and decoding the messages, so an entry added here is tested
    // without further code, except for the fixed number of opened recipients at the end of the
    // decoding test.
    static std::vector<Made> made() {
        const std::string rsa = " -recip " + f("rsa.pem");
        const std::string ec = " -recip " + f("ec.pem");
        // The entries vary one thing at a time: padding, hash, way of naming the recipient,
        // content cipher, streaming and writer. Each KEK identifier is tied to one secret, kKekId
        // to the 128-bit key and kKekId2 to the 256-bit key, and the decoding test picks the
        // secret by that identifier. The last entry puts all three kinds of recipient into one
        // message.
        return {
            {"rsa_pkcs1.der", "-aes-128-cbc" + rsa},
            {"rsa_oaep.der", "-aes-256-cbc" + rsa + " -keyopt rsa_padding_mode:oaep"},
            {"rsa_oaep256.der", "-aes-128-cbc" + rsa + " -keyopt rsa_padding_mode:oaep -keyopt rsa_oaep_md:sha256"},
            {"rsa_keyid.der", "-aes-192-cbc -keyid" + rsa},
            {"rsa_des3.der", "-des3" + rsa},
            {"rsa_rc2.der", "-rc2-64-cbc -provider legacy -provider default" + rsa},
            {"rsa_stream.der", "-aes-128-cbc -stream" + rsa},
            {"big_stream.der", "-aes-256-cbc -stream -keyid" + rsa, "big.bin"},
            {"smime.der", "-aes-192-cbc " + f("rsa.pem"), "msg.bin", "smime"},
            {"smime_stream.der", "-aes-128-cbc -stream " + f("rsa.pem"), "big.bin", "smime"},
            {"kek128.der", "-aes-128-cbc -secretkey " + std::string(kKek128) + " -secretkeyid " + kKekId},
            {"kek256.der", "-aes-256-cbc -secretkey " + std::string(kKek256) + " -secretkeyid " + kKekId2},
            {"ec_sha1.der", "-aes-128-cbc" + ec},
            {"ec_sha256.der", "-aes-256-cbc" + ec + " -keyopt ecdh_kdf_md:sha256"},
            {"ec_keyid.der", "-aes-192-cbc -keyid" + ec + " -keyopt ecdh_kdf_md:sha384"},
            {"three.der", "-aes-192-cbc" + rsa + ec + " -secretkey " + kKek128 + " -secretkeyid " + kKekId},
        };
    }

    // The peer operations, all done by openssl.
    static std::vector<uint8_t> run(const std::string& args, const std::vector<uint8_t>& in) {
        qxtest::writeFile(f("peer.in"), in);
        // The output of an earlier call is removed first, so that a command that writes nothing
        // cannot leave an old result to be taken for its own. The two file names can be reused by
        // each call because the result is read back before returning.
        std::remove(f("peer.out").c_str());
        std::string out;
        int rc = qxtest::openssl(args + " -in " + f("peer.in") + " -out " + f("peer.out"), &out);
        // The check does not stop the caller: a failed command is recorded and an empty vector
        // returned. Callers that need a key check its size or that it is not empty before going
        // on.
        EXPECT_EQ(rc, 0) << args << "\n" << out;
        return rc == 0 ? qxtest::readFile(f("peer.out")) : std::vector<uint8_t>();
    }
    // padding: "" for PKCS#1 v1.5, else the OAEP hash and the MGF1 hash.
    static std::vector<uint8_t> rsaDecrypt(const std::vector<uint8_t>& encryptedKey, const std::string& oaepMd = "",
                                           const std::string& mgf1Md = "") {
        // An empty OAEP hash selects PKCS#1 v1.5 and leaves the MGF1 hash unused. For OAEP both
        // hashes are given explicitly, so the decryption depends on what was read from the
        // parameters and not on openssl's defaults.
        return run("pkeyutl -decrypt -inkey " + f("rsa.key") +
                       (oaepMd.empty() ? std::string()
                                       : " -pkeyopt rsa_padding_mode:oaep -pkeyopt rsa_oaep_md:" + oaepMd +
                                             " -pkeyopt rsa_mgf1_md:" + mgf1Md),
                   encryptedKey);
    }
    static std::vector<uint8_t> unwrap(const std::string& wrapName, const std::vector<uint8_t>& kek,
                                       const std::vector<uint8_t>& wrapped) {
        // Eight octets of A6 are the default initial value of AES key wrap. Unwrapping compares
        // against it, so a wrong key-encryption key makes the command fail instead of giving a
        // wrong content key. The result is 8 octets shorter than the input: 24 octets give a
        // 16-octet key.
        return run("enc -d -" + wrapName + " -K " + hexOf(kek) + " -iv A6A6A6A6A6A6A6A6", wrapped);
    }
    static std::vector<uint8_t> decryptContent(const std::string& cipherName, const std::vector<uint8_t>& key,
                                               const std::vector<uint8_t>& iv, const std::vector<uint8_t>& ct) {
        // SEED and RC2 live in openssl's legacy provider. Naming a provider stops the default one
        // from being loaded by itself, so it has to be named as well. The prefix test covers the
        // RC2 names with a key size, such as rc2-64-cbc.
        std::string prov = cipherName == "seed-cbc" || cipherName.compare(0, 3, "rc2") == 0
                               ? " -provider legacy -provider default"
                               : "";
        // openssl removes the PKCS#7 padding itself, so the result can be compared directly with
        // the original message, length included.
        return run("enc -d -" + cipherName + prov + " -K " + hexOf(key) + " -iv " + hexOf(iv), ct);
    }
    // The key-encryption key agreed between an EC private key (by default the
    // recipient's) and the other side's public key (a SubjectPublicKeyInfo):
    // Z from `pkeyutl -derive`, then the X9.63 KDF over the DER
    // ECC-CMS-SharedInfo { keyInfo, [2] EXPLICIT OCTET STRING key length in
    // bits }.
    static std::vector<uint8_t> agreeKek(const std::vector<uint8_t>& peerSpki, const std::string& digest,
                                         const std::vector<uint8_t>& wrapAlgTlv, size_t keyLen,
                                         const std::string& ownKey = f("ec.key")) {
        // The peer key goes through a file because pkeyutl takes it that way. It must be a
        // complete SubjectPublicKeyInfo with the curve in its parameters; a bare point would not
        // do. Either side can be the own key: the recipient's key with the originator's public
        // part, or the ephemeral key with the certificate's public part, gives the same Z.
        qxtest::writeFile(f("peer.der"), peerSpki);
        std::string out;
        std::remove(f("z.bin").c_str());
        EXPECT_EQ(qxtest::openssl("pkeyutl -derive -inkey " + ownKey + " -peerkey " + f("peer.der") +
                                      " -peerform DER -out " + f("z.bin"),
                                  &out),
                  0)
            << out;
        std::vector<uint8_t> z = qxtest::readFile(f("z.bin"));
        std::vector<uint8_t> info = sharedInfo(wrapAlgTlv, keyLen);
        // As with z.bin above, an old output is removed before the command. The checks here do not
        // stop the function, so a leftover key from the previous message could otherwise be
        // returned after a failure.
        std::remove(f("kek.bin").c_str());
        // The KDF gets Z as the secret and the shared info as the other input. Both sides must
        // feed it identical octets: one different octet in the shared info gives an unrelated key,
        // and the unwrap then fails.
        EXPECT_EQ(qxtest::openssl("kdf -keylen " + std::to_string(keyLen) + " -kdfopt digest:" + digest +
                                      " -kdfopt hexsecret:" + hexOf(z) + " -kdfopt hexinfo:" + hexOf(info) +
                                      " -binary -out " + f("kek.bin") + " X963KDF",
                                  &out),
                  0)
            << out;
        return qxtest::readFile(f("kek.bin"));
    }
    static std::vector<uint8_t> sharedInfo(const std::vector<uint8_t>& wrapAlgTlv, size_t keyLen) {
        uint32_t bits = static_cast<uint32_t>(keyLen * 8);
        // The wrap algorithm's encoding is taken octet for octet as it stands in the message.
        // Whether its parameters are absent or NULL changes the KDF's input, so it must not be
        // encoded anew from the OID.
        std::vector<uint8_t> info = wrapAlgTlv;
        // These are the headers of [2] with 6 octets and of an OCTET STRING with 4. For a 16-octet
        // key the length is 128 bits, and the part added is A2 06 04 04 00 00 00 80; for 24 octets
        // it ends in 00 00 00 C0. The optional [0] field for user keying material would stand
        // before it; it is left out, and the decoding test checks that the messages carry none.
        for (uint8_t b : {0xA2, 0x06, 0x04, 0x04}) info.push_back(b);
        for (int s = 24; s >= 0; s -= 8) info.push_back(static_cast<uint8_t>(bits >> s));
        return tlvOf(0x30, info);
    }
    // The same agreement and unwrap by python's cryptography package, a
    // second independent view: the content key.
    static std::vector<uint8_t> pythonKariUnwrap(const std::vector<uint8_t>& originatorPoint, const std::string& digest,
                                                 const std::vector<uint8_t>& wrapAlgTlv, size_t keyLen,
                                                 const std::vector<uint8_t>& wrapped) {
        std::string out;
        // Standard error is joined to the output so that a failing script shows its message in the
        // test report. On success the output is the key in hex.
        int rc = qxtest::runCommand("python3 " + f("kari.py") + " " + f("ec.key") + " " + hexOf(originatorPoint) + " " +
                                        digest + " " + std::to_string(keyLen) + " " +
                                        hexOf(sharedInfo(wrapAlgTlv, keyLen)) + " " + hexOf(wrapped) + " 2>&1",
                                    &out);
        EXPECT_EQ(rc, 0) << out;
        while (!out.empty() && isspace(static_cast<unsigned char>(out.back()))) out.pop_back();
        return rc == 0 ? qxtest::fromHex(out) : std::vector<uint8_t>();
    }
    static std::vector<uint8_t> message() { return qxtest::readFile(f("msg.bin")); }

    // Keys and identifiers are kept as hex text since openssl's options take them in that form;
    // fromHex turns them into octets where the tests compare. The key lengths, 16 and 32 octets,
    // have to suit the AES variants used with them, because each also serves directly as a content
    // key for the EncryptedData messages.
    static constexpr const char* kKek128 = "000102030405060708090a0b0c0d0e0f";
    static constexpr const char* kKek256 = "f0e1d2c3b4a5968778695a4b3c2d1e0f00112233445566778899aabbccddeeff";
    static constexpr const char* kKekId = "0a0b0c";
    // Compared directly with the output of hexOf in the KEK test, so the letters have to stay in
    // lower case.
    static constexpr const char* kKekId2 = "6b65792d3031";
    static qxtest::TempDir* dir;
    static bool messagesMade;
};

// A plain pointer and not an object, so that the directory is made when the suite is set up and
// removed with it, not at program start and end.
qxtest::TempDir* CmsEnvelopeOpenssl::dir = nullptr;
bool CmsEnvelopeOpenssl::messagesMade = false;

// Decodes from a scratch copy of the bytes (which the caller keeps alive as
// long as the record). By copy the scratch is wiped right after decoding, so
// every later read must come from the record's own copy.
template <class Record>
int decodeScratch(Record& record, const std::vector<uint8_t>& bytes, bool copy, std::vector<uint8_t>* scratch) {
    *scratch = bytes;
    // The buffer was just overwritten and may have moved. One that still serves a record decoded
    // by reference must therefore not be passed in again, which is why the tests keep a separate
    // scratch for each record.
    int rc = record.fromASN1Object(scratch->data(), static_cast<int>(scratch->size()), copy);
    if (copy) std::fill(scratch->begin(), scratch->end(), 0);
    return rc;
}

// What the records give of an EncryptedContentInfo, checked against the
// parser's view of the same element.
struct Content {
    // First the name asn1parse prints. For RC2 it is replaced with the name that includes the key
    // size, because the name is later handed to `openssl enc`.
    std::string cipher;  // openssl's name of the content cipher
    // Vectors of their own, filled from the record's values, so they stay valid when the record
    // and its buffers are gone.
    std::vector<uint8_t> iv, ciphertext;
};

// Compares the fields by position: child 0 is the content type, 1 the algorithm and 2 the [0]
// ciphertext. A fatal assertion leaves only this helper, so the caller goes on with what was
// filled in up to then; an empty IV or ciphertext then shows up again when the content is opened.
void checkContentInfo(const Parsed& p, size_t eciAt, REncryptedContentInfo* eci, Content* got) {
    size_t algAt = p.kid(eciAt, 1);
    EXPECT_EQ(textOf(eci->getContentType()), oidOf(p.e[p.kid(eciAt, 0)].value));
    RAlgorithmIdentifier* alg = eci->getContentEncryptionAlgorithm();
    got->cipher = p.e[p.kid(algAt, 0)].value;
    EXPECT_EQ(textOf(alg->getAlgorithm()), oidOf(got->cipher));
    // The complete encoding is compared as well as the OID, so a lost or altered parameter is
    // noticed even when the algorithm is right.
    EXPECT_EQ(hexOf(alg->toASN1Object()), hexOf(p.tlv(algAt)));
    size_t paramsAt = p.kid(algAt, 1);
    EXPECT_EQ(hexOf(alg->getParameters()), hexOf(p.tlv(paramsAt)));
    if (got->cipher == "rc2-cbc") {
        // RC2-CBC-Parameter: the effective key bits by their version code,
        // then the IV.
        RRC2_CBC_Parameter rc2;
        ASSERT_EQ(rc2.fromASN1Object(alg->getParameters()), 0) << chainOf(rc2);
        long version = rc2.getVersion();
        EXPECT_EQ(version, intOf(p.octets(p.kid(paramsAt, 0))));
        // The version is a code and not the number of bits: 120 stands for 64 bits. The OID is the
        // same for all sizes, so without this step openssl would be asked for rc2-cbc with its
        // 128-bit setting and the 64-bit message would come out wrong. An unknown code ends the
        // helper before at() could throw.
        const std::map<long, std::string> byVersion = {{160, "rc2-40-cbc"}, {120, "rc2-64-cbc"}, {58, "rc2-cbc"}};
        ASSERT_EQ(byVersion.count(version), 1u) << version;
        got->cipher = byVersion.at(version);
        got->iv = vecOf(rc2.getIV());
        EXPECT_EQ(hexOf(got->iv), hexOf(p.octets(p.kid(paramsAt, 1))));
    } else {
        // The parameters are the IV as an OCTET STRING.
        ASN1OctetString iv;
        EXPECT_EQ(iv.fromASN1Object(alg->getParameters()), 0);
        got->iv = vecOf(iv.getValue());
        EXPECT_EQ(hexOf(got->iv), hexOf(p.octets(paramsAt)));
    }
    // The single bit of this mask marks the optional ciphertext as present. fillContentInfo sees
    // the same value after setting it.
    EXPECT_EQ(eci->getBitMask(), 0x01);
    got->ciphertext = vecOf(eci->getEncryptedContent());
    // getEncryptedContent returns the octets and no status, so the error code is read after the
    // call to learn whether it worked.
    EXPECT_EQ(eci->getErrorCode(), 0) << chainOf(*eci);
    // For a streamed message the parser's view is the joined segments. The record has to hand out
    // the same continuous octets, without the segment headers.
    EXPECT_EQ(hexOf(got->ciphertext), hexOf(p.octets(p.kid(eciAt, 2))));
}

// The OAEP hash and MGF1 hash as the records give them (RSAES-OAEP-params,
// a clear bit meaning the SHA-1 default), checked against the parser.
void oaepDigests(RAlgorithmIdentifier* alg, const Parsed& p, size_t algAt, std::string* md, std::string* mgf) {
    // Turns an OID back into the name that openssl's options take. An OID outside the list gives a
    // name starting with "unknown:", which openssl rejects, and the OID then appears in the
    // failing command line.
    auto digestName = [](const std::string& oid) {
        for (const char* d : {"sha1", "sha256", "sha384", "sha512"})
            if (qxtest::oidOfName(d) == oid) return std::string(d);
        return std::string("unknown:") + oid;
    };
    *md = *mgf = "sha1";
    size_t paramsAt = p.kid(algAt, 1);
    // Both fields are optional, so position says nothing and they are looked up by tag. When
    // neither is present the parameters are an empty SEQUENCE, both mask bits are clear and both
    // names stay "sha1".
    std::map<std::string, size_t> fields;
    for (size_t at : p.kids(paramsAt)) fields[p.e[at].type] = at;
    RRSAES_OAEP_params params;
    B514Q::ByteString paramBytes = alg->getParameters();
    EXPECT_EQ(hexOf(paramBytes), hexOf(p.tlv(paramsAt)));
    ASSERT_EQ(params.fromASN1Object(paramBytes), 0) << chainOf(params);
    EXPECT_EQ((params.getBitMask() & 0x01) != 0, fields.count("cont [ 0 ]") == 1);
    EXPECT_EQ((params.getBitMask() & 0x02) != 0, fields.count("cont [ 1 ]") == 1);
    // The members keep the [n] EXPLICIT tagging they were read with.
    if (params.getBitMask() & 0x01) {
        *md = digestName(textOf(params.getHashAlgorithm()->getAlgorithm()));
        EXPECT_EQ(hexOf(params.getHashAlgorithm()->toASN1Object()), hexOf(p.tlv(fields["cont [ 0 ]"])));
    }
    // MGF1 carries its hash as a complete AlgorithmIdentifier in its own parameters, so there are
    // two levels to decode: the mask function first, then the hash inside it. This hash is
    // independent of the one in field [0], so the two names are returned separately.
    if (params.getBitMask() & 0x02) {
        RAlgorithmIdentifier* mg = params.getMaskGenAlgorithm();
        EXPECT_EQ(textOf(mg->getAlgorithm()), qxtest::oidOfName("mgf1"));
        RAlgorithmIdentifier hash;
        ASSERT_EQ(hash.fromASN1Object(mg->getParameters()), 0) << chainOf(hash);
        *mgf = digestName(textOf(hash.getAlgorithm()));
        EXPECT_EQ(hexOf(mg->toASN1Object()), hexOf(p.tlv(fields["cont [ 1 ]"])));
    }
}

// An issuer-and-serial identifier names this certificate, and its bytes are
// those the parser cut.
void checkIssuerSerial(const B514Q::ByteString& stored, const Parsed& p, size_t at, const std::string& certDer) {
    // The record hands out the identifier as an encoded element, header included, and not as
    // decoded fields. That is why it is compared whole first and decoded by a record of its own
    // afterwards.
    EXPECT_EQ(hexOf(stored), hexOf(p.tlv(at)));
    B514Q::ByteString copy = stored;
    RIssuerAndSerialNumber ias;
    ASSERT_EQ(ias.fromASN1Object(copy), 0) << chainOf(ias);
    EXPECT_EQ(hexOf(ias.getIssuer()->toASN1Object()), hexOf(p.tlv(p.kid(at, 0))));
    // This form of the serial is the INTEGER's content as the parser cut it, sign octet included:
    // nine octets starting 00 A1 for the RSA certificate, two for the EC one.
    EXPECT_EQ(hexOf(ias.getSerialNumber(true)), hexOf(p.octets(p.kid(at, 1))));
    B514Q::ByteString der = bsOf(qxtest::readFile(certDer));
    RCertificate cert;
    ASSERT_EQ(cert.fromASN1Object(der), 0) << chainOf(cert);
    // The comparison a recipient makes to find itself: issuer and serial from the message against
    // those of the certificate. Here the certificate's serial is asked for in the other form, with
    // false.
    EXPECT_TRUE(ias.matches(cert.getTBSCertificate()->getIssuer(), cert.getTBSCertificate()->getSerialNumber(false)));
}

// Every openssl EnvelopedData decodes with the records, by copy and by
// reference; each field equals the parser's view; the keys and IVs taken
// from the records open the content with openssl; the DER forms re-encode
// byte for byte and the streamed form is written as openssl's own DER form.
// The KEK and key agreement recipients arrive [2] / [1] IMPLICIT: the records
// refuse that form with code 1 (also with the implicit-type flag set), and a
// caller that turns the first octet into 0x30 decodes them.
TEST_F(CmsEnvelopeOpenssl, OpensslEnvelopesDecodeFieldForFieldAndOpen) {
    makeMessages();
        // Counts recipients opened, not messages, so that a loop that silently ran over nothing
        // cannot pass.
        int opened = 0;
    for (const Made& m : made()) {
        SCOPED_TRACE(m.file);
        const std::vector<uint8_t> msg = qxtest::readFile(f(m.input));
        Parsed p;
        p.load(f(m.file));
        ASSERT_FALSE(p.e.empty());
        // The parser reports an indefinite length as a negative number, and the outermost element
        // shows whether openssl streamed the message. Such a message cannot be expected to encode
        // back to the same octets, so the direct comparisons below are skipped for it.
        const bool streamed = p.e[0].length < 0;
        for (bool copy : {true, false}) {
            SCOPED_TRACE(copy ? "copy" : "reference");
            // A fresh copy for each pass. When decoding by reference the records read from it, so
            // it has to live as long as the ContentInfo.
            std::vector<uint8_t> buf = p.file;
            RContentInfo ci;
            ASSERT_EQ(ci.fromASN1Object(buf.data(), static_cast<int>(buf.size()), copy), 0) << chainOf(ci);
            EXPECT_EQ(textOf(ci.getContentType()), oidOf("pkcs7-envelopedData"));
            B514Q::ByteString content = ci.getContent();
            // The root's child 1 is the [0] EXPLICIT wrapper, and its only child is the
            // EnvelopedData. The EncryptedData test finds its element by the same path.
            size_t envAt = p.kid(p.kid(0, 1), 0);
            if (!streamed) {
                EXPECT_EQ(hexOf(content), hexOf(p.tlv(envAt)));
            }

            std::vector<uint8_t> envScratch;
            REnvelopedData env;
            ASSERT_EQ(decodeScratch(env, vecOf(content), copy, &envScratch), 0) << chainOf(env);
            EXPECT_EQ(env.getVersion(), intOf(p.octets(p.kid(envAt, 0))));
            // An empty mask means neither originator information nor unprotected attributes. Only
            // then are the recipients child 1 and the encrypted content child 2, as the next lines
            // assume; originator information would move both by one.
            EXPECT_EQ(env.getBitMask(), 0x00);
            size_t risAt = p.kid(envAt, 1);
            size_t eciAt = p.kid(envAt, 2);
            ASSERT_EQ(p.e[risAt].type, "SET");
            RRecipientInfos* ris = env.getRecipientInfos();
            std::vector<size_t> riAts = p.kids(risAt);
            ASSERT_EQ(ris->count(), static_cast<int>(riAts.size()));

            Content c;
            checkContentInfo(p, eciAt, env.getEncryptedContentInfo(), &c);

            for (size_t i = 0; i < riAts.size(); ++i) {
                size_t riAt = riAts[i];
                const std::string& kind = p.e[riAt].type;
                SCOPED_TRACE(kind);
                B514Q::ByteString elem = ris->get(static_cast<int>(i));
                EXPECT_EQ(hexOf(elem), hexOf(p.tlv(riAt)));
                RRecipientInfo ri;
                ASSERT_EQ(ri.fromASN1Object(elem), 0) << chainOf(ri);
                // Stored and written again exactly as received.
                EXPECT_EQ(hexOf(ri.toASN1Object()), hexOf(elem));
                std::vector<uint8_t> cek;
                // The tag of the element decides the kind: a plain SEQUENCE is key transport, [2]
                // is a KEK recipient and [1] key agreement. The record's answer is checked inside
                // each branch against this view from the parser.
                if (kind == "SEQUENCE") {
                    // For a choice the mask holds the number of the alternative and not a set of
                    // flags: 1 for key transport, 2 for key agreement, 3 for KEK. The value 3
                    // therefore does not mean that the first two are present together.
                    ASSERT_EQ(ri.getBitMask(), 1);
                    RKeyTransRecipientInfo kt;
                    ASSERT_EQ(kt.fromASN1Object(ri.getKeyTransRecipientInfo()), 0) << chainOf(kt);
                    EXPECT_EQ(kt.getVersion(), intOf(p.octets(p.kid(riAt, 0))));
                    size_t ridAt = p.kid(riAt, 1);
                    RRecipientIdentifier* rid = kt.getRid();
                    if (p.e[ridAt].type == "SEQUENCE") {
                        EXPECT_EQ(rid->getBitMask(), 1);
                        checkIssuerSerial(rid->getIssuerAndSerialNumber(), p, ridAt, f("rsa.der"));
                    } else {
                        ASSERT_EQ(p.e[ridAt].type, "cont [ 0 ]");
                        EXPECT_EQ(rid->getBitMask(), 2);
                        // The record returns the key identifier with its [0] tag and length, and
                        // ASN1OctetString accepts that tag when decoding. The setter used in the
                        // building test takes the bare 20 octets instead.
                        EXPECT_EQ(hexOf(rid->getSubjectKeyIdentifier()), hexOf(p.tlv(ridAt)));
                        ASN1OctetString ski;
                        ASSERT_EQ(ski.fromASN1Object(rid->getSubjectKeyIdentifier()), 0);
                        EXPECT_EQ(hexOf(ski.getValue()), hexOf(skis()["rsa"]));
                    }
                    size_t algAt = p.kid(riAt, 2);
                    const std::string algName = p.e[p.kid(algAt, 0)].value;
                    EXPECT_EQ(textOf(kt.getKeyEncryptionAlgorithm()->getAlgorithm()), oidOf(algName));
                    EXPECT_EQ(hexOf(kt.getKeyEncryptionAlgorithm()->toASN1Object()), hexOf(p.tlv(algAt)));
                    B514Q::ByteString ek = kt.getEncryptedKey();
                    EXPECT_EQ(kt.getErrorCode(), 0);
                    EXPECT_EQ(hexOf(ek), hexOf(p.octets(p.kid(riAt, 3))));
                    EXPECT_EQ(hexOf(kt.toASN1Object()), hexOf(p.tlv(riAt)));
                    // Opening is done in the copy pass only. The reference pass compares the same
                    // fields with the parser's view, so running the openssl commands again would
                    // add time and no new check. The final count relies on this.
                    if (copy) {
                        std::string md, mgf;
                        // With rsaEncryption both names stay empty, which rsaDecrypt takes to mean
                        // PKCS#1 v1.5.
                        if (algName == "rsaesOaep") oaepDigests(kt.getKeyEncryptionAlgorithm(), p, algAt, &md, &mgf);
                        cek = rsaDecrypt(vecOf(ek), md, mgf);
                    }
                } else if (kind == "cont [ 2 ]") {
                    ASSERT_EQ(ri.getBitMask(), 3);
                    B514Q::ByteString stored = ri.getKEKRecipientInfo();
                    // The refusal must be the same with and without the implicit-type flag. A
                    // fresh record is used each time, so nothing from the first attempt can
                    // influence the second.
                    for (bool flag : {false, true}) {
                        RKEKRecipientInfo refused;
                        if (flag) refused.setImplicitType();
                        EXPECT_EQ(refused.fromASN1Object(stored.getBuffer(), static_cast<int>(stored.getLength()), copy),
                                  1);
                        EXPECT_NE(chainOf(refused).find("asnSeq"), std::string::npos) << chainOf(refused);
                    }
                    std::vector<uint8_t> asSeq = vecOf(stored);
                    // A2 and 30 are both one-octet identifiers with the constructed bit set, so
                    // replacing one by the other leaves length and content untouched. The change
                    // is made in a copy, because the stored octets are still compared in their
                    // received form.
                    asSeq[0] = 0x30;
                    std::vector<uint8_t> kekScratch;
                    RKEKRecipientInfo kek;
                    ASSERT_EQ(decodeScratch(kek, asSeq, copy, &kekScratch), 0) << chainOf(kek);
                    EXPECT_EQ(kek.getVersion(), intOf(p.octets(p.kid(riAt, 0))));
                    size_t kekidAt = p.kid(riAt, 1);
                    EXPECT_EQ(hexOf(kek.getKekid()->getKeyIdentifier()), hexOf(p.octets(p.kid(kekidAt, 0))));
                    // Neither the date nor the other key attribute is present in what openssl
                    // writes. A KEK identifier built with a date shows 0x01 here.
                    EXPECT_EQ(kek.getKekid()->getBitMask(), 0);
                    size_t algAt = p.kid(riAt, 2);
                    const std::string wrap = p.e[p.kid(algAt, 0)].value;
                    EXPECT_EQ(textOf(kek.getKeyEncryptionAlgorithm()->getAlgorithm()), oidOf(wrap));
                    EXPECT_EQ(hexOf(kek.getKeyEncryptionAlgorithm()->toASN1Object()), hexOf(p.tlv(algAt)));
                    B514Q::ByteString wrapped = kek.getencryptedKey();
                    EXPECT_EQ(hexOf(wrapped), hexOf(p.octets(p.kid(riAt, 3))));
                    EXPECT_EQ(hexOf(kek.toASN1Object()), hexOf(asSeq));
                    std::vector<uint8_t> keyId = vecOf(kek.getKekid()->getKeyIdentifier());
                    // The secret is chosen with a two-way test below, in which anything but kKekId
                    // leads to the 256-bit key. Checking both known values first keeps an
                    // unexpected identifier from taking that path.
                    ASSERT_TRUE(keyId == qxtest::fromHex(kKekId) || keyId == qxtest::fromHex(kKekId2));
                    const char* secret = keyId == qxtest::fromHex(kKekId) ? kKek128 : kKek256;
                    if (copy) cek = unwrap(wrap, qxtest::fromHex(secret), vecOf(wrapped));
                } else {
                    ASSERT_EQ(kind, "cont [ 1 ]");
                    ASSERT_EQ(ri.getBitMask(), 2);
                    B514Q::ByteString stored = ri.getKeyAgreeRecipientInfo();
                    // Key agreement recipients are refused in the same way as KEK ones: code 1,
                    // with and without the flag, and "asnSeq" in the error text.
                    for (bool flag : {false, true}) {
                        RKeyAgreeRecipientInfo refused;
                        if (flag) refused.setImplicitType();
                        EXPECT_EQ(refused.fromASN1Object(stored.getBuffer(), static_cast<int>(stored.getLength()), copy),
                                  1);
                        EXPECT_NE(chainOf(refused).find("asnSeq"), std::string::npos) << chainOf(refused);
                    }
                    std::vector<uint8_t> asSeq = vecOf(stored);
                    asSeq[0] = 0x30;
                    std::vector<uint8_t> kaScratch;
                    RKeyAgreeRecipientInfo ka;
                    ASSERT_EQ(decodeScratch(ka, asSeq, copy, &kaScratch), 0) << chainOf(ka);
                    EXPECT_EQ(ka.getVersion(), intOf(p.octets(p.kid(riAt, 0))));
                    EXPECT_EQ(ka.getBitMask(), 0x00);  // no ukm
                    // originator [0] { originatorKey [1] IMPLICIT { algorithm, publicKey } }
                    size_t keyAt = p.kid(p.kid(riAt, 1), 0);
                    ASSERT_EQ(p.e[keyAt].type, "cont [ 1 ]");
                    ROriginatorIdentifierOrKey* orig = ka.getOriginator();
                    // Choice number 4 is the originator's public key, the alternative that carries
                    // the ephemeral key itself instead of naming a certificate.
                    EXPECT_EQ(orig->getBitMask(), 4);
                    B514Q::ByteString origKey = orig->getOriginatorPublicKey();
                    EXPECT_EQ(hexOf(origKey), hexOf(p.tlv(keyAt)));
                    ROriginatorPublicKey implicitForm;
                    // The same tagging question arises one level down: the originator's key
                    // arrives as [1] IMPLICIT, and the record reads it only after its first octet
                    // A1 is changed to 30, as done next.
                    EXPECT_NE(implicitForm.fromASN1Object(origKey), 0);
                    std::vector<uint8_t> keySeq = vecOf(origKey);
                    keySeq[0] = 0x30;
                    std::vector<uint8_t> opkScratch;
                    ROriginatorPublicKey opk;
                    ASSERT_EQ(decodeScratch(opk, keySeq, copy, &opkScratch), 0) << chainOf(opk);
                    EXPECT_EQ(textOf(opk.getAlgorithm()->getAlgorithm()), oidOf(p.e[p.kid(p.kid(keyAt, 0), 0)].value));
                    EXPECT_EQ(hexOf(opk.getAlgorithm()->toASN1Object()), hexOf(p.tlv(p.kid(keyAt, 0))));
                    // The content of a BIT STRING starts with the number of unused bits, followed
                    // by the key. The record's public key leaves that octet out, so the comparison
                    // starts at the second one: 66 octets of content for a key of 65.
                    std::vector<uint8_t> bits = p.octets(p.kid(keyAt, 1));
                    ASSERT_FALSE(bits.empty());
                    EXPECT_EQ(bits[0], 0);  // no unused bits
                    B514Q::ByteString publicKey = opk.getPublicKey();
                    EXPECT_EQ(hexOf(publicKey), hexOf(std::vector<uint8_t>(bits.begin() + 1, bits.end())));

                    size_t algAt = p.kid(riAt, 2);
                    // Two algorithms are nested here. The outer one names the key agreement with
                    // its KDF digest, and its parameters are the AlgorithmIdentifier of the key
                    // wrap. The first gives the digest, the second the key length.
                    const std::string kdfAlg = p.e[p.kid(algAt, 0)].value;
                    size_t wrapAt = p.kid(algAt, 1);
                    const std::string wrap = p.e[p.kid(wrapAt, 0)].value;
                    RAlgorithmIdentifier* kea = ka.getKeyEncryptionAlgorithm();
                    EXPECT_EQ(textOf(kea->getAlgorithm()), oidOf(kdfAlg));
                    // Kept as received, because these octets are also the start of the KDF's
                    // shared info. The decoded wrapAlg below serves only to check the OID.
                    B514Q::ByteString wrapTlv = kea->getParameters();
                    EXPECT_EQ(hexOf(wrapTlv), hexOf(p.tlv(wrapAt)));
                    RAlgorithmIdentifier wrapAlg;
                    ASSERT_EQ(wrapAlg.fromASN1Object(wrapTlv), 0) << chainOf(wrapAlg);
                    EXPECT_EQ(textOf(wrapAlg.getAlgorithm()), oidOf(wrap));

                    size_t reksAt = p.kid(riAt, 3);
                    // One recipient certificate per message gives one encrypted key. More would be
                    // legal in this structure, and the code below looks only at the first.
                    ASSERT_EQ(p.kids(reksAt).size(), 1u);
                    size_t rekAt = p.kid(reksAt, 0);
                    RRecipientEncryptedKeys* reks = ka.getRecipientEncryptedKeys();
                    ASSERT_EQ(reks->count(), 1);
                    B514Q::ByteString rekTlv = reks->get(0);
                    EXPECT_EQ(hexOf(rekTlv), hexOf(p.tlv(rekAt)));
                    RRecipientEncryptedKey rek;
                    ASSERT_EQ(rek.fromASN1Object(rekTlv), 0) << chainOf(rek);
                    size_t ridAt = p.kid(rekAt, 0);
                    RKeyAgreeRecipientIdentifier* rid = rek.getRid();
                    if (p.e[ridAt].type == "SEQUENCE") {
                        EXPECT_EQ(rid->getBitMask(), 1);
                        checkIssuerSerial(rid->getIssuerAndSerialNumber(), p, ridAt, f("ec.der"));
                    } else {
                        // rKeyId [0] IMPLICIT: handed out as a plain SEQUENCE.
                        ASSERT_EQ(p.e[ridAt].type, "cont [ 0 ]");
                        EXPECT_EQ(rid->getBitMask(), 2);
                        std::vector<uint8_t> want = p.tlv(ridAt);
                        // In contrast to the two recipient kinds above, the record changes this
                        // tag itself, so the expected octets are those of the parser with A0
                        // replaced by 30.
                        want[0] = 0x30;
                        EXPECT_EQ(hexOf(rid->getRecipientKeyIdentifier()), hexOf(want));
                        RRecipientKeyIdentifier rkid;
                        ASSERT_EQ(rkid.fromASN1Object(rid->getRecipientKeyIdentifier()), 0) << chainOf(rkid);
                        EXPECT_EQ(hexOf(rkid.getSubjectKeyIdentifier()), hexOf(p.octets(p.kid(ridAt, 0))));
                        EXPECT_EQ(hexOf(rkid.getSubjectKeyIdentifier()), hexOf(skis()["ec"]));
                        EXPECT_EQ(rkid.getBitMask(), 0);
                    }
                    B514Q::ByteString wrapped = rek.getEncryptedKey();
                    EXPECT_EQ(hexOf(wrapped), hexOf(p.octets(p.kid(rekAt, 1))));
                    EXPECT_EQ(hexOf(rek.toASN1Object()), hexOf(p.tlv(rekAt)));
                    // The expected value is the retagged form. The record was decoded from a plain
                    // SEQUENCE and writes one; putting [1] back is up to the caller.
                    EXPECT_EQ(hexOf(ka.toASN1Object()), hexOf(asSeq));
                    EXPECT_EQ(ka.getErrorCode(), 0) << chainOf(ka);

                    if (copy) {
                        // The originator's key carries no curve: the recipient's
                        // certificate gives the algorithm with its parameters.
                        B514Q::ByteString certDer = bsOf(qxtest::readFile(f("ec.der")));
                        RCertificate cert;
                        ASSERT_EQ(cert.fromASN1Object(certDer), 0) << chainOf(cert);
                        RSubjectPublicKeyInfo spki;
                        // The algorithm comes from the certificate and the key from the message.
                        // Together they form the complete public key that pkeyutl needs to agree
                        // on a secret.
                        ASSERT_EQ(spki.setAlgorithm(cert.getTBSCertificate()->getSubjectPublicKeyInfo()->getAlgorithm()),
                                  0);
                        ASSERT_EQ(spki.setSubjectPublicKey(publicKey), 0);
                        std::vector<uint8_t> kek =
                            agreeKek(vecOf(spki.toASN1Object()), kdfDigestOf(kdfAlg), vecOf(wrapTlv), wrapKeyLen(wrap));
                        // Checked before use, since agreeKek records a failure without stopping. A
                        // short or empty key would otherwise only appear as an obscure error from
                        // the unwrap.
                        ASSERT_EQ(kek.size(), wrapKeyLen(wrap));
                        cek = unwrap(wrap, kek, vecOf(wrapped));
                        // Starts again from the bare point and the private key, so an error shared
                        // by the openssl steps, for example in the agreed secret, would show as
                        // two different content keys.
                        EXPECT_EQ(hexOf(pythonKariUnwrap(vecOf(publicKey), kdfDigestOf(kdfAlg), vecOf(wrapTlv),
                                                         wrapKeyLen(wrap), vecOf(wrapped))),
                                  hexOf(cek));
                    }
                }
                if (copy) {
                    ASSERT_FALSE(cek.empty());
                    // Closes the chain: the content key from the recipient, the IV and the
                    // ciphertext from the records have to give the original plaintext. In the
                    // message with three recipients each of them must lead to the same content.
                    EXPECT_EQ(hexOf(decryptContent(c.cipher, cek, c.iv, c.ciphertext)), hexOf(msg));
                    ++opened;
                }
            }

            // Encoded only after all getters have been used, so the comparison also shows that
            // reading the fields did not change the record.
            B514Q::ByteString again = env.toASN1Object();
            EXPECT_EQ(env.getErrorCode(), 0) << chainOf(env);
            if (!streamed) {
                EXPECT_EQ(hexOf(again), hexOf(content));
            }
            // openssl's DER form of the same message (a streamed ciphertext
            // as one primitive [0]).
            RContentInfo out;
            ASSERT_EQ(out.setContentType(oidOf("pkcs7-envelopedData").c_str()), 0);
            out.setContent(again);
            // For a message that was DER from the start this compares with the same encoding once
            // more. For a streamed one it is the only check of the written form.
            EXPECT_EQ(hexOf(out.toASN1Object()), hexOf(qxtest::readFile(f(std::string(m.file) + ".dercopy"))));
        }
    }
    // Sixteen messages, fifteen with one recipient and one with three: 15 + 3 = 18, counted in the
    // copy pass only. The number has to be changed along with the list of messages.
    EXPECT_EQ(opened, 18);
}

// openssl's EncryptedData, DER and streamed, decodes field for field and the
// shared key with the IV from the records opens it.
TEST_F(CmsEnvelopeOpenssl, OpensslEncryptedDataDecodesAndOpens) {
    makeMessages();
    struct Case {
        const char* file;
        const char* secret;
        // A null pointer marks a message that is DER already, and the test then expects the
        // original file back. It also tells whether an indefinite length is expected at the start.
        const char* derForm;  // openssl's DER form of a streamed message
    };
    const Case cases[] = {{"ed.der", kKek128, nullptr}, {"ed_stream.der", kKek256, "ed_stream.der.dercopy"}};
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.file);
        Parsed p;
        p.load(f(cs.file));
        ASSERT_FALSE(p.e.empty());
        // Guards the test's own premise: if openssl stopped streaming the second message, the
        // segmented case would no longer be covered and this line would say so.
        EXPECT_EQ(p.e[0].length < 0, cs.derForm != nullptr);
        for (bool copy : {true, false}) {
            std::vector<uint8_t> buf = p.file;
            RContentInfo ci;
            ASSERT_EQ(ci.fromASN1Object(buf.data(), static_cast<int>(buf.size()), copy), 0) << chainOf(ci);
            EXPECT_EQ(textOf(ci.getContentType()), oidOf("pkcs7-encryptedData"));
            B514Q::ByteString content = ci.getContent();
            size_t edAt = p.kid(p.kid(0, 1), 0);
            std::vector<uint8_t> edScratch;
            REncryptedData ed;
            ASSERT_EQ(decodeScratch(ed, vecOf(content), copy, &edScratch), 0) << chainOf(ed);
            EXPECT_EQ(ed.getVersion(), intOf(p.octets(p.kid(edAt, 0))));
            // Without unprotected attributes the structure has two children, version and encrypted
            // content; hence index 1 below.
            EXPECT_EQ(ed.getBitMask(), 0x00);
            Content c;
            checkContentInfo(p, p.kid(edAt, 1), ed.getEncryptedContentInfo(), &c);
            if (copy) {
                // EncryptedData has no recipients, so the shared key serves directly as the
                // content key and no unwrap comes in between.
                EXPECT_EQ(hexOf(decryptContent(c.cipher, qxtest::fromHex(cs.secret), c.iv, c.ciphertext)),
                          hexOf(message()));
            }
            B514Q::ByteString again = ed.toASN1Object();
            EXPECT_EQ(ed.getErrorCode(), 0) << chainOf(ed);
            RContentInfo out;
            ASSERT_EQ(out.setContentType(oidOf("pkcs7-encryptedData").c_str()), 0);
            out.setContent(again);
            EXPECT_EQ(hexOf(out.toASN1Object()),
                      hexOf(cs.derForm ? qxtest::readFile(f(cs.derForm)) : p.file));
        }
    }
}

// PKCS#7 padding, then CBC encipherment by the engine.
std::vector<uint8_t> engineCbcEncrypt(const std::string& cipher, const std::vector<uint8_t>& key,
                                      std::vector<uint8_t> iv, const std::vector<uint8_t>& plain) {
    // The IV is a parameter by value because the engine is given a writable pointer to it.
    // Whatever happens to that copy, the caller's IV is the one written into the message's
    // parameters.
    std::vector<uint8_t> in = plain;
    // Between 1 and 16 octets are added, each holding the count. The test message of 3001 octets
    // leaves 9 in its last block, so 7 octets of 07 follow. A plaintext that fills its last block
    // gets a whole block of 16, which the receiver needs to tell padding from data.
    size_t pad = 16 - plain.size() % 16;
    in.insert(in.end(), pad, static_cast<uint8_t>(pad));
    std::vector<uint8_t> out(in.size());
    if (cipher == "seed-cbc") {
        E_SEED_KEY k;
        // SEED takes no key length, so the caller must supply 16 octets. AES and ARIA below are
        // given the length in bits, the octet count times 8: 256 for a 32-octet key.
        E_SEED_GenerateKey(&k, key.data());
        E_SEED_CBC_Encrypt(&k, out.data(), in.data(), static_cast<int32_t>(in.size()), iv.data());
    } else if (cipher.compare(0, 5, "aria-") == 0) {
        E_ARIA_KEY k;
        EXPECT_GT(E_ARIA_GenerateKey(&k, key.data(), static_cast<int32_t>(key.size() * 8)), 0);
        E_ARIA_CBC_Encrypt(&k, out.data(), in.data(), static_cast<int32_t>(in.size()), iv.data());
    } else {
        // Any name that is neither SEED nor ARIA ends up here. The key length alone selects the
        // AES variant, so it must agree with the cipher name that goes into the message.
        E_AES_KEY k;
        EXPECT_GT(E_AES_GenerateKey(&k, key.data(), static_cast<int32_t>(key.size() * 8)), 0);
        E_AES_CBC_Encrypt(&k, out.data(), in.data(), static_cast<int32_t>(in.size()), iv.data());
    }
    return out;
}

// Data enciphered here, with the cipher's OID and the IV as its parameters.
void fillContentInfo(REncryptedContentInfo* eci, const std::string& cipher, const std::vector<uint8_t>& key,
                     const std::vector<uint8_t>& iv, const std::vector<uint8_t>& plain) {
    // Fills the three fields in the order type, algorithm, ciphertext. The same IV is used for the
    // parameters and for the encipherment; these are the only link between the two, as the record
    // does not encipher anything itself. Fatal checks leave only this helper, and the caller then
    // continues with an incomplete record.
    B514Q::ByteString type(oidOf("pkcs7-data").c_str());
    ASSERT_EQ(eci->setContentType(type), 0) << chainOf(*eci);
    RAlgorithmIdentifier alg;
    ASSERT_EQ(alg.setAlgorithm(oidOf(cipher).c_str(), true), 0);
    // The IV travels as an OCTET STRING, 04 10 followed by its 16 octets, in the form
    // checkContentInfo reads back from openssl's messages.
    B514Q::ByteString params = bsOf(tlvOf(0x04, iv));
    alg.setParameters(params);
    ASSERT_EQ(eci->setContentEncryptionAlgorithm(&alg), 0) << chainOf(*eci);
    B514Q::ByteString ct = bsOf(engineCbcEncrypt(cipher, key, iv, plain));
    ASSERT_EQ(eci->setEncryptedContent(ct), 0) << chainOf(*eci);
    EXPECT_EQ(eci->getBitMask(), 0x01);
}

// SEED is the one cipher among the built messages that needs the legacy provider; AES and ARIA are
// in the default one.
std::string providerArgs(const std::string& cipher) {
    return cipher == "seed-cbc" ? " -provider legacy -provider default" : "";
}

// Writes a ContentInfo around the content; checks that openssl reads it field
// for field (its DER re-encoding is the same bytes).
void writeMessage(const std::string& path, const char* typeName, B514Q::ByteString& content) {
    RContentInfo ci;
    ASSERT_EQ(ci.setContentType(oidOf(typeName).c_str()), 0);
    ci.setContent(content);
    std::vector<uint8_t> der = vecOf(ci.toASN1Object());
    ASSERT_EQ(ci.getErrorCode(), 0) << chainOf(ci);
    qxtest::writeFile(path, der);
    std::string out;
    // openssl sorts the elements of a SET when it writes DER, so equal octets also mean that sets
    // with several elements were built in sorted order. The key transport test sorts its
    // certificates for this reason.
    ASSERT_EQ(qxtest::openssl("cms -cmsout -inform DER -in " + path + " -outform DER -out " + path + ".again", &out), 0)
        << out;
    EXPECT_EQ(hexOf(qxtest::readFile(path + ".again")), hexOf(der));
}

// An EncryptedData built here (engine ciphertext, with and without
// unprotected attributes) opens with `openssl cms -EncryptedData_decrypt`.
TEST_F(CmsEnvelopeOpenssl, BuiltEncryptedDataOpensWithOpenssl) {
    struct Case {
        const char* cipher;
        size_t keyLen;
        bool attrs;
    };
    const Case cases[] = {
        {"aes-128-cbc", 16, false}, {"aes-192-cbc", 24, true}, {"aes-256-cbc", 32, false},
        {"seed-cbc", 16, true},     {"aria-256-cbc", 32, false}};
    const std::vector<uint8_t> msg = message();
    // Counts up for each key and IV, so all cases get different but repeatable octets: the first
    // case uses 101 for the key and 102 for the IV.
    uint32_t seed = 100;
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.cipher);
        std::vector<uint8_t> key = qxtest::testBytes(cs.keyLen, ++seed);
        std::vector<uint8_t> iv = qxtest::testBytes(16, ++seed);
        REncryptedContentInfo eci;
        fillContentInfo(&eci, cs.cipher, key, iv, msg);
        REncryptedData ed;
        // Version 2 is required when unprotected attributes are present, otherwise it is 0. The
        // record is given the number by the caller, so it has to be kept in step with the
        // attributes.
        ASSERT_EQ(ed.setVersion(cs.attrs ? 2 : 0), 0);
        ASSERT_EQ(ed.setEncryptedContentInfo(&eci), 0) << chainOf(ed);
        if (cs.attrs) {
            RAttribute signingTime;
            ASSERT_EQ(signingTime.setAttrType("1 2 840 113549 1 9 5"), 0);
            // A complete UTCTime element, tag 17 and length 0d included. The attribute takes its
            // value already encoded.
            B514Q::ByteString when = bsOf(qxtest::fromHex("170d3236303130323033303430355a"));
            ASSERT_EQ(signingTime.addAttrValue(when), 0);
            RAttributes attrs;
            ASSERT_EQ(attrs.add(&signingTime), 0);
            ASSERT_EQ(ed.setUnprotectedAttrs(&attrs), 0) << chainOf(ed);
        }
        EXPECT_EQ(ed.getBitMask(), cs.attrs ? 0x01 : 0x00);
        B514Q::ByteString edDer = ed.toASN1Object();
        ASSERT_EQ(ed.getErrorCode(), 0) << chainOf(ed);
        const std::string path = f(std::string("built_") + cs.cipher + ".der");
        writeMessage(path, "pkcs7-encryptedData", edDer);

        Parsed p;
        p.load(path);
        size_t edAt = p.kid(p.kid(0, 1), 0);
        // Version and encrypted content, plus the [1] attributes when they were set. An empty
        // attribute field would be noticed here as a third child.
        EXPECT_EQ(p.kids(edAt).size(), cs.attrs ? 3u : 2u);
        if (cs.attrs) {
            EXPECT_EQ(p.e[p.kid(edAt, 2)].type, "cont [ 1 ]");
        }
        std::string out;
        ASSERT_EQ(qxtest::openssl("cms -EncryptedData_decrypt -inform DER -in " + path + " -secretkey " + hexOf(key) +
                                      providerArgs(cs.cipher) + " -out " + path + ".out",
                                  &out),
                  0)
            << out;
        EXPECT_EQ(hexOf(qxtest::readFile(path + ".out")), hexOf(msg));
    }
}

// An EnvelopedData built here with a key transport recipient (the content
// key enciphered by `openssl pkeyutl -encrypt`, the content by the engine)
// opens with `openssl cms -decrypt`, which finds its recipient by the rid;
// one also carries originator certificates and unprotected attributes, which
// openssl reads field for field.
TEST_F(CmsEnvelopeOpenssl, BuiltKeyTransportEnvelopeOpensWithOpenssl) {
    struct Case {
        const char* oaepMd;  // nullptr: PKCS#1 v1.5; else the OAEP and MGF1 hash
        bool keyId;
        const char* cipher;
        size_t keyLen;
        bool extras;  // originatorInfo and unprotectedAttrs
    };
    // Between them the cases cover both paddings, both ways of naming the recipient and four
    // ciphers. The second also carries the optional parts, which change the version and the
    // position of the fields behind them. The cipher names differ, so the output files do not
    // overwrite each other.
    const Case cases[] = {{nullptr, false, "aes-128-cbc", 16, false},
                          {"sha1", true, "aes-256-cbc", 32, true},
                          {"sha256", false, "aes-192-cbc", 24, false},
                          {nullptr, true, "seed-cbc", 16, false}};
    const std::vector<uint8_t> msg = message();
    uint32_t seed = 200;
    for (const Case& cs : cases) {
        SCOPED_TRACE(std::string(cs.cipher) + (cs.oaepMd ? std::string(" oaep ") + cs.oaepMd : " pkcs1") +
                     (cs.keyId ? " keyid" : " issuer"));
        std::vector<uint8_t> cek = qxtest::testBytes(cs.keyLen, ++seed);
        std::vector<uint8_t> iv = qxtest::testBytes(16, ++seed);
        // Only the certificate is used for enciphering, as a real sender would have it. For OAEP
        // the one hash of the case serves both as label hash and inside MGF1, matching the
        // parameters written further down.
        std::vector<uint8_t> ek = run("pkeyutl -encrypt -certin -inkey " + f("rsa.pem") +
                                          (cs.oaepMd ? std::string(" -pkeyopt rsa_padding_mode:oaep -pkeyopt "
                                                                   "rsa_oaep_md:") +
                                                           cs.oaepMd + " -pkeyopt rsa_mgf1_md:" + cs.oaepMd
                                                     : std::string()),
                                      cek);
        // An RSA ciphertext is as long as the modulus: 2048 bits are 256 octets. This also stops
        // the case if the openssl command failed and returned nothing.
        ASSERT_EQ(ek.size(), 256u);

        RRecipientIdentifier rid;
        if (cs.keyId) {
            B514Q::ByteString ski = bsOf(skis()["rsa"]);
            ASSERT_EQ(rid.setSubjectKeyIdentifier(ski), 0) << chainOf(rid);
        } else {
            B514Q::ByteString certDer = bsOf(qxtest::readFile(f("rsa.der")));
            RCertificate cert;
            ASSERT_EQ(cert.fromASN1Object(certDer), 0) << chainOf(cert);
            RIssuerAndSerialNumber ias;
            ASSERT_EQ(ias.setIssuer(cert.getTBSCertificate()->getIssuer()), 0) << chainOf(ias);
            ASSERT_EQ(ias.setSerialNumber(cert.getTBSCertificate()->getSerialNumber(false)), 0);
            ASSERT_EQ(rid.setIssuerAndSerialNumber(&ias), 0) << chainOf(rid);
        }
        RAlgorithmIdentifier keyAlg;
        ASSERT_EQ(keyAlg.setAlgorithm(oidOf(cs.oaepMd ? "rsaesOaep" : "rsaEncryption").c_str(), true), 0);
        // rsaEncryption carries an explicit NULL, encoded 05 00, as its parameters. The OAEP cases
        // replace this value below.
        B514Q::ByteString params = bsOf(qxtest::fromHex("0500"));
        if (cs.oaepMd) {
            // RSAES-OAEP-params with the hash and MGF1 hash (none for SHA-1).
            RRSAES_OAEP_params oaep;
            RAlgorithmIdentifier hash;
            ASSERT_EQ(hash.setAlgorithm(qxtest::oidOfName(cs.oaepMd).c_str(), true), 0);
            RAlgorithmIdentifier mgf;
            ASSERT_EQ(mgf.setAlgorithm(qxtest::oidOfName("mgf1").c_str(), true), 0);
            // The hash is nested as the parameters of MGF1, the same shape that oaepDigests takes
            // apart when reading.
            mgf.setParameters(hash.toASN1Object());
            ASSERT_EQ(oaep.setHashAlgorithm(&hash), 0) << chainOf(oaep);
            ASSERT_EQ(oaep.setMaskGenAlgorithm(&mgf), 0) << chainOf(oaep);
            params = oaep.toASN1Object();
            ASSERT_EQ(oaep.getErrorCode(), 0) << chainOf(oaep);
            // Both fields then equal their defaults, and DER leaves default values out. What
            // remains is an empty SEQUENCE, 30 00, and the receiver has to assume SHA-1 from the
            // absence.
            if (std::string(cs.oaepMd) == "sha1") {
                EXPECT_EQ(hexOf(params), "3000");
            }
        }
        keyAlg.setParameters(params);
        RKeyTransRecipientInfo kt;
        // The version follows from the recipient identifier: 2 with a key identifier, 0 with
        // issuer and serial. It is not derived by the record, so a change to one needs a change to
        // the other.
        ASSERT_EQ(kt.setVersion(cs.keyId ? 2 : 0), 0);
        ASSERT_EQ(kt.setRid(&rid), 0) << chainOf(kt);
        ASSERT_EQ(kt.setKeyEncryptionAlgorithm(&keyAlg), 0) << chainOf(kt);
        B514Q::ByteString ekBs = bsOf(ek);
        ASSERT_EQ(kt.setEncryptedKey(ekBs), 0);
        RRecipientInfo ri;
        ASSERT_EQ(ri.setKeyTransRecipientInfo(&kt), 0) << chainOf(ri);
        EXPECT_EQ(ri.getBitMask(), 1);
        RRecipientInfos ris;
        ASSERT_EQ(ris.addRecipientInfo(&ri), 0) << chainOf(ris);

        REncryptedContentInfo eci;
        fillContentInfo(&eci, cs.cipher, cek, iv, msg);
        REnvelopedData env;
        // The outer version depends on what is inside: it is 0 only if the recipient has version 0
        // and there are neither originator information nor attributes; here anything else makes it
        // 2.
        ASSERT_EQ(env.setVersion(cs.keyId || cs.extras ? 2 : 0), 0);
        ASSERT_EQ(env.setRecipientInfos(&ris), 0) << chainOf(env);
        ASSERT_EQ(env.setEncryptedContentInfo(&eci), 0) << chainOf(env);
        // Originator certificates, added in DER order: the set is written in
        // the order of addition, openssl writes it sorted.
        std::vector<std::vector<uint8_t>> certDers = {qxtest::readFile(f("rsa.der")), qxtest::readFile(f("ec.der"))};
        // Vectors of unsigned octets compare lexicographically, which is the order DER prescribes
        // for a SET OF. The sorted list is also the expectation for the order of the certificates
        // further down.
        std::sort(certDers.begin(), certDers.end());
        if (cs.extras) {
            RCertificateSet certs;
            for (const std::vector<uint8_t>& der : certDers) {
                B514Q::ByteString certDer = bsOf(der);
                RCertificateChoices choice;
                choice.setCertificate(certDer);
                ASSERT_EQ(certs.add(&choice), 0) << chainOf(certs);
            }
            ROriginatorInfo oi;
            ASSERT_EQ(oi.setCerts(&certs), 0) << chainOf(oi);
            ASSERT_EQ(env.setOriginatorInfo(&oi), 0) << chainOf(env);
            RAttribute signingTime;
            ASSERT_EQ(signingTime.setAttrType("1 2 840 113549 1 9 5"), 0);
            B514Q::ByteString when = bsOf(qxtest::fromHex("170d3236303130323033303430355a"));
            ASSERT_EQ(signingTime.addAttrValue(when), 0);
            RAttributes attrs;
            ASSERT_EQ(attrs.add(&signingTime), 0);
            ASSERT_EQ(env.setUnprotectedAttrs(&attrs), 0) << chainOf(env);
            // Both optional fields are present, one bit for each.
            EXPECT_EQ(env.getBitMask(), 0x03);
        }
        B514Q::ByteString envDer = env.toASN1Object();
        ASSERT_EQ(env.getErrorCode(), 0) << chainOf(env);
        const std::string path = f(std::string("built_ktri_") + cs.cipher + ".der");
        writeMessage(path, "pkcs7-envelopedData", envDer);

        // The rid, originator certificates and attributes as the parser sees them.
        Parsed p;
        p.load(path);
        size_t envAt = p.kid(p.kid(0, 1), 0);
        // The originator information stands between version and recipients, so with it the
        // recipients move from index 1 to 2 and the attributes are at 4.
        size_t ktAt = p.kid(p.kid(envAt, cs.extras ? 2 : 1), 0);
        if (cs.extras) {
            size_t oiAt = p.kid(envAt, 1);
            EXPECT_EQ(p.e[oiAt].type, "cont [ 0 ]");
            size_t certsAt = p.kid(oiAt, 0);
            EXPECT_EQ(p.e[certsAt].type, "cont [ 0 ]");
            ASSERT_EQ(p.kids(certsAt).size(), 2u);
            EXPECT_EQ(hexOf(p.tlv(p.kid(certsAt, 0))), hexOf(certDers[0]));
            EXPECT_EQ(hexOf(p.tlv(p.kid(certsAt, 1))), hexOf(certDers[1]));
            EXPECT_EQ(p.e[p.kid(envAt, 4)].type, "cont [ 1 ]");
            // Read back by the records.
            REnvelopedData back;
            B514Q::ByteString backDer = envDer;
            ASSERT_EQ(back.fromASN1Object(backDer), 0) << chainOf(back);
            // Reading back what was written checks that both optional parts survive the round
            // trip, with their counts of two certificates and one attribute, and that the result
            // encodes to the same octets.
            EXPECT_EQ(back.getBitMask(), 0x03);
            EXPECT_EQ(back.getOriginatorInfo()->getBitMask(), 0x01);
            EXPECT_EQ(back.getOriginatorInfo()->getCerts()->count(), 2);
            EXPECT_EQ(back.getUnprotectedAttrs()->count(), 1);
            EXPECT_EQ(hexOf(back.toASN1Object()), hexOf(envDer));
        }
        size_t ridAt = p.kid(ktAt, 1);
        if (cs.keyId) {
            EXPECT_EQ(p.e[ridAt].type, "cont [ 0 ]");
            // The [0] is IMPLICIT over an OCTET STRING, so it is primitive and its content is the
            // identifier itself. A constructed element would mean an OCTET STRING nested inside
            // the tag.
            EXPECT_FALSE(p.e[ridAt].constructed);
            EXPECT_EQ(hexOf(p.octets(ridAt)), hexOf(skis()["rsa"]));
        } else {
            EXPECT_EQ(p.e[ridAt].type, "SEQUENCE");
        }
        std::string out;
        // openssl gets the certificate as well as the key and looks for the recipient that matches
        // it. A wrong identifier would therefore show up here even if the encrypted key itself
        // were right.
        ASSERT_EQ(qxtest::openssl("cms -decrypt -inform DER -in " + path + " -inkey " + f("rsa.key") + " -recip " +
                                      f("rsa.pem") + providerArgs(cs.cipher) + " -out " + path + ".out",
                                  &out),
                  0)
            << out;
        EXPECT_EQ(hexOf(qxtest::readFile(path + ".out")), hexOf(msg));
    }
}

// Builds a message around one RecipientInfo TLV (taken as received by
// RRecipientInfo) and AES-128-CBC content under cek.
void buildEnvelope(const std::vector<uint8_t>& recipientInfo, const std::vector<uint8_t>& cek, long version,
                   const std::string& path) {
    // The recipient is decoded and not assembled, because the record keeps the octets it received.
    // That lets the same helper carry the records' own tagging and the form retagged by the
    // caller. Unlike writeMessage it does not ask openssl to read the result, as one of the two
    // forms is expected to fail there.
    RRecipientInfo ri;
    B514Q::ByteString riBs = bsOf(recipientInfo);
    ASSERT_EQ(ri.fromASN1Object(riBs), 0) << chainOf(ri);
    RRecipientInfos ris;
    ASSERT_EQ(ris.addRecipientInfo(&ri), 0) << chainOf(ris);
    REncryptedContentInfo eci;
    // The plaintext is made from the same length and seed as msg.bin, and the callers compare the
    // opened content with that file. The two calls have to stay alike.
    fillContentInfo(&eci, "aes-128-cbc", cek, qxtest::testBytes(16, 77), qxtest::testBytes(3001, 16));
    REnvelopedData env;
    ASSERT_EQ(env.setVersion(version), 0);
    ASSERT_EQ(env.setRecipientInfos(&ris), 0) << chainOf(env);
    ASSERT_EQ(env.setEncryptedContentInfo(&eci), 0) << chainOf(env);
    B514Q::ByteString envDer = env.toASN1Object();
    ASSERT_EQ(env.getErrorCode(), 0) << chainOf(env);
    RContentInfo ci;
    ASSERT_EQ(ci.setContentType(oidOf("pkcs7-envelopedData").c_str()), 0);
    ci.setContent(envDer);
    qxtest::writeFile(path, vecOf(ci.toASN1Object()));
}

// A KEK recipient built here (key identifier and date) is written [2]
// EXPLICIT around its SEQUENCE (the records' own tagging, which openssl does
// not read); it decodes again, and once the caller puts it in the [2]
// IMPLICIT form openssl reads every field and opens the message with the
// shared key and its identifier.
TEST_F(CmsEnvelopeOpenssl, BuiltKekRecipientIsWrittenExplicitAndOpensOnceRetagged) {
    const std::vector<uint8_t> cek = qxtest::testBytes(16, 301);
    // Key wrap with the enc command, in the opposite direction to unwrap, with the same fixed
    // initial value.
    const std::vector<uint8_t> wrapped = run(
        std::string("enc -id-aes256-wrap -K ") + kKek256 + " -iv A6A6A6A6A6A6A6A6", cek);
    // Key wrap adds one block of 8 octets for its integrity value: 16 + 8 = 24.
    ASSERT_EQ(wrapped.size(), 24u);

    RKEKIdentifier kekid;
    B514Q::ByteString keyId = bsOf(qxtest::fromHex(kKekId2));
    ASSERT_EQ(kekid.setKeyIdentifier(keyId), 0);
    ASSERT_EQ(kekid.setDate(1767323045L), 0);  // 2026-01-02 03:04:05 UTC
    // The date sets the only bit here; the key identifier is mandatory and has none.
    EXPECT_EQ(kekid.getBitMask(), 0x01);
    RAlgorithmIdentifier wrapAlg;
    ASSERT_EQ(wrapAlg.setAlgorithm(oidOf("id-aes256-wrap").c_str(), true), 0);
    RKEKRecipientInfo kek;
    // A KEK recipient has version 4 by the standard, and the parser's view below expects the same
    // number.
    ASSERT_EQ(kek.setVersion(4), 0);
    ASSERT_EQ(kek.setKekid(&kekid), 0) << chainOf(kek);
    ASSERT_EQ(kek.setKeyEncryptionAlgorithm(&wrapAlg), 0) << chainOf(kek);
    B514Q::ByteString wrappedBs = bsOf(wrapped);
    ASSERT_EQ(kek.setencryptedKey(wrappedBs), 0);
    const std::vector<uint8_t> plain = vecOf(kek.toASN1Object());
    ASSERT_EQ(kek.getErrorCode(), 0) << chainOf(kek);
    ASSERT_FALSE(plain.empty());
    // The record on its own writes an untagged SEQUENCE. Both later forms start from these octets:
    // wrapped in [2] by RRecipientInfo, or with the first octet replaced.
    EXPECT_EQ(plain[0], 0x30);

    RRecipientInfo ri;
    ASSERT_EQ(ri.setKEKRecipientInfo(&kek), 0) << chainOf(ri);
    EXPECT_EQ(ri.getBitMask(), 3);
    const std::vector<uint8_t> written = vecOf(ri.toASN1Object());
    qxtest::writeFile(f("kekri.der"), written);
    Parsed p;
    p.load(f("kekri.der"));
    ASSERT_FALSE(p.e.empty());
    EXPECT_EQ(p.e[0].type, "cont [ 2 ]");
    EXPECT_TRUE(p.e[0].constructed);
    // The difference between the two taggings is visible in the count: an EXPLICIT [2] has the
    // SEQUENCE as its single child, while an IMPLICIT one would show the four fields directly.
    ASSERT_EQ(p.kids(0).size(), 1u);
    EXPECT_EQ(hexOf(p.tlv(p.kid(0, 0))), hexOf(plain));
    // The four fields as the parser reads them.
    size_t seqAt = p.kid(0, 0);
    EXPECT_EQ(intOf(p.octets(p.kid(seqAt, 0))), 4);
    EXPECT_EQ(hexOf(p.octets(p.kid(p.kid(seqAt, 1), 0))), kKekId2);
    size_t dateAt = p.kid(p.kid(seqAt, 1), 1);
    EXPECT_EQ(p.e[dateAt].type, "GENERALIZEDTIME");
    EXPECT_EQ(p.e[dateAt].value, "20260102030405Z");
    EXPECT_EQ(p.e[p.kid(p.kid(seqAt, 2), 0)].value, "id-aes256-wrap");
    EXPECT_EQ(hexOf(p.octets(p.kid(seqAt, 3))), hexOf(wrapped));

    RKEKRecipientInfo back;
    B514Q::ByteString writtenBs = bsOf(written);
    ASSERT_EQ(back.fromASN1Object(writtenBs), 0) << chainOf(back);
    EXPECT_EQ(back.getVersion(), 4);
    EXPECT_EQ(hexOf(back.getKekid()->getKeyIdentifier()), kKekId2);
    EXPECT_EQ(hexOf(back.getencryptedKey()), hexOf(wrapped));
    // Decoded from the tagged form, the record writes the [2] wrapper again, although the same
    // content built with setters came out as a bare SEQUENCE. What it writes depends on how it was
    // read.
    EXPECT_EQ(hexOf(back.toASN1Object()), hexOf(written));

    const std::string secretArgs =
        std::string(" -secretkey ") + kKek256 + " -secretkeyid " + kKekId2 + " -out " + f("kek_built.out");
    std::string out;
    buildEnvelope(written, cek, 2, f("kek_explicit.der"));
    // Fixes the known difference between the two sides: openssl must refuse the EXPLICIT form. If
    // this ever succeeds, the tagging of the records or openssl's reading has changed.
    EXPECT_NE(qxtest::openssl("cms -decrypt -inform DER -in " + f("kek_explicit.der") + secretArgs, &out), 0);

    std::vector<uint8_t> rfc = plain;
    // A2 is a constructed context tag with number 2. It takes the place of the SEQUENCE's own tag,
    // so no layer is added and the length stays right.
    rfc[0] = 0xA2;
    buildEnvelope(rfc, cek, 2, f("kek_rfc.der"));
    // openssl reads it field for field: its DER form is the same bytes.
    ASSERT_EQ(qxtest::openssl("cms -cmsout -inform DER -in " + f("kek_rfc.der") + " -outform DER -out " +
                                  f("kek_rfc.again"),
                              &out),
              0)
        << out;
    EXPECT_EQ(hexOf(qxtest::readFile(f("kek_rfc.again"))), hexOf(qxtest::readFile(f("kek_rfc.der"))));
    ASSERT_EQ(qxtest::openssl("cms -decrypt -inform DER -in " + f("kek_rfc.der") + secretArgs, &out), 0) << out;
    EXPECT_EQ(hexOf(qxtest::readFile(f("kek_built.out"))), hexOf(message()));
}

// A key agreement recipient built here (ephemeral EC key from openssl, the
// key-encryption key agreed and the content key wrapped by openssl) is
// written [1] EXPLICIT with an EXPLICIT originator key; with both put in the
// [1] IMPLICIT form by the caller, openssl opens the message with the
// recipient's EC key.
TEST_F(CmsEnvelopeOpenssl, BuiltKeyAgreementRecipientOpensOnceRetagged) {
    std::string out;
    ASSERT_EQ(qxtest::openssl("genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out " + f("eph.key"), &out), 0)
        << out;
    ASSERT_EQ(qxtest::openssl("pkey -in " + f("eph.key") + " -pubout -outform DER -out " + f("eph_pub.der"), &out), 0)
        << out;
    B514Q::ByteString ephDer = bsOf(qxtest::readFile(f("eph_pub.der")));
    RSubjectPublicKeyInfo eph;
    ASSERT_EQ(eph.fromASN1Object(ephDer), 0) << chainOf(eph);
    B514Q::ByteString ephPoint = eph.getSubjectPublicKey();
    // An uncompressed P-256 point: the octet 04 and two coordinates of 32 octets, 1 + 32 + 32 =
    // 65. The count also shows that the unused-bits octet of the BIT STRING is not included.
    ASSERT_EQ(ephPoint.getLength(), 65);

    B514Q::ByteString certDer = bsOf(qxtest::readFile(f("ec.der")));
    RCertificate cert;
    ASSERT_EQ(cert.fromASN1Object(certDer), 0) << chainOf(cert);
    RAlgorithmIdentifier wrapAlg;
    ASSERT_EQ(wrapAlg.setAlgorithm(oidOf("id-aes128-wrap").c_str(), true), 0);
    // These octets are used twice, in the shared info for the KDF and as the parameters of the key
    // agreement algorithm. Both have to be identical, because the recipient rebuilds the shared
    // info from the message.
    B514Q::ByteString wrapTlv = wrapAlg.toASN1Object();
    const std::vector<uint8_t> cek = qxtest::testBytes(16, 401);
    // The sender's view of the agreement: the ephemeral private key and the public key from the
    // recipient's certificate. The recipient reaches the same result with the two roles exchanged.
    std::vector<uint8_t> kek = agreeKek(vecOf(cert.getTBSCertificate()->getSubjectPublicKeyInfo()->toASN1Object()),
                                        "sha256", vecOf(wrapTlv), 16, f("eph.key"));
    ASSERT_EQ(kek.size(), 16u);
    const std::vector<uint8_t> wrapped = run("enc -id-aes128-wrap -K " + hexOf(kek) + " -iv A6A6A6A6A6A6A6A6", cek);
    ASSERT_EQ(wrapped.size(), 24u);

    RAlgorithmIdentifier ecAlg;
    // No parameters are set, so the originator's key does not name its curve. The recipient has to
    // take it from its own key, as the decoding test does with the certificate.
    ASSERT_EQ(ecAlg.setAlgorithm(oidOf("id-ecPublicKey").c_str(), true), 0);
    ROriginatorPublicKey opk;
    ASSERT_EQ(opk.setAlgorithm(&ecAlg), 0) << chainOf(opk);
    ASSERT_EQ(opk.setPublicKey(ephPoint), 0);
    const std::vector<uint8_t> opkDer = vecOf(opk.toASN1Object());
    ASSERT_EQ(opk.getErrorCode(), 0) << chainOf(opk);

    RIssuerAndSerialNumber ias;
    ASSERT_EQ(ias.setIssuer(cert.getTBSCertificate()->getIssuer()), 0) << chainOf(ias);
    ASSERT_EQ(ias.setSerialNumber(cert.getTBSCertificate()->getSerialNumber(false)), 0);
    RKeyAgreeRecipientIdentifier krid;
    ASSERT_EQ(krid.setIssuerAndSerialNumber(&ias), 0) << chainOf(krid);
    RRecipientEncryptedKey rek;
    ASSERT_EQ(rek.setRid(&krid), 0) << chainOf(rek);
    B514Q::ByteString wrappedBs = bsOf(wrapped);
    ASSERT_EQ(rek.setEncryptedKey(wrappedBs), 0);
    RRecipientEncryptedKeys reks;
    ASSERT_EQ(reks.add(&rek), 0) << chainOf(reks);
    RAlgorithmIdentifier kdfAlg;
    ASSERT_EQ(kdfAlg.setAlgorithm(oidOf("dhSinglePass-stdDH-sha256kdf-scheme").c_str(), true), 0);
    // The wrap algorithm goes inside the key agreement algorithm; this is where the recipient
    // learns the cipher and thus the length of the key to derive.
    kdfAlg.setParameters(wrapTlv);

    // The two originator forms: as written by the setter ([1] EXPLICIT) and
    // as a caller makes the RFC form ([1] IMPLICIT, read as received).
    ROriginatorIdentifierOrKey explicitOrig;
    ASSERT_EQ(explicitOrig.setOriginatorPublicKey(&opk), 0) << chainOf(explicitOrig);
    std::vector<uint8_t> rfcKey = opkDer;
    // The SEQUENCE tag is replaced by a constructed [1]. The record is then given the finished
    // octets, because its setter would put an additional layer around them.
    rfcKey[0] = 0xA1;
    ROriginatorIdentifierOrKey rfcOrig;
    B514Q::ByteString rfcKeyBs = bsOf(rfcKey);
    ASSERT_EQ(rfcOrig.fromASN1Object(rfcKeyBs), 0) << chainOf(rfcOrig);
    EXPECT_EQ(rfcOrig.getBitMask(), 4);
    // Both forms count as the same alternative, so the mask does not tell them apart; only the
    // octets do.
    EXPECT_EQ(explicitOrig.getBitMask(), 4);

    // Builds the recipient around either form of the originator, with all other fields equal. The
    // checks inside are non-fatal because a fatal one needs a function that returns nothing. The
    // result is a bare SEQUENCE, whose outer tag is still to be added.
    auto kari = [&](ROriginatorIdentifierOrKey* orig) {
        RKeyAgreeRecipientInfo ka;
        EXPECT_EQ(ka.setVersion(3), 0);
        EXPECT_EQ(ka.setOriginator(orig), 0) << chainOf(ka);
        EXPECT_EQ(ka.setKeyEncryptionAlgorithm(&kdfAlg), 0) << chainOf(ka);
        EXPECT_EQ(ka.setRecipientEncryptedKeys(&reks), 0) << chainOf(ka);
        std::vector<uint8_t> der = vecOf(ka.toASN1Object());
        EXPECT_EQ(ka.getErrorCode(), 0) << chainOf(ka);
        return der;
    };

    // What the records write: [1] { SEQUENCE { 3, [0] { [1] { SEQUENCE {
    // algorithm, key } } }, algorithm, keys } }.
    RKeyAgreeRecipientInfo built;
    std::vector<uint8_t> explicitKari = kari(&explicitOrig);
    B514Q::ByteString explicitKariBs = bsOf(explicitKari);
    ASSERT_EQ(built.fromASN1Object(explicitKariBs), 0) << chainOf(built);
    RRecipientInfo ri;
    ASSERT_EQ(ri.setKeyAgreeRecipientInfo(&built), 0) << chainOf(ri);
    EXPECT_EQ(ri.getBitMask(), 2);
    const std::vector<uint8_t> written = vecOf(ri.toASN1Object());
    // Confirms that the choice adds exactly one layer, an A1 header around the unchanged SEQUENCE.
    EXPECT_EQ(hexOf(written), hexOf(tlvOf(0xA1, explicitKari)));
    qxtest::writeFile(f("kari.der"), written);
    Parsed p;
    p.load(f("kari.der"));
    ASSERT_FALSE(p.e.empty());
    EXPECT_EQ(p.e[0].type, "cont [ 1 ]");
    ASSERT_EQ(p.kids(0).size(), 1u);
    size_t seqAt = p.kid(0, 0);
    EXPECT_EQ(p.e[seqAt].type, "SEQUENCE");
    EXPECT_EQ(hexOf(p.tlv(seqAt)), hexOf(explicitKari));
    EXPECT_EQ(intOf(p.octets(p.kid(seqAt, 0))), 3);
    size_t origAt = p.kid(seqAt, 1);
    EXPECT_EQ(p.e[origAt].type, "cont [ 0 ]");
    size_t keyAt = p.kid(origAt, 0);
    EXPECT_EQ(p.e[keyAt].type, "cont [ 1 ]");
    ASSERT_EQ(p.kids(keyAt).size(), 1u);
    EXPECT_EQ(hexOf(p.tlv(p.kid(keyAt, 0))), hexOf(opkDer));
    EXPECT_EQ(p.e[p.kid(p.kid(seqAt, 2), 0)].value, "dhSinglePass-stdDH-sha256kdf-scheme");
    // The path runs from the SEQUENCE to its fourth field, the list of encrypted keys, then to the
    // first entry and there to the second field, behind the recipient identifier.
    EXPECT_EQ(hexOf(p.octets(p.kid(p.kid(p.kid(seqAt, 3), 0), 1))), hexOf(wrapped));

    buildEnvelope(written, cek, 2, f("kari_explicit.der"));
    const std::string decrypt = " -inkey " + f("ec.key") + " -recip " + f("ec.pem") + " -out " + f("kari_built.out");
    // As for the KEK recipient, the EXPLICIT form must be refused by openssl. It runs before the
    // good message and shares its output name, so the content compared at the end comes from the
    // later command.
    EXPECT_NE(qxtest::openssl("cms -decrypt -inform DER -in " + f("kari_explicit.der") + decrypt, &out), 0);

    // The recipient is built again and not patched. Going from EXPLICIT to IMPLICIT for the inner
    // key removes a header, which changes the lengths of everything around it. Only the outermost
    // tag can be exchanged in place, once it is known that there is an octet to change.
    std::vector<uint8_t> rfc = kari(&rfcOrig);
    ASSERT_FALSE(rfc.empty());
    rfc[0] = 0xA1;
    buildEnvelope(rfc, cek, 2, f("kari_rfc.der"));
    ASSERT_EQ(qxtest::openssl("cms -cmsout -inform DER -in " + f("kari_rfc.der") + " -outform DER -out " +
                                  f("kari_rfc.again"),
                              &out),
              0)
        << out;
    EXPECT_EQ(hexOf(qxtest::readFile(f("kari_rfc.again"))), hexOf(qxtest::readFile(f("kari_rfc.der"))));
    ASSERT_EQ(qxtest::openssl("cms -decrypt -inform DER -in " + f("kari_rfc.der") + decrypt, &out), 0) << out;
    // Success here covers the whole chain: openssl has to find its recipient, agree on the key
    // from the ephemeral point, rebuild the shared info, unwrap the content key and decipher the
    // engine's ciphertext.
    EXPECT_EQ(hexOf(qxtest::readFile(f("kari_built.out"))), hexOf(message()));
}

}  // namespace
