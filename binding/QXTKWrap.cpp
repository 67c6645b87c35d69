/*
 * Holds the toolkit library, its context and the last error text for one binding object. Init must
 * succeed before functions are looked up through Entry; Done turns a failing code into kept text,
 * and Finish ends the context and then unloads the library. The destructor unloads without ending
 * the context, so Finish comes first.
 */
#include "QXTKWrap.h"

#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "BackEndLink.h"

CQXTKWrap::CQXTKWrap() : m_hLibrary(nullptr), m_pContext(nullptr) {
    memset(m_szLastErrMsg, 0, sizeof(m_szLastErrMsg));
}

CQXTKWrap::~CQXTKWrap() {
    if (m_hLibrary != nullptr) dlclose(m_hLibrary);
    m_hLibrary = nullptr;
    m_pContext = nullptr;
    memset(m_szLastErrMsg, 0, sizeof(m_szLastErrMsg));
}

int CQXTKWrap::Init(char* pszDir) {
    m_entries.Clear();
    m_hLibrary = CBackEndLink::Open(pszDir, "libQXCToolkitV30.so");
    if (m_hLibrary == nullptr) return kNoLibrary;
    typedef unsigned int (*Fn)(void**, char*);
    Fn fn = reinterpret_cast<Fn>(dlsym(m_hLibrary, "QXTK_API_Init"));
    // The library stays open on this path until Finish or the destructor closes it.
    if (fn == nullptr) return 1003;
    return Done(static_cast<int>(fn(&m_pContext, pszDir)));
}

int CQXTKWrap::Finish() {
    m_entries.Clear();
    CBackEndLink::Close(&m_hLibrary, &m_pContext, "QXTK_API_Finish");
    memset(m_szLastErrMsg, 0, sizeof(m_szLastErrMsg));
    return 0;
}

int CQXTKWrap::GetErrInfo(int nSize, char* pszBuf) {
    if (m_hLibrary == nullptr) return kNoLibrary;
    if (pszBuf == nullptr) return 1001;
    return CBackEndLink::FetchErrText(m_hLibrary, "QXTK_API_GetErrInfo", m_pContext, nSize, pszBuf);
}

void* CQXTKWrap::Entry(EntrySlot nSlot, const char* pszName) {
    return m_entries.Get(m_hLibrary, nSlot, pszName);
}

int CQXTKWrap::Done(int rc) {
    // FetchErrText empties the kept text before asking, so a failed fetch leaves it empty, not
    // showing an older message.
    if (rc != 0) GetErrInfo(static_cast<int>(sizeof(m_szLastErrMsg)), m_szLastErrMsg);
    return rc;
}

#include "QXTKWrap_ops.inc"
