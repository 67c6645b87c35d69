// The memory medium's load with a fuzzed certificate parsed by the build's
// own toolkit through the binding: whatever the bytes, the load answers and
// the record's texts stay inside their fields. The first input byte chooses
// the load options (domain mask, load type, hide expired).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "LoadMemory.h"
#include "QXAPIWrap.h"

namespace {

void* binding() {
    static void* h = nullptr;
    static bool tried = false;
    if (!tried) {
        tried = true;
        if (QX_Initalize(&h, 0, const_cast<char*>(QX_TOOLKIT_DIR)) != 0) abort();
        std::atexit([] { QX_Finish(h); });
    }
    return h;
}

template <size_t N>
void checkText(const char (&field)[N]) {
    if (strnlen(field, N) >= N) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    CLoadMemory mem(1, nullptr);
    mem.m_hBinding = binding();
    mem.m_nMediaType = 6;
    mem.m_LoadOpt.nPKITypeMask = data[0] & 15;
    mem.m_LoadOpt.nLoadType = (data[0] & 16) ? 2 : 0;
    mem.m_LoadOpt.bHideExpired = (data[0] & 32) ? 1 : 0;
    std::vector<char> cert(data + 1, data + size);
    char key[] = "not a key";
    char* c = cert.empty() ? nullptr : cert.data();
    int n = static_cast<int>(cert.size());
    int rc = mem.LoadCertList(c, n, key, sizeof key - 1, c, n, key, sizeof key - 1);
    if (rc != 0 && rc != 1001 && rc != 1117) abort();
    if (mem.m_nCertCount == 1) {
        const tagCERTINFO& r = *mem.m_pCertInfo;
        checkText(r.szSerialNumber);
        checkText(r.szSubjectDN);
        checkText(r.szIssuerDN);
        checkText(r.szPolicyID);
        checkText(r.szPolicyName);
        checkText(r.szValidToDate);
        if (r.nSignCertLen != n) abort();
    }
    return 0;
}
