// Tests that draw: the shipped font mapping is read and the window system
// started once, before the first test of the binary runs; pictures are
// written as BMP files into the "image" folder beside the test program.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/ui.h"
#include "platform/unicode.h"
#include "toolkit/font_mapping.h"
#include "toolkit/skin.h"

class LookEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        mapped = loadFontMapping();
        started = plat::ui::init();
    }
    static inline bool mapped = false;
    static inline bool started = false;
};

inline ::testing::Environment* const lookEnvironment =
    ::testing::AddGlobalTestEnvironment(new LookEnvironment);

// A 24-bit BMP file, rows bottom-up and padded to four bytes.
inline std::string bmpFile(int w, int h,
                           const std::function<plat::ui::Colour(int x, int y)>& pixel) {
    int row = (w * 3 + 3) & ~3;
    uint32_t size = 54 + uint32_t(row) * h;
    std::string f(size, '\0');
    auto put = [&](size_t at, uint32_t v, int n) {
        for (int i = 0; i < n; ++i) f[at + i] = char(v >> (8 * i));
    };
    f[0] = 'B';
    f[1] = 'M';
    put(2, size, 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, w, 4);
    put(22, h, 4);
    put(26, 1, 2);
    put(28, 24, 2);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            plat::ui::Colour c = pixel(x, y);  // 0x00BBGGRR; a BMP stores blue, green, red
            size_t at = 54 + size_t(h - 1 - y) * row + x * 3;
            f[at] = char(c >> 16);
            f[at + 1] = char(c >> 8);
            f[at + 2] = char(c);
        }
    return f;
}

// Files in the "image" folder beside the program under names no real
// picture has, removed again (with the folder, if they made it) at the end.
// Skins loaded from them get their real pictures back.
class TestPictures {
  public:
    TestPictures() {
        std::filesystem::path dir =
            std::filesystem::path(*plat::own_program_path()).parent_path() / "image";
        madeFolder_ = std::filesystem::create_directory(dir);
        folder_ = dir.string();
    }
    ~TestPictures() {
        for (int n : skins_) skinBitmap(n)->load(realName(n), false);
        for (const std::string& f : files_) std::remove(f.c_str());
        if (madeFolder_) std::filesystem::remove(folder_);
    }
    TestPictures(const TestPictures&) = delete;
    TestPictures& operator=(const TestPictures&) = delete;

    // Writes a file and returns the name to load it by.
    std::u16string file(const std::string& name, const std::string& bytes) {
        std::string file = "test-" + std::to_string(::getpid()) + "-" + name + ".bmp";
        files_.push_back(folder_ + "/" + file);
        std::ofstream(files_.back(), std::ios::binary) << bytes;
        return plat::widen(file);
    }
    std::u16string picture(const std::string& name, int w, int h,
                           const std::function<plat::ui::Colour(int, int)>& pixel) {
        return file(name, bmpFile(w, h, pixel));
    }
    // Gives a skin a picture of one colour (or none: an empty name).
    void skin(int number, std::u16string_view name) {
        skins_.push_back(number);
        skinBitmap(number)->load(name, false);
    }
    void solidSkin(int number, plat::ui::Colour c) {
        skin(number, picture("skin" + std::to_string(number), 12, 12, [=](int, int) { return c; }));
    }

  private:
    static std::u16string realName(int n) {
        static const char16_t* const names[] = {
            u"RT_Face.bmp",  u"RT_ButtonUp.bmp",   u"RT_ButtonDown.bmp", u"RT_Toolbar.bmp",
            u"RT_Panel.bmp", u"RT_PanelTitle.bmp", u"RT_PanelGroup.bmp", u"RT_Edit.bmp",
            u"RT_Sheet.bmp", u"RT_Hilight.bmp"};
        return names[n - 1];
    }
    std::string folder_;
    std::vector<std::string> files_;
    std::vector<int> skins_;
    bool madeFolder_ = false;
};
