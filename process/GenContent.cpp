#include "GenContent.h"

#include <cstring>
#include <new>

#include "FrameBase64.h"
#include "HandedBlocks.h"
#include "ProcessCodes.h"
#include "QXAPIWrap.h"
#include "SecureWipe.h"

using namespace ProcessCode;

namespace {

bool Contains(const char* text, size_t len, const char* tag) {
    return memmem(text, len, tag, strlen(tag)) != nullptr;
}

// The same, looking from the end (where a closing tag stands).
bool ContainsFromEnd(const char* text, size_t len, const char* tag) {
    const size_t n = strlen(tag);
    size_t end = len;
    while (end >= n) {
        const void* at = memrchr(text, tag[0], end - n + 1);
        if (!at) return false;
        const size_t i = static_cast<size_t>(static_cast<const char*>(at) - text);
        if (memcmp(text + i, tag, n) == 0) return true;
        end = i + n - 1;
    }
    return false;
}

}  // namespace

CGenContent::CGenContent(int, int symAlg, int hashAlg, const char* path)
    : m_nBindingType(0),
      m_nSymAlg(symAlg),
      m_nHashAlg(hashAlg),
      m_szInstallPath{},
      m_hToolkit(nullptr),
      m_nFrameVerMajor(1),
      m_nFrameVerMinor(0) {
    if (path && *path) {
        size_t n = strnlen(path, sizeof m_szInstallPath - 1);
        memcpy(m_szInstallPath, path, n);
        m_szInstallPath[n] = '\0';
    }
}

CGenContent::~CGenContent() {
    UnInit();
    memset(m_szInstallPath, 0, sizeof m_szInstallPath);
}

int CGenContent::Init() {
    if (m_hToolkit) return 0;
    int rc = QX_Initalize(&m_hToolkit, m_nBindingType, m_szInstallPath);
    if (rc == 0) return 0;
    if (m_hToolkit) QX_Finish(m_hToolkit);
    m_hToolkit = nullptr;
    return (rc == kToolkitLibraryMissing || rc == kToolkitLibraryUnusable) ? rc : kInitFailed;
}

void CGenContent::UnInit() {
    if (m_hToolkit) QX_Finish(m_hToolkit);
    m_hToolkit = nullptr;
}

bool CGenContent::AllowedType(int type) {
    switch (type) {
        case 0: case 1: case 20: case 21: case 22: case 23: case 30: case 31: case 32: case 33:
            return true;
        default:
            return false;
    }
}

int CGenContent::MakeContentInfo(int type, const char* data, int dataLen, char** out, int* outLen) {
    if (!out || !outLen || dataLen < 0 || (dataLen > 0 && !data)) return kInvalidArgument;
    if (!AllowedType(type)) return kUnknownType;
    const size_t n = static_cast<size_t>(dataLen);
    if (n > 0x5FFFFFF0u - 7) return kAllocFailed;
    if (!m_hToolkit) return kNoContext;
    unsigned char header[7];
    header[0] = static_cast<unsigned char>(m_nFrameVerMajor & 0xFF);
    header[1] = static_cast<unsigned char>(m_nFrameVerMinor & 0xFF);
    header[2] = static_cast<unsigned char>(type);
    header[3] = static_cast<unsigned char>(n >> 24);
    header[4] = static_cast<unsigned char>(n >> 16);
    header[5] = static_cast<unsigned char>(n >> 8);
    header[6] = static_cast<unsigned char>(n);
    // The frame's text is written straight into the block handed out. The
    // session and envelope frames carry cipher text only: their blocks need
    // no wipe; the others (signed data holds its content) are wiped.
    const size_t textLen = FrameBase64::EncodedLength(n + 7);
    const bool cipherOnly = type == 0 || type == 1 || type == 21 || type == 23;
    char* block = HandedBlocks::Reserve(static_cast<int>(textLen), !cipherOnly);
    if (!block) return kAllocFailed;
    FrameBase64::Encode(header, sizeof header, reinterpret_cast<const unsigned char*>(data), n, block);
    *out = block;
    *outLen = static_cast<int>(textLen);
    return 0;
}

int CGenContent::ParseContentInfo(const char* text, int textLen, int* type, char** out, int* outLen) {
    if (!text || textLen < 1) return kNoOpenTag;
    if (!out || !outLen) return kInvalidArgument;
    const size_t len = static_cast<size_t>(textLen);
    if (!Contains(text, len, kOpenTag)) return kNoOpenTag;
    if (!ContainsFromEnd(text, len, kCloseTag)) return kNoCloseTag;

    // The content runs from after the first '>' up to the last '<' after it.
    const char* gt = static_cast<const char*>(memchr(text, '>', len));
    if (!gt) return kNoOpenTag;
    const size_t begin = static_cast<size_t>(gt - text) + 1;
    size_t end = len;
    for (size_t i = len; i > begin; --i) {
        if (text[i - 1] == '<') {
            end = i - 1;
            break;
        }
    }
    if (end <= begin) return kShortFrame;
    if (!m_hToolkit) return kNoContext;

    // The header's characters are read apart; the rest is decoded straight
    // into the block that hands out the payload (the first 12 characters
    // hold the 7 header bytes and the payload's first 2).
    size_t flen = 0, chars = 0;
    int rc = FrameBase64::Measure(text + begin, end - begin, &flen, &chars);
    if (rc != 0) return rc;
    if (flen > 0x7FFFFFF0u) return kAllocFailed;
    const size_t headChars = chars < 12 ? chars : 12;
    const size_t headLen = headChars / 4 * 3 + (headChars % 4 == 2 ? 1 : headChars % 4 == 3 ? 2 : 0);
    unsigned char head[9] = {0};
    const size_t bodyLen = flen - headLen;
    const size_t room = flen > 7 ? flen - 7 : 0;
    // A type-0 frame's payload is cipher text; any other is released before
    // it is handed out, after the wipe below.
    char* block = HandedBlocks::Reserve(static_cast<int>(room), false);
    if (!block) return kAllocFailed;
    unsigned char* p = reinterpret_cast<unsigned char*>(block);
    rc = FrameBase64::Decode(text + begin, headChars, head, sizeof head);
    if (rc == 0 && bodyLen > 0) rc = FrameBase64::Decode(text + begin + headChars, chars - headChars, p + 2, bodyLen);
    if (rc != 0 || flen < 7) {
        secureWipe(head, sizeof head);
        secureWipe(block, room);
        HandedBlocks::Release(block);
        return rc != 0 ? rc : kShortFrame;
    }
    if (flen >= 9) {
        p[0] = head[7];
        p[1] = head[8];
    } else if (flen == 8) {
        p[0] = head[7];
    }
    // The server writes the version as two ASCII digits.
    m_nFrameVerMajor = static_cast<signed char>(head[0]) - 48;
    m_nFrameVerMinor = static_cast<signed char>(head[1]) - 48;
    const int frameType = static_cast<signed char>(head[2]);
    const unsigned long long n = (static_cast<unsigned long long>(head[3]) << 24) |
                                 (static_cast<unsigned long long>(head[4]) << 16) |
                                 (static_cast<unsigned long long>(head[5]) << 8) | head[6];
    secureWipe(head, sizeof head);
    if (n > flen - 7 || frameType != 0) {
        // Not handed out: whatever it holds is wiped.
        secureWipe(block, room);
        HandedBlocks::Release(block);
        if (n > flen - 7) return kShortFrame;
        if (type) *type = frameType;
        return kWrongType;
    }
    if (type) *type = frameType;
    // Bytes after the payload are not handed out.
    if (room > n) secureWipe(p + n, room - static_cast<size_t>(n));
    *out = block;
    *outLen = static_cast<int>(n);
    return 0;
}

int CGenContent::MakeSignContentInfo(const char* signedData, int signedLen, const char* random, int randomLen,
                                     char** out, int* outLen) {
    if (!out || !outLen || signedLen < 0 || randomLen < 0 || (signedLen > 0 && !signedData) ||
        (randomLen > 0 && !random))
        return kInvalidArgument;
    // The random's length field has 16 bits: a longer random cannot be
    // framed without losing bytes.
    if (randomLen > 0xFFFF) return kInvalidArgument;
    const size_t m = static_cast<size_t>(randomLen);
    const size_t k = static_cast<size_t>(signedLen);
    if (k > 0x7FFFFFF0u - 0x10006u) return kAllocFailed;
    const size_t total = m + 6 + k;
    char* block = HandedBlocks::Hand(nullptr, static_cast<int>(total));
    if (!block) return kAllocFailed;
    unsigned char* b = reinterpret_cast<unsigned char*>(block);
    b[0] = static_cast<unsigned char>(m >> 8);
    b[1] = static_cast<unsigned char>(m);
    if (m) memcpy(b + 2, random, m);
    b[2 + m] = static_cast<unsigned char>(k >> 24);
    b[3 + m] = static_cast<unsigned char>(k >> 16);
    b[4 + m] = static_cast<unsigned char>(k >> 8);
    b[5 + m] = static_cast<unsigned char>(k);
    if (k) memcpy(b + 6 + m, signedData, k);
    b[total] = 0;
    *out = block;
    *outLen = static_cast<int>(total);
    return 0;
}

int CGenContent::MemFree(char** buffer) {
    if (buffer && *buffer && HandedBlocks::Release(*buffer)) *buffer = nullptr;
    return 0;
}
