// The turns of requests that wait for shared work: the share in all and per
// origin, the order in which waiting requests get their turn, and that no
// newcomer passes the requests of its origin that wait.
#include <gtest/gtest.h>

#include "WorkShare.h"

namespace {

mg_connection* req(int i) { return reinterpret_cast<mg_connection*>(static_cast<uintptr_t>(0x1000 + i * 16)); }

TEST(WorkShare, BoundsInAllAndPerOrigin) {
    WorkShare share(3, 2);
    EXPECT_TRUE(share.Take("a"));
    EXPECT_TRUE(share.Take("a"));
    EXPECT_FALSE(share.Take("a"));  // its share
    EXPECT_TRUE(share.Take("b"));
    EXPECT_FALSE(share.Take("c"));  // all taken
    EXPECT_EQ(share.Give("b"), nullptr);
    EXPECT_TRUE(share.Take("c"));
}

TEST(WorkShare, LimitsAreAtLeastOneAndPerOriginAtMostAll) {
    WorkShare none(0, 0);
    EXPECT_EQ(none.InAll(), 1);
    EXPECT_EQ(none.PerOrigin(), 1);
    WorkShare wide(2, 5);
    EXPECT_EQ(wide.PerOrigin(), 2);
}

TEST(WorkShare, WaitingOriginsGoInTurn) {
    WorkShare share(2, 1);
    ASSERT_TRUE(share.Take("a"));
    ASSERT_TRUE(share.Take("b"));
    // a waits twice, then c once: the turns alternate between the origins.
    EXPECT_FALSE(share.Wait("a", req(1)));
    EXPECT_FALSE(share.Wait("a", req(2)));
    EXPECT_FALSE(share.Wait("c", req(3)));
    // A newcomer of an origin that waits queues behind it.
    EXPECT_FALSE(share.Take("c"));
    // b's turn ends: a may not go (its share is taken), c may.
    EXPECT_EQ(share.Give("b"), req(3));
    // a's turn ends: its next goes, then its last.
    EXPECT_EQ(share.Give("a"), req(1));
    EXPECT_EQ(share.Give("a"), req(2));
    EXPECT_EQ(share.Give("c"), nullptr);
    EXPECT_EQ(share.Give("a"), nullptr);
    // Everything given back: both may go at once again.
    EXPECT_TRUE(share.Wait("a", req(4)));
    EXPECT_TRUE(share.Wait("c", req(5)));
}

TEST(WorkShare, FreeTurnGoesToTheOriginNextInLine) {
    WorkShare share(1, 1);
    ASSERT_TRUE(share.Take("x"));
    EXPECT_FALSE(share.Wait("y", req(1)));
    EXPECT_FALSE(share.Wait("z", req(2)));
    EXPECT_FALSE(share.Wait("y", req(3)));
    EXPECT_EQ(share.Give("x"), req(1));
    EXPECT_EQ(share.Give("y"), req(2));
    EXPECT_EQ(share.Give("z"), req(3));
    EXPECT_EQ(share.Give("y"), nullptr);
}

TEST(WorkShare, ClearForgetsTheWaiting) {
    WorkShare share(1, 1);
    ASSERT_TRUE(share.Take("x"));
    EXPECT_FALSE(share.Wait("y", req(1)));
    share.Clear();
    EXPECT_EQ(share.Give("x"), nullptr);
    EXPECT_TRUE(share.Take("y"));
}

// A waiting request that leaves (its peer closed, its time ran out) is never
// handed a turn, and an origin with none left waiting leaves the round:
// the next turn goes to an origin that still waits.
TEST(WorkShare, RemovedRequestsGetNoTurn) {
    WorkShare share(1, 1);
    ASSERT_TRUE(share.Take("x"));
    EXPECT_FALSE(share.Wait("y", req(1)));
    EXPECT_FALSE(share.Wait("y", req(2)));
    EXPECT_FALSE(share.Wait("z", req(3)));
    EXPECT_EQ(share.Waiting("y"), 2u);
    EXPECT_TRUE(share.Remove("y", req(1)));
    EXPECT_FALSE(share.Remove("y", req(1)));
    EXPECT_FALSE(share.Remove("z", req(2)));  // it waits under its own origin only
    EXPECT_EQ(share.Waiting("y"), 1u);
    EXPECT_TRUE(share.Remove("y", req(2)));
    EXPECT_EQ(share.Waiting("y"), 0u);
    EXPECT_EQ(share.Give("x"), req(3));
    EXPECT_EQ(share.Give("z"), nullptr);
    // Nobody waits for y any more: its newcomer takes a turn at once.
    EXPECT_TRUE(share.Take("y"));
}

// A turn given back for an origin that holds none changes nothing.
TEST(WorkShare, GiveWithoutTakeIsIgnored) {
    WorkShare share(1, 1);
    EXPECT_EQ(share.Give("nobody"), nullptr);
    EXPECT_TRUE(share.Take("a"));
    EXPECT_FALSE(share.Take("b"));
}

}  // namespace
