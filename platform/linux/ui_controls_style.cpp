// The look of the system controls (push buttons and edits) inside toolkit
// windows. The windows were laid out for compact controls in the toolkit's
// 12-pixel "宋体": an edit 20 pixels high, a button 18. The desktop theme's
// own controls ask for more room (34 pixels) and a larger font, and would be
// squeezed or spill over. The sheet applies only to the controls placed
// directly in toolkit windows, so message boxes, pickers and the parts of
// the list controls keep the theme's look.
#include "platform/linux/ui_internal.h"

namespace plat::ui::gtk {

namespace {

const char* const sheet = R"css(
pellomar-view > button,
pellomar-view > entry {
    font-family: "宋体";
    font-size: 12px;
    min-height: 0;
    min-width: 0;
}
pellomar-view > button {
    padding: 0 6px;
}
pellomar-view > entry {
    padding: 0 4px;
    border-radius: 2px;
}
)css";

}  // namespace

void install_control_style() {
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, sheet, -1, nullptr);
    if (GdkScreen* screen = gdk_screen_get_default())
        gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(provider),
                                                  GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);
}

}  // namespace plat::ui::gtk
