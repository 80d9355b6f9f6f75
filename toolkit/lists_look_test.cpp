// The list controls as a person sees them, with the programs' pictures and
// Chinese texts: drop-downs at rest, hovered and empty, the date box, a file
// list in the details view and in the views of icons, and a list of drives.
// The current build's picture must match the kept one.
#include <string>

#include "toolkit/daytime.h"
#include "toolkit/dropdown.h"
#include "toolkit/file_icons.h"
#include "toolkit/list_test_support.h"
#include "toolkit/listbox.h"
#include "toolkit/listview.h"
#include "toolkit/skin.h"

namespace ui = plat::ui;
namespace uit = plat::ui::testing;

namespace {

// The two texts differ by a leading star, so a picture tells which of them was drawn.
class Device : public t_dropdown::t_item {
  public:
    explicit Device(std::u16string name) : name(std::move(name)) {}
    t_str titleText() override { return t_str(name); }
    t_str menuText() override { return t_str(u"*" + name); }
    std::u16string name;
};

class File : public t_listview_item {
  public:
    // The file type supplies the name, the type text and both icons, while size and time are fixed
    // texts, so they don't depend on a real file or the clock. The third icon stays null.
    File(std::u16string path, bool folder, std::u16string size, std::u16string time)
        : info(fileTypeInfo(path, folder)), size(std::move(size)), time(std::move(time)) {
        icons[0] = info.smallIcon;
        icons[1] = info.largeIcon;
    }
    // The cases follow the order in which fillFiles inserts its columns; changing one means
    // changing the other.
    t_str columnText(int column) override {
        switch (column) {
            case 0:
                return info.displayName;
            case 1:
                return t_str(size);
            case 2:
                return info.typeName;
            case 3:
                return t_str(time);
            default:
                return t_str(u"未知");
        }
    }
    t_fileTypeInfo info;
    std::u16string size, time;
};

class Drive : public t_listbox::t_item {
  public:
    explicit Drive(std::u16string text) : text(std::move(text)) {}
    t_str displayText() override { return t_str(text); }
    std::u16string text;
};

class ListsLook : public ListTest {
  protected:
    // Columns come first, since refresh asks each item for only as many texts as there are
    // columns. The rows keep the order of adding: folder 0, PDF 1, JPG 2, TXT 3.
    void fillFiles(t_listviewStd& list) {
        list.insertColumn(u"名称", 200, ui::list_align::left);
        list.insertColumn(u"大小", 100, ui::list_align::right);
        list.insertColumn(u"类型", 100, ui::list_align::right);
        list.insertColumn(u"修改时间", 120, ui::list_align::right);
        list.addItem(std::make_unique<File>(u"C:\\文档", true, u"", u"3天前"));
        list.addItem(std::make_unique<File>(u"C:\\年度报告.pdf", false, u"3 MB", u"5分钟前"));
        list.addItem(std::make_unique<File>(u"C:\\照片.jpg", false, u"2048 KB", u"1分钟内"));
        list.addItem(std::make_unique<File>(u"C:\\说明.txt", false, u"1 KB", u"2小时前"));
        list.refresh();
    }
};

TEST_F(ListsLook, MatchKeptPicture) {
    // A host of 640 by 400; the rectangles below are left, top, right, bottom within it, so a
    // right edge of 632 leaves a margin of 8.
    host.move({100, 100, 100 + 640, 100 + 400});
    t_dropdown device(3, skin::edit, skin::edit, u"请选择备份设备", u"请插入设备", u"Device.bmp");
    t_dropdown hovered(16, skin::none, skin::buttonUp, u"", u"当天无备份", u"clock.bmp");
    t_dropdown empty(18, skin::edit, skin::edit, u"请插入设备", u"请插入设备", u"Device.bmp");
    t_daytime day(15, u"yyyy-MM-dd");
    t_listviewStd details(17, ui::list_view_mode::details);
    t_listviewStd icons(0, ui::list_view_mode::icon);
    t_listviewStd tiles(1, ui::list_view_mode::tile);
    t_listbox drives(0, 200, 60);

    device.addItem(std::make_unique<Device>(u"移动磁盘(E:\\)"));
    device.select(0);
    hovered.addItem(std::make_unique<Device>(u"09时30分05秒"));
    hovered.select(0);
    place(device, {8, 8, 8 + device.preferredSize().cx, 8 + device.preferredSize().cy});
    place(hovered, {180, 8, 180 + hovered.preferredSize().cx, 8 + hovered.preferredSize().cy});
    place(empty, {300, 8, 300 + empty.preferredSize().cx, 8 + empty.preferredSize().cy});
    t_size ds = day.preferredSize();
    place(day, {420, 8, 420 + ds.cx, 8 + ds.cy});
    // A fixed date, set once the picker has its window, keeps the picture the same from day to
    // day.
    ui::date_picker_set(day.window, {2024, 3, 5});
    place(details, {8, 40, 632, 160});
    place(icons, {8, 168, 320, 292});
    place(tiles, {328, 168, 632, 292});
    place(drives, {8, 300, 208, 360});
    // Filled only after placing, because columns and rows go straight into each list's window. The
    // three lists get equal rows, so their pictures differ by view and selection alone.
    for (t_listviewStd* l : {&details, &icons, &tiles}) fillFiles(*l);
    for (auto d : {u"移动磁盘 (F:\\) <已初始化>", u"Kingston (E:\\)", u"U盘 (G:\\)"})
        drives.addItem(std::make_unique<Drive>(d));
    // Row 1 counts in the box's sorted order, not in the order of adding.
    drives.setCurrentSelection(1);
    // Selects the PDF in the details and, below, the JPG in the tiles; the icon view gets no click
    // and shows its rows unselected.
    ASSERT_TRUE(uit::click_list_row(details.window, 1, ui::msg::left_up));
    ASSERT_TRUE(uit::click_list_row(tiles.window, 2, ui::msg::left_up));
    // The move comes after the clicks on the other controls, so that the hover is the last state
    // set. Checking the flag before the picture makes a lost hover fail by itself, not just as a
    // difference in the picture.
    ASSERT_TRUE(uit::mouse(hovered.window, ui::msg::mouse_move, {4, 4}));
    uit::pump(200);
    EXPECT_TRUE(hovered.hovering);

    std::string detail;
    EXPECT_TRUE(uit::matches_kept_screenshot(host.window, "lists", &detail)) << detail;
}

}  // namespace
