// 7bit/8bit line wrapping: lines longer than 76 characters are broken at
// their last space; decoding copies.
#pragma once
#include "CMimeCodeBase.h"

class CMimeCode7bit : public CMimeCodeBase {
public:
    int GetEncodeLength() override;
    int Encode(char* pbOutput, int nMaxSize) override;

    static CMimeCodeBase* CreateObject();

private:
    void EncodeAll(std::string& out) const;
};
