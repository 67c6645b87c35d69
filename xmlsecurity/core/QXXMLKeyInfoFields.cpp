/*
 * Wipes each owned buffer before freeing it and nulls its pointer, so clearing twice, or clearing
 * and then destroying, does no harm.
 */
#include "QXXMLKeyInfoFields.h"

#include <cstdlib>
#include <cstring>

namespace {

void wipeFree(char*& p) {
    if (p) {
        // The text must be null-terminated and malloc-allocated: strlen sets how much is wiped.
        explicit_bzero(p, std::strlen(p));
        std::free(p);
        p = nullptr;
    }
}

void wipeFree(unsigned char*& p, int& len) {
    if (p) {
        explicit_bzero(p, static_cast<size_t>(len > 0 ? len : 0));
        std::free(p);
        p = nullptr;
    }
    len = 0;
}

}  // namespace

QXXMLKeyInfoFields::~QXXMLKeyInfoFields() {
    clearNamesAndCertificate();
    wipeFree(priKeyEncRandom);
    wipeFree(priKey, priKeyLen);
}

void QXXMLKeyInfoFields::clearNamesAndCertificate() {
    wipeFree(subjectName);
    wipeFree(issuerName);
    wipeFree(serialNumber);
    wipeFree(keyName);
    wipeFree(cert, certLen);
}
