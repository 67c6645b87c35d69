// Helpers of the API tests: a context in a scratch work directory, and the
// stored error text read back through QXTK_API_GetErrInfo and turned into
// UTF-8 by iconv.
#pragma once
#include <string>

#include <gtest/gtest.h>

#include "QXToolkit.h"
#include "QXToolkitContext.h"
#include "TestUtil.h"

namespace apitest {

// A context over its own work directory (with an optional switch file
// written before the context is made).
struct Context {
    qxtest::TempDir dir;
    void* h = nullptr;
    explicit Context(const std::string& switchFile = "") {
        if (!switchFile.empty()) qxtest::writeFile(dir.file("_QXTK_DO_LOG"), switchFile);
        QXTK_API_Init(&h, const_cast<char*>(dir.path().c_str()));
    }
    ~Context() { QXTK_API_Finish(&h); }
    QXTOOLKIT_CTX* ctx() const { return qxtk::context(h); }
};

// The stored error text as iconv turns it from code page 949 into UTF-8.
inline std::string errorTextUtf8(void* h, int bufferLength = 4096) {
    std::string buf(static_cast<size_t>(bufferLength), '\x7f');
    if (QXTK_API_GetErrInfo(h, bufferLength, &buf[0]) != 0) return "<none>";
    buf.resize(std::char_traits<char>::length(buf.c_str()));
    qxtest::TempDir d;
    qxtest::writeFile(d.file("t"), buf);
    std::string out;
    if (qxtest::runCommand("iconv -f CP949 -t UTF-8 " + qxtest::shq(d.file("t")), &out) != 0) return "<iconv failed>";
    return out;
}

// A view of s; s must outlive the view (temporaries are refused).
BINSTR bin(std::string&&) = delete;
inline BINSTR bin(const std::string& s) {
    return BINSTR{reinterpret_cast<unsigned char*>(const_cast<char*>(s.data())), static_cast<int>(s.size())};
}
inline std::string str(const BINSTR& b) {
    return b.data ? std::string(reinterpret_cast<char*>(b.data), static_cast<size_t>(b.length)) : std::string();
}

}  // namespace apitest
