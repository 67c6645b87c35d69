// Decodes arbitrary octets as elliptic-curve points (all six curves) and as
// secret shares, and checks what decodes:
//   byte 0, bits 0-2: curve (0-5), bit 3: share mode, bit 4: arithmetic
//   path, bit 6: point text; the rest is the input.
// A decoded point must lie on the curve, re-encode and decode to itself in
// both forms, and a public point that passes the check must have order n.
// Shares are cut from the input in K equal parts and must decode without
// reading outside them.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ECurve.h"
#include "KEYSHARE.h"
#include "POINT.h"
#include "PointCode.h"

namespace {

const int kCurves[6] = {EC_CURVE_SECT163K1, EC_CURVE_SECP160R1, EC_CURVE_C2PNB163V1,
                        EC_CURVE_SECT233K1, EC_CURVE_SECT233R1, EC_CURVE_SECP224R1};

void check(bool ok) {
    if (!ok) abort();
}

bool samePoint(const EPOINT& a, const EPOINT& b) {
    uint8_t x1[ENUM_MAX_BYTES], x2[ENUM_MAX_BYTES];
    int n1 = ENUMToU8(x1, &a.x), n2 = ENUMToU8(x2, &b.x);
    if (n1 != n2 || memcmp(x1, x2, (size_t)n1) != 0) return false;
    n1 = ENUMToU8(x1, &a.y);
    n2 = ENUMToU8(x2, &b.y);
    return n1 == n2 && memcmp(x1, x2, (size_t)n1) == 0;
}

void fuzzPoint(const ECURVE& c, bool binary, const uint8_t* data, size_t size) {
    if (size > ENUM_MAX_BYTES) return;
    ENUM in;
    U8ToENUM(&in, data, (int32_t)size);
    EPOINT P;
    if (!c.Decompress(&c, &P, &in)) return;
    check((binary ? EBP_IsCurvePoint(&c, &P) : ENP_IsCurvePoint(&c, &P)) == 1);
    const int32_t saved = Point_Compress_Flag;
    for (int32_t flag : {0, 1}) {
        Point_Compress_Flag = flag;
        ENUM enc;
        c.Compress(&c, &enc, &P);
        EPOINT Q;
        check(c.Decompress(&c, &Q, &enc) == 1);
        check(samePoint(P, Q));
    }
    Point_Compress_Flag = saved;
    if (EC_CheckPublicPoint(&c, &P)) {
        EPOINT R;
        c.PointMul(&c, &R, &c.order, &P);
        check(EPOINT_IsInfinity(&R) == 1);
        // P + P and 2 P agree
        EPOINT D, M;
        ENUM two;
        U32ToENUM(&two, 2);
        c.PointAdd(&c, &D, &P, &P);
        c.PointMul(&c, &M, &two, &P);
        check(samePoint(D, M));
    }
}

void fuzzShares(const uint8_t* data, size_t size) {
    if (size < 1) return;
    const int32_t K = 1 + data[0] % 5;
    ++data;
    --size;
    const size_t part = size / (size_t)K;
    std::vector<std::vector<uint8_t>> copies(K);
    std::vector<SecretBuffer> shares(K);
    for (int32_t j = 0; j < K; ++j) {
        // a separate allocation per share, so that reads past one are seen
        copies[j].assign(data + j * part, data + (j + 1) * part);
        shares[j] = {copies[j].empty() ? nullptr : copies[j].data(), (int32_t)copies[j].size()};
    }
    std::vector<uint8_t> out(part / 2 + 1);
    SecretBuffer o = {out.data(), (int32_t)out.size()};
    int rc = E_KeyShare_Decode(shares.data(), K, &o);
    check(o.length >= 0 && o.length <= (int32_t)out.size());
    if (rc == 1) check(2 * (size_t)o.length <= part);
}

void fuzzText(const uint8_t* data, size_t size) {
    std::vector<char> text(data, data + size);
    text.push_back('\0');
    PT pt;
    int n = Pt_getStream(text.data(), &pt);
    check(n >= 0 && (size_t)n <= size);
    check(pt.x < 256 && pt.y < 256);
    char back[PT_STREAM_MAX];
    Pt_putStream(back, pt);
    PT again;
    Pt_getStream(back, &again);
    check(Pt_isSame(pt, again) == 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t sel = data[0];
    ++data;
    --size;
    if (sel & 0x40) {
        fuzzText(data, size);
        return 0;
    }
    if (sel & 0x08) {
        fuzzShares(data, size);
        return 0;
    }
    const int idx = (sel & 7) % 6;
    const int mode = 1 + ((sel >> 4) & 1);  // the fixed-limb paths (the slot path is too slow here)
    const int old = EC_SetArithmeticMode(mode);
    ECURVE c;
    EC_InitCurve(&c, kCurves[idx]);
    const bool binary = kCurves[idx] != EC_CURVE_SECP160R1 && kCurves[idx] != EC_CURVE_SECP224R1;
    fuzzPoint(c, binary, data, size);
    EC_SetArithmeticMode(old);
    return 0;
}
