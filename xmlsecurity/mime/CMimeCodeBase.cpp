/*
 * Passes input through unchanged up to the room given, and supplies the derived coders with input
 * storage, truncation and wiping of temporary text.
 */
#include "CMimeCodeBase.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

void MimeWipe(std::string& text) {
    // explicit_bzero is not optimised away, as a plain memset before the release could be.
    if (!text.empty()) explicit_bzero(&text[0], text.size());
    text.clear();
}

CMimeCodeBase::~CMimeCodeBase() = default;

void CMimeCodeBase::SetInput(const char* pbInput, int nInputSize, bool bEncoding) {
    // The pointer is kept and the bytes are not copied, so the buffer must outlive the coding
    // calls.
    m_pbInput = pbInput;
    m_nInputSize = nInputSize;
    m_bIsEncoding = bEncoding;
}

int CMimeCodeBase::GetEncodeLength() { return InputSize(); }

int CMimeCodeBase::GetDecodeLength() { return InputSize(); }

int CMimeCodeBase::Encode(char* pbOutput, int nMaxSize) {
    int n = std::min(InputSize(), std::max(nMaxSize, 0));
    m_bTruncated = n < InputSize();
    if (n > 0 && pbOutput) std::memcpy(pbOutput, m_pbInput, static_cast<size_t>(n));
    return n;
}

// The qualified call bypasses virtual dispatch: a subclass that overrides Encode alone, such as
// CMimeCode7bit, still decodes by copying.
int CMimeCodeBase::Decode(char* pbOutput, int nMaxSize) { return CMimeCodeBase::Encode(pbOutput, nMaxSize); }

CMimeCodeBase* CMimeCodeBase::CreateObject() { return new CMimeCodeBase; }

int CMimeCodeBase::Emit(std::string& text, char* pbOutput, int nMaxSize) {
    size_t room = nMaxSize > 0 ? static_cast<size_t>(nMaxSize) : 0;
    size_t n = std::min(text.size(), room);
    m_bTruncated = n < text.size();
    if (n > 0 && pbOutput) std::memcpy(pbOutput, text.data(), n);
    MimeWipe(text);
    return static_cast<int>(n);
}
