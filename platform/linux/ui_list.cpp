// The list controls' common ground: which kinds they are, how they report to
// their parent, and the look they share with the toolkit's own drawing.
#include "platform/linux/ui_list_internal.h"

namespace plat::ui::gtk {
namespace {

// The toolkit draws its texts in 12-pixel "宋体"; the system's own lists
// use the same, and a compact entry fits the design's 20-pixel date box.
const char* const list_css = R"(
.pellomar-list, .pellomar-list * { font-family: "宋体"; font-size: 12px; }
entry.pellomar-list { min-height: 0; padding: 1px 1px 1px 3px; }
entry.pellomar-list image { min-width: 14px; min-height: 14px; margin: 0; }
.pellomar-list row { padding: 1px 3px; min-height: 0; }
)";

}  // namespace

bool is_list_kind(Kind kind) {
    return kind == Kind::list_view || kind == Kind::date_picker || kind == Kind::list_box;
}

GtkWidget* make_list_control(WindowRec* rec, const WindowParams&) {
    switch (rec->kind) {
        case Kind::list_view:
            return make_list_view(rec);
        case Kind::date_picker:
            return make_date_picker(rec);
        default:
            return make_list_box(rec);
    }
}

void style_list_widget(GtkWidget* w) {
    static GtkCssProvider* provider = nullptr;
    if (!provider) {
        provider = gtk_css_provider_new();
        gtk_css_provider_load_from_data(provider, list_css, -1, nullptr);
        gtk_style_context_add_provider_for_screen(gdk_screen_get_default(),
                                                  GTK_STYLE_PROVIDER(provider),
                                                  GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
    gtk_style_context_add_class(gtk_widget_get_style_context(w), "pellomar-list");
}

void notify_parent(Window from, uint32_t code) {
    WindowRec* r = find(from);
    if (!r || r->dying) return;
    WindowRec* p = find(r->parent);
    if (!p || p->dying) return;
    NotifyHeader header{(uintptr_t)from, r->id, code};
    deliver(p, {msg::notify, r->id, (intptr_t)&header});
}

void command_parent(Window from, uint32_t code) {
    WindowRec* r = find(from);
    if (!r || r->dying) return;
    WindowRec* p = find(r->parent);
    if (!p || p->dying) return;
    deliver(p, {msg::command, (r->id & 0xFFFF) | uintptr_t(code & 0xFFFF) << 16, (intptr_t)from});
}

bool input_blocked(Window w) {
    for (WindowRec* r = find(w); r; r = r->top ? nullptr : find(r->parent))
        if (!r->enabled) return true;
    return false;
}

}  // namespace plat::ui::gtk
