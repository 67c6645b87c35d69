// Check slots: a check with no slot free waits for one and goes on as soon
// as one is given back; it fails only when the wait outlasts the budget; the
// slots of one origin and of all stay bounded; the budget follows the
// toolkit's configured network time-out.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>
#include <vector>

#include "CheckSlots.h"
#include "TestUtil.h"

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

TEST(CheckSlots, FreeSlotIsTakenAtOnce) {
    CheckSlots slots;
    auto t0 = Clock::now();
    EXPECT_TRUE(slots.Take("https://a.example", milliseconds(0)));
    EXPECT_TRUE(slots.Take("https://a.example", milliseconds(0)));
    EXPECT_LT(Clock::now() - t0, milliseconds(1000));
}

TEST(CheckSlots, OriginShareIsBoundedAndWaitEndsWithTheBudget) {
    CheckSlots slots;
    for (int i = 0; i < CheckSlots::kPerOrigin; i++) ASSERT_TRUE(slots.Take("https://a.example", milliseconds(0)));
    auto t0 = Clock::now();
    EXPECT_FALSE(slots.Take("https://a.example", milliseconds(300)));
    EXPECT_GE(Clock::now() - t0, milliseconds(300));
    // Another origin is not held up by this one's share.
    EXPECT_TRUE(slots.Take("https://b.example", milliseconds(0)));
}

TEST(CheckSlots, AllSlotsAreBounded) {
    CheckSlots slots;
    for (int i = 0; i < CheckSlots::kInAll; i++)
        ASSERT_TRUE(slots.Take("https://o" + std::to_string(i) + ".example", milliseconds(0)));
    EXPECT_FALSE(slots.Take("https://new.example", milliseconds(50)));
}

// A waiting check goes on when a slot of its origin is given back, long
// before its budget ends.
TEST(CheckSlots, WaiterGoesOnWhenASlotIsGivenBack) {
    CheckSlots slots;
    for (int i = 0; i < CheckSlots::kPerOrigin; i++) ASSERT_TRUE(slots.Take("https://a.example", milliseconds(0)));
    std::atomic<bool> took{false};
    auto t0 = Clock::now();
    std::thread waiter([&] { took = slots.Take("https://a.example", milliseconds(10000)); });
    std::this_thread::sleep_for(milliseconds(200));
    EXPECT_FALSE(took);
    slots.Give("https://a.example");
    waiter.join();
    EXPECT_TRUE(took);
    EXPECT_LT(Clock::now() - t0, milliseconds(5000));
}

// Other origins hold every slot and have more checks waiting (their
// servers silent). The last slot is kept for an origin that holds none: a
// holder never takes it, a newcomer does at once.
TEST(CheckSlots, LastSlotIsKeptForAnOriginHoldingNone) {
    CheckSlots slots;
    int taken = 0;
    for (int o = 0; taken < CheckSlots::kInAll - CheckSlots::kKept; o++)
        for (int i = 0; i < CheckSlots::kPerOrigin && taken < CheckSlots::kInAll - CheckSlots::kKept; i++, taken++)
            ASSERT_TRUE(slots.Take("https://o" + std::to_string(o) + ".example", milliseconds(0)));
    // o3 holds one, below its share: the slot left is kept all the same.
    EXPECT_FALSE(slots.Take("https://o3.example", milliseconds(50)));
    EXPECT_TRUE(slots.Take("https://new.example", milliseconds(0)));
    EXPECT_FALSE(slots.Take("https://other.example", milliseconds(50)));
}

// Slots that free together go first to the waiting checks of origins that
// hold none, however many checks of origins that hold some wait beside
// them (each round a race that those would win now and then if they could).
TEST(CheckSlots, FreedSlotsGoFirstToOriginsHoldingNone) {
    const char* holders[] = {"https://a.example", "https://b.example", "https://c.example", "https://d.example"};
    const char* newcomers[] = {"https://n1.example", "https://n2.example"};
    for (int round = 0; round < 100; round++) {
        SCOPED_TRACE(round);
        CheckSlots slots;
        for (const char* h : holders) ASSERT_TRUE(slots.Take(h, milliseconds(0)));
        for (int i = 0; i < 3; i++) ASSERT_TRUE(slots.Take(holders[i], milliseconds(0)));
        ASSERT_TRUE(slots.Take("https://e.example", milliseconds(0)));  // the kept slot
        std::atomic<int> holdersTook{0}, newcomersTook{0};
        std::vector<std::thread> waiting, arriving;
        for (int i = 0; i < 12; i++)
            waiting.emplace_back([&, i] {
                if (!slots.Take(holders[i % 4], milliseconds(10000))) return;
                holdersTook++;
                slots.Give(holders[i % 4]);
            });
        for (const char* n : newcomers)
            arriving.emplace_back([&, n] {
                if (slots.Take(n, milliseconds(10000))) newcomersTook++;
            });
        for (int i = 0; i < 500 && slots.Waiting() < 14; i++) std::this_thread::sleep_for(milliseconds(10));
        ASSERT_EQ(slots.Waiting(), 14);
        // Two slots of origins that keep one each come free at once.
        slots.Give("https://a.example");
        slots.Give("https://b.example");
        for (auto& t : arriving) t.join();
        EXPECT_EQ(newcomersTook, 2);
        EXPECT_EQ(holdersTook, 0);
        // Every slot taken here given back, the waiting checks go on.
        for (const char* n : newcomers) slots.Give(n);
        for (const char* o : {"https://a.example", "https://b.example", "https://c.example", "https://c.example",
                              "https://d.example", "https://e.example"})
            slots.Give(o);
        for (auto& t : waiting) t.join();
        EXPECT_EQ(holdersTook, 12);
    }
}

// Every slot is held, one per origin. The origin whose slot frees has more
// checks waiting than the newcomer behind it; having had its turn, it goes
// behind the newcomer, whose check takes the slot.
TEST(CheckSlots, OriginWithManyChecksWaitingDoesNotPassOneAheadInLine) {
    CheckSlots slots;
    for (int o = 0; o < CheckSlots::kInAll; o++)
        ASSERT_TRUE(slots.Take("https://o" + std::to_string(o) + ".example", milliseconds(0)));
    std::atomic<int> manyTook{0};
    std::atomic<bool> newcomerTook{false};
    std::vector<std::thread> many;
    for (int i = 0; i < 6; i++)
        many.emplace_back([&] {
            if (!slots.Take("https://o0.example", milliseconds(10000))) return;
            manyTook++;
            slots.Give("https://o0.example");
        });
    for (int i = 0; i < 500 && slots.Waiting() < 6; i++) std::this_thread::sleep_for(milliseconds(10));
    ASSERT_EQ(slots.Waiting(), 6);
    std::thread newcomer([&] { newcomerTook = slots.Take("https://new.example", milliseconds(10000)); });
    for (int i = 0; i < 500 && slots.Waiting() < 7; i++) std::this_thread::sleep_for(milliseconds(10));
    ASSERT_EQ(slots.Waiting(), 7);
    slots.Give("https://o0.example");
    newcomer.join();
    EXPECT_TRUE(newcomerTook);
    EXPECT_EQ(manyTook, 0);
    slots.Give("https://new.example");
    for (auto& t : many) t.join();
    EXPECT_EQ(manyTook, 6);
}

// Origins that held slots through many others' checks and now hold none
// wait in line ahead of a page whose origin held none lately. Every slot
// is held again: the next that frees goes to the page's check, before
// theirs. When the page's check ends, its slot stays kept for another such
// page; they take the others as they free.
TEST(CheckSlots, OriginsThatHeldSlotsLatelyGiveWayToANewcomer) {
    auto o = [](int i) { return "https://o" + std::to_string(i) + ".example"; };
    CheckSlots slots;
    // o5 and o6 hold two each through two ends of o0's checks, then leave.
    for (int i : {5, 5, 6, 6, 0, 0, 1}) ASSERT_TRUE(slots.Take(o(i), milliseconds(0)));
    ASSERT_TRUE(slots.Take(o(2), milliseconds(0)));  // the kept slot
    for (int i : {0, 0, 5, 5, 6, 6}) slots.Give(o(i));
    // Every slot held by others, the kept one too.
    for (int i : {0, 0, 3, 3, 4}) ASSERT_TRUE(slots.Take(o(i), milliseconds(0)));
    ASSERT_TRUE(slots.Take(o(7), milliseconds(0)));
    std::atomic<int> lateTook{0};
    std::atomic<bool> newcomerTook{false};
    std::vector<std::thread> late;
    for (int i : {5, 6, 5, 6}) {
        late.emplace_back([&, i] {
            if (!slots.Take(o(i), milliseconds(10000))) return;
            lateTook++;
        });
        for (int n = 0; n < 500 && slots.Waiting() < static_cast<int>(late.size()); n++)
            std::this_thread::sleep_for(milliseconds(10));
    }
    ASSERT_EQ(slots.Waiting(), 4);
    std::thread newcomer([&] { newcomerTook = slots.Take("https://new.example", milliseconds(10000)); });
    for (int n = 0; n < 500 && slots.Waiting() < 5; n++) std::this_thread::sleep_for(milliseconds(10));
    ASSERT_EQ(slots.Waiting(), 5);
    slots.Give(o(0));
    newcomer.join();
    EXPECT_TRUE(newcomerTook);
    EXPECT_EQ(lateTook, 0);
    slots.Give("https://new.example");
    std::this_thread::sleep_for(milliseconds(100));
    EXPECT_EQ(lateTook, 0);
    EXPECT_EQ(slots.Waiting(), 4);
    EXPECT_TRUE(slots.Take("https://new2.example", milliseconds(0)));
    // The next slot beyond the kept one that frees goes to o5 or o6, and so
    // on until all went.
    slots.Give(o(0));
    slots.Give(o(3));
    for (int n = 0; n < 500 && lateTook < 1; n++) std::this_thread::sleep_for(milliseconds(10));
    EXPECT_EQ(lateTook, 1);
    EXPECT_EQ(slots.Waiting(), 3);
    for (int i : {3, 4, 1, 2}) slots.Give(o(i));
    for (auto& t : late) t.join();
    EXPECT_EQ(lateTook, 4);
}

struct BudgetCase {
    const char* name;
    const char* conf;  // null: no file
    long long ms;
};
void PrintTo(const BudgetCase& c, std::ostream* os) { *os << c.name; }
const BudgetCase kBudgets[] = {
    {"no_file", nullptr, 30000},
    {"set", "[QXTK_OPTION]\nTIME_OUT=4\n", 12000},
    {"zero", "[QXTK_OPTION]\nTIME_OUT=0\n", 30000},
    {"negative", "[QXTK_OPTION]\nTIME_OUT=-5\n", 30000},
    {"other_section", "[OTHER]\nTIME_OUT=4\n", 30000},
    {"no_folder", "", 30000},
};
class Budget : public ::testing::TestWithParam<BudgetCase> {};
TEST_P(Budget, IsThreeTimeOuts) {
    qxtest::TempDir dir;
    const char* conf = GetParam().conf;
    if (conf && *conf) std::ofstream(dir.path() + "/QXCToolkitV30.conf") << conf;
    // An empty text: no install folder at all.
    EXPECT_EQ(CheckSlots::CallBudget(conf && !*conf ? std::string() : dir.path()).count(), GetParam().ms);
}
INSTANTIATE_TEST_SUITE_P(Conf, Budget, ::testing::ValuesIn(kBudgets),
                         [](const ::testing::TestParamInfo<BudgetCase>& i) { return std::string(i.param.name); });

}  // namespace
