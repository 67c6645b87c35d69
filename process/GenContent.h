// CGenContent: the process library's message frames. A frame is two version
// bytes, a type byte, a big-endian 32-bit length and the payload, carried as
// one line of Base64 text; frames from the server arrive between the tags
// "<Kestrovan:ENCRYTPED_DATA>" and "</Kestrovan:ENCRYTPED_DATA>". It also
// builds the sign body: the certificate's key random and a CMS SignedData,
// each behind its length. Its own toolkit binding serves Base64 only.
#pragma once

class CGenContent {
public:
    // Codes of the frame object.
    enum {
        kWrongType = 3000,     // an incoming frame of a type other than 0
        kNoOpenTag = 3001,
        kNoCloseTag = 3002,
        kUnknownType = 3003,   // a type outside the allowed set
        kShortFrame = 3004,    // a frame under 7 bytes or shorter than its length field
    };

    CGenContent(int bindingType, int symAlg, int hashAlg, const char* path);
    ~CGenContent();
    CGenContent(const CGenContent&) = delete;
    CGenContent& operator=(const CGenContent&) = delete;

    int Init();
    void UnInit();

    int MakeContentInfo(int type, const char* data, int dataLen, char** out, int* outLen);
    int ParseContentInfo(const char* text, int textLen, int* type, char** out, int* outLen);
    int MakeSignContentInfo(const char* signedData, int signedLen, const char* random, int randomLen, char** out,
                            int* outLen);
    int MemFree(char** buffer);

    static bool AllowedType(int type);

    int m_nBindingType;
    int m_nSymAlg;
    int m_nHashAlg;
    char m_szInstallPath[260];
    void* m_hToolkit;
    int m_nFrameVerMajor;
    int m_nFrameVerMinor;
};
