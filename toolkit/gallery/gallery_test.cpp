// Every control as a person sees it: the gallery drawn by the current build
// must match its kept picture, allowing for small differences in how a
// machine renders fonts.
#include "toolkit/gallery/gallery.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/ui_testing.h"
#include "toolkit/look_test_env.h"

namespace uit = plat::ui::testing;

namespace {

TEST(Gallery, MatchesItsKeptPicture) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ASSERT_TRUE(LookEnvironment::started);
    ASSERT_TRUE(LookEnvironment::mapped);
    uit::park_pointer();
    t_gallery gallery;
    t_errorChain chain;
    ASSERT_FALSE(failed(gallery.create(chain, false)));
    EXPECT_TRUE(chain.empty());
    EXPECT_EQ(sizeOf(gallery.frame().clientRect()), (t_size{galleryWidth, galleryHeight}));
    uit::pump(200);
    std::string detail;
    EXPECT_TRUE(uit::matches_kept_screenshot(gallery.frame().window, "gallery", &detail)) << detail;
}

}  // namespace
