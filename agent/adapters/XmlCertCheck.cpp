/*
 * Checks its own copy of one certificate on a separate handle and keeps the code and error text
 * for later. Until Run has completed, Code answers kNotMade and Text is empty. Covers compares
 * bytes, so the verdict serves only an identical certificate.
 */
#include "XmlCertCheck.h"

#include <vector>

#include "QXXMLErrorCodes.h"
#include "SecureWipe.h"

const int XmlCertCheck::kNotMade = QXXMLCode::kToolkitFailure;

XmlCertCheck::XmlCertCheck(const Calls& calls, const unsigned char* cert, int certLen, int errInfoSize)
    : m_calls(calls),
      m_cert(cert && certLen > 0 ? std::string(reinterpret_cast<const char*>(cert), static_cast<size_t>(certLen))
                                 : std::string()),
      m_nErrInfoSize(errInfoSize),
      m_bRan(false),
      m_nCode(kNotMade) {}

XmlCertCheck::~XmlCertCheck() {
    if (!m_text.empty()) secureWipe(&m_text[0], m_text.size());
}

// The steps of the adapter's own check: a handle, the certificate checked
// on it, and on failure the handle's text (the library's text for a handle
// it could not make).
void XmlCertCheck::Run() {
    // A check that cannot start leaves m_bRan false, so Code still answers kNotMade, not 0.
    if (m_bRan || !m_calls.complete() || m_cert.empty()) return;
    void* h = nullptr;
    int rc = m_calls.init(&h);
    if (rc == 0)
        rc = m_calls.verifyCert(h, reinterpret_cast<unsigned char*>(&m_cert[0]), static_cast<int>(m_cert.size()));
    if (rc != 0) {
        // One zero byte beyond the length given to errInfo keeps the text terminated.
        std::vector<char> buf(static_cast<size_t>(m_nErrInfoSize) + 1, '\0');
        const int got = m_calls.errInfo(h, m_nErrInfoSize, buf.data());
        // With no handle, the text is taken whatever errInfo returned.
        if ((got == 0 || !h) && buf[0]) m_text = buf.data();
        secureWipe(buf.data(), buf.size());
    }
    if (h) m_calls.finish(&h);
    m_nCode = rc;
    m_bRan = true;
}

bool XmlCertCheck::Covers(const unsigned char* cert, int certLen) const {
    return cert && certLen > 0 && static_cast<size_t>(certLen) == m_cert.size() &&
           m_cert.compare(0, m_cert.size(), reinterpret_cast<const char*>(cert), static_cast<size_t>(certLen)) == 0;
}
