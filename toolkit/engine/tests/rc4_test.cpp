// RC4: published keystreams (one call and split), the state's behaviour
// across calls, and the openssl command line as a peer.
#include <gtest/gtest.h>

#include <cstring>

#include "Cipher8TestUtil.h"
#include "RC4.h"

using c8test::Bytes;
using qxtest::fromHex;
using qxtest::testBytes;

TEST(Rc4Vectors, AllRecordsWholeAndSplit) {
    auto all = qxtest::loadVectors("rc4.txt");
    // As with the other vector files, a fixed count keeps a short read from passing unnoticed.
    ASSERT_EQ(all.size(), 73u);
    for (const auto& rec : all) {
        SCOPED_TRACE(rec.str("id"));
        Bytes key = rec.bytes("key"), pt = rec.bytes("plaintext"), ct = rec.bytes("ciphertext");
        ASSERT_EQ(pt.size(), ct.size());
        E_RC4_KEY st;
        E_RC4_GenerateKey(&st, key.data(), (int32_t)key.size());
        // The extra 0xEE byte catches a write past the end. It is popped before the comparison so
        // that sizes match.
        Bytes out(pt.size() + 1, 0xEE);
        E_RC4_Crypt(&st, out.data(), pt.data(), (int32_t)pt.size());
        EXPECT_EQ(out.back(), 0xEE);
        out.pop_back();
        EXPECT_EQ(c8test::hex(out), c8test::hex(ct));
        // Decryption is the same call; split into uneven pieces, in place.
        E_RC4_GenerateKey(&st, key.data(), (int32_t)key.size());
        Bytes buf = ct;
        // Steps grow 1, 4, 13, 40, so the pieces begin at offsets 0, 1, 5 and 18, and the last one
        // is cut to what is left. A state that lost its position between calls would spoil the
        // next piece.
        size_t pos = 0, step = 1;
        while (pos < buf.size()) {
            size_t n = std::min(step, buf.size() - pos);
            E_RC4_Crypt(&st, buf.data() + pos, buf.data() + pos, (int32_t)n);
            pos += n;
            step = step * 3 + 1;
        }
        EXPECT_EQ(buf, pt);
    }
}

TEST(Rc4State, ZeroLengthAndRestart) {
    Bytes key = fromHex("0102030405");
    E_RC4_KEY st, before;
    E_RC4_GenerateKey(&st, key.data(), 5);
    Bytes in = testBytes(10, 1), out(10);
    E_RC4_Crypt(&st, out.data(), in.data(), 7);
    // The snapshot is taken in mid-stream, after 7 bytes, so that a call which wrongly reset or
    // advanced the state would show up.
    memcpy(&before, &st, sizeof st);
    Bytes o2(4, 0x99);
    E_RC4_Crypt(&st, o2.data(), in.data(), 0);
    E_RC4_Crypt(&st, o2.data(), in.data(), -1);
    EXPECT_EQ(memcmp(&before, &st, sizeof st), 0);
    EXPECT_EQ(o2, Bytes(4, 0x99));
    EXPECT_EQ(st.x, 7u);
    // Every entry stays a byte value and S stays a permutation.
    bool seen[256] = {};
    for (uint32_t v : st.S) {
        // The range check has to come before v is used as an index. If all 256 flags end up true,
        // no value was lost from S.
        ASSERT_LT(v, 256u);
        seen[v] = true;
    }
    for (bool s : seen) EXPECT_TRUE(s);
    // A new key scheduling restarts the stream; a byte copy continues it.
    E_RC4_KEY copy;
    memcpy(&copy, &st, sizeof st);
    Bytes a(3), b(3);
    // Both states stand after byte 7, so equal output shows that the struct holds everything the
    // stream depends on and no outside pointer.
    E_RC4_Crypt(&st, a.data(), in.data(), 3);
    E_RC4_Crypt(&copy, b.data(), in.data(), 3);
    EXPECT_EQ(a, b);
    E_RC4_GenerateKey(&st, key.data(), 5);
    Bytes first(7);
    E_RC4_Crypt(&st, first.data(), in.data(), 7);
    EXPECT_EQ(first, Bytes(out.begin(), out.begin() + 7));
    // An empty key schedules without reading key bytes.
    E_RC4_KEY e1, e2;
    E_RC4_GenerateKey(&e1, nullptr, 0);
    // The negative length must behave like zero, and the null pointer would expose any read of key
    // bytes.
    E_RC4_GenerateKey(&e2, nullptr, -4);
    EXPECT_EQ(memcmp(&e1, &e2, sizeof e1), 0);
}

TEST(Rc4Peer, MatchesOpensslBothWays) {
    struct {
        const char* cipher;
        int keyLen;
    } cases[] = {{"rc4", 16}, {"rc4-40", 5}};
    for (const auto& c : cases) {
        for (uint32_t trial = 0; trial < 2; trial++) {
            Bytes key = testBytes((size_t)c.keyLen, 40 + trial);
            // The lengths are 1 and 3002 bytes. The longer one takes the 256-entry state index
            // round several times.
            Bytes pt = testBytes(1 + trial * 3001, 50 + trial);
            E_RC4_KEY st;
            E_RC4_GenerateKey(&st, key.data(), c.keyLen);
            Bytes ours(pt.size());
            E_RC4_Crypt(&st, ours.data(), pt.data(), (int32_t)pt.size());
            Bytes theirs, plain;
            // RC4 takes no IV, so an empty one is passed.
            ASSERT_TRUE(c8test::opensslEnc(c.cipher, false, key, Bytes(), pt, theirs));
            EXPECT_EQ(c8test::hex(ours), c8test::hex(theirs)) << c.cipher;
            ASSERT_TRUE(c8test::opensslEnc(c.cipher, true, key, Bytes(), ours, plain));
            EXPECT_EQ(plain, pt);
        }
    }
}
