#include "ErrorChain.h"

namespace qxtest {

std::string noLines(const B514Q::ByteString& chain) {
    const std::string in(reinterpret_cast<const char*>(chain.getBuffer()), static_cast<size_t>(chain.getLength()));
    std::string out;
    for (size_t i = 0; i < in.size();) {
        if (in.compare(i, 5, ".cpp:") == 0) {
            size_t j = i + 5;
            while (j < in.size() && in[j] >= '0' && in[j] <= '9') ++j;
            if (j > i + 5 && j < in.size() && in[j] == ']') {
                out += ".cpp:L";
                i = j;
                continue;
            }
        }
        out += in[i++];
    }
    return out;
}

}  // namespace qxtest
