// Encoded words of header fields (RFC 2047): "=?charset?B?...?=" and the Q
// form. Decoding records the charset and letter of the first word.
#pragma once
#include "CMimeCodeBase.h"

class CMimeEncodedWord : public CMimeCodeBase {
public:
    int GetEncodeLength() override;
    int Encode(char* pbOutput, int nMaxSize) override;
    int Decode(char* pbOutput, int nMaxSize) override;

    static CMimeCodeBase* CreateObject();

    void SetEncoding(int nEncoding, const char* szCharset);
    int GetEncoding() const { return m_nEncoding; }
    const char* GetCharset() const { return m_strCharset.c_str(); }

    // Decodes a whole value: the words decoded and joined, other text kept.
    static std::string DecodeText(const char* text, size_t size, std::string* charset, int* encoding);

    int m_nEncoding = 'B';
    std::string m_strCharset;

private:
    void EncodeAll(std::string& out) const;
};
