// The 8-bit renderer: sizes, palette, Clear, the exact triangle filler and
// its clipping, the matrix, and which faces are painted in what order.

#include "about/DIB.h"
#include "about/Torus.h"
#include "platform/Error.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace {

// Tests the renderer in layers: bitmap and palette, triangle filler, matrix, face order, and then
// whole torus frames. The triangle tests give corners directly as transformed tx and ty, draw on a
// bitmap cleared to 0 and read back the filled columns of each row as text. Entry 0 therefore
// means "not painted", and the triangles are drawn in other entries. Failing calls are compared by
// the text of their error.
TVertex3D At(float x, float y)
{
    TVertex3D v;
    v.tx = x;
    v.ty = y;
    return v;
}

// Width times height must be a multiple of 4, or SetHeight throws; 16 x 4 = 64 is accepted, for
// example. Clearing to 0 gives Rows its meaning of an empty pixel.
TDIB8 Blank(int width, int height)
{
    TDIB8 dib;
    dib.SetWidth(width);
    dib.SetHeight(height);
    dib.Clear(0);
    return dib;
}

// Takes any callable. Only a TError becomes text, so another exception still fails the test, and a
// missing error shows up as "(no error)" in the comparison.
std::string ErrorText(auto&& action)
{
    try {
        action();
    } catch (const TError& error) {
        return error.what();
    }
    return "(no error)";
}

// The filled columns of each row, as "first..last" (empty when none).
std::vector<std::string> Rows(const TDIB8& dib)
{
    std::vector<std::string> rows;
    for (int y = 0; y < dib.Height(); ++y) {
        // -1 marks a row with nothing filled, since 0 is a valid column.
        int first = -1, last = -1;
        for (int x = 0; x < dib.Width(); ++x)
            if (dib.Pixel(x, y) != 0) {
                if (first < 0)
                    first = x;
                last = x;
            }
        // Only the two ends are kept: pixels 3, 4 and 9 alone would also read "3..9".
        rows.push_back(first < 0 ? "" : std::to_string(first) + ".." + std::to_string(last));
    }
    return rows;
}

} // namespace

TEST(DIB8, SizesAndTheirErrors)
{
    TDIB8 dib;
    dib.SetWidth(5);
    // 5 x 3 = 15 bytes, which is not a multiple of 4.
    EXPECT_EQ(ErrorText([&] { dib.SetHeight(3); }), "Taille de l'image non multiple de 4");
    EXPECT_EQ(dib.ImageSize(), 15u); // the buffer keeps its new size

    dib.SetWidth(224);
    dib.SetHeight(224);
    EXPECT_EQ(dib.ImageSize(), 50176u);
    dib.Clear(138);
    for (std::size_t i = 0; i < dib.ImageSize(); ++i)
        ASSERT_EQ(dib.Pixels()[i], 138) << i;
}

TEST(DIB8, PaletteEntriesAndTheirErrors)
{
    TDIB8 dib;
    // The top byte is dropped: the entry reads back as 0xFFFFFF.
    dib.SetColor(138, 0xFFFFFFFFu);
    dib.SetColor(10, 0);
    dib.SetColor(11, 0x123456);
    EXPECT_EQ(dib.Color(138), 0xFFFFFFu);
    EXPECT_EQ(dib.Color(10), 0u);
    EXPECT_EQ(dib.Color(11), 0x123456u); // red 0x12, green 0x34, blue 0x56

    // A copy of the table, compared at the end to show that the refused calls changed no entry.
    const auto table = dib.ColorTable();
    EXPECT_EQ(ErrorText([&] { dib.SetColor(256, 0); }), "Moins de 256 couleures dans la palette");
    // The number in the message is the refused index itself, hence -1 here and 256 above.
    EXPECT_EQ(ErrorText([&] { dib.SetColor(-1, 0); }), "Moins de -1 couleures dans la palette");
    EXPECT_EQ(dib.ColorTable(), table);
}

TEST(DIB8, SyncSystemPaletteTakesReservedColoursOnPaletteDisplaysOnly)
{
    TDIB8 dib;
    dib.SetColor(0, 0x111111);
    dib.SetColor(128, 0x222222);
    TDisplayPalette display;
    display.entries.fill(0xABCDEF);
    dib.SyncSystemPalette(display); // true colour: nothing
    EXPECT_EQ(dib.Color(0), 0x111111u);

    display.hasPalette = true;
    dib.SyncSystemPalette(display);
    // Palette displays reserve the first ten and the last ten entries. 0, 9 and 246 lie at the
    // edges of those blocks and are taken over; 128 lies between them and keeps its own colour.
    EXPECT_EQ(dib.Color(0), 0xABCDEFu);
    EXPECT_EQ(dib.Color(9), 0xABCDEFu);
    EXPECT_EQ(dib.Color(246), 0xABCDEFu);
    EXPECT_EQ(dib.Color(128), 0x222222u);
}

TEST(DIB8, TriangleFillsRowsTenToNineteenAndNotTwenty)
{
    TDIB8 dib = Blank(32, 32);
    dib.ShadeTriangle(At(10, 10), At(20, 10), At(10, 20), 100, 100, 100);
    const auto rows = Rows(dib);
    for (int y = 0; y < 32; ++y) {
        // The slanted side runs from (20, 10) to (10, 20), so row y ends at x = 30 - y: row 10
        // fills 10..20 and row 19 fills 10..11. Row 20, where the triangle ends, is left out.
        if (y < 10 || y >= 20)
            EXPECT_EQ(rows[y], "") << "row " << y;
        else
            EXPECT_EQ(rows[y], "10.." + std::to_string(30 - y)) << "row " << y;
    }
    // With equal corner colours the stepping must not drift, so 100 is the only shade allowed.
    for (std::size_t i = 0; i < dib.ImageSize(); ++i)
        ASSERT_TRUE(dib.Pixels()[i] == 0 || dib.Pixels()[i] == 100);
}

TEST(DIB8, FlatTriangleDrawsTwoSpansOfItsRow)
{
    // All corners share row 5. A triangle without height still paints that row, unlike the last
    // row of a taller one.
    TDIB8 dib = Blank(16, 8);
    // Corner 3 to corner 1 (6..3), then corner 2 to corner 1 (9..3) over it.
    dib.ShadeTriangle(At(3, 5), At(9, 5), At(6, 5), 10, 50, 90);
    const auto rows = Rows(dib);
    for (int y = 0; y < 8; ++y)
        EXPECT_EQ(rows[y], y == 5 ? "3..9" : "") << "row " << y;
    EXPECT_EQ(dib.Pixel(9, 5), 50);
    // The span has seven pixels, so the step is -40 / 7 = -5.71. Six steps from 50 give 15.71, cut
    // to 15; corner 1's own 10 is not reached.
    EXPECT_EQ(dib.Pixel(3, 5), 15); // 50 stepping toward 10 by truncated sevenths
}

TEST(DIB8, SpanColoursStepFromEdgeAToEdgeB)
{
    TDIB8 dib = Blank(16, 4);
    // One row: corner 3 (x 8, colour 36) down to corner 1 (x 0, colour 20) in
    // steps of (20 - 36) / 9 with 23 fraction bits, then corner 2's single pixel.
    dib.ShadeTriangle(At(0, 1), At(0, 1), At(8, 1), 20, 20, 36);
    // The step is -16 / 9 = -1.78, so x 7 gets 34.22, cut to 34, and x 1 gets 23.56, cut to 23. At
    // x 0 the span would leave 21, but corner 2's pixel is drawn later and puts 20 there.
    const int expected[] = {20, 23, 25, 27, 28, 30, 32, 34, 36};
    for (int x = 0; x <= 8; ++x)
        EXPECT_EQ(dib.Pixel(x, 1), expected[x]) << x;
}

// Corners outside the bitmap: what lies inside is filled as before, nothing is
// written outside the bitmap's rows or wrapped onto a neighbouring row.
TEST(DIB8, CornersOutsideTheBitmapAreClipped)
{
    struct Case {
        const char* what;
        float x1, y1, x2, y2, x3, y3;
    };
    const Case cases[] = {
        {"left of the bitmap", -10, 10, 20, 10, -10, 20},
        {"right of the bitmap", 10, 4, 40, 4, 10, 12},
        {"below row 0", 4, -6, 20, -6, 4, 6},
        {"above the top row", 4, 20, 20, 28, 4, 40},
        {"around the whole bitmap", -100, -100, 300, -100, -100, 300},
        {"far away", 1e9f, 1e9f, -1e9f, 3, 5, 5},
        {"not a number", std::numeric_limits<float>::quiet_NaN(), 3, 5, 5, 6, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TDIB8 dib = Blank(32, 24);
        dib.ShadeTriangle(At(c.x1, c.y1), At(c.x2, c.y2), At(c.x3, c.y3), 7, 7, 7);
        // Each filled pixel lies within the triangle's rows and, on its row,
        // within the triangle's columns (clipped to the bitmap).
        const float lowY = std::fmin(c.y1, std::fmin(c.y2, c.y3)),
                    highY = std::fmax(c.y1, std::fmax(c.y2, c.y3));
        // fmin and fmax return the other argument when one is not a number, so the last case is
        // still bounded by corners 2 and 3: columns 5 to 6, rows 3 to 6.
        const float lowX = std::fmin(c.x1, std::fmin(c.x2, c.x3)),
                    highX = std::fmax(c.x1, std::fmax(c.x2, c.x3));
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 32; ++x)
                if (dib.Pixel(x, y) != 0) {
                    // The upper row limit is exclusive and the right column limit inclusive, as in
                    // the unclipped triangle above.
                    ASSERT_TRUE(y >= lowY && y < highY) << x << "," << y;
                    ASSERT_TRUE(x >= lowX && x <= highX) << x << "," << y;
                }
    }
    TDIB8 dib = Blank(32, 24);
    dib.ShadeTriangle(At(-10, 10), At(20, 10), At(-10, 20), 7, 7, 7);
    EXPECT_EQ(Rows(dib)[10], "0..20");
    // Rows follow one another in memory, so an unclipped column -10 of row 10 would be column 22
    // of row 9.
    EXPECT_EQ(Rows(dib)[9], ""); // no wrap onto the row below
    TDIB8 whole = Blank(32, 24);
    // The slanted side is x + y = 200 and the far corner of the bitmap gives 31 + 23 = 54, so
    // every pixel lies inside.
    whole.ShadeTriangle(At(-100, -100), At(300, -100), At(-100, 300), 7, 7, 7);
    EXPECT_EQ(Rows(whole)[0], "0..31");
    EXPECT_EQ(Rows(whole)[23], "0..31");
}

TEST(TransMat, MatrixCases)
{
    struct Case {
        const char* what;
        void (*build)(TTransMat&);
        float x, y, z;
        float tx, ty, tz;
    };
    const Case cases[] = {
        {"identity", [](TTransMat& m) { m.Identity(); }, 3, 4, 5, 3, 4, 5},
        {"translate", [](TTransMat& m) { m.Translate(112, 112, 0); }, 0, 0, 0, 112, 112, 0},
        {"scale doubles an earlier translation",
         [](TTransMat& m) {
             // Each call acts after the earlier ones: the shift of 1 is scaled as well and becomes
             // 2.
             m.Translate(1, 0, 0);
             m.Scale(2, 1, 1);
         },
         0, 0, 0, 2, 0, 0},
        {"rotate by a", [](TTransMat& m) { m.Rotate(0.5f, 0, 0); }, 1, 0, 0, std::cos(0.5f), -std::sin(0.5f),
         0},
        {"rotate by b", [](TTransMat& m) { m.Rotate(0, 0.5f, 0); }, 0, 0, 1, std::sin(0.5f), 0,
         std::cos(0.5f)},
        {"rotate then translate",
         [](TTransMat& m) {
             // The quarter turn takes (1, 0, 0) to (0, -1, 0), and the shift then gives (10, -1,
             // 0). In the other order the shift would be turned too, giving (0, -11, 0).
             m.Rotate(std::numbers::pi_v<float> / 2, 0, 0);
             m.Translate(10, 0, 0);
         },
         1, 0, 0, 10, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new matrix must already be the identity, because only the first case calls Identity().
        TTransMat m;
        c.build(m);
        TVertex3D v;
        // The normal gets the same numbers as the position, so the expected normal is the expected
        // point less the translation in row 3. For the translate case that is 112 - 112 = 0.
        InitVertex(v, c.x, c.y, c.z, c.x, c.y, c.z);
        m.TransformVertices({&v, 1});
        EXPECT_NEAR(v.tx, c.tx, 1e-5);
        EXPECT_NEAR(v.ty, c.ty, 1e-5);
        EXPECT_NEAR(v.tz, c.tz, 1e-5);
        // Normals take the same sums without the translation.
        m.TransformVertexNormals({&v, 1});
        EXPECT_NEAR(v.tnx, c.tx - m.At(3, 0), 1e-5);
        EXPECT_NEAR(v.tny, c.ty - m.At(3, 1), 1e-5);
        EXPECT_NEAR(v.tnz, c.tz - m.At(3, 2), 1e-5);
    }
}

TEST(Mesh, FaceNormalIsTheUnitCrossProductOrZero)
{
    TVertex3D a, b, c, d;
    InitVertex(a, 0, 0, 0, 0, 0, 0);
    InitVertex(b, 2, 0, 0, 0, 0, 0);
    InitVertex(c, 0, 3, 0, 0, 0, 0);
    InitVertex(d, 4, 0, 0, 0, 0, 0);
    // The product is (0, 0, -6); divided by its length 6 it gives -1. Swapping two corners would
    // turn the normal round.
    const TFace3D face = InitFace(a, b, c); // (c - a) x (b - a) = (0,3,0) x (2,0,0)
    EXPECT_FLOAT_EQ(face.nx, 0);
    EXPECT_FLOAT_EQ(face.ny, 0);
    EXPECT_FLOAT_EQ(face.nz, -1);
    // The three points lie on one line, so the product has length 0. The normal must stay zero and
    // not become a division by zero.
    const TFace3D flat = InitFace(a, b, d);
    EXPECT_EQ(flat.nx, 0);
    EXPECT_EQ(flat.ny, 0);
    EXPECT_EQ(flat.nz, 0);
}

TEST(Mesh, PaintFacesPaintsFacingFacesFarthestFirst)
{
    TVertex3D v[3];
    for (int i = 0; i < 3; ++i) {
        InitVertex(v[i], 0, 0, 0, 0, 0, 0);
        v[i].tz = static_cast<float>(i);
    }
    std::vector<TFace3D> faces;
    const float normals[] = {0.5f, -0.01f, 0.0f, 1.0f};
    const float depths[] = {3, 1, 2, -4};
    for (int i = 0; i < 4; ++i) {
        TFace3D face = InitFace(v[0], v[1], v[2]);
        // Normal and depth are overwritten by hand, so selection and order are tested apart from
        // the geometry.
        face.tnz = normals[i];
        face.depth = depths[i];
        faces.push_back(face);
    }
    TFacePainter painter;
    std::vector<float> painted;
    // The smallest depth counts as farthest and is painted first, so nearer faces cover it.
    painter.PaintFaces(faces, [&](const TFace3D& face) { painted.push_back(face.depth); });
    EXPECT_EQ(painted, (std::vector<float>{-4, 2, 3})); // -0.01 not painted, 0 painted

    // The depth is the plain sum of the three tz values, not their average, and replaces the
    // values set by hand.
    ComputeFaceDepths(faces);
    EXPECT_FLOAT_EQ(faces[0].depth, 3); // 0 + 1 + 2

    painted.clear();
    // The same painter is used again, so no face from the previous call may be left over.
    painter.PaintFaces({}, [&](const TFace3D& face) { painted.push_back(face.depth); });
    EXPECT_TRUE(painted.empty());
}

TEST(Torus, ShadeEntriesAndFrames)
{
    struct Case {
        float nz;
        int entry;
    };
    // The entry is 10 + 120 * nz, with negative values held at 10. The last two cases fix the
    // rounding of halves to the even number: 0.0625 gives 17.5 and becomes 18, 0.1875 gives 32.5
    // and becomes 32.
    for (const Case& c : {Case{-0.5f, 10}, Case{-0.0f, 10}, Case{0, 10}, Case{1, 130}, Case{0.5f, 70},
                          Case{0.0625f, 18}, Case{0.1875f, 32}})
        EXPECT_EQ(TTorus::ShadeEntry(c.nz), c.entry) << c.nz;

    TTorus torus;
    torus.Frame();
    torus.Frame();
    // Each frame turns this angle by 0.02, so two frames give 0.04.
    EXPECT_NEAR(static_cast<double>(torus.Angle(0)), 0.04, 1e-12);
    const TDIB8& picture = torus.Picture();
    EXPECT_EQ(picture.Pixel(0, 0), TTorus::kBackground);
    EXPECT_EQ(picture.Pixel(223, 223), TTorus::kBackground);
    int shaded = 0;
    for (std::size_t i = 0; i < picture.ImageSize(); ++i) {
        const int entry = picture.Pixels()[i];
        ASSERT_TRUE(entry == TTorus::kBackground || (entry >= 10 && entry <= 130)) << entry;
        shaded += entry != TTorus::kBackground;
    }
    // A lower bound out of 50176 pixels: it shows that the ring was really drawn without fixing
    // its exact outline.
    EXPECT_GT(shaded, 3000);

    torus.Restart();
    EXPECT_EQ(torus.Angle(0), 0);
    EXPECT_EQ(torus.Angle(2), 0);
    // Vertex 0 sits on the ring's outer edge: (60 + 20, 0, 0).
    EXPECT_FLOAT_EQ(torus.Vertices()[0].x, 80);
}

TEST(Torus, FramesNoFasterThanTheDisplay)
{
    struct Case {
        double refreshRate;
        int intervalMs;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The interval is 1000 / rate rounded up, so frames never outrun the display: 1000 / 144 =
    // 6.94 becomes 7, and 5000 Hz still gives 1. Zero, negative and not-a-number rates fall back
    // to 17, the value for 60 Hz.
    for (const Case& c : {Case{60, 17}, Case{59.94, 17}, Case{144, 7}, Case{30, 34}, Case{1, 1000},
                          Case{1000, 1}, Case{5000, 1}, Case{0, 17}, Case{-60, 17}, Case{nan, 17}})
        EXPECT_EQ(FrameIntervalMs(c.refreshRate), c.intervalMs) << c.refreshRate;
}
