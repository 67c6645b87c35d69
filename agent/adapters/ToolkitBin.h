// ToolkitBin: a toolkit byte string that releases (and so wipes) what it
// holds when it goes out of scope.
#pragma once
#include "Binary.h"
#include "QXToolkit.h"

class ToolkitBin {
public:
    ToolkitBin() { QXTK_BINSTR_Create(&b); }
    ~ToolkitBin() { QXTK_BINSTR_Delete(&b); }
    ToolkitBin(const ToolkitBin&) = delete;
    ToolkitBin& operator=(const ToolkitBin&) = delete;

    // A copy of the buffer's content; the toolkit's code.
    int set(CBinary& from) {
        QXTK_BINSTR_Delete(&b);
        return from.copyToBISNTR(b);
    }
    int set(const unsigned char* p, int n) {
        return static_cast<int>(QXTK_BINSTR_SetData(const_cast<unsigned char*>(p), n, &b));
    }
    bool isEmpty() const { return !b.data || b.length <= 0; }

    BINSTR b;
};
