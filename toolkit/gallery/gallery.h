// A window with every control of the toolkit in each of its states: at rest,
// under the pointer, pressed, disabled, checked, selected, empty, and with
// long Chinese texts, on the skins the programs use them on. Not installed;
// its picture is kept in docs/screenshots/gallery.png and compared with the
// current build by a test.
#pragma once

#include <memory>

#include "toolkit/frame.h"

// The window's client size, fixed so pictures of it can be compared.
constexpr int galleryWidth = 1000;
constexpr int galleryHeight = 680;

class t_gallery {
  public:
    t_gallery();
    ~t_gallery();
    // Creates and shows the window with all its controls, each put in the
    // state it stands for; with endLoopOnClose closing it ends the program's
    // loop.
    t_result create(t_errorChain& chain, bool endLoopOnClose);
    t_frame& frame();

  private:
    struct t_parts;
    std::unique_ptr<t_parts> parts_;
};
