// The session key exchange: the server's challenge opened with the
// configured key and IV, its answer enveloped for the server, and the
// session keys derived from that envelope; with the URL helpers of the
// exchange.
#include "KestrovanProcessInterface.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>

#include "ContextBlocks.h"
#include "ContextText.h"
#include "CryptoProcAPI.h"
#include "CryptoProcInterface.h"
#include "GenContent.h"
#include "GenKey.h"
#include "ProcessCodes.h"
#include "QXAPIWrap.h"
#include "SecureWipe.h"

using namespace kvp;
using namespace ProcessCode;

// Returns the number of characters written, or 0 for null arguments or too small a buffer. The
// input is read up to its first NUL, so it must be terminated text. Base64's '/' passes through
// unchanged, while '+' becomes "%2b" and '=' becomes "%3d".
int CKestrovanProcessInterface::qURLencode(const char* text, int outSize, char* out) {
    if (!text || !out || outSize <= 0) return 0;
    const size_t len = strlen(text);
    // Room is checked for the worst case of three characters a byte plus the terminator: outSize
    // 10 admits at most (10 - 1) / 3 = 3 input bytes, even if none needs escaping.
    if (len > (static_cast<size_t>(outSize) - 1) / 3) return 0;
    memset(out, 0, static_cast<size_t>(outSize));
    static const char kHex[] = "0123456789abcdef";
    size_t o = 0;
    for (size_t i = 0; i < len; ++i) {
        // The cast to unsigned keeps bytes from 0x80 up within the range isalnum accepts and makes
        // the shift below index kHex with 0 to 15.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (isalnum(c) || c == '.' || c == '@' || c == '\\' || c == '/' || c == '_' || c == '-' || c == ':') {
            out[o++] = static_cast<char>(c);
        } else {
            out[o++] = '%';
            out[o++] = kHex[c >> 4];
            out[o++] = kHex[c & 15];
        }
    }
    return static_cast<int>(o);
}

int CKestrovanProcessInterface::parsingURL(const char* url, CBinary& host, CBinary& port, CBinary& path) {
    if (!url) return -1;
    host.zeroEmpty();
    port.zeroEmpty();
    path.zeroEmpty();
    const size_t len = strlen(url);
    if (len <= 7) return 0;
    const char* h = url + 7;
    const char* colon = strchr(h, ':');
    if (!colon) {
        host.set(const_cast<char*>(h), static_cast<int>(strlen(h)));
        return 0;
    }
    host.set(const_cast<char*>(h), static_cast<int>(colon - h));
    const char* slash = strchr(colon + 1, '/');
    if (!slash) {
        port.set(const_cast<char*>(colon + 1), static_cast<int>(strlen(colon + 1)));
        return 0;
    }
    port.set(const_cast<char*>(colon + 1), static_cast<int>(slash - colon - 1));
    path.set(const_cast<char*>(slash), static_cast<int>(strlen(slash)));
    return 0;
}

int CKestrovanProcessInterface::SendURLDownload(const char*, const char*, int, const char*, int, char*, int*) {
    return kNoEntryPoint;
}

int CKestrovanProcessInterface::GetChallengeSession(CBinary& url, CBinary& page) {
    page.zeroEmpty();
    if (EmptyBin(url)) return kNotInitialised;
    CBinary host, port, path;
    parsingURL(url.m_pData, host, port, path);
    // The zeroed buffers and the limit of one byte less than their size keep each copy terminated;
    // pt holds up to nine port digits for atoi.
    char h[1024] = {0}, p[1024] = {0}, pt[10] = {0};
    if (!EmptyBin(host)) memcpy(h, host.m_pData, strnlen(host.m_pData, sizeof h - 1));
    if (!EmptyBin(path)) memcpy(p, path.m_pData, strnlen(path.m_pData, sizeof p - 1));
    if (!EmptyBin(port)) memcpy(pt, port.m_pData, strnlen(port.m_pData, sizeof pt - 1));
    char out[16] = {0};
    int outLen = 0;
    SendURLDownload(url.m_pData, h, atoi(pt), p, static_cast<int>(sizeof out), out, &outLen);
    return kNotInitialised;
}

int CKestrovanProcessInterface::GetJSessionIDURL(CBinary& url, CBinary&, CBinary&) {
    CBinary page;
    GetChallengeSession(url, page);
    return kBadChallenge;
}

// Decrypts the message and splits a text such as "challenge=AB&sid=XYZ" into challenge "AB" and
// serverSid "XYZ". The outputs are touched only after every check has passed, so on failure the
// caller's values stay as they were.
int CKestrovanProcessInterface::GetParsingJSessionID(CBinary& message, CBinary& serverSid, CBinary& challenge) {
    static const char kChallenge[] = "challenge=";
    static const char kSid[] = "sid=";
    const size_t kChallengeLen = sizeof kChallenge - 1;
    char* out = nullptr;
    int outLen = 0;
    int rc;
    {
        // The key and IV are held only for the decryption.
        CBinary key(m_binChallengeKey), iv(m_binChallengeIV);
        rc = CTP_DecryptData(m_hCrypto, 64, true, key.m_pData, key.m_nLength, iv.m_pData, iv.m_nLength,
                             message.m_pData, message.m_nLength, &out, &outLen);
        key.zeroEmpty();
        iv.zeroEmpty();
        // The facade's toolkit context kept the challenge key: overwrite it.
        CCryptoProcInterface* crypto = static_cast<CCryptoProcInterface*>(m_hCrypto);
        unsigned char zero[16] = {0};
        BINSTR z1{zero, 16}, z2{zero, 16};
        if (crypto && crypto->m_hToolkit)
            CRYPTSetKeyAndIV(crypto->m_hToolkit, static_cast<int>(crypto->m_nSymAlg), &z1, &z2);
    }
    // The buffer handed back through out is released on the failure path too, since a failed call
    // may still have set it.
    if (rc != 0) {
        if (out) CTP_MemFree(&out);
        return rc;
    }
    CBinary plain;
    if (out && outLen > 0) plain.set(out, outLen);
    if (out) CTP_MemFree(&out);
    const char* p = plain.m_pData;
    // With n at 0 for an empty result, the length test below fails first and memcmp never sees p,
    // which may then be null.
    const size_t n = EmptyBin(plain) ? 0 : static_cast<size_t>(plain.m_nLength);
    // "challenge=" must open the text; the challenge runs to the first '&'.
    if (n < kChallengeLen || memcmp(p, kChallenge, kChallengeLen) != 0) {
        plain.zeroEmpty();
        return kBadChallenge;
    }
    const char* amp = static_cast<const char*>(memchr(p + kChallengeLen, '&', n - kChallengeLen));
    const char* sidAt = nullptr;
    if (amp) {
        // The search for "sid=" starts at the '&', so the same letters inside the challenge can't
        // match. In "challenge=AB&sid=XYZ" the '&' is at offset 12 of 20, rest is 8 and the match
        // comes at i = 1, leaving three bytes of sid.
        const size_t rest = n - static_cast<size_t>(amp - p);
        // Adding to i rather than subtracting from rest avoids unsigned wraparound when fewer than
        // four bytes remain.
        for (size_t i = 0; i + (sizeof kSid - 1) <= rest; ++i) {
            if (memcmp(amp + i, kSid, sizeof kSid - 1) == 0) {
                sidAt = amp + i + (sizeof kSid - 1);
                break;
            }
        }
    }
    const size_t challengeLen = amp ? static_cast<size_t>(amp - p) - kChallengeLen : 0;
    const size_t sidLen = sidAt ? n - static_cast<size_t>(sidAt - p) : 0;
    if (!amp || !sidAt || sidLen == 0 || sidLen >= 1024 || challengeLen == 0) {
        plain.zeroEmpty();
        return kBadChallenge;
    }
    // A '.' anywhere in the sid drops its last byte, whatever that byte is: "ab.c" is kept as
    // "ab.". ChallengeKeyIV hashes the kept bytes, so a change here changes the derived key and
    // IV.
    size_t keep = sidLen;
    if (memchr(sidAt, '.', sidLen)) --keep;
    serverSid.zeroEmpty();
    challenge.zeroEmpty();
    serverSid.set(const_cast<char*>(sidAt), static_cast<int>(keep));
    challenge.set(const_cast<char*>(p + kChallengeLen), static_cast<int>(challengeLen));
    plain.zeroEmpty();
    return 0;
}

int CKestrovanProcessInterface::ChallengeKeyIV(const CBinary& serverSid, CBinary& key, CBinary& iv) {
    // Content key: SHA-1 of the server's session id, bytes 0-15; IV: bytes
    // 0-15 of the SHA-1 of its bytes 16-19.
    CBinary digest, digest2;
    int rc = m_pGenKey->Hash(1, serverSid.m_pData, serverSid.m_nLength, digest);
    // The length test must precede the second hash, which reads bytes 16 to 19 of the first
    // digest.
    if (rc == 0 && digest.m_nLength == 20) rc = m_pGenKey->Hash(1, digest.m_pData + 16, 4, digest2);
    // The key and IV are set together or not at all; a failure of either hash, or a digest of
    // another length, ends as kHashFailed.
    const bool made = rc == 0 && digest.m_nLength == 20 && digest2.m_nLength == 20;
    if (made) {
        key.set(digest.m_pData, 16);
        iv.set(digest2.m_pData, 16);
    }
    digest.zeroEmpty();
    digest2.zeroEmpty();
    return made ? 0 : kHashFailed;
}

// Opens the challenge, derives the key and IV from the server's sid, envelopes the challenge with
// its trailer and leaves the encoded answer in m_binReturn. Once a step fails, rc skips the later
// ones, but the clearing calls between them still run.
int CKestrovanProcessInterface::SetSessionKeyExchange(CBinary& sid, CBinary& message, CBinary&) {
    if (int rc = BeginServerCommand(sid)) return rc;
    if (EmptyBin(message)) return SetMessage(kBadInput);
    CBinary serverSid, challenge;
    int rc = GetParsingJSessionID(message, serverSid, challenge);
    if (rc != 0) return Fail(rc);
    CBinary key, iv, content;
    rc = ChallengeKeyIV(serverSid, key, iv) == 0 && WithTrailer(challenge.m_pData, challenge.m_nLength, content) == 0
             ? 0
             : SetMessage(kHashFailed);
    challenge.zeroEmpty();
    if (rc == 0) rc = ServerCertReady();
    CCryptoProcInterface* crypto = static_cast<CCryptoProcInterface*>(m_hCrypto);
    // GetParsingJSessionID overwrites the key and IV in the facade's toolkit context, so the
    // derived pair has to be set after it and before EnvelopForSession.
    if (rc == 0 && crypto->SetKeyNIV(key, iv) != 0) rc = SetMessage(kEncryptFailed);
    key.zeroEmpty();
    iv.zeroEmpty();
    FrameBlock frame(m_pGenContent);
    if (rc == 0) rc = EnvelopForSession(sid, 64, content, frame);
    content.zeroEmpty();
    if (rc != 0) return rc;
    return ReturnExchange(frame.p, frame.n);
}

// Builds m_binReturn as "encryptedData=", the open tag, the URL-encoded frame and the close tag.
// Only the frame is encoded; the tags go in as they are.
int CKestrovanProcessInterface::ReturnExchange(const char* frame, int length) {
    // This is exactly the size qURLencode demands: a frame of 100 bytes gets 301, and (301 - 1) /
    // 3 admits all 100.
    const size_t size = static_cast<size_t>(length) * 3 + 1;
    char* encoded = new (std::nothrow) char[size];
    if (!encoded) return SetMessage(kNoMemory);
    const int encodedLen = qURLencode(frame, static_cast<int>(size), encoded);
    m_binReturn = const_cast<char*>("encryptedData=");
    m_binReturn += const_cast<char*>(CGenContent::kOpenTag);
    CBinary body(encoded, encodedLen);
    m_binReturn += body;
    m_binReturn += const_cast<char*>(CGenContent::kCloseTag);
    // The wipe must follow the appending of body and precede delete[], after which the buffer may
    // no longer be touched.
    secureWipe(encoded, size);
    delete[] encoded;
    return 0;
}
