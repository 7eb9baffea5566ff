#pragma once
// The Mandelbrot explorer's arithmetic: the iteration routine, the view's
// bounds with their zoom rules, the picture's palette, the timing text, and
// the calculating thread's priority.

#include "about/DIB.h"

#include <string>

// Fills the picture with the escape counts of the view X1..X2 (left to right)
// by Y1..Y2 (bottom to top): the byte 10 + count, count 0 to 100. The first
// stored row is the bottom one. Coordinates advance by addition and the
// iteration runs in extended precision (long double).
void DrawMandelbrot(TDIB8& picture, double x1, double y1, double x2, double y2);

// Entries 10-19 shades of blue, 20-59 of green, 60-110 of red.
void SetMandelbrotPalette(TDIB8& picture);

// The part of the plane shown, and what the mouse and the buttons do to it.
struct TMandelView {
    double x1 = -2.0, y1 = -1.0, x2 = 1.0, y2 = 1.0;

    bool IsDefault() const { return x1 == -2.0 && y1 == -1.0 && x2 == 1.0 && y2 == 1.0; }
    void Reset() { *this = TMandelView{}; }
    // Each bound moves toward the centre: factor 2 halves the view.
    void Zoom(double factor);
    // The point under pixel (px, py) of a width x height picture, py counted
    // from the top.
    void PixelToPoint(int px, int py, int width, int height, double& x, double& y) const;
    // The view becomes the rectangle between two pixel corners, given in
    // either order.
    void DragZoom(int startX, int startY, int endX, int endY, int width, int height);
};

// The timing text of one calculation: the first 7 characters of the seconds
// and "s"; for the default view, also the first 5 characters of the cycles
// figure and " cycles per loop". decimalPoint is the user's separator.
std::string SpdCalculText(double seconds, long long processorSpeed, bool defaultView,
                          const std::string& decimalPoint);

// The number as a general float text: up to 15 significant digits, no
// trailing zeros, an exponent only for very large or very small numbers.
std::string GeneralFloatText(double value, const std::string& decimalPoint);

// Runs the calculation at the highest priority the user may give it: raised
// while the object lives and restored afterwards. A normal user may not
// raise a thread's priority; then the calculation runs at normal priority.
class TTimeCriticalPriority {
public:
    // raise: asks for the higher priority and tells whether it was granted;
    // restore undoes a granted one. The default ones act on the calling
    // thread's scheduling priority.
    using TRaise = bool (*)(int& previous);
    using TRestore = void (*)(int previous);

    TTimeCriticalPriority();
    TTimeCriticalPriority(TRaise raise, TRestore restore);
    ~TTimeCriticalPriority();
    TTimeCriticalPriority(const TTimeCriticalPriority&) = delete;
    TTimeCriticalPriority& operator=(const TTimeCriticalPriority&) = delete;

    bool Raised() const { return raised_; }

    static bool RaiseThreadPriority(int& previous);
    static void RestoreThreadPriority(int previous);

private:
    TRestore restore_;
    int previous_ = 0;
    bool raised_ = false;
};
