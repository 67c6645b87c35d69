/*
 * Copies text unchanged except for line breaks put before a space once a line has 76 characters; a
 * line without spaces stays long. Encode and GetEncodeLength both run EncodeAll.
 */
#include "CMimeCode7bit.h"

#include <algorithm>
#include <cstring>

CMimeCodeBase* CMimeCode7bit::CreateObject() { return new CMimeCode7bit; }

void CMimeCode7bit::EncodeAll(std::string& out) const {
    const int n = InputSize();
    const char* lb = LineBreak();
    const size_t lbLen = std::strlen(lb);
    out.reserve(static_cast<size_t>(n) + static_cast<size_t>(n) / 38 + 4);
    size_t lineStart = 0;
    size_t lastSpace = std::string::npos;
    for (int i = 0; i < n; ++i) {
        char c = m_pbInput[i];
        if (c == '\r' || c == '\n') {
            out += c;
            lineStart = out.size();
            lastSpace = std::string::npos;
            continue;
        }
        if (out.size() - lineStart > 75 && lastSpace != std::string::npos) {
            // The space and what follows it move to the new line.
            out.insert(lastSpace, lb, lbLen);
            lineStart = lastSpace + lbLen;
            lastSpace = std::string::npos;
        }
        // A space that opens a line is not remembered, as a break there would only add an empty
        // line.
        if (c == ' ' && out.size() > lineStart) lastSpace = out.size();
        out += c;
    }
}

int CMimeCode7bit::GetEncodeLength() {
    long long n = InputSize();
    // An estimate that the exact size overrides when larger: 100 bytes give 100 + 4 + 4 = 108.
    long long formula = n + 4 + (n / 76) * 4;
    std::string out;
    EncodeAll(out);
    long long exact = static_cast<long long>(out.size());
    MimeWipe(out);
    return static_cast<int>(std::min<long long>(std::max(formula, exact), 0x7fffffff));
}

int CMimeCode7bit::Encode(char* pbOutput, int nMaxSize) {
    std::string out;
    EncodeAll(out);
    return Emit(out, pbOutput, nMaxSize);
}
