// The sorted list box on the real window system: the order of its rows, the
// items it owns, exact matches and the person's choices.
#include "toolkit/listbox.h"

#include <clocale>
#include <string>

#include "toolkit/list_test_support.h"

namespace ui = plat::ui;
namespace uit = plat::ui::testing;

namespace {

// Counts its own destruction in a counter it doesn't own, so the counter must outlive every item.
// The fixture's counter does: each test's box is a local and goes before the fixture.
class Text : public t_listbox::t_item {
  public:
    Text(std::u16string text, int* released) : text(std::move(text)), released(released) {}
    ~Text() override { ++*released; }
    t_str displayText() override { return t_str(text); }
    std::u16string text;
    int* released;
};

constexpr int id = 0;

class ListBox : public ListTest {
  protected:
    // Places the box before adding, because a box without a window doesn't keep an item.
    void fill(t_listbox& box, std::initializer_list<const char16_t*> texts) {
        place(box, {10, 10, 260, 210});
        for (auto t : texts) box.addItem(std::make_unique<Text>(t, &released));
        uit::pump(20);
    }
    // Reads the texts from the window and compares each with the item behind the same row, so a
    // sort that moved a text without its item fails here.
    std::vector<std::u16string> rows(t_listbox& box) {
        std::vector<std::u16string> out;
        for (int i = 0; i < box.count(); ++i) {
            out.push_back(ui::list_box_text(box.window, i));
            // Each row keeps its own item.
            EXPECT_EQ(static_cast<Text*>(box.itemAt(i))->text, out.back());
        }
        return out;
    }
    int released = 0;
};

TEST_F(ListBox, RowsFollowTheLanguagesOrderAndClearReleasesTheItems) {
    std::string collate = std::setlocale(LC_COLLATE, nullptr);
    // Matches only at the start of the name: "zh_CN.UTF-8" goes on, "C" is skipped.
    if (collate.rfind("zh_CN", 0) != 0)
        GTEST_SKIP() << "sorting is checked in zh_CN, not " << collate;
    t_listbox box(id, 250, 200);
    fill(box, {u"中国", u"apple", u"北京", u"Banana", u"上海", u"阿里", u"1号", u"banana"});
    // Chinese by its reading (not by code point, which puts 上 before 北),
    // letters without regard to case first, as the desktop's language sorts.
    EXPECT_EQ(rows(box), (std::vector<std::u16string>{u"1号", u"阿里", u"北京", u"上海", u"中国",
                                                      u"apple", u"banana", u"Banana"}));
    // Eight rows are 0 to 7, so 8 is the first index past the end.
    EXPECT_EQ(box.itemAt(8), nullptr);
    EXPECT_EQ(box.itemAt(-1), nullptr);
    box.clear();
    // Counted while the box still lives, so the eight releases come from clear and not from the
    // destructor.
    EXPECT_EQ(released, 8);
    EXPECT_EQ(box.count(), 0);
}

TEST_F(ListBox, ContainsMatchesTheWholeTextWithItsCase) {
    t_listbox box(id, 250, 50);
    fill(box, {u"Kingston (E:\\)", u"移动磁盘 (F:\\) <已初始化>"});
    struct Case {
        const char16_t* text;
        bool found;
    };
    // Besides the two full texts: another case, a mere beginning, a trailing space and the empty
    // text, none of which may match.
    for (Case c : {Case{u"Kingston (E:\\)", true},
                   {u"kingston (E:\\)", false},
                   {u"Kingston", false},
                   {u"Kingston (E:\\) ", false},
                   {u"移动磁盘 (F:\\) <已初始化>", true},
                   {u"", false}})
        EXPECT_EQ(box.contains(c.text), c.found) << plat::narrow(c.text);
}

TEST_F(ListBox, ThePersonsChoicesAreReportedAndTheProgramsAreNot) {
    t_listbox box(id, 250, 200);
    // Added as c, a, b but sorted to a, b, c, so row 1 is b and row 2 is c.
    fill(box, {u"c", u"a", u"b"});
    EXPECT_EQ(box.selectedItem(), nullptr);
    box.setCurrentSelection(1);
    EXPECT_EQ(box.currentSelection(), 1);
    EXPECT_EQ(static_cast<Text*>(box.selectedItem())->text, u"b");
    // The last row is 2; an index past it drops the selection instead of keeping row 1.
    box.setCurrentSelection(7);
    EXPECT_EQ(box.currentSelection(), -1);
    EXPECT_TRUE(host.commands.empty());

    ASSERT_TRUE(uit::click_list_box_row(box.window, 2));
    EXPECT_EQ(static_cast<Text*>(box.selectedItem())->text, u"c");
    ASSERT_TRUE(uit::click_list_box_row(box.window, 0, true));
    EXPECT_EQ(box.currentSelection(), 0);
    using namespace ui::list_box_code;
    // The click on row 2 gives the first change; the double click on row 0 gives the second change
    // and then its own code.
    EXPECT_EQ(host.commands,
              (std::vector<std::pair<int, int>>{
                  {selection_changed, id}, {selection_changed, id}, {double_click, id}}));
}

TEST_F(ListBox, AnItemTheListCannotTakeIsReleasedAtOnce) {
    t_listbox box(id, 250, 200);  // never created: no window to take it
    box.addItem(std::make_unique<Text>(u"a", &released));
    // The box is still alive here, so the release happened inside addItem.
    EXPECT_EQ(released, 1);
    EXPECT_EQ(box.count(), 0);
    EXPECT_FALSE(box.contains(u"a"));
}

}  // namespace
