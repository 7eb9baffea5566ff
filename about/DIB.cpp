/*
 * Renders shaded triangles in fixed point into an 8-bit bitmap and does the matrix and mesh
 * arithmetic that leads up to it. For a frame, the matrix first fills the transformed positions
 * and normals, then the face depths are summed, then the painter filters and sorts the faces and
 * hands them to a callback. A triangle is split at its middle corner into runs of rows, and each
 * row becomes one clipped span. Positions are linear pixel indices, row times width plus column,
 * so one step per row moves along an edge and up a row at once.
 */
#include "about/DIB.h"

#include "platform/Error.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

constexpr std::int64_t kPositionOne = 4096;  // 12 fraction bits of a pixel index
constexpr std::int64_t kColourOne = 1 << 23; // 23 fraction bits of a colour index
// A corner farther out than this is not drawn at all: the fixed-point
// positions must stay exact, and no mesh of ours comes near it.
constexpr double kFarthestCorner = 65536;

// A corner rounded to whole pixels, with its colour index. The 64-bit fields keep row times width
// times 4096 from overflowing for corners within the limit above.
struct TCorner {
    std::int64_t x, y, colour;
};

} // namespace

// 2.5 gives 2 and 3.5 gives 4. ShadeTriangle checks the corner limit before calling this, which
// keeps its values within int.
int RoundHalfEven(double value)
{
    return static_cast<int>(std::nearbyint(value)); // default rounding mode: halves to even
}

// The check in Resize applies to the new width with the old height, so when both change, the
// intermediate size must be a multiple of 4 too. A width that is itself a multiple of 4 avoids the
// question.
void TDIB8::SetWidth(int width)
{
    if (width < 0)
        throw TError("Image size out of range");
    width_ = width;
    Resize();
}

void TDIB8::SetHeight(int height)
{
    if (height < 0)
        throw TError("Image size out of range");
    height_ = height;
    Resize();
}

void TDIB8::Resize()
{
    imageSize_ = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
    // Rounded up to whole words: 18 bytes take 5 words. The buffer therefore matches the new size
    // even when the check below throws.
    words_.resize((imageSize_ + 3) / 4);
    if (imageSize_ % 4 != 0)
        throw TError("Taille de l'image non multiple de 4");
}

void TDIB8::SetColor(int index, std::uint32_t colour)
{
    if (index < 0 || index > 255)
        throw TError("Moins de " + std::to_string(index) + " couleures dans la palette");
    colours_[static_cast<std::size_t>(index)] = colour & 0xFFFFFFu;
    // Tells a view holding a copy of the table that its copy is out of date.
    ++paletteGeneration_;
}

void TDIB8::SyncSystemPalette(const TDisplayPalette& display)
{
    if (!display.hasPalette)
        return;
    // Half of the reserved colours go to each end: 20 gives entries 0 to 9 and 246 to 255. The
    // limit of 128 keeps the halves from overlapping.
    const int half = std::clamp(display.reservedColours / 2, 0, 128);
    for (int i = 0; i < half; ++i) {
        colours_[static_cast<std::size_t>(i)] = display.entries[static_cast<std::size_t>(i)] & 0xFFFFFFu;
        colours_[static_cast<std::size_t>(255 - i)] =
            display.entries[static_cast<std::size_t>(255 - i)] & 0xFFFFFFu;
    }
    for (std::uint32_t& entry : colours_)
        entry &= 0xFFFFFFu;
    ++paletteGeneration_;
}

void TDIB8::Clear(std::uint8_t index)
{
    // Repeats the index in the four bytes of a word: 0x2A becomes 0x2A2A2A2A. A size that Resize
    // accepts is a multiple of 4, so whole words reach the last pixel.
    const std::uint32_t word = index * 0x01010101u;
    std::fill(words_.begin(), words_.begin() + static_cast<std::ptrdiff_t>(imageSize_ / 4), word);
}

// One row's span from linear index from to linear index to, both included,
// starting at from with colour and ending near colourTo; only the part that
// lies on the bitmap's row is written.
void TDIB8::FillSpan(std::int64_t row, std::int64_t from, std::int64_t to, std::int64_t colour,
                     std::int64_t colourTo)
{
    // The row comes separately because a linear index alone can't show that a span has run off the
    // side: column -1 of row 5 has the same index as the last column of row 4.
    if (row < 0 || row >= height_)
        return;
    const std::int64_t count = std::abs(from - to) + 1;
    // The count is at least 1, so the division is defined. Dividing by the count, not the count
    // less one, stops the colour one step short of its end: four pixels from 0 to 8 get 0, 2, 4,
    // 6.
    const std::int64_t step = (colourTo - colour) / count;
    const std::int64_t rowStart = row * width_;
    const std::int64_t rowEnd = rowStart + width_ - 1;
    const std::int64_t direction = from <= to ? 1 : -1;
    // Pixel i of the span is at from + direction * i.
    std::int64_t first = direction > 0 ? rowStart - from : from - rowEnd;
    // With width 8 on row 1, the row holds indices 8 to 15. A span from 5 to 11 has 7 pixels;
    // first becomes 3 and last 6, so indices 8 to 11 are written. A span wholly off the row ends
    // with first above last, and the loop doesn't run.
    std::int64_t last = direction > 0 ? rowEnd - from : from - rowStart;
    first = std::max<std::int64_t>(first, 0);
    last = std::min(last, count - 1);
    std::uint8_t* pixels = Pixels();
    // Advances the colour past the clipped pixels, so clipping doesn't shift the gradient.
    colour += first * step;
    for (std::int64_t i = first; i <= last; ++i, colour += step)
        pixels[from + direction * i] =
            static_cast<std::uint8_t>(static_cast<std::uint64_t>(colour / kColourOne));
}

// rows rows from firstRow on, between edge A and edge B, each a position and
// a colour with their steps per row.
void TDIB8::FillRun(std::int64_t firstRow, std::int64_t rows, std::int64_t pa, std::int64_t ca,
                    std::int64_t stepPa, std::int64_t stepCa, std::int64_t pb, std::int64_t cb,
                    std::int64_t stepPb, std::int64_t stepCb)
{
    // Rows above or below the bitmap are skipped without walking them.
    const std::int64_t begin = std::max<std::int64_t>(0, -firstRow);
    // Ten rows from row -3 on a bitmap 200 high give begin 3 and end 10, which paints rows 0 to 6.
    // Both edges are then moved on by the skipped rows before the loop starts.
    const std::int64_t end = std::min<std::int64_t>(rows, height_ - firstRow);
    pa += begin * stepPa;
    ca += begin * stepCa;
    pb += begin * stepPb;
    cb += begin * stepCb;
    for (std::int64_t k = begin; k < end; ++k) {
        FillSpan(firstRow + k, pa / kPositionOne, pb / kPositionOne, ca, cb);
        pa += stepPa;
        ca += stepCa;
        pb += stepPb;
        cb += stepCb;
    }
}

// Sorts the corners by y, then fills between the long edge, lowest to highest corner, and the one
// or two short edges on the other side. Unless the triangle is flat, rows y1 to y3 - 1 are painted
// and the row of the highest corner is left out.
void TDIB8::ShadeTriangle(const TVertex3D& vertex1, const TVertex3D& vertex2, const TVertex3D& vertex3,
                          int c1, int c2, int c3)
{
    const TVertex3D* vertices[3] = {&vertex1, &vertex2, &vertex3};
    for (const TVertex3D* v : vertices)
        if (!(std::fabs(v->tx) <= kFarthestCorner && std::fabs(v->ty) <= kFarthestCorner))
            return; // also a NaN
    TCorner k[3] = {{RoundHalfEven(vertex1.tx), RoundHalfEven(vertex1.ty), c1},
                    {RoundHalfEven(vertex2.tx), RoundHalfEven(vertex2.ty), c2},
                    {RoundHalfEven(vertex3.tx), RoundHalfEven(vertex3.ty), c3}};
    // Three compare-and-swap steps sort the corners by y; each colour moves with its corner.
    if (k[0].y > k[1].y)
        std::swap(k[0], k[1]);
    if (k[1].y > k[2].y)
        std::swap(k[1], k[2]);
    if (k[0].y > k[1].y)
        std::swap(k[0], k[1]);

    std::int64_t p[3], c[3];
    for (int i = 0; i < 3; ++i) {
        // At width 320, corner (10, 2) is index 650, held as 650 * 4096 = 2662400.
        p[i] = (k[i].y * width_ + k[i].x) * kPositionOne;
        c[i] = k[i].colour * kColourOne;
    }
    const std::int64_t y1 = k[0].y, y2 = k[1].y, y3 = k[2].y;

    // With the three corners on one row there is no height to divide by. Two spans meeting at the
    // first corner cover the whole extent, whatever the order of the columns.
    if (y1 == y3) {
        FillSpan(y1, p[2] / kPositionOne, p[0] / kPositionOne, c[2], c[0]);
        FillSpan(y1, p[1] / kPositionOne, p[0] / kPositionOne, c[1], c[0]);
        return;
    }
    const std::int64_t stepPa = (p[2] - p[0]) / (y3 - y1);
    const std::int64_t stepCa = (c[2] - c[0]) / (y3 - y1);
    // A flat lower side has no lower run: the edges start at two different corners, and y2 - y1
    // would be a zero divisor further down.
    if (y1 == y2) {
        FillRun(y1, y3 - y1, p[0], c[0], stepPa, stepCa, p[1], c[1], (p[2] - p[1]) / (y3 - y2),
                (c[2] - c[1]) / (y3 - y2));
        return;
    }
    FillRun(y1, y2 - y1, p[0], c[0], stepPa, stepCa, p[0], c[0], (p[1] - p[0]) / (y2 - y1),
            (c[1] - c[0]) / (y2 - y1));
    // The upper run would be empty, and its steps would divide by zero.
    if (y2 == y3)
        return;
    // The long edge resumes at exactly the value the first run had reached after y2 - y1 steps, so
    // the two runs join without a seam.
    FillRun(y2, y3 - y2, p[0] + (y2 - y1) * stepPa, c[0] + (y2 - y1) * stepCa, stepPa, stepCa, p[1], c[1],
            (p[2] - p[1]) / (y3 - y2), (c[2] - c[1]) / (y3 - y2));
}

void TTransMat::Identity()
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m_[r][c] = r == c ? 1.0f : 0.0f;
}

// For a row vector the combined matrix turns about z by a, then about y by b, then about x by c.
// Changing the order of the angles gives a different orientation.
void TTransMat::Rotate(float a, float b, float c)
{
    const float sa = std::sin(a), ca = std::cos(a);
    const float sb = std::sin(b), cb = std::cos(b);
    const float sc = std::sin(c), cc = std::cos(c);
    const float r[3][3] = {
        {ca * cb, -sa * cc - ca * sb * sc, sa * sc - ca * sb * cc},
        {sa * cb, ca * cc - sa * sb * sc, -ca * sc - sa * sb * cc},
        {sb, cb * sc, cb * cc},
    };
    // The old values are saved first because each new column needs all three. Row 3 is turned as
    // well, so a translation made earlier swings around the origin.
    for (auto& row : m_) {
        const float m0 = row[0], m1 = row[1], m2 = row[2];
        for (int j = 0; j < 3; ++j)
            row[j] = m0 * r[0][j] + m1 * r[1][j] + m2 * r[2][j];
    }
}

void TTransMat::Translate(float x, float y, float z)
{
    m_[3][0] += x;
    m_[3][1] += y;
    m_[3][2] += z;
}

// Scales the translation row too, so scaling before or after Translate gives different places.
void TTransMat::Scale(float sx, float sy, float sz)
{
    for (auto& row : m_) {
        row[0] *= sx;
        row[1] *= sy;
        row[2] *= sz;
    }
}

void TTransMat::TransformVertices(std::span<TVertex3D> vertices) const
{
    for (TVertex3D& v : vertices) {
        v.tx = v.x * m_[0][0] + v.y * m_[1][0] + v.z * m_[2][0] + m_[3][0];
        v.ty = v.x * m_[0][1] + v.y * m_[1][1] + v.z * m_[2][1] + m_[3][1];
        v.tz = v.x * m_[0][2] + v.y * m_[1][2] + v.z * m_[2][2] + m_[3][2];
    }
}

// Row 3 is left out because a direction has no position. Nothing is normalised again, so a scaled
// matrix also changes the lengths of the normals.
void TTransMat::TransformVertexNormals(std::span<TVertex3D> vertices) const
{
    for (TVertex3D& v : vertices) {
        v.tnx = v.nx * m_[0][0] + v.ny * m_[1][0] + v.nz * m_[2][0];
        v.tny = v.nx * m_[0][1] + v.ny * m_[1][1] + v.nz * m_[2][1];
        v.tnz = v.nx * m_[0][2] + v.ny * m_[1][2] + v.nz * m_[2][2];
    }
}

void TTransMat::TransformFaceNormals(std::span<TFace3D> faces) const
{
    for (TFace3D& f : faces) {
        f.tnx = f.nx * m_[0][0] + f.ny * m_[1][0] + f.nz * m_[2][0];
        f.tny = f.nx * m_[0][1] + f.ny * m_[1][1] + f.nz * m_[2][1];
        f.tnz = f.nx * m_[0][2] + f.ny * m_[1][2] + f.nz * m_[2][2];
    }
}

void InitVertex(TVertex3D& vertex, float x, float y, float z, float nx, float ny, float nz)
{
    vertex = TVertex3D{x, y, z, nx, ny, nz, 0, 0, 0, 0, 0, 0};
}

// The face keeps pointers to the vertices, so they must stay at the same addresses for as long as
// the face is used.
TFace3D InitFace(const TVertex3D& vertex1, const TVertex3D& vertex2, const TVertex3D& vertex3)
{
    TFace3D face;
    face.v1 = &vertex1;
    face.v2 = &vertex2;
    face.v3 = &vertex3;
    FaceNormal(face);
    return face;
}

// Corners (0,0,0), (0,1,0), (1,0,0) give (0,0,1): vertices that run clockwise seen from positive z
// have a normal pointing to positive z. Swapping two vertices flips it, and with it the side that
// counts as facing the viewer.
void FaceNormal(TFace3D& face)
{
    const float ax = face.v3->x - face.v1->x, ay = face.v3->y - face.v1->y, az = face.v3->z - face.v1->z;
    const float bx = face.v2->x - face.v1->x, by = face.v2->y - face.v1->y, bz = face.v2->z - face.v1->z;
    const float x = ay * bz - az * by;
    const float y = az * bx - ax * bz;
    const float z = ax * by - ay * bx;
    const float length = std::sqrt(x * x + y * y + z * z);
    if (length == 0) {
        face.nx = face.ny = face.nz = 0;
        return;
    }
    face.nx = x / length;
    face.ny = y / length;
    face.nz = z / length;
}

// Needs the transformed vertices, so it comes after TransformVertices. The sum sorts like the
// average, without a division.
void ComputeFaceDepths(std::span<TFace3D> faces)
{
    for (TFace3D& f : faces)
        f.depth = f.v1->tz + f.v2->tz + f.v3->tz;
}

// The pointers in facing_ refer to elements of copy_, so the copy is completed before any are
// taken and must not change while they are in use. Edge-on faces and faces without area, with a
// normal z of 0, are kept.
void TFacePainter::Collect(std::span<const TFace3D> faces)
{
    copy_.assign(faces.begin(), faces.end());
    facing_.clear();
    for (const TFace3D& face : copy_)
        if (face.tnz >= 0)
            facing_.push_back(&face);
    // Faces of equal depth come in no guaranteed order.
    std::sort(facing_.begin(), facing_.end(),
              [](const TFace3D* a, const TFace3D* b) { return a->depth < b->depth; });
}
