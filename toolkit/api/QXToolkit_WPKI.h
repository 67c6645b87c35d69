// The wireless PKI family: offered by name, not supported in this build.
#pragma once

struct QXTOOLKIT_CTX;

namespace qxtk {

// The family's check of signed content: stores and returns 1013.
unsigned int verifySignedContent(QXTOOLKIT_CTX* ctx, const char* funcName);

}  // namespace qxtk
