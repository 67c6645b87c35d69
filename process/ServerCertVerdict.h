// ServerCertVerdict: a server certificate check made apart from the context,
// so that what it fetches (the roots of the configuration, the issuers and
// CRLs the certificate leads to) holds up no other page. The context copies
// in what the check needs: the certificate, the page's origin, whether the
// certificate must name the origin's host, the toolkit binding and the
// install folder. Run makes the check (ServerCertCheck, on a binding handle
// of its own) and touches nothing else, so it may run on any thread while
// the context serves other pages. The context then holds the verdict for the
// command that follows, which answers it in place of a check of its own when
// it checks that same certificate for that same page.
#pragma once
#include <string>

#include "Binary.h"

class ServerCertVerdict {
public:
    ServerCertVerdict(const CBinary& certDer, const CBinary& origin, bool bindToOrigin, int bindingType,
                      const char* installPath);
    ServerCertVerdict(const ServerCertVerdict&) = delete;
    ServerCertVerdict& operator=(const ServerCertVerdict&) = delete;

    // Makes the check; later calls change nothing.
    void Run();
    // Whether Run made it (a caller may hold a check it could not make: the
    // command then fails its check).
    bool Ran() const { return m_bRan; }
    // Whether the verdict answers a check of certDer for the page of origin.
    bool Covers(const CBinary& certDer, const CBinary& origin, bool bindToOrigin) const;
    // The check's code (0 passed; a verdict not yet made counts as failed)
    // and why it failed.
    int Code() const { return m_bRan ? m_nCode : -1; }
    const std::string& Reason() const { return m_reason; }

private:
    static std::string Bytes(const CBinary& b);

    std::string m_cert;
    std::string m_origin;
    bool m_bBindToOrigin;
    int m_nBindingType;
    std::string m_installPath;
    bool m_bRan;
    int m_nCode;
    std::string m_reason;
};
