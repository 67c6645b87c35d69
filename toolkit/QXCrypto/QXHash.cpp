/*
 * Hashes data through the QREL engine after turning the toolkit id into an engine id, and can feed
 * the digest back into the hash a given number of times.
 */
#include "QXHash.h"

#include "QREL_API.h"

using B514Q::ByteString;

QXHash::QXHash() { m_pszClassName = "QXHash"; }

QXHash::~QXHash() {}

int QXHash::DigestData(int algId, unsigned char* data, int dataLen, ByteString* out, int iterations) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "DigestData", kLastEntered);
    const int ea = getQREL_AlgID(algId);
    if (ea < 0) return fail("nAlgID", 1, m_bsErrorInfo);
    unsigned char buf[256];
    int32_t n = sizeof buf;
    static unsigned char none = 0;
    // Null data with length 0 is hashed as the empty message through a valid pointer; null with
    // another length reaches the engine as null.
    int rc = QREL_DigestData(ea, buf, &n, data ? data : (dataLen == 0 ? &none : nullptr), dataLen);
    if (rc != 0) return fail("QREL_DigestData", 4, QREL_GetError(rc));
    // A count of 3 gives H(H(H(data))); 1 or less gives the plain digest.
    for (int i = 1; i < iterations; ++i) {
        int32_t m = sizeof buf;
        // m carries the buffer capacity in and the new length out, while n is still the input
        // length.
        rc = QREL_DigestData(ea, buf, &m, buf, n);
        if (rc != 0) return fail("QREL_DigestData", 3, QREL_GetError(rc));
        n = m;
    }
    if (out) out->setBuffer(buf, n);
    return 0;
}

int QXHash::DigestData(int algId, ByteString& data, ByteString* out, int iterations) {
    return DigestData(algId, data.getBuffer(), (int)data.getLength(), out, iterations);
}

int QXHash::DigestData_Init(int) { return notSupported("DigestData_Init"); }
int QXHash::DigestData_Update(unsigned char*, int) { return notSupported("DigestData_Update"); }
int QXHash::DigestData_Update(ByteString&) { return notSupported("DigestData_Update"); }
int QXHash::DigestData_Final(ByteString*) { return notSupported("DigestData_Final"); }
