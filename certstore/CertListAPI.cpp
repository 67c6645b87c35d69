// The CLP_ functions: argument checks, then the list object; buffers for
// the caller are made here from the list's byte buffers.
#include "CertListAPI.h"

#include <cstring>
#include <new>

#include "CertListProcInterface.h"
#include "HandOutBuffer.h"

namespace {

// Answer of the entry points at the end of this file that do no work. Those that test the handle
// still give 1008 for a null one.
const int kNotSupported = 1003;

// The cast checks nothing, so callers test for null first. The handle must come from CLP_Initalize
// and must not have passed through CLP_UnInitalize yet.
CCertListProcInterface* list(void* h) { return static_cast<CCertListProcInterface*>(h); }
bool empty(const char* s) { return !s || !s[0]; }

// Hands b out as a new buffer with its length; false when memory runs out.
bool handOut(CBinary& b, char** out, int* len) {
    // A length below 0 counts as 0, so an empty CBinary still goes through Make; only a null from
    // Make is a failure.
    char* p = CHandOutBuffer::Make(b.m_pData, b.m_nLength > 0 ? b.m_nLength : 0);
    // Neither output is written on failure, which leaves the caller only the buffers of earlier
    // calls to undo.
    if (!p) return false;
    *out = p;
    *len = b.m_nLength > 0 ? b.m_nLength : 0;
    return true;
}

}  // namespace

extern "C" {

// *handle must be null or a live handle on entry. Null makes a new object; a live handle runs the
// initialisation again on the same object. When Inialize fails the object stays in *handle, so
// CLP_UnInitalize is still needed to release it.
int CLP_Initalize(void** handle, void* reserved, int backend, int language, char* directory) {
    if (!handle) return 1001;
    if (!*handle) {
        *handle = new (std::nothrow) CCertListProcInterface();
        if (!*handle) return 1000;
    }
    // Language and directory are stored before Inialize runs, because it passes both to the
    // loaders it constructs. Loaders that already exist are not rebuilt, so a later call does not
    // change their language.
    CCertListProcInterface* l = list(*handle);
    l->m_nLanguage = language;
    if (directory)
        l->m_binDir = directory;
    else
        l->m_binDir.empty();
    return l->Inialize(reserved, backend);
}

// The destructor calls UnInitalize a second time, which finds its pointers already null. The
// handle comes by value, so the caller's variable keeps the old address and must not be used
// again.
void CLP_UnInitalize(void* handle) {
    if (!handle) return;
    list(handle)->UnInitalize();
    delete list(handle);
}

int CLP_SetType(void* handle, tagLOADCERTOPT* options) {
    if (!handle) return 1008;
    if (!options) return 1001;
    // The code can be dropped: the method refuses only null options, and those were turned away
    // above.
    list(handle)->SetLoadCertType(options);
    return 0;
}

int CLP_SetMediaType(void* handle, int medium, char* path, int reserved) {
    if (!handle) return 1008;
    return list(handle)->SetMediaType(medium, path, reserved);
}

// Call this before CLP_GetRemDrive: the count given here is remembered as the room in the caller's
// array.
int CLP_GetRemDriveCount(void* handle, int* count) {
    if (!handle) return 1008;
    if (!count) return 1001;
    return list(handle)->GetRemDriveCount(count);
}

int CLP_GetRemDrive(void* handle, tagDRIVEINFO* drives) {
    if (!handle) return 1008;
    if (!drives) return 1001;
    return list(handle)->GetRemDriveList(drives);
}

int CLP_LoadCertList(void* handle) {
    if (!handle) return 1008;
    return list(handle)->LoadCertList();
}

int CLP_GetCertCount(void* handle) {
    if (!handle) return 1008;
    return list(handle)->GetCertCount();
}

int CLP_GetCertInfo(void* handle, int index, tagCERTINFO* info) {
    if (!handle) return 1008;
    if (!info) return 1001;
    return list(handle)->GetCertInfo(index, info);
}

int CLP_LoadMemoryCert(void* handle, char* signCert, int signCertLen, char* signKey, int signKeyLen, char* kmCert,
                       int kmCertLen, char* kmKey, int kmKeyLen) {
    if (!handle) return 1008;
    // The sign pair is required. The km pair is passed on as it is and may be absent.
    if (!signCert || !signKey || signCertLen < 1 || signKeyLen < 1) return 1001;
    // CLP_SetMediaType must have chosen medium 6 first.
    if (list(handle)->m_nMediaType != 6) return 1105;
    return list(handle)->LoadMemoryCert(signCert, signCertLen, signKey, signKeyLen, kmCert, kmCertLen, kmKey,
                                        kmKeyLen);
}

int CLP_ImportPFX(void* handle, char* file, char* password, char** signCert, int* signCertLen, char** signKey,
                  int* signKeyLen, char** kmCert, int* kmCertLen, char** kmKey, int* kmKeyLen) {
    if (!handle) return 1008;
    // The km outputs are required too, since it is known only after opening the file whether it
    // holds a km pair.
    if (empty(file) || empty(password) || !signCert || !signKey || !kmCert || !kmKey || !signCertLen ||
        !signKeyLen || !kmCertLen || !kmKeyLen)
        return 1001;
    CBinary c, k, kc, kk;
    int rc = list(handle)->ImportPFX(file, password, &c, &k, &kc, &kk);
    if (rc != 0) return rc;
    // A pair is handed out only when both halves have content. Otherwise its outputs are not
    // written and 0 is still returned, so the caller should preset them to null and 0.
    if (c.m_nLength > 0 && k.m_nLength > 0) {
        if (!handOut(c, signCert, signCertLen)) return 1000;
        if (!handOut(k, signKey, signKeyLen)) {
            // The second half failed, so the first is taken back and the caller is not left with a
            // certificate without its key.
            CHandOutBuffer::Release(reinterpret_cast<void**>(signCert));
            *signCertLen = 0;
            return 1000;
        }
    }
    if (kc.m_nLength > 0 && kk.m_nLength > 0) {
        if (!handOut(kc, kmCert, kmCertLen)) return 1000;
        if (!handOut(kk, kmKey, kmKeyLen)) {
            CHandOutBuffer::Release(reinterpret_cast<void**>(kmCert));
            *kmCertLen = 0;
            return 1000;
        }
    }
    return 0;
}

int CLP_ExportPFX(void* handle, int index, char* password, char* file) {
    if (!handle) return 1008;
    // The path must fit 260 bytes with its terminator: 259 characters pass, 260 are refused.
    if (!password || index < 0 || !file || !password[0] || !file[0] || std::strlen(file) >= 260) return 1001;
    return list(handle)->ExportPFX(index, password, file);
}

int CLP_VerifyCert(void* handle, char* cert, int length, int messageSize, char* message) {
    if (!handle) return 1008;
    if (length < 1 || messageSize < 1 || !cert || !message) return 1001;
    CBinary text;
    int rc = list(handle)->VerifyCert(cert, length, &text);
    if (rc != 0) {
        // The whole buffer is cleared, so messageSize must be its true size. The message is
        // written only after a failure; on success it is left as it was.
        std::memset(message, 0, static_cast<size_t>(messageSize));
        if (text.m_pData && text.m_nLength > 0) {
            size_t n = strnlen(text.m_pData, static_cast<size_t>(text.m_nLength));
            // One byte stays free for the terminator, which the memset has already put there. With
            // messageSize 10 and a text of 25 characters, 9 are copied.
            if (n > static_cast<size_t>(messageSize - 1)) n = static_cast<size_t>(messageSize - 1);
            std::memcpy(message, text.m_pData, n);
        }
    }
    return rc;
}

int CLP_DecryptPriKey(void* handle, int index, char* password, char** signKey, int* signKeyLen, char** kmKey,
                      int* kmKeyLen) {
    if (!handle) return 1008;
    if (empty(password) || index < 0) return 1001;
    CBinary s, k;
    int rc = list(handle)->DecryptPriKey(index, password, &s, &k);
    // The sign key buffer is handed out also after a failure (then empty).
    if (signKey && signKeyLen && !handOut(s, signKey, signKeyLen)) return 1000;
    // The km key is handed out only when there is one. Passing null outputs for both keys turns
    // the call into a plain password check.
    if (k.m_nLength > 0 && kmKey && kmKeyLen && !handOut(k, kmKey, kmKeyLen)) return 1000;
    return rc;
}

int CLP_GetPriKeyRandom(void* handle, int index, char* password, char** random, int* length) {
    if (!handle) return 1008;
    if (empty(password) || index < 0) return 1001;
    // Null outputs are not refused: the method then fills nothing and still reports the result of
    // the password operation.
    return list(handle)->GetPriKeyRandom(index, password, random, length);
}

int CLP_DeleteCert(void* handle, int index, char* reserved, char* password) {
    if (!handle) return 1008;
    if (index < 0) return 1001;
    return list(handle)->DeleteCert(index, reserved, password);
}

int CLP_CopySelCertToDISK(void* handle, int sourceMedium, int index, int targetMedium, char* targetPath,
                          char* password) {
    if (!handle) return 1008;
    // Media 3 to 5 are refused as a source before the index is looked at.
    if (sourceMedium >= 3 && sourceMedium <= 5) return 1005;
    if (index < 0) return 1001;
    // The leading 0 selects a list entry as the source, read by medium and index.
    return list(handle)->CopyCertToDISK(0, sourceMedium, index, password, targetMedium, targetPath);
}

int CLP_CopyforSetData(void* handle, char* signCert, int signCertLen, char* signKey, int signKeyLen, char* kmCert,
                       int kmCertLen, char* kmKey, int kmKeyLen) {
    if (!handle) return 1008;
    if (!signCert || !signKey || signCertLen < 1 || signKeyLen < 1) return 1001;
    list(handle)->CopyforSetData(signCert, signCertLen, signKey, signKeyLen, kmCert, kmCertLen, kmKey, kmKeyLen);
    return 0;
}

int CLP_CopyCertToDISK(void* handle, int targetMedium, char* targetPath, char* password) {
    if (!handle) return 1008;
    if (empty(password)) return 1001;
    // The leading 1 selects the material kept by CLP_CopyforSetData, which has to be called first.
    // In that mode -1 and 0 only fill the places of source medium and index and are not read.
    return list(handle)->CopyCertToDISK(1, -1, 0, password, targetMedium, targetPath);
}

int CLP_VerifyVID(void* handle, int index, char* idn, char* reserved, char* password) {
    if (!handle) return 1008;
    if (empty(idn) || index < 0) return 1001;
    return list(handle)->VerifyVID(index, idn, reserved, password);
}

void CLP_MemFree(void* handle, void** buffer) {
    if (!handle) return;
    list(handle)->MemFree(buffer);
}

int CLP_USIMType(void* handle, tagSMCERTOPT*) { return handle ? kNotSupported : 1008; }
int CLP_CopyCertToPKCS11(void* handle, char*, char*, char*) { return handle ? kNotSupported : 1008; }
int CLP_CopyCertToSMCARD(void* handle, int, char*, char*, char*) { return handle ? kNotSupported : 1008; }
int CLP_ChangePassword(void* handle, int, char*, char*) { return handle ? kNotSupported : 1008; }
int CLP_MediaConnect(void*, char*, char*) { return kNotSupported; }
int CLP_MediaDisConnect(void*) { return kNotSupported; }
int CLP_PKCS11SetArgs(void*, void*) { return kNotSupported; }
int CLP_SetCardPINumber(void*, char*, char*) { return kNotSupported; }
int CLP_Phone_UbiKey(void*, char*, void*, char*, char*, char**, int*, char**, int*) { return kNotSupported; }
int CLP_SetNCheckRootCert(void*, tagROOTCERTINFO*, bool*) { return kNotSupported; }
int CLP_GetRootCertInfo(void*, char**, int*, char**, int*, int, char*, int, char*, int, char*, int, char*) {
    return kNotSupported;
}
int CLP_InstallRootCert(void*, char*, int, char*, int) { return kNotSupported; }
int CLP_PKCS11Login(void*, char*) { return kNotSupported; }
int CLP_GetPKCS11DeviceInfo(void*, bool, bool, bool, int*) { return kNotSupported; }
int CLP_GetPKCS11DeviceList(void*, tagPKCS11DEVICELIST*) { return kNotSupported; }
int CLP_VerifyPKCS11Signature(void*, char*, char*, char*) { return kNotSupported; }
int CLP_PKCS11TokenInfo(void*, char*, int, char*, int, char*, int, char*) { return kNotSupported; }

}  // extern "C"
