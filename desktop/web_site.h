// The maker's web site: its home page, the manual and the version notes the
// client's menu and the About window open in the browser. The address is a
// setting: the registry value "WebSite" (HKEY_CURRENT_USER, then
// HKEY_LOCAL_MACHINE, "Software\Pellomar\Divavizozi"), else the built-in
// default. UI thread.
#pragma once

#include <string_view>

#include "toolkit/error_chain.h"

// "https://www.pellomar.com" unless a setting names another http(s) site;
// never ends with "/".
t_str webSite();

// Opens the site's page at path ("/", "/faq/", "/Online/?Act=...") in the
// browser. "打开网页失败" and the address when nothing could open it.
t_result openWebPage(t_errorChain& chain, std::u16string_view path);
