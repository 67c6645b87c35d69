// Helpers of the protocol record tests: DER built by hand, the committed
// fixtures of data/protocol (made by data/protocol/make_protocol.sh), and
// decoding that keeps its input alive for records read by reference.
#pragma once
#include <deque>
#include <initializer_list>
#include <string>
#include <vector>

#include "ByteStringHex.h"
#include "ErrorChain.h"
#include "SETCodeBase.h"
#include "TestUtil.h"

namespace protocoltest {

using Bytes = std::vector<uint8_t>;

inline Bytes tlv(uint8_t tag, const Bytes& content) {
    Bytes out{tag};
    size_t n = content.size();
    if (n < 0x80) {
        out.push_back(static_cast<uint8_t>(n));
    } else {
        Bytes len;
        for (; n; n >>= 8) len.insert(len.begin(), static_cast<uint8_t>(n & 0xFF));
        out.push_back(static_cast<uint8_t>(0x80 | len.size()));
        out.insert(out.end(), len.begin(), len.end());
    }
    out.insert(out.end(), content.begin(), content.end());
    return out;
}
inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
inline Bytes seq(std::initializer_list<Bytes> parts) { return tlv(0x30, cat(parts)); }
inline Bytes bytesOf(const B514Q::ByteString& b) { return Bytes(b.getBuffer(), b.getBuffer() + b.getLength()); }
inline std::string chain(SETCodeBase& r) { return qxtest::noLines(r.getErrorInfo()); }

inline std::string fixturePath(const std::string& name) {
    return std::string(QX_TEST_DATA_DIR) + "/protocol/" + name;
}
inline Bytes fixture(const std::string& name) { return qxtest::readFile(fixturePath(name)); }

// Inputs stay allocated for the whole run: records decoded by reference point into them.
inline const Bytes& keep(const Bytes& d) {
    static std::deque<Bytes> inputs;
    inputs.push_back(d);
    return inputs.back();
}
template <class R>
int decode(R& r, const Bytes& d, bool copy = true) {
    const Bytes& v = keep(d);
    return r.fromASN1Object(v.data(), static_cast<int>(v.size()), copy);
}

}  // namespace protocoltest
