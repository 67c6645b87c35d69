// The mock CA of data/cmp_mock_ca.py for the CMP message tests: requests
// decoded by pyasn1-modules into key=value fields, answers built from a JSON
// description (see the module's usage text).
#pragma once
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ByteStringHex.h"
#include "CmpTestUtil.h"
#include "PythonView.h"
#include "TestUtil.h"

namespace cmptest {

// A python3 that has pyasn1-modules: the one on PATH, or the system's.
inline const std::string& mockPython() {
    static const std::string python = [] {
        if (qxtest::runCommand("python3 -c 'import pyasn1_modules.rfc4210, cryptography' >/dev/null 2>&1") == 0)
            return std::string("python3");
        return std::string("/usr/bin/python3");
    }();
    return python;
}

inline std::string mockScript() { return std::string(QX_TEST_DATA_DIR) + "/cmp_mock_ca.py"; }

// The request's fields; empty when the module cannot read it.
inline std::map<std::string, std::string> mockDecode(const Bytes& message) {
    qxtest::TempDir d;
    qxtest::writeFile(d.file("m.der"), message);
    std::string out;
    std::map<std::string, std::string> fields;
    if (qxtest::runCommand(mockPython() + " " + qxtest::shq(mockScript()) + " decode-flat " + d.file("m.der") +
                               " 2>&1",
                           &out) != 0) {
        ADD_FAILURE() << "the mock CA cannot read the request: " << out;
        return fields;
    }
    for (const std::string& line : qxtest::linesOf(out)) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return fields;
}

// The answer of a JSON description; *symKeyHex receives the last symmetric
// key the CA drew, when asked.
inline Bytes mockAnswer(const std::string& json, std::string* symKeyHex = nullptr) {
    qxtest::TempDir d;
    std::string spec = json;
    if (symKeyHex) {
        const size_t brace = spec.rfind('}');
        spec.insert(brace, ", \"sym_key_out\": \"" + d.file("key.hex") + "\"");
    }
    qxtest::writeFile(d.file("spec.json"), spec);
    std::string out;
    if (qxtest::runCommand(mockPython() + " " + qxtest::shq(mockScript()) + " answer " + d.file("spec.json") + " " +
                               d.file("a.der") + " 2>&1",
                           &out) != 0) {
        ADD_FAILURE() << "the mock CA failed: " << out;
        return {};
    }
    if (symKeyHex) {
        Bytes key = qxtest::readFile(d.file("key.hex"));
        *symKeyHex = std::string(key.begin(), key.end());
    }
    return qxtest::readFile(d.file("a.der"));
}

inline std::string hex(const ByteString& b) { return qxtest::hexOf(b); }

}  // namespace cmptest
