/*
 * Opens a path for the user and reports failure as a line of text. openWithShell turns the native
 * path into a host path, then either starts the file as a program or hands it to the desktop. Both
 * branches, and a path that cannot be converted, end in one number: 33 for success, 32 or below
 * for failure. shellErrorText turns that number into the line added to the caller's chain.
 * specialFolderPath goes the other way, from a host folder to a native path.
 */
#include "toolkit/shell.h"

#include <cerrno>

#include "platform/drives.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/ui.h"
#include "platform/unicode.h"
#include "toolkit/program_path.h"

namespace ui = plat::ui;

namespace {

// Zero is a failure here, not success: any errno without its own case ends as the "out of memory
// or resources" line.
int codeOfErrno(int err) {
    switch (err) {
        case ENOENT:
            return 2;
        case ENOTDIR:
            return 3;
        case EACCES:
        case EPERM:
            return 5;
        case ENOMEM:
            return 8;
        case ENOEXEC:
            return 11;
        default:
            return 0;
    }
}

int codeOfOpen(ui::OpenResult r) {
    switch (r) {
        case ui::OpenResult::ok:
            // The smallest number above the failure range, which ends at 32.
            return 33;
        case ui::OpenResult::not_found:
            return 2;
        case ui::OpenResult::access_denied:
            return 5;
        case ui::OpenResult::no_association:
            return 31;
        // The design would count an unknown code as success; a program that
        // failed to start is a failure the user must see.
        case ui::OpenResult::failed:
            return 27;
    }
    // Reached only by a value outside the enumerators; it too counts as a failure.
    return 27;
}

// An executable file in the folder of this program: one of ours.
bool isOwnProgram(const t_str& path) {
    // If this program's own path cannot be found, the answer is just no: the file goes to the
    // desktop instead, and the user sees no message about it.
    t_errorChain ignored;
    t_str self, ownFolder, folder;
    if (failed(ownPath(ignored, self)) || !self.parentDirectory(ownFolder) ||
        !path.parentDirectory(folder))
        return false;
    plat::fs::Status st;
    // 0x8000 is set for a regular file but not for a directory, whose execute bit only means it
    // may be entered; 0100 is the owner's execute bit.
    return folder == ownFolder && plat::fs::stat(path, st) == 0 && (st.mode & 0x8000) &&
           (st.mode & 0100);
}

int startProgram(const std::string& host, std::u16string_view parameters) {
    // The program's own path comes first, as argv[0] by convention.
    std::vector<std::string> args{host};
    std::string rest = plat::narrow(parameters);
    // Runs of spaces yield no empty arguments: "a  b" gives "a" at 0, skips the empty piece at 2
    // and gives "b" at 3. Quotes do not hold words together.
    for (size_t start = 0; start < rest.size();) {
        size_t end = rest.find(' ', start);
        if (end == std::string::npos) end = rest.size();
        if (end > start) args.push_back(rest.substr(start, end - start));
        start = end + 1;
    }
    // Started for the user and left to run on its own: reaped when it ends.
    return plat::start_detached_process(host, args) != 0 ? 33 : codeOfErrno(errno);
}

}  // namespace

// The text is a literal, so the caller never frees it.
const char16_t* shellErrorText(int code) {
    switch (code) {
        case 0:
            return u"The operating system is out of memory or resources.";
        case 2:
            return u"The specified file was not found.";
        case 3:
            return u"The specified path was not found.";
        case 5:
            return u"The operating system denied access to the specified file.";
        case 8:
            return u"There was not enough memory to complete the operation.";
        case 11:
            return u"The .exe file is invalid (non-Microsoft Win32? .exe or error in .exe image).";
        case 26:
            return u"A sharing violation occurred.";
        case 27:
            return u"The file name association is incomplete or invalid.";
        case 28:
            return u"The DDE transaction could not be completed because the request timed out.";
        case 29:
            return u"The DDE transaction failed.";
        case 30:
            return u"The Dynamic Data Exchange (DDE) transaction could not be completed because "
                   u"other DDE transactions "
                   u"were being processed.";
        case 31:
            return u"There is no application associated with the given file name extension. This "
                   u"error will also be "
                   u"returned if you attempt to print a file that is not printable.";
        case 32:
            return u"The specified dynamic-link library (DLL) was not found.";
        default:
            return nullptr;
    }
}

t_result openWithShell(const t_str& path, t_errorChain& chain, std::u16string_view parameters,
                       int showCommand) {
    (void)showCommand;
    int code;
    auto host = plat::native_to_host(path);
    if (!host)
        code = codeOfErrno(errno == ENOENT ? ENOTDIR
                                           : errno);  // the drive is not there: a path not found
    else if (isOwnProgram(path))
        code = startProgram(*host, parameters);
    else
        code = codeOfOpen(ui::open_with_default(*host));
    // Every failure number produced above has a text; a number without one would pass as success.
    if (code <= 32) {
        if (const char16_t* text = shellErrorText(code)) {
            chain.addLine(text);
            return failure();
        }
    }
    return success();
}

t_str specialFolderPath(int csidl) {
    if (csidl != 0 && csidl != 12) return t_str();
    std::string host =
        ui::special_folder(csidl == 0 ? ui::SpecialFolder::desktop : ui::SpecialFolder::documents);
    // An empty host path skips the conversion and, like a failed one, gives an empty string.
    auto native = host.empty() ? std::nullopt : plat::host_to_native(host);
    return native ? t_str(*native) : t_str();
}
