// The drop-down on the real window system: its menu opened by a real press,
// answered while it shows, and what the parent hears.
#include "toolkit/dropdown.h"

#include "toolkit/list_test_support.h"
#include "toolkit/text.h"

namespace ui = plat::ui;
namespace uit = plat::ui::testing;

namespace {

class Item : public t_dropdown::t_item {
  public:
    explicit Item(std::u16string_view name) : name(name) {}
    t_str titleText() override { return t_str(u"标题" + name); }
    t_str menuText() override { return t_str(u"菜单" + name); }
    std::u16string name;
};

constexpr int id = 3;
constexpr std::pair<int, int> opening{0xFFFE, id}, selected{0xFF9E, id};

class Dropdown : public ListTest {
  protected:
    // Presses the drop-down; while its menu shows, records its entries and
    // check marks and chooses the entry with menuId.
    void openAndChoose(t_dropdown& d, int menuId) {
        shown.clear();
        checks.clear();
        host.onTimerDo = [&, menuId] {
            if (!shown.empty() || uit::open_menu_texts().empty()) return;
            shown = uit::open_menu_texts();
            checks = uit::open_menu_checks();
            uit::choose_menu_item(menuId);
        };
        ui::set_timer(host.window, 1, 30);
        ASSERT_TRUE(uit::mouse(d.window, ui::msg::left_down, {5, 5}));
        uit::mouse(d.window, ui::msg::left_up, {5, 5});
        uit::pump(30);
        ui::kill_timer(host.window, 1);
    }
    std::vector<std::u16string> shown;
    std::vector<bool> checks;
};

TEST_F(Dropdown, TheMenuIsRefilledOnOpeningChecksTheSelectionAndSelectsTheChoice) {
    t_dropdown d(id, skin::edit, skin::edit, u"请选择备份设备", u"请插入设备", nullptr);
    place(d, {10, 10, 200, 34});
    d.addItem(std::make_unique<Item>(u"甲"));
    // The parent refills the list when it hears that the menu opens.
    host.onCommandDo = [&](int code, int) {
        if (code == 0xFFFE && d.itemCount() < 3) {
            d.addItem(std::make_unique<Item>(u"乙"));
            d.addItem(std::make_unique<Item>(u"丙"));
        }
    };
    openAndChoose(d, 1);
    EXPECT_EQ(shown, (std::vector<std::u16string>{u"菜单甲", u"菜单乙", u"菜单丙"}));
    EXPECT_EQ(checks, (std::vector<bool>{false, false, false}));
    EXPECT_EQ(host.commands, (std::vector<std::pair<int, int>>{opening, selected}));
    EXPECT_EQ(d.selectedIndex(), 1);
    EXPECT_EQ(d.getText(), u"标题乙");

    host.commands.clear();
    openAndChoose(d, 2);
    EXPECT_EQ(checks, (std::vector<bool>{false, true, false}));
    EXPECT_EQ(d.selectedItem(), d.itemAt(2));
    EXPECT_EQ(d.getText(), u"标题丙");
    EXPECT_EQ(host.commands, (std::vector<std::pair<int, int>>{opening, selected}));
}

TEST_F(Dropdown, AnEmptyListOffersOneEntryThatShowsThePlaceholderAndSendsNothing) {
    t_dropdown d(id, skin::edit, skin::edit, u"请选择备份设备", u"请插入设备", nullptr);
    place(d, {10, 10, 200, 34});
    d.addItem(std::make_unique<Item>(u"甲"));
    d.select(0);
    d.clear();  // the title stays until something else is shown
    EXPECT_EQ(d.getText(), u"标题甲");
    EXPECT_EQ(d.selectedIndex(), -1);
    host.commands.clear();

    openAndChoose(d, -1);
    EXPECT_EQ(shown, (std::vector<std::u16string>{u"请插入设备"}));
    EXPECT_EQ(checks, (std::vector<bool>{false}));
    EXPECT_EQ(d.getText(), u"请选择备份设备");
    EXPECT_EQ(host.commands, (std::vector<std::pair<int, int>>{opening}));
    EXPECT_EQ(d.selectedItem(), nullptr);
}

TEST_F(Dropdown, SelectingNoneShowsThePlaceholderButKeepsTheIndexUntilClear) {
    t_dropdown d(id, skin::edit, skin::edit, u"请选择", u"没有选项", nullptr);
    place(d, {10, 10, 200, 34});
    EXPECT_EQ(d.getText(), u"请选择");  // the placeholder is the first title
    for (auto n : {u"甲", u"乙", u"丙"}) d.addItem(std::make_unique<Item>(n));
    d.select(1);
    EXPECT_EQ(host.commands, (std::vector<std::pair<int, int>>{selected}));
    d.select(-1);
    EXPECT_EQ(d.getText(), u"请选择");
    EXPECT_EQ(d.selectedIndex(), 1);
    EXPECT_EQ(d.selectedItem(), d.itemAt(1));
    // An index the list does not have changes nothing.
    d.select(7);
    EXPECT_EQ(d.selectedIndex(), 1);
    EXPECT_EQ(d.itemAt(7), nullptr);
    EXPECT_EQ(host.commands.size(), 1u);
    d.clear();
    EXPECT_EQ(d.selectedIndex(), -1);
    EXPECT_EQ(d.selectedItem(), nullptr);
    EXPECT_EQ(d.itemCount(), 0);
}

TEST_F(Dropdown, PaintsTheHoverSkinOnlyWhenEnabledAndTheArrowAtTheRight) {
    TestPictures pictures;
    pictures.solidSkin(skin::edit, ui::rgb(0, 200, 0));
    pictures.solidSkin(skin::buttonUp, ui::rgb(200, 0, 0));
    t_dropdown d(id, skin::edit, skin::buttonUp, u"设备", u"", nullptr);
    place(d, {10, 10, 110, 34});
    auto paintAt = [&](int x, int y) {
        auto canvas = uit::canvas(100, 24);
        d.paint(canvas->dc());
        return canvas->pixel(x, y);
    };
    EXPECT_EQ(paintAt(1, 1), ui::rgb(0, 200, 0));
    ASSERT_TRUE(uit::mouse(d.window, ui::msg::mouse_move, {4, 4}));
    EXPECT_TRUE(d.hovering);
    EXPECT_EQ(paintAt(1, 1), ui::rgb(200, 0, 0));
    ui::enable_window(d.window, false);
    EXPECT_EQ(paintAt(1, 1), ui::rgb(0, 200, 0));
    // The arrow: a 5 by 5 piece at the right of the inner rectangle
    // (96..91), centred; its top row is full width.
    EXPECT_EQ(paintAt(93, 11), ui::rgb(0, 0, 0));
    EXPECT_NE(paintAt(93, 8), ui::rgb(0, 0, 0));
}

}  // namespace
