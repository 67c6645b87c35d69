// The Wycheproof RSA decryption suites through the engine's private-key
// operations, on every big-number kernel level: a valid ciphertext decrypts to
// exactly the published message; an invalid one fails, and every PKCS#1 v1.5
// padding fault fails alike (one return code, the output buffer untouched),
// as the suite asks of an implementation that must not be a padding oracle.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "KernelLevels.h"
#include "RSA.h"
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

int32_t modulusBytes(const VectorRecord& r) { return (int32_t)((r.num("n_bits") + 7) / 8); }

// Filler of the output buffer: a failed call must leave every octet as it was.
constexpr uint8_t kUntouched = 0xA5;

struct Decryption {
    int ret;
    Bytes out;  // the whole buffer handed to the engine
};

typedef int (*Pkcs1Decrypt)(RSAKEY*, uint8_t*, const uint8_t*, int32_t);

Decryption decryptWith(Pkcs1Decrypt fn, const VectorRecord& r) {
    RSAKEY key = qxtest::rsaKeyById(suite(), r.str("key_id"));
    const Bytes ct = r.bytes("ciphertext");
    Decryption d{0, Bytes(E_RSA_MAX_MODULUS_BYTES, kUntouched)};
    d.ret = fn(&key, d.out.data(), ct.data(), (int32_t)ct.size());
    return d;
}

void expectMessage(const Decryption& d, const VectorRecord& r) {
    const Bytes msg = r.bytes("message");
    ASSERT_EQ(d.ret, (int)msg.size()) << r.str("id") << ": " << r.str("note");
    EXPECT_EQ(toHex(d.out.data(), msg.size()), toHex(msg)) << r.str("id");
    EXPECT_EQ(d.out[msg.size()], kUntouched) << r.str("id") << ": written past the message";
}

class RsaWycheproof : public qxtest::KernelLevelTest {};

INSTANTIATE_TEST_SUITE_P(AllKernels, RsaWycheproof, ::testing::ValuesIn(qxtest::kernelLevels()),
                         qxtest::kernelLevelName);

TEST_P(RsaWycheproof, Pkcs1v15Decryption) {
    int valid = 0, invalid = 0;
    std::set<int> paddingFaultCodes;
    for (const VectorRecord& r : vectorsOf("PKCS1-v1_5-ENC")) {
        const Decryption d = decryptWith(&E_RSA_Private_Decrypt, r);
        if (r.str("result") == "valid") {
            expectMessage(d, r);
            ++valid;
            continue;
        }
        EXPECT_EQ(d.ret, -1) << r.str("id") << ": " << r.str("note");
        EXPECT_EQ(toHex(d.out), toHex(Bytes(d.out.size(), kUntouched))) << r.str("id") << ": output touched";
        if (flagged(r, "InvalidPkcs1Padding")) paddingFaultCodes.insert(d.ret);
        ++invalid;
    }
    EXPECT_EQ(paddingFaultCodes, std::set<int>{-1});
    EXPECT_EQ(valid, 52);
    EXPECT_EQ(invalid, 50);
}

// Implicit rejection: the valid vectors decrypt as above; a padding fault
// yields a synthetic message that depends on the key and ciphertext alone,
// the same on a second call; only faults visible without the key fail.
TEST_P(RsaWycheproof, Pkcs1v15ImplicitRejection) {
    int synthetic = 0;
    for (const VectorRecord& r : vectorsOf("PKCS1-v1_5-ENC")) {
        const Decryption d = decryptWith(&E_RSA_Private_Decrypt_Implicit, r);
        if (r.str("result") == "valid") {
            expectMessage(d, r);
        } else if (flagged(r, "InvalidPkcs1Padding")) {
            ASSERT_GE(d.ret, 0) << r.str("id");
            ASSERT_LE(d.ret, modulusBytes(r) - 11) << r.str("id");
            const Decryption again = decryptWith(&E_RSA_Private_Decrypt_Implicit, r);
            EXPECT_EQ(again.ret, d.ret) << r.str("id");
            EXPECT_EQ(toHex(again.out), toHex(d.out)) << r.str("id");
            ++synthetic;
        } else {
            EXPECT_EQ(d.ret, -1) << r.str("id") << ": " << r.str("note");
        }
    }
    EXPECT_EQ(synthetic, 38);
}

}  // namespace
