// The request dispatcher on a made-up request record: byte 0 picks the
// transport (bit 0: TLS) and the Origin (bits 1-2), the rest is the body.
// Every request is answered or left without a body, and every JSON reply
// must read back as a JSON object.
#include <json/json.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "KestrovanNPDlg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CKestrovanNPDlg* app = [] {
        CKestrovanNPDlg* a = new CKestrovanNPDlg;
        a->setFileVersion("1.0.0.5");
        return a;
    }();
    static const char* const origins[] = {"", "https://a.example", "https://b.example", "http://127.0.0.1:8000"};
    if (size < 1) return 0;
    std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
    AgentRequest req;
    req.request_type = data[0] & 1;
    req.origin = origins[(data[0] >> 1) & 3];
    req.request_data = body.c_str();
    app->Dispatch(&req);
    if (body.c_str()[0] == 0 && !req.has_response) abort();
    if (req.has_response && body.c_str()[0] != 0) {
        Json::CharReaderBuilder b;
        std::unique_ptr<Json::CharReader> reader(b.newCharReader());
        Json::Value v;
        std::string errs;
        const std::string& r = req.response_data;
        if (!reader->parse(r.data(), r.data() + r.size(), &v, &errs) || !v.isObject() || !v.isMember("ResultCode"))
            abort();
    }
    if (app->getSessionSize() > static_cast<int>(CKestrovanNPDlg::kMaxSessions)) abort();
    return 0;
}
