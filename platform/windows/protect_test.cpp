#include "platform/protect.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace plat {
namespace {

TEST(Protect, SealsAndOpensAndRefusesAChangedBlob) {
    std::string digest(16, '\x5a'), sealed, back;
    ASSERT_EQ(protect_data(digest, sealed), 0);
    EXPECT_NE(sealed.size(), 16u);  // never mistaken for the plain earlier form
    EXPECT_EQ(sealed.find(digest), std::string::npos);
    ASSERT_EQ(unprotect_data(sealed, back), 0);
    EXPECT_EQ(back, digest);

    std::string empty;
    ASSERT_EQ(protect_data("", sealed), 0);
    ASSERT_EQ(unprotect_data(sealed, empty), 0);
    EXPECT_EQ(empty, "");

    ASSERT_EQ(protect_data(digest, sealed), 0);
    // Every byte of the blob matters: its header, the sealed bytes, the
    // signature at its end.
    for (size_t at : {size_t{0}, sealed.size() / 2, sealed.size() - 1}) {
        std::string changed = sealed;
        changed[at] ^= 1;
        errno = 0;
        EXPECT_EQ(unprotect_data(changed, back), -1) << at;
        EXPECT_EQ(errno, EBADMSG);
    }
    EXPECT_EQ(unprotect_data(sealed.substr(0, 10), back), -1);
    EXPECT_EQ(unprotect_data(std::string(200, 'x'), back), -1);
    EXPECT_EQ(unprotect_data(digest, back), -1);
    EXPECT_EQ(errno, EBADMSG);
}

}  // namespace
}  // namespace plat
