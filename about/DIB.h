#pragma once
// A small software renderer: TDIB8, an 8-bit palette bitmap in memory that is
// filled, painted with shaded triangles and handed to a window; TTransMat, a
// 4 x 4 matrix that rotates, scales and translates 3-D points; and the
// triangle mesh records with the routines that give faces their normals and
// depths and paint the ones facing the viewer from back to front.
//
// Plain arithmetic only: the window side (about/DIBPainter.h) shows a TDIB8.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// One vertex of a mesh: position, normal, and both after the matrix.
struct TVertex3D {
    float x = 0, y = 0, z = 0;
    float nx = 0, ny = 0, nz = 0;
    float tx = 0, ty = 0, tz = 0;
    float tnx = 0, tny = 0, tnz = 0;
};

// One triangle of a mesh; its vertices live in the mesh's vertex array.
struct TFace3D {
    const TVertex3D* v1 = nullptr;
    const TVertex3D* v2 = nullptr;
    const TVertex3D* v3 = nullptr;
    float nx = 0, ny = 0, nz = 0;
    float tnx = 0, tny = 0, tnz = 0;
    float depth = 0;
};

// The colours of the reserved entries of a palette display, for
// SyncSystemPalette. A true-colour display has none.
struct TDisplayPalette {
    bool hasPalette = false;
    int reservedColours = 20;
    std::array<std::uint32_t, 256> entries{}; // 0x00RRGGBB
};

// An 8-bit palette bitmap. Row 0 of the pixels is the bottom row on screen;
// each row is exactly Width() bytes (no filler bytes), so the users choose
// widths that are a multiple of 4.
class TDIB8 {
public:
    int Width() const { return width_; }
    int Height() const { return height_; }
    // width x height, the bytes of the pixel buffer.
    std::size_t ImageSize() const { return imageSize_; }

    // Resize the pixel buffer to the new width x height (new bytes are
    // unspecified); a size that is not a multiple of 4 fails with
    // "Taille de l'image non multiple de 4" after the buffer was resized.
    void SetWidth(int width);
    void SetHeight(int height);

    // Colour table entry index := colour, a 24-bit 0x00RRGGBB value. An index
    // outside 0..255 fails with "Moins de <index> couleures dans la palette".
    void SetColor(int index, std::uint32_t colour);
    std::uint32_t Color(int index) const { return colours_.at(static_cast<std::size_t>(index)); }
    const std::array<std::uint32_t, 256>& ColorTable() const { return colours_; }
    // Changes with every change of the colour table, so that a view of the
    // bitmap knows when to take the table again.
    std::uint64_t PaletteGeneration() const { return paletteGeneration_; }

    // On a palette display, take the display's reserved colours into the
    // table's first and last entries; on a true-colour display, nothing.
    void SyncSystemPalette(const TDisplayPalette& display);

    // Every pixel := index, four bytes a store.
    void Clear(std::uint8_t index);

    // Fills the triangle of the three vertices' transformed positions,
    // interpolating the colour indices c1, c2, c3 in fixed point. Corners
    // outside the bitmap are clipped: nothing is written outside the buffer.
    void ShadeTriangle(const TVertex3D& vertex1, const TVertex3D& vertex2, const TVertex3D& vertex3, int c1,
                       int c2, int c3);

    std::uint8_t* Pixels() { return reinterpret_cast<std::uint8_t*>(words_.data()); }
    const std::uint8_t* Pixels() const { return reinterpret_cast<const std::uint8_t*>(words_.data()); }
    // The pixel at column x of row y (row 0 at the bottom).
    std::uint8_t Pixel(int x, int y) const { return Pixels()[static_cast<std::size_t>(y) * width_ + x]; }

private:
    void Resize();
    void FillSpan(std::int64_t row, std::int64_t from, std::int64_t to, std::int64_t colour,
                  std::int64_t colourTo);
    void FillRun(std::int64_t firstRow, std::int64_t rows, std::int64_t pa, std::int64_t ca,
                 std::int64_t stepPa, std::int64_t stepCa, std::int64_t pb, std::int64_t cb,
                 std::int64_t stepPb, std::int64_t stepCb);

    int width_ = 0;
    int height_ = 0;
    std::size_t imageSize_ = 0;
    std::array<std::uint32_t, 256> colours_{};
    std::uint64_t paletteGeneration_ = 0;
    std::vector<std::uint32_t> words_; // the pixels, held as words for Clear
};

// A 4 x 4 matrix for row vectors: (x, y, z, 1) x M; row 3 is the translation.
class TTransMat {
public:
    TTransMat() { Identity(); }

    void Identity();
    // M := M x R, R the rotation by the angles a, b, c (radians).
    void Rotate(float a, float b, float c);
    void Translate(float x, float y, float z);
    void Scale(float sx, float sy, float sz);

    void TransformVertices(std::span<TVertex3D> vertices) const;
    void TransformVertexNormals(std::span<TVertex3D> vertices) const;
    void TransformFaceNormals(std::span<TFace3D> faces) const;

    float At(int row, int column) const { return m_[row][column]; }

private:
    float m_[4][4];
};

// Sets position and normal; the transformed values start at 0.
void InitVertex(TVertex3D& vertex, float x, float y, float z, float nx, float ny, float nz);
// A face of three vertices, with its normal from FaceNormal.
TFace3D InitFace(const TVertex3D& vertex1, const TVertex3D& vertex2, const TVertex3D& vertex3);
// Sets the face's normal: the unit vector along (third - first) x (second -
// first) of the untransformed positions, (0, 0, 0) for a face without area.
void FaceNormal(TFace3D& face);
// depth := the sum of the transformed z of the face's three vertices.
void ComputeFaceDepths(std::span<TFace3D> faces);

// Paints the faces that face the viewer (transformed normal z of 0 or more),
// smallest depth first. Its lists are kept from call to call, so a frame
// allocates nothing once they have grown to the mesh's size.
class TFacePainter {
public:
    // paint(const TFace3D&) is called for each painted face; the face is a
    // copy of the caller's, made at the start of the call.
    template <class Paint>
    void PaintFaces(std::span<const TFace3D> faces, Paint&& paint)
    {
        Collect(faces);
        for (const TFace3D* face : facing_)
            paint(*face);
    }

private:
    void Collect(std::span<const TFace3D> faces);

    std::vector<TFace3D> copy_;
    std::vector<const TFace3D*> facing_;
};

// Rounds to the nearest integer, halves to the even one (the processor's
// default rounding); the caller keeps the value within the int range.
int RoundHalfEven(double value);
