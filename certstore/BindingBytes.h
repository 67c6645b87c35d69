// CBindingBytes: one byte string of the binding layer owned for a scope. It
// is created on the handle at construction and deleted on every path; the
// toolkit wipes the content of a byte string it deletes.
#pragma once
#include "QXAPIWrap.h"

class CBindingBytes {
public:
    explicit CBindingBytes(void* binding) : m_hBinding(binding), m_bin{nullptr, 0} {
        QX_BINSTR_Create(m_hBinding, &m_bin);
    }
    ~CBindingBytes() { Reset(); }
    CBindingBytes(const CBindingBytes&) = delete;
    CBindingBytes& operator=(const CBindingBytes&) = delete;

    // Replaces the content with n bytes; the binding's code.
    int Set(const void* data, int n) {
        Reset();
        return QX_BINSTR_SetData(m_hBinding, static_cast<unsigned char*>(const_cast<void*>(data)), n, &m_bin);
    }
    void Reset() {
        if (m_bin.data) QX_BINSTR_Delete(m_hBinding, &m_bin);
        m_bin.data = nullptr;
        m_bin.length = 0;
    }
    BINSTR* get() { return &m_bin; }
    const unsigned char* data() const { return m_bin.data; }
    int length() const { return m_bin.data ? m_bin.length : 0; }

private:
    void* m_hBinding;
    BINSTR m_bin;
};
