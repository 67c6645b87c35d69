// Helpers shared by the crypto object tests.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "ByteString.h"
#include "ByteStringHex.h"
#include "ErrorChain.h"

namespace qxcryptotest {

inline B514Q::ByteString bs(const std::vector<uint8_t>& v) { return qxtest::bsOf(v); }
inline B514Q::ByteString bs(const std::string& s) { return qxtest::bsText(s); }
inline std::vector<uint8_t> vec(const B514Q::ByteString& b) { return qxtest::vecOf(b); }
inline std::string text(const B514Q::ByteString& b) { return qxtest::textOf(b); }
using qxtest::noLines;

}  // namespace qxcryptotest
