/*
 * Resolves places relative to the program and converts them to host paths; one function reports
 * failure in the chain, the other by an empty string.
 */
#include "desktop/program_folder.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/drives.h"
#include "toolkit/program_path.h"

void enterProgramFolder(t_errorChain& chain) {
    t_str folder;
    if (failed(programRelativePath(chain, folder))) return;
    auto host = plat::native_to_host(folder);
    std::error_code ec;
    if (host) std::filesystem::current_path(*host, ec);
    // With no host path ec was never set, so ENOENT stands in.
    if (!host || ec) chain.addSystemLine(host ? ec.value() : ENOENT).append(folder);
}

std::string programIcon(std::u16string_view picture) {
    t_errorChain ignored;  // no picture: the window system's own icon
    t_str path;
    if (failed(programRelativePath(ignored, path, u"image", picture))) return {};
    return plat::native_to_host(path).value_or("");
}
