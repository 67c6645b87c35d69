#include "PythonView.h"

#include <sstream>

#include "TestUtil.h"

namespace qxtest {

int runPython(const std::string& script, const std::vector<std::string>& args, std::string* out) {
    TempDir dir;
    writeFile(dir.file("view.py"), script);
    std::string cmd = "python3 " + shq(dir.file("view.py"));
    for (const auto& a : args) cmd += " " + shq(a);
    std::string text;
    const int rc = runCommand(cmd + " 2>" + shq(dir.file("stderr")), &text);
    if (rc != 0) {
        const auto err = readFile(dir.file("stderr"));
        text.append(err.begin(), err.end());
    }
    if (out) *out = text;
    return rc;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        if (!l.empty()) lines.push_back(l);
    return lines;
}

}  // namespace qxtest
