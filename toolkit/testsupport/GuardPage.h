// The pointer an empty range may carry and nothing may read: the first byte
// of an inaccessible page that follows a readable one. Reading it faults in
// every build, so an entry that looks at a byte of a range of length 0 (or
// less) is caught with or without the address checker. callInChild runs one
// such call in a child process, so that a fault names the entry that made it.
#pragma once
#include <functional>

namespace qxtest {

class GuardPage {
public:
    GuardPage();
    ~GuardPage();
    GuardPage(const GuardPage&) = delete;
    GuardPage& operator=(const GuardPage&) = delete;

    // The start of the inaccessible page (null when the pages could not be had).
    unsigned char* end() const { return m_end; }
    char* text() const { return reinterpret_cast<char*>(m_end); }

private:
    unsigned char* m_base = nullptr;
    unsigned char* m_end = nullptr;
};

// Runs call in a forked child and stores its answer; false when the child
// died (a fault, a sanitizer report) or gave no answer.
bool callInChild(const std::function<int()>& call, int* answer);

}  // namespace qxtest
