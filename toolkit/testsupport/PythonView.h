// Runs a python3 script (python3-cryptography and the standard library as an
// independent reader of what the tests make) and returns what it prints.
#pragma once
#include <string>
#include <vector>

namespace qxtest {

// Writes `script` to a scratch file and runs it with the given arguments
// (each shell-quoted). *out receives what it writes to stdout; when the
// script fails, its stderr follows. Returns the exit status.
int runPython(const std::string& script, const std::vector<std::string>& args, std::string* out);

// The non-empty lines of a text.
std::vector<std::string> linesOf(const std::string& text);

}  // namespace qxtest
