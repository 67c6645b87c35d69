#include "X509_CERT_INFO.h"

X509_CERT_INFO::X509_CERT_INFO() : nInhibitAnyPolicy(-1), tNotBefore(0), tNotAfter(0), ucCriticalFlags(0) {}

X509_CERT_INFO::~X509_CERT_INFO() {}

void X509_CERT_INFO::resetScalars() {
    nInhibitAnyPolicy = -1;
    tNotBefore = 0;
    tNotAfter = 0;
    ucCriticalFlags = 0;
}
