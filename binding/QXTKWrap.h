// The toolkit back end of the binding layer: loads libQXCToolkitV30 from the
// directory it is given, keeps one toolkit context and looks every toolkit
// function up by name on its first call (kept while the library stays
// loaded). The operations are generated from binding_table.py.
#pragma once
#include "BindingTypes.h"
#include "EntryTable.h"

class CQXTKWrap {
public:
    CQXTKWrap();
    ~CQXTKWrap();
    CQXTKWrap(const CQXTKWrap&) = delete;
    CQXTKWrap& operator=(const CQXTKWrap&) = delete;

    int Init(char* pszDir);
    int Finish();
    int GetErrInfo(int nSize, char* pszBuf);

#include "QXTKWrap_members.inc"

    // The toolkit's message for the most recent failed call.
    char m_szLastErrMsg[2048];
    void* m_hLibrary;
    void* m_pContext;

private:
    static const int kNoLibrary = 1023;
    // The operations' back-end functions, looked up once per loaded library.
    CEntryTable<kEntryCount> m_entries;
    void* Entry(EntrySlot nSlot, const char* pszName);
    // Keeps the toolkit's error text after a failed call; returns rc.
    int Done(int rc);
};
