// CertKeyCalls: the certificate list's key operations that confirming a
// selection needs (key decryption, the virtual-ID random and the release of
// what they hand out), as one table with the list API's signatures. The
// default is the list's own C interface; SetCurrent is a test seam (null
// restores the default).
#pragma once

struct CertKeyCalls {
    int (*DecryptPriKey)(void* list, int index, char* password, char** signKey, int* signKeyLen, char** kmKey,
                         int* kmKeyLen);
    int (*GetPriKeyRandom)(void* list, int index, char* password, char** random, int* length);
    void (*MemFree)(void* list, void** buffer);

    static const CertKeyCalls& Current();
    static void SetCurrent(const CertKeyCalls* calls);
};
