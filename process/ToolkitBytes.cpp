/*
 * Ties a toolkit byte string to the lifetime of a C++ object, with Release as the one place that
 * gives it back.
 */
#include "ToolkitBytes.h"

#include "Binary.h"
#include "ProcessCodes.h"
#include "SecureWipe.h"

using namespace ProcessCode;

ToolkitBytes::ToolkitBytes(void* hToolkit) : hToolkit_(hToolkit), bin_{nullptr, 0} {
    if (hToolkit_) QX_BINSTR_Create(hToolkit_, &bin_);
}

ToolkitBytes::~ToolkitBytes() { Release(); }

void ToolkitBytes::Release() {
    // Clearing the fields afterwards makes a second Release harmless, as when Set is followed by
    // the destructor.
    if (bin_.data && bin_.length > 0 && hToolkit_) QX_BINSTR_Delete(hToolkit_, &bin_);
    bin_.data = nullptr;
    bin_.length = 0;
}

int ToolkitBytes::Set(const void* data, int length) {
    Release();
    // Empty input counts as success even without a handle; the old content is already gone.
    if (!data || length <= 0) return 0;
    if (!hToolkit_) return kNoContext;
    QX_BINSTR_Create(hToolkit_, &bin_);
    return QX_BINSTR_SetData(hToolkit_, static_cast<unsigned char*>(const_cast<void*>(data)), length, &bin_);
}

int ToolkitBytes::Set(const CBinary& bin) { return Set(bin.m_pData, bin.m_nLength); }

void ToolkitBytes::CopyTo(CBinary& out) const {
    out.zeroEmpty();
    if (length() > 0) out.set(reinterpret_cast<char*>(bin_.data), bin_.length);
}
