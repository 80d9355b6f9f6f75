// The programs ask for the face "宋体" everywhere; the file
// "pellomar-fonts.conf" beside them says which installed face stands for it.
// Call before the window system starts (initToolkit does), UI thread.
#pragma once

// False when the file is missing or unreadable: the system's own choice of
// face is used then, and the programs still work.
bool loadFontMapping();
