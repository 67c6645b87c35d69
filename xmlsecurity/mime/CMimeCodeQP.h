// Quoted-printable transfer coding (RFC 2045): lines of at most 76
// characters with soft line breaks.
#pragma once
#include "CMimeCodeBase.h"

class CMimeCodeQP : public CMimeCodeBase {
public:
    int GetEncodeLength() override;
    int Encode(char* pbOutput, int nMaxSize) override;
    int Decode(char* pbOutput, int nMaxSize) override;

    static CMimeCodeBase* CreateObject();

    // Quote CR and LF as well (no hard line breaks in the output).
    bool m_bQuoteLineBreak = false;

private:
    void EncodeAll(std::string& out) const;
};
