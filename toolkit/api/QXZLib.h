// Compresses one file into another with zlib's deflate and expands such a
// file again. zlib is not linked: the runtime library (soname "libz.so.1")
// is loaded for each operation and its entry points looked up by name. The
// versioned initialisers get the version text and stream size of the zlib
// headers this class was built with.
#pragma once
#include <cstdio>

#include "ByteString.h"

class QXZLib {
public:
    QXZLib();
    virtual ~QXZLib();
    QXZLib(const QXZLib&) = delete;
    QXZLib& operator=(const QXZLib&) = delete;

    // Result codes.
    enum : int {
        kOk = 0,
        kSourceOpen = 2500,
        kDestinationOpen = 2501,
        kNoEntryPoint = 2512,
        kNoLibrary = 2513,
        kStream = 3018,
    };

    // level 0-9, or -1 for zlib's default.
    int compress(const char* source, const char* destination, int level);
    int decompress(const char* source, const char* destination);

    // The stream loops behind the two.
    int deflate(FILE* in, FILE* out, int level);
    int inflate(FILE* in, FILE* out);

    int LoadZLibrary();
    void FreeZLibrary();
    void* GetFunctionHandle(const char* name);
    // The text of a zlib result (other results leave the text unchanged).
    void SetErrorInfo(int zlibCode);
    // "<name> failed (dlerr:<loader's text>)..\n".
    void SetErrorInfo(const char* functionName);
    B514Q::ByteString& getErrorMsg() { return m_bsErrorMsg; }

    // The library name loaded; a test may point it elsewhere.
    static const char* s_pszLibraryName;

private:
    int run(const char* source, const char* destination, bool compressing, int level);
    // The three named entry points into out, in order; 0 or 2512 with the
    // text naming the first one missing.
    int lookup(const char* const (&names)[3], void* (&out)[3]);

    void* m_hLibrary;
    B514Q::ByteString m_bsErrorMsg;
};
