// FIPS 186-2 random generators built on the G function (one SHA-1 compression)
// and the pool generator's ENUM_Random draws of XKEY and XSEED.
//
// A failed draw of the pool generator ends the call with 0 and wiped output;
// the generators never go on from a fallback value such as 1, which would
// make their output predictable.
#include "FIPS186.h"

#include <string.h>

#include "EN_Kernel.h"
#include "EN_Prime.h"
#include "RAND.h"
#include "SHA1.h"

using namespace enk;

namespace {

constexpr int kBlockBits = 160;
constexpr int kBlockBytes = 20;

// A 160-bit draw with the given flags; fails unless it has exactly 160 bits.
bool draw160(ENUM* x, int bottom) {
    if (ENUM_Random(x, kBlockBits, 1, bottom) != 1) return false;
    // Checking the exact length as well as the return code rejects a fallback value such as 1.
    return ENUM_GetFilledBitNum(x) == kBlockBits;
}

// v = v mod 2^160, normalised.
void cut160(ENUM* v) {
    // Keeping the low 160 bits is the reduction mod 2^160. The length is then recomputed because
    // the top words may have become zero, and zero must not carry a sign.
    ENUM_MaskBit(v, kBlockBits);
    v->length = nlen(v);
    if (v->length == 0) v->sign = 0;
}

// One block: XSEED drawn, x = G(XKEY + XSEED mod 2^160) (mod q when given),
// XKEY = XKEY + x + 1 mod 2^160.
bool oneBlock(ENUM* xkey, ENUM* xseed, ENUM* x, int bottom, const ENUM* q) {
    // A new XSEED is drawn for each block, so each block takes fresh pool output besides the
    // running key.
    if (!draw160(xseed, bottom)) return false;
    ENUM xval;
    EN_Add(&xval, xkey, xseed);
    cut160(&xval);
    uint8_t block[64];
    memset(block, 0, sizeof block);
    // Writes the value at a fixed 20 bytes; the other 44 bytes of the SHA-1 block stay zero from
    // the memset.
    ENUMToU82(block, &xval, kBlockBytes);
    uint8_t t[kBlockBytes];
    E_SHA1_G(t, block);
    U8ToENUM(x, t, kBlockBytes);
    if (q) EN_Mod(x, x, q);
    // The key advances by the x that was output, after any reduction mod q. If XKEY is 2^160 - 1
    // and x is 5, the sum is 2^160 + 5 and the new key is 5.
    EN_Add(xkey, xkey, x);
    EN_AddU32(xkey, xkey, 1);
    cut160(xkey);
    wipe(block, sizeof block);
    wipe(t, sizeof t);
    wipe(&xval, sizeof xval);
    return true;
}

// FIPS186 leaves the low bit of its draws free and the others set it. X9 and X9Keys also reduce x
// modulo a fresh 160-bit prime; X9Keys can hand out its internal values too.
enum class Member { FIPS186, X962, X9, X9Keys };

int byteGenerator(Member kind, uint8_t* out, int32_t len, uint8_t* xkeyOut, uint8_t* xseedOut, uint8_t* qOut) {
    if (len < 0 || (len > 0 && !out)) return 0;
    if (len == 0) return 1;
    const int bottom = kind == Member::FIPS186 ? 0 : 1;
    ENUM q, xkey, xseed, x;
    const ENUM* modq = nullptr;
    bool ok = true;
    if (kind == Member::X9 || kind == Member::X9Keys) {
        // The prime is made anew for each call, so even a short request pays for a prime search. A
        // failure clears ok, which skips the later draws and the block loop.
        ok = EN_GeneratePrimeRSA(&q, kBlockBits) == 1;
        modq = &q;
    }
    ok = ok && draw160(&xkey, bottom);
    if (ok && kind == Member::X9Keys) {
        // This is the starting key, copied before the first block changes it.
        if (xkeyOut) ENUMToU8(xkeyOut, &xkey);
        if (qOut) ENUMToU8(qOut, &q);
    }
    // Rounds up: 45 bytes need 3 blocks, and the last one supplies 5 bytes.
    const int32_t blocks = (len + kBlockBytes - 1) / kBlockBytes;
    int32_t seedPos = 0;
    for (int32_t b = 0; ok && b < blocks; ++b) {
        if (!oneBlock(&xkey, &xseed, &x, bottom, modq)) {
            ok = false;
            break;
        }
        // Seeds are packed one after another, so xseedOut needs 20 bytes for each block.
        if (kind == Member::X9Keys && xseedOut) seedPos += ENUMToU8(xseedOut + seedPos, &xseed);
        uint8_t v[kBlockBytes];
        // X9Keys outputs the key after its update; the other kinds output x.
        ENUMToU82(v, kind == Member::X9Keys ? &xkey : &x, kBlockBytes);
        int32_t take = len - b * kBlockBytes;
        if (take > kBlockBytes) take = kBlockBytes;
        memcpy(out + b * kBlockBytes, v, (size_t)take);
        wipe(v, sizeof v);
    }
    // Blocks already written are cleared too, so a failed call leaves no partial output.
    if (!ok) memset(out, 0, (size_t)len);
    wipe(&xkey, sizeof xkey);
    wipe(&xseed, sizeof xseed);
    wipe(&x, sizeof x);
    return ok ? 1 : 0;
}

int bigGenerator(Member kind, ENUM* out, int32_t bits, int top, int bottom) {
    if (!out) return 0;
    if (bits <= 0 || bits > ENUM_MAX_BITS) {
        setZero(out, 0);
        return 0;
    }
    const int32_t nbytes = (bits + 7) / 8;
    uint8_t buf[ENUM_MAX_BYTES];
    int ok = kind == Member::X962 ? E_X962RandomBytes(buf, nbytes) : E_X9RandomBytes(buf, nbytes);
    if (!ok) {
        setZero(out, 0);
        wipe(buf, (size_t)nbytes);
        return 0;
    }
    const int r = (bits - 1) % 8;
    // buf[0] is the most significant byte and r the place of the top bit in it. For 12 bits, two
    // bytes are drawn, r = 3, the mask is 0x0F and the top flag sets 0x08.
    buf[0] &= (uint8_t)(0xFFu >> (7 - r));
    if (top) buf[0] |= (uint8_t)(1u << r);
    if (bottom) buf[nbytes - 1] |= 1;
    U8ToENUM(out, buf, nbytes);
    wipe(buf, (size_t)nbytes);
    return 1;
}

}  // namespace

extern "C" {

int E_FIPS186RandomBytes(uint8_t* out, int32_t len) {
    return byteGenerator(Member::FIPS186, out, len, nullptr, nullptr, nullptr);
}

int E_SHA1_Random(uint8_t* out, int32_t len) {
    return E_FIPS186RandomBytes(out, len);
}

int E_X962RandomBytes(uint8_t* out, int32_t len) {
    return byteGenerator(Member::X962, out, len, nullptr, nullptr, nullptr);
}

int E_X9RandomBytes(uint8_t* out, int32_t len) {
    return byteGenerator(Member::X9, out, len, nullptr, nullptr, nullptr);
}

int E_X9RandomBytes2(uint8_t* out, int32_t len, uint8_t* xkeyOut, uint8_t* xseedOut, uint8_t* qOut) {
    return byteGenerator(Member::X9Keys, out, len, xkeyOut, xseedOut, qOut);
}

// Fills outs with count values from 1 to q - 1. One XKEY runs through all of them, so each value
// depends on the state left by those before it.
int ENUM_X962Random(ENUM* outs, int32_t count, const ENUM* q) {
    if (count < 0 || (count > 0 && (!outs || !q))) return 0;
    if (count == 0) return 1;
    ENUM qm1;
    // q must be at least 2, because q - 1 is used as a modulus below and cannot be zero.
    bool ok = nlen(q) > 0 && !q->sign && EN_SubU32(&qm1, q, 1) == 1 && nlen(&qm1) > 0;
    const int32_t L = (ENUM_GetFilledBitNum(q) + 7) / 8 * 8;
    // Enough 160-bit blocks to cover q rounded up to whole bytes: a 192-bit q takes 2 blocks, so
    // 320 bits are reduced.
    const int32_t blocks = (L + kBlockBits - 1) / kBlockBits;
    ENUM xkey, xseed, x, acc;
    ok = ok && draw160(&xkey, 1);
    for (int32_t k = 0; ok && k < count; ++k) {
        setZero(&acc, 0);
        for (int32_t b = 0; ok && b < blocks; ++b) {
            ok = oneBlock(&xkey, &xseed, &x, 1, nullptr);
            // Blocks are joined with the first one highest, by shifting the sum up 160 bits before
            // adding the next.
            if (ok) ok = ENUM_LShift(&acc, &acc, kBlockBits) == 1 && EN_Add(&acc, &acc, &x) == 1;
        }
        // The remainder lies in 0 to q - 2, and adding 1 moves it to 1 to q - 1, so zero cannot
        // come out.
        if (ok) ok = EN_Mod(&outs[k], &acc, &qm1) == 1 && EN_AddU32(&outs[k], &outs[k], 1) == 1;
    }
    // One failure clears the whole array, including values already finished.
    if (!ok)
        for (int32_t k = 0; k < count; ++k) setZero(&outs[k], 0);
    wipe(&xkey, sizeof xkey);
    wipe(&xseed, sizeof xseed);
    wipe(&x, sizeof x);
    wipe(&acc, sizeof acc);
    return ok ? 1 : 0;
}

int ENUM_X962_Random(ENUM* out, int32_t bits, int top, int bottom) {
    return bigGenerator(Member::X962, out, bits, top, bottom);
}

int ENUM_X9_Random(ENUM* out, int32_t bits, int top, int bottom) {
    return bigGenerator(Member::X9, out, bits, top, bottom);
}

}  // extern "C"
