#include "desktop/wnd_about.h"

#include "desktop/web_site.h"
#include "toolkit/link.h"
#include "toolkit/static.h"
#include "toolkit/system_controls.h"
#include "toolkit/wnd_bmp.h"

namespace {

// Whose site the link opens; the address itself is a setting (web_site.h).
constexpr std::u16string_view makerName = u"沛洛软件";

enum command { homePage = 0, ok = 1 };

}  // namespace

t_wndAbout::t_wndAbout() {
    title = u"关于 沛洛备份";
    addLine(side::top, new t_wndBmp(u"About.bmp", -1));

    addLine(side::left);
    addItem(side::top, new t_static(-1, u"沛洛备份 v1.0", skin::none));
    addItem(side::top, new t_link(homePage, skin::face, false, makerName));
    addItem(side::bottom, new t_static(-1, buildTimeText(), skin::none));

    addLine(side::right);
    addItem(side::bottom, new t_buttonStd(ok, u"确定", 128, 32));
}

t_str t_wndAbout::buildTimeText() {
    t_str text(u"版本时间：");
    // The compiler's texts for when this file was compiled ("Dec  7 2008",
    // "21:58:10"), as a person compares them with a release's.
    return text.format(u"%S, %S", __DATE__, __TIME__);
}

bool t_wndAbout::onCommand(int, int id) {
    switch (id) {
        case homePage: {
            t_errorChain chain;
            if (failed(openWebPage(chain, u"/"))) showErrors(chain, window);
            return true;
        }
        case ok:
            endDialog(1);
            return true;
        default:
            return false;
    }
}
