// Quoted-printable and Base64 decoding on arbitrary bytes, in both line-break
// forms: the decode length bounds the output (never truncated), and what is
// decoded, encoded again, decodes to the same bytes; the encode length
// bounds the encoder's output.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "CMimeCodeBase64.h"
#include "CMimeCodeQP.h"

namespace {

std::string run(CMimeCodeBase& c, const std::string& in, bool encoding) {
    c.SetInput(in.data(), static_cast<int>(in.size()), encoding);
    int len = encoding ? c.GetEncodeLength() : c.GetDecodeLength();
    if (len < 0) std::abort();
    std::string out(static_cast<size_t>(len) + 1, '\0');
    int r = encoding ? c.Encode(&out[0], len + 1) : c.Decode(&out[0], len + 1);
    if (r < 0 || r > len || c.IsTruncated()) std::abort();
    out.resize(static_cast<size_t>(r));
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1 << 16)) return 0;
    const std::string in(reinterpret_cast<const char*>(data), size);
    for (int lb : {1, 2}) {
        for (bool quoteBreaks : {false, true}) {
            CMimeCodeQP qp;
            qp.SetLineBreak(lb);
            qp.m_bQuoteLineBreak = quoteBreaks;
            std::string decoded = run(qp, in, false);
            std::string encoded = run(qp, decoded, true);
            if (run(qp, encoded, false) != decoded) std::abort();
        }
        for (bool lines : {true, false}) {
            CMimeCodeBase64 b64;
            b64.SetLineBreak(lb);
            b64.m_bAddLineBreak = lines;
            std::string decoded = run(b64, in, false);
            std::string encoded = run(b64, decoded, true);
            if (run(b64, encoded, false) != decoded) std::abort();
        }
    }
    return 0;
}
