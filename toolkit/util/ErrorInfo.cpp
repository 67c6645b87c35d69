/*
 * Builds a failure message by putting the newest entry in front of the text that describes its
 * cause.
 */
#include "ErrorInfo.h"

#include <cstring>

namespace B514Q {

const char* errorInfoBaseName(const char* file) {
    if (!file) return "";
    size_t n = std::strlen(file);
    // The test runs before the decrement, so index 1 is the last one examined and names shorter
    // than two characters skip the loop.
    for (size_t i = n; i-- > 1;) {
        if (file[i] == '/' || file[i] == '\\') return file + i + 1;
    }
    return file;
}

void setErrorInfoChain(ByteString& target, const char* file, int line, const char* className,
                       const char* funcName, const char* member, int code, const char* inner) {
    ByteString innerCopy(inner);  // taken first: inner may be target's own chain
    ByteString entry;
    // The comma is added only when inner text follows, as in "[a.cpp:5]A::f-m(2),no data".
    int rc = entry.format2K(innerCopy.isEmpty() ? "[%s:%d]%s::%s-%s(%d)" : "[%s:%d]%s::%s-%s(%d),",
                            errorInfoBaseName(file), line, className ? className : "",
                            funcName ? funcName : "", member ? member : "", code);
    if (rc == 0) target = entry;
    target += innerCopy;
}

}  // namespace B514Q
