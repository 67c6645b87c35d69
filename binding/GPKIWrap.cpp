/*
 * Ties one loaded GPKI library and its context to an object: Init opens the library and has it
 * create the context, Entry resolves functions by slot, and Done records the error text behind a
 * failing code. Finish must run before destruction if the context is to be ended, since the
 * destructor only closes the library.
 */
#include "GPKIWrap.h"

#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "BackEndLink.h"

CGPKIWrap::CGPKIWrap() : m_hLibrary(nullptr), m_pContext(nullptr) {
    memset(m_szLastErrMsg, 0, sizeof(m_szLastErrMsg));
}

CGPKIWrap::CGPKIWrap(char* pszUnused) : CGPKIWrap() {
    (void)pszUnused;
}

CGPKIWrap::~CGPKIWrap() {
    if (m_hLibrary != nullptr) dlclose(m_hLibrary);
    m_hLibrary = nullptr;
    m_pContext = nullptr;
    memset(m_szLastErrMsg, 0, sizeof(m_szLastErrMsg));
}

int CGPKIWrap::Init(char* pszDir) {
    // Pointers found in a previously opened library must not be called after this, so the table is
    // emptied first.
    m_entries.Clear();
    m_hLibrary = CBackEndLink::Open(pszDir, "libgpkiapi_v15.so");
    if (m_hLibrary == nullptr) return kNoLibrary;
    typedef unsigned int (*Fn)(void**, char*);
    Fn fn = reinterpret_cast<Fn>(dlsym(m_hLibrary, "GPKI_API_Init"));
    if (fn == nullptr) return 1003;
    return Done(static_cast<int>(fn(&m_pContext, pszDir)));
}

int CGPKIWrap::Finish() {
    m_entries.Clear();
    CBackEndLink::Close(&m_hLibrary, &m_pContext, "GPKI_API_Finish");
    memset(m_szLastErrMsg, 0, sizeof(m_szLastErrMsg));
    return 0;
}

int CGPKIWrap::GetErrInfo(int nSize, char* pszBuf) {
    if (m_hLibrary == nullptr) return kNoLibrary;
    if (pszBuf == nullptr) return 1000;
    return CBackEndLink::FetchErrText(m_hLibrary, "GPKI_API_GetErrInfo", m_pContext, nSize, pszBuf);
}

void* CGPKIWrap::Entry(EntrySlot nSlot, const char* pszName) {
    return m_entries.Get(m_hLibrary, nSlot, pszName);
}

int CGPKIWrap::Done(int rc) {
    // The result of the fetch is dropped so that the caller still sees the code of the failed
    // call.
    if (rc != 0) GetErrInfo(static_cast<int>(sizeof(m_szLastErrMsg)), m_szLastErrMsg);
    return rc;
}

#include "GPKIWrap_ops.inc"
