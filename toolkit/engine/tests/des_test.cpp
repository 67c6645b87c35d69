// DES and triple DES: published vectors, the mode template's edge cases and
// the openssl command line as a peer.
#include <gtest/gtest.h>

#include <cstring>

#include "CaseName.h"
#include "Cipher8TestUtil.h"
#include "DES.h"
#include "DES3.h"
#include "DES3_CBC.h"
#include "DES3_CFB.h"
#include "DES3_ECB.h"
#include "DES_CBC.h"
#include "DES_CFB.h"
#include "DES_ECB.h"
#include "DES_OFB.h"

using c8test::Bytes;
using c8test::ModeFn;
using c8test::ModePair;
using qxtest::fromHex;
using qxtest::testBytes;

namespace {

// A DES or triple-DES key set up from raw bytes (8, 16 = K1||K2||K1, or 24).
struct Keyed {
    // Selects which of the two schedules below is in use; the other one stays zeroed and no mode
    // function ever receives it.
    bool triple = false;
    E_DES_KEY des{};
    E_DES3_KEY des3{};
    // Result of key setup, 1 for success and -2 for a weak key in the tests below. The constructor
    // does not check it, so each test has to look at rc before it relies on the schedule.
    int rc = 0;

    // The key length alone picks the cipher: 8 bytes give single DES, anything else takes the
    // triple path, which needs 24 bytes after the expansion below.
    explicit Keyed(const Bytes& key) {
        if (key.size() == 8) {
            rc = E_DES_GenerateKey(&des, key.data());
        } else {
            triple = true;
            Bytes k = key;
            // The copied range comes from key and not from k, because a vector must not be given
            // iterators into itself on insert. A 16-byte K1||K2 thus becomes the 24 bytes
            // K1||K2||K1.
            if (k.size() == 16) k.insert(k.end(), key.begin(), key.begin() + 8);
            rc = E_DES3_GenerateKey(&des3, k.data());
        }
    }

    // Wraps the mode functions in one common signature so that a test can be written once for
    // every mode. The lambdas hold pointers to the schedules inside this object, so the Keyed must
    // outlive the returned pair and must not move. Segment is in bytes and is used by CFB and OFB
    // alone.
    ModePair mode(const std::string& m, int32_t seg = 8) const {
        const E_DES_KEY* d = &des;
        const E_DES3_KEY* t = &des3;
        if (m == "ECB") {
            // ECB has no chaining value, so the lambdas leave the IV argument unnamed and callers
            // may pass null.
            if (triple)
                return {[t](uint8_t* o, const uint8_t* i, int32_t n, uint8_t*) { E_DES3_ECB_Encrypt(t, o, i, n); },
                        [t](uint8_t* o, const uint8_t* i, int32_t n, uint8_t*) { E_DES3_ECB_Decrypt(t, o, i, n); }};
            return {[d](uint8_t* o, const uint8_t* i, int32_t n, uint8_t*) { E_DES_ECB_Encrypt(d, o, i, n); },
                    [d](uint8_t* o, const uint8_t* i, int32_t n, uint8_t*) { E_DES_ECB_Decrypt(d, o, i, n); }};
        }
        if (m == "CBC") {
            if (triple)
                return {[t](uint8_t* o, const uint8_t* i, int32_t n, uint8_t* v) { E_DES3_CBC_Encrypt(t, o, i, n, v); },
                        [t](uint8_t* o, const uint8_t* i, int32_t n, uint8_t* v) { E_DES3_CBC_Decrypt(t, o, i, n, v); }};
            return {[d](uint8_t* o, const uint8_t* i, int32_t n, uint8_t* v) { E_DES_CBC_Encrypt(d, o, i, n, v); },
                    [d](uint8_t* o, const uint8_t* i, int32_t n, uint8_t* v) { E_DES_CBC_Decrypt(d, o, i, n, v); }};
        }
        if (m == "CFB") {
            if (triple)
                return {[t, seg](uint8_t* o, const uint8_t* i, int32_t n, uint8_t* v) { E_DES3_CFB_Encrypt(t, o, i, n, v, seg); },
                        [t, seg](uint8_t* o, const uint8_t* i, int32_t n, uint8_t* v) { E_DES3_CFB_Decrypt(t, o, i, n, v, seg); }};
            return {[d, seg](uint8_t* o, const uint8_t* i, int32_t n, uint8_t* v) { E_DES_CFB_Encrypt(d, o, i, n, v, seg); },
                    [d, seg](uint8_t* o, const uint8_t* i, int32_t n, uint8_t* v) { E_DES_CFB_Decrypt(d, o, i, n, v, seg); }};
        }
        // OFB exists here for single DES only; asking for it with a triple key falls through to
        // the failure below.
        if (m == "OFB" && !triple)
            return {[d, seg](uint8_t* o, const uint8_t* i, int32_t n, uint8_t* v) { E_DES_OFB_Encrypt(d, o, i, n, v, seg); },
                    [d, seg](uint8_t* o, const uint8_t* i, int32_t n, uint8_t* v) { E_DES_OFB_Decrypt(d, o, i, n, v, seg); }};
        // ADD_FAILURE records the error but does not leave the function, so a value-initialised
        // pair still has to be returned.
        ADD_FAILURE() << "no mode " << m;
        return {};
    }
};

// Completes a plaintext to whole blocks in the way the record names; any other padding name
// returns it unchanged. Both schemes add at least one byte, so an 8-byte input grows to 16.
Bytes padded(const Bytes& p, const std::string& padding) {
    Bytes r = p;
    if (padding == "pkcs7") {
        // The count runs from 1 to 8 and is also the value of each added byte: 13 bytes give k = 3
        // and three bytes of 03, 16 bytes give k = 8.
        size_t k = 8 - p.size() % 8;
        r.insert(r.end(), k, (uint8_t)k);
    } else if (padding == "one-and-zeros") {
        // The marker byte goes in first, then zeros up to the boundary: 5 bytes gain 80 00 00, and
        // a full block gains 80 and seven zeros.
        r.push_back(0x80);
        while (r.size() % 8) r.push_back(0);
    }
    return r;
}

// Looks at each 8-byte part on its own, since one weak part is enough for triple-DES setup to
// fail. A two-key value needs no third look because its K3 is K1 again.
bool anyWeakPart(const Bytes& key) {
    for (size_t i = 0; i + 8 <= key.size(); i += 8)
        if (IsWeakKey(key.data() + i)) return true;
    return false;
}

}  // namespace

// Every record of des.txt, both directions, in separate buffers, in place and
// split over two calls.
TEST(DesVectors, AllRecords) {
    auto all = qxtest::loadVectors("des.txt");
    // Pins the record count, so a truncated or partly parsed file cannot pass with fewer checks.
    ASSERT_EQ(all.size(), 394u);
    int checked = 0, weak = 0;
    for (const auto& rec : all) {
        SCOPED_TRACE(rec.str("id"));
        Bytes key = rec.bytes("key");
        // Setup runs before the weak-key test because the refusal code it leaves in rc is what a
        // weak record is checked for.
        Keyed k(key);
        if (anyWeakPart(key)) {
            // The record must carry the flag as well; otherwise a false hit in IsWeakKey would
            // skip a good vector without notice.
            EXPECT_TRUE(rec.has("des_weak_key"));
            EXPECT_EQ(k.rc, -2);
            weak++;
            continue;
        }
        ASSERT_EQ(k.rc, 1);
        std::string mode = rec.str("mode");
        // Segment counts bytes; a record without one uses the full 8-byte block.
        int32_t seg = rec.has("segment") ? (int32_t)rec.num("segment") : 8;
        ModePair mp = k.mode(mode, seg);
        Bytes pt = padded(rec.bytes("plaintext"), rec.str("padding"));
        Bytes ct = rec.bytes("ciphertext");
        // From here on both buffers are cut and indexed with the same offsets, so a length
        // mismatch has to stop the test.
        ASSERT_EQ(pt.size(), ct.size());
        Bytes iv0 = rec.bytes("iv");
        // An empty IV is what makes the direct calls further down pass null, and it lets the
        // register comparisons hold trivially for ECB.
        if (mode == "ECB") iv0.clear();

        // CFB and OFB process whole segments only: a published stream whose
        // length is not a multiple of the segment is checked on its whole
        // segments, the tail must stay untouched, and the tail's keystream is
        // E(register) taken from the IV buffer the call left behind.
        size_t whole = ct.size();
        // Integer division rounds down to whole segments: 20 bytes with segment 8 give 16, while
        // segment 1 keeps all 20.
        if (mode == "CFB" || mode == "OFB") whole = ct.size() / (size_t)seg * (size_t)seg;
        Bytes ctWhole(ct.begin(), ct.begin() + whole), ptWhole(pt.begin(), pt.begin() + whole);

        Bytes iv = iv0;
        EXPECT_EQ(c8test::hex(c8test::run(mp.enc, pt, iv, whole)), c8test::hex(ctWhole));
        // The call has advanced iv in place. This copy is the register after the last whole
        // segment, needed for the decryption check, the tail and the split run.
        Bytes ivEnc = iv;
        iv = iv0;
        EXPECT_EQ(c8test::hex(c8test::run(mp.dec, ct, iv, whole)), c8test::hex(ptWhole));
        EXPECT_EQ(iv, ivEnc) << "both directions end with the same register";
        if (whole < ct.size()) {
            ModePair ecb = k.mode("ECB");
            Bytes none;
            Bytes ks = c8test::run(ecb.enc, ivEnc, none, 8);
            // The tail is shorter than one segment, so the 8 keystream bytes are enough. With 20
            // bytes and segment 8, bytes 16 to 19 use ks[0] to ks[3].
            for (size_t i = whole; i < ct.size(); i++) EXPECT_EQ(ct[i], (uint8_t)(pt[i] ^ ks[i - whole])) << i;
            // Both streams are trimmed so that the in-place and split checks below cover only
            // bytes the mode functions really write.
            pt = ptWhole;
            ct = ctWhole;
        }
        // CBC leaves the last ciphertext block in the IV buffer. The emptiness test guards
        // ct.end() - 8, which would otherwise point before the start.
        if (mode == "CBC" && !ct.empty()) {
            EXPECT_EQ(iv, Bytes(ct.end() - 8, ct.end()));
        }

        // Every run overwrites the IV buffer, so the starting value is restored before each one.
        iv = iv0;
        EXPECT_EQ(c8test::runInPlace(mp.enc, pt, iv, ct.size()), ct);
        iv = iv0;
        EXPECT_EQ(c8test::runInPlace(mp.dec, ct, iv, pt.size()), pt);

        // Two calls split at a whole block (and segment) boundary.
        if (ct.size() >= 16) {
            // The cut is a multiple of 8 near the middle: 16 bytes split as 8 and 8, 40 bytes as
            // 16 and 24. The size guard above keeps both parts non-empty.
            size_t cut = (ct.size() / 16) * 8;
            Bytes out(ct.size());
            iv = iv0;
            mp.enc(out.data(), pt.data(), (int32_t)cut, iv.empty() ? nullptr : iv.data());
            // The second call gets nothing from the first but the IV buffer, so equality with the
            // one-call result proves that the buffer holds the whole chaining state.
            mp.enc(out.data() + cut, pt.data() + cut, (int32_t)(pt.size() - cut), iv.empty() ? nullptr : iv.data());
            EXPECT_EQ(out, ct);
            EXPECT_EQ(iv, ivEnc);
            iv = iv0;
            mp.dec(out.data(), ct.data(), (int32_t)cut, iv.empty() ? nullptr : iv.data());
            mp.dec(out.data() + cut, ct.data() + cut, (int32_t)(ct.size() - cut), iv.empty() ? nullptr : iv.data());
            EXPECT_EQ(out, pt);
        }
        checked++;
    }
    // Exactly one record is expected to be refused; more would mean that good vectors were being
    // skipped.
    EXPECT_EQ(weak, 1);
    EXPECT_EQ(checked + weak, 394);
}

// The one-block functions on the words of the ECB records' first block.
TEST(DesVectors, OneBlockFunctions) {
    auto recs = qxtest::selectVectors(qxtest::loadVectors("des.txt"), {{"mode", "ECB"}});
    ASSERT_FALSE(recs.empty());
    for (const auto& rec : recs) {
        SCOPED_TRACE(rec.str("id"));
        Bytes key = rec.bytes("key");
        if (anyWeakPart(key)) continue;
        Keyed k(key);
        // No padding is applied here: the first 8 bytes are read directly, so each ECB record must
        // hold at least one full block.
        Bytes pt = rec.bytes("plaintext"), ct = rec.bytes("ciphertext");
        uint32_t blk[2], want[2];
        for (int w = 0; w < 2; w++) {
            // Words are little-endian, so bytes 01 23 45 67 become 0x67452301. The top byte is
            // cast before its shift because a value of 0x80 or more would overflow a signed int.
            blk[w] = pt[4 * w] | pt[4 * w + 1] << 8 | pt[4 * w + 2] << 16 | (uint32_t)pt[4 * w + 3] << 24;
            want[w] = ct[4 * w] | ct[4 * w + 1] << 8 | ct[4 * w + 2] << 16 | (uint32_t)ct[4 * w + 3] << 24;
        }
        // The block functions work in place, so they get a copy and blk stays available for the
        // comparison after decryption.
        uint32_t b[2] = {blk[0], blk[1]};
        if (k.triple) E_DES3_Encrypt(&k.des3, b); else E_DES_Encrypt(&k.des, b);
        EXPECT_EQ(b[0], want[0]);
        EXPECT_EQ(b[1], want[1]);
        if (k.triple) E_DES3_Decrypt(&k.des3, b); else E_DES_Decrypt(&k.des, b);
        EXPECT_EQ(b[0], blk[0]);
        EXPECT_EQ(b[1], blk[1]);
    }
}

TEST(DesKeySetup, WeakKeysAreRefusedAndScheduleUntouched) {
    for (int row = 0; row < 16; row++) {
        E_DES_KEY ks;
        // The known fill makes any write by a refused setup visible in the byte loop below.
        memset(&ks, 0xAB, sizeof ks);
        EXPECT_EQ(IsWeakKey(WeakKeys[row]), 1) << row;
        EXPECT_EQ(E_DES_GenerateKey(&ks, WeakKeys[row]), -2) << row;
        for (size_t i = 0; i < sizeof ks; i++) ASSERT_EQ(reinterpret_cast<uint8_t*>(&ks)[i], 0xAB);
    }
    // Rows 3 and 4 are the table's own, not the FIPS 74 forms.
    EXPECT_EQ(Bytes(WeakKeys[2], WeakKeys[2] + 8), fromHex("1f1f1f1f1f1f1f1f"));
    EXPECT_EQ(Bytes(WeakKeys[3], WeakKeys[3] + 8), fromHex("e0e0e0e0e0e0e0e0"));
    EXPECT_EQ(Bytes(WeakKeys[6], WeakKeys[6] + 8), fromHex("1fe01fe00ef10ef1"));
    EXPECT_EQ(Bytes(WeakKeys[15], WeakKeys[15] + 8), fromHex("fee0fee0fef1fef1"));
}

TEST(DesKeySetup, NearWeakKeysAreAccepted) {
    // The lookup compares full bytes, parity included. The middle two keys are the FIPS 74 forms
    // that rows 3 and 4 do not hold, and the last one has a single parity bit cleared, so none of
    // them matches a row.
    for (const char* h : {"0000000000000000", "1f1f1f1f0e0e0e0e", "e0e0e0e0f1f1f1f1", "0101010101010100"}) {
        Bytes key = fromHex(h);
        E_DES_KEY ks;
        EXPECT_EQ(IsWeakKey(key.data()), 0) << h;
        EXPECT_EQ(E_DES_GenerateKey(&ks, key.data()), 1) << h;
    }
    // The all-zero key equals row 1 but for the parity bits: same cipher.
    E_DES_KEY zero, one;
    Bytes z(8, 0), row1(WeakKeys[0], WeakKeys[0] + 8);
    ASSERT_EQ(E_DES_GenerateKey(&zero, z.data()), 1);
    // Row 1's schedule, reached through a key differing in parity only.
    Bytes alt = fromHex("0001000100010001");
    ASSERT_EQ(E_DES_GenerateKey(&one, alt.data()), 1);
    // Both schedules start uninitialised, so this byte comparison also needs setup to fill the
    // whole structure.
    EXPECT_EQ(memcmp(&zero, &one, sizeof zero), 0);
}

TEST(DesKeySetup, ParityBitsAreIgnored) {
    Bytes key = testBytes(8, 7);
    Bytes flipped = key;
    // The lowest bit of each DES key byte is parity and takes no part in the schedule; flipping
    // all eight must change nothing.
    for (auto& b : flipped) b ^= 1;
    E_DES_KEY a, b;
    ASSERT_EQ(E_DES_GenerateKey(&a, key.data()), 1);
    ASSERT_EQ(E_DES_GenerateKey(&b, flipped.data()), 1);
    EXPECT_EQ(memcmp(&a, &b, sizeof a), 0);
}

TEST(DesKeySetup, TripleStopsAtFirstWeakPart) {
    Bytes k1 = fromHex("0123456789abcdef"), k3 = fromHex("fedcba9876543210");
    Bytes key = k1;
    key.insert(key.end(), WeakKeys[4], WeakKeys[4] + 8);
    key.insert(key.end(), k3.begin(), k3.end());
    E_DES3_KEY ks;
    // K2 is weak in this key. The fill shows how far setup got: K1's schedule is replaced, the
    // other two must keep 0xCD.
    memset(&ks, 0xCD, sizeof ks);
    EXPECT_EQ(E_DES3_GenerateKey(&ks, key.data()), -2);
    E_DES_KEY want;
    ASSERT_EQ(E_DES_GenerateKey(&want, k1.data()), 1);
    EXPECT_EQ(memcmp(&ks.keys[0], &want, sizeof want), 0) << "K1 written before the failure";
    const uint8_t* rest = reinterpret_cast<const uint8_t*>(&ks.keys[1]);
    // The range spans keys[1] and keys[2] together, so K3 must not be expanded either, although it
    // is a good key.
    for (size_t i = 0; i < 2 * sizeof(E_DES_KEY); i++) ASSERT_EQ(rest[i], 0xCD);
    // A weak K3 fails as well.
    Bytes key3 = k1;
    key3.insert(key3.end(), k3.begin(), k3.end());
    key3.insert(key3.end(), WeakKeys[15], WeakKeys[15] + 8);
    EXPECT_EQ(E_DES3_GenerateKey(&ks, key3.data()), -2);
}

TEST(DesParity, SetThenCheck) {
    for (uint32_t seed = 1; seed <= 50; seed++) {
        Bytes key = testBytes(8, seed);
        SetOddParity(key.data());
        EXPECT_EQ(CheckParity(key.data()), 1);
        // SetOddParity changed key in place, so the same seed is used again to get the original
        // bytes. Only the lowest bit of each may differ.
        Bytes orig = testBytes(8, seed);
        for (int i = 0; i < 8; i++) EXPECT_EQ(key[i] & 0xFE, orig[i] & 0xFE);
    }
    Bytes zero(8, 0);
    // A byte with no bits set has even parity, so eight of them fail.
    EXPECT_EQ(CheckParity(zero.data()), 0);
    Bytes good = fromHex("0123456789abcdef");
    EXPECT_EQ(CheckParity(good.data()), 1);
    // One bad byte is enough: ef has seven bits set, ee has six.
    good[7] ^= 1;
    EXPECT_EQ(CheckParity(good.data()), 0);
    // Each entry keeps the upper seven bits of its index and sets the lowest so that the count of
    // ones is odd: 2 stays 2, and 3 also maps to 2.
    for (int b = 0; b < 256; b++) {
        EXPECT_EQ(__builtin_popcount(OddParity[b]) % 2, 1) << b;
        EXPECT_EQ(OddParity[b] & 0xFE, b & 0xFE) << b;
    }
}

TEST(DesBlock, TripleWithEqualKeysIsSingleAndRoundsComposeLikeThreeDes) {
    Bytes k1 = fromHex("0123456789abcdef"), k2 = fromHex("23456789abcdef01"), k3 = fromHex("456789abcdef0123");
    E_DES_KEY d1, d2, d3;
    ASSERT_EQ(E_DES_GenerateKey(&d1, k1.data()), 1);
    ASSERT_EQ(E_DES_GenerateKey(&d2, k2.data()), 1);
    ASSERT_EQ(E_DES_GenerateKey(&d3, k3.data()), 1);
    // With K1 three times, the decryption in the middle cancels the first encryption, leaving one
    // single-DES encryption to compare with.
    Bytes same = k1;
    same.insert(same.end(), k1.begin(), k1.end());
    same.insert(same.end(), k1.begin(), k1.end());
    Bytes three = k1;
    three.insert(three.end(), k2.begin(), k2.end());
    three.insert(three.end(), k3.begin(), k3.end());
    E_DES3_KEY t1, t3;
    ASSERT_EQ(E_DES3_GenerateKey(&t1, same.data()), 1);
    ASSERT_EQ(E_DES3_GenerateKey(&t3, three.data()), 1);
    for (uint32_t seed = 0; seed < 20; seed++) {
        Bytes r = testBytes(8, seed);
        uint32_t x[2] = {r[0] | r[1] << 8 | r[2] << 16 | (uint32_t)r[3] << 24,
                         r[4] | r[5] << 8 | r[6] << 16 | (uint32_t)r[7] << 24};
        uint32_t a[2] = {x[0], x[1]}, b[2] = {x[0], x[1]};
        E_DES3_Encrypt(&t1, a);
        E_DES_Encrypt(&d1, b);
        EXPECT_EQ(a[0], b[0]);
        EXPECT_EQ(a[1], b[1]);
        // EDE over three separate complete DES operations.
        uint32_t c[2] = {x[0], x[1]}, e[2] = {x[0], x[1]};
        E_DES_Encrypt(&d1, c);
        E_DES_Decrypt(&d2, c);
        E_DES_Encrypt(&d3, c);
        E_DES3_Encrypt(&t3, e);
        EXPECT_EQ(c[0], e[0]);
        EXPECT_EQ(c[1], e[1]);
        E_DES3_Decrypt(&t3, e);
        EXPECT_EQ(e[0], x[0]);
        EXPECT_EQ(e[1], x[1]);
        // The bare rounds on the internal form change the block and are
        // inverse to each other in either order.
        uint32_t f[2] = {x[0], x[1]};
        Encrypt(&d1, f);
        EXPECT_FALSE(f[0] == x[0] && f[1] == x[1]);
        Decrypt(&d1, f);
        EXPECT_EQ(f[0], x[0]);
        EXPECT_EQ(f[1], x[1]);
        // f is back at x here, so the reverse order starts from the same block, this time under
        // another key.
        Decrypt(&d2, f);
        Encrypt(&d2, f);
        EXPECT_EQ(f[0], x[0]);
        EXPECT_EQ(f[1], x[1]);
    }
    // A byte copy of a schedule is a working schedule.
    E_DES_KEY copy;
    memcpy(&copy, &d2, sizeof copy);
    uint32_t p[2] = {1, 2}, q[2] = {1, 2};
    E_DES_Encrypt(&copy, p);
    E_DES_Encrypt(&d2, q);
    EXPECT_EQ(p[0], q[0]);
    EXPECT_EQ(p[1], q[1]);
}

// --- the mode template's edge cases, for DES and triple DES alike ---------

class DesModes : public ::testing::TestWithParam<int> {
protected:
    // 8-byte (param 0), 24-byte three-key (1) and 16-byte two-key (2) keys.
    Keyed keyed() const {
        // The order must match the parameter values and the names in keyName. The 16-byte entry is
        // expanded to K1||K2||K1 by the Keyed constructor.
        static const char* keys[] = {"133457799bbcdff1", "0123456789abcdef23456789abcdef01456789abcdef0123",
                                     "0123456789abcdeffedcba9876543210"};
        return Keyed(fromHex(keys[GetParam()]));
    }
};

TEST_P(DesModes, EcbPartialFinalBlock) {
    // The object is kept in a local because the mode lambdas point into it; calling mode on the
    // temporary from keyed() would leave them dangling.
    Keyed k = keyed();
    ModePair ecb = k.mode("ECB");
    Bytes pt = testBytes(12, 3), none;
    // Twelve bytes in, sixteen out: the 4 bytes of the last block are completed with zeros and the
    // block is written whole. The comparison with an explicitly zero-filled input confirms it.
    Bytes ct = c8test::run(ecb.enc, pt, none, 16);
    Bytes tail(pt.begin() + 8, pt.end());
    tail.resize(8, 0);
    Bytes first(pt.begin(), pt.begin() + 8);
    Bytes both = first;
    both.insert(both.end(), tail.begin(), tail.end());
    EXPECT_EQ(c8test::run(ecb.enc, both, none, 16), ct);
    // Decryption of 12 bytes reads the 8 at the partial position, writes 12.
    Bytes back = c8test::run(ecb.dec, ct, none, 16);
    Bytes d12 = ct;
    Bytes out(32, 0x5A);
    // The length says 12, but the input buffer must still hold all 16 bytes, because the last
    // block can only be decrypted complete.
    ecb.dec(out.data(), d12.data(), 12, nullptr);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 12), pt);
    for (size_t i = 12; i < out.size(); i++) EXPECT_EQ(out[i], 0x5A);
    EXPECT_EQ(Bytes(back.begin() + 8, back.end()), tail);
    // Nothing for lengths of zero or below.
    for (int32_t len : {0, -1, -8}) {
        Bytes o(16, 0x11), in = testBytes(16, 4);
        ecb.enc(o.data(), in.data(), len, nullptr);
        ecb.dec(o.data(), in.data(), len, nullptr);
        EXPECT_EQ(o, Bytes(16, 0x11));
    }
}

TEST_P(DesModes, CbcChainingAndIvBuffer) {
    Keyed k = keyed();
    ModePair cbc = k.mode("CBC");
    Bytes pt = testBytes(16, 5), iv0 = testBytes(8, 6);
    Bytes iv = iv0;
    Bytes one = c8test::run(cbc.enc, pt, iv, 16);
    EXPECT_EQ(iv, Bytes(one.begin() + 8, one.end()));
    Bytes iv2 = iv0;
    // Two one-block calls sharing iv2 must give the same stream and the same final register as the
    // single call.
    Bytes a = c8test::run(cbc.enc, Bytes(pt.begin(), pt.begin() + 8), iv2, 8);
    Bytes b = c8test::run(cbc.enc, Bytes(pt.begin() + 8, pt.end()), iv2, 8);
    a.insert(a.end(), b.begin(), b.end());
    EXPECT_EQ(a, one);
    EXPECT_EQ(iv2, iv);
    // Length 0: IV buffer and output unchanged.
    for (int32_t len : {0, -5}) {
        Bytes ivz = iv0, o(8, 0x22);
        cbc.enc(o.data(), pt.data(), len, ivz.data());
        EXPECT_EQ(ivz, iv0);
        cbc.dec(o.data(), pt.data(), len, ivz.data());
        EXPECT_EQ(ivz, iv0);
        EXPECT_EQ(o, Bytes(8, 0x22));
    }
    // Partial final block: zero-completed and written whole; decryption of the
    // partial block writes r bytes and keeps V at the last whole block.
    Bytes p13 = testBytes(13, 8);
    iv = iv0;
    Bytes c16 = c8test::run(cbc.enc, p13, iv, 16);
    Bytes p16 = p13;
    p16.resize(16, 0);
    Bytes ivw = iv0;
    EXPECT_EQ(c8test::run(cbc.enc, p16, ivw, 16), c16);
    // Encrypting 13 bytes leaves the same register as encrypting the zero-filled 16, namely the
    // last block written.
    EXPECT_EQ(iv, ivw);
    Bytes ivd = iv0, out(16, 0x33);
    cbc.dec(out.data(), c16.data(), 13, ivd.data());
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 13), p13);
    EXPECT_EQ(Bytes(out.begin() + 13, out.end()), Bytes(3, 0x33));
    // Here the directions differ: 13 is one whole block plus r = 5, and decryption leaves the
    // first ciphertext block in the buffer, where encryption left the second. The chain cannot be
    // continued alike after a partial block.
    EXPECT_EQ(ivd, Bytes(c16.begin(), c16.begin() + 8));
}

TEST_P(DesModes, CfbSegments) {
    Keyed k = keyed();
    Bytes pt = testBytes(20, 9), iv0 = testBytes(8, 10);
    // Segment 8 over 20 bytes: 16 written, 4 untouched, register = last block.
    ModePair cfb = k.mode("CFB", 8);
    Bytes iv = iv0, out(24, 0x44);
    cfb.enc(out.data(), pt.data(), 20, iv.data());
    EXPECT_EQ(Bytes(out.begin() + 16, out.end()), Bytes(8, 0x44));
    EXPECT_EQ(iv, Bytes(out.begin() + 8, out.begin() + 16));
    Bytes iv2 = iv0, back(20, 0x44);
    cfb.dec(back.data(), out.data(), 16, iv2.data());
    EXPECT_EQ(Bytes(back.begin(), back.begin() + 16), Bytes(pt.begin(), pt.begin() + 16));
    EXPECT_EQ(iv2, iv);
    // Segment 8 first block is E(IV) XOR P (ECB cross-check).
    ModePair ecb = k.mode("ECB");
    Bytes none;
    Bytes eiv = c8test::run(ecb.enc, iv0, none, 8);
    // E(IV) is obtained through ECB, which ties CFB to a mode that is checked separately.
    for (int i = 0; i < 8; i++) EXPECT_EQ(out[i], (uint8_t)(pt[i] ^ eiv[i]));
    // Segment 1 processes every byte; a byte-wise split gives the same stream.
    ModePair cfb1 = k.mode("CFB", 1);
    Bytes ivA = iv0, whole = c8test::run(cfb1.enc, pt, ivA, 20);
    Bytes ivB = iv0, pieces;
    for (size_t i = 0; i < pt.size(); i++) {
        // One-byte calls depend on ivB alone to carry the shifted register from byte to byte.
        Bytes o = c8test::run(cfb1.enc, Bytes(1, pt[i]), ivB, 1);
        pieces.push_back(o[0]);
    }
    EXPECT_EQ(pieces, whole);
    EXPECT_EQ(ivA, ivB);
    // Each step shifts one ciphertext byte into the register, so after 20 steps nothing of the IV
    // is left and it holds the last 8 bytes of output.
    EXPECT_EQ(ivA, Bytes(whole.end() - 8, whole.end()));
    Bytes ivC = iv0;
    EXPECT_EQ(c8test::run(cfb1.dec, whole, ivC, 20), pt);
    // Segment 3 leaves a remainder of 2 untouched.
    ModePair cfb3 = k.mode("CFB", 3);
    Bytes ivD = iv0, o3(20, 0x66);
    // 20 / 3 gives 6 segments, so 18 bytes are written and bytes 18 and 19 keep the fill.
    cfb3.enc(o3.data(), pt.data(), 20, ivD.data());
    EXPECT_EQ(o3[18], 0x66);
    EXPECT_EQ(o3[19], 0x66);
    Bytes ivE = iv0, b3(20, 0x66);
    cfb3.dec(b3.data(), o3.data(), 18, ivE.data());
    EXPECT_EQ(Bytes(b3.begin(), b3.begin() + 18), Bytes(pt.begin(), pt.begin() + 18));
    EXPECT_EQ(ivD, ivE);
    // Segments outside 1..8 change neither output nor IV buffer.
    for (int32_t seg : {9, 64, 0, -1}) {
        ModePair bad = k.mode("CFB", seg);
        Bytes ivx = iv0, o(20, 0x77);
        bad.enc(o.data(), pt.data(), 20, ivx.data());
        bad.dec(o.data(), pt.data(), 20, ivx.data());
        EXPECT_EQ(o, Bytes(20, 0x77)) << seg;
        EXPECT_EQ(ivx, iv0) << seg;
    }
}

std::string keyName(const ::testing::TestParamInfo<int>& i) {
    // Indexed by the parameter value, so a new parameter needs an entry here. Test name suffixes
    // must be unique and made of letters, digits or underscores.
    static const char* const names[] = {"Des", "TripleDes3Key", "TripleDes2Key"};
    return names[i.param];
}

INSTANTIATE_TEST_SUITE_P(SingleAndTriple, DesModes, ::testing::Values(0, 1, 2), keyName);

TEST(DesOfb, SelfInverseBothNamesAndSegments) {
    Keyed k(fromHex("0123456789abcdef"));
    Bytes pt = testBytes(37, 11), iv0 = testBytes(8, 12);
    for (int32_t seg : {8, 4, 1, 3}) {
        ModePair ofb = k.mode("OFB", seg);
        // The 37 bytes are cut to whole segments: 32 for segment 8, 36 for 4 and for 3, and all 37
        // for 1.
        size_t n = pt.size() / seg * seg;
        Bytes ivA = iv0, ivB = iv0, ivC = iv0;
        Bytes a = c8test::run(ofb.enc, pt, ivA, n);
        Bytes b = c8test::run(ofb.dec, pt, ivB, n);
        // OFB only XORs a keystream that does not depend on the data, so both functions must do
        // the same thing to the same input.
        EXPECT_EQ(a, b) << seg;
        EXPECT_EQ(ivA, ivB);
        Bytes back = c8test::run(ofb.dec, a, ivC, n);
        EXPECT_EQ(back, Bytes(pt.begin(), pt.begin() + n));
        EXPECT_EQ(ivC, ivA);
        Bytes ivD = iv0;
        EXPECT_EQ(c8test::runInPlace(ofb.enc, pt, ivD, n), a);
    }
    // Segment 8: the register after a step is the keystream block K = E(IV).
    ModePair ofb = k.mode("OFB", 8);
    ModePair ecb = k.mode("ECB");
    Bytes iv = iv0, none, zero(8, 0);
    // A plaintext of zeros makes the output the bare keystream, which can then be compared with
    // E(IV) from ECB.
    Bytes ks = c8test::run(ofb.enc, zero, iv, 8);
    EXPECT_EQ(ks, c8test::run(ecb.enc, iv0, none, 8));
    EXPECT_EQ(iv, ks);
    Bytes ivx = iv0, o(8, 0x12);
    // A segment above 8 is refused without an error code, so the untouched output and IV are the
    // only evidence.
    k.mode("OFB", 9).enc(o.data(), pt.data(), 8, ivx.data());
    EXPECT_EQ(ivx, iv0);
    EXPECT_EQ(o, Bytes(8, 0x12));
}

// --- openssl as a peer, both directions --------------------------------------

struct PeerCase {
    const char* cipher;  // openssl name
    int keyLen;
    const char* mode;
    // In bytes, while the openssl names count bits: des-cfb8 is segment 1, and plain des-cfb is
    // the full 8-byte block.
    int32_t segment;
    // False for ECB; the test then passes an empty IV both to our functions and to openssl.
    bool usesIv;
};
// Found by argument-dependent lookup, so it must stay in the same namespace as PeerCase. Without
// it a failing case would be printed as raw bytes.
void PrintTo(const PeerCase& c, std::ostream* os) { *os << c.cipher; }

class DesPeer : public ::testing::TestWithParam<PeerCase> {};

TEST_P(DesPeer, MatchesOpensslBothWays) {
    const PeerCase& pc = GetParam();
    for (uint32_t trial = 0; trial < 3; trial++) {
        // The seed is fixed by trial and case, so a failure can be repeated. The steps of 17 keep
        // the trials apart from each other, as IV and plaintexts use seed + 1 to seed + 3.
        uint32_t seed = 1000 + trial * 17 + (uint32_t)pc.keyLen + (uint32_t)pc.segment;
        Bytes key = testBytes((size_t)pc.keyLen, seed);
        Keyed k(key);
        ASSERT_EQ(k.rc, 1);
        Bytes iv0 = pc.usesIv ? testBytes(8, seed + 1) : Bytes();
        // The lengths are 8, 304 and 600 bytes, all whole blocks, so neither padding nor a partial
        // segment enters the comparison.
        size_t len = 8 * (1 + trial * 37);
        // With segment 1 they become 8, 305 and 602, which also covers streams that do not end on
        // a block boundary.
        if (pc.segment == 1) len += trial;  // CFB-8 takes any length
        Bytes pt = testBytes(len, seed + 2);
        ModePair mp = k.mode(pc.mode, pc.segment);

        Bytes iv = iv0;
        Bytes ours = c8test::run(mp.enc, pt, iv, len);
        Bytes theirs;
        ASSERT_TRUE(c8test::opensslEnc(pc.cipher, false, key, iv0, pt, theirs));
        EXPECT_EQ(c8test::hex(ours), c8test::hex(theirs)) << pc.cipher;
        Bytes plain;
        ASSERT_TRUE(c8test::opensslEnc(pc.cipher, true, key, iv0, ours, plain));
        EXPECT_EQ(plain, pt) << "openssl reads what we wrote";

        // A fresh plaintext encrypted by openssl keeps this direction independent of our own
        // encryption: an error shared by both of our functions would still show.
        Bytes other = testBytes(len, seed + 3);
        Bytes theirCt;
        ASSERT_TRUE(c8test::opensslEnc(pc.cipher, false, key, iv0, other, theirCt));
        iv = iv0;
        EXPECT_EQ(c8test::run(mp.dec, theirCt, iv, len), other) << "we read what openssl wrote";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Openssl, DesPeer,
    ::testing::Values(PeerCase{"des-ecb", 8, "ECB", 8, false}, PeerCase{"des-cbc", 8, "CBC", 8, true},
                      PeerCase{"des-cfb", 8, "CFB", 8, true}, PeerCase{"des-cfb8", 8, "CFB", 1, true},
                      PeerCase{"des-ofb", 8, "OFB", 8, true}, PeerCase{"des-ede3-ecb", 24, "ECB", 8, false},
                      PeerCase{"des-ede3-cbc", 24, "CBC", 8, true}, PeerCase{"des-ede3-cfb", 24, "CFB", 8, true},
                      PeerCase{"des-ede3-cfb8", 24, "CFB", 1, true}, PeerCase{"des-ede-cbc", 16, "CBC", 8, true}),
    [](const ::testing::TestParamInfo<PeerCase>& i) {
        // Test name suffixes may not contain a hyphen, so des-ede3-cbc becomes des_ede3_cbc.
        std::string n = i.param.cipher;
        for (auto& c : n)
            if (c == '-') c = '_';
        return n;
    });
