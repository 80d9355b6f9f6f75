// Message boxes and the file-or-folder picker: GTK dialogs run modally in a
// nested loop, with the buttons labelled in Chinese whatever the locale.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/linux/ui_internal.h"
#include "platform/ui_testing.h"
#include "platform/unicode.h"

namespace plat::ui::gtk {
namespace {

// The innermost message box now running, or null. message_box keeps the outer one in a local and
// puts it back at the end, so nested boxes unwind like a stack; the testing functions act on this
// one.
GtkWidget* open_box = nullptr;
// The same for the picker, saved and put back by pick_file_or_folder.
GtkWidget* open_picker = nullptr;
// GTK's own response ids are negative, so a positive one cannot clash with accept or cancel.
constexpr int folder_response = 100;

// TRUE marks the event as handled, which keeps GTK from destroying the window.
gboolean refuse_delete(GtkWidget*, GdkEvent*, gpointer) {
    return TRUE;
}

// A test aid: when PELLOMAR_MESSAGE_BOX_LOG names a file, every box shown
// appends a line "caption<TAB>text" to it (backslash, tab, CR and LF written
// as \\, \t, \r, \n), so a test can read the boxes of a program it runs as
// a process of its own. Nothing is written otherwise.
void log_box(std::u16string_view caption, std::u16string_view text) {
    const char* path = std::getenv("PELLOMAR_MESSAGE_BOX_LOG");
    if (!path || !*path) return;
    // The line is built whole so that it goes out in one write, which O_APPEND places at the end
    // of the file.
    std::string line;
    auto add = [&line](std::u16string_view part) {
        // Looking at single bytes is enough: the bytes of a multi-byte UTF-8 character are never
        // equal to an ASCII one.
        for (char c : narrow(part)) {
            const char* escaped = c == '\\'   ? "\\\\"
                                  : c == '\t' ? "\\t"
                                  : c == '\r' ? "\\r"
                                  : c == '\n' ? "\\n"
                                              : nullptr;
            if (escaped)
                line += escaped;
            else
                line += c;
        }
    };
    add(caption);
    line += '\t';
    add(text);
    line += '\n';
    int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    // A log that cannot be opened is passed over, and the box appears all the same.
    if (fd < 0) return;
    (void)!::write(fd, line.data(), line.size());
    ::close(fd);
}

}  // namespace
}  // namespace plat::ui::gtk

namespace plat::ui {
using namespace gtk;

// Bits 0 to 3 of type choose the buttons and bits 4 to 7 the icon. An unlisted button set gets the
// single 确定, an unlisted icon value none. The call returns only once the box is answered.
int message_box(Window owner, std::u16string_view text, std::u16string_view caption,
                uint32_t type) {
    GtkMessageType kind = GTK_MESSAGE_OTHER;
    switch (type & 0xF0) {
        case mb::icon_error:
            kind = GTK_MESSAGE_ERROR;
            break;
        case mb::icon_question:
            kind = GTK_MESSAGE_QUESTION;
            break;
        case mb::icon_warning:
            kind = GTK_MESSAGE_WARNING;
            break;
        case mb::icon_information:
            kind = GTK_MESSAGE_INFO;
            break;
    }
    // Texts come with "\r\n" line ends; a label shows "\n" alone.
    std::u16string body;
    for (char16_t c : text)
        if (c != u'\r') body += c;
    // The text goes through "%s", so a percent sign in it is not taken for a format.
    GtkWidget* d = gtk_message_dialog_new(frame_of(owner), GTK_DIALOG_MODAL, kind, GTK_BUTTONS_NONE,
                                          "%s", narrow(body).c_str());
    gtk_window_set_title(GTK_WINDOW(d), narrow(caption).c_str());
    uint32_t buttons = type & 0xF;
    int fallback = id::cancel;  // what closing the box answers
    switch (buttons) {
        case mb::ok_cancel:
            gtk_dialog_add_button(GTK_DIALOG(d), "确定", id::ok);
            gtk_dialog_add_button(GTK_DIALOG(d), "取消", id::cancel);
            break;
        case mb::yes_no_cancel:
            gtk_dialog_add_button(GTK_DIALOG(d), "是", id::yes);
            gtk_dialog_add_button(GTK_DIALOG(d), "否", id::no);
            gtk_dialog_add_button(GTK_DIALOG(d), "取消", id::cancel);
            break;
        case mb::yes_no:
            gtk_dialog_add_button(GTK_DIALOG(d), "是", id::yes);
            gtk_dialog_add_button(GTK_DIALOG(d), "否", id::no);
            // Without a cancel button the box must be answered.
            gtk_window_set_deletable(GTK_WINDOW(d), FALSE);
            g_signal_connect(d, "delete-event", G_CALLBACK(refuse_delete), nullptr);
            fallback = 0;
            break;
        default:
            gtk_dialog_add_button(GTK_DIALOG(d), "确定", id::ok);
            fallback = id::ok;
            break;
    }
    // The Enter key answers yes where there is such a button, otherwise ok.
    gtk_dialog_set_default_response(
        GTK_DIALOG(d), buttons == mb::yes_no || buttons == mb::yes_no_cancel ? id::yes : id::ok);
    // Logged before the dialog runs, so a test can read the entry while the box is still waiting
    // for its answer.
    log_box(caption, text);
    GtkWidget* outer = open_box;
    open_box = d;
    int r = 0;
    do {
        r = gtk_dialog_run(GTK_DIALOG(d));
        // GTK reports a closed box as a negative response, which becomes the fallback. For yes_no
        // that is 0, so the loop runs the dialog again until a button is pressed.
        if (r < 0) r = fallback;
    } while (r == 0);
    open_box = outer;
    gtk_widget_destroy(d);
    return r;
}

// One dialog serves both choices: 确定 returns the chosen file, and the extra button returns the
// folder being shown, whatever is selected in it.
std::optional<std::string> pick_file_or_folder(Window owner, std::u16string_view title) {
    GtkWidget* d = gtk_file_chooser_dialog_new(
        narrow(title).c_str(), frame_of(owner), GTK_FILE_CHOOSER_ACTION_OPEN, "取消",
        GTK_RESPONSE_CANCEL, "选择此文件夹", folder_response, "确定", GTK_RESPONSE_ACCEPT, nullptr);
    gtk_window_set_modal(GTK_WINDOW(d), TRUE);
    gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(d), TRUE);
    gtk_dialog_set_default_response(GTK_DIALOG(d), GTK_RESPONSE_ACCEPT);
    GtkWidget* outer = open_picker;
    open_picker = d;
    int r = gtk_dialog_run(GTK_DIALOG(d));
    open_picker = outer;
    std::optional<std::string> out;
    char* path = nullptr;
    if (r == GTK_RESPONSE_ACCEPT)
        path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d));
    else if (r == folder_response)
        path = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(d));
    // path stays null after a cancel or a close, or when the chooser has no local path to give;
    // the result is then empty. The string is GTK's allocation, so it is copied and freed.
    if (path) {
        out = path;
        g_free(path);
    }
    gtk_widget_destroy(d);
    return out;
}

namespace testing {

std::optional<MessageBoxInfo> current_message_box() {
    if (!open_box) return std::nullopt;
    MessageBoxInfo info;
    info.caption = widen(gtk_window_get_title(GTK_WINDOW(open_box)));
    gchar* t = nullptr;
    g_object_get(open_box, "text", &t, nullptr);
    if (t) {
        info.text = widen(t);
        g_free(t);
    }
    // The labels come in this fixed order, not the order on screen, and ids without a button are
    // skipped.
    for (int id : {id::yes, id::no, id::ok, id::cancel})
        if (GtkWidget* b = gtk_dialog_get_widget_for_response(GTK_DIALOG(open_box), id))
            info.buttons.push_back(widen(gtk_button_get_label(GTK_BUTTON(b))));
    return info;
}

// This only sends the response; message_box takes it up when its nested loop runs on. A negative
// id acts like closing the box.
bool answer_message_box(int button_id) {
    if (!open_box) return false;
    gtk_dialog_response(GTK_DIALOG(open_box), button_id);
    return true;
}

// No path means cancel. True says that an answer was sent to an open picker, not that the path
// exists.
bool answer_picker(const std::optional<std::string>& host_path, bool as_folder) {
    if (!open_picker) return false;
    if (!host_path) {
        gtk_dialog_response(GTK_DIALOG(open_picker), GTK_RESPONSE_CANCEL);
        return true;
    }
    GtkFileChooser* fc = GTK_FILE_CHOOSER(open_picker);
    if (as_folder) {
        gtk_file_chooser_set_current_folder(fc, host_path->c_str());
        // The chooser takes the folder over on its next turn of the loop.
        pump(50);
        gtk_dialog_response(GTK_DIALOG(open_picker), folder_response);
    } else {
        gtk_file_chooser_set_filename(fc, host_path->c_str());
        pump(50);
        gtk_dialog_response(GTK_DIALOG(open_picker), GTK_RESPONSE_ACCEPT);
    }
    return true;
}

}  // namespace testing
}  // namespace plat::ui
