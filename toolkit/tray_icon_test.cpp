/*
 * Tests the record's rules without a desktop: Recorded stands in for the notification area and
 * keeps what deliver is given, so the tests can compare the order, flags and texts of the
 * deliveries.
 */
#include "toolkit/tray_icon.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class Recorded : public t_trayIcon {
  public:
    using t_trayIcon::t_trayIcon;
    struct Delivery {
        uint32_t message;
        t_record record;
    };
    std::vector<Delivery> sent;

  protected:
    bool deliver(uint32_t message, const t_record& record) override {
        // Stores a copy, as the icon changes its one record in place and a reference would show
        // only the last state.
        sent.push_back({message, record});
        return true;
    }
};

TEST(TrayIcon, IdsCountUpAndOnlyChangesAreDelivered) {
    Recorded first(0x8064), second(0x8064);
    // Compared with each other and not with 1 and 2, since the counter is shared by the whole
    // program.
    EXPECT_EQ(second.record().id, first.record().id + 1);
    EXPECT_EQ(first.record().size, 936u);

    Recorded icon(0x8064);
    const auto window = static_cast<plat::ui::Window>(42);
    icon.add(108, window);
    icon.setIcon(108);  // the same icon: nothing
    icon.setIcon(138);
    icon.setTip(u"沛洛备份");
    icon.setTip(u"沛洛备份");  // the same tip: nothing
    icon.showBalloon(u"备份完成", u"沛洛备份", 1);
    icon.remove();

    // Seven calls give five deliveries. The delete still carries nifInfo because remove leaves the
    // flags of the balloon before it.
    const uint32_t expected[][2] = {
        {t_trayIcon::nimAdd, t_trayIcon::nifMessage | t_trayIcon::nifIcon},
        {t_trayIcon::nimModify, t_trayIcon::nifIcon},
        {t_trayIcon::nimModify, t_trayIcon::nifTip},
        {t_trayIcon::nimModify, t_trayIcon::nifInfo},
        {t_trayIcon::nimDelete, t_trayIcon::nifInfo}};
    ASSERT_EQ(icon.sent.size(), std::size(expected));
    for (size_t i = 0; i < icon.sent.size(); ++i) {
        EXPECT_EQ(icon.sent[i].message, expected[i][0]) << i;
        EXPECT_EQ(icon.sent[i].record.flags, expected[i][1]) << i;
    }
    EXPECT_EQ(icon.sent[0].record.window, window);
    EXPECT_EQ(icon.sent[0].record.callbackMessage, 0x8064u);
    EXPECT_EQ(icon.sent[1].record.icon, 138u);
    EXPECT_EQ(icon.sent[3].record.info, u"备份完成");
    EXPECT_EQ(icon.sent[3].record.infoTitle, u"沛洛备份");
    // Cleared after the delete was delivered.
    EXPECT_EQ(icon.record().id, 0u);
    EXPECT_EQ(icon.record().window, plat::ui::Window::none);
}

TEST(TrayIcon, TextsAreCutToTheirFields) {
    Recorded icon(1);
    icon.setTip(std::u16string(300, u'x'));
    // Both 300 and 200 characters are cut to 127, so the comparison finds them equal.
    icon.setTip(std::u16string(200, u'x'));  // the same once cut: nothing
    icon.showBalloon(std::u16string(300, u'y'), std::u16string(100, u'z').c_str(), 1);
    ASSERT_EQ(icon.sent.size(), 2u);
    EXPECT_EQ(icon.sent[0].record.tip.size(), t_trayIcon::tipSize - 1);
    EXPECT_EQ(icon.sent[1].record.info.size(), t_trayIcon::infoSize - 1);
    EXPECT_EQ(icon.sent[1].record.infoTitle.size(), t_trayIcon::infoTitleSize - 1);
}

}  // namespace
