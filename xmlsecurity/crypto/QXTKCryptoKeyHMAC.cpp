/*
 * Holds HMAC key bytes in a vector, copies them in and out on request, and overwrites them before
 * they are replaced or released.
 */
#include "QXTKCryptoKeyHMAC.h"

#include <xsec/enc/XSECCryptoException.hpp>
#include <xsec/utils/XSECSafeBuffer.hpp>

#include <cstring>

#include "QXTKCryptoProviderName.h"

QXTKCryptoKeyHMAC::~QXTKCryptoKeyHMAC() {
    if (!m_key.empty()) explicit_bzero(m_key.data(), m_key.size());
}

const XMLCh* QXTKCryptoKeyHMAC::getProviderName() const { return QXTKCryptoProviderName::kName; }

XSECCryptoKey* QXTKCryptoKeyHMAC::clone() const {
    QXTKCryptoKeyHMAC* copy = new QXTKCryptoKeyHMAC();
    copy->m_key = m_key;
    return copy;
}

void QXTKCryptoKeyHMAC::setKey(unsigned char* inBuf, unsigned int inLength) {
    if (!inBuf && inLength > 0) throw XSECCryptoException(XSECCryptoException::GeneralError, "QXTKCryptoKeyHMAC: no key");
    // Wiped first, because assign() may move to a larger block and free the old one with the key
    // still in it.
    if (!m_key.empty()) explicit_bzero(m_key.data(), m_key.size());
    m_key.assign(inBuf, inBuf + inLength);
}

unsigned int QXTKCryptoKeyHMAC::getKey(safeBuffer& outBuf) const {
    outBuf.isSensitive();
    // An empty key copies nothing; the returned 0 tells the caller.
    if (!m_key.empty()) outBuf.sbMemcpyIn(m_key.data(), m_key.size());
    return static_cast<unsigned int>(m_key.size());
}
