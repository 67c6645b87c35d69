// The process library's frame reader on arbitrary tagged texts: the input is
// taken as it is, and wrapped in the two tags, and its Base64 text wrapped in
// them, so the decoded frame's header and length field are fuzzed too.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "GenContent.h"
#include "ProcessFuzz.h"

namespace {

using procfuzz::Base64;
using procfuzz::kFrameClose;
using procfuzz::kFrameOpen;

CGenContent& Frames() {
    static CGenContent* gc = [] {
        CGenContent* g = new CGenContent(0, 48, 2, QX_TOOLKIT_DIR);
        if (g->Init() != 0) abort();
        return g;
    }();
    return *gc;
}

void Parse(const std::string& text) {
    char* out = nullptr;
    int len = 0;
    int type = 0;
    if (Frames().ParseContentInfo(text.data(), static_cast<int>(text.size()), &type, &out, &len) == 0) {
        if (len < 0 || out[len] != '\0') abort();
        Frames().MemFree(&out);
    } else if (out) {
        abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    const std::string in(reinterpret_cast<const char*>(data), size);
    Parse(in);
    Parse(kFrameOpen + in + kFrameClose);
    Parse(kFrameOpen + Base64(in) + kFrameClose);
    return 0;
}
