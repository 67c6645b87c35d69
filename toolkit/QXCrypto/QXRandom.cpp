/*
 * Fetches random bytes from the QREL engine into a temporary heap buffer, copies them out and
 * wipes the buffer.
 */
#include "QXRandom.h"

#include <stdlib.h>

#include "QREL_API.h"

using B514Q::ByteString;

QXRandom::QXRandom() { m_pszClassName = "QXRandom"; }

QXRandom::~QXRandom() {}

int QXRandom::GenerateRandom(int algId, int len, ByteString* out) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "GenerateRandom", kLastEntered);
    const int ea = getQREL_AlgID(algId);
    if (ea < 0) return fail("change code", 1, m_bsErrorInfo);
    // Cleared after the id check: an unknown id leaves out as it was, while an engine failure
    // leaves it empty.
    if (out) out->setBuffer(static_cast<const unsigned char*>(nullptr), 0);
    if (len <= 0) return 0;
    unsigned char* p = static_cast<unsigned char*>(malloc((size_t)len + 1));
    if (!p) return fail("ucRandom", 2, "The ucRandom's memory allocation is failed.");
    const int rc = QREL_GenerateRandom(ea, p, len, nullptr, 0);
    int code = 0;
    if (rc != 0) {
        // No early return here, so the wipe and free below still run.
        code = 3;
        fail("QREL_GenerateRandom", 3, QREL_GetError(rc));
    } else if (out) {
        out->setBuffer(p, len);
    }
    B514Q::secureZero(p, (unsigned long)len + 1);
    free(p);
    return code;
}
