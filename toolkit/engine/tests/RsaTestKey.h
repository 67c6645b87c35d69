// RSA keys of the vector files: a key record (n, e, d and, for a CRT key, p,
// q, dp, dq, qinv) as the engine's RSAKEY.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "RSA.h"
#include "VectorFile.h"

namespace qxtest {

inline ENUM rsaEnumOf(const std::vector<uint8_t>& b) {
    ENUM v;
    U8ToENUM(&v, b.data(), (int32_t)b.size());
    return v;
}

inline RSAKEY rsaKeyFromRecord(const VectorRecord& r) {
    RSAKEY key;
    memset(&key, 0, sizeof key);
    key.primes = 2;
    key.n = rsaEnumOf(r.bytes("n"));
    key.e = rsaEnumOf(r.bytes("e"));
    key.d = rsaEnumOf(r.bytes("d"));
    if (r.has("qinv")) {
        key.p = rsaEnumOf(r.bytes("p"));
        key.q = rsaEnumOf(r.bytes("q"));
        key.dP = rsaEnumOf(r.bytes("dp"));
        key.dQ = rsaEnumOf(r.bytes("dq"));
        key.qInv = rsaEnumOf(r.bytes("qinv"));
    }
    return key;
}

// The key record with this id; a zeroed key (and a test failure) when the
// file has none.
inline RSAKEY rsaKeyById(const std::vector<VectorRecord>& records, const std::string& id) {
    for (const VectorRecord& r : records)
        if (r.str("id") == id) return rsaKeyFromRecord(r);
    ADD_FAILURE() << "no key record " << id;
    RSAKEY key;
    memset(&key, 0, sizeof key);
    return key;
}

}  // namespace qxtest
