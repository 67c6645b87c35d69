/*
 * Implements the certificate-list operations on top of a disk loader, a memory loader and the
 * toolkit, and supplies them as the default function table. Initalize creates the handle and must
 * come first; options and medium are only stored, and take effect when a load copies them into a
 * loader. Medium 1 or 2 loads from disk and medium 6 from buffers in memory, and the count and
 * record queries read the loader that belongs to the current medium. Buffers from ImportPFX belong
 * to the handle until MemFree or UnInitalize wipes and frees them.
 */
#include "CertListDefault.h"

#include <cstdio>
#include <cstring>
#include <algorithm>
#include <map>
#include <memory>
#include <new>
#include <vector>

#include "LoadDISK.h"
#include "LoadMemory.h"
#include "QXAPIWrap.h"
#include "SecureWipe.h"

namespace {

// Codes of the list API.
const int kOk = 0;
const int kNoMemory = 1000;
const int kArgument = 1001;
const int kSetUp = 1007;
const int kNoList = 1008;
const int kNoToolkit = 1010;
const int kMedium = 1105;
const int kWrongPassword = 1113;
const int kNoCert = 1115;
// The toolkit's answer to a PKCS#12 file whose password is wrong.
const int kToolkitPfxPassword = 4505;
// PKCS#12 files of users are a few kilobytes; anything far larger is not one.
const long kMaxPfxFile = 1 << 20;

// The state behind the opaque handle. It owns the toolkit binding, both loaders and every buffer
// in the handed map; the loaders only borrow the binding.
struct List {
    int language = 1;
    char dir[1024] = {};
    int medium = 1;
    char path[260] = {};
    void* binding = nullptr;
    tagLOADCERTOPT opt{};
    std::unique_ptr<CLoadDISK> disk;
    std::unique_ptr<CLoadMemory> memory;
    std::map<void*, size_t> handed;  // buffers given out, with their lengths
    ~List() {
        // Buffers the caller never gave back are wiped and freed here, so pointers from ImportPFX
        // become invalid together with the handle.
        for (auto& kv : handed) {
            secureWipe(kv.first, kv.second);
            delete[] static_cast<char*>(kv.first);
        }
        // The loaders hold the binding's handle, so they must go before it is finished. As plain
        // members they would be destroyed only after this body has run, which would be too late.
        disk.reset();
        memory.reset();
        if (binding) QX_Finish(binding);
        secureWipe(&opt, sizeof opt);
    }
};

List* of(void* h) { return static_cast<List*>(h); }

// Cuts text that is too long, terminates the result and treats null as empty text.
void copyText(char* dst, size_t size, const char* src) {
    std::snprintf(dst, size, "%s", src ? src : "");
}

// The options of the list into one loader's copy.
template <typename Loader>
int applyOptions(List* l, Loader& loader) {
    // The policy IDs are set up from the loader's own options, so the copy has to come first.
    loader.m_LoadOpt = l->opt;
    return loader.SetPolicyIDS();
}

int Initalize(void** h, void*, int backend, int language, char* directory) {
    if (!h) return kArgument;
    // A handle that already exists is set up again in place, keeping its options and medium. A new
    // one is stored before the toolkit starts, so the caller holds a handle to release even when
    // this call fails.
    if (!*h) {
        *h = new (std::nothrow) List;
        if (!*h) return kNoMemory;
    }
    List* l = of(*h);
    l->language = language;
    copyText(l->dir, sizeof l->dir, directory);
    if (l->binding) QX_Finish(l->binding);
    l->binding = nullptr;
    if (QX_Initalize(&l->binding, backend, l->dir) != 0) {
        // The binding object may exist without a toolkit behind it.
        if (l->binding) QX_Finish(l->binding);
        l->binding = nullptr;
        return kNoToolkit;
    }
    // The loaders read the name lists of the language: 2 English, else Korean.
    const int names = language == 1 ? 1 : 2;
    l->disk.reset(new (std::nothrow) CLoadDISK(names, l->dir));
    l->memory.reset(new (std::nothrow) CLoadMemory(names, l->dir));
    if (!l->disk || !l->memory) return kNoMemory;
    // Both loaders share one binding, and it must be in place before SetInitalize is called on
    // them.
    l->disk->m_hBinding = l->binding;
    l->memory->m_hBinding = l->binding;
    if (l->disk->SetInitalize() != 0 || l->memory->SetInitalize() != 0) return kSetUp;
    return kOk;
}

// Deleting a null handle does nothing, so this may be called without a successful start.
void UnInitalize(void* h) { delete of(h); }

int SetType(void* h, tagLOADCERTOPT* options) {
    if (!h) return kNoList;
    if (!options) return kArgument;
    // Copies the structure member by member; any pointer inside it would still refer to the
    // caller's memory. Loads that are already done do not change.
    of(h)->opt = *options;
    return kOk;
}

int SetMediaType(void* h, int medium, char* path, int) {
    if (!h) return kNoList;
    // Media 3, 4 and 5 are refused and the previous medium stays. Other numbers are accepted here
    // and checked only by the load functions.
    if (medium == 3 || medium == 4 || medium == 5) return kArgument;
    List* l = of(h);
    l->medium = medium;
    // Only medium 2 keeps a path; any other clears it, so an old drive path cannot reach a later
    // disk load. Paths are cut to 259 characters.
    copyText(l->path, sizeof l->path, medium == 2 ? path : "");
    return kOk;
}

int GetRemDriveCount(void* h, int* count) {
    if (!h) return kNoList;
    if (!count) return kArgument;
    CUtil util;
    return util.GetRemDriveCount(false, count) == 0 ? kOk : kArgument;
}

int GetRemDrive(void* h, tagDRIVEINFO* drives) {
    if (!h) return kNoList;
    if (!drives) return kArgument;
    // Fill a private array and hand out no more than the caller counted:
    // a drive mounted in between must not overrun the caller's array.
    CUtil util;
    int counted = 0;
    if (util.GetRemDriveCount(false, &counted) != 0) return kArgument;
    int now = 0;
    if (util.GetRemDriveCount(false, &now) != 0) return kArgument;
    std::vector<tagDRIVEINFO> all(static_cast<size_t>(std::max(now, counted)) + 16, tagDRIVEINFO{});
    if (util.GetRemDriveInfo(false, all.data()) != 0) return kArgument;
    std::memcpy(drives, all.data(), sizeof(tagDRIVEINFO) * static_cast<size_t>(std::min(counted, now)));
    return kOk;
}

int LoadCertList(void* h) {
    if (!h) return kNoList;
    List* l = of(h);
    if (!l->disk) return kSetUp;
    // Only the disk media load here. Medium 6 gets its certificate through LoadMemoryCert.
    if (l->medium != 1 && l->medium != 2) return kArgument;
    CLoadDISK& d = *l->disk;
    if (applyOptions(l, d) != 0) return kSetUp;
    d.m_nMediaType = l->medium;
    copyText(d.m_szRemovablePath, sizeof d.m_szRemovablePath, l->path);
    // The loader is reused between calls, so the old list is dropped before the new one is read.
    d.ClearCertList();
    const int rc = d.LoadCertList();
    return rc;
}

int GetCertCount(void* h) {
    if (!h) return kNoList;
    List* l = of(h);
    if (l->medium == 6) return l->memory ? l->memory->m_nCertCount : 0;
    return l->disk ? l->disk->m_nCertCount : 0;
}

int GetCertInfo(void* h, int index, tagCERTINFO* info) {
    if (!h) return kNoList;
    if (!info) return kArgument;
    List* l = of(h);
    const tagCERTINFO* src = nullptr;
    if (l->medium == 6) {
        // The memory loader offers a single record, so only index 0 is valid, and only when its
        // count is exactly one.
        if (l->memory && l->memory->m_pCertInfo && index == 0 && l->memory->m_nCertCount == 1)
            src = l->memory->m_pCertInfo;
    } else if (l->disk && l->disk->m_pCertList && index >= 0 && index < l->disk->m_nCertCount) {
        src = &l->disk->m_pCertList[index];
    }
    if (!src) return kArgument;
    *info = *src;
    return kOk;
}

int LoadMemoryCert(void* h, char* signCert, int signCertLen, char* signKey, int signKeyLen, char* kmCert,
                   int kmCertLen, char* kmKey, int kmKeyLen) {
    if (!h) return kNoList;
    // The signing pair is required. The second pair is passed on unchecked, so the loader decides
    // what its absence means.
    if (!signCert || !signKey || signCertLen < 1 || signKeyLen < 1) return kArgument;
    List* l = of(h);
    // SetMediaType must have selected medium 6 before; otherwise the later queries would read the
    // disk loader instead.
    if (l->medium != 6) return kMedium;
    if (!l->memory) return kSetUp;
    if (applyOptions(l, *l->memory) != 0) return kSetUp;
    l->memory->m_nMediaType = 6;
    return l->memory->LoadCertList(signCert, signCertLen, signKey, signKeyLen, kmCert, kmCertLen, kmKey, kmKeyLen);
}

// A new zero-terminated copy of a byte string for the caller.
int handOut(List* l, const BINSTR& b, char** out, int* len) {
    // The extra byte and the zero-initialisation supply the terminator. The length reported and
    // recorded leaves it out: 10 bytes of data take 11 and report 10.
    char* p = new (std::nothrow) char[static_cast<size_t>(b.length) + 1]();
    if (!p) return kNoMemory;
    std::memcpy(p, b.data, static_cast<size_t>(b.length));
    // The recorded length tells release how much to wipe, since the caller hands back only a
    // pointer.
    l->handed[p] = static_cast<size_t>(b.length);
    *out = p;
    if (len) *len = b.length;
    return kOk;
}

void release(List* l, void** buffer) {
    // The lookup by address means that a pointer this list did not give out, or one already
    // released, is not freed.
    auto it = l->handed.find(*buffer);
    if (it == l->handed.end()) return;  // not ours: leave it alone
    secureWipe(*buffer, it->second);
    delete[] static_cast<char*>(*buffer);
    l->handed.erase(it);
    *buffer = nullptr;
}

bool readFile(const char* path, std::vector<unsigned char>* out) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    unsigned char buf[4096];
    size_t n;
    bool ok = true;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        // Checked before appending, so the vector never grows past 1048576 bytes; a file of
        // exactly that size is accepted.
        if (out->size() + n > static_cast<size_t>(kMaxPfxFile)) {
            ok = false;
            break;
        }
        out->insert(out->end(), buf, buf + n);
    }
    std::fclose(f);
    // An empty file counts as a failure. After a refusal the part already read stays in the
    // vector, so the caller has to wipe it.
    return ok && !out->empty();
}

int ImportPFX(void* h, char* file, char* password, char** signCert, int* signCertLen, char** signKey,
              int* signKeyLen, char** kmCert, int* kmCertLen, char** kmKey, int* kmKeyLen) {
    (void)kmCertLen;
    (void)kmKeyLen;
    if (!h) return kNoList;
    if (!file || !*file || !password || !*password || !signCert || !signKey || !kmCert || !kmKey || !signCertLen ||
        !signKeyLen)
        return kArgument;
    List* l = of(h);
    if (!l->binding) return kSetUp;
    std::vector<unsigned char> pfx;
    if (!readFile(file, &pfx)) {
        secureWipe(pfx.data(), pfx.size());
        return kArgument;
    }
    // Zeroed because the cleanup at the end runs over all six, including those an early failure
    // never filled.
    BINSTR in{}, cert{}, key{}, km{}, kmk{}, ca{};
    int rc = QX_BINSTR_SetData(l->binding, pfx.data(), static_cast<int>(pfx.size()), &in);
    // The toolkit structure now holds the input, so this plain copy is wiped whether or not the
    // call succeeded.
    secureWipe(pfx.data(), pfx.size());
    if (rc == 0) rc = PFXImport(l->binding, password, &in, &cert, &key, &km, &kmk, &ca);
    // A wrong password skips the second attempt and keeps its own code. The length test leaves out
    // the case where the input was never set.
    if (rc != 0 && rc != kToolkitPfxPassword && in.length > 0) {
        // Not exactly one pair: a readable file with no key (or several)
        // hands out nothing, as a list without a signing pair.
        BINSTR certs{}, keys{}, others{};
        // Success here turns the result into 0 while no pair is handed out. Callers must therefore
        // look at the outputs as well as the return code.
        if (PFXImportMultiPair(l->binding, &in, password, &certs, &keys, &others) == 0) rc = 0;
        for (BINSTR* b : {&certs, &keys, &others}) QX_BINSTR_Delete(l->binding, b);
    }
    if (rc == kToolkitPfxPassword) rc = kWrongPassword;
    if (rc == 0 && cert.length > 0 && key.length > 0) {
        // The copies go into local variables first, so the caller's pointers change only when both
        // succeeded.
        char* c = nullptr;
        char* k = nullptr;
        int cl = 0, kl = 0;
        rc = handOut(l, cert, &c, &cl);
        if (rc == 0) rc = handOut(l, key, &k, &kl);
        if (rc == 0) {
            *signCert = c;
            *signCertLen = cl;
            *signKey = k;
            *signKeyLen = kl;
        } else {
            // If the second copy failed, the first is wiped and freed, and no half pair stays in
            // the map.
            for (char* p : {c, k}) {
                void* v = p;
                if (v) release(l, &v);
            }
        }
    }
    for (BINSTR* b : {&in, &cert, &key, &km, &kmk, &ca}) QX_BINSTR_Delete(l->binding, b);
    return rc;
}

void MemFree(void* h, void** buffer) {
    // Null at any level is ignored, so a caller may pass a pointer it has already released, which
    // release sets to null.
    if (!h || !buffer || !*buffer) return;
    release(of(h), buffer);
}

}  // namespace

const CertListCalls& CertListDefault::Table() {
    static const CertListCalls table = {Initalize,   UnInitalize,  SetType,      SetMediaType,
                                        GetRemDriveCount, GetRemDrive, LoadCertList, GetCertCount,
                                        GetCertInfo, LoadMemoryCert, ImportPFX,   MemFree};
    return table;
}

namespace {
const CertListCalls* g_calls = nullptr;
}

// Looked up on every call, so a table set later takes effect at once and null brings the default
// back.
const CertListCalls& CertListCalls::Current() { return g_calls ? *g_calls : CertListDefault::Table(); }

void CertListCalls::SetCurrent(const CertListCalls* calls) { g_calls = calls; }
