// One request through the dispatcher as the web server hands it over, and the
// reply read back as JSON; shared by the dispatcher and end-to-end tests.
#pragma once

#include <json/json.h>

#include <memory>
#include <string>
#include <vector>

#include "KestrovanNPDlg.h"

namespace qxtest {

struct Reply {
    bool has = false;     // the dispatcher answered
    bool parsed = false;  // the answer is JSON
    std::string text;
    Json::Value json;
};

// `body` may be null: the web server hands over null when no body was read.
inline Reply dispatch(CKestrovanNPDlg& app, const char* body, const std::string& origin, int type = 1) {
    AgentRequest req;
    req.request_data = body;
    req.origin = origin;
    req.request_type = type;
    app.Dispatch(&req);
    Reply r;
    r.has = req.has_response;
    r.text = req.response_data;
    if (r.has) {
        Json::CharReaderBuilder rb;
        std::string errs;
        std::unique_ptr<Json::CharReader> reader(rb.newCharReader());
        r.parsed = reader->parse(r.text.data(), r.text.data() + r.text.size(), &r.json, &errs);
    }
    return r;
}

// A request body with the fixed header fields and the given parameters;
// `indentation` as jsoncpp's writer takes it ("" writes one line).
inline std::string requestBody(const std::string& messageID, const std::string& sid, const Json::Value& params = {},
                               const char* indentation = "\t") {
    Json::Value root(Json::objectValue);
    root["Version"] = "1.0";
    root["ServiceID"] = "svc";
    root["MessageID"] = messageID;
    root["SessionID"] = sid;
    if (params.isObject())
        for (const auto& name : params.getMemberNames()) root[name] = params[name];
    Json::StreamWriterBuilder w;
    w["indentation"] = indentation;
    return Json::writeString(w, root);
}

// One command of a page: its text parameters numbered "0", "1", ... in order.
inline Reply command(CKestrovanNPDlg& app, const char* origin, const std::string& sid, const std::string& messageID,
                     const std::vector<std::string>& params = {}) {
    Json::Value p(Json::objectValue);
    for (size_t i = 0; i < params.size(); ++i) p[std::to_string(i)] = params[i];
    std::string body = requestBody(messageID, sid, p);
    return dispatch(app, body.c_str(), origin);
}

}  // namespace qxtest
