#pragma once
#include <string>
#include <vector>

#include "ByteString.h"
#include "VectorFile.h"
#include "ByteStringHex.h"

using qxtest::hexOf;
using qxtest::hexv;


inline B514Q::ByteString bsOf(const std::string& h) {
    auto v = hexv(h);
    return B514Q::ByteString(v.data(), static_cast<long>(v.size()));
}
