// CLoadDISK: decrypted keys, the virtual-ID random and PKCS#12 files of the
// disk list's entries.
#include <cstring>
#include <new>

#include "BindingBytes.h"
#include "HandOutBuffer.h"
#include "LoadDISK.h"
#include "QXAPIWrap.h"
#include "SecureWipe.h"

namespace {

// Opens the encrypted keys of a list entry and moves pairs in and out of PKCS#12 files and
// handed-out buffers. DecryptKey does the toolkit decryption; the methods built on it keep the
// plain keys and the random in the entry, where a length of 0 means not there yet. MakePKCS12 and
// the unencrypted form of ReadCertNKey work from those plain keys, so DecryptPriKey or another
// call that decrypts has to run on the entry first. Buffers given to the caller come from
// CHandOutBuffer and go back through MemFree.
char* txt(const char* s) { return const_cast<char*>(s); }

// DecryptKey refuses a longer plain key and wipeKey overwrites this many bytes, so a buffer passed
// to either must hold at least 4096 bytes.
const int kKeyField = 4096;
const int kRandomField = 1024;

// Toolkit codes read here.
const int kTkWrongPassword = 2004;
const int kTkKeyUnreadable = 2000;
const int kTkKeyUndecryptable = 2001;
const int kTkNoRandom = 3500;
const int kTkPfxWrongPassword = 4505;
const int kPfxEncryptedKeys = 16;

// Overwrites the whole field rather than the first *len bytes, so no tail of a longer earlier key
// remains. The length 0 it leaves is what VerifyVID and MakePKCS12 read as no decrypted key.
void wipeKey(unsigned char* field, int* len) {
    secureWipe(field, kKeyField);
    *len = 0;
}

// One output slot of the PKCS#12 import: a handed-out buffer and its length.
struct Slot {
    char* p = nullptr;
    int n = 0;
    void release() {
        void* v = p;
        CHandOutBuffer::Release(&v);
        p = nullptr;
        n = 0;
    }
};

}  // namespace

// An empty log path turns logging off. The text is the binding's last error, fetched here and not
// at the failing call, so call this before further toolkit work that may replace it.
void CLoadDISK::Log(const char* function, const char* label, const char* call, int code) {
    if (!m_szLogPath[0]) return;
    GetErrInfo(&m_binErrInfo);
    const char* msg = m_binErrInfo.m_pData ? m_binErrInfo.m_pData : "";
    m_util.SetLogInfo(m_szLogPath, txt(function), txt(label), txt(call), code, txt(msg));
}

// Decrypts into a temporary and copies to out once the length is known to fit, so out is untouched
// on failure. Missing input gives 2000 without a toolkit call, and a result of 0 or more than 4096
// bytes gives 2001; DecryptFailure turns both into 1114.
int CLoadDISK::DecryptKey(char* password, const unsigned char* enc, int encLen, unsigned char* out, int* outLen) {
    *outLen = 0;
    if (!password || !enc || encLen < 1) return kTkKeyUnreadable;
    CBindingBytes in(m_hBinding), plain(m_hBinding);
    int rc = in.Set(enc, encLen);
    if (rc == 0) rc = PriKeyDecrypt(m_hBinding, password, in.get(), plain.get());
    if (rc != 0) return rc;
    if (plain.length() < 1 || plain.length() > kKeyField) return kTkKeyUndecryptable;
    std::memcpy(out, plain.data(), static_cast<size_t>(plain.length()));
    *outLen = plain.length();
    return 0;
}

// Keeps a wrong password (2004 gives 1113) apart from a key that cannot be opened (2000 or 2001
// gives 1114). Other codes are passed on unchanged and unlogged, so a caller may receive a raw
// toolkit code.
int CLoadDISK::DecryptFailure(const char* function, int rc) {
    if (rc == kTkWrongPassword) {
        Log(function, "ERR_INVALIDPASSWORD", "PriKeyDecrypt()", rc);
        return 1113;
    }
    if (rc == kTkKeyUnreadable || rc == kTkKeyUndecryptable) {
        Log(function, "ERR_DECRYPTPRIKEY", "PriKeyDecrypt()", rc);
        return 1114;
    }
    return rc;
}

int CLoadDISK::DecryptPriKey(int i, char* password, CBinary* signKey, CBinary* kmKey) {
    const char* fn = "CLoadDISK::DecryptPriKey()";
    if (!ValidIndex(i) || !password) return 1001;
    tagCERTINFO& e = m_pCertList[i];
    // A failed decryption leaves the entry without decrypted keys.
    wipeKey(e.bySignPriKey, &e.nSignPriKeyLen);
    wipeKey(e.byKmPriKey, &e.nKmPriKeyLen);
    int rc = DecryptKey(password, e.byEncSignPriKey, e.nEncSignPriKeyLen, e.bySignPriKey, &e.nSignPriKeyLen);
    if (rc != 0) return DecryptFailure(fn, rc);
    if (signKey) signKey->set(reinterpret_cast<char*>(e.bySignPriKey), e.nSignPriKeyLen);
    // An entry without a key-management key is normal: the call then succeeds with the sign key
    // alone and leaves kmKey as it was.
    if (e.nEncKmPriKeyLen > 0) {
        rc = DecryptKey(password, e.byEncKmPriKey, e.nEncKmPriKeyLen, e.byKmPriKey, &e.nKmPriKeyLen);
        if (rc != 0) return DecryptFailure(fn, rc);
        if (kmKey) kmKey->set(reinterpret_cast<char*>(e.byKmPriKey), e.nKmPriKeyLen);
    }
    return 0;
}

// The random comes from the sign key, so that key must open; a key-management key that does not is
// merely logged. The entry's old random is replaced after the new one has passed its length check,
// and stays in place on failure. Unlike DecryptPriKey, this refuses an empty password with 1001.
int CLoadDISK::GetPrikeyRandom(int i, char* password) {
    const char* fn = "CLoadDISK::GetPrikeyRandom()";
    if (!ValidIndex(i) || !password || !password[0]) return 1001;
    tagCERTINFO& e = m_pCertList[i];
    // The password is checked every time: a key decrypted by an earlier call
    // is never taken in its place.
    wipeKey(e.bySignPriKey, &e.nSignPriKeyLen);
    int rc = DecryptKey(password, e.byEncSignPriKey, e.nEncSignPriKeyLen, e.bySignPriKey, &e.nSignPriKeyLen);
    if (rc != 0) return DecryptFailure(fn, rc);
    if (e.nEncKmPriKeyLen > 0) {
        wipeKey(e.byKmPriKey, &e.nKmPriKeyLen);
        rc = DecryptKey(password, e.byEncKmPriKey, e.nEncKmPriKeyLen, e.byKmPriKey, &e.nKmPriKeyLen);
        if (rc != 0) Log(fn, "ERR_DECRYPTPRIKEY", "PriKeyDecrypt()", rc);
    }

    CBindingBytes key(m_hBinding), random(m_hBinding);
    rc = key.Set(e.bySignPriKey, e.nSignPriKeyLen);
    if (rc == 0) rc = VIDGetRandomFromPriKey(m_hBinding, key.get(), random.get());
    // An empty random, or one above 1024 bytes, becomes -1 and so ends as 1119; this also bounds
    // the copy into the entry.
    if (rc == 0 && (random.length() < 1 || random.length() > kRandomField)) rc = -1;
    if (rc != 0) {
        bool none = rc == kTkNoRandom;
        Log(fn, none ? "ERR_NOTEXISTRANDOM" : "ERR_GETRANDOM", "VIDGetRandomFromPriKey()", rc);
        return none ? 1118 : 1119;
    }
    secureWipe(e.byRandom, sizeof e.byRandom);
    std::memcpy(e.byRandom, random.data(), static_cast<size_t>(random.length()));
    e.nRandomLen = random.length();
    return 0;
}

// Fills in what the entry still lacks, then has the toolkit check certificate, random and idn
// together. A key that fails to open in the first two steps gives 1114 even for a wrong password,
// while the random step returns GetPrikeyRandom's own codes. A failed check gives 1132.
int CLoadDISK::VerifyVID(int i, char* idn, char* password) {
    const char* fn = "CLoadDISK::VerifyVID()";
    if (!ValidIndex(i) || !idn || !password) return 1001;
    tagCERTINFO& e = m_pCertList[i];
    if (e.nEncSignPriKeyLen > 0 && e.nSignPriKeyLen == 0) {
        int rc = DecryptKey(password, e.byEncSignPriKey, e.nEncSignPriKeyLen, e.bySignPriKey, &e.nSignPriKeyLen);
        if (rc != 0) {
            Log(fn, "ERR_DECRYPTPRIKEY", "PriKeyDecrypt()", rc);
            return 1114;
        }
    }
    if (e.nEncKmPriKeyLen > 0 && e.nKmPriKeyLen == 0) {
        int rc = DecryptKey(password, e.byEncKmPriKey, e.nEncKmPriKeyLen, e.byKmPriKey, &e.nKmPriKeyLen);
        if (rc != 0) {
            Log(fn, "ERR_DECRYPTPRIKEY", "PriKeyDecrypt()", rc);
            return 1114;
        }
    }
    if (e.nRandomLen == 0) {
        int rc = GetPrikeyRandom(i, password);
        if (rc != 0) return rc;
    }
    CBindingBytes cert(m_hBinding), random(m_hBinding);
    int rc = cert.Set(e.bySignCert, e.nSignCertLen);
    if (rc == 0) rc = random.Set(e.byRandom, e.nRandomLen);
    if (rc == 0) rc = VIDVerify(m_hBinding, cert.get(), random.get(), idn);
    if (rc != 0) {
        Log(fn, "ERR_GETDATA", "VIDVerify()", rc);
        return 1132;
    }
    return 0;
}

// Hands out at most one signing and one key-management pair. The outputs are cleared before the
// file is read and filled at the very end, so a failure in between leaves them null with length 0.
// A kind the file lacks also stays null although the result is 0, so callers must test the
// pointers.
int CLoadDISK::GetPKCS12(char* file, char* password, char** signCert, int* signCertLen, char** signKey,
                         int* signKeyLen, char** kmCert, int* kmCertLen, char** kmKey, int* kmKeyLen) {
    const char* fn = "CLoadDISK::GetPKCS12()";
    if (!file || !password || !signCert || !signCertLen || !signKey || !signKeyLen || !kmCert || !kmCertLen ||
        !kmKey || !kmKeyLen)
        return 1001;
    *signCert = *signKey = *kmCert = *kmKey = nullptr;
    *signCertLen = *signKeyLen = *kmCertLen = *kmKeyLen = 0;

    CBindingBytes pfx(m_hBinding);
    int rc = MediaDiskReadFile(m_hBinding, file, pfx.get());
    if (rc != 0) {
        Log(fn, "ERR_READFILE", "MediaDiskReadFile()", rc);
        return rc;
    }
    CBindingBytes certs(m_hBinding), keys(m_hBinding), cas(m_hBinding);
    bool encrypted = false;
    rc = PFXImportMultiPair2(m_hBinding, 0, pfx.get(), password, certs.get(), keys.get(), cas.get());
    if (rc == kTkPfxWrongPassword) {
        Log(fn, "ERR_INVALIDPASSWORD", "PFXImportMultiPair2()", rc);
        return 1113;
    }
    // A wrong password has already returned. Other failures get a second try that accepts keys in
    // encrypted form, with the containers emptied first so that nothing from the first try mixes
    // with the second.
    if (rc != 0) {
        certs.Reset();
        keys.Reset();
        cas.Reset();
        rc = PFXImportMultiPair2(m_hBinding, kPfxEncryptedKeys, pfx.get(), password, certs.get(), keys.get(),
                                 cas.get());
        if (rc != 0) {
            Log(fn, "ERR_IMPORTCERT", "PFXImportMultiPair2()", rc);
            return 1129;
        }
        encrypted = true;
    }
    int certCount = 0, keyCount = 0;
    rc = UTILGetObjectCount(m_hBinding, certs.get(), &certCount);
    if (rc == 0) rc = UTILGetObjectCount(m_hBinding, keys.get(), &keyCount);
    if (rc != 0) {
        Log(fn, "ERR_IMPORTCERT", "UTILGetObjectCount()", rc);
        return 1129;
    }
    if (certCount < 1 || certCount != keyCount) {
        Log(fn, "ERR_NOTEXISTCERT", "UTILGetObjectCount()", 1115);
        return 1115;
    }

    Slot out[4];  // sign certificate, sign key, key-management certificate, key
    int result = 0;
    // Each certificate is loaded to read its usage, then the keys are tried until one fits, so the
    // order of keys in the file does not matter. A certificate without a fitting key is passed
    // over.
    for (int j = 0; j < certCount && result == 0; ++j) {
        CBindingBytes cert(m_hBinding);
        char usage[1024];
        std::memset(usage, 0, sizeof usage);
        const char* call = "UTILGetObject()";
        rc = UTILGetObject(m_hBinding, certs.get(), j, cert.get());
        if (rc == 0) {
            call = "CertLoad()";
            rc = CertLoad(m_hBinding, cert.get());
        }
        if (rc == 0) {
            call = "CertGetKeyUsage()";
            rc = CertGetKeyUsage(m_hBinding, sizeof usage, usage);
            CertUnLoad(m_hBinding);
        }
        if (rc != 0) {
            Log(fn, "ERR_IMPORTCERT", call, rc);
            result = rc;
            break;
        }
        usage[sizeof usage - 1] = 0;
        for (int k = 0; k < keyCount; ++k) {
            CBindingBytes key(m_hBinding);
            // A key that cannot be read or decrypted is skipped, not fatal, because another one
            // may still fit this certificate.
            if (UTILGetObject(m_hBinding, keys.get(), k, key.get()) != 0) continue;
            if (encrypted) {
                // A key kept in its encrypted form is decrypted with the
                // file's password before it is matched or handed out.
                unsigned char* plain = new (std::nothrow) unsigned char[kKeyField];
                if (!plain) {
                    result = 1000;
                    break;
                }
                int plainLen = 0;
                int drc = DecryptKey(password, key.data(), key.length(), plain, &plainLen);
                if (drc == 0) drc = key.Set(plain, plainLen);
                secureWipe(plain, kKeyField);
                delete[] plain;
                if (drc != 0) continue;
            }
            if (PriKeyCheckKeyPair(m_hBinding, cert.get(), key.get()) != 0) continue;
            int at = std::strstr(usage, "digitalSignature") ? 0 : 2;
            // A later pair of the same kind replaces the earlier one: with two signing pairs that
            // both match, the second is handed out. Releasing first keeps the replaced buffers
            // from leaking.
            out[at].release();
            out[at + 1].release();
            out[at].p = CHandOutBuffer::Make(cert.data(), cert.length());
            out[at].n = cert.length();
            out[at + 1].p = CHandOutBuffer::Make(key.data(), key.length());
            out[at + 1].n = key.length();
            if (!out[at].p || !out[at + 1].p) result = 1000;
            break;
        }
    }
    CertUnLoad(m_hBinding);
    // Certificate and key of a pair are stored together, so testing the two certificate slots is
    // enough.
    bool any = out[0].p || out[2].p;
    if (result == 0 && !any) {
        Log(fn, "ERR_NOTEXISTCERT", "PriKeyCheckKeyPair()", 1115);
        result = 1115;
    }
    if (result != 0) {
        for (Slot& s : out) s.release();
        return result;
    }
    *signCert = out[0].p;
    *signCertLen = out[0].n;
    *signKey = out[1].p;
    *signKeyLen = out[1].n;
    *kmCert = out[2].p;
    *kmCertLen = out[2].n;
    *kmKey = out[3].p;
    *kmKeyLen = out[3].n;
    return 0;
}

// Exports the entry's plain keys, so the sign key must have been decrypted before; otherwise the
// result is 1127. The password protects the new file and is not compared with the one of the
// stored keys.
int CLoadDISK::MakePKCS12(int i, char* password, char** image, int* length) {
    const char* fn = "CLoadDISK::MakePKCS12()";
    if (!ValidIndex(i) || !password || !image || !length) return 1001;
    tagCERTINFO& e = m_pCertList[i];
    if (e.nSignPriKeyLen < 1) return 1127;
    CBindingBytes pfx(m_hBinding);
    int rc = 0;
    const char* call = "PFXExport()";
    // Needs both halves: a key-management certificate whose key has not been decrypted is left
    // out, and the file then holds the signing pair alone.
    if (e.nKmCertLen > 0 && e.nKmPriKeyLen > 0) {
        call = "PFXExportMultiPair()";
        CBindingBytes certs(m_hBinding), keys(m_hBinding), one(m_hBinding);
        rc = one.Set(e.bySignCert, e.nSignCertLen);
        if (rc == 0) rc = UTILAddObject(m_hBinding, one.get(), certs.get());
        if (rc == 0) rc = one.Set(e.byKmCert, e.nKmCertLen);
        if (rc == 0) rc = UTILAddObject(m_hBinding, one.get(), certs.get());
        if (rc == 0) rc = one.Set(e.bySignPriKey, e.nSignPriKeyLen);
        if (rc == 0) rc = UTILAddObject(m_hBinding, one.get(), keys.get());
        if (rc == 0) rc = one.Set(e.byKmPriKey, e.nKmPriKeyLen);
        if (rc == 0) rc = UTILAddObject(m_hBinding, one.get(), keys.get());
        if (rc == 0) rc = PFXExportMultiPair(m_hBinding, 0, password, certs.get(), keys.get(), pfx.get());
    } else {
        CBindingBytes cert(m_hBinding), key(m_hBinding);
        rc = cert.Set(e.bySignCert, e.nSignCertLen);
        if (rc == 0) rc = key.Set(e.bySignPriKey, e.nSignPriKeyLen);
        if (rc == 0) rc = PFXExport(m_hBinding, 0, password, cert.get(), key.get(), nullptr, nullptr, pfx.get());
    }
    if (rc != 0) {
        Log(fn, "ERR_EXPORTCERT", call, rc);
        return 1128;
    }
    *image = CHandOutBuffer::Make(pfx.data(), pfx.length());
    if (!*image) return 1000;
    *length = pfx.length();
    return 0;
}

int CLoadDISK::WriteFile(char* data, int length, char* path) {
    if (!data || length < 1) return 1001;
    CBindingBytes bytes(m_hBinding);
    int rc = bytes.Set(data, length);
    if (rc == 0) rc = MediaDiskWriteFile(m_hBinding, path, bytes.get());
    return rc;
}

// A non-zero encrypted hands out the keys as stored, 0 the plain ones. The key-management pair is
// added when the entry has its certificate and the caller passed its four pointers; otherwise
// those outputs stay untouched and the call still succeeds. On failure no output is written.
int CLoadDISK::ReadCertNKey(int encrypted, int i, char** signCert, int* signCertLen, char** signKey,
                            int* signKeyLen, char** kmCert, int* kmCertLen, char** kmKey, int* kmKeyLen) {
    if (!ValidIndex(i) || !signCert || !signCertLen || !signKey || !signKeyLen) return 1001;
    const tagCERTINFO& e = m_pCertList[i];
    Slot out[4];
    out[0] = {CHandOutBuffer::Make(e.bySignCert, e.nSignCertLen), e.nSignCertLen};
    if (encrypted)
        out[1] = {CHandOutBuffer::Make(e.byEncSignPriKey, e.nEncSignPriKeyLen), e.nEncSignPriKeyLen};
    else
        out[1] = {CHandOutBuffer::Make(e.bySignPriKey, e.nSignPriKeyLen), e.nSignPriKeyLen};
    bool ok = out[0].p && out[1].p;
    bool km = e.nKmCertLen > 0 && kmCert && kmCertLen && kmKey && kmKeyLen;
    if (ok && km) {
        out[2] = {CHandOutBuffer::Make(e.byKmCert, e.nKmCertLen), e.nKmCertLen};
        if (encrypted)
            out[3] = {CHandOutBuffer::Make(e.byEncKmPriKey, e.nEncKmPriKeyLen), e.nEncKmPriKeyLen};
        else
            out[3] = {CHandOutBuffer::Make(e.byKmPriKey, e.nKmPriKeyLen), e.nKmPriKeyLen};
        ok = out[2].p && out[3].p;
    }
    if (!ok) {
        for (Slot& s : out) s.release();
        return 1000;
    }
    *signCert = out[0].p;
    *signCertLen = out[0].n;
    *signKey = out[1].p;
    *signKeyLen = out[1].n;
    if (km) {
        *kmCert = out[2].p;
        *kmCertLen = out[2].n;
        *kmKey = out[3].p;
        *kmKeyLen = out[3].n;
    }
    return 0;
}

// Takes the address of the caller's pointer; a null address, a null pointer or a refusal by
// Release gives 1001.
int CLoadDISK::MemFree(void** buffer) {
    if (!buffer || !*buffer) return 1001;
    return CHandOutBuffer::Release(buffer) ? 0 : 1001;
}
