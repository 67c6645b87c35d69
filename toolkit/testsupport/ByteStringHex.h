// Conversions between the toolkit's ByteString, byte vectors, hex text and
// plain text, shared by every test that compares encodings.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ByteString.h"

namespace qxtest {

// Lower-case hex of the bytes.
std::string hexOf(const B514Q::ByteString& b);
std::string hexOf(const std::vector<uint8_t>& v);
std::string hexOf(const uint8_t* p, size_t n);
// Lower-case hex of the characters of a string taken as bytes.
std::string hexOf(const std::string& bytes);

// Bytes of hex text; blanks and line breaks between the digits are ignored.
std::vector<uint8_t> hexv(const std::string& hex);

// A ByteString holding a copy of the bytes (an empty vector gives an empty string).
B514Q::ByteString bsOf(const std::vector<uint8_t>& v);
// A ByteString of hex text (blanks ignored).
B514Q::ByteString bsHex(const std::string& hex);
// A ByteString of the characters of a text, without a terminator.
B514Q::ByteString bsText(const std::string& text);

std::vector<uint8_t> vecOf(const B514Q::ByteString& b);
// The bytes as characters (the length counts, not a terminator).
std::string textOf(const B514Q::ByteString& b);

}  // namespace qxtest
