// The desktop programs' own folder, as an installation lays it out: the
// pictures ("image") and the engine lie beside the program, whatever folder
// it was started from. Both Pellomar and Mountwise use it. UI thread.
#pragma once

#include <string>
#include <string_view>

#include "toolkit/error_chain.h"

// The program's own folder becomes the current one. The lines say why when
// it cannot.
void enterProgramFolder(t_errorChain& chain);

// The host path of a picture in the program's "image" folder
// ("Pellomar-48.png"): the window icon. Empty when the program's folder is
// unknown (the window system's own icon is shown then).
std::string programIcon(std::u16string_view picture);
