// CBinary's bridge to the toolkit's byte strings. It sits apart from
// Binary.cpp because the certificate-manager library compiles that file into
// itself without linking the toolkit; only the agent links these members.
#include "Binary.h"
#include "QXToolkit.h"

int CBinary::copyToBISNTR(BINSTR& out) {
    QXTK_BINSTR_Create(&out);
    if (!m_pData || m_nLength <= 0) return 0;
    return static_cast<int>(QXTK_BINSTR_SetData(reinterpret_cast<unsigned char*>(m_pData), m_nLength, &out));
}

int CBinary::releaseBINSTR(BINSTR& bin) {
    QXTK_BINSTR_Delete(&bin);
    return 0;
}

CBinary& CBinary::operator=(BINSTR& bin) {
    if (!bin.data)
        releaseData();
    else
        storeContent(reinterpret_cast<char*>(bin.data), bin.length > 0 ? bin.length : 0, nullptr, 0);
    return *this;
}

CBinary& operator+=(CBinary& a, BINSTR& b) {
    if (!b.data) return a;
    a.storeContent(a.m_pData, a.m_pData && a.m_nLength > 0 ? a.m_nLength : 0, reinterpret_cast<char*>(b.data),
                   b.length > 0 ? b.length : 0);
    return a;
}

