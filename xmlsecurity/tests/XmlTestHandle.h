// A library handle for one test: made by QXTK_XMLAPI_init, destroyed with the
// test, with shortcuts to the error text, the document setter steps and the
// serialisation.
#pragma once
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "QXXML_Exports.h"
#include "QXXML_XMLSecurity.h"

namespace xmltest {

struct Handle {
    void* h = nullptr;
    Handle() { EXPECT_EQ(QXTK_XMLAPI_init(&h), 0); }
    ~Handle() {
        if (h) QXTK_XMLAPI_Finish(&h);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    QXXML_XMLSecurity* x() const { return static_cast<QXXML_XMLSecurity*>(h); }

    std::string errText() const {
        char buf[2096] = {};
        QXTK_XMLAPI_GetErrInfo(h, sizeof(buf), buf);
        return buf;
    }

    // The setter steps under the operation's frame.
    int load(const std::string& text, int code = 10105, const char* op = "XMLDSIG_setXMLDocument") {
        return x()->runOperation(op, [&] { x()->loadDocument(text.data(), static_cast<int>(text.size()), code); });
    }

    std::string serialise() {
        char* out = nullptr;
        const int len = x()->XMLDocument2char(x()->getDOMImplementation(), x()->getDocument(), &out);
        std::string s(out, static_cast<size_t>(len));
        std::free(out);
        return s;
    }
};

}  // namespace xmltest
