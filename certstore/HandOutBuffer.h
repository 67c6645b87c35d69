// CHandOutBuffer: the heap buffers the certificate list hands to its callers
// (decrypted keys, random values, certificates, PKCS#12 images). Each is
// length + 1 bytes, zero-filled, so it is 0-terminated too; its length is
// remembered so that the release overwrites the whole buffer first. A
// pointer that was not handed out here is never released.
#pragma once

class CHandOutBuffer {
public:
    // A new buffer holding n bytes of data (n >= 0; data may be null when n
    // is 0); null when memory runs out.
    static char* Make(const void* data, int n);
    // Wipes and releases *buffer when it was handed out here; *buffer becomes
    // null. False for a null or unknown pointer (left as it was).
    static bool Release(void** buffer);
    // Buffers handed out and not yet released.
    static int Outstanding();
};
