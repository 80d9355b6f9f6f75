/*
 * Finds the mapping file relative to the program, converts its path to host form and loads it; any
 * failed step gives false.
 */
#include "toolkit/font_mapping.h"

#include "platform/drives.h"
#include "platform/ui_fonts.h"
#include "toolkit/error_chain.h"
#include "toolkit/program_path.h"

bool loadFontMapping() {
    t_errorChain chain;
    t_str path;
    if (failed(programRelativePath(chain, path, u"pellomar-fonts.conf"))) return false;
    std::optional<std::string> host = plat::native_to_host(path);
    return host && plat::ui::load_font_mapping(*host);
}
