// The session tickets' keys: drawn at random, replaced every period, a
// ticket opening for two periods from when its key was drawn (renewed once
// its key's own period is over), none after that.
#include <gtest/gtest.h>
#include <string.h>

#include "TicketKeys.h"

namespace {

const int64_t kPeriod = 1000;

struct Clocked : ::testing::Test {
    int64_t now = 5000;
    TicketKeys keys{kPeriod, [this] { return now; }};

    TicketKeys::Key current() {
        TicketKeys::Key k;
        EXPECT_TRUE(keys.Current(&k));
        return k;
    }
    // 0 not opened, 1 opened, 2 opened and to be sealed anew.
    int opens(const TicketKeys::Key& sealed) {
        TicketKeys::Key k;
        bool renew = false;
        if (!keys.Find(sealed.name, &k, &renew)) return 0;
        EXPECT_EQ(memcmp(&k, &sealed, sizeof k), 0) << "the same key opens it";
        return renew ? 2 : 1;
    }
};

bool same(const TicketKeys::Key& a, const TicketKeys::Key& b) { return memcmp(&a, &b, sizeof a) == 0; }

TEST_F(Clocked, TicketsOpenForTwoPeriodsOfTheirKey) {
    TicketKeys::Key first = current();
    EXPECT_EQ(opens(first), 1);
    now += kPeriod - 1;
    EXPECT_TRUE(same(current(), first)) << "one key for the whole period";
    EXPECT_EQ(opens(first), 1);

    now += 1;  // the period is over: a new key seals, the old one still opens
    TicketKeys::Key second = current();
    EXPECT_FALSE(same(second, first));
    EXPECT_NE(memcmp(second.name, first.name, TicketKeys::kNameLen), 0);
    EXPECT_EQ(opens(first), 2);
    EXPECT_EQ(opens(second), 1);

    now += kPeriod - 1;
    EXPECT_EQ(opens(first), 2);
    now += 1;  // two periods since the first key was drawn
    EXPECT_EQ(opens(first), 0);
    EXPECT_EQ(opens(second), 2) << "its own period is over";
    TicketKeys::Key third = current();
    EXPECT_EQ(opens(first), 0);
    EXPECT_EQ(opens(second), 2);
    EXPECT_EQ(opens(third), 1);
}

TEST_F(Clocked, AnIdleServerOpensNoOldTicket) {
    // No ticket sealed for a long while: no key is replaced meanwhile, yet
    // the old one stops opening at its time.
    TicketKeys::Key first = current();
    now += 2 * kPeriod;
    EXPECT_EQ(opens(first), 0);
    TicketKeys::Key next = current();
    EXPECT_FALSE(same(next, first));
    EXPECT_EQ(opens(first), 0);
}

TEST_F(Clocked, UnknownNameOpensNothing) {
    TicketKeys::Key k = current();
    k.name[3] ^= 1;
    EXPECT_EQ(opens(k), 0);
    TicketKeys other(kPeriod, [this] { return now; });
    TicketKeys::Key theirs;
    ASSERT_TRUE(other.Current(&theirs));
    EXPECT_EQ(opens(theirs), 0) << "another server's keys are drawn anew";
}

}  // namespace
