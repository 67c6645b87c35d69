// The Wycheproof RSA suites through the engine's private-key operations, on
// every big-number kernel level: a valid ciphertext decrypts to exactly the
// published message; an invalid one fails with the output buffer untouched,
// and every padding fault of a scheme fails alike (one return code), as the
// suite asks of an implementation that must not be a padding oracle; a
// PKCS#1 v1.5 signature comes out exactly as published.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "KernelLevels.h"
#include "RSA.h"
#include "RsaDigestInfo.h"
#include "RsaTestKey.h"
#include "VectorFile.h"

using qxtest::toHex;
using qxtest::VectorRecord;
typedef std::vector<uint8_t> Bytes;

namespace {

const std::vector<VectorRecord>& suite() {
    static const std::vector<VectorRecord> all = qxtest::loadVectors("rsa_wycheproof.txt");
    return all;
}

std::vector<VectorRecord> vectorsOf(const std::string& scheme) {
    return qxtest::selectVectors(suite(), {{"algorithm", "RSA"}, {"scheme", scheme}});
}

bool flagged(const VectorRecord& r, const char* flag) { return r.str("note").find(flag) != std::string::npos; }

bool isValid(const VectorRecord& r) { return r.str("result") == "valid"; }

int32_t modulusBytes(const VectorRecord& r) { return (int32_t)((r.num("n_bits") + 7) / 8); }

// Filler of the output buffer: a failed call must leave every octet as it was.
constexpr uint8_t kUntouched = 0xA5;

struct Decryption {
    int ret;
    Bytes out;  // the whole buffer handed to the engine
};

// Runs one decryption fn(key, out, ciphertext) of the record's ciphertext
// with its key into a buffer of the largest size any modulus needs.
template <typename Fn>
Decryption decrypt(const VectorRecord& r, Fn fn) {
    RSAKEY key = qxtest::rsaKeyById(suite(), r.str("key_id"));
    const Bytes ct = r.bytes("ciphertext");
    Decryption d{0, Bytes(E_RSA_MAX_MODULUS_BYTES, kUntouched)};
    d.ret = fn(&key, d.out.data(), ct);
    return d;
}

int pkcs1Decrypt(RSAKEY* key, uint8_t* out, const Bytes& ct) {
    return E_RSA_Private_Decrypt(key, out, ct.data(), (int32_t)ct.size());
}

int pkcs1DecryptImplicit(RSAKEY* key, uint8_t* out, const Bytes& ct) {
    return E_RSA_Private_Decrypt_Implicit(key, out, ct.data(), (int32_t)ct.size());
}

void expectMessage(const Decryption& d, const VectorRecord& r) {
    const Bytes msg = r.bytes("message");
    ASSERT_EQ(d.ret, (int)msg.size()) << r.str("id") << ": " << r.str("note");
    EXPECT_EQ(toHex(d.out.data(), msg.size()), toHex(msg)) << r.str("id");
    EXPECT_EQ(d.out[msg.size()], kUntouched) << r.str("id") << ": written past the message";
}

void expectRefused(const Decryption& d, const VectorRecord& r) {
    EXPECT_LT(d.ret, 0) << r.str("id") << ": " << r.str("note");
    EXPECT_EQ(toHex(d.out), toHex(Bytes(d.out.size(), kUntouched))) << r.str("id") << ": output touched";
}

class RsaWycheproof : public qxtest::KernelLevelTest {};

INSTANTIATE_TEST_SUITE_P(AllKernels, RsaWycheproof, ::testing::ValuesIn(qxtest::kernelLevels()),
                         qxtest::kernelLevelName);

// Tally of one scheme's records: valid and invalid ones seen, and the return
// codes of the padding faults, which must all be one code.
struct Tally {
    int valid = 0;
    int invalid = 0;
    std::set<int> paddingFaultCodes;
};

// Decrypts every record of the scheme with fn: valid ones must give their
// message, invalid ones must fail with the buffer untouched.
template <typename Fn>
Tally checkScheme(const std::string& scheme, const char* paddingFlag, Fn fn) {
    Tally t;
    for (const VectorRecord& r : vectorsOf(scheme)) {
        const Decryption d = decrypt(r, fn(r));
        if (isValid(r)) {
            expectMessage(d, r);
            ++t.valid;
            continue;
        }
        expectRefused(d, r);
        if (flagged(r, paddingFlag)) t.paddingFaultCodes.insert(d.ret);
        ++t.invalid;
    }
    return t;
}

TEST_P(RsaWycheproof, Pkcs1v15Decryption) {
    const Tally t = checkScheme("PKCS1-v1_5-ENC", "InvalidPkcs1Padding",
                                [](const VectorRecord&) { return &pkcs1Decrypt; });
    EXPECT_EQ(t.paddingFaultCodes, std::set<int>{-1});
    EXPECT_EQ(t.valid, 83);
    EXPECT_EQ(t.invalid, 51);
}

// Implicit rejection: the valid vectors decrypt as above; a padding fault
// yields a synthetic message of a length a real one could have; only the
// faults visible without the key fail.
TEST_P(RsaWycheproof, Pkcs1v15ImplicitRejection) {
    int synthetic = 0;
    for (const VectorRecord& r : vectorsOf("PKCS1-v1_5-ENC")) {
        const Decryption d = decrypt(r, &pkcs1DecryptImplicit);
        if (isValid(r)) {
            expectMessage(d, r);
        } else if (flagged(r, "InvalidPkcs1Padding")) {
            EXPECT_GE(d.ret, 0) << r.str("id");
            EXPECT_LE(d.ret, modulusBytes(r) - 11) << r.str("id");
            ++synthetic;
        } else {
            expectRefused(d, r);
        }
    }
    EXPECT_EQ(synthetic, 39);
}

// RSAES-OAEP with SHA-256 and MGF1 over SHA-256 (engine hash selector 2),
// labels included.
TEST_P(RsaWycheproof, OaepSha256Decryption) {
    const Tally t = checkScheme("RSAES-OAEP", "InvalidOaepPadding", [](const VectorRecord& r) {
        EXPECT_EQ(r.str("hash"), "SHA-256") << r.str("id");
        EXPECT_EQ(r.str("mgf1_hash"), "SHA-256") << r.str("id");
        const Bytes label = r.bytes("label");
        return [label](RSAKEY* key, uint8_t* out, const Bytes& ct) {
            return E_RSA_OAEP_Decrypt(key, 2, out, ct.data(), (int32_t)ct.size(), label.data(),
                                      (int32_t)label.size());
        };
    });
    EXPECT_EQ(t.paddingFaultCodes, std::set<int>{-3});
    EXPECT_EQ(t.valid, 36);
    EXPECT_EQ(t.invalid, 38);
}

// RSASSA-PKCS1-v1_5 signature generation (with non-CRT keys, n and d as the
// suite gives them): signing is deterministic, so the engine must make the
// published signature. "acceptable" marks a small modulus or a weak hash,
// which an implementation may refuse to sign with; the engine signs, so the
// signature must be the published one all the same. The suite lists no
// signature an implementation must refuse to make.
TEST_P(RsaWycheproof, Pkcs1v15SignatureGeneration) {
    int made = 0;
    for (const VectorRecord& r : vectorsOf("PKCS1-v1_5-SIGN")) {
        const std::string result = r.str("result");
        ASSERT_TRUE(result == "valid" || result == "acceptable") << r.str("id") << ": " << result;
        RSAKEY key = qxtest::rsaKeyById(suite(), r.str("key_id"));
        const Bytes di = qxtest::digestInfo(r.str("hash"), qxtest::digestOf(r.str("hash"), r.bytes("message")));
        const Bytes sig = r.bytes("signature");
        Bytes out(E_RSA_MAX_MODULUS_BYTES, kUntouched);
        int32_t outLen = 0;
        ASSERT_EQ(E_RSA_Sign(&key, out.data(), &outLen, di.data(), (int32_t)di.size()), 1) << r.str("id");
        ASSERT_EQ(outLen, modulusBytes(r)) << r.str("id");
        EXPECT_EQ(toHex(out.data(), (size_t)outLen), toHex(sig)) << r.str("id") << ": " << r.str("note");
        EXPECT_EQ(E_RSA_Verify(&key, di.data(), (int32_t)di.size(), sig.data(), (int32_t)sig.size()), 1) << r.str("id");
        ++made;
    }
    EXPECT_EQ(made, 24);
}

}  // namespace
