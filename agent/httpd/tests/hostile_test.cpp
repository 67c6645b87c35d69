// ctest-shards: 4
// Hostile clients from python3's ssl module against the TLS endpoint, and
// several requests on one kept-alive connection from http.client. After each
// the server still answers and its descriptors and threads are back to what
// they were.
#include <gtest/gtest.h>

#include "CaseName.h"
#include "ServerHarness.h"

using namespace httpdtest;

namespace {

struct HostileCase {
    const char* name;
    const char* expected;  // start of the script's result line
    bool reachesCallback;
};
void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

const HostileCase kHostile[] = {
    {"big_head", "status=431", false},
    {"headers65", "status=431", false},
    {"two_origins", "status=400", false},
    {"over_cap", "status=413", false},
    {"short_body", "status=sent", false},
    {"slow", "status=closed", false},
    {"post_lower", "status=501", false},
    {"bare_cr", "status=400", false},
    {"no_host", "status=400", false},
    {"host_port_out_of_range", "status=400", false},
    {"post_star", "status=400", false},
    {"late_head", "status=408", false},
    {"index_html", "status=400", false},
    {"http20", "status=505", false},
    {"no_client_hello", "status=closed", false},
    {"keepalive", "status=200:ok POST /ka0 2|200:ok POST /ka1 2|200:ok POST /ka2 2|200:ok POST /ka3 2|200:ok POST /ka4 2 sockets=1",
     true},
};

class Hostile : public SharedServer<>, public ::testing::WithParamInterface<HostileCase> {
protected:
    static void SetUpTestSuite() {
        SharedServer<>::SetUpTestSuite();
        // The server's own descriptors (its listeners) and threads.
        baseFds = openFds();
        baseThreads = threadCount();
    }
    std::string curlGet() {
        return run("curl -sS --max-time 60 --cacert " + qxtest::shq(TlsMaterial::get().caFile) + " " +
                   server->url("/alive"));
    }
    static int baseFds;
    static int baseThreads;
};
int Hostile::baseFds = 0;
int Hostile::baseThreads = 0;

TEST_P(Hostile, ServerSurvives) {
    const HostileCase& c = GetParam();
    ASSERT_EQ(curlGet(), "ok GET /alive 0");
    int fds = baseFds;
    int threads = baseThreads;
    ASSERT_TRUE(eventually([&] { return openFds() == fds; })) << openFds() << " open, " << fds << " at start";
    int before = calls();
    std::string out = run("timeout 120 python3 " + qxtest::shq(std::string(QX_TEST_DATA_DIR) + "/hostile.py") + " " +
                          c.name + " " + std::to_string(server->port) + " " + qxtest::shq(TlsMaterial::get().caFile));
    EXPECT_EQ(out.compare(0, strlen(c.expected), c.expected), 0) << out;
    if (std::string(c.name) == "slow" || std::string(c.name) == "no_client_hello") {
        // Given up within the head or handshake limit (10 s) plus one receive.
        int after = -1;
        size_t p = out.find("after=");
        if (p != std::string::npos) after = atoi(out.c_str() + p + 6);
        EXPECT_GE(after, 8) << out;
        EXPECT_LE(after, 20) << out;
    }
    if (!c.reachesCallback) {
        EXPECT_EQ(calls(), before);
    }
    EXPECT_EQ(curlGet(), "ok GET /alive 0");
    EXPECT_TRUE(eventually([&] { return openFds() == fds; })) << openFds() << " open, " << fds << " before";
    EXPECT_EQ(threadCount(), threads);
}
INSTANTIATE_TEST_SUITE_P(Clients, Hostile, ::testing::ValuesIn(kHostile), qxtest::ByName());

}  // namespace
