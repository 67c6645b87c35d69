// ServerCertCheck: whether the web server's certificate may be trusted with
// an envelope. On a toolkit binding of its own it has the shared root check
// (RootTrust.h) trust the root CAs that the install directory's toolkit
// configuration names: each fetched where the toolkit's path construction
// fetches it, and trusted only when it is self-issued and its SHA-256 equals
// the entry's "CA_SHA256". Then the toolkit verifies the certificate as a
// key-management certificate: path to one of those roots, validity and
// revocation as the toolkit is configured. The key usage must allow
// keyEncipherment. Optionally the certificate must name the host of the
// page's origin (subjectAltName dNSName, else the subject's CN). Reason()
// says why a check failed, naming each root that was not trusted and why.
#pragma once
#include <string>

class CBinary;

class ServerCertCheck {
public:
    ServerCertCheck(int bindingType, const char* installPath);
    ServerCertCheck(const ServerCertCheck&) = delete;
    ServerCertCheck& operator=(const ServerCertCheck&) = delete;

    // 0 when the DER certificate passes; else the step's toolkit code (or
    // 1001 for an empty certificate), with the reason in Reason().
    int Verify(const CBinary& certDer, const char* origin, bool bindToOrigin);
    const std::string& Reason() const { return m_reason; }

    // The host of an origin "scheme://host[:port][/...]", lower case; empty
    // when there is none.
    static std::string OriginHost(const char* origin);
    // Whether a certificate name (a DNS name, perhaps "*.domain") names host.
    static bool NameMatchesHost(const std::string& name, const std::string& host);
    // The DNS names in the toolkit's subjectAltName text.
    static void DnsNames(const char* sanText, std::string* names, int max, int* count);
    // The CN value of the toolkit's DN text, or empty.
    static std::string CommonName(const char* dnText);

private:
    int AddRoots(void* h, const std::string& conf);
    int CheckHost(void* h, const std::string& host);

    int m_nBindingType;
    std::string m_installPath;
    std::string m_reason;
    std::string m_refused;  // why each root left out was not trusted
};
