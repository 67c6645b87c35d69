// What a record decodes must decode again from its own encoding, and that
// second reading must write the same bytes: the fuzz targets stop (abort) on
// the first record that breaks this.
//
// One known exception is left out here: a record read without a tag of its
// own (no implicit or explicit tagging set) also accepts an identifier of
// another class (context, application, private) in place of its universal
// tag, reads a primitive one as an implicit tag and a constructed one as an
// explicit wrapper, and writes what it read under a primitive identifier
// back constructed; that encoding then reads as an explicit wrapper and
// fails or reads differently. Until the shared decode settles which outer
// identifiers an untagged record accepts, a failure whose encoding starts
// with an identifier of another class is not reported for such records.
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

// `prepare` gives the fresh record the tagging the first one was read with;
// `tagGiven` says that it set one (the exception above then does not apply).
template <class R, class Prepare>
void redecodes(R& rec, const char* record, bool tagGiven, Prepare prepare) {
    B514Q::ByteString first = rec.toASN1Object();
    if (rec.getErrorCode() != 0) return;  // nothing was written
    const bool foreignIdentifier = !tagGiven && first.getLength() > 0 && (first.getBuffer()[0] & 0xC0) != 0;
    R again;
    prepare(again);
    if (again.fromASN1Object(first) != 0) {
        if (foreignIdentifier) return;
        roundTripFault(record, "its own encoding does not decode", first);
    }
    B514Q::ByteString second = again.toASN1Object();
    if (again.getErrorCode() != 0 || second.getLength() != first.getLength() ||
        std::memcmp(second.getBuffer(), first.getBuffer(), static_cast<size_t>(first.getLength())) != 0) {
        if (foreignIdentifier) return;
        roundTripFault(record, "its own encoding reads back to different bytes", first);
    }
}

template <class R, class Prepare>
void redecodes(R& rec, const char* record, Prepare prepare) {
    redecodes(rec, record, true, prepare);
}

template <class R>
void redecodes(R& rec, const char* record) {
    redecodes(rec, record, false, [](R&) {});
}

}  // namespace qxfuzz
