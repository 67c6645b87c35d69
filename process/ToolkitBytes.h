// ToolkitBytes: one toolkit byte string (BINSTR) made and released through a
// binding handle. Release wipes the toolkit's copy (QX_BINSTR_Delete), so
// keys and plain text never outlive the call that used them.
#pragma once
#include "QXAPIWrap.h"

class CBinary;

class ToolkitBytes {
public:
    explicit ToolkitBytes(void* hToolkit);
    ~ToolkitBytes();
    ToolkitBytes(const ToolkitBytes&) = delete;
    ToolkitBytes& operator=(const ToolkitBytes&) = delete;

    // Copies the bytes in; length 0 or null bytes leave it empty (0). A
    // toolkit failure gives its code.
    int Set(const void* data, int length);
    int Set(const CBinary& bin);
    // The content copied into out (empty when there is none).
    void CopyTo(CBinary& out) const;

    BINSTR* get() { return &bin_; }
    const unsigned char* data() const { return bin_.data; }
    int length() const { return bin_.data ? bin_.length : 0; }
    bool empty() const { return length() <= 0; }

private:
    void Release();

    void* hToolkit_;
    BINSTR bin_;
};
