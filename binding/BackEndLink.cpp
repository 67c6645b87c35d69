/*
 * Run-time library steps that keep no state: handles, contexts and symbol names come from the
 * caller, and a symbol that can't be found becomes a return code or a skipped call.
 */
#include "BackEndLink.h"

#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

void* CBackEndLink::Open(const char* dir, const char* file) {
    if (dir == nullptr) return nullptr;
    char path[kPathSize];
    int n = snprintf(path, sizeof(path), "%s/%s", dir, file);
    // snprintf returns the length it wanted to write, so a cut path shows up as a large n: 258
    // characters pass, 259 are refused.
    if (n < 0 || n >= kPathSize - 1) return nullptr;
    return dlopen(path, RTLD_LAZY);
}

int CBackEndLink::FetchErrText(void* hLibrary, const char* entry, void* pContext, int size, char* buf) {
    if (size > 0) buf[0] = 0;
    typedef unsigned int (*Fn)(void*, int, char*);
    Fn fn = reinterpret_cast<Fn>(dlsym(hLibrary, entry));
    if (fn == nullptr) return 1003;
    char text[kErrTextSize];
    memset(text, 0, sizeof(text));
    // The back end fills a local buffer of full size, so a small caller buffer only shortens the
    // copy.
    int rc = static_cast<int>(fn(pContext, kErrTextSize, text));
    if (rc != 0) return rc;
    text[kErrTextSize - 1] = 0;
    CopyText(text, size, buf);
    return 0;
}

void CBackEndLink::Close(void** phLibrary, void** ppContext, const char* finishEntry) {
    // The finish function is code inside the library, so it has to run before dlclose.
    if (*ppContext != nullptr) {
        typedef unsigned int (*Fn)(void**);
        Fn fn = *phLibrary ? reinterpret_cast<Fn>(dlsym(*phLibrary, finishEntry)) : nullptr;
        if (fn != nullptr) fn(ppContext);
        *ppContext = nullptr;
    }
    if (*phLibrary != nullptr) {
        dlclose(*phLibrary);
        *phLibrary = nullptr;
    }
}

void CBackEndLink::CopyText(const char* text, int size, char* buf) {
    if (size < 1 || buf == nullptr) return;
    size_t n = strnlen(text, static_cast<size_t>(size) - 1);
    memmove(buf, text, n);
    buf[n] = 0;
}
