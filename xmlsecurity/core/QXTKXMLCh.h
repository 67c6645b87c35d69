// ASCII text of a wide signature-library string (URIs and names), without a
// transcoder: characters outside ASCII become '?'.
#pragma once
#include <xercesc/util/XercesDefs.hpp>

#include <string>

inline std::string qxtkAscii(const XMLCh* text) {
    std::string out;
    if (!text) return out;
    for (; *text; ++text) out += *text < 0x80 ? static_cast<char>(*text) : '?';
    return out;
}
