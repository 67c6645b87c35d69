// The agent's JSON envelope on arbitrary request bodies: parsing, every
// accessor, and replies built from what was read, which must read back.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "JSONManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string body(reinterpret_cast<const char*>(data), size);
    CJSONManager in;
    int rc = in.setJSONstring(body.c_str());
    if (rc != 0 && rc != 1) abort();
    if ((rc == 0) != in.IsJSONRead()) abort();

    std::string version = in.getVersion(), service = in.getServiceID(), message = in.getMessageID();
    (void)in.getSessionID();
    static const char* names[] = {"0", "1", "2", "3", "4", "5", "6", "7", "key", "edata", "binyIDN", "Version"};
    std::string text;
    int code = 0;
    for (const char* n : names) {
        std::string v = in.getKeyStringValue(n);
        if (rc != 0 && !v.empty()) abort();
        text += v;
        code ^= in.getKeyIntValue(n);
    }
    (void)in.IsUTF8Encode(text.c_str());

    for (int mode = 0; mode < 2; ++mode) {
        CJSONManager out;
        out.setE2EMode(mode);
        out.setMustResultMessage(code & 1);
        out.setE2EHeader(version.c_str(), service.c_str(), message.c_str());
        out.setE2EKey(reinterpret_cast<const unsigned char*>(body.data()), static_cast<int>(size > 40 ? 40 : size));
        std::string reply = out.setCommonResultValue(version.c_str(), service.c_str(), message.c_str(), code,
                                                     text.empty() ? nullptr : text.c_str());
        CJSONManager back;
        if (back.setJSONstring(reply.c_str()) != 0) abort();
        if (back.getKeyIntValue("ResultCode") != (mode == 1 ? 0 : code)) abort();
    }
    CJSONManager hs;
    std::string reply = hs.result_makecert(version.c_str(), service.c_str(), message.c_str(), code, text.c_str(),
                                           text.c_str(), "RSA", "SEED-CBC", "sha256", "", "cermachexstring");
    CJSONManager back;
    if (back.setJSONstring(reply.c_str()) != 0) abort();
    if (back.getKeyIntValue("ResultCode") != code) abort();
    return 0;
}
