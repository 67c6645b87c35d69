// The object behind a binding handle: the chosen back end (0 toolkit,
// 1 GPKI), the library directory and the bindings it owns. Every forwarded
// operation checks the handle, then its required arguments, then calls the
// binding of the handle's type; the members are generated from
// binding_table.py.
#pragma once
#include "BindingTypes.h"
#include "GPKIWrap.h"
#include "QXTKWrap.h"

class CWrapperAPI {
public:
    CWrapperAPI();
    ~CWrapperAPI();
    CWrapperAPI(const CWrapperAPI&) = delete;
    CWrapperAPI& operator=(const CWrapperAPI&) = delete;

    int Initalize(int nType, char* pszDir);
    void Finish();
    bool CheckInit();
    int GetErrInfo(int nSize, char* pszBuf);
    int GetErrInfo2(int nSize, char* pszBuf);
    int GetVersion(int nSize, char* pszBuf);

#include "WrapperAPI_members.inc"

    int m_nType;
    char m_szLibDir[260];
    CQXTKWrap* m_pQXTKWrap;
    CGPKIWrap* m_pGPKIWrap;

private:
    // A byte string with content: record, data and a length above 0.
    static bool Filled(const BINSTR* p) { return p != nullptr && p->data != nullptr && p->length > 0; }
    // PKCS11OpenSessionWithSlotID on the GPKI back end: open, then log in
    // when a PIN is given.
    int GpkiOpenSessionWithSlotID(unsigned long nSlot, char* pszPin, int nFlags);
};
