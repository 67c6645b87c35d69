// The turns of requests that wait for shared work: the share in all and per
// origin, the order in which waiting requests get their turn, and that no
// newcomer passes the requests of its origin that wait.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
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

// Origins that held turns through many others' ends and now hold none wait
// in line ahead of a page whose origin held none lately; every turn is held
// again, the kept one too. The next turn that frees goes to the page, the
// ones after it to those origins, the one that held least lately first.
TEST(WorkShare, OriginsThatHeldTurnsLatelyGiveWayToAPage) {
    WorkShare share(8, 4);
    for (int i = 0; i < 3; i++) ASSERT_TRUE(share.Take("a"));
    for (int i = 0; i < 3; i++) ASSERT_TRUE(share.Take("b"));
    ASSERT_TRUE(share.Take("c"));
    ASSERT_TRUE(share.Take("d"));  // the kept turn
    EXPECT_EQ(share.Give("c"), nullptr);
    for (int i = 0; i < 3; i++) EXPECT_EQ(share.Give("a"), nullptr);
    for (int i = 0; i < 3; i++) EXPECT_EQ(share.Give("b"), nullptr);
    for (int i = 0; i < 3; i++) ASSERT_TRUE(share.Take("c"));
    for (int i = 0; i < 3; i++) ASSERT_TRUE(share.Take("e"));
    ASSERT_TRUE(share.Take("f"));  // the kept turn
    EXPECT_FALSE(share.Wait("a", req(1)));
    EXPECT_FALSE(share.Wait("b", req(2)));
    EXPECT_FALSE(share.Wait("a", req(3)));
    EXPECT_FALSE(share.Wait("b", req(4)));
    EXPECT_FALSE(share.Wait("page", req(5)));
    EXPECT_EQ(share.Give("c"), req(5));
    // a gave its turns back before b, which held its own meanwhile.
    EXPECT_EQ(share.Give("page"), req(1));
    EXPECT_EQ(share.Give("e"), req(2));
}

// What an origin held long ago, many turns' ends back, no longer counts: it
// stands level with a page that never held any, and the first in line goes
// first.
TEST(WorkShare, TurnsHeldLongAgoNoLongerCount) {
    WorkShare share(4, 2);
    ASSERT_TRUE(share.Take("a"));
    ASSERT_TRUE(share.Take("a"));
    for (int i = 0; i < 20; i++) {  // a holds two through twenty ends
        ASSERT_TRUE(share.Take("b"));
        EXPECT_EQ(share.Give("b"), nullptr);
    }
    EXPECT_EQ(share.Give("a"), nullptr);
    EXPECT_EQ(share.Give("a"), nullptr);
    for (int i = 0; i < 300; i++) {  // then three hundred without a
        ASSERT_TRUE(share.Take("b"));
        EXPECT_EQ(share.Give("b"), nullptr);
    }
    ASSERT_TRUE(share.Take("b"));
    ASSERT_TRUE(share.Take("b"));
    ASSERT_TRUE(share.Take("c"));
    ASSERT_TRUE(share.Take("d"));  // the kept turn
    EXPECT_FALSE(share.Wait("a", req(1)));
    EXPECT_FALSE(share.Wait("page", req(2)));
    EXPECT_EQ(share.Give("b"), req(1));
    EXPECT_EQ(share.Give("b"), req(2));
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

// Turns of origins that flood, given back in an order of their own (their
// checks wait on silent servers for differing times). Each turn a flooder
// gets is one of its requests, and it keeps many more waiting.
class Flood {
public:
    explicit Flood(WorkShare& share) : m_share(share) {}

    // The origin's next request waits (or takes a turn at once).
    void Send(const std::string& origin) {
        mg_connection* conn = req(m_next++);
        m_of[conn] = origin;
        if (m_share.Wait(origin, conn)) m_held.push_back(origin);
    }
    // Gives back the turn held at index i: the origin whose request got it.
    std::string GiveBack(size_t i) {
        std::string origin = m_held[i];
        m_held.erase(m_held.begin() + static_cast<long>(i));
        mg_connection* next = m_share.Give(origin);
        if (!next) return std::string();
        m_held.push_back(m_of[next]);
        return m_of[next];
    }
    // Gives back the turn of the origin held longest.
    std::string GiveBackOldestOf(const std::string& origin) {
        for (size_t i = 0; i < m_held.size(); i++)
            if (m_held[i] == origin) return GiveBack(i);
        return std::string();
    }
    size_t Held() const { return m_held.size(); }

private:
    WorkShare& m_share;
    int m_next = 0;
    std::map<mg_connection*, std::string> m_of;
    std::vector<std::string> m_held;  // the turns held, by origin
};

// Eight origins each keep 64 requests waiting and hold every turn between
// them, their turns ending in an order of their own, so that now and then
// some of them hold none. A page of another origin sends one request at a
// time: each gets the next turn that frees, also before flooders that hold
// none but held turns through many ends. The flooders still share the rest:
// none of them goes long without a turn.
TEST(WorkShare, APageWithOneRequestPassesEightFloodingOrigins) {
    WorkShare share(15, 7);  // the shares of the server's 30 workers
    Flood flood(share);
    const int kFlooders = 8;
    std::vector<std::string> flooders;
    for (int f = 0; f < kFlooders; f++) flooders.push_back("https://f" + std::to_string(f) + ".example");
    for (int i = 0; i < 64; i++)
        for (const std::string& f : flooders) flood.Send(f);
    ASSERT_EQ(flood.Held(), static_cast<size_t>(share.InAll() - 1));  // but the kept turn
    uint32_t seed = 12345;
    auto pick = [&] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % flood.Held();
    };
    std::map<std::string, int> lastTurn;
    int step = 0, longestWithout = 0, pageFirst = 0, pageSent = 0;
    // A flooder whose request got a turn sends another: it keeps 64 waiting.
    auto turnTo = [&](const std::string& got) {
        if (got.empty() || got == "page") return;
        flood.Send(got);
        lastTurn[got] = step;
        for (const std::string& f : flooders) longestWithout = std::max(longestWithout, step - lastTurn[f]);
    };
    for (; step < 4000; step++) {
        if (step % 5 != 0) {
            turnTo(flood.GiveBack(pick()));
            continue;
        }
        // The page's request: it takes the kept turn, or gets the next.
        ++pageSent;
        flood.Send("page");
        if (share.Waiting("page") == 0) {
            ++pageFirst;
        } else {
            std::string got = flood.GiveBack(pick());
            if (got == "page") ++pageFirst;
            turnTo(got);
        }
        turnTo(flood.GiveBackOldestOf("page"));
    }
    EXPECT_EQ(pageFirst, pageSent);
    // Some 3,200 turns among eight: each flooder has one within a few rounds.
    EXPECT_LT(longestWithout, 120);
}

// An origin with many requests waiting is not kept out by origins that each
// keep one turn and one request waiting, whose turns end one after another:
// it gets its share of the turns.
TEST(WorkShare, AnOriginWithManyWaitingStillGetsItsTurns) {
    WorkShare share(15, 7);
    Flood flood(share);
    std::vector<std::string> light;
    for (int o = 0; o < 15; o++) light.push_back("https://l" + std::to_string(o) + ".example");
    for (const std::string& l : light) flood.Send(l);
    ASSERT_EQ(flood.Held(), 15u);
    for (const std::string& l : light) flood.Send(l);
    for (int i = 0; i < 200; i++) flood.Send("heavy");
    int heavy = 0;
    for (int step = 0; step < 600; step++) {
        std::string got = flood.GiveBack(0);  // the turn held longest
        if (got == "heavy")
            ++heavy;
        else if (!got.empty())
            flood.Send(got);  // it keeps one waiting
    }
    // 600 turns among sixteen origins: the heavy one's share and more.
    EXPECT_GE(heavy, 600 / 16);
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
