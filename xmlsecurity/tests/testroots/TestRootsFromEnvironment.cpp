// Linked only into the test build of libqxtkxml: when the library is loaded,
// the roots of its certificate checks become the certificates of the file
// named by QXXML_TEST_ROOTS (PEM, one or more), so that tests can drive the
// library by name with a test PKI. Without the variable the built-in roots
// stay.
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "QXXMLRootCerts.h"

namespace {

std::vector<std::string> pemBodies(const std::string& text) {
    static const std::string kBegin = "-----BEGIN CERTIFICATE-----";
    static const std::string kEnd = "-----END CERTIFICATE-----";
    std::vector<std::string> out;
    size_t at = 0;
    while ((at = text.find(kBegin, at)) != std::string::npos) {
        size_t body = at + kBegin.size();
        size_t end = text.find(kEnd, body);
        if (end == std::string::npos) break;
        std::string b64;
        for (size_t i = body; i < end; ++i)
            if (text[i] != '\r' && text[i] != '\n' && text[i] != ' ') b64 += text[i];
        out.push_back(b64);
        at = end + kEnd.size();
    }
    return out;
}

__attribute__((constructor)) void useTestRoots() {
    const char* file = getenv("QXXML_TEST_ROOTS");
    if (!file || !*file) return;
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::vector<std::string> roots = pemBodies(text.str());
    if (!roots.empty()) QXXMLRootCerts::replaceForTesting(roots);
}

}  // namespace
