// A window that shows the toolkit's look with nothing but its own pieces: a
// frame with a toolbar docked on top, a panel of two titled groups on the
// left, and a centre area with every skin at several sizes and text in
// every style. Not installed; its picture is kept in docs/screenshots/ and
// compared with the current build by a test.
#pragma once

#include <memory>

#include "toolkit/frame.h"

// The window's client size, fixed so pictures of it can be compared.
constexpr int lookDemoWidth = 900;
constexpr int lookDemoHeight = 560;

class t_lookDemo {
  public:
    t_lookDemo();
    ~t_lookDemo();
    // Creates and shows the frame with all its parts; with endLoopOnClose
    // closing it ends the program's loop.
    t_result create(t_errorChain& chain, bool endLoopOnClose);
    t_frame& frame();

  private:
    struct t_parts;
    std::unique_ptr<t_parts> parts_;
};
