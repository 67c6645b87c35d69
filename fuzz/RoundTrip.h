// What a record decodes must decode again from its own encoding, and that
// second reading must write the same bytes: the fuzz targets stop (abort) on
// the first record that breaks this.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ByteString.h"

namespace qxfuzz {

[[noreturn]] inline void roundTripFault(const char* record, const char* what, const B514Q::ByteString& first) {
    std::fprintf(stderr, "%s: %s\n  first encoding:", record, what);
    for (long i = 0; i < first.getLength() && i < 512; ++i) std::fprintf(stderr, "%02x", first.getBuffer()[i]);
    std::fprintf(stderr, "\n");
    std::abort();
}

// `prepare` gives the fresh record the tagging the first one was read with.
template <class R, class Prepare>
void redecodes(R& rec, const char* record, Prepare prepare) {
    B514Q::ByteString first = rec.toASN1Object();
    if (rec.getErrorCode() != 0) return;  // nothing was written
    R again;
    prepare(again);
    if (again.fromASN1Object(first) != 0) roundTripFault(record, "its own encoding does not decode", first);
    B514Q::ByteString second = again.toASN1Object();
    if (again.getErrorCode() != 0 || second.getLength() != first.getLength() ||
        std::memcmp(second.getBuffer(), first.getBuffer(), static_cast<size_t>(first.getLength())) != 0)
        roundTripFault(record, "its own encoding reads back to different bytes", first);
}

template <class R>
void redecodes(R& rec, const char* record) {
    redecodes(rec, record, [](R&) {});
}

}  // namespace qxfuzz
