/*
 * Gives tests a scratch directory, a shell and whole-file reads and writes. Every command goes
 * through runCommand: openssl wraps it, and the TempDir destructor uses it to delete its tree,
 * quoting the path with shq first. File and directory failures are thrown, while a failed command
 * comes back as a status.
 */
#include "TestUtil.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace qxtest {

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/qxtest.XXXXXX";
    // mkdtemp replaces the X characters in place, so it needs a writable copy with its own
    // terminating zero.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    m_path = buf.data();
}

TempDir::~TempDir() {
    if (!m_path.empty()) runCommand("rm -rf " + shq(m_path));
}

std::string shq(const std::string& s) {
    std::string r = "'";
    for (char c : s) {
        // Nothing can be escaped inside single quotes, so the quoting is closed, an escaped quote
        // added and the quoting opened again: it's becomes 'it'\''s'.
        if (c == '\'')
            r += "'\\''";
        else
            r += c;
    }
    return r + "'";
}

int runCommand(const std::string& cmd, std::string* out) {
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return -1;
    std::string s;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) s.append(buf, n);
    int st = pclose(p);
    if (out) *out = s;
    if (st == -1) return -1;
    // A shell ended by a signal has no exit status and reports 128.
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128;
}

int openssl(const std::string& args, std::string* out) {
    return runCommand("openssl " + args + " 2>&1", out);
}

std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::vector<uint8_t>& data) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

void writeFile(const std::string& path, const std::string& data) {
    writeFile(path, std::vector<uint8_t>(data.begin(), data.end()));
}

std::vector<uint8_t> testBytes(size_t n, uint32_t seed) {
    std::mt19937 g(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(g());
    return v;
}

}  // namespace qxtest
