// One header field: name, value (held decoded) and the charset of the
// encoded words found in the value.
#pragma once
#include <string>

class CMimeField {
public:
    CMimeField() = default;
    ~CMimeField();
    CMimeField(const CMimeField&) = default;
    CMimeField& operator=(const CMimeField&) = default;

    void SetName(const char* name) { m_strName = name ? name : ""; }
    const char* GetName() const { return m_strName.c_str(); }
    void SetValue(const char* value) { m_strValue = value ? value : ""; }
    const char* GetValue() const { return m_strValue.c_str(); }
    void SetCharset(const char* charset) { m_strCharset = charset ? charset : ""; }
    const char* GetCharset() const { return m_strCharset.c_str(); }

    // The value up to the first ";" without trailing spaces.
    void GetValue(std::string& out) const;
    bool FindParameter(const char* name, int& pos, int& size) const;
    bool GetParameter(const char* name, std::string& out) const;
    void SetParameter(const char* name, const char* value);

    void Clear();
    // lineBreak: 1 (or 0) CRLF, 2 LF.
    int GetLength(int lineBreak) const;
    int Store(char* pbData, int nMaxSize, int lineBreak) const;
    // Returns the bytes used, 0 when no field can be read here.
    int Load(const char* pbData, int nDataSize, int lineBreak, char firstCharOfLineBreak);

    std::string m_strName;
    std::string m_strValue;
    std::string m_strCharset;
};
