// FrameBase64: the frames' Base64 text written straight into the block that
// is handed out, and read straight into the payload's block, without the
// intermediate copies of a round trip through the toolkit's byte strings.
// The text is the toolkit's: standard alphabet, "=" padding, one line. The
// reader accepts exactly what the toolkit's decoder accepts (a length that
// is a multiple of 4, at most two "=" at the end, every other character in
// the alphabet) and answers the toolkit's code otherwise.
#pragma once
#include <cstddef>

class FrameBase64 {
public:
    enum { kBadText = 5501 };  // the toolkit's code for text that is not Base64

    // Characters of the text of n bytes.
    static size_t EncodedLength(size_t n) { return (n + 2) / 3 * 4; }
    // Encodes the bytes of a followed by those of b into out (room for
    // EncodedLength(na + nb) characters; no terminator written).
    static void Encode(const unsigned char* a, size_t na, const unsigned char* b, size_t nb, char* out);
    // The decoded length of a text, or kBadText when the text cannot be
    // Base64 by its length and padding; *dataChars: characters before the
    // padding.
    static int Measure(const char* text, size_t len, size_t* decoded, size_t* dataChars);
    // Decodes the dataChars characters (as measured) into out; kBadText at a
    // character outside the alphabet (out then wiped), else 0.
    static int Decode(const char* text, size_t dataChars, unsigned char* out, size_t outLen);
};
