// RSA-2048 and RSA-3072 signing, decryption and verification and RSA-2048
// key generation beside OpenSSL on the same key and digest, and KCDSA-2048
// signing and verification beside OpenSSL's DSA-2048 (q of 256 bits), its
// nearest peer.
//
// OpenSSL's keys are made and handed over as big numbers only (no DER goes
// through libcrypto), so both libraries work on the same values.
//
// QX_BENCH_KERNEL=<level> runs our side on the big-number kernels of that
// level (EN_SetPortableOnly: 3 leaves out AVX-512 IFMA, 5 the MULX/ADX
// assembly and the AVX2 exponentiation too, 6 runs the AVX2 exponentiation
// in place of the assembly, 4 every vector kernel), and OPENSSL_ia32cap=":~0xdc230000" keeps
// OpenSSL off AVX-512, so that a processor without AVX-512 can be measured
// on one that has it.
#include <benchmark/benchmark.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/dsa.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "KCDSA.h"
#include "RSA.h"

namespace {

// Ends the whole run with status 1 on a failed setup or operation, so no timing is reported for
// work that did not succeed.
void die(const char* what) {
    std::fprintf(stderr, "bench_rsa: %s\n", what);
    std::exit(1);
}

// Carries a value from OpenSSL's type to ours as big-endian octets without leading zeros: 65537
// passes as the three octets 01 00 01. The extra octet in the buffer keeps it non-empty for the
// value zero, where BN_num_bytes gives 0.
void bnToEnum(ENUM* out, const BIGNUM* bn) {
    std::vector<uint8_t> b((size_t)BN_num_bytes(bn) + 1);
    int n = BN_bn2bin(bn, b.data());
    U8ToENUM(out, b.data(), n);
}

// BN_hex2bn allocates the number because bn starts out null; the caller owns the result and has to
// free it.
BIGNUM* hexToBn(const char* hex) {
    BIGNUM* bn = nullptr;
    if (!BN_hex2bn(&bn, hex)) die("hex");
    return bn;
}

// One RSA key in both libraries' forms, with inputs made in advance for signing, verification and
// decryption. The constructor checks that the two libraries agree before anything is timed, and
// the benchmarks afterwards read the fields without changing which key or message is in use.
struct RsaFixture {
    EVP_PKEY* pkey = nullptr;
    RSAKEY key;
    // Length of the modulus in octets, 256 for 2048 bits and 384 for 3072; a signature and a
    // ciphertext have this length too.
    size_t bytes;
    uint8_t digest[32];
    // What E_RSA_Sign and E_RSA_Verify are given: the 19 prefix octets and the 32 of the digest,
    // 51 in all. OpenSSL is given the bare digest instead and adds the prefix itself.
    std::vector<uint8_t> digestInfo;
    std::vector<uint8_t> sig;
    // A PKCS#1 v1.5 encryption of a 32-octet message, by OpenSSL.
    std::vector<uint8_t> ctext;

    // Makes the key with OpenSSL, copies its numbers into ours, signs with both and compares, then
    // has ours decrypt what OpenSSL encrypted. A failure at any step ends the program through
    // die().
    explicit RsaFixture(int bits) : bytes((size_t)bits / 8) {
        EVP_PKEY_CTX* kctx = EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr);
        if (!kctx || EVP_PKEY_keygen_init(kctx) <= 0 || EVP_PKEY_CTX_set_rsa_keygen_bits(kctx, bits) <= 0 ||
            EVP_PKEY_keygen(kctx, &pkey) <= 0)
            die("RSA key generation");
        EVP_PKEY_CTX_free(kctx);
        // Clears the fields that the table below does not fill. It has to come before primes is
        // set, or it would wipe that as well.
        memset(&key, 0, sizeof key);
        key.primes = 2;
        const struct {
            const char* name;
            ENUM* field;
        } params[] = {
            {OSSL_PKEY_PARAM_RSA_N, &key.n},          {OSSL_PKEY_PARAM_RSA_E, &key.e},
            {OSSL_PKEY_PARAM_RSA_D, &key.d},          {OSSL_PKEY_PARAM_RSA_FACTOR1, &key.p},
            {OSSL_PKEY_PARAM_RSA_FACTOR2, &key.q},    {OSSL_PKEY_PARAM_RSA_EXPONENT1, &key.dP},
            {OSSL_PKEY_PARAM_RSA_EXPONENT2, &key.dQ}, {OSSL_PKEY_PARAM_RSA_COEFFICIENT1, &key.qInv},
        };
        // EVP_PKEY_get_bn_param allocates a number when bn is null, so bn is declared afresh on
        // each pass and freed at its end. The clearing form of the free is used because d, the
        // primes and the CRT values are private.
        for (const auto& p : params) {
            BIGNUM* bn = nullptr;
            if (!EVP_PKEY_get_bn_param(pkey, p.name, &bn)) die("RSA key parameter");
            bnToEnum(p.field, bn);
            BN_clear_free(bn);
        }
        const char msg[] = "benchmark message";
        // Taking one off sizeof leaves out the terminating NUL, so 17 octets are hashed.
        SHA256(reinterpret_cast<const uint8_t*>(msg), sizeof msg - 1, digest);
        static const uint8_t prefix[] = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                         0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
        digestInfo.assign(prefix, prefix + sizeof prefix);
        digestInfo.insert(digestInfo.end(), digest, digest + 32);
        sig.resize(bytes);
        int32_t len = 0;
        if (E_RSA_Sign(&key, sig.data(), &len, digestInfo.data(), (int32_t)digestInfo.size()) != 1)
            die("our RSA signature");
        // Both libraries must make the same signature on this key.
        std::vector<uint8_t> theirs(bytes);
        // Capacity on the way in and the length written on the way out, which is why it is
        // compared with bytes afterwards.
        size_t tlen = theirs.size();
        // PKCS#1 v1.5 signing uses no random input, so the same key and digest must give the same
        // octets in both libraries. That makes a plain comparison a full check of the key transfer
        // and of the prefix. Setting the digest type on the context is what makes OpenSSL add its
        // own prefix to the 32 octets.
        EVP_PKEY_CTX* sctx = EVP_PKEY_CTX_new(pkey, nullptr);
        if (!sctx || EVP_PKEY_sign_init(sctx) <= 0 || EVP_PKEY_CTX_set_rsa_padding(sctx, RSA_PKCS1_PADDING) <= 0 ||
            EVP_PKEY_CTX_set_signature_md(sctx, EVP_sha256()) <= 0 ||
            EVP_PKEY_sign(sctx, theirs.data(), &tlen, digest, 32) <= 0)
            die("OpenSSL RSA signature");
        EVP_PKEY_CTX_free(sctx);
        if (tlen != bytes || theirs != sig) die("signatures differ");
        ctext.resize(bytes);
        size_t clen = ctext.size();
        // The message encrypted is the digest, which gives a known 32-octet plaintext. The padding
        // of v1.5 encryption is random, so ciphertexts cannot be compared as the signatures were;
        // the check is to decrypt and compare the plaintext.
        EVP_PKEY_CTX* ectx = EVP_PKEY_CTX_new(pkey, nullptr);
        if (!ectx || EVP_PKEY_encrypt_init(ectx) <= 0 || EVP_PKEY_CTX_set_rsa_padding(ectx, RSA_PKCS1_PADDING) <= 0 ||
            EVP_PKEY_encrypt(ectx, ctext.data(), &clen, digest, 32) <= 0 || clen != bytes)
            die("OpenSSL RSA encryption");
        EVP_PKEY_CTX_free(ectx);
        // 512 octets are enough for either key size, the larger modulus being 384. The benchmarks
        // below size their output buffers the same way.
        uint8_t back[512];
        if (E_RSA_Private_Decrypt(&key, back, ctext.data(), (int32_t)bytes) != 32 || memcmp(back, digest, 32) != 0)
            die("our RSA decryption");
    }
};

// Both fixtures are built on the first call, whichever size is asked for, so that call pays for
// two key generations and their checks. The benchmarks therefore call it before their timed loop.
// A size other than 3072 gets the 2048-bit key.
RsaFixture& rsa(int bits) {
    static RsaFixture f2048(2048);
    static RsaFixture f3072(3072);
    return bits == 3072 ? f3072 : f2048;
}

// Times the private-key operation on a DigestInfo that is already built, so no hashing is counted.
// The OpenSSL counterpart likewise starts from a finished digest.
void oursRsaSign(benchmark::State& st, int bits) {
    RsaFixture& f = rsa(bits);
    uint8_t out[512];
    int32_t len = 0;
    for (auto _ : st) {
        if (E_RSA_Sign(&f.key, out, &len, f.digestInfo.data(), (int32_t)f.digestInfo.size()) != 1) die("sign");
        // Makes the compiler treat the output as used, so that the work producing it cannot be
        // dropped.
        benchmark::DoNotOptimize(out);
    }
}

// The context is created and configured once outside the loop, which leaves the signing call
// itself as the timed part.
void opensslRsaSign(benchmark::State& st, int bits) {
    RsaFixture& f = rsa(bits);
    uint8_t out[512];
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(f.pkey, nullptr);
    if (!ctx || EVP_PKEY_sign_init(ctx) <= 0 || EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) <= 0 ||
        EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha256()) <= 0)
        die("sign init");
    for (auto _ : st) {
        // Set again on each pass because EVP_PKEY_sign reads it as the capacity and overwrites it
        // with the length: after one pass with the 2048-bit key it would be 256 and no longer 512.
        size_t len = sizeof out;
        if (EVP_PKEY_sign(ctx, out, &len, f.digest, 32) <= 0) die("sign");
        benchmark::DoNotOptimize(out);
    }
    EVP_PKEY_CTX_free(ctx);
}

// Decrypts the one ciphertext OpenSSL made in the fixture. The returned length must be 32, the
// size of the message.
void oursRsaDecrypt(benchmark::State& st, int bits) {
    RsaFixture& f = rsa(bits);
    uint8_t out[512];
    for (auto _ : st) {
        if (E_RSA_Private_Decrypt(&f.key, out, f.ctext.data(), (int32_t)f.bytes) != 32) die("decrypt");
        benchmark::DoNotOptimize(out);
    }
}

void opensslRsaDecrypt(benchmark::State& st, int bits) {
    RsaFixture& f = rsa(bits);
    uint8_t out[512];
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(f.pkey, nullptr);
    if (!ctx || EVP_PKEY_decrypt_init(ctx) <= 0 || EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) <= 0)
        die("decrypt init");
    for (auto _ : st) {
        size_t len = sizeof out;
        // The length is checked as well as the return code, matching the test on our side.
        if (EVP_PKEY_decrypt(ctx, out, &len, f.ctext.data(), f.bytes) <= 0 || len != 32) die("decrypt");
        benchmark::DoNotOptimize(out);
    }
    EVP_PKEY_CTX_free(ctx);
}

// The public-key operation, on the signature that the fixture found equal in both libraries. Any
// result but 1 ends the run, so a rejected signature is never timed as a success.
void oursRsaVerify(benchmark::State& st, int bits) {
    RsaFixture& f = rsa(bits);
    for (auto _ : st) {
        int r = E_RSA_Verify(&f.key, f.digestInfo.data(), (int32_t)f.digestInfo.size(), f.sig.data(),
                             (int32_t)f.bytes);
        if (r != 1) die("verify");
        benchmark::DoNotOptimize(r);
    }
}

void opensslRsaVerify(benchmark::State& st, int bits) {
    RsaFixture& f = rsa(bits);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(f.pkey, nullptr);
    if (!ctx || EVP_PKEY_verify_init(ctx) <= 0 || EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) <= 0 ||
        EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha256()) <= 0)
        die("verify init");
    for (auto _ : st) {
        // EVP_PKEY_verify gives 1 for a match, 0 for a mismatch and a negative value for an error,
        // so the test has to be for exactly 1.
        int r = EVP_PKEY_verify(ctx, f.sig.data(), f.sig.size(), f.digest, 32);
        if (r != 1) die("verify");
        benchmark::DoNotOptimize(r);
    }
    EVP_PKEY_CTX_free(ctx);
}

// One zeroed key structure is reused for each generated key, so its allocation is not timed. The
// search for primes is random, so single passes differ widely in length and the average needs
// several of them to settle.
void oursRsaKeygen(benchmark::State& st) {
    RSAKEY* key = static_cast<RSAKEY*>(calloc(1, sizeof(RSAKEY)));
    for (auto _ : st) {
        if (E_RSA_GenerateKey(key, 2048, 65537) != 1) die("keygen");
        benchmark::DoNotOptimize(key);
    }
    free(key);
}

void opensslRsaKeygen(benchmark::State& st) {
    for (auto _ : st) {
        // Has to be null at the start of each pass so that EVP_PKEY_keygen allocates a new key.
        // Creating and freeing the context and the key fall inside the timing here.
        EVP_PKEY* pkey = nullptr;
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr);
        if (!ctx || EVP_PKEY_keygen_init(ctx) <= 0 || EVP_PKEY_CTX_set_rsa_keygen_bits(ctx, 2048) <= 0 ||
            EVP_PKEY_keygen(ctx, &pkey) <= 0)
            die("keygen");
        EVP_PKEY_CTX_free(ctx);
        EVP_PKEY_free(pkey);
    }
}

// KCDSA (2048, 256) with SHA-256: the published key of the TTA appendix.
struct KcdsaFixture {
    KCDSAKEY key;
    uint8_t digest[32];
    // Our signature over digest, made once by the constructor and used as the input of
    // oursKcdsaVerify.
    ENUM R, S;
    // OpenSSL's own key, unrelated to the KCDSA key above; only the sizes of p and q correspond.
    // dsaSig is this key's signature over the same digest.
    DSA* dsa = nullptr;
    DSA_SIG* dsaSig = nullptr;

    // Loads the fixed KCDSA key and derives its public part, signs once with it, then makes a DSA
    // group, key and signature in OpenSSL. The DSA parameters are generated anew in each process,
    // which can take noticeable time but happens before any timed loop.
    KcdsaFixture() {
        static const char* p =
            "d06eb9f275b3ac7f2970b578ad1c31732a0126844776f95cf07b4194c6def6f416a66751458b0667cdbc44af3f6b58770e67"
            "4a861c8febf4eea0e50450ec527226b8470717ee768cf39cfd32bc2540d2924e0968e64d47ee4cf0ab6cd192284b826c7508"
            "2e18840b67bc4cb1f1708173f08825ba4f6e5fb86a357f02c06f8283f3cd58a1ed4d3062f4a5c0d2f26e54c0fa511b5ed5cf"
            "d27019d4a90dda7aca50561397abeede9cff45ec6cf3e22dac5caf454b7b9b3b5ffe16128197768114c9cd4be4e9ecdc431a"
            "0cc0ed544fd4da1c9e98a2c3cb4297fe1d1387d81c51d4925ede6a8bbaf660ef675549b4aea5267fb5f778d5308dd69175de"
            "580ec316c4ef";
        static const char* q = "cfefed9c75b5610fdb100d91c4cb8187a007791733128ff143ffedf97f6ffd65";
        static const char* g =
            "023fec34dfa5e5ce369dd782b07034af037ac18728d432045739b9861b0df1dcaeeb5c9ed3e025d83adcdae0419c158b09ee"
            "35ff84ab9caa9ed4e535f982fb99e30d319537c05780a2cf31cf6bb226c66b7b3ed76b65dc658b216b867f186d980d30d1a9"
            "5285a081c5aba363939660a57596c6212207e4e358b729bc079778b4f385824c0862cdce08aeb2c658c18559d3ed865cd6be"
            "d194da447fd41789c74d352ed26b56c2d128f1154f733fe71f10bf676c9f7e4268c053d13152997a2d9bfb73fccb0dcea4c1"
            "32f68f282a6db325cc467fb7f1fe2da5f80fd32cae781a7574845a3d457120543987b348d5d75b1b954cba473f83951a8c1b"
            "e717b953206c";
        static const char* x = "21e2cf868d004318aca87261476dfc67c198336482fe1dcb3cbb5ba0f081158a";
        BIGNUM* bp = hexToBn(p);
        BIGNUM* bq = hexToBn(q);
        BIGNUM* bg = hexToBn(g);
        BIGNUM* bx = hexToBn(x);
        memset(&key, 0, sizeof key);
        bnToEnum(&key.p, bp);
        bnToEnum(&key.q, bq);
        bnToEnum(&key.g, bg);
        bnToEnum(&key.x, bx);
        // y = g^(x^-1 mod q) mod p
        BN_CTX* ctx = BN_CTX_new();
        // The inverse is taken modulo q because g generates a group of order q, so exponents count
        // modulo q. Passing null makes OpenSSL allocate the result, which is freed below with
        // clearing because it gives away x.
        BIGNUM* xi = BN_mod_inverse(nullptr, bx, bq, ctx);
        BIGNUM* y = BN_new();
        BN_mod_exp(y, bg, xi, bp, ctx);
        bnToEnum(&key.y, y);
        const char msg[] = "benchmark message";
        SHA256(reinterpret_cast<const uint8_t*>(msg), sizeof msg - 1, digest);
        // The second argument, 2, has to be the same in this call, in the timed signing and in the
        // verification, or the signature would be checked under another setting than it was made
        // with.
        if (E_KCDSA1_Sign(&key, 2, &R, &S, digest, 32) != 1) die("KCDSA sign");

        // OpenSSL's DSA on the same group sizes, with a key of its own.
        EVP_PKEY_CTX* pctx = EVP_PKEY_CTX_new_id(EVP_PKEY_DSA, nullptr);
        EVP_PKEY* params = nullptr;
        EVP_PKEY* pkey = nullptr;
        // Two stages: parameter generation fixes the group with p of 2048 and q of 256 bits, then
        // a second context made from those parameters generates the key in that group.
        if (!pctx || EVP_PKEY_paramgen_init(pctx) <= 0 || EVP_PKEY_CTX_set_dsa_paramgen_bits(pctx, 2048) <= 0 ||
            EVP_PKEY_CTX_set_dsa_paramgen_q_bits(pctx, 256) <= 0 || EVP_PKEY_paramgen(pctx, &params) <= 0)
            die("DSA parameters");
        EVP_PKEY_CTX* kctx = EVP_PKEY_CTX_new(params, nullptr);
        if (!kctx || EVP_PKEY_keygen_init(kctx) <= 0 || EVP_PKEY_keygen(kctx, &pkey) <= 0) die("DSA key");
        // get1 takes a reference of its own, so dsa stays valid after pkey is freed below.
        dsa = EVP_PKEY_get1_DSA(pkey);
        if (!dsa) die("DSA key");
        dsaSig = DSA_do_sign(digest, 32, dsa);
        if (!dsaSig) die("DSA sign");
        EVP_PKEY_CTX_free(pctx);
        EVP_PKEY_CTX_free(kctx);
        EVP_PKEY_free(params);
        EVP_PKEY_free(pkey);
        BN_free(bp);
        BN_free(bq);
        BN_free(bg);
        BN_clear_free(bx);
        BN_clear_free(xi);
        BN_free(y);
        BN_CTX_free(ctx);
    }
};

// Built on first use, so a run filtered to RSA rows does not pay for the DSA parameter generation.
KcdsaFixture& kcdsa() {
    static KcdsaFixture f;
    return f;
}

void oursKcdsaSign(benchmark::State& st) {
    KcdsaFixture& f = kcdsa();
    // Local results, so the signature kept in the fixture for verification is not overwritten.
    ENUM R, S;
    for (auto _ : st) {
        if (E_KCDSA1_Sign(&f.key, 2, &R, &S, f.digest, 32) != 1) die("sign");
        benchmark::DoNotOptimize(S);
    }
}

// DSA_do_sign returns a newly allocated signature, so its allocation and release are part of this
// time, while our call writes into variables of the caller.
void opensslDsaSign(benchmark::State& st) {
    KcdsaFixture& f = kcdsa();
    for (auto _ : st) {
        DSA_SIG* s = DSA_do_sign(f.digest, 32, f.dsa);
        if (!s) die("sign");
        DSA_SIG_free(s);
    }
}

void oursKcdsaVerify(benchmark::State& st) {
    KcdsaFixture& f = kcdsa();
    for (auto _ : st) {
        int r = E_KCDSA1_Verify(&f.key, 2, f.digest, 32, &f.R, &f.S);
        if (r != 1) die("verify");
        benchmark::DoNotOptimize(r);
    }
}

void opensslDsaVerify(benchmark::State& st) {
    KcdsaFixture& f = kcdsa();
    for (auto _ : st) {
        // As with EVP_PKEY_verify, a negative result means an error and 0 a mismatch, so just 1
        // counts as success.
        int r = DSA_do_verify(f.digest, 32, f.dsaSig, f.dsa);
        if (r != 1) die("verify");
        benchmark::DoNotOptimize(r);
    }
}

// Applies the kernel level first and then registers the rows. The fixtures are built later, inside
// the benchmarks, so their keys and signatures are already computed on the chosen kernels. Text
// that is not a number reaches EN_SetPortableOnly as 0, the result of atoi.
int registerAll() {
    if (const char* level = std::getenv("QX_BENCH_KERNEL")) EN_SetPortableOnly(std::atoi(level));
    const struct {
        const char* op;
        void (*ours)(benchmark::State&, int);
        void (*theirs)(benchmark::State&, int);
    } rsaOps[] = {{"sign", oursRsaSign, opensslRsaSign},
                  {"decrypt", oursRsaDecrypt, opensslRsaDecrypt},
                  {"verify", oursRsaVerify, opensslRsaVerify}};
    // Two sizes, three operations and two libraries give twelve rows, such as ours/rsa2048/sign
    // and openssl/rsa2048/sign. The trailing bits argument is stored with the row and passed to
    // the function when it runs.
    for (int bits : {2048, 3072})
        for (const auto& op : rsaOps) {
            const std::string name = "rsa" + std::to_string(bits) + "/" + op.op;
            benchmark::RegisterBenchmark(("ours/" + name).c_str(), op.ours, bits)->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark(("openssl/" + name).c_str(), op.theirs, bits)->Unit(benchmark::kMicrosecond);
        }
    // Key generation takes far longer than the other operations, hence milliseconds here.
    benchmark::RegisterBenchmark("ours/rsa2048/keygen", oursRsaKeygen)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("openssl/rsa2048/keygen", opensslRsaKeygen)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ours/kcdsa2048_vs_dsa2048/sign", oursKcdsaSign)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("openssl/kcdsa2048_vs_dsa2048/sign", opensslDsaSign)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("ours/kcdsa2048_vs_dsa2048/verify", oursKcdsaVerify)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("openssl/kcdsa2048_vs_dsa2048/verify", opensslDsaVerify)->Unit(benchmark::kMicrosecond);
    return 0;
}

// Exists for its initialiser, which runs registerAll() before main starts. The rows must be
// registered by then, because main only runs what it finds registered.
const int registered = registerAll();

}  // namespace

BENCHMARK_MAIN();
