// Desktop services through GIO and GLib: opening a file with the desktop's
// default application for its type, and the user's special folders.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/linux/ui_internal.h"

namespace plat::ui {

// The checks go from the file outwards: it exists, it can be read, its type is known, the type has
// an application, the application starts. The first that fails decides the result, and ok means
// only that the launch succeeded.
OpenResult open_with_default(const std::string& host_path) {
    struct stat st;
    // stat also fails when a directory on the way may not be searched; that is EACCES and counts
    // as denied, while any other error counts as not found.
    if (::stat(host_path.c_str(), &st) != 0)
        return errno == EACCES ? OpenResult::access_denied : OpenResult::not_found;
    if (::access(host_path.c_str(), R_OK) != 0) return OpenResult::access_denied;
    GFile* file = g_file_new_for_path(host_path.c_str());
    GError* err = nullptr;
    GFileInfo* info = g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE,
                                        G_FILE_QUERY_INFO_NONE, nullptr, &err);
    OpenResult result = OpenResult::failed;
    if (!info) {
        result = err && err->code == G_IO_ERROR_PERMISSION_DENIED ? OpenResult::access_denied
                                                                  : OpenResult::failed;
        if (err) g_error_free(err);
        g_object_unref(file);
        return result;
    }
    // The string belongs to info, so info is released only after its last use.
    const char* type = g_file_info_get_content_type(info);
    GAppInfo* app = type ? g_app_info_get_default_for_type(type, FALSE) : nullptr;
    if (!app) {
        result = OpenResult::no_association;
    } else {
        // A one-element list on the stack, with neither next nor previous, so there is no list to
        // free afterwards.
        GList files = {file, nullptr, nullptr};
        GdkDisplay* display = gdk_display_get_default();
        GdkAppLaunchContext* ctx = display ? gdk_display_get_app_launch_context(display) : nullptr;
        result = g_app_info_launch(app, &files, ctx ? G_APP_LAUNCH_CONTEXT(ctx) : nullptr, &err)
                     ? OpenResult::ok
                     : OpenResult::failed;
        if (err) g_error_free(err);
        if (ctx) g_object_unref(ctx);
        g_object_unref(app);
    }
    g_object_unref(info);
    g_object_unref(file);
    return result;
}

bool open_web_address(std::string_view address) {
    // Only pages: the address comes from a setting, and another scheme could
    // name a program or a local file.
    if (!address.starts_with("https://") && !address.starts_with("http://")) return false;
    std::string uri(address);
    // Without a display the launch goes ahead with no context.
    GdkDisplay* display = gdk_display_get_default();
    GdkAppLaunchContext* ctx = display ? gdk_display_get_app_launch_context(display) : nullptr;
    GError* err = nullptr;
    bool ok = g_app_info_launch_default_for_uri(uri.c_str(),
                                                ctx ? G_APP_LAUNCH_CONTEXT(ctx) : nullptr, &err);
    if (err) g_error_free(err);
    if (ctx) g_object_unref(ctx);
    return ok;
}

std::string special_folder(SpecialFolder which) {
    // The user may have moved the folders since the last call.
    g_reload_user_special_dirs_cache();
    // The string belongs to GLib and must not be freed; it is null when no such folder is
    // configured.
    const char* dir = g_get_user_special_dir(
        which == SpecialFolder::desktop ? G_USER_DIRECTORY_DESKTOP : G_USER_DIRECTORY_DOCUMENTS);
    struct stat st;
    // A configured folder that has been deleted, or is now a plain file, gives way to the home
    // directory.
    if (dir && ::stat(dir, &st) == 0 && S_ISDIR(st.st_mode)) return dir;
    return g_get_home_dir();
}

}  // namespace plat::ui
