// Header field value coder: encoded words for segments with bytes from 128
// upwards in the field's (or the default) charset, folding after this
// coder's folding characters, and the reverse when decoding.
#pragma once
#include "CMimeCodeBase.h"

class CFieldCodeBase : public CMimeCodeBase {
public:
    int GetEncodeLength() override;
    int Encode(char* pbOutput, int nMaxSize) override;
    int Decode(char* pbOutput, int nMaxSize) override;
    virtual bool IsFoldingChar(char c) const;
    virtual unsigned char GetDelimeter() const;

    static CFieldCodeBase* CreateObject();

    void SetCharset(const char* szCharset) { m_strCharset = szCharset ? szCharset : ""; }
    const char* GetCharset() const { return m_strCharset.c_str(); }

    std::string m_strCharset;

    // From the end backwards, every line break together with the space
    // characters after it becomes one space.
    static void UnfoldField(std::string& value);

private:
    void EncodeAll(std::string& out) const;
    void Fold(const std::string& in, std::string& out) const;
};
