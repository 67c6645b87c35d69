// Helpers of the 8-byte block cipher tests: a uniform view of the mode
// functions and the openssl command line as a peer.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "TestUtil.h"
#include "VectorFile.h"

namespace c8test {

using Bytes = std::vector<uint8_t>;

// One mode function bound to a schedule: (out, in, len, iv). iv may be null
// for ECB; the segment is bound in as well.
using ModeFn = std::function<void(uint8_t*, const uint8_t*, int32_t, uint8_t*)>;

struct ModePair {
    ModeFn enc;
    ModeFn dec;
};

// Runs fn over data into a fresh output of outLen bytes; iv is updated.
inline Bytes run(const ModeFn& fn, const Bytes& in, Bytes& iv, size_t outLen) {
    Bytes out(outLen + 16, 0xA5);  // sentinel tail catches over-writes
    Bytes src = in;
    src.resize(in.size() + 8, 0);  // keeps a partial block's 8 bytes readable
    fn(out.data(), src.data(), (int32_t)in.size(), iv.empty() ? nullptr : iv.data());
    for (size_t i = outLen; i < out.size(); i++) EXPECT_EQ(out[i], 0xA5) << "wrote past " << outLen;
    out.resize(outLen);
    return out;
}

// Same, in place.
inline Bytes runInPlace(const ModeFn& fn, const Bytes& in, Bytes& iv, size_t outLen) {
    Bytes buf = in;
    buf.resize(std::max(in.size() + 8, outLen), 0);
    fn(buf.data(), buf.data(), (int32_t)in.size(), iv.empty() ? nullptr : iv.data());
    buf.resize(outLen);
    return buf;
}

inline std::string hex(const Bytes& b) { return qxtest::toHex(b); }

// openssl enc over data with the given cipher; returns false when openssl failed.
inline bool opensslEnc(const std::string& cipher, bool decrypt, const Bytes& key, const Bytes& iv,
                       const Bytes& data, Bytes& out, const std::string& extra = "") {
    qxtest::TempDir dir;
    qxtest::writeFile(dir.file("in"), data);
    std::string cmd = "enc -provider legacy -provider default -" + cipher + (decrypt ? " -d" : " -e") +
                      " -nopad -K " + hex(key) + (iv.empty() ? "" : " -iv " + hex(iv)) + " " + extra +
                      " -in " + qxtest::shq(dir.file("in")) + " -out " + qxtest::shq(dir.file("out"));
    std::string msg;
    int rc = qxtest::openssl(cmd, &msg);
    EXPECT_EQ(rc, 0) << cmd << "\n" << msg;
    if (rc != 0) return false;
    out = qxtest::readFile(dir.file("out"));
    return true;
}

}  // namespace c8test
