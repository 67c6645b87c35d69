/*
 * Keeps its own copies of a check's inputs, runs the check at most once and stores the outcome.
 * Covers compares later inputs with those copies, so a verdict answers only for identical bytes.
 */
#include "ServerCertVerdict.h"

#include "ServerCertCheck.h"

ServerCertVerdict::ServerCertVerdict(const CBinary& certDer, const CBinary& origin, bool bindToOrigin,
                                     int bindingType, const char* installPath)
    : m_cert(Bytes(certDer)),
      m_origin(Bytes(origin)),
      m_bBindToOrigin(bindToOrigin),
      m_nBindingType(bindingType),
      m_installPath(installPath ? installPath : ""),
      m_bRan(false),
      m_nCode(-1) {}

std::string ServerCertVerdict::Bytes(const CBinary& b) {
    return b.m_pData && b.m_nLength > 0 ? std::string(b.m_pData, static_cast<size_t>(b.m_nLength)) : std::string();
}

void ServerCertVerdict::Run() {
    if (m_bRan) return;
    CBinary cert;
    // With no certificate bytes, cert stays empty and Verify answers 1001.
    if (!m_cert.empty()) cert.set(&m_cert[0], static_cast<int>(m_cert.size()));
    ServerCertCheck check(m_nBindingType, m_installPath.c_str());
    m_nCode = check.Verify(cert, m_origin.empty() ? nullptr : m_origin.c_str(), m_bBindToOrigin);
    m_reason = check.Reason();
    // Set last, so Code() and Covers() do not report a result until code and reason are both
    // stored.
    m_bRan = true;
}

bool ServerCertVerdict::Covers(const CBinary& certDer, const CBinary& origin, bool bindToOrigin) const {
    return m_bRan && bindToOrigin == m_bBindToOrigin && Bytes(certDer) == m_cert && Bytes(origin) == m_origin;
}
