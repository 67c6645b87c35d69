// Base64 transfer coding (RFC 2045): lines of 76 characters when encoding;
// characters outside the alphabet are skipped when decoding, which ends at
// the "=" fill.
#pragma once
#include "CMimeCodeBase.h"

class CMimeCodeBase64 : public CMimeCodeBase {
public:
    int GetEncodeLength() override;
    int GetDecodeLength() override;
    int Encode(char* pbOutput, int nMaxSize) override;
    int Decode(char* pbOutput, int nMaxSize) override;

    static CMimeCodeBase* CreateObject();

    // Break the output into lines of 76 characters.
    bool m_bAddLineBreak = true;
};
