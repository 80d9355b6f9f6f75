// A real message box, as the engine's design shows one, on a thread of its
// own: the caller (a backup run, the updater) goes on at once, and the box
// stays until the user closes it or the engine ends. The line on the error
// stream is written first and always, as on Linux, through the same
// descriptor the engine's log lines use.
#include "platform/message_box.h"

#include <io.h>

#include <string>

#include "platform/unicode.h"
#include "platform/windows/wide.h"

namespace plat {
namespace {

struct Box {
    std::wstring title, text;
    UINT style;
};

DWORD WINAPI show(void* arg) {
    Box* box = static_cast<Box*>(arg);
    MessageBoxW(nullptr, box->text.c_str(), box->title.c_str(), box->style);
    delete box;
    return 0;
}

}  // namespace

void show_message_box(std::u16string_view title, std::u16string_view text, MessageIcon icon) {
    std::string line = "message: " + narrow(title) + ": " + narrow(text) + "\n";
    (void)!_write(2, line.data(), static_cast<unsigned>(line.size()));
    if (GetEnvironmentVariableW(L"PELLOMAR_NO_NOTIFY", nullptr, 0) > 0) return;
    UINT style = MB_OK | MB_SETFOREGROUND | MB_TOPMOST |
                 (icon == MessageIcon::error     ? MB_ICONERROR
                  : icon == MessageIcon::warning ? MB_ICONWARNING
                                                 : MB_ICONINFORMATION);
    auto* box = new Box{win::wide(title), win::wide(text), style};
    HANDLE thread = CreateThread(nullptr, 0, show, box, 0, nullptr);
    if (thread)
        CloseHandle(thread);
    else
        delete box;  // no box then; the line is written
}

}  // namespace plat
