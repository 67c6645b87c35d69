#include "GenKey.h"

#include <cstring>

#include "QXAPIWrap.h"

CGenKey::CGenKey(int bindingType, int symAlg, int hashAlg, const char* path)
    : m_hToolkit(nullptr), m_szInstallPath{}, m_nBindingType(bindingType), m_nSymAlg(symAlg), m_nHashAlg(hashAlg) {
    if (path && *path) {
        size_t n = strnlen(path, sizeof m_szInstallPath - 1);
        memcpy(m_szInstallPath, path, n);
        m_szInstallPath[n] = '\0';
    }
}

CGenKey::~CGenKey() {
    UnInit();
    memset(m_szInstallPath, 0, sizeof m_szInstallPath);
}

int CGenKey::Init() {
    if (m_hToolkit) return 0;
    if (QX_Initalize(&m_hToolkit, m_nBindingType, m_szInstallPath) == 0) return 0;
    if (m_hToolkit) QX_Finish(m_hToolkit);
    m_hToolkit = nullptr;
    return 1007;
}

void CGenKey::UnInit() {
    if (m_hToolkit) QX_Finish(m_hToolkit);
    m_hToolkit = nullptr;
}
