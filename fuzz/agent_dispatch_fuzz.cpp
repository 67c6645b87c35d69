// The request dispatcher on a made-up request record: byte 0 picks the
// transport (bit 0: TLS) and the Origin (bits 1-2), the rest is the body.
// Every request is answered or left without a body, and every JSON reply
// must read back as a JSON object. The XML rows run on the XML adapter over
// the XML security library of the build; its selection window is a fixed
// stand-in that confirms one test pair at once. The other rows answer as
// without their adapters.
#include <json/json.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "AdapterBackend.h"
#include "CXMLInterface.h"
#include "DebugViewWin32.h"
#include "KestrovanNPDlg.h"
#include "SelectCertRecords.h"
#include "StandInBackend.h"
#include "XencFuzzKeys.h"

namespace {

int fixedSelection(void*, bool, tagINITOPT*, tagLOADSELECTCERTOPTION*, void*, tagEXTRAOPTION*, tagSELCERTINFO* out) {
    static_assert(sizeof xencfuzz::kCert <= sizeof out->szSignCert, "certificate fits");
    static_assert(sizeof xencfuzz::kKey <= sizeof out->szSignPriKey, "key fits");
    memcpy(out->szSignCert, xencfuzz::kCert, sizeof xencfuzz::kCert);
    out->nSignCertLen = static_cast<int>(sizeof xencfuzz::kCert);
    memcpy(out->szSignPriKey, xencfuzz::kKey, sizeof xencfuzz::kKey);
    out->nSignPriKeyLen = static_cast<int>(sizeof xencfuzz::kKey);
    memcpy(out->szKmCert, xencfuzz::kCert, sizeof xencfuzz::kCert);
    out->nKmCertLen = static_cast<int>(sizeof xencfuzz::kCert);
    memcpy(out->szKmPriKey, xencfuzz::kKey, sizeof xencfuzz::kKey);
    out->nKmPriKeyLen = static_cast<int>(sizeof xencfuzz::kKey);
    snprintf(out->szSubjectDN, sizeof out->szSubjectDN, "CN=Fuzz,O=Test,C=KR");
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CKestrovanNPDlg* app = [] {
        static char installDir[] = QX_XML_LIBRARY_DIR;
        // The install folder the adapter's toolkit context opens on.
        CDebugViewWin32::Instance()->SetCurrentPath(installDir);
        CKestrovanNPDlg* a = new CKestrovanNPDlg;
        a->setFileVersion("1.0.0.5");
        CXMLInterface* xml = new CXMLInterface;
        xml->init_function();
        if (xml->load_dll(installDir) != 0) abort();
        static int owner;
        xml->setKestrovanInterface(&owner, fixedSelection);
        AdapterBackend* backend = new AdapterBackend(nullptr, nullptr, new StandInBackend);
        backend->SetXML(xml);
        a->SetBackend(backend);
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
