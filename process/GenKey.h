// CGenKey: the session-key derivation object of a process context. It owns
// a toolkit binding of its own; the derivation itself is added with the
// session operations that use it.
#pragma once

class CGenKey {
public:
    CGenKey(int bindingType, int symAlg, int hashAlg, const char* path);
    virtual ~CGenKey();
    CGenKey(const CGenKey&) = delete;
    CGenKey& operator=(const CGenKey&) = delete;

    // Binds the toolkit unless bound; 1007 on any failure.
    int Init();
    void UnInit();

    void* m_hToolkit;
    char m_szInstallPath[260];
    int m_nBindingType;
    int m_nSymAlg;
    int m_nHashAlg;
};
