// The loader steps that the toolkit and the GPKI bindings share: opening the
// back-end library from a directory, fetching the back end's error text and
// closing the library. The bindings keep their own fields; these functions
// only work on what they are handed.
#pragma once

class CBackEndLink {
public:
    // Size of the formatted library path, its terminator included.
    static const int kPathSize = 260;
    // Size of an error text fetched from a back end.
    static const int kErrTextSize = 2048;

    // Formats "<dir>/<file>" and opens it with RTLD_LAZY. A path that does
    // not fit kPathSize - 1 bytes is refused without being opened (a cut
    // path could name another file). Returns the handle or null.
    static void* Open(const char* dir, const char* file);

    // Looks up `entry` (the back end's error-text call), asks it for the
    // context's current text and copies it into buf, cut to size - 1 bytes.
    // buf is made empty first. Returns 0, 1003 when the entry is missing or
    // the back end's own code.
    static int FetchErrText(void* hLibrary, const char* entry, void* pContext, int size, char* buf);

    // Ends the context with `finishEntry` when there is one, then closes
    // the library. Both handles are null afterwards.
    static void Close(void** phLibrary, void** ppContext, const char* finishEntry);

    // Copies text into buf, cut to size - 1 bytes and terminated; a size
    // below 1 copies nothing.
    static void CopyText(const char* text, int size, char* buf);
};
