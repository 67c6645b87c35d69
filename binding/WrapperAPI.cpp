/*
 * Routes each call to one of two back ends, chosen by m_nType: 0 for the toolkit, 1 for GPKI.
 * Initalize creates and loads the chosen wrapper, the calls after it check that this wrapper
 * exists, and Finish releases both and returns the object to its starting state. Where the back
 * ends deliver results in different shapes, the methods here use local buffers to give the caller
 * one form.
 */
#include "WrapperAPI.h"

#include <new>
#include <stdio.h>
#include <string.h>

#include "BackEndLink.h"

namespace {
// The toolkit writes its version text (terminator included) into 32 bytes.
const int kVersionSize = 32;
const int kScratchText = 1024;
const int kAlgScratch = 50;
const int kKeySizeScratch = 20;

// Copies at most nSize - 1 bytes of [pText, pText + nLen) and a terminator.
void CopyPart(const char* pText, size_t nLen, int nSize, char* pszBuf) {
    // This test must precede the subtraction: as size_t, a size of 0 less 1 would wrap to a huge
    // limit. With nLen 30 and nSize 25, 24 bytes and the terminator are stored.
    if (nSize < 1) return;
    size_t n = nLen < static_cast<size_t>(nSize) - 1 ? nLen : static_cast<size_t>(nSize) - 1;
    memcpy(pszBuf, pText, n);
    pszBuf[n] = 0;
}
}  // namespace

CWrapperAPI::CWrapperAPI() : m_nType(0), m_pQXTKWrap(nullptr), m_pGPKIWrap(nullptr) {
    memset(m_szLibDir, 0, sizeof(m_szLibDir));
}

CWrapperAPI::~CWrapperAPI() {
    Finish();
}

int CWrapperAPI::Initalize(int nType, char* pszDir) {
    if (static_cast<unsigned int>(nType) > 1) return 1020;
    if (pszDir == nullptr || pszDir[0] == 0) return 1021;
    memset(m_szLibDir, 0, sizeof(m_szLibDir));
    strncpy(m_szLibDir, pszDir, sizeof(m_szLibDir) - 1);
    m_nType = nType;
    if (nType == 0) {
        // Initialising the same type again replaces its wrapper. The other type's wrapper is left
        // alone and stays loaded until Finish, though calls no longer reach it.
        if (m_pQXTKWrap != nullptr) {
            m_pQXTKWrap->Finish();
            delete m_pQXTKWrap;
        }
        m_pQXTKWrap = new (std::nothrow) CQXTKWrap();
        if (m_pQXTKWrap == nullptr) return 1000;
        return m_pQXTKWrap->Init(m_szLibDir);
    }
    if (m_pGPKIWrap != nullptr) {
        m_pGPKIWrap->Finish();
        delete m_pGPKIWrap;
    }
    m_pGPKIWrap = new (std::nothrow) CGPKIWrap();
    if (m_pGPKIWrap == nullptr) return 1000;
    return m_pGPKIWrap->Init(m_szLibDir);
}

void CWrapperAPI::Finish() {
    if (m_pQXTKWrap != nullptr) {
        m_pQXTKWrap->Finish();
        delete m_pQXTKWrap;
        m_pQXTKWrap = nullptr;
    }
    if (m_pGPKIWrap != nullptr) {
        m_pGPKIWrap->Finish();
        delete m_pGPKIWrap;
        m_pGPKIWrap = nullptr;
    }
    m_nType = 0;
    memset(m_szLibDir, 0, sizeof(m_szLibDir));
}

// Tells whether the chosen wrapper exists, not whether its library loaded. After a failed open the
// wrapper is still there, so GetErrInfo answers the wrapper's own 1023 or 1024 instead of 1008.
// After Finish the type is 0 with no toolkit wrapper, which gives 1008.
bool CWrapperAPI::CheckInit() {
    if (m_nType == 0) return m_pQXTKWrap != nullptr;
    if (m_nType == 1) return m_pGPKIWrap != nullptr;
    return true;
}

int CWrapperAPI::GetErrInfo(int nSize, char* pszBuf) {
    if (!CheckInit()) return 1008;
    if (m_nType == 0) return m_pQXTKWrap->GetErrInfo(nSize, pszBuf);
    if (m_nType == 1) return m_pGPKIWrap->GetErrInfo(nSize, pszBuf);
    return 0;
}

// Reads the text kept at the last failure without calling the back end. When nothing is kept it
// returns 0 and leaves pszBuf untouched, so the caller should empty the buffer beforehand.
int CWrapperAPI::GetErrInfo2(int nSize, char* pszBuf) {
    if (!CheckInit()) return 1008;
    if (pszBuf == nullptr) return 1001;
    const char* pszKept = nullptr;
    if (m_nType == 0) pszKept = m_pQXTKWrap->m_szLastErrMsg;
    if (m_nType == 1) pszKept = m_pGPKIWrap->m_szLastErrMsg;
    if (pszKept != nullptr && pszKept[0] != 0) CBackEndLink::CopyText(pszKept, nSize, pszBuf);
    return 0;
}

int CWrapperAPI::GetVersion(int nSize, char* pszBuf) {
    if (!CheckInit()) return 1008;
    if (m_nType == 0) {
        // The toolkit writes up to 32 bytes whatever the size: a smaller
        // buffer is refused before anything is written.
        if (pszBuf == nullptr || nSize < kVersionSize) return 1001;
        // The toolkit call also delivers an information text, which is dropped here.
        char szInfo[kScratchText];
        memset(szInfo, 0, sizeof(szInfo));
        return m_pQXTKWrap->GetInfo(pszBuf, szInfo);
    }
    if (m_nType == 1) return m_pGPKIWrap->GetVersion(nSize, pszBuf);
    return 0;
}

int CWrapperAPI::CertGetValidity(int nFromSize, char* pszFrom, int nToSize, char* pszTo) {
    if (!CheckInit()) return 1008;
    if (pszTo == nullptr || pszFrom == nullptr) return 1000;
    if (m_nType == 0) {
        // The toolkit writes each bound into at most 25 bytes.
        if (nFromSize < 25 || nToSize < 25) return 1001;
        return m_pQXTKWrap->CertGetValidity(pszFrom, pszTo);
    }
    if (m_nType != 1) return 0;
    char szBoth[kScratchText];
    memset(szBoth, 0, sizeof(szBoth));
    int rc = m_pGPKIWrap->CertGetValidity(nFromSize < kScratchText ? nFromSize : kScratchText, szBoth);
    if (rc != 0) return rc;
    szBoth[kScratchText - 1] = 0;
    // "<from> ~ <to>"; a text without the separator is all the from-bound.
    const char* pSep = strstr(szBoth, " ~ ");
    if (pSep == nullptr) {
        CopyPart(szBoth, strlen(szBoth), nFromSize, pszFrom);
        CopyPart("", 0, nToSize, pszTo);
        return 0;
    }
    // For "abc ~ xyz" the separator is at offset 3, so "abc" goes to pszFrom and the text from
    // offset 6, "xyz", to pszTo. Each is cut to its own buffer size.
    CopyPart(szBoth, static_cast<size_t>(pSep - szBoth), nFromSize, pszFrom);
    CopyPart(pSep + 3, strlen(pSep + 3), nToSize, pszTo);
    return 0;
}

// Gathers algorithm, key size and key in a chain where each step runs only if the one before
// returned 0. pKeyInfo is filled by the toolkit alone; GPKI leaves it as it was. pszAlg is written
// only on full success, while pszKey may already hold data when a later step fails.
int CWrapperAPI::CertGetPubKeyInfo(char* pszAlg, char* pszKeySize, int nSize, char* pszKey, BINSTR* pKeyInfo) {
    if (!CheckInit()) return 1008;
    if (pszKey == nullptr) return 1000;
    if (m_nType != 0 && m_nType != 1) return 0;
    char szAlg[kAlgScratch];
    char szKeySize[kKeySizeScratch];
    memset(szAlg, 0, sizeof(szAlg));
    memset(szKeySize, 0, sizeof(szKeySize));
    BINSTR scratch = {nullptr, 0};
    BINCreate(&scratch);
    int rc;
    if (m_nType == 0) {
        rc = m_pQXTKWrap->CertGetPubKey(szAlg, nSize, pszKey);
        // A null key-size buffer is not written: the toolkit gets a scratch.
        if (rc == 0) rc = m_pQXTKWrap->CertGetPubKey2(szAlg, pszKeySize ? pszKeySize : szKeySize, &scratch);
        if (rc == 0 && scratch.data != nullptr && scratch.length > 0 && pKeyInfo != nullptr)
            rc = BINSetData(scratch.data, scratch.length, pKeyInfo);
        // The toolkit has already written the key size to the caller's buffer, so the scratch is
        // emptied to keep the copy below from running.
        szKeySize[0] = 0;
    } else {
        rc = m_pGPKIWrap->CertGetPubKeyAlg(kAlgScratch, szAlg);
        if (rc == 0) rc = m_pGPKIWrap->CertGetPubKeyLen(kKeySizeScratch, szKeySize);
        if (rc == 0) rc = m_pGPKIWrap->CertGetPubKey(nSize, pszKey);
    }
    if (rc == 0) {
        szAlg[kAlgScratch - 1] = 0;
        szKeySize[kKeySizeScratch - 1] = 0;
        // pszAlg comes without a size: the caller must provide 49 bytes, as up to 48 characters
        // and a terminator are copied.
        if (szAlg[0] != 0 && pszAlg != nullptr) CBackEndLink::CopyText(szAlg, kAlgScratch - 1, pszAlg);
        if (szKeySize[0] != 0 && pszKeySize != nullptr)
            CBackEndLink::CopyText(szKeySize, kKeySizeScratch - 1, pszKeySize);
    }
    // Reached on failure too, so the scratch data is released whichever step stopped the chain.
    if (scratch.data != nullptr) BINDelete(&scratch);
    return rc;
}

// Opens the session, then logs in. A null PIN skips the login, and a failed open returns its code
// without trying one.
int CWrapperAPI::GpkiOpenSessionWithSlotID(unsigned long nSlot, char* pszPin, int nFlags) {
    int rc = m_pGPKIWrap->HSMOpenSession(nSlot, nFlags);
    if (rc != 0 || pszPin == nullptr) return rc;
    return m_pGPKIWrap->HSMLogin(pszPin);
}

#include "WrapperAPI_ops.inc"
