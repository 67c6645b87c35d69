// Root of the MIME coders, and the copy coder itself. The caller sets the
// input, asks for the output length, allocates and calls Encode or Decode,
// which return the number of bytes written. Coders are plain objects made
// from the registry, used once and deleted.
#pragma once
#include <string>

class CMimeCodeBase {
public:
    CMimeCodeBase() = default;
    virtual ~CMimeCodeBase();

    void SetInput(const char* pbInput, int nInputSize, bool bEncoding);
    // The line break written by the coder: 1 (or 0) CRLF, 2 LF.
    void SetLineBreak(int nLineBreak) { m_nLineBreak = nLineBreak; }
    // Whether the last Encode or Decode stopped because the output was full.
    bool IsTruncated() const { return m_bTruncated; }

    // Upper bounds of the output of Encode and Decode for the current input.
    virtual int GetEncodeLength();
    virtual int GetDecodeLength();
    virtual int Encode(char* pbOutput, int nMaxSize);
    virtual int Decode(char* pbOutput, int nMaxSize);

    static CMimeCodeBase* CreateObject();

    const char* m_pbInput = nullptr;
    int m_nInputSize = 0;
    bool m_bIsEncoding = false;

protected:
    const char* LineBreak() const { return m_nLineBreak < 2 ? "\r\n" : "\n"; }
    int InputSize() const { return (m_pbInput && m_nInputSize > 0) ? m_nInputSize : 0; }
    // Copies at most nMaxSize bytes of the text into the output, records
    // truncation, wipes the text and returns the number copied.
    int Emit(std::string& text, char* pbOutput, int nMaxSize);

    int m_nLineBreak = 1;
    bool m_bTruncated = false;
};

// Overwrites a text with zeros before it is released.
void MimeWipe(std::string& text);
