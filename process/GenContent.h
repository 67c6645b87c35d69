// CGenContent: the process library's message frames. A frame is two version
// bytes, a type byte, a big-endian 32-bit length and the payload, carried as
// one line of Base64 text; frames from the server arrive between the tags
// "<Kestrovan:ENCRYTPED_DATA>" and "</Kestrovan:ENCRYTPED_DATA>". It also
// builds the sign body: the certificate's key random and a CMS SignedData,
// each behind its length. Its own toolkit binding serves Base64 only.
#pragma once

#include "ProcessCodes.h"

class CGenContent {
public:
    // Codes of the frame object (named in ProcessCodes.h).
    enum {
        kWrongType = ProcessCode::kFrameWrongType,
        kNoOpenTag = ProcessCode::kFrameNoOpenTag,
        kNoCloseTag = ProcessCode::kFrameNoCloseTag,
        kUnknownType = ProcessCode::kFrameUnknownType,
        kShortFrame = ProcessCode::kFrameShort,
    };

    // The tags a frame from the server arrives between; the key exchange's
    // answer carries its frame between them too.
    static constexpr char kOpenTag[] = "<Kestrovan:ENCRYTPED_DATA>";
    static constexpr char kCloseTag[] = "</Kestrovan:ENCRYTPED_DATA>";

    // Frame types the context writes.
    enum {
        kTypeEncrypted = 0,         // data encrypted under the session's first key pair
        kTypeEncryptedSign = 1,     // a sign body encrypted under the session key
        kTypeSigned = 20,           // a SignedData
        kTypeEnveloped = 21,        // an envelope for the server; data under the second key pair
        kTypeEnvelopedSign = 23,    // a sign body enveloped for the server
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
