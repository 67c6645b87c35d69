// Shared helpers of the elliptic-curve tests: the curve table, ENUM <-> hex,
// and a small DER writer/reader for the forms exchanged with openssl
// (SubjectPublicKeyInfo, ECDSA-Sig-Value, explicit ECParameters).
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "ECurve.h"
#include "ENUM.h"
#include "VectorFile.h"

namespace ectest {

// Carries values between the engine's big-number and curve types and the octet strings openssl
// exchanges. A curve row supplies the number that sets up the engine's curve and the OID that
// names it in DER. On the way out, numbers become octets through toBytes or toFixed, and the DER
// builders nest them from the inside out with tlv. On the way back, readTlv advances a position
// the caller holds, and fromBytes rebuilds the numbers. Curve lookup and set-up report trouble as
// gtest failures, the readers as false or an empty vector.
struct CurveInfo {
    const char* name;  // as openssl and the vector file call it
    int number;        // EC_InitCurve number
    bool binary;
    const char* oid;   // dotted
    const char* hash;  // digest the engine's ECDSA id fixes
};

// gtest finds this by argument-dependent lookup and prints the curve name for a parameter instead
// of its raw bytes.
inline void PrintTo(const CurveInfo& c, std::ostream* os) { *os << c.name; }

inline const std::vector<CurveInfo>& curves() {
    static const std::vector<CurveInfo> k = {
        {"sect163k1", 1, true, "1.3.132.0.1", "SHA-1"},
        {"secp160r1", 2, false, "1.3.132.0.8", "SHA-1"},
        {"c2pnb163v1", 4, true, "1.2.840.10045.3.0.1", "SHA-1"},
        {"sect233k1", 10, true, "1.3.132.0.26", "SHA-256"},
        {"sect233r1", 11, true, "1.3.132.0.27", "SHA-256"},
        {"secp224r1", 12, false, "1.3.132.0.33", "SHA-256"},
    };
    return k;
}

inline const CurveInfo& curveByName(const std::string& name) {
    for (const auto& c : curves())
        if (name == c.name) return c;
    // ADD_FAILURE does not stop the test; the first row is returned only because a reference is
    // needed.
    ADD_FAILURE() << "unknown curve " << name;
    return curves()[0];
}

inline ECURVE makeCurve(const CurveInfo& c) {
    ECURVE e;
    memset(&e, 0, sizeof e);
    // EXPECT, since ASSERT cannot be used in a function that returns a value; after a failure the
    // caller still gets e.
    EXPECT_EQ(1, EC_InitCurve(&e, c.number));
    return e;
}

// Rounds up to whole octets: 163 bits give 21, 224 bits give 28.
inline int coordLen(const ECURVE& c) { return (c.fieldBits + 7) / 8; }

inline ENUM fromBytes(const std::vector<uint8_t>& b) {
    ENUM e;
    memset(&e, 0, sizeof e);
    U8ToENUM(&e, b.data(), (int32_t)b.size());
    // A value of length 0 is raised to one word, which the memset has cleared beforehand.
    if (e.length == 0) e.length = 1;
    return e;
}

// An odd digit count gets a leading zero, so "123" is read as the octets 01 23.
inline ENUM fromHexStr(const std::string& h) { return fromBytes(qxtest::fromHex(h.size() % 2 ? "0" + h : h)); }

inline ENUM fromU32(uint32_t v) {
    ENUM e;
    memset(&e, 0, sizeof e);
    U32ToENUM(&e, v);
    return e;
}

inline std::vector<uint8_t> toBytes(const ENUM& e) {
    std::vector<uint8_t> out(ENUM_MAX_BYTES);
    int n = ENUMToU8(out.data(), &e);
    // The buffer is cut to the count written; a count of zero or less gives an empty vector, which
    // isZero, hexOf and derUInt rely on.
    out.resize(n > 0 ? n : 0);
    return out;
}

// The result has L octets whatever the value, so uncompressed yields X and Y of equal width.
inline std::vector<uint8_t> toFixed(const ENUM& e, int L) {
    std::vector<uint8_t> out(L, 0);
    ENUMToU82(out.data(), &e, L);
    return out;
}

inline std::string hexOf(const ENUM& e) {
    std::string h = qxtest::toHex(toBytes(e));
    return h.empty() ? "00" : h;
}

inline bool isZero(const ENUM& e) { return toBytes(e).empty(); }

// Compares octets, not structs, so differences in unused words do not count.
inline bool sameValue(const ENUM& a, const ENUM& b) { return toBytes(a) == toBytes(b); }

inline bool samePoint(const EPOINT& a, const EPOINT& b) { return sameValue(a.x, b.x) && sameValue(a.y, b.y); }

inline std::string pointStr(const EPOINT& p) { return "(" + hexOf(p.x) + ", " + hexOf(p.y) + ")"; }

// The uncompressed encoding 04 || X || Y as octets.
inline std::vector<uint8_t> uncompressed(const ECURVE& c, const EPOINT& p) {
    std::vector<uint8_t> out{0x04};
    auto x = toFixed(p.x, coordLen(c)), y = toFixed(p.y, coordLen(c));
    out.insert(out.end(), x.begin(), x.end());
    out.insert(out.end(), y.begin(), y.end());
    return out;
}

/* ---- DER ---- */
inline std::vector<uint8_t> tlv(uint8_t tag, const std::vector<uint8_t>& v) {
    std::vector<uint8_t> out{tag};
    size_t n = v.size();
    if (n < 128) {
        out.push_back((uint8_t)n);
    } else {
        // Long form: the length octets, high one first, after a count with the top bit set. 300 is
        // 0x12c and becomes 82 01 2c.
        std::vector<uint8_t> len;
        while (n) {
            len.insert(len.begin(), (uint8_t)(n & 0xff));
            n >>= 8;
        }
        out.push_back((uint8_t)(0x80 | len.size()));
        out.insert(out.end(), len.begin(), len.end());
    }
    out.insert(out.end(), v.begin(), v.end());
    return out;
}

inline std::vector<uint8_t> cat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline std::vector<uint8_t> derUInt(std::vector<uint8_t> mag) {
    while (!mag.empty() && mag[0] == 0) mag.erase(mag.begin());
    // INTEGER is signed, so a set top bit needs a zero octet in front: 80 becomes 00 80. Zero
    // keeps one octet and encodes as 02 01 00.
    if (mag.empty() || (mag[0] & 0x80)) mag.insert(mag.begin(), 0);
    return tlv(0x02, mag);
}

inline std::vector<uint8_t> derInt(const ENUM& e) { return derUInt(toBytes(e)); }

inline std::vector<uint8_t> derOid(const std::string& dotted) {
    std::vector<unsigned long> arcs;
    size_t pos = 0;
    while (pos <= dotted.size()) {
        size_t dot = dotted.find('.', pos);
        // Without a further dot the arc ends at the string's end, and pos then steps past size(),
        // which ends the loop.
        if (dot == std::string::npos) dot = dotted.size();
        arcs.push_back(std::stoul(dotted.substr(pos, dot - pos)));
        pos = dot + 1;
    }
    // The first two arcs share one octet: 1.2 gives 42, 1.3 gives 43. The string must have at
    // least two arcs.
    std::vector<uint8_t> body{(uint8_t)(arcs[0] * 40 + arcs[1])};
    for (size_t i = 2; i < arcs.size(); ++i) {
        unsigned long v = arcs[i];
        // Base 128: the low seven bits come last with the top bit clear, higher groups go in front
        // with it set. 840 is 6 * 128 + 72 and becomes 86 48.
        std::vector<uint8_t> enc{(uint8_t)(v & 0x7f)};
        v >>= 7;
        while (v) {
            enc.insert(enc.begin(), (uint8_t)(0x80 | (v & 0x7f)));
            v >>= 7;
        }
        body.insert(body.end(), enc.begin(), enc.end());
    }
    return tlv(0x06, body);
}

// SubjectPublicKeyInfo of an EC public key on a named curve.
inline std::vector<uint8_t> spki(const CurveInfo& c, const std::vector<uint8_t>& point) {
    // A BIT STRING starts with its number of unused bits, 0 for whole octets.
    std::vector<uint8_t> bits{0x00};
    bits.insert(bits.end(), point.begin(), point.end());
    return tlv(0x30, cat({tlv(0x30, cat({derOid("1.2.840.10045.2.1"), derOid(c.oid)})), tlv(0x03, bits)}));
}

inline std::vector<uint8_t> sigDer(const ENUM& r, const ENUM& s) { return tlv(0x30, cat({derInt(r), derInt(s)})); }

// Reads one TLV at p (definite lengths); returns false on malformed input.
inline bool readTlv(const std::vector<uint8_t>& d, size_t& p, uint8_t& tag, std::vector<uint8_t>& val) {
    if (p + 2 > d.size()) return false;
    tag = d[p++];
    size_t n = d[p++];
    if (n & 0x80) {
        int k = n & 0x7f;
        // Rejects the indefinite form (k is 0) and lengths of more than four octets. On false, p
        // may already have moved past the header, so the caller must not go on from it.
        if (k == 0 || k > 4 || p + k > d.size()) return false;
        n = 0;
        while (k--) n = (n << 8) | d[p++];
    }
    if (p + n > d.size()) return false;
    val.assign(d.begin() + p, d.begin() + p + n);
    p += n;
    return true;
}

// r and s are written only after both INTEGERs have been read, so a false result leaves them
// untouched.
inline bool parseSig(const std::vector<uint8_t>& der, ENUM* r, ENUM* s) {
    size_t p = 0;
    uint8_t tag;
    std::vector<uint8_t> seq, a, b;
    if (!readTlv(der, p, tag, seq) || tag != 0x30) return false;
    size_t q = 0;
    if (!readTlv(seq, q, tag, a) || tag != 0x02) return false;
    if (!readTlv(seq, q, tag, b) || tag != 0x02) return false;
    *r = fromBytes(a);
    *s = fromBytes(b);
    return true;
}

// The point octets of a SubjectPublicKeyInfo.
inline std::vector<uint8_t> spkiPoint(const std::vector<uint8_t>& der) {
    // p walks the outer encoding, q the content of its SEQUENCE.
    size_t p = 0, q = 0;
    uint8_t tag;
    std::vector<uint8_t> seq, alg, bits;
    if (!readTlv(der, p, tag, seq) || !readTlv(seq, q, tag, alg) || !readTlv(seq, q, tag, bits) || tag != 0x03 ||
        bits.empty())
        return {};
    // Skips the count of unused bits; the empty check above keeps begin() + 1 valid.
    return std::vector<uint8_t>(bits.begin() + 1, bits.end());
}

}  // namespace ectest
