// Test-only helpers: scratch directories, running the openssl command line as
// an independent peer, and reading/writing whole files.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace qxtest {

// A fresh directory under $TMPDIR (or /tmp), removed with its contents on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// Runs a shell command line; returns its exit status and fills out with stdout.
int runCommand(const std::string& cmd, std::string* out = nullptr);

// Runs "openssl <args>" (stderr folded into the output); returns the exit status.
int openssl(const std::string& args, std::string* out = nullptr);

std::vector<uint8_t> readFile(const std::string& path);
void writeFile(const std::string& path, const std::vector<uint8_t>& data);
void writeFile(const std::string& path, const std::string& data);

// Deterministic pseudo-random bytes for test inputs (not for keys in production).
std::vector<uint8_t> testBytes(size_t n, uint32_t seed);

// Shell-quotes a string for use on a command line.
std::string shq(const std::string& s);

}  // namespace qxtest
