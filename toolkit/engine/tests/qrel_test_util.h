// Helpers shared by the engine API tests.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "QREL_API.h"
#include "QREL_Algorithms.h"

namespace qreltest {

using Bytes = std::vector<uint8_t>;

// Engine key object for a raw key; empty (and *rc set) when refused.
inline Bytes keyObject(int32_t algId, const Bytes& raw, int* rc = nullptr) {
    Bytes ko(1200);
    int32_t len = (int32_t)ko.size();
    const int r = QREL_GenerateKey(ko.data(), &len, algId, raw.data(), (int32_t)raw.size());
    if (rc) *rc = r;
    if (r != 0) return Bytes();
    ko.resize((size_t)len);
    return ko;
}

struct CryptResult {
    int rc = -1;
    Bytes out;
    Bytes iv;   // the caller's IV buffer after the call
    Bytes key;  // the caller's key buffer after the call
};

// One-shot encryption or decryption; capacity defaults to the input plus 64.
inline CryptResult crypt(bool encrypt, int32_t algId, int32_t mode, const Bytes& key, const Bytes& iv,
                         const Bytes& in, int32_t padding, int32_t capacity = -1) {
    CryptResult r;
    r.key = key;
    r.iv = iv;
    if (capacity < 0) capacity = (int32_t)in.size() + 64;
    r.out.assign((size_t)capacity + 16, 0xEE);  // slack after the capacity shows overruns
    int32_t outLen = capacity;
    static const uint8_t dummy = 0;
    const uint8_t* inPtr = in.empty() ? &dummy : in.data();
    uint8_t* ivPtr = r.iv.empty() ? nullptr : r.iv.data();
    r.rc = encrypt ? QREL_EncryptData(r.key.data(), (int32_t)r.key.size(), algId, mode, r.out.data(), &outLen, inPtr,
                                      (int32_t)in.size(), ivPtr, (int32_t)r.iv.size(), padding)
                   : QREL_DecryptData(r.key.data(), (int32_t)r.key.size(), algId, mode, r.out.data(), &outLen, inPtr,
                                      (int32_t)in.size(), ivPtr, (int32_t)r.iv.size(), padding);
    for (size_t i = (size_t)capacity; i < r.out.size(); ++i) {
        if (r.out[i] != 0xEE) r.rc = -999;  // wrote past the capacity
    }
    r.out.resize(r.rc == 0 ? (size_t)outLen : 0);
    return r;
}

inline bool allZero(const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; ++i) {
        if (b[i]) return false;
    }
    return true;
}

}  // namespace qreltest
