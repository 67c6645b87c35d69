// The policy name file of the list loaders on arbitrary content: the line
// count and the split into OID and name never leave their fields.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "LoadDISK.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    CBinary content(reinterpret_cast<char*>(const_cast<uint8_t*>(data)), static_cast<int>(size));
    CLoadDISK disk;
    int lines = 0;
    disk.m_util.ParingFindCnt(content, const_cast<char*>("\n"), &lines);
    if (lines < 0 || static_cast<size_t>(lines) > size) abort();
    if (lines == 0) return 0;
    disk.m_pPolicyNames = new tagPOLICYID[static_cast<size_t>(lines)]();
    disk.m_nPolicyNameCount = lines;
    disk.PolicyParingData(content);
    for (int i = 0; i < lines; ++i) {
        if (strnlen(disk.m_pPolicyNames[i].szOID, 30) >= 30) abort();
        if (strnlen(disk.m_pPolicyNames[i].szName, 60) >= 60) abort();
        if (std::strchr(disk.m_pPolicyNames[i].szOID, '.')) abort();
    }
    return 0;
}
