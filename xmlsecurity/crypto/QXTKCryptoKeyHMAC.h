// An HMAC key: any bytes of any length, zero bytes included. The bytes are
// wiped when replaced and on release.
#pragma once
#include <xsec/enc/XSECCryptoKeyHMAC.hpp>

#include <vector>

class QXTKCryptoKeyHMAC : public XSECCryptoKeyHMAC {
public:
    QXTKCryptoKeyHMAC() = default;
    ~QXTKCryptoKeyHMAC() override;

    const XMLCh* getProviderName() const override;
    XSECCryptoKey* clone() const override;
    void setKey(unsigned char* inBuf, unsigned int inLength) override;
    // The key into outBuf (marked sensitive); returns its length.
    unsigned int getKey(safeBuffer& outBuf) const override;

private:
    std::vector<unsigned char> m_key;
};
