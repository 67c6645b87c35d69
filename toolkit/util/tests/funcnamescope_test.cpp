#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "ByteString.h"
#include "ErrorInfo.h"
#include "FuncNameScope.h"

using B514Q::ByteString;
using B514Q::FuncNameScope;

namespace {

std::string text(ByteString& s) { return std::string(static_cast<const char*>(s), s.getLength()); }

// An object with the error bookkeeping of the toolkit's base classes: a class
// name, the running operation's name and the error-info chain.
class Demo {
public:
    const char* m_pszClassName = "Demo";
    const char* m_pszFuncName = "";
    ByteString m_bsErrorInfo;

    void fail(int line, const char* member, int code, const char* inner) {
        B514Q::setErrorInfoChain(m_bsErrorInfo, "Demo.cpp", line, m_pszClassName, m_pszFuncName, member, code, inner);
    }

    // Fails with its own entry when `bad`.
    int inner(bool bad) {
        const FuncNameScope funcScope(m_pszFuncName, "inner");
        if (bad) {
            fail(1, "m_x", 1, "The value is out of range.");
            return 1;
        }
        return 0;
    }

    // Calls inner, then records its own failure: either on top of inner's
    // chain or, when inner succeeded, for a later check of its own.
    int outer(bool innerBad, bool laterBad) {
        const FuncNameScope funcScope(m_pszFuncName, "outer");
        if (inner(innerBad) != 0) {
            fail(2, "this", 2, m_bsErrorInfo);
            return 2;
        }
        if (laterBad) {
            fail(3, "m_y", 3, "The length is wrong.");
            return 3;
        }
        return 0;
    }

    // Leaves from inside nested blocks and a loop.
    int earlyReturn(int stopAt, const char** seenInside) {
        const FuncNameScope funcScope(m_pszFuncName, "earlyReturn");
        for (int i = 0; i < 10; ++i) {
            if (i == stopAt) {
                *seenInside = m_pszFuncName;
                return i;
            }
        }
        return -1;
    }

    // Recursion on the same object: each level sees its own name, and the
    // name of the level above is back once a level returns.
    int depth(int n, std::string* trace) {
        const FuncNameScope funcScope(m_pszFuncName, n % 2 ? "odd" : "even");
        *trace += m_pszFuncName;
        if (n > 0) depth(n - 1, trace);
        *trace += std::string("/") + m_pszFuncName + " ";
        return 0;
    }
};

TEST(FuncNameScope, SetsAndRestores) {
    const char* name = "before";
    {
        FuncNameScope a(name, "a");
        EXPECT_STREQ(name, "a");
        {
            FuncNameScope b(name, "b");
            EXPECT_STREQ(name, "b");
        }
        EXPECT_STREQ(name, "a");
    }
    EXPECT_STREQ(name, "before");
}

TEST(FuncNameScope, NullNamesRoundTrip) {
    const char* name = nullptr;
    {
        FuncNameScope a(name, "a");
        EXPECT_STREQ(name, "a");
    }
    EXPECT_EQ(name, nullptr);
}

TEST(FuncNameScope, RestoresWhenUnwinding) {
    const char* name = "before";
    try {
        FuncNameScope a(name, "a");
        throw std::runtime_error("x");
    } catch (const std::runtime_error&) {
    }
    EXPECT_STREQ(name, "before");
}

TEST(FuncNameScope, EarlyReturnLeavesNoStaleName) {
    Demo d;
    const char* inside = nullptr;
    EXPECT_EQ(d.earlyReturn(3, &inside), 3);
    EXPECT_STREQ(inside, "earlyReturn");
    EXPECT_STREQ(d.m_pszFuncName, "");
}

TEST(FuncNameScope, NestedCallOfTheSameObject) {
    Demo d;
    std::string trace;
    d.depth(2, &trace);
    EXPECT_EQ(trace, "evenoddeven/even /odd /even ");
    EXPECT_STREQ(d.m_pszFuncName, "");
}

TEST(FuncNameScope, InnerFailureKeepsItsNameInTheChain) {
    Demo d;
    EXPECT_EQ(d.outer(true, false), 2);
    EXPECT_EQ(text(d.m_bsErrorInfo),
              "[Demo.cpp:2]Demo::outer-this(2),[Demo.cpp:1]Demo::inner-m_x(1),The value is out of range.");
    EXPECT_STREQ(d.m_pszFuncName, "");
}

TEST(FuncNameScope, LaterFailureNamesTheCaller) {
    Demo d;
    EXPECT_EQ(d.outer(false, true), 3);
    EXPECT_EQ(text(d.m_bsErrorInfo), "[Demo.cpp:3]Demo::outer-m_y(3),The length is wrong.");
}

// The last-entered mode: the nested operation's name stays after it returns,
// until the caller names itself again.
class LastEntered {
public:
    static constexpr FuncNameScope::OnExit kKeep = FuncNameScope::OnExit::Keep;
    const char* m_pszFuncName = "";
    ByteString m_bsErrorInfo;

    void fail(int line, const char* member, int code, const char* inner) {
        B514Q::setErrorInfoChain(m_bsErrorInfo, "L.cpp", line, "L", m_pszFuncName, member, code, inner);
    }
    int inner(bool bad) {
        const FuncNameScope funcScope(m_pszFuncName, "inner", kKeep);
        if (bad) fail(1, "m_x", 1, "bad");
        return bad ? 1 : 0;
    }
    // Records `code` after inner, with or without naming itself again.
    int outer(bool reenter, int code) {
        const FuncNameScope funcScope(m_pszFuncName, "outer", kKeep);
        inner(false);
        if (reenter) funcScope.reenter();
        fail(2, "m_y", code, "later");
        return code;
    }
    // A helper that records under its caller's name, and under `renamed`
    // after the nested call.
    int helper(const char* renamed) {
        FuncNameScope funcScope(m_pszFuncName, kKeep);
        fail(3, "m_a", 3, "first");
        inner(false);
        if (renamed)
            funcScope.rename(renamed);
        else
            funcScope.reenter();
        fail(4, "m_b", 4, "second");
        return 0;
    }
    int caller(const char* renamed) {
        const FuncNameScope funcScope(m_pszFuncName, "caller", kKeep);
        return helper(renamed);
    }
};

TEST(FuncNameScope, KeepLeavesTheNestedName) {
    LastEntered l;
    l.outer(false, 5);
    EXPECT_EQ(text(l.m_bsErrorInfo), "[L.cpp:2]L::inner-m_y(5),later");
    EXPECT_STREQ(l.m_pszFuncName, "inner");
}

TEST(FuncNameScope, ReenterNamesTheOperationAgain) {
    LastEntered l;
    l.outer(true, 5);
    EXPECT_EQ(text(l.m_bsErrorInfo), "[L.cpp:2]L::outer-m_y(5),later");
    EXPECT_STREQ(l.m_pszFuncName, "outer");
}

TEST(FuncNameScope, HelperRecordsUnderItsCallersName) {
    LastEntered l;
    l.caller(nullptr);
    EXPECT_EQ(text(l.m_bsErrorInfo), "[L.cpp:4]L::caller-m_b(4),second");
    l.m_bsErrorInfo.empty();
    l.helper(nullptr);
    EXPECT_EQ(text(l.m_bsErrorInfo), "[L.cpp:4]L::caller-m_b(4),second");
}

TEST(FuncNameScope, RenameHoldsForTheRestOfTheScope) {
    LastEntered l;
    l.caller("parse");
    EXPECT_EQ(text(l.m_bsErrorInfo), "[L.cpp:4]L::parse-m_b(4),second");
    EXPECT_STREQ(l.m_pszFuncName, "parse");

    const char* name = "before";
    {
        FuncNameScope a(name, "a");
        a.rename("b");
        EXPECT_STREQ(name, "b");
        {
            const FuncNameScope c(name, "c", FuncNameScope::OnExit::Keep);
        }
        EXPECT_STREQ(name, "c");
        a.reenter();
        EXPECT_STREQ(name, "b");
    }
    EXPECT_STREQ(name, "before");
}

TEST(FuncNameScope, EntryOutsideAnyOperationHasAnEmptyName) {
    Demo d;
    EXPECT_EQ(d.outer(false, false), 0);
    d.fail(9, "m_z", 9, nullptr);
    EXPECT_EQ(text(d.m_bsErrorInfo), "[Demo.cpp:9]Demo::-m_z(9)");
}

}  // namespace
