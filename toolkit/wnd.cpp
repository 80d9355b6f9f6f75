/*
 * Turns a toolkit object into a real window and the window's messages into calls of the object's
 * virtual slots. create makes the window, binds the object as its handler and only then runs
 * onCreate; from there handle routes messages until the destroy message or the destructor clears
 * the binding. runModal wraps create in a nested message loop with the owner disabled. Errors are
 * collected in the chain, the cause first.
 */
#include "toolkit/wnd.h"

#include <cerrno>

#include "toolkit/skin.h"

namespace ui = plat::ui;

namespace {

t_rect fromUi(const ui::Rect& r) {
    return {r.left, r.top, r.right, r.bottom};
}
ui::Rect toUi(const t_rect& r) {
    return {r.left, r.top, r.right, r.bottom};
}

// Relies on the ids from mouse_move to right_double being one unbroken range; enter and leave are
// tested on their own.
bool isMouseMessage(uint32_t id) {
    return (id >= ui::msg::mouse_move && id <= ui::msg::right_double) ||
           id == ui::msg::mouse_leave || id == ui::msg::mouse_enter;
}

}  // namespace

void t_wnd::move(const t_rect& r) {
    ui::move_window(window, toUi(r), true);
    ui::invalidate(window);
}

t_rect t_wnd::clientRect() const {
    return fromUi(ui::client_rect(window));
}

t_rect t_wnd::windowRect() const {
    return fromUi(ui::window_rect(window));
}

t_result t_wndEx::create(t_errorChain& chain, t_wndEx* parent, uintptr_t menuOrId, uint32_t style,
                         uint32_t exStyle, int width, int height) {
    ui::WindowParams p;
    if (!className) {
        p.kind = ui::Kind::toolkit;
    } else if (std::u16string_view(className) == u"BUTTON") {
        p.kind = ui::Kind::button;
    } else if (std::u16string_view(className) == u"EDIT") {
        p.kind = ui::Kind::edit;
    } else if (std::u16string_view(className) == u"SysListView32") {
        p.kind = ui::Kind::list_view;
    } else if (std::u16string_view(className) == u"SysDateTimePick32") {
        p.kind = ui::Kind::date_picker;
    } else if (std::u16string_view(className) == u"LISTBOX") {
        p.kind = ui::Kind::list_box;
    } else {
        // Set by hand because no system call has failed here, and addLastErrorLine needs a cause
        // to report.
        errno = EINVAL;  // a class this window system does not have
        chain.addLastErrorLine() += u"创建窗口失败";
        return failure();
    }
    ui::Size screen = ui::screen_size();
    // The height is settled first because the width is derived from it: on a screen 768 high, two
    // zeros give 576 and then 768, while a given height of 300 with width 0 gives 400.
    if (height == 0) height = screen.cy * 3 / 4;
    if (width == 0) width = height * 4 / 3;
    int x = (screen.cx - width) / 2, y = (screen.cy - height) / 2;
    parentObject = parent;
    t_window parentHandle = parent ? parent->window : t_window::none;
    bool child = style & ui::style::child;
    p.title = title;
    p.style = style;
    p.ex_style = exStyle;
    p.rect = {x, y, x + width, y + height};
    p.parent = parentHandle;
    // The style decides how menuOrId is read, so a caller that passes a menu pointer must not set
    // the child bit.
    if (child)
        p.id = menuOrId;
    else
        p.menu_bar = reinterpret_cast<const ui::Menu*>(menuOrId);
    t_window w = ui::create_window(p);
    if (w == t_window::none) {
        chain.addLastErrorLine() += u"创建窗口失败";
        return failure();
    }
    // Bound from here on: messages before this point went to the default.
    ui::set_handler(w, this);
    // Set before onCreate, whose overrides use the handle for their timers and controls;
    // defaultProc depends on it too.
    window = w;
    parentWindow = parentHandle;
    if (failed(onCreate(chain))) {
        // The object is already bound, so this destroy runs its onDestroy although creation
        // failed. The member window keeps the old handle value.
        ui::destroy_window(w);
        chain.addLine(u"创建窗口失败");
        return failure();
    }
    ui::update_window(w);
    return success();
}

int t_wndEx::runModal(t_wndEx* owner, uintptr_t menu, uint32_t style, uint32_t exStyle, int width,
                      int height, uint16_t) {
    bool disabledHere = false;
    // An owner that is already disabled is left alone and is not enabled at the end either, so a
    // nested run cannot undo what an outer one did.
    if (owner && ui::is_enabled(owner->window)) {
        ui::enable_window(owner->window, false);
        ui::invalidate(owner->window);
        disabledHere = true;
    }
    t_errorChain chain;
    if (failed(create(chain, owner, menu, style, exStyle, width, height))) {
        // The owner is enabled again before the error box is shown over it.
        if (disabledHere) {
            ui::enable_window(owner->window, true);
            ui::invalidate(owner->window);
        }
        showErrors(chain, owner ? owner->window : t_window::none);
        return -1;
    }
    ui::show_window(window, true);
    int result = ui::run_loop();
    if (disabledHere) {
        // Enabled before it is brought to the front, so that it can take input there.
        ui::enable_window(owner->window, true);
        ui::invalidate(owner->window);
        ui::set_foreground(owner->window);
    }
    return result;
}

void t_wndEx::setText(std::u16string_view text) {
    title = t_str(text);
    ui::set_text(window, text);
    ui::invalidate(window);
}

const t_str& t_wndEx::getText() {
    // Without a live window the stored title is the answer. The reference is to the member, so a
    // later setText or getText changes what the caller sees.
    if (ui::is_window(window)) title = ui::get_text(window);
    return title;
}

t_wndEx::~t_wndEx() {
    // Unbound first: by now the derived part is destroyed, and the destroy message would otherwise
    // still be routed to this object.
    ui::set_handler(window, nullptr);
    ui::destroy_window(window);
}

t_result t_wndEx::onCreate(t_errorChain&) {
    return success();
}
bool t_wndEx::onClose() {
    return true;
}
void t_wndEx::onDestroy() {}
void t_wndEx::paint(ui::DrawContext& dc) {
    drawSkin(clientRect(), dc, skin::face);
}
void t_wndEx::onSize() {}
bool t_wndEx::onMouse(uint32_t, const ui::Point&, uintptr_t) {
    return false;
}
bool t_wndEx::onCommand(int, int) {
    return false;
}
bool t_wndEx::onNotify(intptr_t*, const ui::NotifyHeader*, uintptr_t) {
    return false;
}
void t_wndEx::onTimer(uintptr_t) {}
ui::Cursor t_wndEx::getCursor() {
    return ui::Cursor::arrow;
}

intptr_t t_wndEx::defaultProc(uint32_t message, uintptr_t wparam, intptr_t lparam) {
    return ui::default_handling(window, {message, wparam, lparam});
}

intptr_t t_wndEx::handle(t_window w, const ui::Message& m) {
    switch (m.id) {
        case ui::msg::destroy:
            ui::set_handler(w, nullptr);
            onDestroy();
            return 0;
        case ui::msg::size:
            onSize();
            return 0;
        case ui::msg::paint:
            if (m.dc) paint(*m.dc);
            return 0;
        case ui::msg::close:
            // The default handling is what closes the window, so returning 0 without calling it
            // refuses the close.
            if (onClose()) return defaultProc(m.id, m.wparam, m.lparam);
            return 0;
        case ui::msg::notify: {
            // A slot that handles the notification without writing a result answers 0.
            intptr_t result = 0;
            if (onNotify(&result, reinterpret_cast<const ui::NotifyHeader*>(m.lparam), m.wparam))
                return result;
            return defaultProc(m.id, m.wparam, m.lparam);
        }
        case ui::msg::command:
            // The upper 16 bits of wparam are the code and the lower 16 the id: 0x00010013 arrives
            // as code 1, id 19.
            if (onCommand(int((m.wparam >> 16) & 0xFFFF), int(m.wparam & 0xFFFF))) return 0;
            return defaultProc(m.id, m.wparam, m.lparam);
        case ui::msg::timer:
            onTimer(m.wparam);
            return 0;
        default:
            break;
    }
    if (!isMouseMessage(m.id)) return defaultProc(m.id, m.wparam, m.lparam);
    // Each half is a signed 16-bit number, so a point left of or above the client area stays
    // negative: 0xFFFF becomes -1, not 65535.
    ui::Point point{int16_t(m.lparam & 0xFFFF), int16_t((m.lparam >> 16) & 0xFFFF)};
    if (m.id == ui::msg::mouse_move) ui::set_cursor(w, getCursor());
    // The hover rule: the first move over the window announces the pointer
    // with a mouse-enter before the move itself; the window system reports
    // the leave that ends it.
    if (hovering && m.id == ui::msg::mouse_leave) {
        hovering = false;
    } else if (!hovering && m.id == ui::msg::mouse_move) {
        hovering = true;
        // The result is ignored: even a handled enter does not hold back the move, which goes to
        // onMouse below with its real point.
        onMouse(ui::msg::mouse_enter, ui::Point{0, 0}, 0);
    }
    if (onMouse(m.id, point, m.wparam)) return 0;
    return defaultProc(m.id, m.wparam, m.lparam);
}

// The base's create is not virtual, so this one hides it and the style is added only when create
// is called on a t_top.
t_result t_top::create(t_errorChain& chain, t_wndEx* parent, uintptr_t menuOrId, uint32_t style,
                       uint32_t exStyle, int width, int height) {
    return t_wndEx::create(chain, parent, menuOrId, style | ui::style::clip_children, exStyle,
                           width, height);
}
