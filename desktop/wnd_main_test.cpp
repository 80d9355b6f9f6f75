// The main window against the real engine: its layout and menus, browsing
// the versions of a device by folder and by day, deleting versions, taking
// paths into automatic backup and out of it, opening a file of a version.
#include "desktop/wnd_main_test_support.h"

namespace mainwnd {
namespace {

using Columns = std::vector<uit::ListColumn>;

TEST_F(MainWindow, LayoutMenusDeviceChoiceAndListStyles) {
    pm::test::desktop::makeDevice('E', {{T1, {{"docs/a.txt", "alpha"}}}}, T3);
    open();
    EXPECT_EQ(uit::list_view_columns(main->fileList->window),
              (Columns{{u"名称", 200, ui::list_align::left},
                       {u"大小", 100, ui::list_align::right},
                       {u"类型", 100, ui::list_align::right},
                       {u"修改时间", 120, ui::list_align::right}}));
    EXPECT_EQ(uit::menu_bar_labels(main->window),
              (std::vector<std::string>{"文件(_F)", "备份(_F)", "设备(_F)", "帮助(_F)"}));
    EXPECT_EQ(uit::list_view_shown_mode(main->fileList->window), ui::list_view_mode::details);

    // The device of this host, shown by its host folder; the newest version.
    EXPECT_EQ(main->deviceRoot, u"E:\\");
    EXPECT_EQ(main->deviceField->getText(), host('E'));
    EXPECT_EQ(main->deviceKindField->getText(), u"本机备份");
    EXPECT_EQ(main->folderText->getText(), u"\\");
    EXPECT_EQ(rows(), Texts{u"自动备份列表"});
    EXPECT_EQ(main->itemField->getText(), u"1个对象");
    for (t_wndEx* off :
         std::initializer_list<t_wndEx*>{main->dayPicker, main->timeChoice, main->deleteVersionLink,
                                         main->openLink, main->restoreLink, main->stopLink})
        EXPECT_FALSE(ui::is_enabled(off->window)) << text(off->getText());
    EXPECT_FALSE(ui::is_visible(main->progressBar->window));
    EXPECT_FALSE(ui::is_visible(main->progressText->window));

    Texts devices;
    chooseFrom(main->deviceChoice, 0, &devices);
    EXPECT_EQ(devices, Texts{u"*e(" + host('E') + u")"});
    EXPECT_EQ(main->deviceChoice->getText(), u"e(" + host('E') + u")");

    // "图标" is the small-icon list, "列表" the large icons.
    struct Style {
        int index;
        int mode;
    } styles[] = {{0, ui::list_view_mode::tile},
                  {1, ui::list_view_mode::list},
                  {2, ui::list_view_mode::icon},
                  {3, ui::list_view_mode::details}};
    for (const Style& s : styles) {
        Texts offered;
        chooseFrom(main->listStyle, s.index, &offered);
        EXPECT_EQ(offered, (Texts{u"平铺", u"图标", u"列表", u"详情"}));
        EXPECT_EQ(uit::list_view_shown_mode(main->fileList->window), s.mode) << s.index;
        EXPECT_EQ(uit::list_view_shows_details(main->fileList->window),
                  s.mode == ui::list_view_mode::details);
        EXPECT_EQ(main->listStyle->getText(), u"");  // only its picture
    }

    // Commands about a row, with none selected.
    for (int command : {t_wndMain::cmdOpen, t_wndMain::cmdRestore, t_wndMain::cmdStopBackup}) {
        std::optional<uit::MessageBoxInfo> box;
        person->answersBox(ui::id::ok, &box);
        menuCommand(command);
        settle();
        ASSERT_TRUE(box) << command;
        EXPECT_EQ(box->caption, u"提示");
        EXPECT_EQ(box->text, u"请单击选择一个目录或者文件");
    }
    EXPECT_TRUE(person->unexpected.empty());
}

// A folder row opens by a double click or the link, "向上" goes back to the
// version's root and stays there; the list follows at the next tick.
TEST_F(MainWindow, BrowsingFoldersAndGoingUp) {
    pm::test::desktop::makeDevice(
        'E',
        {{T1, {{"文档/报告.txt", "report"}, {"文档/照片/海边.jpg", "jpeg"}, {"说明.txt", "n"}}}},
        T3);
    open();
    showDay(2020, 1, 1);
    const Texts top{u"说明.txt", u"文档", u"自动备份列表"};
    ASSERT_EQ(rows(), top);
    struct Step {
        std::function<void()> act;
        std::u16string folder;
        Texts rows;
    } steps[] = {
        {[&] { clickRow(u"文档", ui::msg::left_double); }, u"/文档", {u"照片", u"报告.txt"}},
        {[&] {
             clickRow(u"照片");
             click(main->openLink);
         },
         u"/文档/照片",
         {u"海边.jpg"}},
        {[&] { click(main->upButton); }, u"/文档", {u"照片", u"报告.txt"}},
        {[&] { click(main->upButton); }, u"\\", top},
        {[&] { click(main->upButton); }, u"\\", top},
    };
    for (const Step& s : steps) {
        s.act();
        EXPECT_EQ(main->refreshState, t_wndMain::refreshRequested) << text(s.folder);
        tick();
        EXPECT_EQ(main->folder, s.folder);
        EXPECT_EQ(main->folderText->getText(), s.folder);
        EXPECT_EQ(rows(), s.rows) << text(s.folder);
    }
    // The selected row in the status row; the row's links follow it.
    clickRow(u"说明.txt");
    EXPECT_EQ(main->itemField->getText(), u"说明.txt");
    EXPECT_EQ(main->sizeField->getText(), u"1 KB");
    EXPECT_TRUE(ui::is_enabled(main->openLink->window));
    EXPECT_TRUE(ui::is_enabled(main->restoreLink->window));
    EXPECT_FALSE(ui::is_enabled(main->stopLink->window));
    EXPECT_EQ(rows(2)[0], u"纯文本文档");
    EXPECT_TRUE(person->unexpected.empty());
}

// A day with versions lists their times, the newest chosen; a day without
// lists the version in effect at its start with its full date and time; a
// day before the first version lists none, and then nothing that needs a
// version does anything, while folders still open.
TEST_F(MainWindow, TheVersionsOfADay) {
    pm::test::desktop::makeDevice(
        'E', {{T1, {{"docs/a.txt", "one"}}}, {T2, {{"docs/a.txt", "two"}, {"docs/b.txt", "b"}}}},
        T3);
    open();
    showDay(2020, 1, 1);
    for (t_wndEx* on : std::initializer_list<t_wndEx*>{main->dayPicker, main->timeChoice,
                                                       main->deleteVersionLink})
        EXPECT_TRUE(ui::is_enabled(on->window));
    clickRow(u"docs", ui::msg::left_double);
    tick();
    struct Case {
        std::function<void()> choose;
        Texts times;
        std::u16string shown;  // the time drop-down's text
        Texts rows;
        int64_t viewed;
        std::u16string viewedText;  // in the status row
    } cases[] = {
        {[] {},
         {u"18时00分00秒", u"19时00分00秒"},
         u"19时00分00秒",
         {u"b.txt", u"a.txt"},
         T2,
         u"2020-01-01 19:00:00"},
        {[&] { chooseFrom(main->timeChoice, 0); },
         {u"18时00分00秒", u"19时00分00秒"},
         u"18时00分00秒",
         {u"a.txt"},
         T1,
         u"2020-01-01 18:00:00"},
        {[&] { showDay(2020, 1, 5); },
         {u"2020-01-01 19:00:00"},
         u"2020-01-01 19:00:00",
         {u"b.txt", u"a.txt"},
         T2,
         u"2020-01-01 19:00:00"},
    };
    for (const Case& c : cases) {
        c.choose();
        tick();
        EXPECT_EQ(timeTexts(), c.times);
        EXPECT_EQ(main->timeChoice->getText(), c.shown);
        EXPECT_EQ(rows(), c.rows);
        EXPECT_EQ(main->viewedTime, c.viewed);
        EXPECT_EQ(main->timeField->getText(), c.viewedText);
    }

    // Before the first version: no time to choose, so the list stays as it is
    // and opening, restoring and deleting do nothing; a folder still opens.
    showDay(2019, 12, 31);
    EXPECT_EQ(timeTexts(), Texts{});
    EXPECT_EQ(main->timeChoice->getText(), u"当天无备份");
    EXPECT_EQ(rows(), (Texts{u"b.txt", u"a.txt"}));
    clickRow(u"a.txt");
    for (int command : {t_wndMain::cmdOpen, t_wndMain::cmdRestore, t_wndMain::cmdDeleteVersion})
        menuCommand(command);
    uit::pump(100);
    EXPECT_FALSE(fs::exists(recorded));
    EXPECT_TRUE(person->unexpected.empty());
    click(main->upButton);
    EXPECT_EQ(main->folder, u"\\");
}

// Deleting the chosen version asks first; the newest is never deleted.
TEST_F(MainWindow, DeletingAVersion) {
    pm::test::desktop::makeDevice(
        'E', {{T1, {{"docs/a.txt", "one"}}}, {T2, {{"docs/a.txt", "two"}}}}, T3);
    open();
    struct Case {
        int day;  // of January 2020
        int item;
        int answer;
        std::u16string time;
        std::optional<std::u16string> error;
        Texts timesAfter;
    } cases[] = {
        {1, 0, ui::id::cancel, u"2020-01-01 18:00:00", {}, {u"18时00分00秒", u"19时00分00秒"}},
        {1, 0, ui::id::ok, u"2020-01-01 18:00:00", {}, {u"19时00分00秒"}},
        {31,
         0,
         ui::id::ok,
         u"2020-01-31 18:00:00",
         u"删除版本失败, 不能删除最新版本",
         {u"18时00分00秒"}},
    };
    for (const Case& c : cases) {
        showDay(2020, 1, c.day);
        chooseFrom(main->timeChoice, c.item);
        std::optional<uit::MessageBoxInfo> ask, error;
        person->answersBox(c.answer, &ask);
        if (c.error) person->answersBox(ui::id::ok, &error);
        click(main->deleteVersionLink);
        settle();
        ASSERT_TRUE(ask);
        EXPECT_EQ(ask->caption, u"沛洛备份 - 操作确认");
        EXPECT_EQ(ask->text, u"确定要从备份设备" + host('E') + u" 中删除版本 [" + c.time +
                                 u"] 么？\n该版本中的资料拷贝将被删除，并不可恢复。");
        EXPECT_EQ(ask->buttons, (Texts{u"确定", u"取消"}));
        if (c.error) {
            ASSERT_TRUE(error);
            EXPECT_EQ(error->caption, u"沛洛备份 - 错误");
            EXPECT_EQ(error->text, *c.error);
        }
        EXPECT_EQ(timeTexts(), c.timesAfter) << text(c.time);
    }
    EXPECT_TRUE(person->unexpected.empty());
}

// A folder taken into automatic backup through the picker shows in the
// auto-backup list folder, whose rows offer "停止备份"; a stored file's do
// not.
TEST_F(MainWindow, AddingAndStoppingAutomaticBackup) {
    pm::test::desktop::makeDevice('E', {{T1, {{"docs/a.txt", "one"}}}}, T3);
    const std::string data = world().root + "/资料";
    write(data + "/甲.txt", "甲");
    open();

    person->picks(std::nullopt, false);  // thought better of it
    click(main->addLink);
    settle();
    std::optional<uit::MessageBoxInfo> done;
    person->picks(data, true);
    person->answersBox(ui::id::ok, &done);
    click(main->addLink);
    settle();
    ASSERT_TRUE(done);
    EXPECT_EQ(done->caption, u"沛洛备份 - 操作成功");
    EXPECT_EQ(done->text,
              u"设置自动备份成功\n\"" + plat::widen(data) + u"\"的所有变化将被自动备份");
    EXPECT_EQ(main->refreshState, t_wndMain::refreshRequested);  // the refresh it posted

    tick();
    clickRow(u"自动备份列表", ui::msg::left_double);
    tick();
    EXPECT_EQ(main->folderText->getText(), u"\\自动备份列表");
    ASSERT_EQ(rows(), Texts{u"资料"});
    clickRow(u"资料");
    EXPECT_TRUE(ui::is_enabled(main->stopLink->window));

    // The row's menu: cancelled once, then stopped.
    for (int answer : {ui::id::cancel, ui::id::ok}) {
        Texts menu;
        std::optional<uit::MessageBoxInfo> ask;
        person->choosesFromMenu(t_wndMain::cmdStopBackup, &menu);
        person->answersBox(answer, &ask);
        clickRow(u"资料", ui::msg::right_up);
        settle();
        EXPECT_EQ(menu, (Texts{u"打开目录", u"恢复目录", u"停止备份", u"", u"添加自动备份"}));
        ASSERT_TRUE(ask);
        EXPECT_EQ(ask->caption, u"沛洛备份 - 操作确认");
        EXPECT_EQ(ask->text,
                  u"确定要从备份设备 " + host('E') + u" 中停止备份文档么？\n" + plat::widen(data));
        tick();
        EXPECT_EQ(rows(), answer == ui::id::ok ? Texts{} : Texts{u"资料"});
    }

    // A stored file's menu, and the menu of no row ("添加自动备份" chosen,
    // then the picker cancelled).
    showDay(2020, 1, 1);
    click(main->homeButton);
    tick();
    clickRow(u"docs", ui::msg::left_double);
    tick();
    Texts fileMenu, emptyMenu;
    person->choosesFromMenu(t_wndMain::cmdAddAutoBackup, &fileMenu);
    person->picks(std::nullopt, false);
    clickRow(u"a.txt", ui::msg::right_up);
    settle();
    EXPECT_EQ(fileMenu, (Texts{u"打开资料", u"恢复文件", u"", u"添加自动备份"}));
    person->choosesFromMenu(t_wndMain::cmdAddAutoBackup, &emptyMenu);
    person->picks(std::nullopt, false);
    ASSERT_TRUE(uit::click_list_row(main->fileList->window, -1, ui::msg::right_up));
    settle();
    EXPECT_EQ(emptyMenu, Texts{u"添加自动备份"});
    EXPECT_TRUE(person->unexpected.empty());
}

// A file opens as a read-only copy of the chosen version in the temporary
// folder, with the desktop's application for its type.
TEST_F(MainWindow, OpeningAFileOfAVersion) {
    pm::test::desktop::makeDevice(
        'E', {{T1, {{"docs/a.txt", "one"}}}, {T2, {{"docs/a.txt", "two"}}}}, T3);
    open();
    showDay(2020, 1, 1);
    clickRow(u"docs", ui::msg::left_double);
    tick();
    struct Case {
        int item;
        std::string content;
    } cases[] = {{1, "two"}, {0, "one"}};
    for (const Case& c : cases) {
        chooseFrom(main->timeChoice, c.item);
        tick();
        fs::remove(recorded);
        clickRow(u"a.txt", ui::msg::left_double);
        ASSERT_TRUE(uit::wait_for([&] { return fs::exists(recorded); }, 30000)) << c.content;
        std::ifstream in(recorded);
        std::string path, mode, content;
        std::getline(in, path);
        std::getline(in, mode);
        std::getline(in, content);
        const std::string name = fs::path(path).filename();
        EXPECT_TRUE(name.starts_with("PL") && name.ends_with(".txt")) << path;
        EXPECT_EQ(mode.substr(0, 3), "-r-") << path;
        EXPECT_EQ(content, c.content);
    }
    EXPECT_TRUE(person->unexpected.empty());
}

// A locked device asks for its password before it is listed, again after a
// wrong one. Cancelled, it is not asked for again by the periodic refresh,
// only when the person asks for the list; the right password, remembered,
// lists it.
TEST_F(MainWindow, ALockedDeviceAsksForItsPassword) {
    makeLockedDevice('E', "芝麻开门", {{T1, {{"docs/a.txt", "one"}}}}, T3);
    const std::u16string asked = u"请输入备份设备" + host('E') + u"的密码：",
                         again = u"密码错。请重新输入设备" + host('E') + u"的密码：";
    std::u16string first, second;
    open(false, [&] {
        answersPrompt(*person, *main, u"芝麻", false, true, &first);
        answersPrompt(*person, *main, u"", false, false, &second);
    });
    settle();
    EXPECT_EQ(first, asked);
    EXPECT_EQ(second, again);
    EXPECT_EQ(rows(), Texts{});

    // The periodic refresh leaves the cancelled prompt alone.
    std::u16string unasked;
    answersPrompt(*person, *main, u"", false, false, &unasked);
    main->lastRefreshTick -= 6000;
    tick();
    EXPECT_EQ(main->refreshState, t_wndMain::shown);
    EXPECT_EQ(unasked, u"");
    person->forget();

    // "刷新" asks again; the right password, remembered, opens it.
    std::u16string third;
    answersPrompt(*person, *main, u"芝麻开门", true, true, &third);
    click(main->refreshButton);
    tick();
    settle();
    EXPECT_EQ(third, asked);
    EXPECT_EQ(rows(), Texts{u"自动备份列表"});
    showDay(2020, 1, 1);
    EXPECT_EQ(rows(), (Texts{u"docs", u"自动备份列表"}));
    bool remembered = false;
    for (const auto& f : fs::recursive_directory_iterator(world().root + "/home"))
        remembered = remembered || f.path().filename() == "rkey";
    EXPECT_TRUE(remembered) << "the password is kept on this host";
    EXPECT_TRUE(person->unexpected.empty());
}

// The two pictures of the window kept in the documentation: the details
// view of a folder of an old version, and the icon view.
TEST_F(MainWindow, Screenshots) {
    pm::test::desktop::makeDevice(
        'E',
        {{T1, {{"文档/年度报告.txt", std::string(3000, 'r')}, {"文档/照片/海边.jpg", "jpeg"}}},
         {T2,
          {{"文档/年度报告.txt", std::string(5000, 'r')},
           {"文档/会议记录.txt", std::string(800, 'm')},
           {"文档/预算.xls", std::string(40000, 'x')},
           {"文档/照片/海边.jpg", std::string(90000, 'j')},
           {"文档/说明.pdf", std::string(200000, 'p')}}}},
        T3);
    open();
    showDay(2020, 1, 1);
    clickRow(u"文档", ui::msg::left_double);
    tick();
    clickRow(u"预算.xls");
    uit::park_pointer();
    uit::pump(200);
    std::string detail;
    EXPECT_TRUE(uit::matches_kept_screenshot(main->window, "main-window-details", &detail))
        << detail;
    chooseFrom(main->listStyle, 2);  // "列表": the large icons
    uit::pump(200);
    EXPECT_TRUE(uit::matches_kept_screenshot(main->window, "main-window-icons", &detail)) << detail;
}

}  // namespace
}  // namespace mainwnd
