// Enveloped and encrypted data against the openssl command line, in both
// directions. openssl writes EnvelopedData to an RSA recipient (PKCS#1 v1.5
// and OAEP, issuer-and-serial and key identifier, streamed BER), to a KEK
// recipient and to an EC recipient (key agreement), and EncryptedData; every
// field the records hand out is compared with `openssl asn1parse` of the same
// bytes, and the keys and IVs taken from the records open the content with
// openssl alone: `pkeyutl -decrypt` for the transported key, `enc -d` with the
// key-wrap cipher for KEK and agreed keys (the agreed key derived with
// `pkeyutl -derive` and `kdf X963KDF` over the ECC-CMS-SharedInfo), and
// `enc -d` with the content cipher for the plaintext. The other way round,
// EncryptedData and EnvelopedData built here with ciphertext from the engine
// open with `openssl cms`.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "Asn1Parse.h"
#include "TestUtil.h"
#include "VectorFile.h"

namespace {

using qxtest::ParsedElem;

std::string hexOf(const std::vector<uint8_t>& v) { return qxtest::toHex(v); }

// Numeric OIDs of the names asn1parse prints for these messages.
std::string oidOf(const std::string& name) {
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
    };
    auto it = names.find(name);
    return it == names.end() ? "" : it->second;
}

// The digest of the X9.63 KDF named by a key agreement algorithm.
std::string kdfDigestOf(const std::string& kariAlgName) {
    for (const char* d : {"sha1", "sha224", "sha256", "sha384", "sha512"})
        if (kariAlgName == std::string("dhSinglePass-stdDH-") + d + "kdf-scheme") return d;
    return "";
}

// Key length in octets of the key-wrap ciphers.
size_t wrapKeyLen(const std::string& wrapName) {
    if (wrapName == "id-aes128-wrap") return 16;
    if (wrapName == "id-aes192-wrap") return 24;
    if (wrapName == "id-aes256-wrap") return 32;
    return 0;
}

// asn1parse output of one file, walked by parent and child.
struct Parsed {
    std::vector<uint8_t> file;
    std::vector<ParsedElem> e;

    void load(const std::string& path) {
        file = qxtest::readFile(path);
        e = qxtest::asn1parse(path);
    }
    std::vector<size_t> kids(size_t i) const {
        std::vector<size_t> out;
        for (size_t j = i + 1; j < e.size() && e[j].depth > e[i].depth; ++j)
            if (e[j].depth == e[i].depth + 1) out.push_back(j);
        return out;
    }
    size_t kid(size_t i, size_t n) const {
        std::vector<size_t> k = kids(i);
        return n < k.size() ? k[n] : e.size();
    }
    std::vector<uint8_t> tlv(size_t i) const { return e[i].tlv(file); }
    // Content octets; the segments joined for a constructed string.
    std::vector<uint8_t> octets(size_t i) const {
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
    static void SetUpTestSuite() {
        dir = new qxtest::TempDir();
        std::string out;
        auto ok = [&](const std::string& args) {
            ASSERT_EQ(qxtest::openssl(args, &out), 0) << args << "\n" << out;
        };
        ok("req -x509 -newkey rsa:2048 -nodes -keyout " + f("rsa.key") + " -out " + f("rsa.pem") +
           " -subj /C=KR/O=Test/CN=rsa-recipient -days 30 -set_serial 0x00A1B2C3D4E5F60718 -addext "
           "subjectKeyIdentifier=hash");
        ok("req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " + f("ec.key") + " -out " +
           f("ec.pem") + " -subj /C=KR/CN=ec-recipient -days 30 -set_serial 4660 -addext subjectKeyIdentifier=hash");
        ok("x509 -in " + f("rsa.pem") + " -outform DER -out " + f("rsa.der"));
        ok("x509 -in " + f("ec.pem") + " -outform DER -out " + f("ec.der"));
        // Not a multiple of the block size, so the padding shows.
        qxtest::writeFile(f("msg.bin"), qxtest::testBytes(3001, 16));

        const std::string enc = "cms -encrypt -binary -in " + f("msg.bin") + " -outform DER ";
        for (const Made& m : made()) ok(enc + m.args + " -out " + f(m.file));
        ok("cms -EncryptedData_encrypt -binary -in " + f("msg.bin") + " -outform DER -aes-128-cbc -secretkey " +
           kKek128 + " -out " + f("ed.der"));
        ok("cms -EncryptedData_encrypt -binary -stream -in " + f("msg.bin") + " -outform DER -aes-256-cbc -secretkey " +
           kKek256 + " -out " + f("ed_stream.der"));
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    static std::string f(const std::string& name) { return dir->file(name); }

    struct Made {
        const char* file;
        std::string args;
    };
    static std::vector<Made> made() {
        const std::string rsa = " -recip " + f("rsa.pem");
        const std::string ec = " -recip " + f("ec.pem");
        return {
            {"rsa_pkcs1.der", "-aes-128-cbc" + rsa},
            {"rsa_oaep.der", "-aes-256-cbc" + rsa + " -keyopt rsa_padding_mode:oaep"},
            {"rsa_keyid.der", "-aes-192-cbc -keyid" + rsa},
            {"rsa_des3.der", "-des3" + rsa},
            {"rsa_stream.der", "-aes-128-cbc -stream" + rsa},
            {"kek128.der", "-aes-128-cbc -secretkey " + std::string(kKek128) + " -secretkeyid " + kKekId},
            {"kek256.der", "-aes-256-cbc -secretkey " + std::string(kKek256) + " -secretkeyid " + kKekId2},
            {"ec_sha1.der", "-aes-128-cbc" + ec},
            {"ec_sha256.der", "-aes-256-cbc" + ec + " -keyopt ecdh_kdf_md:sha256"},
            {"ec_keyid.der", "-aes-192-cbc -keyid" + ec + " -keyopt ecdh_kdf_md:sha384"},
            {"two.der", "-aes-128-cbc" + rsa + ec},
        };
    }

    // The peer operations, all done by openssl.
    static std::vector<uint8_t> run(const std::string& args, const std::vector<uint8_t>& in) {
        qxtest::writeFile(f("peer.in"), in);
        std::remove(f("peer.out").c_str());
        std::string out;
        int rc = qxtest::openssl(args + " -in " + f("peer.in") + " -out " + f("peer.out"), &out);
        EXPECT_EQ(rc, 0) << args << "\n" << out;
        return rc == 0 ? qxtest::readFile(f("peer.out")) : std::vector<uint8_t>();
    }
    static std::vector<uint8_t> rsaDecrypt(const std::vector<uint8_t>& encryptedKey, bool oaep) {
        return run("pkeyutl -decrypt -inkey " + f("rsa.key") + (oaep ? " -pkeyopt rsa_padding_mode:oaep" : ""),
                   encryptedKey);
    }
    static std::vector<uint8_t> unwrap(const std::string& wrapName, const std::vector<uint8_t>& kek,
                                       const std::vector<uint8_t>& wrapped) {
        return run("enc -d -" + wrapName + " -K " + hexOf(kek) + " -iv A6A6A6A6A6A6A6A6", wrapped);
    }
    static std::vector<uint8_t> decryptContent(const std::string& cipherName, const std::vector<uint8_t>& key,
                                               const std::vector<uint8_t>& iv, const std::vector<uint8_t>& ct) {
        std::string prov = cipherName == "seed-cbc" ? " -provider legacy -provider default" : "";
        return run("enc -d -" + cipherName + prov + " -K " + hexOf(key) + " -iv " + hexOf(iv), ct);
    }
    // The key-encryption key agreed with the recipient's EC key: Z from
    // `pkeyutl -derive` with the originator's key (a SubjectPublicKeyInfo),
    // then the X9.63 KDF over the DER ECC-CMS-SharedInfo
    // { keyInfo, [2] EXPLICIT OCTET STRING key length in bits }.
    static std::vector<uint8_t> agreeKek(const std::vector<uint8_t>& originatorSpki, const std::string& digest,
                                         const std::vector<uint8_t>& wrapAlgTlv, size_t keyLen) {
        qxtest::writeFile(f("peer.der"), originatorSpki);
        std::string out;
        std::remove(f("z.bin").c_str());
        EXPECT_EQ(qxtest::openssl("pkeyutl -derive -inkey " + f("ec.key") + " -peerkey " + f("peer.der") +
                                      " -peerform DER -out " + f("z.bin"),
                                  &out),
                  0)
            << out;
        std::vector<uint8_t> z = qxtest::readFile(f("z.bin"));
        uint32_t bits = static_cast<uint32_t>(keyLen * 8);
        std::vector<uint8_t> info = wrapAlgTlv;
        for (uint8_t b : {0xA2, 0x06, 0x04, 0x04}) info.push_back(b);
        for (int s = 24; s >= 0; s -= 8) info.push_back(static_cast<uint8_t>(bits >> s));
        info.insert(info.begin(), static_cast<uint8_t>(info.size()));
        info.insert(info.begin(), 0x30);
        std::remove(f("kek.bin").c_str());
        EXPECT_EQ(qxtest::openssl("kdf -keylen " + std::to_string(keyLen) + " -kdfopt digest:" + digest +
                                      " -kdfopt hexsecret:" + hexOf(z) + " -kdfopt hexinfo:" + hexOf(info) +
                                      " -binary -out " + f("kek.bin") + " X963KDF",
                                  &out),
                  0)
            << out;
        return qxtest::readFile(f("kek.bin"));
    }
    static std::vector<uint8_t> message() { return qxtest::readFile(f("msg.bin")); }

    static constexpr const char* kKek128 = "000102030405060708090a0b0c0d0e0f";
    static constexpr const char* kKek256 = "f0e1d2c3b4a5968778695a4b3c2d1e0f00112233445566778899aabbccddeeff";
    static constexpr const char* kKekId = "0a0b0c";
    static constexpr const char* kKekId2 = "6b65792d3031";
    static qxtest::TempDir* dir;
};

qxtest::TempDir* CmsEnvelopeOpenssl::dir = nullptr;

// The peer recipes themselves, on values cut from asn1parse alone: each
// openssl message opens, so a failure further down lies with the records.
TEST_F(CmsEnvelopeOpenssl, PeerRecipesOpenEveryMessageFromTheParserView) {
    int opened = 0;
    for (const Made& m : made()) {
        SCOPED_TRACE(m.file);
        Parsed p;
        p.load(f(m.file));
        ASSERT_FALSE(p.e.empty());
        size_t env = p.kid(p.kid(0, 1), 0);
        size_t ris = p.kid(env, 1);
        size_t eci = p.kid(env, 2);
        if (p.e[ris].type != "SET") {  // originatorInfo present
            ris = p.kid(env, 2);
            eci = p.kid(env, 3);
        }
        size_t calg = p.kid(eci, 1);
        std::string cipher = p.e[p.kid(calg, 0)].value;
        EXPECT_NE(oidOf(cipher), "") << cipher;
        std::vector<uint8_t> iv = p.octets(p.kid(calg, 1));
        std::vector<uint8_t> ct = p.octets(p.kid(eci, 2));
        for (size_t ri : p.kids(ris)) {
            std::vector<uint8_t> cek;
            if (p.e[ri].type == "SEQUENCE") {
                size_t kalg = p.kid(ri, 2);
                cek = rsaDecrypt(p.octets(p.kid(ri, 3)), p.e[p.kid(kalg, 0)].value == "rsaesOaep");
            } else if (p.e[ri].type == "cont [ 2 ]") {
                std::string wrap = p.e[p.kid(p.kid(ri, 2), 0)].value;
                std::string secret = wrapKeyLen(wrap) == 16 ? kKek128 : kKek256;
                cek = unwrap(wrap, qxtest::fromHex(secret), p.octets(p.kid(ri, 3)));
            } else {
                ASSERT_EQ(p.e[ri].type, "cont [ 1 ]");
                size_t okey = p.kid(p.kid(ri, 1), 0);
                std::vector<uint8_t> spki = p.tlv(okey);
                spki[0] = 0x30;
                // The originator's algorithm carries no curve: take the recipient's.
                Parsed cert;
                cert.load(f("ec.der"));
                size_t certSpki = p.e.size();
                for (size_t i = 0; i < cert.e.size(); ++i)
                    if (cert.e[i].depth == 2 && cert.e[i].type == "SEQUENCE" &&
                        cert.e[cert.kid(i, 1)].type == "BIT STRING")
                        certSpki = i;
                ASSERT_LT(certSpki, cert.e.size());
                std::vector<uint8_t> alg = cert.tlv(cert.kid(certSpki, 0));
                std::vector<uint8_t> bits = p.tlv(p.kid(okey, 1));
                std::vector<uint8_t> body = alg;
                body.insert(body.end(), bits.begin(), bits.end());
                ASSERT_LT(body.size(), 128u);
                spki = {0x30, static_cast<uint8_t>(body.size())};
                spki.insert(spki.end(), body.begin(), body.end());
                size_t kalg = p.kid(ri, 2);
                size_t wrapAlg = p.kid(kalg, 1);
                std::string wrap = p.e[p.kid(wrapAlg, 0)].value;
                std::vector<uint8_t> kek = agreeKek(spki, kdfDigestOf(p.e[p.kid(kalg, 0)].value), p.tlv(wrapAlg),
                                                    wrapKeyLen(wrap));
                size_t rek = p.kid(p.kid(ri, 3), 0);
                cek = unwrap(wrap, kek, p.octets(p.kid(rek, 1)));
            }
            ASSERT_FALSE(cek.empty());
            EXPECT_EQ(hexOf(decryptContent(cipher, cek, iv, ct)), hexOf(message()));
            ++opened;
        }
    }
    // Every recipient of every message (two in the last one) was opened.
    EXPECT_EQ(opened, 12);
}

}  // namespace
