// The built shared library's dynamic symbol table, read by nm as the loader
// sees it: exactly the 82 functions the agent's XML adapter resolves, the
// no-op QXXML_Sleep and the process-wide data, and nothing else.
#include <algorithm>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "QXXMLExportTable.h"
#include "TestUtil.h"

namespace {

#define QXXML_EXPORT_NAME(ret, name, params, args) #name,
const char* const kFunctions[] = {QXXML_EXPORT_TABLE(QXXML_EXPORT_NAME)};
#undef QXXML_EXPORT_NAME

const char* const kOthers[] = {"QXXML_Sleep", "g_provider", "g_initMutex", "g_Init", "g_Finish", "g_InitCount"};

// Defined dynamic symbols without their version suffix; version nodes
// (absolute symbols) are left out.
std::set<std::string> definedSymbols() {
    std::string out;
    EXPECT_EQ(qxtest::runCommand("nm -D --defined-only " + qxtest::shq(QX_QXTKXML_SO), &out), 0) << out;
    std::set<std::string> names;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string a, b, c;
        if (!(fields >> a >> b)) continue;
        std::string type = b, name;
        if (fields >> c) {
            name = c;
        } else {  // no address column
            type = a;
            name = b;
        }
        if (type == "A") continue;
        name = name.substr(0, name.find('@'));
        names.insert(name);
    }
    return names;
}

// The MIME library's classes and free functions are exported with the
// library under their C++ names.
bool isMimeLibrary(const std::string& name) {
    if (name.compare(0, 2, "_Z") != 0) return false;
    if (name.find("CMime") != std::string::npos || name.find("CField") != std::string::npos) return true;
    return name.rfind("_Z10FindString", 0) == 0 || name.rfind("_Z7memicmp", 0) == 0 ||
           name.rfind("_Z7stricmp", 0) == 0;
}

TEST(ExportList, ExactlyTheInterface) {
    EXPECT_EQ(sizeof(kFunctions) / sizeof(kFunctions[0]), static_cast<size_t>(QXXML_EXPORT_COUNT));
    std::set<std::string> wanted(std::begin(kFunctions), std::end(kFunctions));
    ASSERT_EQ(wanted.size(), 82u);
    wanted.insert(std::begin(kOthers), std::end(kOthers));
    const std::set<std::string> have = definedSymbols();
    std::string missing, extra;
    for (const std::string& n : wanted) {
        if (!have.count(n)) missing += n + " ";
    }
    for (const std::string& n : have) {
        if (!wanted.count(n) && !isMimeLibrary(n)) extra += n + " ";
    }
    EXPECT_EQ(missing, "") << "not exported yet";
    EXPECT_EQ(extra, "") << "exported but not part of the interface";
}

}  // namespace
