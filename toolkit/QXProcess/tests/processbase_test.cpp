/*
 * Checks how ProcessBase records an error, using a small derived class whose only operation always
 * fails. Each entry is put in front of the text it wraps.
 */
#include <gtest/gtest.h>

#include <string>

#include "ProcessBase.h"

namespace {
class PDemo : public ProcessBase {
public:
    PDemo() { m_pszClassName = "PDemo"; }
    int run(const char* inner) {
        // The scope object needs a name: a temporary would end with this statement, before
        // setErrorInfo reads m_pszFuncName.
        const B514Q::FuncNameScope funcScope(m_pszFuncName, "run", kLastEntered);
        setErrorInfo("/a/b/PDemo.cpp", 77, m_pszClassName, m_pszFuncName, "m_pText", 3, inner);
        m_nErrorCode = 3;
        return 3;
    }
};
}  // namespace

TEST(ProcessBase, RecordsChainOutermostFirst) {
    PDemo p;
    EXPECT_EQ(p.getErrorCode(), 0);
    EXPECT_EQ(p.getErrorInfo().getLength(), 0);
    p.run("The plainText is empty.");
    EXPECT_EQ(p.getErrorCode(), 3);
    // Only the file name of the path is kept.
    EXPECT_STREQ(static_cast<char*>(p.getErrorInfo()), "[PDemo.cpp:77]PDemo::run-m_pText(3),The plainText is empty.");
    // own chain as the inner text
    p.run(p.getErrorInfo());
    EXPECT_STREQ(static_cast<char*>(p.getErrorInfo()),
                 "[PDemo.cpp:77]PDemo::run-m_pText(3),[PDemo.cpp:77]PDemo::run-m_pText(3),The plainText is empty.");
}
