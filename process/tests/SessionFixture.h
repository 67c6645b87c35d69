// The fixture shared by the session tests: a process context initialised
// against the fake web server (SessionServer.h) in a fresh install folder,
// with the server's certificate and the handed-out return data at hand.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KestrovanProcessAPI.h"
#include "KestrovanProcessInterface.h"
#include "ProcessTestUtil.h"
#include "SessionServer.h"

namespace ptest {

inline char* S(const std::string& s) { return const_cast<char*>(s.data()); }
inline int L(const std::string& s) { return static_cast<int>(s.size()); }

// The server's answer words joined, for failure messages.
inline std::string Join(const std::vector<std::string>& v) {
    std::string s;
    for (const std::string& w : v) s += w + " ";
    return s;
}

// One row of the per-cipher tables.
struct Cipher {
    int alg;
    const char* name;
};
inline void PrintTo(const Cipher& c, std::ostream* os) { *os << c.name; }

class SessionFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = SharedServer(); }
    static void TearDownTestSuite() { server = nullptr; }
    void SetUp() override { ASSERT_TRUE(server->ok()); }
    void TearDown() override {
        if (h) KVP_UnInit(h);
    }
    // Writes the install folder's settings with the given challenge key and
    // IV (empty: none) and initialises a context for the cipher.
    void OpenWith(int alg, const std::string& challengeKey, const std::string& challengeIV, bool bindToOrigin) {
        server->WriteConfig(inst.path(), challengeKey, challengeIV, bindToOrigin);
        h = new CKestrovanProcessInterface(0, alg, 2, nullptr);
        ASSERT_EQ(KVP_Init(h, alg, 2, S(inst.path())), 0);
    }
    int SetCert(const std::string& name) {
        std::string b64 = server->text(name + ".b64");
        return KVP_SetServerCert(h, S(b64), L(b64));
    }
    // The return data handed out by the last call, released again.
    std::string Returned() {
        char* out = nullptr;
        int len = -1;
        EXPECT_EQ(KVP_GetReturnData(h, &out, &len), 0);
        if (!out) return "<none>";
        std::string s(out, static_cast<size_t>(len));
        EXPECT_EQ(KVP_MemFree(h, reinterpret_cast<void**>(&out)), 0);
        return s;
    }
    // The reason the last call left for the caller's log, taken and released.
    std::string Reason() {
        char* out = nullptr;
        int len = -1;
        EXPECT_EQ(KVP_TakeReason(h, &out, &len), 0);
        if (!out) return "<none>";
        std::string s(out, static_cast<size_t>(len));
        EXPECT_EQ(KVP_MemFree(h, reinterpret_cast<void**>(&out)), 0);
        return s;
    }
    CKestrovanProcessInterface* Context() const { return static_cast<CKestrovanProcessInterface*>(h); }

    static SessionServer* server;
    InstallDir inst;
    void* h = nullptr;
};

inline SessionServer* SessionFixture::server = nullptr;

}  // namespace ptest
