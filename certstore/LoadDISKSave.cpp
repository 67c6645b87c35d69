// CLoadDISK: writing, deleting and re-encrypting pairs in the disk store,
// and where a copied pair goes. Files go through the toolkit's disk writer,
// which writes a 0600 temporary file beside the target and renames it, makes
// missing directories 0700 and never writes through a symbolic link.
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "BindingBytes.h"
#include "CertStoreEnv.h"
#include "HandOutBuffer.h"
#include "LoadDISK.h"
#include "QXAPIWrap.h"
#include "SecureWipe.h"
#include "StorePath.h"

namespace {

// Changes the certificate and key files on disk and works out where a copied pair belongs.
// Operations on two keys check or prepare both before they touch a file: DeleteCertNKey opens the
// stored keys first, and ChangePassword re-encrypts both before it writes. A pair is saved by
// taking the algorithm from GetPrikeyAlg and the paths from MakeCertPath, then passing them to
// WriteCertNKey. The two former read a certificate through LoadedCert, which keeps it loaded in
// the binding while its fields are queried.
const int kTkWrongPassword = 2004;
// Matches the largest plain key DecryptKey returns, so a scratch buffer of this size holds its
// result.
const int kKeyField = 4096;

// Key-encryption algorithm codes of the toolkit.
const int kAlgSeed = 48;
const int kAlgAria128 = 64;

// The certificate loaded into the binding's slot for a scope.
class LoadedCert {
public:
    // The CertGet calls take the binding and no certificate, so this object must stay alive until
    // the last of them. rc() gives the code of whichever step failed, and the destructor unloads
    // while bytes_ still exists.
    LoadedCert(void* binding, const char* cert, int len) : h_(binding), bytes_(binding) {
        rc_ = bytes_.Set(cert, len);
        if (rc_ == 0) rc_ = CertLoad(h_, bytes_.get());
    }
    ~LoadedCert() { CertUnLoad(h_); }
    // A copy would unload the same binding a second time.
    LoadedCert(const LoadedCert&) = delete;
    LoadedCert& operator=(const LoadedCert&) = delete;
    int rc() const { return rc_; }

private:
    void* h_;
    CBindingBytes bytes_;
    int rc_;
};

// Leaves room for the terminating zero: a path of 259 characters fits a buffer of 260, one of 260
// is refused and out stays untouched.
bool composeInto(char* out, int size, const std::string& path) {
    if (!out || size < 1 || path.size() >= static_cast<size_t>(size)) return false;
    std::memcpy(out, path.c_str(), path.size() + 1);
    return true;
}

}  // namespace

// Writes the certificate first, then the key. With keyReady 0 the key is plain and is encrypted
// with password and algorithm; otherwise it is stored as given, though the password must still be
// non-empty. A non-zero certOnly makes the key arguments irrelevant.
int CLoadDISK::WriteCertNKey(int certOnly, int keyReady, char* password, int algorithm, char* certPath,
                             char* keyPath, char* cert, int certLen, char* key, int keyLen) {
    const char* fn = "CLoadDISK::WriteCertNKey()";
    if (!cert || !certPath || certLen < 1) return 1001;
    if (!certOnly && (!password || !password[0] || !keyPath || !key || keyLen < 1)) return 1001;
    int rc = WriteFile(cert, certLen, certPath);
    if (rc != 0) {
        Log(fn, "ERR_WRITECERTNKEY", "MediaDiskWriteFile()", rc);
        return 1124;
    }
    if (certOnly) return 0;
    CBindingBytes plain(m_hBinding), stored(m_hBinding);
    if (keyReady == 0) {
        rc = plain.Set(key, keyLen);
        if (rc == 0) rc = PriKeyEncrypt(m_hBinding, algorithm, password, plain.get(), stored.get());
        if (rc != 0) {
            Log(fn, "ERR_WRITECERTNKEY", "PriKeyEncrypt()", rc);
            return 1124;
        }
    } else {
        rc = stored.Set(key, keyLen);
    }
    if (rc == 0) rc = MediaDiskWriteFile(m_hBinding, keyPath, stored.get());
    if (rc != 0) {
        Log(fn, "ERR_WRITECERTNKEY", "MediaDiskWriteFile()", rc);
        return 1124;
    }
    return 0;
}

// Works in two passes over the files named by the entry: the first decrypts the keys as they are
// on disk, not the entry's copies, and the second deletes. The list entry itself is not changed,
// so it still names the files afterwards.
int CLoadDISK::DeleteCertNKey(int i, char* password) {
    const char* fn = "CLoadDISK::DeleteCertNKey()";
    if (!ValidIndex(i) || !password) return 1001;
    const tagCERTINFO& e = m_pCertList[i];
    bool km = e.szKmCertPath[0] && e.szKmPriKeyPath[0];
    // Every key must open with the password before any file goes.
    const char* keys[2] = {e.szSignPriKeyPath, km ? e.szKmPriKeyPath : nullptr};
    unsigned char* plain = new (std::nothrow) unsigned char[kKeyField];
    if (!plain) return 1000;
    int result = 0;
    for (const char* path : keys) {
        if (!path) continue;
        CBindingBytes stored(m_hBinding);
        int rc = MediaDiskReadFile(m_hBinding, const_cast<char*>(path), stored.get());
        int plainLen = 0;
        if (rc == 0) rc = DecryptKey(password, stored.data(), stored.length(), plain, &plainLen);
        // Wiped before the result is looked at, so a plain key is cleared on the failing paths
        // too.
        secureWipe(plain, kKeyField);
        if (rc == kTkWrongPassword) {
            Log(fn, "ERR_INVALIDPASSWORD", "MediaDiskDeletePriKey()", rc);
            result = 1113;
        } else if (rc != 0) {
            Log(fn, "ERR_DELETECERTNKEY", "MediaDiskDeletePriKey()", rc);
            result = 1125;
        }
        if (result) break;
    }
    delete[] plain;
    if (result) return result;

    struct Step {
        const char* path;
        int kind;
        bool key;
    };
    // Each key goes before its certificate, and kind 1 is the signing pair, 2 the key-management
    // pair. Null paths are skipped; the first failure returns at once and leaves the later files
    // in place.
    const Step steps[4] = {{e.szSignPriKeyPath, 1, true},
                           {e.szSignCertPath, 1, false},
                           {km ? e.szKmPriKeyPath : nullptr, 2, true},
                           {km ? e.szKmCertPath : nullptr, 2, false}};
    for (const Step& s : steps) {
        if (!s.path) continue;
        char* path = const_cast<char*>(s.path);
        int rc = s.key ? MediaDiskDeletePriKey(m_hBinding, password, s.kind, path)
                       : MediaDiskDeleteCert(m_hBinding, path, s.kind);
        if (rc != 0) {
            bool wrong = s.key && rc == kTkWrongPassword;
            Log(fn, wrong ? "ERR_INVALIDPASSWORD" : "ERR_DELETECERTNKEY",
                s.key ? "MediaDiskDeletePriKey()" : "MediaDiskDeleteCert()", rc);
            return wrong ? 1113 : 1125;
        }
    }
    // In the NPKI layout a pair has a directory of its own, so it is removed as well:
    // /r/NPKI/ca/USER/x/signCert.der leads to /r/NPKI/ca/USER/x. Since rmdir fails on a directory
    // that still holds files, its result is ignored.
    if (e.nPKIType == CERTLIST_PKI_NPKI || e.nPKIType == CERTLIST_PKI_PRIVATE) {
        std::string dir(e.szSignCertPath);
        size_t k = dir.rfind('/');
        if (k != std::string::npos && k > 0) (void)::rmdir(dir.substr(0, k).c_str());  // only when empty
    }
    return 0;
}

// Index 0 is the sign key and 1 the key-management key, whose path is null when the entry has
// none. before keeps the old file contents for putting the sign key back, after the re-encrypted
// ones.
int CLoadDISK::ChangePassword(int i, char* oldPassword, char* newPassword) {
    const char* fn = "CLoadDISK::ChangePassword()";
    if (!ValidIndex(i) || !oldPassword || !newPassword) return 1001;
    tagCERTINFO& e = m_pCertList[i];
    const char* paths[2] = {e.szSignPriKeyPath, e.szKmPriKeyPath[0] ? e.szKmPriKeyPath : nullptr};
    CBindingBytes before[2] = {CBindingBytes(m_hBinding), CBindingBytes(m_hBinding)};
    CBindingBytes after[2] = {CBindingBytes(m_hBinding), CBindingBytes(m_hBinding)};
    // Both keys are re-encrypted before either file is written.
    for (int k = 0; k < 2; ++k) {
        if (!paths[k]) continue;
        int rc = MediaDiskReadFile(m_hBinding, const_cast<char*>(paths[k]), before[k].get());
        if (rc != 0 || before[k].length() < 1) {
            Log(fn, "ERR_GETDATA", "MediaDiskReadFile()", rc);
            return 1123;
        }
        rc = PriKeyChangePasswd(m_hBinding, oldPassword, newPassword, before[k].get(), after[k].get());
        if (rc == kTkWrongPassword) {
            Log(fn, "ERR_INVALIDPASSWORD", "PriKeyChangePasswd()", rc);
            return 1113;
        }
        if (rc != 0 || after[k].length() < 1 || after[k].length() > kKeyField) {
            Log(fn, "ERR_CHANGEPASSWORD", "PriKeyChangePasswd()", rc);
            return 1131;
        }
    }
    // If the sign key cannot be written there is nothing to put back; if the second write fails,
    // the sign key file is rewritten from before[0].
    for (int k = 0; k < 2; ++k) {
        if (!paths[k]) continue;
        int rc = MediaDiskWriteFile(m_hBinding, const_cast<char*>(paths[k]), after[k].get());
        if (rc != 0) {
            Log(fn, "ERR_WRITEFILE", "MediaDiskWriteFile()", rc);
            // The sign key goes back to the old password with its partner.
            if (k == 1) MediaDiskWriteFile(m_hBinding, const_cast<char*>(paths[0]), before[0].get());
            return 1124;
        }
    }
    // The entry's encrypted copies must follow the files, or a later DecryptPriKey would still
    // want the old password. Wiping first leaves no tail of a longer earlier key.
    secureWipe(e.byEncSignPriKey, sizeof e.byEncSignPriKey);
    std::memcpy(e.byEncSignPriKey, after[0].data(), static_cast<size_t>(after[0].length()));
    e.nEncSignPriKeyLen = after[0].length();
    if (paths[1]) {
        secureWipe(e.byEncKmPriKey, sizeof e.byEncKmPriKey);
        std::memcpy(e.byEncKmPriKey, after[1].data(), static_cast<size_t>(after[1].length()));
        e.nEncKmPriKeyLen = after[1].length();
    }
    return 0;
}

int CLoadDISK::ReadCertNKeyFromPath(char* certPath, char* keyPath, char** cert, int* certLen, char** key,
                                    int* keyLen) {
    const char* fn = "CLoadDISK::ReadCertNKeyFromPath()";
    if (!certPath || !keyPath || !cert || !certLen || !key || !keyLen) return 1001;
    CBindingBytes c(m_hBinding), k(m_hBinding);
    int rc = MediaDiskReadFile(m_hBinding, certPath, c.get());
    if (rc == 0) rc = MediaDiskReadFile(m_hBinding, keyPath, k.get());
    if (rc != 0) {
        Log(fn, "ERR_READCERTNKEY", "MediaDiskReadFile()", rc);
        return 1123;
    }
    if (c.length() < 1 || k.length() < 1) {
        Log(fn, "ERR_READCERTNKEY", "Cert&Key data is null", 1123);
        return 1123;
    }
    char* pc = CHandOutBuffer::Make(c.data(), c.length());
    char* pk = CHandOutBuffer::Make(k.data(), k.length());
    // Either buffer may have been made when the other failed, so both are released.
    if (!pc || !pk) {
        void* v = pc;
        CHandOutBuffer::Release(&v);
        v = pk;
        CHandOutBuffer::Release(&v);
        return 1000;
    }
    *cert = pc;
    *certLen = c.length();
    *key = pk;
    *keyLen = k.length();
    return 0;
}

// Chooses by policy and key size: a policy containing 1 2 410 100001 with a key length of "2048
// Bits" gives 64, the same policy with "1024 Bits" gives 48. The subject does not affect the
// choice, but failing to read it still gives 1122.
int CLoadDISK::GetPrikeyAlg(char* cert, int certLen, int* algorithm) {
    const char* fn = "CLoadDISK::GetPrikeyAlg()";
    if (!cert || certLen < 1 || !algorithm) return 1001;
    LoadedCert loaded(m_hBinding, cert, certLen);
    if (loaded.rc() != 0) {
        Log(fn, "ERR_PARSINGCERT", "CertLoad()", loaded.rc());
        return 1122;
    }
    char policy[40] = {}, subject[260] = {}, alg[50] = {}, keyLength[20] = {}, key[2048] = {};
    CBindingBytes keyInfo(m_hBinding);
    const char* call = "CertGetPolicyID()";
    int rc = CertGetPolicyID(m_hBinding, sizeof policy, policy);
    if (rc == 0) {
        call = "CertGetSubjectName()";
        rc = CertGetSubjectName(m_hBinding, sizeof subject, subject);
    }
    if (rc == 0) {
        call = "CertGetPubKeyInfo()";
        rc = CertGetPubKeyInfo(m_hBinding, alg, keyLength, sizeof key, key, keyInfo.get());
    }
    if (rc != 0) {
        Log(fn, "ERR_PARSINGCERT", call, rc);
        return 1122;
    }
    policy[sizeof policy - 1] = 0;
    keyLength[sizeof keyLength - 1] = 0;
    // The national policies take ARIA-128 for 2048-bit keys; everything else
    // is encrypted with SEED (the engine encrypts no key with NEAT, so the
    // non-personal case takes SEED as well).
    bool national = std::strstr(policy, "1 2 410 100001") || std::strstr(policy, "1 2 410 200004 8");
    *algorithm = (national && strcasecmp(keyLength, "2048 Bits") == 0) ? kAlgAria128 : kAlgSeed;
    return 0;
}

// Composes the four paths from the certificate's subject; no file or directory is created. The
// home medium ignores base, any other takes it as the root, and an empty root gives 1001.
int CLoadDISK::MakeCertPath(int medium, char* base, char* cert, int certLen, int signCertSize, char* signCertPath,
                            int signKeySize, char* signKeyPath, int kmCertSize, char* kmCertPath, int kmKeySize,
                            char* kmKeyPath) {
    const char* fn = "CLoadDISK::MakeCertPath()";
    if (!cert || certLen < 1 || !signCertPath || !signKeyPath || !kmCertPath || !kmKeyPath) return 1001;
    LoadedCert loaded(m_hBinding, cert, certLen);
    if (loaded.rc() != 0) {
        Log(fn, "ERR_PARSINGCERT", "CertLoad()", loaded.rc());
        return 1122;
    }
    char subject[1024] = {}, alg[50] = {}, keyLength[20] = {}, key[2048] = {};
    CBindingBytes keyInfo(m_hBinding);
    const char* call = "CertGetSubjectName()";
    int rc = CertGetSubjectName(m_hBinding, sizeof subject, subject);
    if (rc == 0) {
        call = "CertGetPubKeyInfo()";
        rc = CertGetPubKeyInfo(m_hBinding, alg, keyLength, sizeof key, key, keyInfo.get());
    }
    if (rc != 0) {
        Log(fn, "ERR_PARSINGCERT", call, rc);
        return 1122;
    }
    subject[sizeof subject - 1] = 0;
    char cn[260] = {}, o[260] = {}, ou[260] = {};
    m_util.GetCNString(subject, sizeof cn, cn);
    m_util.GetOString(subject, sizeof o, o);
    m_util.GetOUString(subject, sizeof ou, ou);
    if (strcasecmp(o, "VorelSecurity") == 0) return 0;

    char root[260] = {};
    if (medium == CERTLIST_MEDIA_HOME) {
        if (!CCertStoreEnv::HomeDirectory(root, sizeof root)) root[0] = 0;
    } else if (base) {
        std::snprintf(root, sizeof root, "%s", base);
    }
    if (!root[0]) {
        Log(fn, "ERR_INVALIDINPUT", "HomeDirectory()", 1001);
        return 1001;
    }
    std::string r(root);
    while (r.size() > 1 && r.back() == '/') r.pop_back();
    // The layouts below begin with a slash, so the root directory becomes an empty text: "/" leads
    // to "/NPKI/..." and not "//NPKI/...", and "/media/x/" is cut to "/media/x".
    if (r == "/") r.clear();

    std::string paths[4];
    char part[1024];
    // This layout shares one directory among many pairs, so the CN goes into the file names, as in
    // class2/abc_sig.cer for an OU of "people". The other layout gives each subject a directory
    // and uses fixed file names.
    if (std::strcmp(o, "Government of Korea") == 0) {
        if (!CStorePath::Component(cn, part, sizeof part)) return 1122;
        std::string dir = r + "/GPKI/Certificate/" + (strcasecmp(ou, "people") == 0 ? "class2" : "class1") + "/";
        paths[0] = dir + part + "_sig.cer";
        paths[1] = dir + part + "_sig.key";
        paths[2] = dir + part + "_env.cer";
        paths[3] = dir + part + "_env.key";
    } else {
        char ca[260];
        if (!CStorePath::Component(o, ca, sizeof ca) || !CStorePath::Component(subject, part, sizeof part)) {
            Log(fn, "ERR_PARSINGCERT", "CertGetSubjectName()", 1122);
            return 1122;
        }
        std::string dir = r + "/NPKI/" + ca + "/USER/" + part + "/";
        paths[0] = dir + "signCert.der";
        paths[1] = dir + "signPri.key";
        paths[2] = dir + "kmCert.der";
        paths[3] = dir + "kmPri.key";
    }
    const char* rootText = r.empty() ? "/" : r.c_str();
    for (const std::string& p : paths) {
        if (!CStorePath::Inside(rootText, p.c_str())) {
            Log(fn, "ERR_PARSINGCERT", "MakeCertPath()", 1122);
            return 1122;
        }
    }
    // A path that does not fit its buffer would name another file: refused.
    char* outs[4] = {signCertPath, signKeyPath, kmCertPath, kmKeyPath};
    int sizes[4] = {signCertSize, signKeySize, kmCertSize, kmKeySize};
    // The four sizes are checked before the first copy, so the caller gets either complete paths
    // or untouched buffers. The key-management buffers must be large enough even if just a signing
    // pair will be written.
    for (int k = 0; k < 4; ++k) {
        if (sizes[k] < 1 || paths[k].size() >= static_cast<size_t>(sizes[k])) {
            Log(fn, "ERR_PARSINGCERT", "MakeCertPath()", 1122);
            return 1122;
        }
    }
    for (int k = 0; k < 4; ++k) composeInto(outs[k], sizes[k], paths[k]);
    return 0;
}
