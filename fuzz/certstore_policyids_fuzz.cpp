// The policy filter text of the load options on arbitrary input: the count
// pass and the store pass agree and every stored item fits its field.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "LoadDISK.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CLoadDISK disk;
    size_t n = size < sizeof disk.m_LoadOpt.szPolicyOIDs - 1 ? size : sizeof disk.m_LoadOpt.szPolicyOIDs - 1;
    std::memcpy(disk.m_LoadOpt.szPolicyOIDs, data, n);
    int items = disk.ParsingPolicyIDS(disk.m_LoadOpt.szPolicyOIDs, false);
    if (items < 0) abort();
    if (disk.SetPolicyIDS() != 0) abort();
    if (disk.m_nPolicyIDCount != items) abort();
    for (int i = 0; i < disk.m_nPolicyIDCount; ++i)
        if (strnlen(disk.m_pPolicyIDs[i].szOID, 40) >= 40) abort();
    if (disk.ParsingPolicyIDS(disk.m_LoadOpt.szPolicyOIDs, true) != items) abort();
    return 0;
}
