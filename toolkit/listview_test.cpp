// The list view on the real window system: rows shown by refresh, real
// clicks on them, the focus and selection rules, the views, and the items'
// lifetime.
#include "toolkit/listview.h"

#include <set>
#include <string>

#include "platform/unicode.h"
#include "toolkit/file_icons.h"
#include "toolkit/list_test_support.h"

namespace ui = plat::ui;
namespace uit = plat::ui::testing;

namespace {

// A row that records which column texts it was asked for and when it goes.
class Row : public t_listview_item {
  public:
    Row(std::u16string name, std::u16string size, int* released = nullptr)
        : name(std::move(name)), size(std::move(size)), released(released) {}
    ~Row() override {
        if (released) ++*released;
    }
    t_str columnText(int column) override {
        asked.push_back(column);
        return t_str(column == 0 ? name : column == 1 ? size : u"未知");
    }
    std::u16string name, size;
    int* released;
    std::vector<int> asked;
};

constexpr int id = 17;

// The desktop icon theme's picture; the theme comes with the window system.
t_icon icon(const char* name, int size) {
    t_icon i = themeIcon(name, size);
    EXPECT_NE(i, nullptr) << name;
    return i;
}

class ListView : public ListTest {
  protected:
    // A details list with the columns "名称" and "大小" and three rows shown.
    void fill(t_listviewStd& list, int* released = nullptr) {
        place(list, {0, 0, 480, 360});
        list.insertColumn(u"名称", 200, ui::list_align::left);
        list.insertColumn(u"大小", 100, ui::list_align::right);
        for (auto [n, s] : {std::pair{u"文档", u"1 KB"}, {u"照片.jpg", u"3 MB"}, {u"a.txt", u""}})
            list.addItem(std::make_unique<Row>(n, s, released));
        list.refresh();
        uit::pump(50);
        host.commands.clear();
    }
    // The notification codes the host heard, in order.
    std::vector<uint32_t> codes() {
        std::vector<uint32_t> c;
        for (auto [code, from] : host.notes) {
            EXPECT_EQ(from, id);
            c.push_back(code);
        }
        return c;
    }
};

TEST_F(ListView, RefreshShowsThePendingRowsWithTextsAndIconsAndNotifiesOnce) {
    t_listviewStd list(id, ui::list_view_mode::details);
    place(list, {0, 0, 480, 360});
    list.insertColumn(u"名称", 200, ui::list_align::left);
    list.insertColumn(u"大小", 100, ui::list_align::right);
    EXPECT_EQ(uit::list_view_columns(list.window),
              (std::vector<uit::ListColumn>{{u"名称", 200, ui::list_align::left},
                                            {u"大小", 100, ui::list_align::right}}));
    std::vector<Row*> rows;
    for (auto [n, s] : {std::pair{u"文档", u"1 KB"}, {u"照片.jpg", u"3 MB"}, {u"a.txt", u""}}) {
        auto r = std::make_unique<Row>(n, s);
        rows.push_back(r.get());
        list.addItem(std::move(r));
    }
    // Pictures of any size become the views' 16 and 32 pixels.
    rows[0]->icons[0] = icon("folder", 24);
    rows[0]->icons[1] = icon("folder", 32);
    EXPECT_EQ(list.count(), 0);  // pending until refresh
    list.refresh();

    EXPECT_EQ(host.commands, (std::vector<std::pair<int, int>>{{0xFF9E, id}}));
    EXPECT_EQ(list.count(), 3);
    EXPECT_EQ(list.pendingCount(), 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(rows[i]->asked, (std::vector<int>{0, 1}));
        EXPECT_EQ(list.itemAt(i), rows[i]);
        EXPECT_EQ(uit::list_view_text(list.window, i, 0), rows[i]->name);
        EXPECT_EQ(uit::list_view_text(list.window, i, 1), rows[i]->size);
    }
    EXPECT_EQ(list.itemAt(-1), nullptr);
    EXPECT_EQ(list.itemAt(3), nullptr);
    EXPECT_EQ(uit::list_view_icon_size(list.window, 0, false), (ui::Size{16, 16}));
    EXPECT_EQ(uit::list_view_icon_size(list.window, 0, true), (ui::Size{32, 32}));
    EXPECT_EQ(uit::list_view_icon_size(list.window, 1, false), (ui::Size{0, 0}));
    EXPECT_TRUE(uit::list_view_shows_details(list.window));
}

TEST_F(ListView, ASelectedItemMustHaveTheFocusAndBeSelected) {
    t_listviewStd list(id, ui::list_view_mode::details);
    fill(list);
    EXPECT_EQ(list.selectedItem(), nullptr);  // nothing focused yet

    ASSERT_TRUE(uit::click_list_row(list.window, 1, ui::msg::left_up));
    EXPECT_EQ(list.selectedItem(), list.itemAt(1));
    // A click on the empty space below the rows selects nothing, but the
    // focus stays on the row.
    ASSERT_TRUE(uit::click_list_row(list.window, -1, ui::msg::left_up));
    EXPECT_EQ(uit::list_view_focused_row(list.window), 1);
    EXPECT_EQ(list.selectedItem(), nullptr);
    // So does Ctrl with a click on the selected row.
    ASSERT_TRUE(uit::click_list_row(list.window, 2, ui::msg::left_up));
    EXPECT_EQ(list.selectedItem(), list.itemAt(2));
    ASSERT_TRUE(uit::click_list_row(list.window, 2, ui::msg::left_up, true));
    EXPECT_EQ(uit::list_view_focused_row(list.window), 2);
    EXPECT_EQ(list.selectedItem(), nullptr);
    // A right click selects the row below the pointer before it is reported.
    ASSERT_TRUE(uit::click_list_row(list.window, 0, ui::msg::right_up));
    EXPECT_EQ(list.selectedItem(), list.itemAt(0));
    ASSERT_TRUE(uit::click_list_row(list.window, 1, ui::msg::left_double));
    EXPECT_EQ(list.selectedItem(), list.itemAt(1));

    using namespace ui::list_notify;
    EXPECT_EQ(codes(), (std::vector<uint32_t>{click, click, click, click, right_click, click,
                                              double_click}));
    EXPECT_TRUE(host.commands.empty());
}

TEST_F(ListView, EveryViewShowsTheSameRowsAndKeepsFocusAndSelection) {
    t_listviewStd list(id, ui::list_view_mode::icon);
    fill(list);
    EXPECT_FALSE(uit::list_view_shows_details(list.window));
    ASSERT_TRUE(uit::click_list_row(list.window, 2, ui::msg::left_up));
    EXPECT_EQ(list.selectedItem(), list.itemAt(2));
    for (int mode :
         {ui::list_view_mode::list, ui::list_view_mode::tile, ui::list_view_mode::small_icon,
          ui::list_view_mode::details, ui::list_view_mode::icon}) {
        SCOPED_TRACE(mode);
        list.setView(mode);
        uit::pump(20);
        EXPECT_EQ(uit::list_view_shows_details(list.window), mode == ui::list_view_mode::details);
        EXPECT_EQ(list.count(), 3);
        EXPECT_EQ(list.selectedItem(), list.itemAt(2));
    }
    // Clicks in the views of icons follow the same rules.
    ASSERT_TRUE(uit::click_list_row(list.window, 0, ui::msg::left_up));
    EXPECT_EQ(list.selectedItem(), list.itemAt(0));
    ASSERT_TRUE(uit::click_list_row(list.window, -1, ui::msg::left_up));
    EXPECT_EQ(list.selectedItem(), nullptr);
    EXPECT_EQ(uit::list_view_focused_row(list.window), 0);
    list.setView(ui::list_view_mode::details);
    EXPECT_EQ(uit::list_view_focused_row(list.window), 0);
    EXPECT_EQ(list.selectedItem(), nullptr);
    EXPECT_EQ(codes(), (std::vector<uint32_t>(3, ui::list_notify::click)));
}

// A large list is filled and cleared with its store off the views; each view
// must get it back with every row, in order, before a click or a read, and
// a fill on top of shown rows keeps their selection.
TEST_F(ListView, LargeFillsAndClearsReachBothViewsWithEveryRowInOrder) {
    constexpr int n = 2000;
    auto name = [](int i) { return u"f" + plat::widen(std::to_string(i)) + u".txt"; };
    auto fillMany = [&](t_listviewStd& list) {
        for (int i = 0; i < n; ++i) list.addItem(std::make_unique<Row>(name(i), u"1 KB"));
        list.refresh();
    };
    for (int mode : {ui::list_view_mode::details, ui::list_view_mode::icon}) {
        SCOPED_TRACE(mode);
        t_listviewStd list(id, mode);
        fill(list);
        host.notes.clear();
        // Cleared and filled again within one turn of the loop, as a window
        // going into a folder does; then again with the loop turning between.
        for (bool turn : {false, true}) {
            list.clear();
            if (turn) uit::pump(20);
            EXPECT_EQ(list.count(), 0);
            fillMany(list);
            if (turn) uit::pump(20);
            ASSERT_EQ(list.count(), n);
            for (int row : {0, 1, n / 2, n - 1})
                EXPECT_EQ(uit::list_view_text(list.window, row, 0), name(row));
            ASSERT_TRUE(uit::click_list_row(list.window, 1, ui::msg::left_up));
            EXPECT_EQ(list.selectedItem(), list.itemAt(1));
            EXPECT_EQ(static_cast<Row*>(list.itemAt(1))->name, name(1));
        }
        // The other view shows the same rows and the selection.
        list.setView(mode == ui::list_view_mode::icon ? ui::list_view_mode::details
                                                      : ui::list_view_mode::icon);
        uit::pump(20);
        EXPECT_EQ(list.selectedItem(), list.itemAt(1));
        ASSERT_TRUE(uit::click_list_row(list.window, 2, ui::msg::left_up));
        EXPECT_EQ(list.selectedItem(), list.itemAt(2));
        // Rows added on top of shown ones: the selected item stays selected.
        t_listview_item* selected = list.selectedItem();
        list.addItem(std::make_unique<Row>(u"新", u""));
        list.refresh();
        EXPECT_EQ(list.count(), n + 1);
        EXPECT_EQ(uit::list_view_text(list.window, 0, 0), u"新");
        EXPECT_EQ(list.selectedItem(), selected);
        EXPECT_EQ(codes(), (std::vector<uint32_t>(3, ui::list_notify::click)));
    }
}

TEST_F(ListView, ClearReleasesTheShownItemsAndTheEndReleasesTheRest) {
    int released = 0;
    {
        t_listviewStd list(id, ui::list_view_mode::details);
        fill(list, &released);
        std::weak_ptr<ui::Icon> kept;
        {
            auto pending = std::make_unique<Row>(u"新", u"", &released);
            pending->icons[2] = icon("folder", 48);
            kept = pending->icons[2];
            list.addItem(std::move(pending));
        }
        list.clear();
        EXPECT_EQ(released, 3);
        EXPECT_EQ(list.count(), 0);
        EXPECT_EQ(list.pendingCount(), 1);  // not shown yet: not cleared
        // After a clear, rows and their pictures start again at the top.
        list.refresh();
        EXPECT_EQ(list.count(), 1);
        EXPECT_EQ(uit::list_view_text(list.window, 0, 0), u"新");
        list.addItem(std::make_unique<Row>(u"待", u"", &released));
        list.clear();
        EXPECT_EQ(released, 4);
        EXPECT_TRUE(kept.expired());  // an item's icons go with it
    }
    EXPECT_EQ(released, 5);  // the pending one, with the list
}

}  // namespace
