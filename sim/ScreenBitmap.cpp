/*
 * Draws a fixed home screen and packs it into a 4-bit Windows bitmap held in a string. TCanvas
 * keeps one palette index per byte, so that shapes can be drawn over each other in order, later
 * ones covering earlier ones. ScreenBitmap then writes the file header, the info header, the
 * palette and the pixels, two to a byte. The same bytes result on every call, as nothing outside
 * goes into the picture.
 */
#include "sim/ScreenBitmap.h"

#include <array>
#include <cstdint>
#include <vector>

namespace sim {

namespace {

// Each value is an index into kPalette, so the two must keep the same order; 16 colours is also
// the most that 4 bits can tell apart.
enum TColour : std::uint8_t {
    Black,
    Navy,
    Teal,
    Grey,
    Silver,
    White,
    Red,
    Orange,
    Yellow,
    Green,
    Sky,
    Blue,
    Purple,
    Pink,
    Screen,
    Dark
};

// Written as 0xRRGGBB. Stored low byte first, 0x1C2C5C becomes 5C 2C 1C 00, the blue, green, red,
// 0 order a bitmap palette needs.
constexpr std::array<std::uint32_t, 16> kPalette = {
    0x000000, 0x1C2C5C, 0x1E8C8C, 0x808080, 0xC0C0C0, 0xFFFFFF, 0xD03030, 0xF08C20,
    0xF0D040, 0x40A040, 0x60B0F0, 0x3060D0, 0x8040B0, 0xF090C0, 0xD8E4D0, 0x303838,
};

class TCanvas {
public:
    TCanvas() : pixels_(kScreenWidth * kScreenHeight, Screen) { }

    // Covers columns x to x + w - 1 and rows y to y + h - 1; a width or height of 0 draws nothing.
    void Fill(int x, int y, int w, int h, TColour colour)
    {
        for (int row = y; row < y + h; ++row)
            for (int column = x; column < x + w; ++column)
                Set(column, row, colour);
    }

    void Frame(int x, int y, int w, int h, TColour colour)
    {
        Fill(x, y, w, 1, colour);
        Fill(x, y + h - 1, w, 1, colour);
        Fill(x, y, 1, h, colour);
        Fill(x + w - 1, y, 1, h, colour);
    }

    void Disc(int cx, int cy, int r, TColour colour)
    {
        for (int y = -r; y <= r; ++y)
            for (int x = -r; x <= r; ++x)
                if (x * x + y * y <= r * r)
                    Set(cx + x, cy + y, colour);
    }

    std::uint8_t At(int x, int y) const { return pixels_[y * kScreenWidth + x]; }

private:
    // Clips to the screen, so shapes may reach over an edge without writing outside pixels_.
    void Set(int x, int y, TColour colour)
    {
        if (x >= 0 && x < kScreenWidth && y >= 0 && y < kScreenHeight)
            pixels_[y * kScreenWidth + x] = colour;
    }

    std::vector<std::uint8_t> pixels_;
};

// Appends the lowest bytes of value, low byte first, whatever the host's byte order: 118 in 4
// bytes gives 76 00 00 00 in hex.
void PutLE(std::string& out, std::uint32_t value, int bytes)
{
    for (int k = 0; k < bytes; ++k)
        out += static_cast<char>(value >> (8 * k));
}

void DrawHomeScreen(TCanvas& canvas)
{
    // Title bar with signal bars and a battery.
    canvas.Fill(0, 0, kScreenWidth, 14, Navy);
    // Each bar starts 2 rows higher and is 2 rows taller than the one before, so all four end on
    // row 11: the first covers rows 10 to 11, the last rows 4 to 11.
    for (int bar = 0; bar < 4; ++bar)
        canvas.Fill(6 + bar * 4, 10 - bar * 2, 3, 2 + bar * 2, White);
    canvas.Frame(210, 3, 22, 9, White);
    canvas.Fill(232, 5, 2, 5, White);
    canvas.Fill(212, 5, 14, 5, Green);
    // Two rows of application icons.
    const TColour icons[8] = {Red, Orange, Yellow, Green, Sky, Blue, Purple, Pink};
    for (int k = 0; k < 8; ++k) {
        // Four icons to a row, 56 pixels apart, with rows 52 apart: k = 5 lands at x = 18 + 56 =
        // 74 and y = 26 + 52 = 78.
        const int x = 18 + (k % 4) * 56;
        const int y = 26 + (k / 4) * 52;
        // Two overlapping rectangles, each a pixel short on opposite sides, leave the four corner
        // pixels of the 32 x 32 icon unpainted and so round it off.
        canvas.Fill(x + 1, y, 30, 32, icons[k]);
        canvas.Fill(x, y + 1, 32, 30, icons[k]);
        canvas.Frame(x + 8, y + 8, 16, 16, White);
        canvas.Fill(x + 4, y + 36, 24, 3, Grey);
    }
    // Task bar with a start button and a clock face.
    canvas.Fill(0, kScreenHeight - 20, kScreenWidth, 20, Silver);
    canvas.Fill(0, kScreenHeight - 20, kScreenWidth, 1, White);
    canvas.Fill(4, kScreenHeight - 16, 36, 12, Teal);
    canvas.Disc(kScreenWidth - 14, kScreenHeight - 10, 7, White);
    canvas.Fill(kScreenWidth - 14, kScreenHeight - 15, 1, 5, Dark);
    canvas.Fill(kScreenWidth - 14, kScreenHeight - 10, 4, 1, Dark);
}

} // namespace

std::string ScreenBitmap()
{
    TCanvas canvas;
    DrawHomeScreen(canvas);

    // Bitmap rows must fill whole groups of 4 bytes; 240 / 2 = 120 does, so no padding is written.
    // A new screen width would have to keep to this.
    constexpr std::uint32_t kRowBytes = kScreenWidth / 2; // already a multiple of 4
    constexpr std::uint32_t kPixelBytes = kRowBytes * kScreenHeight;
    // The two headers and 16 palette entries of 4 bytes make 118, where the pixels begin; with 120
    // * 160 = 19200 pixel bytes the file comes to 19318.
    constexpr std::uint32_t kOffset = 14 + 40 + 4 * kPalette.size();
    std::string bmp = "BM";
    PutLE(bmp, kOffset + kPixelBytes, 4);
    PutLE(bmp, 0, 4);
    PutLE(bmp, kOffset, 4);
    PutLE(bmp, 40, 4);
    PutLE(bmp, kScreenWidth, 4);
    PutLE(bmp, kScreenHeight, 4); // positive: rows bottom-up
    PutLE(bmp, 1, 2);
    PutLE(bmp, 4, 2);
    PutLE(bmp, 0, 4); // no compression
    PutLE(bmp, kPixelBytes, 4);
    PutLE(bmp, 2835, 4); // 72 dots per inch
    PutLE(bmp, 2835, 4);
    PutLE(bmp, kPalette.size(), 4);
    PutLE(bmp, kPalette.size(), 4);
    for (const std::uint32_t rgb : kPalette)
        PutLE(bmp, rgb, 4); // blue, green, red, 0
    // Rows go out from the bottom up to match the positive height. The left pixel takes the high
    // half of the byte: White (5) beside Navy (1) gives 0x51.
    for (int y = kScreenHeight - 1; y >= 0; --y)
        for (int x = 0; x < kScreenWidth; x += 2)
            bmp += static_cast<char>(canvas.At(x, y) << 4 | canvas.At(x + 1, y));
    return bmp;
}

} // namespace sim
