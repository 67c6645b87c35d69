// An owned copy of bytes a caller passed to an export, wiped when it goes.
#pragma once

#include "Binary.h"

class CallerArg {
public:
    CallerArg(const char* p, int n) {
        if (p && n > 0) bin.set(const_cast<char*>(p), n);
    }
    ~CallerArg() { bin.zeroEmpty(); }
    CallerArg(const CallerArg&) = delete;
    CallerArg& operator=(const CallerArg&) = delete;
    CBinary bin;
};
