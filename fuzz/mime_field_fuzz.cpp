// Header field decoding on arbitrary bytes: a field read from raw lines in
// both line-break forms, its encoded words and parameters; the value then
// written back with a charset and with automatic folding, where the encode
// length must bound what is written and the written value must decode again
// to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "CFieldCodeBase.h"
#include "CMimeEncodedWord.h"
#include "CMimeEnvironment.h"
#include "CMimeField.h"

namespace {

std::string encodeWith(CFieldCodeBase& coder, const std::string& value) {
    coder.SetInput(value.data(), static_cast<int>(value.size()), true);
    int len = coder.GetEncodeLength();
    std::string out(static_cast<size_t>(len) + 1, '\0');
    int r = coder.Encode(&out[0], len + 1);
    if (r < 0 || r > len || coder.IsTruncated()) std::abort();
    out.resize(static_cast<size_t>(r));
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1 << 14)) return 0;
    const char* text = reinterpret_cast<const char*>(data);
    for (int lb : {1, 2}) {
        CMimeField field;
        int used = field.Load(text, static_cast<int>(size), lb, lb == 1 ? '\r' : '\n');
        if (used < 0 || static_cast<size_t>(used) > size) std::abort();
        std::string out;
        field.GetParameter("boundary", out);
        field.GetParameter("name", out);
        int pos = 0, len = 0;
        if (field.FindParameter("charset", pos, len) &&
            (pos < 0 || len < 0 || static_cast<size_t>(pos) + static_cast<size_t>(len) > field.m_strValue.size()))
            std::abort();
        field.GetValue(out);
        field.SetParameter("boundary", "b");
        int need = field.GetLength(lb);
        std::string stored(static_cast<size_t>(need) + 1, '\0');
        int r = field.Store(&stored[0], need + 1, lb);
        if (r <= 0 || r > need) std::abort();
    }
    // Encoded words: decoding never writes past the decode length.
    CMimeEncodedWord word;
    word.SetInput(text, static_cast<int>(size), false);
    int dlen = word.GetDecodeLength();
    std::string decoded(static_cast<size_t>(dlen) + 1, '\0');
    int r = word.Decode(&decoded[0], dlen + 1);
    if (r < 0 || r > dlen) std::abort();
    decoded.resize(static_cast<size_t>(r));
    // Every coder's encode length bounds what it writes; a text field (one
    // segment) written in encoded words decodes to the same bytes.
    for (const char* name : {"Subject", "To", "Content-Type", "X-Other"}) {
        std::unique_ptr<CFieldCodeBase> coder(CMimeEnvironment::CreateFieldCoder(name));
        coder->SetCharset("euc-kr");
        std::string encoded = encodeWith(*coder, decoded);
        if (name[0] != 'S' || decoded.find("=?") != std::string::npos) continue;
        std::string back = CMimeEncodedWord::DecodeText(encoded.data(), encoded.size(), nullptr, nullptr);
        if (back != decoded) std::abort();
    }
    return 0;
}
