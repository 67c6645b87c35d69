// The list of ended sessions not yet told to the back end: each record once,
// each page (origin and SessionID) once with its records, taken in the
// order listed, and bounded per origin and in all, the oldest end giving way.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "EndedSessions.h"

namespace {

SessionRef ended(const std::string& origin, const std::string& sid) {
    return SessionRef{origin, sid, std::make_shared<_tKV4NPSESSION>()};
}

std::vector<std::string> names(const std::vector<SessionRef>& ends) {
    std::vector<std::string> out;
    for (const SessionRef& e : ends) out.push_back(e.origin + " " + e.sessionID);
    return out;
}

TEST(EndedSessions, EachRecordOnceEachPageOnce) {
    EndedSessions list;
    SessionRef first = ended("a", "S"), second = ended("a", "S");
    EXPECT_EQ(list.Add(first), 0u);
    EXPECT_EQ(list.Add(first), 0u);
    EXPECT_EQ(list.Size(), 1u);
    list.Add(second);
    list.Add(SessionRef{"a", "T", nullptr});
    EXPECT_EQ(list.Size(), 2u);
    EXPECT_EQ(list.Pages(), 1u);
    // The later session's command: the earlier session's end goes first, its
    // own stays listed.
    std::vector<SessionRef> before = list.TakeAllBut(second);
    ASSERT_EQ(before.size(), 1u);
    EXPECT_EQ(before[0].record, first.record);
    EXPECT_EQ(list.Size(), 1u);
    std::vector<SessionRef> rest = list.TakeAll();
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_EQ(rest[0].record, second.record);
    EXPECT_EQ(list.Size(), 0u);
    EXPECT_EQ(list.Pages(), 0u);
}

TEST(EndedSessions, TakenInTheOrderListed) {
    EndedSessions list;
    for (const char* sid : {"z", "a", "m"}) list.Add(ended("https://b.example", sid));
    list.Add(ended("https://a.example", "q"));
    list.Add(ended("https://b.example", "a"));
    EXPECT_EQ(names(list.TakeAll()), (std::vector<std::string>{"https://b.example z", "https://b.example a",
                                                               "https://b.example m", "https://a.example q",
                                                               "https://b.example a"}));
}

TEST(EndedSessions, AnOriginPastItsShareGivesUpItsOldest) {
    EndedSessions list;
    const size_t share = EndedSessions::kMaxEndsPerOrigin;
    std::weak_ptr<_tKV4NPSESSION> oldest;
    for (size_t i = 0; i < share; ++i) {
        SessionRef e = ended("a", "s" + std::to_string(i));
        if (i == 0) oldest = e.record;
        EXPECT_EQ(list.Add(e), 0u);
    }
    for (int i = 0; i < 3; ++i) list.Add(ended("b", "t" + std::to_string(i)));
    for (size_t i = share; i < share + 10; ++i) EXPECT_EQ(list.Add(ended("a", "s" + std::to_string(i))), 1u);
    EXPECT_EQ(list.Size(), share + 3);
    EXPECT_TRUE(oldest.expired()) << "the record of an end given up goes";
    std::vector<std::string> all = names(list.TakeAll());
    ASSERT_EQ(all.size(), share + 3);
    EXPECT_EQ(all[0], "a s10");
    EXPECT_EQ(all[share - 10], "b t0") << "another origin's ends stay";
    EXPECT_EQ(all.back(), "a s" + std::to_string(share + 9));
}

TEST(EndedSessions, FullListGivesUpTheOldestOfTheOriginListingMost) {
    EndedSessions list;
    const size_t share = EndedSessions::kMaxEndsPerOrigin;
    // Seven origins at their share, and the rest of the list in "big" (its
    // share less one) and "small".
    const size_t big = share - 1, small = EndedSessions::kMaxEnds - 7 * share - big;
    ASSERT_GT(small, 0u);
    for (size_t i = 0; i < small; ++i) list.Add(ended("small", std::to_string(i)));
    for (int o = 0; o < 7; ++o)
        for (size_t i = 0; i < share; ++i) list.Add(ended("o" + std::to_string(o), std::to_string(i)));
    for (size_t i = 0; i < big; ++i) list.Add(ended("big", std::to_string(i)));
    ASSERT_EQ(list.Size(), EndedSessions::kMaxEnds);
    // A new origin's end: one of the origins at their share gives up its
    // oldest; "big", "small" and the newcomer keep all theirs.
    EXPECT_EQ(list.Add(ended("new", "n")), 1u);
    EXPECT_EQ(list.Size(), EndedSessions::kMaxEnds);
    std::vector<std::string> all = names(list.TakeAll());
    size_t smallKept = 0, bigKept = 0, firsts = 0;
    for (const std::string& n : all) {
        smallKept += n.compare(0, 6, "small ") == 0;
        bigKept += n.compare(0, 4, "big ") == 0;
        firsts += n.size() == 4 && n[0] == 'o' && n.compare(2, 2, " 0") == 0;
    }
    EXPECT_EQ(smallKept, small);
    EXPECT_EQ(bigKept, big);
    EXPECT_EQ(firsts, 6u) << "one origin at its share gave up its oldest end";
    EXPECT_EQ(all.back(), "new n");
}

}  // namespace
