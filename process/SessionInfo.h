// tagSESSIONINFO: the session record of a process context: the session id,
// the two derived key/IV pairs (A client to server, B server to client) and
// the certificate and protected key cached by login or signing.
#pragma once

struct tagSESSIONINFO {
    char sid[1024];
    unsigned char keyB[1024];
    unsigned char ivB[1024];
    unsigned char keyA[1024];
    unsigned char ivA[1024];
    int nKeyBLen;
    int nIvBLen;
    int nKeyALen;
    int nIvALen;
    char szCachedSubjectDN[4096];
    unsigned char cachedCert[4096];
    unsigned char cachedPriKey[4096];
    int nCachedCertLen;
    int nCachedPriKeyLen;
};
