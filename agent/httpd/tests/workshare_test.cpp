// The turns of requests that wait for shared work: the share in all and per
// origin, the order in which waiting requests get their turn, and that no
// newcomer passes the requests of its origin that wait.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// Other origins hold every turn and wait for more (their checks stalled on
// silent servers). One turn is kept for an origin that holds none; once that
// too is held, a newcomer holding none gets the next turn that frees, before
// the origins in line ahead of it, and a turn an origin that holds some may
// not take stays kept.
TEST(WorkShare, FreedTurnGoesToTheOriginHoldingNone) {
    WorkShare share(8, 4);
    for (int i = 0; i < 4; i++) ASSERT_TRUE(share.Take("a"));
    for (int i = 0; i < 3; i++) ASSERT_TRUE(share.Take("b"));
    EXPECT_FALSE(share.Take("b"));  // within its share, but the last turn is kept
    EXPECT_TRUE(share.Take("c"));   // c holds none: it takes the kept one
    EXPECT_FALSE(share.Wait("a", req(1)));
    EXPECT_FALSE(share.Wait("b", req(2)));
    EXPECT_FALSE(share.Wait("c", req(3)));
    EXPECT_FALSE(share.Wait("n", req(4)));
    EXPECT_EQ(share.Give("a"), req(4));
    // b's turn frees the kept one again: nobody in line may take it.
    EXPECT_EQ(share.Give("b"), nullptr);
    EXPECT_TRUE(share.Take("m"));
    // Beyond the kept one, a freed turn goes to the origin in line holding
    // fewest.
    EXPECT_EQ(share.Give("m"), nullptr);
    EXPECT_EQ(share.Give("a"), req(3));
}

// A freed turn goes to the waiting origin that holds fewest, whatever its
// place in line; of those that hold as many, to the first in line.
TEST(WorkShare, FreedTurnGoesToTheOriginHoldingFewest) {
    WorkShare share(8, 4);
    for (int i = 0; i < 3; i++) ASSERT_TRUE(share.Take("a"));
    for (int i = 0; i < 3; i++) ASSERT_TRUE(share.Take("b"));
    ASSERT_TRUE(share.Take("c"));
    ASSERT_TRUE(share.Take("d"));  // the kept turn
    EXPECT_FALSE(share.Wait("a", req(1)));
    EXPECT_FALSE(share.Wait("c", req(2)));
    EXPECT_FALSE(share.Wait("a", req(3)));
    EXPECT_EQ(share.Give("b"), nullptr);  // only the kept turn is free
    EXPECT_EQ(share.Give("b"), req(2));   // c holds one, a three
    EXPECT_EQ(share.Give("c"), req(1));   // c holds one and waits no more
    EXPECT_EQ(share.Give("a"), req(3));
}

// With the shares the server sets up for its worker counts, origins that
// flood hold every turn and keep queues of requests; a newcomer holding
// none gets the next turn that frees, whichever of them gives it back, even
// its last.
TEST(WorkShare, AnOriginHoldingNoneGoesNextAtEverySize) {
    const int kWorkers[] = {3, 4, 8, 16, 30, 64};
    const int kQueued = 40;
    for (int workers : kWorkers) {
        // The flooders that hold turns once every one is taken.
        std::vector<std::string> flooders;
        {
            WorkShare share(workers / 2, workers / 4);
            for (int f = 0; share.Take("f" + std::to_string(f));) {
                std::string name = "f" + std::to_string(f);
                flooders.push_back(name);
                while (share.Take(name)) {
                }
                f++;
            }
        }
        for (size_t giver = 0; giver < flooders.size(); giver++) {
            SCOPED_TRACE("workers " + std::to_string(workers) + ", given back by " + flooders[giver]);
            WorkShare share(workers / 2, workers / 4);
            int n = 0;
            for (const std::string& f : flooders)
                while (share.Take(f)) n++;
            ASSERT_EQ(n, share.InAll());
            for (int i = 0; i < kQueued; i++)
                for (const std::string& f : flooders) EXPECT_FALSE(share.Wait(f, req(i)));
            EXPECT_FALSE(share.Wait("newcomer", req(kQueued)));
            EXPECT_EQ(share.Give(flooders[giver]), req(kQueued));
            EXPECT_EQ(share.Waiting("newcomer"), 0u);
        }
    }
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
