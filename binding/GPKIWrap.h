// The GPKI back end of the binding layer: loads the outside GPKI library
// libgpkiapi_v15 from the directory it is given, keeps one context of it and
// looks every GPKI_ function up by name on its first call (kept while the
// library stays loaded). The operations are generated from binding_table.py.
#pragma once
#include "BindingTypes.h"
#include "EntryTable.h"

class CGPKIWrap {
public:
    CGPKIWrap();
    // The text is not used; the object starts like the default one.
    explicit CGPKIWrap(char* pszUnused);
    ~CGPKIWrap();
    CGPKIWrap(const CGPKIWrap&) = delete;
    CGPKIWrap& operator=(const CGPKIWrap&) = delete;

    int Init(char* pszDir);
    int Finish();
    int GetErrInfo(int nSize, char* pszBuf);

#include "GPKIWrap_members.inc"

    // The GPKI library's message for the most recent failed call.
    char m_szLastErrMsg[2048];
    void* m_hLibrary;
    void* m_pContext;

private:
    static const int kNoLibrary = 1024;
    // The operations' back-end functions, looked up once per loaded library.
    CEntryTable<kEntryCount> m_entries;
    void* Entry(EntrySlot nSlot, const char* pszName);
    // Keeps the GPKI library's error text after a failed call; returns rc.
    int Done(int rc);
};
