// ECDSA signing and verification and ECDH on the engine's curves, beside
// OpenSSL's EC_KEY / ECDSA_do_sign / ECDSA_do_verify / ECDH_compute_key with
// the same private key and the same digest.
#include <benchmark/benchmark.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/ecdh.h>
#include <openssl/ecdsa.h>
#include <openssl/obj_mac.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ECDH.h"
#include "ECDSA.h"
#include "ECurve.h"

namespace {

// The curve table drives the whole program: registerAll adds a signing and a verification pair for
// each entry, and an ECDH pair where ecdh is set. Each benchmark body first builds Keys, which has
// our engine generate a key and hands OpenSSL the same private scalar, then times one operation in
// its loop. Key generation, and the signature that the verification rows check, stay outside the
// timing. number and nid must name the same curve, or the two sides would do different work.
struct Curve {
    const char* name;
    int number;
    int nid;
    bool ecdh;
};

// Six curves, three of them with ECDH, give 6 * 4 + 3 * 2 = 30 rows.
const Curve kCurves[] = {
    {"secp224r1", EC_CURVE_SECP224R1, NID_secp224r1, false},
    {"sect233k1", EC_CURVE_SECT233K1, NID_sect233k1, false},
    {"sect233r1", EC_CURVE_SECT233R1, NID_sect233r1, false},
    {"secp160r1", EC_CURVE_SECP160R1, NID_secp160r1, true},
    {"sect163k1", EC_CURVE_SECT163K1, NID_sect163k1, true},
    {"c2pnb163v1", EC_CURVE_C2PNB163V1, NID_X9_62_c2pnb163v1, true},
};

// Fixed bytes, cut to 8 bits by the cast: 0x3c, 0x97, 0xf2, then 60 + 273 = 333, which wraps to
// 0x4d. At 256 bits the digest is longer than the order of any curve in the table, so ECDSA uses
// only its leading bits.
std::vector<uint8_t> digest() {
    std::vector<uint8_t> d(32);
    for (size_t i = 0; i < d.size(); ++i) d[i] = (uint8_t)(0x3c + 91 * i);
    return d;
}

// Our key pair and the same key as an OpenSSL EC_KEY.
struct Keys {
    ECURVE curve;
    ECKEY ours;
    EC_KEY* ossl = nullptr;

    explicit Keys(const Curve& c) {
        EC_InitCurve(&curve, c.number);
        E_ECDSA_GenerateKeyPair(&curve, &ours);
        ossl = EC_KEY_new_by_curve_name(c.nid);
        // 64 bytes is ample: the largest scalar here, on the 233-bit curves, takes 30.
        uint8_t buf[64];
        int n = ENUMToU8(buf, &ours.d);
        BIGNUM* d = BN_bin2bn(buf, n, nullptr);
        const EC_GROUP* g = EC_KEY_get0_group(ossl);
        EC_POINT* q = EC_POINT_new(g);
        // With no second point this computes q = d * G, so OpenSSL derives the public key itself
        // and our point encoding need not be converted.
        EC_POINT_mul(g, q, d, nullptr, nullptr, nullptr);
        EC_KEY_set_private_key(ossl, d);
        EC_KEY_set_public_key(ossl, q);
        // The EC_KEY setters copied the point and the scalar, so both temporaries are released
        // here; g is only borrowed from ossl.
        EC_POINT_free(q);
        BN_clear_free(d);
    }
    // The struct owns ossl and is used only as a local that is never copied, so the key is freed
    // once.
    ~Keys() { EC_KEY_free(ossl); }
};

void oursSign(benchmark::State& st, const Curve& c) {
    Keys k(c);
    const auto d0 = digest();
    ENUM r, s;
    for (auto _ : st) {
        // A new copy gives every signature the same input even if the call writes to its buffer;
        // copying 32 bytes is part of the measured time.
        auto d = d0;
        E_ECDSA_Sign(&k.curve, &k.ours.d, &r, &s, d.data(), (int32_t)d.size());
        benchmark::DoNotOptimize(s);
    }
}

void opensslSign(benchmark::State& st, const Curve& c) {
    Keys k(c);
    const auto d = digest();
    for (auto _ : st) {
        ECDSA_SIG* sig = ECDSA_do_sign(d.data(), (int)d.size(), k.ossl);
        benchmark::DoNotOptimize(sig);
        // ECDSA_do_sign allocates a signature per call, so allocating and freeing it count in this
        // row.
        ECDSA_SIG_free(sig);
    }
}

void oursVerify(benchmark::State& st, const Curve& c) {
    Keys k(c);
    const auto d0 = digest();
    ENUM r, s;
    auto d = d0;
    E_ECDSA_Sign(&k.curve, &k.ours.d, &r, &s, d.data(), (int32_t)d.size());
    ECKEY pub;
    // Only the encoded public point is passed on; verification needs no private scalar.
    ENUM_Dump(&pub.encoded, &k.ours.encoded);
    for (auto _ : st) {
        d = d0;
        int ok = E_ECDSA_Verify(&k.curve, &pub, d.data(), (int32_t)d.size(), &r, &s);
        // SkipWithError marks this row as failed and lets the other rows run.
        if (ok != 1) st.SkipWithError("verification failed");
    }
}

void opensslVerify(benchmark::State& st, const Curve& c) {
    Keys k(c);
    const auto d = digest();
    ECDSA_SIG* sig = ECDSA_do_sign(d.data(), (int)d.size(), k.ossl);
    // verify against a key holding only the public point, as a verifier has
    EC_KEY* pub = EC_KEY_new_by_curve_name(c.nid);
    EC_KEY_set_public_key(pub, EC_KEY_get0_public_key(k.ossl));
    for (auto _ : st) {
        int ok = ECDSA_do_verify(d.data(), (int)d.size(), sig, pub);
        // ECDSA_do_verify returns 0 for a wrong signature and -1 for an error, so only 1 counts as
        // success.
        if (ok != 1) st.SkipWithError("verification failed");
    }
    EC_KEY_free(pub);
    ECDSA_SIG_free(sig);
}

void oursDerive(benchmark::State& st, const Curve& c) {
    // Two key pairs on one curve: a supplies the private scalar and b the public point.
    Keys a(c), b(c);
    ECKEY peer;
    ENUM_Dump(&peer.encoded, &b.ours.encoded);
    EPOINT out;
    for (auto _ : st) {
        if (E_ECDH_GenerateSharedKey(&a.curve, &a.ours.d, &peer, &out) != 1) st.SkipWithError("derive failed");
    }
}

void opensslDerive(benchmark::State& st, const Curve& c) {
    Keys a(c), b(c);
    // The flag makes OpenSSL multiply by the cofactor as well. That is extra work on sect163k1 and
    // c2pnb163v1, whose cofactor is 2, and changes nothing on secp160r1, where it is 1.
    EC_KEY_set_flags(a.ossl, EC_FLAG_COFACTOR_ECDH);
    uint8_t secret[64];
    for (auto _ : st) {
        // Without a KDF the result is the raw x coordinate, 20 or 21 bytes on these curves, and n
        // is its length.
        int n = ECDH_compute_key(secret, sizeof secret, EC_KEY_get0_public_key(b.ossl), a.ossl, nullptr);
        if (n <= 0) st.SkipWithError("derive failed");
    }
}

int registerAll() {
    for (const Curve& c : kCurves) {
        const std::string n = c.name;
        // The lambda runs after registerAll has returned, so it holds its own copy of the curve
        // entry.
        benchmark::RegisterBenchmark(("ours/ecdsa_sign/" + n).c_str(), [c](benchmark::State& st) { oursSign(st, c); })
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("openssl/ecdsa_sign/" + n).c_str(),
                                     [c](benchmark::State& st) { opensslSign(st, c); })
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("ours/ecdsa_verify/" + n).c_str(),
                                     [c](benchmark::State& st) { oursVerify(st, c); })
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("openssl/ecdsa_verify/" + n).c_str(),
                                     [c](benchmark::State& st) { opensslVerify(st, c); })
            ->Unit(benchmark::kMicrosecond);
        if (c.ecdh) {
            benchmark::RegisterBenchmark(("ours/ecdh/" + n).c_str(), [c](benchmark::State& st) { oursDerive(st, c); })
                ->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark(("openssl/ecdh/" + n).c_str(),
                                         [c](benchmark::State& st) { opensslDerive(st, c); })
                ->Unit(benchmark::kMicrosecond);
        }
    }
    return 0;
}

const int kRegistered = registerAll();

}  // namespace
BENCHMARK_MAIN();
