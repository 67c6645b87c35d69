// The name the crypto provider and every key object it makes report.
#pragma once
#include <xercesc/util/XMLUniDefs.hpp>

struct QXTKCryptoProviderName {
    // "QXTK"
    static constexpr XMLCh kName[] = {xercesc::chLatin_Q, xercesc::chLatin_X, xercesc::chLatin_T, xercesc::chLatin_K,
                                      xercesc::chNull};
};
