// Every picture the programs name is in the image folder beside them, in the
// form they load: a 24-bit uncompressed BMP, big enough for its nine-slice
// margins, and masked icons as a picture over a two-colour mask.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

namespace {

struct Bmp {
    int width = 0, height = 0;
    std::string pixels;  // bottom-up BGR rows, each padded to four bytes
    // Rounds the row up to a multiple of four: 9 pixels take 27 bytes and are stored in 28.
    int stride() const { return (width * 3 + 3) & ~3; }
    // Top-down coordinates.
    uint32_t at(int x, int y) const {
        // Row 0 is the last one stored, hence the flip: with height 32, y = 0 reads stored row 31.
        // Nothing is range-checked, so callers must keep x and y inside the picture.
        size_t o = static_cast<size_t>((height - 1 - y) * stride() + x * 3);
        auto b = [&](size_t i) {
            // Without the step through unsigned char, a byte of 128 or more could be sign-extended
            // and spoil the other channels in the OR.
            return static_cast<uint32_t>(static_cast<unsigned char>(pixels[o + i]));
        };
        return b(2) << 16 | b(1) << 8 | b(0);
    }
};

// A file that cannot be opened gives an empty string, which callers report through their size
// checks.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Little-endian, built from the highest byte down: 36 00 00 00 gives 54. The caller must make sure
// that four bytes exist at o.
uint32_t u32(const std::string& d, size_t o) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | static_cast<unsigned char>(d[o + static_cast<size_t>(i)]);
    return v;
}

// Fails the test (and returns an empty picture) unless the file is a BMP
// the programs can load.
Bmp load(const std::string& name) {
    std::string d = slurp(std::string(PICTURE_DIR) + "/" + name);
    Bmp bmp;
    EXPECT_GE(d.size(), 54u) << name;
    // EXPECT does not stop the function, so this return keeps the header reads below inside the
    // data.
    if (d.size() < 54) return bmp;
    EXPECT_EQ(d.substr(0, 2), "BM") << name;
    // Pixels must follow directly after the 14-byte file header and the 40-byte info header,
    // because they are taken from offset 54 below.
    EXPECT_EQ(u32(d, 10), 54u) << name;
    EXPECT_EQ(u32(d, 14), 40u) << name;
    // The depth is a 16-bit field; the upper half of this read already belongs to the compression
    // field at 30, so it is masked off.
    EXPECT_EQ(u32(d, 28) & 0xFFFF, 24u) << name << ": bits per pixel";
    EXPECT_EQ(u32(d, 30), 0u) << name << ": compression";
    bmp.width = static_cast<int>(u32(d, 18));
    bmp.height = static_cast<int>(u32(d, 22));
    EXPECT_GT(bmp.width, 0) << name;
    // A negative height would mean rows stored top-down, which at() does not handle.
    EXPECT_GT(bmp.height, 0) << name;
    bmp.pixels = d.substr(54);
    // The size must match exactly, so at() can index any pixel within width and height.
    if (bmp.pixels.size() != static_cast<size_t>(bmp.stride() * bmp.height)) {
        ADD_FAILURE() << name << ": " << bmp.pixels.size() << " bytes of pixels";
        return {};
    }
    return bmp;
}

TEST(Pictures, SkinsAreWideAndHighEnoughForTheirMargins) {
    for (const char* name :
         {"RT_Face.bmp", "RT_ButtonUp.bmp", "RT_ButtonDown.bmp", "RT_Toolbar.bmp", "RT_Panel.bmp",
          "RT_PanelTitle.bmp", "RT_PanelGroup.bmp", "RT_Edit.bmp", "RT_Sheet.bmp",
          "RT_Hilight.bmp"}) {
        Bmp b = load(name);
        // Margins of 4 pixels on both sides leave at least one pixel in the middle to stretch: 4 +
        // 1 + 4 = 9.
        EXPECT_GE(b.width, 9) << name;
        EXPECT_GE(b.height, 9) << name;
    }
}

TEST(Pictures, EveryNamedPictureLoads) {
    for (const char* name :
         {"home.bmp",          "up.bmp",        "refresh.bmp",       "logo.bmp",
          "ListViewStyle.bmp", "folder.bmp",    "Device.bmp",        "open.bmp",
          "CheckOut.bmp",      "clock.bmp",     "DeleteVersion.bmp", "AddFile.bmp",
          "StopBackup.bmp",    "NewDevice.bmp", "DeviceMan.bmp",     "Refresh16.bmp",
          "Delete.bmp",        "Password.bmp",  "About.bmp",         "BannerMountwise.bmp",
          "disks.bmp"})
        EXPECT_FALSE(load(name).pixels.empty()) << name;
}

TEST(Pictures, ButtonIconsAreAPictureOverATwoColourMask) {
    for (const char* name : {"home.bmp", "up.bmp", "refresh.bmp"}) {
        Bmp b = load(name);
        // A square picture with an equally large mask below it. This must hold before the loops,
        // which read down to row 2 * width - 1.
        ASSERT_EQ(b.height, 2 * b.width) << name;
        int shown = 0;
        for (int y = 0; y < b.width; ++y) {
            for (int x = 0; x < b.width; ++x) {
                // The mask pixel for (x, y) lies one picture height lower. Black shows the picture
                // and white keeps the background, where the picture must be black so that an OR
                // changes nothing.
                uint32_t m = b.at(x, y + b.width);
                ASSERT_TRUE(m == 0 || m == 0xFFFFFF) << name << " mask at " << x << "," << y;
                // Where the mask keeps the background, the picture adds nothing.
                if (m == 0xFFFFFF) ASSERT_EQ(b.at(x, y), 0u) << name << " at " << x << "," << y;
                shown += m == 0;
            }
        }
        // Guards against a mask that is nearly all background or that hides nothing: for a
        // 16-pixel icon, more than 32 and fewer than 256 pixels must show.
        EXPECT_GT(shown, b.width * b.width / 8) << name;
        EXPECT_LT(shown, b.width * b.width) << name;
    }
}

TEST(Pictures, TheDesktopHasTheProgramAndTrayIcons) {
    for (const char* name :
         {"Pellomar.svg", "Pellomar-16.png", "Pellomar-32.png", "Pellomar-48.png",
          "Pellomar-256.png", "Mountwise.svg", "Mountwise-16.png", "Mountwise-32.png",
          "Mountwise-48.png", "Mountwise-256.png", "tray-idle.png", "tray-nodevice.png",
          "tray-busy-1.png", "tray-busy-2.png", "tray-busy-3.png", "tray-busy-4.png"}) {
        std::string d = slurp(std::string(PICTURE_DIR) + "/" + name);
        EXPECT_FALSE(d.empty()) << name;
        // The letters PNG sit at bytes 1 to 3 of the signature, after a non-text byte. Drawings
        // are only checked for not being empty.
        if (std::string(name).ends_with(".png")) EXPECT_EQ(d.substr(1, 3), "PNG") << name;
    }
}

}  // namespace
