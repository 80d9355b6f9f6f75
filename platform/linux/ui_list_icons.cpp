// Icons for list rows: the desktop icon theme's pictures, picture files, and
// what the desktop shows for a file or folder judged by its name alone (GIO
// guesses the content type from the name; the icon theme draws it).
#include <map>

#include "platform/linux/ui_list_internal.h"
#include "platform/unicode.h"

namespace plat::ui::gtk {
namespace {

class PixbufIcon : public Icon {
  public:
    explicit PixbufIcon(GdkPixbuf* p) : pixbuf_(p) {}  // takes the reference
    ~PixbufIcon() override { g_object_unref(pixbuf_); }
    PixbufIcon(const PixbufIcon&) = delete;
    PixbufIcon& operator=(const PixbufIcon&) = delete;
    Size size() const override {
        return {gdk_pixbuf_get_width(pixbuf_), gdk_pixbuf_get_height(pixbuf_)};
    }
    GdkPixbuf* pixbuf() const { return pixbuf_; }

  private:
    GdkPixbuf* pixbuf_;
};

std::shared_ptr<Icon> wrap(GdkPixbuf* p) {
    if (!p) return nullptr;
    return std::make_shared<PixbufIcon>(p);
}

GtkIconTheme* theme() {
    // The theme belongs to the screen: none before the window system runs.
    return gdk_screen_get_default() ? gtk_icon_theme_get_default() : nullptr;
}

// The theme's picture for a content type; the generic file or folder picture
// when the theme has nothing more fitting.
std::shared_ptr<Icon> type_icon(const std::string& type, bool folder, int size) {
    // Many rows share a few types: one picture per type and size.
    static std::map<std::pair<std::string, int>, std::shared_ptr<Icon>> cache;
    auto key = std::make_pair(type, size);
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    GtkIconTheme* t = theme();
    if (!t) return nullptr;
    std::shared_ptr<Icon> icon;
    GIcon* gicon = g_content_type_get_icon(type.c_str());
    if (GtkIconInfo* info = gtk_icon_theme_lookup_by_gicon(
            t, gicon, size, GtkIconLookupFlags(GTK_ICON_LOOKUP_FORCE_SIZE))) {
        icon = wrap(gtk_icon_info_load_icon(info, nullptr));
        g_object_unref(info);
    }
    g_object_unref(gicon);
    if (!icon) icon = theme_icon(folder ? "folder" : "text-x-generic", size);
    cache[key] = icon;
    return icon;
}

}  // namespace

GdkPixbuf* icon_pixbuf(const Icon* icon) {
    auto* p = dynamic_cast<const PixbufIcon*>(icon);
    return p ? p->pixbuf() : nullptr;
}

}  // namespace plat::ui::gtk

namespace plat::ui {
using namespace gtk;

std::shared_ptr<Icon> theme_icon(const std::string& name, int size) {
    GtkIconTheme* t = theme();
    if (!t || size <= 0) return nullptr;
    return wrap(
        gtk_icon_theme_load_icon(t, name.c_str(), size, GTK_ICON_LOOKUP_FORCE_SIZE, nullptr));
}

std::shared_ptr<Icon> load_icon(const std::string& host_path, int size) {
    if (size <= 0) return nullptr;
    return wrap(gdk_pixbuf_new_from_file_at_scale(host_path.c_str(), size, size, FALSE, nullptr));
}

FileTypeInfo file_type_info(std::u16string_view name, bool folder) {
    FileTypeInfo info;
    // An engine path ("/C/x/a\\b.txt") is cut at "/" alone: "\\" may be part
    // of a name here. Only a drive path ("C:\\x") has "\\" as a separator.
    size_t cut =
        !name.empty() && name[0] == u'/' ? name.find_last_of(u'/') : name.find_last_of(u"\\/");
    info.display_name = cut == std::u16string_view::npos ? name : name.substr(cut + 1);
    if (info.display_name.empty()) info.display_name = name;  // "C:\" stays as it is

    std::string type;
    if (folder) {
        type = "inode/directory";
    } else {
        gchar* guess = g_content_type_guess(narrow(info.display_name).c_str(), nullptr, 0, nullptr);
        type = guess ? guess : "application/octet-stream";
        g_free(guess);
    }
    if (!folder && g_content_type_is_unknown(type.c_str())) {
        // As the desktop the programs came from names a type it does not
        // know: the extension in capitals, then "文件".
        size_t dot = info.display_name.find_last_of(u'.');
        std::u16string ext =
            dot == std::u16string::npos || dot == 0 || dot + 1 == info.display_name.size()
                ? std::u16string()
                : info.display_name.substr(dot + 1);
        for (char16_t& c : ext)
            if (c >= u'a' && c <= u'z') c = char16_t(c - u'a' + u'A');
        info.type_name = ext.empty() ? u"文件" : ext + u" 文件";
    } else if (gchar* d = g_content_type_get_description(type.c_str())) {
        info.type_name = widen(d);
        g_free(d);
    }
    info.small_icon = type_icon(type, folder, 16);
    info.large_icon = type_icon(type, folder, 32);
    return info;
}

}  // namespace plat::ui
