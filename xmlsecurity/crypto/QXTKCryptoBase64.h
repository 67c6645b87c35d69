// The provider's Base64 coder: streaming encode and decode after RFC 2045
// (encoded lines of 64 characters ended by a line feed; blanks and line ends
// skipped when decoding), plus one-shot helpers for the key objects.
#pragma once
#include <xercesc/util/XercesDefs.hpp>
#include <xsec/enc/XSECCryptoBase64.hpp>

#include <string>
#include <vector>

class QXTKCryptoBase64 : public XSECCryptoBase64 {
public:
    QXTKCryptoBase64() = default;
    ~QXTKCryptoBase64() override;

    void decodeInit() override;
    // Throws XSECCryptoException (Base64Error) for a character outside the
    // alphabet, data after the padding, or an output buffer too small.
    unsigned int decode(const unsigned char* inData, unsigned int inLength, unsigned char* outData,
                        unsigned int outLength) override;
    // Throws for a dangling character (a group of one).
    unsigned int decodeFinish(unsigned char* outData, unsigned int outLength) override;

    void encodeInit() override;
    unsigned int encode(const unsigned char* inData, unsigned int inLength, unsigned char* outData,
                        unsigned int outLength) override;
    unsigned int encodeFinish(unsigned char* outData, unsigned int outLength) override;

    // One-shot forms; decodeAll throws as decode does.
    static std::vector<unsigned char> decodeAll(const char* text, size_t length);
    static std::string encodeAll(const unsigned char* data, size_t length, bool lineBreaks);
    // The same text as encodeAll, as the parser's characters ending in a
    // NUL, for a DOM text node without a transcoding pass: encodeWide writes
    // encodedLength() characters and the NUL into out.
    static std::vector<XMLCh> encodeAllWide(const unsigned char* data, size_t length, bool lineBreaks);
    static size_t encodedLength(size_t length, bool lineBreaks);
    // Decodes length characters of text (the parser's characters) into out,
    // which has room bytes, with decode's rules; returns the bytes written.
    // Throws as decode and decodeFinish do.
    static size_t decodeWide(const XMLCh* text, size_t length, unsigned char* out, size_t room);
    static size_t decodedRoom(size_t length) { return length / 4 * 3 + 3; }
    static void encodeWide(const unsigned char* data, size_t length, bool lineBreaks, XMLCh* out);

private:
    void decodeOne(unsigned char c, unsigned char* outData, unsigned int outLength, unsigned int* n);
    void put(unsigned char c, unsigned char* out, unsigned int outLength, unsigned int* n);

    // Decoding: pending sextets and whether the padding was seen.
    unsigned int m_bits = 0;
    int m_sextets = 0;
    bool m_padded = false;
    // Encoding: pending bytes and the current line length.
    unsigned char m_pending[3] = {};
    int m_pendingLen = 0;
    int m_lineLen = 0;
};
