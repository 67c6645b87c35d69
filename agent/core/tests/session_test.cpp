// Session records and the expiry rule of the expiry thread.
#include <gtest/gtest.h>

#include <string>

#include "KV4NPSession.h"
#include "KestrovanNPDlg.h"

namespace {

// Tests move this value instead of sleeping. It is a global because the clock is handed over as a
// plain function, which can carry no state.
time_t g_now = 5000000;
time_t testClock() { return g_now; }

// An ID of 128 characters is not cut to 127: it leaves the field empty and also drops the value
// held before. Setting "x" first shows that null clears too.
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
        // Tests advance the shared clock, so each one starts again from the same time.
        g_now = 5000000;
        app.SetClock(testClock);
    }
    CKestrovanNPDlg app;
};

// A timeout of 2 minutes is 120 seconds: both sessions survive at 119, and a single pass at 120
// removes both.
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

// 35791394 minutes are 2147483640 seconds, just below the signed 32-bit limit of 2147483647. Added
// to the start time of 5000000 they pass it, so the deadline has to be worked out in 64 bits.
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

// The limit of 127 characters on the E2E session ID does not apply to the page's SessionID, which
// is found again at its full length.
TEST_F(Expiry, SeveralHundredCharacterSessionID) {
    std::string sid(700, 'q');
    EXPECT_EQ(app.setSession("o", sid.c_str(), "B", 5), 0);
    EXPECT_TRUE(app.GetSessionCopy("o", sid, nullptr, nullptr, nullptr));
}

}  // namespace

// What a page keeps is counted; a value over its bound is refused naming it.
TEST(SessionKept, BytesAndRefusal) {
    _tKV4NPSESSION s;
    EXPECT_EQ(s.keptBytes(), 0u);
    std::string result(1000, 'r');
    s.binyPkiResult.set(&result[0], static_cast<int>(result.size()));
    // Only the given length counts, not the size of the buffer: 1000 + 10 + 5 makes the 1015
    // expected below.
    s.binyBridgeResult.set(&result[0], 10);
    s.binyXmlXPath.set(&result[0], 5);
    tagLOADSELECTCERTOPTION none = {};
    tagLOADSELECTCERTOPTION some = {};
    some.nLoadType = 2;
    _tKV4NPSESSION::keepLoadOptions(s.pkiLoadOpt, none);
    EXPECT_EQ(s.keptBytes(), 1015u) << "no options make no record";
    _tKV4NPSESSION::keepLoadOptions(s.pkiLoadOpt, some);
    EXPECT_EQ(s.keptBytes(), 1015u + sizeof(tagLOADSELECTCERTOPTION));

    // The whole text is compared, so changing the bound for a page or for an origin means changing
    // the numbers here.
    EXPECT_EQ(_tKV4NPSESSION::refusal("XML setting", 70000, _tKV4NPSESSION::kMaxKeptSetting),
              "ERR_INVALID_INPUT XML setting of 70000 bytes: a page keeps at most 65536 (the pages of an origin "
              "16777216 in all)");
}
