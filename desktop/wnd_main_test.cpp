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
    for (t_wndEx* off : std::initializer_list<t_wndEx*>{
             main->dayPicker, main->timeChoice, main->deleteVersionLink, main->openLink,
             main->restoreLink, main->stopLink})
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
        {[&] { clickRow(u"文档", ui::msg::left_double); }, u"\\文档", {u"照片", u"报告.txt"}},
        {[&] {
             clickRow(u"照片");
             click(main->openLink);
         },
         u"\\文档\\照片",
         {u"海边.jpg"}},
        {[&] { click(main->upButton); }, u"\\文档", {u"照片", u"报告.txt"}},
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

}  // namespace
}  // namespace mainwnd
