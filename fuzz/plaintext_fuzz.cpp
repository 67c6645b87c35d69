// Lists of text items from outside: decode, read every item, re-encode, and
// check that the re-encoding decodes to the same items.
#include <cstdint>
#include <cstdlib>

#include "PPlainText.h"
#include "RPlainText.h"
#include "RoundTrip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    B514Q::ByteString der(data, static_cast<long>(size));
    // The record underneath, read by itself: an untagged list reads back from
    // what it writes.
    RPlainText record;
    if (record.fromASN1Object(der) == 0 && data[0] == 0x30) qxfuzz::redecodes(record, "plainText");
    PPlainText p;
    if (p.fromASN1Object(der) != 0) return 0;
    int n = p.count();
    B514Q::ByteString again = p.toASN1Object();
    PPlainText q;
    int rq = q.fromASN1Object(again);
    // An untagged list re-encodes to one that decodes alike. (A tagged one is
    // written back with the tagging of a SEQUENCE, which a plain decode may
    // read differently.)
    if (data[0] != 0x30) return 0;
    if (rq != 0 || q.count() != n) abort();
    for (int i = 0; i < n; ++i) {
        B514Q::ByteString a = p.get(i);
        int ea = p.getErrorCode();
        p.getInt(i);
        p.getChar(i);
        B514Q::ByteString b = q.get(i);
        // Items read alike from both; an unreadable item stays unreadable.
        if ((ea == 2) != (q.getErrorCode() == 2)) abort();
        if (ea != 2 && !(a == b)) abort();
        p.add(a);
    }
    p.get(n + 1);
    p.add(static_cast<long>(size));
    p.toASN1Object();
    return 0;
}
