/*
 * Checks how a chain joins its lines, what a system error adds to it, and how testing a result
 * marks it. The first chain is emptied and used again, so the join after free() also shows that
 * nothing old remains.
 */
#include "toolkit/error_chain.h"

#include <gtest/gtest.h>

#include <cerrno>

TEST(ErrorChain, JoinsLinesWithCarriageReturnLineFeed) {
    t_errorChain chain;
    EXPECT_EQ(chain.join(), u"");
    chain.addLine(u"a");
    t_str& b = chain.addLine(u"b");
    for (int i = 0; i < 100; ++i) chain.addLine(u"more");  // lines stay put as the chain grows
    b += u"+";
    EXPECT_EQ(chain.lines()[1], u"b+");
    chain.free();
    chain.addLine(u"a");
    chain.addLine(u"b");
    EXPECT_EQ(chain.join(), u"a\r\nb");
}

TEST(ErrorChain, SystemLinesNameTheCodeAndLeaveALineForTheCaller) {
    t_errorChain chain;
    chain.addSystemLine(ENOENT) += u"打开注册表项失败";
    ASSERT_EQ(chain.lines().size(), 2u);
    // Four characters, the digit of ENOENT, a colon and a space make 7; the system's own text
    // follows.
    EXPECT_EQ(chain.lines()[0].substr(0, 7), u"系统错误2: ");
    EXPECT_GT(chain.lines()[0].size(), 7u);
    EXPECT_EQ(chain.lines()[1], u"打开注册表项失败");

    errno = EACCES;
    chain.addLastErrorLine();
    EXPECT_EQ(errno, 0);
    EXPECT_EQ(chain.lines()[2], systemErrorText(EACCES));
    EXPECT_EQ(chain.lines()[3], u"");
}

TEST(ErrorChain, ResultsRememberBeingTested) {
    t_result ok = success(), bad = failure();
    EXPECT_FALSE(ok.checked);
    EXPECT_FALSE(failed(ok));
    EXPECT_TRUE(failed(bad));
    EXPECT_TRUE(ok.checked && bad.checked);
}
