// The back-end functions a binding calls, each looked up by name in the
// loaded library on its first call and kept until the table is cleared (when
// the library is opened or closed). A function the library lacks is looked
// up once too and stays missing. Like the binding that holds it, a table is
// for one thread at a time.
#pragma once
#include <dlfcn.h>

template <int N>
class CEntryTable {
public:
    CEntryTable() { Clear(); }

    void Clear() {
        for (Slot& s : m_aSlots) s = Slot();
    }

    // Entry nSlot of hLibrary, named pszName; null when the library has none.
    void* Get(void* hLibrary, int nSlot, const char* pszName) {
        Slot& s = m_aSlots[nSlot];
        if (!s.bLooked) {
            s.pFn = dlsym(hLibrary, pszName);
            s.bLooked = true;
        }
        return s.pFn;
    }

private:
    struct Slot {
        void* pFn = nullptr;
        bool bLooked = false;
    };
    Slot m_aSlots[N];
};
