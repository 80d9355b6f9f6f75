// Tests that draw: the shipped font mapping is read and the window system
// started once, before the first test of the binary runs.
#pragma once

#include <gtest/gtest.h>

#include "platform/ui.h"
#include "toolkit/font_mapping.h"

class LookEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        mapped = loadFontMapping();
        started = plat::ui::init();
    }
    static inline bool mapped = false;
    static inline bool started = false;
};

// Include once per test file that needs a display.
inline ::testing::Environment* const lookEnvironment =
    ::testing::AddGlobalTestEnvironment(new LookEnvironment);
