// Share encoder and decoder of the threshold secret sharing.
#include "SECRETSHARE.h"

#include <stdlib.h>
#include <string.h>

#include "LAGRANGE.h"
#include "RAND.h"
#include "SecureWipe.h"

namespace {

using qx_mem::wipe;

// Draws that may be spent on finding the x values of one secret octet before
// the generator is taken to be broken (N = 64 needs about 300).
const int kMaxDraws = 1 << 16;

// A null data pointer is accepted only together with length 0, so an empty secret or output
// passes.
bool validBuffer(const SecretBuffer* b) { return b && b->length >= 0 && (b->data || b->length == 0); }

bool validCounts(int32_t N, int32_t K) { return N >= 1 && N <= SECRET_MAX_SHARES && K >= 1 && K <= N; }

bool hasBuffers(const SecretContext* ctx) { return ctx->staging && ctx->staged && ctx->written; }

// Reads the next point of a share from *pos, skipping filler pairs (x = 0).
// false when the share has no complete pair left.
bool readPoint(const SecretBuffer* share, int32_t* pos, PT* pt) {
    // The position moves by whole pairs, so the test for x = 0 never lands on a y octet. With
    // octets 0, 0, 5, 9 and *pos = 0, the point is (5, 9) and *pos becomes 4.
    int32_t p = *pos;
    while (p < share->length && share->data[p] == 0) p += 2;
    if (p + 1 >= share->length) {
        *pos = share->length;
        return false;
    }
    Pt_putGF256(pt, share->data[p], share->data[p + 1]);
    *pos = p + 2;
    return true;
}

// The number of points in a share, or -1 when it ends inside a pair.
int32_t countPoints(const SecretBuffer* share) {
    int32_t n = 0;
    for (int32_t p = 0; p < share->length; p += 2) {
        // The check comes before the filler test, so an odd length gives -1 even when the lone
        // last octet is 0.
        if (p + 1 >= share->length) return -1;
        if (share->data[p] != 0) ++n;
    }
    return n;
}

}  // namespace

extern "C" {

void Secret_init(SecretContext* ctx, int32_t N, int32_t K) {
    ctx->shareCount = N;
    ctx->threshold = K;
    ctx->stagingSize = SECRET_STAGING_SIZE;
    ctx->staging = nullptr;
    ctx->staged = nullptr;
    ctx->written = nullptr;
}

int Secret_createBuffers(SecretContext* ctx) {
    const int32_t N = ctx->shareCount;
    if (N < 1 || N > SECRET_MAX_SHARES || ctx->stagingSize < 2) return 0;
    ctx->staging = (uint8_t**)calloc((size_t)N, sizeof(uint8_t*));
    ctx->staged = (int32_t*)calloc((size_t)N, sizeof(int32_t));
    ctx->written = (int32_t*)calloc((size_t)N, sizeof(int32_t));
    bool ok = hasBuffers(ctx);
    for (int32_t i = 0; ok && i < N; ++i) {
        ctx->staging[i] = (uint8_t*)calloc((size_t)ctx->stagingSize, 1);
        ok = ctx->staging[i] != nullptr;
    }
    if (!ok) Secret_deleteBuffers(ctx);
    return ok ? 1 : 0;
}

// Also cleans up after a partly failed Secret_createBuffers: calloc left the unfilled entries
// null, and free accepts null. shareCount and stagingSize must still hold the values used for the
// allocation, as they bound the loop and the wipe.
void Secret_deleteBuffers(SecretContext* ctx) {
    if (ctx->staging) {
        for (int32_t i = 0; i < ctx->shareCount && i < SECRET_MAX_SHARES; ++i) {
            if (ctx->staging[i]) {
                wipe(ctx->staging[i], (size_t)ctx->stagingSize);
                free(ctx->staging[i]);
            }
        }
        free(ctx->staging);
    }
    free(ctx->staged);
    free(ctx->written);
    ctx->staging = nullptr;
    ctx->staged = nullptr;
    ctx->written = nullptr;
}

int Secret_keyUsed(const GF256* values, int32_t i, GF256 v) {
    // The bound is inclusive. Secret_createKeys passes i - 1, so for the first share the loop does
    // not run and no unset entry is read.
    for (int32_t j = 0; j <= i; ++j)
        if (values[j] == v) return 1;
    return 0;
}

// Works share by share and stops at the first output that is too small. Shares before it are then
// already copied and their counts advanced, while the later ones stay staged.
int Secret_flush(SecretContext* ctx, SecretBuffer* outputs) {
    if (!hasBuffers(ctx)) return 0;
    for (int32_t i = 0; i < ctx->shareCount; ++i) {
        const int32_t n = ctx->staged[i];
        if (n == 0) continue;
        // The sum is formed in 64 bits so that it cannot overflow before the comparison with the
        // capacity.
        if (!validBuffer(&outputs[i]) || (int64_t)ctx->written[i] + n > outputs[i].length) return 0;
        memcpy(outputs[i].data + ctx->written[i], ctx->staging[i], (size_t)n);
        ctx->written[i] += n;
        wipe(ctx->staging[i], (size_t)n);
        ctx->staged[i] = 0;
    }
    return 1;
}

int Secret_createKeys(SecretContext* ctx, SecretBuffer* outputs, const POLY* P) {
    (void)outputs;
    const int32_t N = ctx->shareCount;
    if (!hasBuffers(ctx) || N < 1 || N > SECRET_MAX_SHARES) return 0;
    GF256 xs[SECRET_MAX_SHARES];
    uint8_t pool[2 * SECRET_MAX_SHARES];
    const int32_t poolSize = 2 * N;
    // Starting at the end of the pool makes the first draw fill it; later refills happen only when
    // rejected duplicates have used up the 2 N octets.
    int32_t pos = poolSize;
    int draws = 0;
    int ok = 1;
    for (int32_t i = 0; i < N && ok; ++i) {
        GF256 x;
        do {
            if (pos == poolSize) {
                memset(pool, 0, sizeof pool);
                if (E_GetRandBytes(pool, poolSize) != 0) {
                    ok = 0;
                    break;
                }
                pos = 0;
            }
            // Clearing the top bit and setting the lowest maps four octet values to each odd x, so
            // all 64 are equally likely: 0x46, 0x47, 0xC6 and 0xC7 all give 71. x is never 0,
            // which the reader would skip as filler.
            x = (GF256)((pool[pos++] & 0x7f) | 1);
            if (++draws > kMaxDraws) {
                ok = 0;
                break;
            }
        } while (Secret_keyUsed(xs, i - 1, x));
        if (!ok) break;
        xs[i] = x;
        // Room for the whole pair is checked first, so a pair is never split between two flushes.
        // A failure here or in a draw leaves earlier shares one pair ahead of later ones, so the
        // encoding cannot be continued after a 0.
        if (ctx->staged[i] + 2 > ctx->stagingSize) {
            ok = 0;
            break;
        }
        ctx->staging[i][ctx->staged[i]++] = (uint8_t)x;
        ctx->staging[i][ctx->staged[i]++] = (uint8_t)Poly_getAt(P, x);
    }
    wipe(pool, sizeof pool);
    return ok;
}

int Secret_encodeCh(SecretContext* ctx, uint8_t s, SecretBuffer* outputs) {
    const int32_t K = ctx->threshold;
    if (!validCounts(ctx->shareCount, K) || !hasBuffers(ctx)) return 0;
    POLY P;
    Poly_putDegree(&P, K - 1);
    uint8_t r[SECRET_MAX_SHARES];
    memset(r, 0, sizeof r);
    // With K = 1 no random octets are needed: the polynomial is the constant s, and every share
    // carries s itself as y.
    if (K > 1 && E_GetRandBytes(r, K - 1) != 0) return 0;
    P.coefficients[0] = s;
    for (int32_t i = 1; i < K; ++i) P.coefficients[i] = (GF256)((r[i - 1] & 0x7f) | 1);
    Poly_reduce(&P);
    int ok = Secret_createKeys(ctx, outputs, &P);
    wipe(r, sizeof r);
    wipe(P.coefficients, sizeof(GF256) * (size_t)K);
    if (!ok) return 0;
    // All shares grow by two octets per call, so they fill up together and one full buffer means a
    // flush of all. With 4096 octets this happens after every 2048 secret octets; Secret_encode
    // flushes the remainder.
    for (int32_t i = 0; i < ctx->shareCount; ++i)
        if (ctx->staged[i] >= ctx->stagingSize) return Secret_flush(ctx, outputs);
    return 1;
}

int Secret_encode(SecretContext* ctx, const SecretBuffer* secret, SecretBuffer* outputs) {
    const int32_t N = ctx->shareCount;
    if (!validCounts(N, ctx->threshold) || !validBuffer(secret) || !outputs) return 0;
    // Computed in 64 bits, since doubling a length of 2^30 or more would overflow int32_t.
    const int64_t need = 2 * (int64_t)secret->length;
    for (int32_t i = 0; i < N; ++i)
        if (!validBuffer(&outputs[i]) || outputs[i].length < need) return 0;
    if (!Secret_createBuffers(ctx)) return 0;
    int ok = 1;
    for (int32_t i = 0; i < secret->length && ok; ++i) ok = Secret_encodeCh(ctx, secret->data[i], outputs);
    if (ok) ok = Secret_flush(ctx, outputs);
    // Lengths are replaced only after the last flush, because Secret_flush reads them as
    // capacities. On failure they keep the capacity, though some data may already have been
    // written.
    if (ok)
        for (int32_t i = 0; i < N; ++i) outputs[i].length = ctx->written[i];
    Secret_deleteBuffers(ctx);
    return ok;
}

int Secret_decodeCh(SecretContext* ctx, SecretBuffer* output, const PT* points) {
    const int32_t K = ctx->threshold;
    if (K < 1 || K > SECRET_MAX_SHARES) return 0;
    POINTSET set;  // only the first K points are used
    set.count = 0;
    for (int32_t j = 0; j < K; ++j) set.points[set.count++] = points[j];
    int ok = 0;
    // Interpolation divides by differences of x values, so two equal ones must be refused before
    // the fit.
    if (Lagrange_uniquePoints(&set) && validBuffer(output) && output->length >= 1) {
        output->data[0] = (uint8_t)Lagrange_fitGF256(&set, 0);
        output->length = 1;
        ok = 1;
    }
    wipe(set.points, sizeof(PT) * (size_t)K);
    return ok;
}

int Secret_decode(SecretContext* ctx, const SecretBuffer* shares, SecretBuffer* output) {
    const int32_t K = ctx->threshold;
    if (K < 1 || K > SECRET_MAX_SHARES || !shares || !validBuffer(output)) return 0;
    const int32_t capacity = output->length;
    // every share must hold whole pairs, and all the same number of points
    int32_t points = -1;
    for (int32_t j = 0; j < K; ++j) {
        // Points are compared, not lengths, so shares may contain different amounts of filler: 0,
        // 0, 5, 9 and 7, 3 both hold one point.
        int32_t n = validBuffer(&shares[j]) ? countPoints(&shares[j]) : -1;
        if (n < 0 || (points >= 0 && n != points)) {
            output->length = 0;
            return 0;
        }
        points = n;
    }
    int32_t pos[SECRET_MAX_SHARES] = {0};
    PT pts[SECRET_MAX_SHARES];
    int32_t written = 0;
    int ok = 1;
    for (;;) {
        if (pos[0] >= shares[0].length) break;
        bool complete = true;
        for (int32_t j = 0; j < K && complete; ++j) complete = readPoint(&shares[j], &pos[j], &pts[j]);
        // This is a normal end, reached when only filler remains in the first share; the equal
        // counts mean that the others have no points left either.
        if (!complete) break;
        SecretBuffer room = {output->data + written, capacity - written};
        if (!Secret_decodeCh(ctx, &room, pts)) {
            ok = 0;
            break;
        }
        ++written;
    }
    wipe(pts, sizeof pts);
    // Set on failure too: it then tells how many octets were recovered before the one that failed.
    output->length = written;
    return ok;
}

}  // extern "C"
