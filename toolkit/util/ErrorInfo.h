// The error-info chain: "[file:line]Class::function-member(code)" entries,
// outermost first, separated by commas, ending in the innermost message.
#pragma once
#include "ByteString.h"

namespace B514Q {

// Replaces `target` with the entry for this failure followed by "," and the
// inner text (the inner object's chain or a message) when that is not empty.
// `inner` may be target's own text.
void setErrorInfoChain(ByteString& target, const char* file, int line, const char* className,
                       const char* funcName, const char* member, int code, const char* inner);

// The part of a source path after its last '/' or '\' (the first character is
// never taken as a separator).
const char* errorInfoBaseName(const char* file);

}  // namespace B514Q
