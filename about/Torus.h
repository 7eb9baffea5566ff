#pragma once
// The Easter egg's turning torus: a mesh of 100 vertices and 200 faces, the
// matrix that turns it, and the 224 x 224 picture it is shaded into. One
// frame is Transform, ClearPicture and Shade; nothing is allocated per frame.

#include "about/DIB.h"

#include <array>

class TTorus {
public:
    static constexpr int kPictureSize = 224;
    static constexpr std::uint8_t kBackground = 138; // white

    // The picture with its palette: entries 10-137 shades of red, 138 white.
    TTorus();
    TTorus(const TTorus&) = delete;
    TTorus& operator=(const TTorus&) = delete;

    // Builds the mesh again and turns the angles back to 0.
    void Restart();

    void Transform();    // the matrix for the angles, then vertices, normals, depths
    void ClearPicture(); // the background everywhere
    void Shade();        // the faces facing the viewer, farthest first
    void Advance();      // the angles of the next frame
    void Frame()
    {
        Transform();
        ClearPicture();
        Shade();
        Advance();
    }

    const TDIB8& Picture() const { return picture_; }
    TDIB8& Picture() { return picture_; }
    long double Angle(int i) const { return angles_[static_cast<std::size_t>(i)]; }
    const std::array<TVertex3D, 100>& Vertices() const { return vertices_; }

    // The palette entry of a vertex whose transformed normal has z = nz.
    static int ShadeEntry(float nz);

private:
    std::array<TVertex3D, 100> vertices_{};
    std::array<TFace3D, 200> faces_{};
    std::array<long double, 3> angles_{};
    TTransMat matrix_;
    TDIB8 picture_;
    TFacePainter painter_;
};

// The time between two frames of the turning torus: one frame per refresh of
// the display at most, in whole milliseconds rounded up; 60 Hz when the
// display does not say.
int FrameIntervalMs(double refreshRate);
