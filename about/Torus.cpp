/*
 * Builds a torus mesh and draws it turned by three angles that grow a little each frame. The
 * matrix is rebuilt from the angles every time, not accumulated, so rounding errors do not pile up
 * in it. Transform must precede Shade, which reads the transformed normals through the vertex
 * pointers held in the faces.
 */
#include "about/Torus.h"

#include <algorithm>
#include <cmath>
#include <numbers>

TTorus::TTorus()
{
    picture_.SetWidth(kPictureSize);
    picture_.SetHeight(kPictureSize);
    for (int entry = 10; entry <= 137; ++entry)
        picture_.SetColor(entry, static_cast<std::uint32_t>(2 * (entry - 10)) << 16);
    picture_.SetColor(kBackground, 0xFFFFFF);
    ClearPicture();
    Restart();
}

void TTorus::Restart()
{
    // Ring radius 60, tube radius 20, around the y axis; the angles advance by
    // addition, as the mesh was always built.
    const long double step = 2 * std::numbers::pi_v<long double> / 10;
    long double u = 0;
    for (int i = 0; i < 10; ++i, u += step) {
        long double v = 0;
        for (int j = 0; j < 10; ++j, v += step) {
            // Distance from the y axis: 80 on the outer rim (j = 0), 40 on the inner one (j = 5).
            const long double ring = 60 + 20 * std::cos(v);
            InitVertex(vertices_[static_cast<std::size_t>(i * 10 + j)],
                       static_cast<float>(std::cos(u) * ring), static_cast<float>(20 * std::sin(v)),
                       static_cast<float>(std::sin(u) * ring), static_cast<float>(std::cos(u) * std::cos(v)),
                       static_cast<float>(std::sin(v)), static_cast<float>(std::sin(u) * std::cos(v)));
        }
    }
    const auto vertex = [this](int a, int b) -> const TVertex3D& {
        return vertices_[static_cast<std::size_t>(a * 10 + b)];
    };
    for (int i = 0; i < 10; ++i) {
        for (int j = 0; j < 10; ++j) {
            // The wrap from 9 to 0 closes the mesh in both directions.
            const int i1 = (i + 1) % 10, j1 = (j + 1) % 10;
            const auto n = static_cast<std::size_t>(2 * (i * 10 + j));
            // Each square is split into two triangles with the same winding, so both face the same
            // way; the last square fills faces 198 and 199.
            faces_[n] = InitFace(vertex(i, j), vertex(i1, j), vertex(i, j1));
            faces_[n + 1] = InitFace(vertex(i1, j), vertex(i1, j1), vertex(i, j1));
        }
    }
    angles_ = {0, 0, 0};
}

void TTorus::Transform()
{
    matrix_.Identity();
    matrix_.Rotate(static_cast<float>(angles_[0]), static_cast<float>(angles_[1]),
                   static_cast<float>(angles_[2]));
    matrix_.Scale(1, 1, 1);
    // Half of the picture size of 224, which centres the torus.
    matrix_.Translate(112, 112, 0);
    matrix_.TransformVertices(vertices_);
    matrix_.TransformVertexNormals(vertices_);
    matrix_.TransformFaceNormals(faces_);
    ComputeFaceDepths(faces_);
}

void TTorus::ClearPicture()
{
    picture_.Clear(kBackground);
}

int TTorus::ShadeEntry(float nz)
{
    // Normals pointing away get the darkest entry; nz = 0.5 gives 70 and nz = 1 gives 130, inside
    // the red range.
    return nz < 0 ? 10 : 10 + RoundHalfEven(nz * 120.0);
}

void TTorus::Shade()
{
    painter_.PaintFaces(faces_, [this](const TFace3D& face) {
        picture_.ShadeTriangle(*face.v1, *face.v2, *face.v3, ShadeEntry(face.v1->tnz),
                               ShadeEntry(face.v2->tnz), ShadeEntry(face.v3->tnz));
    });
}

void TTorus::Advance()
{
    angles_[0] += 0.02L;
    angles_[1] += 0.03L;
    angles_[2] += 0.04L;
}

int FrameIntervalMs(double refreshRate)
{
    if (!(refreshRate >= 1)) // also NaN
        refreshRate = 60;
    // 144 Hz gives 6.94 and so 7 ms; the lower limit keeps an infinite rate from yielding 0.
    return std::max(1, static_cast<int>(std::ceil(1000.0 / refreshRate)));
}
