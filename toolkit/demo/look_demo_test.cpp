// The look as a person sees it: the demo window drawn by the current build
// must match its kept picture, allowing for small differences in how a
// machine renders fonts.
#include "toolkit/demo/look_demo.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/process.h"
#include "platform/ui_testing.h"
#include "toolkit/look_test_env.h"

namespace uit = plat::ui::testing;

namespace {

TEST(LookDemo, MatchesItsKeptPicture) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ASSERT_TRUE(LookEnvironment::started);
    ASSERT_TRUE(LookEnvironment::mapped);
    t_lookDemo demo;
    t_errorChain chain;
    ASSERT_FALSE(failed(demo.create(chain, false)));
    EXPECT_EQ(sizeOf(demo.frame().clientRect()), (t_size{lookDemoWidth, lookDemoHeight}));
    uit::pump(200);
    std::string detail;
    EXPECT_TRUE(uit::matches_kept_screenshot(demo.frame().window, "look-demo", &detail)) << detail;
}

// Without its "image" folder (and without the font mapping) the program
// still starts and draws its window, only undecorated.
TEST(LookDemo, RunsWithoutItsPictures) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    namespace fs = std::filesystem;
    fs::path beside = fs::path(*plat::own_program_path()).parent_path();
    fs::path dir =
        fs::path(testing::TempDir()) / ("look-demo-" + std::to_string(plat::current_pid()));
    fs::create_directories(dir);
    fs::copy_file(beside / "pellomar-look-demo", dir / "pellomar-look-demo",
                  fs::copy_options::overwrite_existing);
    std::string picture = (dir / "window.png").string();
    uint32_t pid = plat::start_process((dir / "pellomar-look-demo").string(),
                                       {"pellomar-look-demo", "--screenshot", picture});
    ASSERT_NE(pid, 0u);
    int code = -2;
    for (int i = 0; i < 600 && !plat::child_exited(pid, &code); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(code, 0);
    uit::ImageDiff d =
        uit::compare_images(picture, std::string(PELLOMAR_SCREENSHOTS) + "/look-demo.png");
    EXPECT_TRUE(d.readable && d.same_size);
    // Same layout, but none of the skins: clearly not the kept picture.
    EXPECT_GT(d.share(), 0.02);
    fs::remove_all(dir);
}

}  // namespace
