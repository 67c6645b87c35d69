// Session records and the expiry rule of the expiry thread.
#include <gtest/gtest.h>

#include <string>

#include "KV4NPSession.h"
#include "KestrovanNPDlg.h"

namespace {

time_t g_now = 5000000;
time_t testClock() { return g_now; }

TEST(Session, E2ESessionIDLimit) {
    _tKV4NPSESSION s;
    s.setE2ESessionID(std::string(127, 'a').c_str());
    EXPECT_EQ(std::string(s.szE2ESessionID), std::string(127, 'a'));
    s.setE2ESessionID(std::string(128, 'b').c_str());
    EXPECT_EQ(std::string(s.szE2ESessionID), "");
    s.setE2ESessionID("x");
    s.setE2ESessionID(nullptr);
    EXPECT_EQ(std::string(s.szE2ESessionID), "");
}

class Expiry : public ::testing::Test {
protected:
    void SetUp() override {
        g_now = 5000000;
        app.SetClock(testClock);
    }
    CKestrovanNPDlg app;
};

TEST_F(Expiry, AtTheLimitExpiresOneSecondLessSurvives) {
    ASSERT_EQ(app.setSession("o", "A", "B", 2), 0);
    ASSERT_EQ(app.setSession("o", "Z", "B", 2), 0);
    g_now += 119;
    EXPECT_FALSE(app.ExpirePass(g_now));
    EXPECT_EQ(app.getSessionSize(), 2);
    EXPECT_FALSE(app.ExpirePass(g_now + 1));
    EXPECT_EQ(app.getSessionSize(), 0);
}

TEST_F(Expiry, ClockSetBackExpiresAtOnce) {
    app.setSession("o", "A", "B", 30);
    EXPECT_FALSE(app.ExpirePass(g_now - 3600));
    EXPECT_EQ(app.getSessionSize(), 0);
}

TEST_F(Expiry, LargestTimeoutDoesNotWrap) {
    app.setSession("o", "A", "B", _tKV4NPSESSION::kMaxTimeoutMinutes);
    app.ExpirePass(g_now + 2000000000LL);
    EXPECT_EQ(app.getSessionSize(), 1);
    app.ExpirePass(g_now + 35791394LL * 60);
    EXPECT_EQ(app.getSessionSize(), 0);
}

TEST_F(Expiry, NothingExpiresWhileIdle) {
    EXPECT_EQ(app.getRunState(), 0);
    EXPECT_FALSE(app.ExpirePass(g_now + 100000));
}

TEST_F(Expiry, SeveralHundredCharacterSessionID) {
    std::string sid(700, 'q');
    EXPECT_EQ(app.setSession("o", sid.c_str(), "B", 5), 0);
    EXPECT_TRUE(app.GetSessionCopy("o", sid, nullptr, nullptr, nullptr));
}

}  // namespace

// What a page keeps counts against its value's bound and its origin's total.
TEST(SessionKept, BytesAndRoom) {
    _tKV4NPSESSION s;
    EXPECT_EQ(s.keptBytes(), 0u);
    std::string result(1000, 'r');
    s.binyPkiResult.set(&result[0], static_cast<int>(result.size()));
    s.binyBridgeResult.set(&result[0], 10);
    s.binyXmlXPath.set(&result[0], 5);
    tagLOADSELECTCERTOPTION none = {};
    tagLOADSELECTCERTOPTION some = {};
    some.nLoadType = 2;
    _tKV4NPSESSION::keepLoadOptions(s.pkiLoadOpt, none);
    EXPECT_EQ(s.keptBytes(), 1015u) << "no options make no record";
    _tKV4NPSESSION::keepLoadOptions(s.pkiLoadOpt, some);
    EXPECT_EQ(s.keptBytes(), 1015u + sizeof(tagLOADSELECTCERTOPTION));

    const size_t bound = _tKV4NPSESSION::kMaxKeptResult, total = _tKV4NPSESSION::kMaxOriginKept;
    struct Case {
        size_t originKept, held, n;
        bool ok;
    } cases[] = {
        {0, 0, bound, true},
        {0, 0, bound + 1, false},                     // over the value's bound
        {total - bound, 0, bound, true},              // fills the origin exactly
        {total - bound + 1, 0, bound, false},         // one byte over the origin's total
        {total, bound, bound, true},                  // replaces what the page held
        {total, bound, bound + 1, false},
        {10, 20, 5, true},                            // held above the count (a record ended meanwhile)
    };
    for (const Case& c : cases)
        EXPECT_EQ(_tKV4NPSESSION::mayKeep(c.originKept, c.held, c.n, bound), c.ok)
            << c.originKept << " " << c.held << " " << c.n;

    EXPECT_EQ(_tKV4NPSESSION::refusal("result", 5000000, bound),
              "ERR_INVALID_INPUT result of 5000000 bytes: a page keeps at most 4194304 (the pages of an origin "
              "16777216 in all)");
}
