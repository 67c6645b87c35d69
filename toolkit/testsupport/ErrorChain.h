// Error-info chains compared in tests without the line numbers of their
// entries, so that an edit elsewhere in a source file changes no expectation.
#pragma once
#include <string>

#include "ByteString.h"

namespace qxtest {

// The chain with every "<file>.cpp:<line>]" written "<file>.cpp:L]".
std::string noLines(const B514Q::ByteString& chain);

}  // namespace qxtest
