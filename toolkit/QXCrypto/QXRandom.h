// Random bytes by toolkit algorithm id (2020: the FIPS 186 generator).
#pragma once
#include "ByteString.h"
#include "QXCryptoBase.h"

class QXRandom : public QXCryptoBase {
public:
    QXRandom();
    ~QXRandom() override;

    // out = len random bytes; a len of 0 or below leaves out empty.
    int GenerateRandom(int algId, int len, B514Q::ByteString* out);
};
