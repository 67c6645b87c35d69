// The toolkit API's Base64 export on 8 KiB, beside the foundation's encoder
// alone (what the export adds: the entry pattern with logging off, the copies
// in and out) and beside OpenSSL's EVP_EncodeBlock on the same bytes.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/provider.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <vector>

#include "PAlgorithmUtil.h"
#include "PPrivateKeyUtil.h"
#include "QXEncrypt.h"
#include "QXSign.h"
#include "QXToolkit.h"
#include "UBase.h"

namespace {

// Input size of the Base64 rows. It is not a multiple of 3, so the encoders also go through their
// padding case: 8192 is 2730 groups of three and 2 bytes over.
const size_t kSize = 8192;

// Fixed, varied bytes: 7, 138, then 269 cut to 13, and so on. As 131 is odd, each run of 256 bytes
// holds every byte value once.
std::vector<unsigned char> input() {
    std::vector<unsigned char> v(kSize);
    for (size_t i = 0; i < kSize; ++i) v[i] = static_cast<unsigned char>(i * 131 + 7);
    return v;
}

// Times the exported call with its context opened beforehand. The same out is handed back on each
// pass and released once after the loop, so whatever the export does with an earlier result is
// part of the time.
void ours_base64_encode_8k(benchmark::State& state) {
    std::vector<unsigned char> in = input();
    void* ctx = nullptr;
    if (QXTK_API_Init(&ctx, const_cast<char*>("/nonexistent-bench-workdir")) != 0) std::abort();
    BINSTR src{in.data(), static_cast<int>(in.size())};
    BINSTR out{nullptr, 0};
    for (auto _ : state) {
        if (QXTK_BASE64_Encode(ctx, &src, &out) != 0) std::abort();
        benchmark::DoNotOptimize(out.data);
    }
    QXTK_BINSTR_Delete(&out);
    QXTK_API_Finish(&ctx);
    // Counts input bytes, as the other Base64 rows do, so the rates can be compared directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kSize));
}

// The encoder called directly, without a context. The difference from ours_base64_encode_8k is the
// cost of the export around it.
void ours_base64_encode_8k_util(benchmark::State& state) {
    std::vector<unsigned char> in = input();
    B514Q::ByteString src(in.data(), static_cast<long>(in.size()));
    B514Q::ByteString out;
    for (auto _ : state) {
        if (UBase::base64Encode(src, &out) != 0) std::abort();
        benchmark::DoNotOptimize(out.getBuffer());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kSize));
}

void openssl_base64_encode_8k(benchmark::State& state) {
    std::vector<unsigned char> in = input();
    // 2730 * 4 + 8 is 10928 bytes. The encoded text takes 2731 * 4 = 10924 and EVP_EncodeBlock
    // adds a terminating NUL, 10925 in all. The spare 8 are needed because the division drops the
    // last partial group.
    std::vector<unsigned char> out(kSize / 3 * 4 + 8);
    for (auto _ : state) {
        int n = EVP_EncodeBlock(out.data(), in.data(), static_cast<int>(in.size()));
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kSize));
}

// The session cipher: the export (SEED 48, AES-128 80) against the bare crypto
// layer call and EVP, CBC with PKCS#7 padding.
struct SessionCase {
    // Algorithm code for QXTK_CRYPT_SetKeyAndIV. It is a different numbering from layer, so the
    // two cannot be swapped.
    int api;
    // Algorithm code for QXEncrypt::EncryptData and DecryptData.
    int layer;
    // Name under which EVP_CIPHER_fetch looks up the same cipher.
    const char* evp;
};
// In OpenSSL 3 SEED lives in the legacy provider, which is why the OpenSSL functions below load
// it; AES comes from the default one.
const SessionCase kSeed = {48, 3020, "SEED-CBC"};
const SessionCase kAes = {80, 3110, "AES-128-CBC"};

// The key and IV are set on the context once, before the loop, so a pass is a single Encrypt call
// on a session that is already set up. The input size comes from the Arg() values at the
// registration.
void ours_session_encrypt(benchmark::State& state, const SessionCase& c) {
    size_t n = static_cast<size_t>(state.range(0));
    std::vector<unsigned char> in(n, 0x5a), key(16, 1), iv(16, 2);
    void* ctx = nullptr;
    if (QXTK_API_Init(&ctx, const_cast<char*>("/nonexistent-bench-workdir")) != 0) std::abort();
    // These structures point into the vectors above, which therefore have to stay alive and keep
    // their size until the loop is done.
    BINSTR k{key.data(), 16}, v{iv.data(), 16}, src{in.data(), static_cast<int>(n)}, out{nullptr, 0};
    if (QXTK_CRYPT_SetKeyAndIV(ctx, c.api, &k, &v) != 0) std::abort();
    for (auto _ : state) {
        if (QXTK_CRYPT_Encrypt(ctx, &src, &out) != 0) std::abort();
        benchmark::DoNotOptimize(out.data);
    }
    QXTK_BINSTR_Delete(&out);
    QXTK_API_Finish(&ctx);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}

void layer_session_encrypt(benchmark::State& state, const SessionCase& c) {
    size_t n = static_cast<size_t>(state.range(0));
    // The vector is a temporary that is gone at the end of this declaration, so the code depends
    // on ByteString taking a copy of the bytes. The same goes for key and iv on the next line.
    B514Q::ByteString in(std::vector<unsigned char>(n, 0x5a).data(), static_cast<long>(n));
    B514Q::ByteString key(std::vector<unsigned char>(16, 1).data(), 16), iv(std::vector<unsigned char>(16, 2).data(), 16);
    B514Q::ByteString out;
    QXEncrypt enc;
    for (auto _ : state) {
        // The key and IV go in with each call, unlike in the export, where the session holds them.
        // The values 4 and 2 are repeated in layer_session_decrypt and have to agree there, or the
        // decryption would not match.
        if (enc.EncryptData(c.layer, 4, key, iv, in, &out, 2) != 0) std::abort();
        benchmark::DoNotOptimize(out.getBuffer());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}

void openssl_session_encrypt(benchmark::State& state, const SessionCase& c) {
    // Static, so each provider is loaded once per function and stays loaded. Loading one
    // explicitly turns off OpenSSL's automatic fallback to the default provider; with just the
    // legacy line, AES could no longer be fetched.
    static OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    static OSSL_PROVIDER* deflt = OSSL_PROVIDER_load(nullptr, "default");
    (void)legacy;
    (void)deflt;
    size_t n = static_cast<size_t>(state.range(0));
    // Padding adds 1 to 16 bytes, a full block when n is a multiple of 16: 16 becomes 32 and 8192
    // becomes 8208. The 32 spare bytes cover that.
    std::vector<unsigned char> in(n, 0x5a), key(16, 1), iv(16, 2), out(n + 32);
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, c.evp, nullptr);
    // An OpenSSL build without the legacy provider has no SEED, so the row is reported as skipped
    // and the remaining benchmarks still run.
    if (!cipher) {
        state.SkipWithError("cipher not available");
        return;
    }
    EVP_CIPHER_CTX* x = EVP_CIPHER_CTX_new();
    for (auto _ : state) {
        int l1 = 0, l2 = 0;
        // The context object is reused, but a finished encryption has to be initialised again to
        // return to the first IV. As the key is passed too, its schedule is part of each pass.
        if (EVP_EncryptInit_ex(x, cipher, nullptr, key.data(), iv.data()) != 1 ||
            EVP_EncryptUpdate(x, out.data(), &l1, in.data(), static_cast<int>(n)) != 1 ||
            EVP_EncryptFinal_ex(x, out.data() + l1, &l2) != 1)
            std::abort();
        benchmark::DoNotOptimize(l2);
    }
    EVP_CIPHER_CTX_free(x);
    EVP_CIPHER_free(cipher);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}

// The crypto layer's call is one shot: a fresh context with its key
// schedule and a fresh output buffer every call. Beside it ("_layer_alone"
// rows) OpenSSL does the same: a cipher context made, initialised and freed
// and the output in a buffer of its own, every call.
void openssl_session_oneshot(benchmark::State& state, const SessionCase& c, bool encrypt) {
    static OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    static OSSL_PROVIDER* deflt = OSSL_PROVIDER_load(nullptr, "default");
    (void)legacy;
    (void)deflt;
    size_t n = static_cast<size_t>(state.range(0));
    std::vector<unsigned char> in(n, 0x5a), key(16, 1), iv(16, 2), ct(n + 32);
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, c.evp, nullptr);
    if (!cipher) {
        state.SkipWithError("cipher not available");
        return;
    }
    int l1 = 0, l2 = 0;
    EVP_CIPHER_CTX* x = EVP_CIPHER_CTX_new();
    // The ciphertext is made before the loop in both directions; encryption does not use it, while
    // decryption needs a valid input with correct padding.
    if (EVP_EncryptInit_ex(x, cipher, nullptr, key.data(), iv.data()) != 1 ||
        EVP_EncryptUpdate(x, ct.data(), &l1, in.data(), static_cast<int>(n)) != 1 ||
        EVP_EncryptFinal_ex(x, ct.data() + l1, &l2) != 1)
        std::abort();
    EVP_CIPHER_CTX_free(x);
    // Saved now because the loop reuses l1 and l2. For n of 16 this is 32, for 8192 it is 8208.
    const int ctLen = l1 + l2;
    const unsigned char* src = encrypt ? in.data() : ct.data();
    const int srcLen = encrypt ? static_cast<int>(n) : ctLen;
    for (auto _ : state) {
        EVP_CIPHER_CTX* y = EVP_CIPHER_CTX_new();
        // Sized from the source of the chosen direction; the 32 bytes on top leave room for the
        // padding block when encrypting and for the block of slack that EVP asks for when
        // decrypting.
        unsigned char* out = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(srcLen) + 32));
        if (!y || !out) std::abort();
        const bool ok = encrypt ? EVP_EncryptInit_ex(y, cipher, nullptr, key.data(), iv.data()) == 1 &&
                                      EVP_EncryptUpdate(y, out, &l1, src, srcLen) == 1 &&
                                      EVP_EncryptFinal_ex(y, out + l1, &l2) == 1
                                : EVP_DecryptInit_ex(y, cipher, nullptr, key.data(), iv.data()) == 1 &&
                                      EVP_DecryptUpdate(y, out, &l1, src, srcLen) == 1 &&
                                      EVP_DecryptFinal_ex(y, out + l1, &l2) == 1;
        if (!ok) std::abort();
        // Placed before the free, so the compiler must treat the buffer's contents as used while
        // they still exist.
        benchmark::DoNotOptimize(out);
        std::free(out);
        EVP_CIPHER_CTX_free(y);
    }
    EVP_CIPHER_free(cipher);
    // Counts the n plaintext bytes in both directions, not the slightly longer ciphertext, so that
    // encryption and decryption rates share one basis.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}

// Fixes the direction, so that this row and the next can be registered with the same arguments as
// the other session functions.
void openssl_session_encrypt_oneshot(benchmark::State& state, const SessionCase& c) {
    openssl_session_oneshot(state, c, true);
}

void openssl_session_decrypt_oneshot(benchmark::State& state, const SessionCase& c) {
    openssl_session_oneshot(state, c, false);
}

// Times one keyed MAC per pass. The secret is passed with no length, as a NUL-terminated string,
// so it must not contain a zero byte.
void ours_hmac_sha256(benchmark::State& state) {
    size_t n = static_cast<size_t>(state.range(0));
    std::vector<unsigned char> in(n, 0x33);
    void* ctx = nullptr;
    if (QXTK_API_Init(&ctx, const_cast<char*>("/nonexistent-bench-workdir")) != 0) std::abort();
    BINSTR src{in.data(), static_cast<int>(n)}, mac{nullptr, 0};
    char pw[] = "session mac key 0123456789abcdef";
    for (auto _ : state) {
        if (QXTK_CRYPT_GenMAC(ctx, 4, pw, &src, &mac) != 0) std::abort();
        benchmark::DoNotOptimize(mac.data);
    }
    QXTK_BINSTR_Delete(&mac);
    QXTK_API_Finish(&ctx);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}

// The one-shot HMAC sets up the key in each call, as the secret is given to the export in each
// call.
void openssl_hmac_sha256(benchmark::State& state) {
    size_t n = static_cast<size_t>(state.range(0));
    std::vector<unsigned char> in(n, 0x33);
    const char pw[] = "session mac key 0123456789abcdef";
    unsigned char md[32];
    unsigned int len = 0;
    for (auto _ : state) {
        // Leaving out the terminating NUL makes the key 32 bytes long. The text has to stay the
        // same as in ours_hmac_sha256 for both rows to do the same work.
        if (!HMAC(EVP_sha256(), pw, sizeof pw - 1, in.data(), n, md, &len)) std::abort();
        benchmark::DoNotOptimize(md);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}

// The session cipher's decryption, the same three ways.
void ours_session_decrypt(benchmark::State& state, const SessionCase& c) {
    size_t n = static_cast<size_t>(state.range(0));
    std::vector<unsigned char> in(n, 0x5a), key(16, 1), iv(16, 2);
    void* ctx = nullptr;
    if (QXTK_API_Init(&ctx, const_cast<char*>("/nonexistent-bench-workdir")) != 0) std::abort();
    BINSTR k{key.data(), 16}, v{iv.data(), 16}, src{in.data(), static_cast<int>(n)}, ct{nullptr, 0}, out{nullptr, 0};
    // The ciphertext is made by the export itself on the same context, before the timing starts.
    // It is kept apart from out because each pass reads it again.
    if (QXTK_CRYPT_SetKeyAndIV(ctx, c.api, &k, &v) != 0 || QXTK_CRYPT_Encrypt(ctx, &src, &ct) != 0) std::abort();
    for (auto _ : state) {
        if (QXTK_CRYPT_Decrypt(ctx, &ct, &out) != 0) std::abort();
        benchmark::DoNotOptimize(out.data);
    }
    QXTK_BINSTR_Delete(&ct);
    QXTK_BINSTR_Delete(&out);
    QXTK_API_Finish(&ctx);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}

// The direct counterpart of ours_session_decrypt: one untimed encryption supplies ct, then each
// pass decrypts it with the key and IV passed in anew.
void layer_session_decrypt(benchmark::State& state, const SessionCase& c) {
    size_t n = static_cast<size_t>(state.range(0));
    B514Q::ByteString in(std::vector<unsigned char>(n, 0x5a).data(), static_cast<long>(n));
    B514Q::ByteString key(std::vector<unsigned char>(16, 1).data(), 16), iv(std::vector<unsigned char>(16, 2).data(), 16);
    B514Q::ByteString ct, out;
    QXEncrypt enc;
    if (enc.EncryptData(c.layer, 4, key, iv, in, &ct, 2) != 0) std::abort();
    for (auto _ : state) {
        if (enc.DecryptData(c.layer, 4, key, iv, ct, &out, 2) != 0) std::abort();
        benchmark::DoNotOptimize(out.getBuffer());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}

void openssl_session_decrypt(benchmark::State& state, const SessionCase& c) {
    static OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    static OSSL_PROVIDER* deflt = OSSL_PROVIDER_load(nullptr, "default");
    (void)legacy;
    (void)deflt;
    size_t n = static_cast<size_t>(state.range(0));
    // out needs more than n bytes: EVP asks for the input length plus one block when decrypting,
    // and with n a multiple of 16 the input is n + 16, which gives exactly n + 32.
    std::vector<unsigned char> in(n, 0x5a), key(16, 1), iv(16, 2), ct(n + 32), out(n + 32);
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, c.evp, nullptr);
    if (!cipher) {
        state.SkipWithError("cipher not available");
        return;
    }
    EVP_CIPHER_CTX* x = EVP_CIPHER_CTX_new();
    int l1 = 0, l2 = 0;
    if (EVP_EncryptInit_ex(x, cipher, nullptr, key.data(), iv.data()) != 1 ||
        EVP_EncryptUpdate(x, ct.data(), &l1, in.data(), static_cast<int>(n)) != 1 ||
        EVP_EncryptFinal_ex(x, ct.data() + l1, &l2) != 1)
        std::abort();
    // Has to be stored before the loop, where l1 and l2 take the plaintext lengths.
    const int ctLen = l1 + l2;
    for (auto _ : state) {
        // Initialising for decryption switches the context over from the encryption above and sets
        // the IV back for each pass. A wrong padding makes the final step fail and ends the run.
        if (EVP_DecryptInit_ex(x, cipher, nullptr, key.data(), iv.data()) != 1 ||
            EVP_DecryptUpdate(x, out.data(), &l1, ct.data(), ctLen) != 1 ||
            EVP_DecryptFinal_ex(x, out.data() + l1, &l2) != 1)
            std::abort();
        benchmark::DoNotOptimize(l2);
    }
    EVP_CIPHER_CTX_free(x);
    EVP_CIPHER_free(cipher);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}

// RSA-2048: one key made by OpenSSL for all three ways, as PKCS#8 for ours.
struct RsaBenchKey {
    // Null until rsaKey() has run, which uses it to tell whether the key is already made. The key
    // lives until the process ends.
    EVP_PKEY* pkey = nullptr;
    std::vector<unsigned char> pkcs8;
    std::vector<unsigned char> spki;
    B514Q::ByteString engineKey;  // the RSAPrivateKey inside the PKCS#8
};

// Makes the shared key on the first call and returns the same one afterwards, so the RSA rows work
// on equal numbers. From OpenSSL's key it derives the PKCS#8 form for the export and the inner key
// for the crypto layer. Any failure aborts.
const RsaBenchKey& rsaKey() {
    static RsaBenchKey k;
    if (k.pkey) return k;
    k.pkey = EVP_RSA_gen(2048);
    PKCS8_PRIV_KEY_INFO* p8 = k.pkey ? EVP_PKEY2PKCS8(k.pkey) : nullptr;
    unsigned char* der = nullptr;
    // With der null, OpenSSL allocates the buffer and the caller frees it. A failure in the two
    // lines above leaves p8 null and gives -1 here, so one test covers the three steps.
    int n = p8 ? i2d_PKCS8_PRIV_KEY_INFO(p8, &der) : -1;
    if (n <= 0) std::abort();
    k.pkcs8.assign(der, der + n);
    OPENSSL_free(der);
    PKCS8_PRIV_KEY_INFO_free(p8);
    // Needed before the next encoding: with a pointer that is not null, i2d_PUBKEY would write to
    // that address, which has just been freed, instead of allocating.
    der = nullptr;
    n = i2d_PUBKEY(k.pkey, &der);
    if (n <= 0) std::abort();
    k.spki.assign(der, der + n);
    OPENSSL_free(der);
    // The crypto layer takes the key without its PKCS#8 wrapper, so the wrapper is parsed off here
    // once and does not count in the layer's timings.
    PPrivateKeyUtil util;
    B514Q::ByteString info(k.pkcs8.data(), static_cast<long>(k.pkcs8.size()));
    if (util.parsePriKeyInfo(info) != 0) std::abort();
    util.getPriKey(&k.engineKey);
    return k;
}

// The crypto layer's code for this key type, used for decryption and for choosing the signature
// algorithm.
const int kRsa2048 = 4002;

// Encrypts a fixed 32-byte message with PKCS#1 v1.5 padding. The padding is random, so each
// benchmark gets a different ciphertext of the same message; the length is 256 bytes, that of the
// modulus.
std::vector<unsigned char> rsaCiphertext(const RsaBenchKey& k) {
    EVP_PKEY_CTX* x = EVP_PKEY_CTX_new(k.pkey, nullptr);
    std::vector<unsigned char> msg(32, 0x42), ct(256);
    size_t len = ct.size();
    if (!x || EVP_PKEY_encrypt_init(x) != 1 || EVP_PKEY_CTX_set_rsa_padding(x, RSA_PKCS1_PADDING) != 1 ||
        EVP_PKEY_encrypt(x, ct.data(), &len, msg.data(), msg.size()) != 1)
        std::abort();
    EVP_PKEY_CTX_free(x);
    return ct;
}

void ours_rsa_decrypt(benchmark::State& state) {
    const RsaBenchKey& k = rsaKey();
    // The key is copied so that the export works on a buffer of this function and not on the
    // shared one.
    std::vector<unsigned char> ct = rsaCiphertext(k), key = k.pkcs8;
    void* ctx = nullptr;
    if (QXTK_API_Init(&ctx, const_cast<char*>("/nonexistent-bench-workdir")) != 0) std::abort();
    BINSTR kb{key.data(), static_cast<int>(key.size())}, e{ct.data(), 256}, out{nullptr, 0};
    for (auto _ : state) {
        // The length test matters beside the return code: with implicit rejection a bad ciphertext
        // gives a made-up message instead of an error, and its length will most likely not be 32.
        if (QXTK_CRYPT_AsymDecrypt(ctx, 1, &kb, &e, &out) != 0 || out.length != 32) std::abort();
        benchmark::DoNotOptimize(out.data);
    }
    QXTK_BINSTR_Delete(&out);
    QXTK_API_Finish(&ctx);
}

void layer_rsa_decrypt(benchmark::State& state) {
    const RsaBenchKey& k = rsaKey();
    std::vector<unsigned char> ctv = rsaCiphertext(k);
    // iv stays empty, as RSA has no use for one; the parameter is there for the ciphers that share
    // DecryptData.
    B514Q::ByteString ct(ctv.data(), 256), iv, out, key = k.engineKey;
    QXEncrypt enc;
    for (auto _ : state) {
        if (enc.DecryptData(kRsa2048, 17, key, iv, ct, &out, 2) != 0 || out.getLength() != 32) std::abort();
        benchmark::DoNotOptimize(out.getBuffer());
    }
}

// The context is set up once, so a pass is the bare decryption, with the same check for 32 bytes
// as in our two functions.
void openssl_rsa_decrypt(benchmark::State& state) {
    const RsaBenchKey& k = rsaKey();
    std::vector<unsigned char> ct = rsaCiphertext(k), out(256);
    EVP_PKEY_CTX* x = EVP_PKEY_CTX_new(k.pkey, nullptr);
    if (!x || EVP_PKEY_decrypt_init(x) != 1 || EVP_PKEY_CTX_set_rsa_padding(x, RSA_PKCS1_PADDING) != 1) std::abort();
    for (auto _ : state) {
        // Reset on each pass, because the call takes it as the capacity and leaves the message
        // length, 32, in it.
        size_t len = out.size();
        if (EVP_PKEY_decrypt(x, out.data(), &len, ct.data(), ct.size()) != 1 || len != 32) std::abort();
        benchmark::DoNotOptimize(out.data());
    }
    EVP_PKEY_CTX_free(x);
}

// Signs the whole 1 KiB message, so hashing is part of the time, unlike in the signing rows of
// bench_rsa.cpp. The signature must have the length of the modulus, 256 bytes.
void ours_rsa_sign(benchmark::State& state) {
    const RsaBenchKey& k = rsaKey();
    std::vector<unsigned char> key = k.pkcs8, msg(1024, 0x17);
    void* ctx = nullptr;
    if (QXTK_API_Init(&ctx, const_cast<char*>("/nonexistent-bench-workdir")) != 0) std::abort();
    BINSTR kb{key.data(), static_cast<int>(key.size())}, m{msg.data(), 1024}, none{nullptr, 0}, sig{nullptr, 0};
    for (auto _ : state) {
        if (QXTK_CRYPT_Sign(ctx, &none, &kb, 4, &m, &sig) != 0 || sig.length != 256) std::abort();
        benchmark::DoNotOptimize(sig.data);
    }
    QXTK_BINSTR_Delete(&sig);
    QXTK_API_Finish(&ctx);
}

void layer_rsa_sign(benchmark::State& state) {
    const RsaBenchKey& k = rsaKey();
    B514Q::ByteString msg(std::vector<unsigned char>(1024, 0x17).data(), 1024), sig, key = k.engineKey;
    int alg = 0;
    PAlgorithmUtil util;
    // The combined algorithm code is worked out once from the key code and the digest code,
    // outside the timing. SignData then takes the one code for both hashing and signing.
    if (util.makeRSASignAlg(kRsa2048, 1012, false, &alg) != 0) std::abort();
    QXSign sign;
    for (auto _ : state) {
        if (sign.SignData(alg, key, msg, &sig) != 0 || sig.getLength() != 256) std::abort();
        benchmark::DoNotOptimize(sig.getBuffer());
    }
}

void openssl_rsa_sign(benchmark::State& state) {
    const RsaBenchKey& k = rsaKey();
    std::vector<unsigned char> msg(1024, 0x17), sig(256);
    EVP_MD_CTX* x = EVP_MD_CTX_new();
    for (auto _ : state) {
        size_t len = sig.size();
        // Each pass starts a new signing operation on the reused context, so setting up the digest
        // and key is counted together with hashing 1 KiB and signing it.
        if (EVP_DigestSignInit(x, nullptr, EVP_sha256(), nullptr, k.pkey) != 1 ||
            EVP_DigestSign(x, sig.data(), &len, msg.data(), msg.size()) != 1)
            std::abort();
        benchmark::DoNotOptimize(sig.data());
    }
    EVP_MD_CTX_free(x);
}

}  // namespace

// Each Arg() makes a row of its own and arrives as state.range(0). At 16 bytes, padded to two
// blocks, the fixed cost of a call dominates; at 8192 the speed of the cipher does.
BENCHMARK_CAPTURE(ours_session_encrypt, seed, kSeed)->Name("ours/session_encrypt_seed_cbc")->Arg(16)->Arg(8192);
BENCHMARK_CAPTURE(openssl_session_encrypt, seed, kSeed)->Name("openssl/session_encrypt_seed_cbc")->Arg(16)->Arg(8192);
BENCHMARK_CAPTURE(layer_session_encrypt, seed, kSeed)->Name("ours/session_encrypt_seed_cbc_layer_alone")->Arg(16)->Arg(8192);
// Paired with the layer row above through the common suffix. It uses the one-shot variant because
// the layer call also starts from nothing each time.
BENCHMARK_CAPTURE(openssl_session_encrypt_oneshot, seed2, kSeed)->Name("openssl/session_encrypt_seed_cbc_layer_alone")->Arg(16)->Arg(8192);
BENCHMARK_CAPTURE(ours_session_encrypt, aes, kAes)->Name("ours/session_encrypt_aes128_cbc")->Arg(16)->Arg(8192);
BENCHMARK_CAPTURE(openssl_session_encrypt, aes, kAes)->Name("openssl/session_encrypt_aes128_cbc")->Arg(16)->Arg(8192);
BENCHMARK_CAPTURE(layer_session_encrypt, aes, kAes)->Name("ours/session_encrypt_aes128_cbc_layer_alone")->Arg(16)->Arg(8192);
BENCHMARK_CAPTURE(openssl_session_encrypt_oneshot, aes2, kAes)->Name("openssl/session_encrypt_aes128_cbc_layer_alone")->Arg(16)->Arg(8192);
// 64 bytes shows the cost of key setup and of the call, 8192 that of the hashing itself.
BENCHMARK(ours_hmac_sha256)->Name("ours/hmac_sha256_genmac")->Arg(64)->Arg(8192);
BENCHMARK(openssl_hmac_sha256)->Name("openssl/hmac_sha256_genmac")->Arg(64)->Arg(8192);
BENCHMARK(ours_base64_encode_8k)->Name("ours/base64_encode_8k");
BENCHMARK(openssl_base64_encode_8k)->Name("openssl/base64_encode_8k");
BENCHMARK(ours_base64_encode_8k_util)->Name("ours/base64_encode_8k_util_alone");
// The same function as two lines above under a second name, so that the encoder-only row also has
// an OpenSSL row with a matching suffix.
BENCHMARK(openssl_base64_encode_8k)->Name("openssl/base64_encode_8k_util_alone");

// The same four pairings as for encryption, with the same sizes, which are those of the plaintext
// and not of the ciphertext being decrypted.
BENCHMARK_CAPTURE(ours_session_decrypt, seed, kSeed)->Name("ours/session_decrypt_seed_cbc")->Arg(16)->Arg(8192);
BENCHMARK_CAPTURE(openssl_session_decrypt, seed, kSeed)->Name("openssl/session_decrypt_seed_cbc")->Arg(16)->Arg(8192);
BENCHMARK_CAPTURE(layer_session_decrypt, seed, kSeed)->Name("ours/session_decrypt_seed_cbc_layer_alone")->Arg(16)->Arg(8192);
BENCHMARK_CAPTURE(openssl_session_decrypt_oneshot, seed2, kSeed)->Name("openssl/session_decrypt_seed_cbc_layer_alone")->Arg(16)->Arg(8192);
BENCHMARK_CAPTURE(ours_session_decrypt, aes, kAes)->Name("ours/session_decrypt_aes128_cbc")->Arg(16)->Arg(8192);
BENCHMARK_CAPTURE(openssl_session_decrypt, aes, kAes)->Name("openssl/session_decrypt_aes128_cbc")->Arg(16)->Arg(8192);
BENCHMARK_CAPTURE(layer_session_decrypt, aes, kAes)->Name("ours/session_decrypt_aes128_cbc_layer_alone")->Arg(16)->Arg(8192);
BENCHMARK_CAPTURE(openssl_session_decrypt_oneshot, aes2, kAes)->Name("openssl/session_decrypt_aes128_cbc_layer_alone")->Arg(16)->Arg(8192);
// RSA-2048: the export, the crypto layer's own operation (v1.5 decryption
// with implicit rejection; SHA-256 signing of 1 KiB), OpenSSL's EVP.
BENCHMARK(ours_rsa_decrypt)->Name("ours/rsa2048_asymdecrypt");
BENCHMARK(openssl_rsa_decrypt)->Name("openssl/rsa2048_asymdecrypt");
BENCHMARK(layer_rsa_decrypt)->Name("ours/rsa2048_asymdecrypt_layer_alone");
// Registered a second time to give the layer row its partner; the signing rows below do the same.
// As these are separate runs of one function, the difference between the two OpenSSL rows shows
// how much the measurements scatter.
BENCHMARK(openssl_rsa_decrypt)->Name("openssl/rsa2048_asymdecrypt_layer_alone");
BENCHMARK(ours_rsa_sign)->Name("ours/rsa2048_sign_sha256");
BENCHMARK(openssl_rsa_sign)->Name("openssl/rsa2048_sign_sha256");
BENCHMARK(layer_rsa_sign)->Name("ours/rsa2048_sign_sha256_layer_alone");
BENCHMARK(openssl_rsa_sign)->Name("openssl/rsa2048_sign_sha256_layer_alone");

BENCHMARK_MAIN();
