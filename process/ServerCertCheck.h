// ServerCertCheck: whether the web server's certificate may be trusted with
// an envelope. On a toolkit binding of its own it fetches the root CAs that
// the install directory's toolkit configuration names (section
// "VALIDATOIN_OPTION", entries "CA_INFO<n>" whose "CA_DN" contains "Root",
// fetched from "<DIR_URL>/<CA_DN>"), adds them as trusted and has the toolkit
// verify the certificate as a key-management certificate: path to one of
// those roots, validity and revocation as the toolkit is configured. The
// key usage must allow keyEncipherment. Optionally the certificate must
// name the host of the page's origin (subjectAltName dNSName, else the
// subject's CN).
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
};
