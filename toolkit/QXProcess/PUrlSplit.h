// Splits an address "scheme://host[:port][/path]" the way the CRL and OCSP
// clients connect to it. The port separator is looked for in the authority
// only (a ':' in the path is part of the path), an IPv6 literal host is
// written in brackets ("[2001:db8::1]:8080", the host given without them),
// and a port must be decimal digits from 1 to 65535.
#pragma once
#include "ByteString.h"

class PUrlSplit {
public:
    enum { OK = 0, NO_SCHEME = 1, BAD_PORT = 3 };

    // scheme := the lower-cased text before "://"; host; path := the text
    // after the first '/' of the rest (empty without one); *pPort := the port
    // or 0 when the address names none. NO_SCHEME without "://"; BAD_PORT for
    // a port text that is not 1-65535 in digits (also an empty one after ':');
    // the scheme is set for BAD_PORT too.
    static int split(const B514Q::ByteString& url, B514Q::ByteString* pScheme, B514Q::ByteString* pHost, int* pPort,
                     B514Q::ByteString* pPath);
    // 1 for the scheme "http", 2 for "ldap" (lower case), else 0.
    static int transportOf(const B514Q::ByteString& scheme);
};
