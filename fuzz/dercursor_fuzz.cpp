// Walks arbitrary bytes with the bounds-checked reader under both policies:
// every element read lies inside the input, its contents inside its encoding,
// and a refused element leaves the cursor where it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "DerCursor.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

void walk(const unsigned char* base, long size, const unsigned char* p, long n, const qx::DerPolicy& policy,
          int depth) {
    if (depth > 32) return;
    qx::DerCursor c(p, n, policy);
    qx::DerElement e;
    while (!c.atEnd()) {
        const long before = c.consumed();
        if (!c.next(&e)) {
            check(c.consumed() == before);
            return;
        }
        check(e.tlv >= base && e.tlv + e.tlvLength <= base + size);
        check(e.content >= e.tlv && e.content + e.contentLength <= e.tlv + e.tlvLength);
        check(c.consumed() == before + e.tlvLength);
        if (e.constructed()) walk(base, size, e.content, e.contentLength, policy, depth + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const long n = static_cast<long>(size);
    walk(data, n, data, n, qx::kRecordPolicy, 0);
    walk(data, n, data, n, qx::kStrictDer, 0);
    const long len = qx::elementLength(data, n);
    check(len == -1 || (len >= 2 && len <= n));
    return 0;
}
