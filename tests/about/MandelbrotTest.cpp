// The Mandelbrot explorer's arithmetic: the picture, the palette, the zoom
// rules, the timing text and the calculation's priority.

#include "about/Mandelbrot.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

TEST(Mandelbrot, PictureCountsEscapesBottomRowFirst)
{
    TDIB8 picture;
    picture.SetWidth(320);
    picture.SetHeight(200);
    DrawMandelbrot(picture, -2, -1, 1, 1);
    EXPECT_EQ(picture.Pixel(0, 0), 10);      // (-2, -1): |c|^2 = 5, out at once
    EXPECT_EQ(picture.Pixel(213, 100), 110); // (0.0, 0.0): never escapes
    EXPECT_EQ(picture.Pixel(53, 100), 110);  // (-1.5, 0): on the real axis, inside

    // The first stored row is the bottom one: on the upper half plane, row 0
    // is the real axis (-1 is inside) and the top row is far out.
    DrawMandelbrot(picture, -2, 0, 1, 2);
    EXPECT_EQ(picture.Pixel(107, 0), 110);  // (-0.997, 0)
    EXPECT_LE(picture.Pixel(107, 199), 12); // (-0.997, 1.99)

    TDIB8 dot;
    dot.SetWidth(12);
    dot.SetHeight(10);
    DrawMandelbrot(dot, -0.1, 0.2, -0.1, 0.2); // a click without moving: one colour
    for (std::size_t i = 0; i < dot.ImageSize(); ++i)
        ASSERT_EQ(dot.Pixels()[i], 110);
}

TEST(Mandelbrot, Palette)
{
    TDIB8 picture;
    SetMandelbrotPalette(picture);
    EXPECT_EQ(picture.Color(10), 0u);   // black
    EXPECT_EQ(picture.Color(19), 225u); // blue 225
    EXPECT_EQ(picture.Color(20), 0u);
    EXPECT_EQ(picture.Color(59), 234u << 8);   // green 234
    EXPECT_EQ(picture.Color(110), 250u << 16); // red 250
}

TEST(MandelView, ZoomHalvesTheViewAroundItsCentre)
{
    TMandelView view;
    view.Zoom(2);
    EXPECT_EQ(view.x1, -1.25);
    EXPECT_EQ(view.x2, 0.25);
    EXPECT_EQ(view.y1, -0.5);
    EXPECT_EQ(view.y2, 0.5);
    view.Zoom(2);
    EXPECT_EQ(view.x1, -0.875);
    EXPECT_EQ(view.x2, -0.125);
    EXPECT_EQ(view.y1, -0.25);
    EXPECT_EQ(view.y2, 0.25);
    EXPECT_FALSE(view.IsDefault());
    view.Reset();
    EXPECT_TRUE(view.IsDefault());
}

TEST(MandelView, DragZoomSortsItsCorners)
{
    // The same rectangle dragged from each of its four corners.
    const int drags[][4] = {{40, 150, 200, 50}, {200, 50, 40, 150}, {40, 50, 200, 150}, {200, 150, 40, 50}};
    for (const auto& d : drags) {
        TMandelView view;
        view.DragZoom(d[0], d[1], d[2], d[3], 320, 200);
        SCOPED_TRACE(testing::Message() << d[0] << "," << d[1] << " to " << d[2] << "," << d[3]);
        EXPECT_DOUBLE_EQ(view.x1, -2 + 3.0 / 320 * 40);
        EXPECT_DOUBLE_EQ(view.x2, -2 + 3.0 / 320 * 200);
        EXPECT_DOUBLE_EQ(view.y1, 2.0 / 200 * (200 - 150 - 1) - 1);
        EXPECT_DOUBLE_EQ(view.y2, 2.0 / 200 * (200 - 50 - 1) - 1);
    }
    TMandelView click;
    click.DragZoom(100, 80, 100, 80, 320, 200);
    EXPECT_EQ(click.x1, click.x2);
    EXPECT_EQ(click.y1, click.y2);
}

TEST(MandelText, GeneralFloatText)
{
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {0, "0"},
        {1.5, "1.5"},
        {0.0123456789, "0.0123456789"},
        {0.00002, "0.00002"},
        {0.0000015, "1.5E-6"},
        {2.0 / 3, "0.666666666666667"},
        {123456789012345678.0, "1.23456789012346E+17"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GeneralFloatText(c.value, "."), c.text) << c.value;
    EXPECT_EQ(GeneralFloatText(1.5, ","), "1,5");
}

TEST(MandelText, CyclesOnlyForTheDefaultView)
{
    EXPECT_EQ(SpdCalculText(0.0123456789, 1000000000, false, ","), "0,01234s");
    // 0.0123456789 s x (1e9 / 1943345) = 6.3528...
    EXPECT_EQ(SpdCalculText(0.0123456789, 1000000000, true, ","), "0,01234s 6,352 cycles per loop");
    EXPECT_EQ(SpdCalculText(0.5, 1943345, true, "."), "0.5s 0.5 cycles per loop");
}

namespace {
int restoredWith = -1;
}

TEST(MandelPriority, RefusedRaiseRunsAtNormalPriority)
{
    restoredWith = -1;
    {
        TTimeCriticalPriority refused([](int&) { return false; },
                                      [](int previous) { restoredWith = previous; });
        EXPECT_FALSE(refused.Raised());
    }
    EXPECT_EQ(restoredWith, -1); // nothing to undo

    {
        TTimeCriticalPriority granted(
            [](int& previous) {
                previous = 7;
                return true;
            },
            [](int previous) { restoredWith = previous; });
        EXPECT_TRUE(granted.Raised());
    }
    EXPECT_EQ(restoredWith, 7);

    // The real one, whether this user may raise it or not, leaves the thread
    // at the priority it had.
    const int before = getpriority(PRIO_PROCESS, 0);
    {
        TTimeCriticalPriority real;
    }
    EXPECT_EQ(getpriority(PRIO_PROCESS, 0), before);
}
