// The desktop's dialogs were sized for drive paths ("E:\"); a person here
// reads host paths ("/media/ann/STICK"), which are longer. A dialog whose
// lines need more room than its fixed size gives grows to fit them, never
// shrinks, and stays centred on the screen. UI thread.
#pragma once

#include "toolkit/dialog.h"

// Call from onCreate once the dialog's controls exist.
void growToFit(t_dialog& dialog);
