// The restore window on the real window system against the real engine: a
// folder-backed device with two versions, the target typed, left as the
// desktop folder or picked, and what ends up on the disk.
#include "desktop/wnd_checkout.h"

#include <filesystem>

#include "desktop/dialog_test_support.h"
#include "desktop/engine_link.h"
#include "tests/support/backup_env.h"

namespace dialogs_test {
namespace {

namespace fs = std::filesystem;
using Boxes = std::vector<std::pair<std::u16string, std::u16string>>;

const std::u16string root = u"L:\\";
const std::u16string report = u"C:\\home\\ann\\文档\\报告.txt";
const std::u16string folder = u"C:\\home\\ann\\文档";
const std::u16string dotName = u"C:\\home\\ann\\文档\\.profile";
const pm::test::desktop::Files second = {
    {"报告.txt", "第二版"}, {"sub/c.txt", "gamma"}, {".profile", "dot"}};

const Boxes restored = {{u"提示", u"恢复成功"}};
const Boxes taken = {{u"提示", u"目标对象已经存在，请选择其他路径用于恢复"}};

class Restore : public DialogTest {
  protected:
    void SetUp() override {
        DialogTest::SetUp();
        if (IsSkipped()) return;
        pm::test::desktop::Files first, now;
        for (const auto& [name, content] : second) now["C/home/ann/文档/" + name] = content;
        first = now;
        first["C/home/ann/文档/报告.txt"] = "第一版";
        pm::test::desktop::makeDevice('L', {{T1, first}, {T2, now}}, T3);
        setRequestRunner([this](const std::function<void()>& exchange) {
            ++exchanges;
            exchange();
        });
    }
    void TearDown() override {
        setRequestRunner(nullptr);
        DialogTest::TearDown();
    }

    // Runs the window for an item; the steps get it once it is shown.
    void run(t_wndCheckout& d, const std::function<void(t_wndCheckout&)>& steps) {
        person->then([&] {
            uit::pump(30);
            steps(d);
        });
        // Whatever a step left open closes, so the run ends.
        person->then([&] {
            if (ui::is_window(d.window)) uit::close_box(d.window);
        });
        person->start();
        d.doModal(person.get(), ui::style::overlapped_window, 370, 125);
        EXPECT_TRUE(person->stop());
    }
    // "确定" typed or not; true when the window closed.
    bool confirm(t_wndCheckout& d) {
        EXPECT_TRUE(uit::click_button(windowOf(findControl(d, u"确定"))));
        return !ui::is_window(d.window);
    }

    pm::test::TempDir work;
    int exchanges = 0;
};

// As it opens: what is restored from which device, read as host paths, and
// the desktop folder as the target.
TEST_F(Restore, TheWindowAsAPersonSeesIt) {
    // A drive of this process only, at a folder every machine has, so the
    // picture is the same everywhere.
    if (!fs::is_directory("/media")) GTEST_SKIP() << "no /media";
    const std::string drives = std::getenv("PELLOMAR_DRIVES");
    setenv("PELLOMAR_DRIVES", (drives + ";Y=/media").c_str(), 1);
    t_wndCheckout d(u"Y:\\", report, T2, false);
    std::vector<std::u16string> firstLines;
    run(d, [&](t_wndCheckout& w) {
        EXPECT_EQ(ui::get_text(w.window), u"恢复文档");
        EXPECT_NE(findControl(w, u"将设备/media上的文档"), nullptr);
        EXPECT_NE(findControl(w, u" /home/ann/文档/报告.txt"), nullptr);
        EXPECT_EQ(w.targetBox->getText(),
                  plat::widen(ui::special_folder(ui::SpecialFolder::desktop)));
        typeInto(w.targetBox, u"/home/ann/桌面");
        std::string detail;
        EXPECT_TRUE(uit::matches_kept_screenshot(w.window, "restore-window", &detail)) << detail;
        EXPECT_TRUE(uit::click_button(windowOf(findControl(w, u"取消"))));
    });
    t_wndCheckout folderWindow(u"Y:\\", folder, T2, true);
    run(folderWindow, [&](t_wndCheckout& w) {
        EXPECT_NE(findControl(w, u"将设备/media上的目录"), nullptr);
        EXPECT_NE(findControl(w, u" /home/ann/文档"), nullptr);
    });
    setenv("PELLOMAR_DRIVES", drives.c_str(), 1);
    EXPECT_TRUE(person->boxes.empty());
}

// Left as it stands, the target box puts the file into the desktop folder.
TEST_F(Restore, AFileGoesIntoTheDesktopFolderAsTheBoxStands) {
    const std::string desktop = ui::special_folder(ui::SpecialFolder::desktop);
    t_wndCheckout d(root, report, T2 + 10, false);
    bool closed = false;
    run(d, [&](t_wndCheckout& w) {
        EXPECT_NE(findControl(w, u"将设备" + plat::widen(world().drive('L')) + u"上的文档"),
                  nullptr);
        closed = confirm(w);
    });
    EXPECT_TRUE(closed);
    EXPECT_EQ(person->seen(), restored);
    EXPECT_EQ(pm::test::read_host(desktop + "/报告.txt"), "第二版");
    fs::remove(desktop + "/报告.txt");
}

// A folder, and a target typed with a "/" at its end: no doubled "/", the
// folder's whole content; a name beginning with "." goes into the target
// folder like any other, and the version in effect at the time is the one
// restored.
TEST_F(Restore, FoldersAndFilesIntoATypedTarget) {
    const std::string to = work.host() + "/to";
    fs::create_directories(to);
    struct Case {
        std::u16string item;
        bool isFolder;
        int64_t time;
        std::u16string typed;
        std::string where;  // what must then be there
        pm::test::desktop::Files content;
    } cases[] = {
        {folder, true, T2, plat::widen(to) + u"/", to + "/文档", second},
        {report, false, T1, plat::widen(to), to + "/报告.txt", {{"", "第一版"}}},
        {dotName, false, T2, plat::widen(to), to + "/.profile", {{"", "dot"}}},
    };
    for (const Case& c : cases) {
        person->boxes.clear();
        t_wndCheckout d(root, c.item, c.time, c.isFolder);
        EXPECT_EQ(d.destination(c.typed), plat::widen(c.where));
        bool closed = false;
        run(d, [&](t_wndCheckout& w) {
            EXPECT_NE(findControl(w, u"将设备" + plat::widen(world().drive('L')) +
                                         (c.isFolder ? u"上的目录" : u"上的文档")),
                      nullptr);
            typeInto(w.targetBox, c.typed);
            closed = confirm(w);
        });
        EXPECT_TRUE(closed) << plat::narrow(c.item);
        EXPECT_EQ(person->seen(), restored) << plat::narrow(c.item);
        if (c.isFolder)
            EXPECT_EQ(pm::test::snapshot(c.where), c.content);
        else
            EXPECT_EQ(pm::test::read_host(c.where), c.content.at(""));
    }
    EXPECT_FALSE(fs::exists(to + ".profile"));
}

// Whatever is at the destination (a file, a folder, a link even to nowhere)
// stays as it is: the window refuses without asking the engine and stays
// open for another target. An empty box is refused too, and "取消" closes
// without a request.
TEST_F(Restore, NothingIsOverwrittenAndCancelSendsNothing) {
    const std::string to = work.host();
    fs::create_directories(to + "/file");
    pm::test::write_host(to + "/file/报告.txt", "mine");
    fs::create_directories(to + "/folder/报告.txt");
    fs::create_directories(to + "/link");
    fs::create_symlink(to + "/elsewhere.txt", to + "/link/报告.txt");
    struct Case {
        std::u16string typed;
        Boxes boxes;
    } cases[] = {
        {plat::widen(to + "/file"), taken},
        {plat::widen(to + "/folder/"), taken},
        {plat::widen(to + "/link"), taken},
        {u"", {{u"提示", u"请输入目标路径！"}}},
    };
    for (const Case& c : cases) {
        person->boxes.clear();
        t_wndCheckout d(root, report, T2, false);
        bool open = false, closedByCancel = false;
        int sent = -1;
        run(d, [&](t_wndCheckout& w) {
            typeInto(w.targetBox, c.typed);
            exchanges = 0;
            open = !confirm(w);
            sent = exchanges;
            EXPECT_TRUE(uit::click_button(windowOf(findControl(w, u"取消"))));
            closedByCancel = !ui::is_window(w.window);
            EXPECT_EQ(exchanges, sent);
        });
        EXPECT_TRUE(open) << plat::narrow(c.typed);
        EXPECT_EQ(sent, 0) << plat::narrow(c.typed);
        EXPECT_TRUE(closedByCancel);
        EXPECT_EQ(person->seen(), c.boxes) << plat::narrow(c.typed);
    }
    EXPECT_EQ(pm::test::read_host(to + "/file/报告.txt"), "mine");
    EXPECT_TRUE(fs::is_empty(to + "/folder/报告.txt"));
    EXPECT_FALSE(fs::exists(to + "/elsewhere.txt"));
}

// "浏览": the folder picked, or the folder of a file picked, becomes the
// target; cancelling the picker leaves the box as it was. A failure of the
// engine is shown and the window stays open.
TEST_F(Restore, BrowsingForTheTargetAndAFailureShown) {
    const std::string to = work.host() + "/picked";
    fs::create_directories(to);
    pm::test::write_host(to + "/some.txt", "x");
    t_wndCheckout d(root, report, T2, false);
    std::vector<std::u16string> targets;
    bool stillOpen = false;
    person->picks(to, true);
    person->picks(to + "/some.txt", false);
    person->picks(std::nullopt, false);
    run(d, [&](t_wndCheckout& w) {
        t_window browse = windowOf(findControl(w, u"浏览"));
        for (int i = 0; i < 3; ++i) {
            if (i == 2) typeInto(w.targetBox, u"typed");
            EXPECT_TRUE(uit::click_button(browse));
            targets.push_back(w.targetBox->getText());
        }
        typeInto(w.targetBox, plat::widen(to));
        EXPECT_TRUE(confirm(w));
    });
    EXPECT_EQ(targets, (std::vector<std::u16string>{plat::widen(to), plat::widen(to), u"typed"}));
    EXPECT_EQ(pm::test::read_host(to + "/报告.txt"), "第二版");

    // An item the version does not hold.
    person->boxes.clear();
    t_wndCheckout missing(root, u"C:\\home\\ann\\文档\\无.txt", T2, false);
    run(missing, [&](t_wndCheckout& w) {
        typeInto(w.targetBox, plat::widen(to));
        stillOpen = !confirm(w);
    });
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(person->seen(), (Boxes{{u"沛洛备份 - 错误", u"文件没有找到"}}));
    EXPECT_FALSE(fs::exists(to + "/无.txt"));
}

}  // namespace
}  // namespace dialogs_test
