/*
 * Computes escape-time pictures of a rectangle of the complex plane, together with the sums around
 * them: bounds, mouse mapping, timing text and thread priority. DrawMandelbrot writes palette
 * indices and SetMandelbrotPalette colours them, so both must keep the same offset of 10. The view
 * counts y upwards while mouse pixels count down from the top, and PixelToPoint joins the two.
 */
#include "about/Mandelbrot.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

void DrawMandelbrot(TDIB8& picture, double x1, double y1, double x2, double y2)
{
    const int width = picture.Width();
    const int height = picture.Height();
    if (width <= 0 || height <= 0)
        return;
    // Dividing by the pixel count leaves the last column one step short of x2: from -2 to 1 over
    // 300 columns the step is 0.01 and the last column lies at 0.99.
    const double stepX = (x2 - x1) / width;
    const double stepY = (y2 - y1) / height;
    std::uint8_t* pixel = picture.Pixels();
    long double ci = y1;
    for (int row = 0; row < height; ++row) {
        long double cr = x1;
        for (int column = 0; column < width; ++column) {
            // Starting at c instead of 0 skips the trivial first round. For c = -2 the squares
            // already sum to 4, so the count is 0 and the byte 10; c = 0 never escapes and gives
            // 110.
            long double zr = cr, zi = ci;
            int count = 0;
            while (count < 100) {
                const long double zr2 = zr * zr, zi2 = zi * zi;
                // Written as a negation so that a NaN also ends the loop.
                if (!(zr2 + zi2 < 4.0L))
                    break;
                // zi must change first because it needs the old zr; zr is then built from the
                // saved squares.
                zi = 2 * zr * zi + ci;
                zr = zr2 - zi2 + cr;
                ++count;
            }
            *pixel++ = static_cast<std::uint8_t>(10 + count);
            cr += stepX;
        }
        ci += stepY;
    }
}

void SetMandelbrotPalette(TDIB8& picture)
{
    // Each band starts at black and brightens: blue reaches 225, green 234 and red 250, the last
    // for points that never escaped.
    for (int entry = 10; entry <= 19; ++entry)
        picture.SetColor(entry, static_cast<std::uint32_t>(25 * (entry - 10)));
    for (int entry = 20; entry <= 59; ++entry)
        picture.SetColor(entry, static_cast<std::uint32_t>(6 * (entry - 20)) << 8);
    for (int entry = 60; entry <= 110; ++entry)
        picture.SetColor(entry, static_cast<std::uint32_t>(5 * (entry - 60)) << 16);
}

void TMandelView::Zoom(double factor)
{
    // The centre is taken before any bound moves. With factor 2, x from -2 to 1 has centre -0.5
    // and becomes -1.25 to 0.25. The factor must not be 0.
    const double cx = (x1 + x2) / 2;
    const double cy = (y1 + y2) / 2;
    x1 = cx + (x1 - cx) / factor;
    x2 = cx + (x2 - cx) / factor;
    y1 = cy + (y1 - cy) / factor;
    y2 = cy + (y2 - cy) / factor;
}

void TMandelView::PixelToPoint(int px, int py, int width, int height, double& x, double& y) const
{
    const double dx = x2 - x1;
    const double dy = y2 - y1;
    // All inputs are copied before x and y are written, so the outputs may even refer to this
    // view's own bounds.
    const double left = x1, bottom = y1;
    x = left + dx / width * px;
    y = dy / height * (height - py - 1) + bottom;
}

void TMandelView::DragZoom(int startX, int startY, int endX, int endY, int width, int height)
{
    // Start becomes the lower-left corner on screen, end the upper-right one.
    if (startX > endX)
        std::swap(startX, endX);
    if (startY < endY)
        std::swap(startY, endY);
    // Both corners are mapped before a bound is stored, because PixelToPoint reads the current
    // bounds.
    double newX1, newY1, newX2, newY2;
    PixelToPoint(startX, startY, width, height, newX1, newY1);
    PixelToPoint(endX, endY, width, height, newX2, newY2);
    x1 = newX1;
    y1 = newY1;
    x2 = newX2;
    y2 = newY2;
}

std::string GeneralFloatText(double value, const std::string& decimalPoint)
{
    char buffer[64];
    const double magnitude = std::fabs(value);
    std::string text;
    if (value == 0 || (magnitude >= 1e-5 && magnitude < 1e15)) {
        // Fixed notation with 15 significant digits, trailing zeros dropped.
        const int integerDigits =
            static_cast<int>(std::floor(std::log10(magnitude == 0 ? 1 : magnitude))) + 1;
        // 123.5 has 3 integer digits and gets 12 decimals; 0.00123 counts as -2 and gets 17, which
        // is again 15 significant digits.
        const int decimals = std::max(0, 15 - integerDigits);
        std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
        text = buffer;
        // Zeros are trimmed only behind a point, or 15-digit whole numbers would lose real digits.
        if (text.find('.') != std::string::npos) {
            while (text.back() == '0')
                text.pop_back();
            if (text.back() == '.')
                text.pop_back();
        }
    } else {
        // Scientific notation: 1.5E-6.
        std::snprintf(buffer, sizeof buffer, "%.14E", value);
        text = buffer;
        const std::size_t e = text.find('E');
        std::string mantissa = text.substr(0, e);
        while (mantissa.back() == '0')
            mantissa.pop_back();
        if (mantissa.back() == '.')
            mantissa.pop_back();
        // Parsing the exponent drops its padding: "E-06" becomes -6 and is written back as "E-6".
        const int exponent = std::stoi(text.substr(e + 1));
        text = mantissa + (exponent < 0 ? "E-" : "E+") + std::to_string(std::abs(exponent));
    }
    // Replaced last, since the trimming above looks for '.'.
    if (const std::size_t point = text.find('.'); point != std::string::npos)
        text.replace(point, 1, decimalPoint);
    return text;
}

std::string SpdCalculText(double seconds, long long processorSpeed, bool defaultView,
                          const std::string& decimalPoint)
{
    std::string text = GeneralFloatText(seconds, decimalPoint).substr(0, 7) + "s";
    if (defaultView) {
        // The cast keeps the division from truncating: a speed of 3886690 gives the ratio 2, so
        // 0.25 seconds yield 0.5.
        const double cycles = seconds * (static_cast<double>(processorSpeed) / 1943345);
        text += " " + GeneralFloatText(cycles, decimalPoint).substr(0, 5) + " cycles per loop";
    }
    return text;
}

namespace {

pid_t CurrentThread()
{
    // Linux keeps a nice value per thread, so the thread's id is needed here; the process id would
    // name the main thread.
    return static_cast<pid_t>(::syscall(SYS_gettid));
}

} // namespace

// The highest priority of the normal scheduling class (nice -20), the
// counterpart of a time-critical thread, for the calling thread alone.
bool TTimeCriticalPriority::RaiseThreadPriority(int& previous)
{
    // -1 is also a valid nice value, so only errno, cleared beforehand, tells a failure from a
    // result.
    errno = 0;
    const int current = ::getpriority(PRIO_PROCESS, static_cast<id_t>(CurrentThread()));
    if (current == -1 && errno != 0)
        return false;
    previous = current;
    return ::setpriority(PRIO_PROCESS, static_cast<id_t>(CurrentThread()), -20) == 0;
}

void TTimeCriticalPriority::RestoreThreadPriority(int previous)
{
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(CurrentThread()), previous);
}

TTimeCriticalPriority::TTimeCriticalPriority()
    : TTimeCriticalPriority(&RaiseThreadPriority, &RestoreThreadPriority)
{
}

TTimeCriticalPriority::TTimeCriticalPriority(TRaise raise, TRestore restore) : restore_(restore)
{
    raised_ = raise(previous_);
}

TTimeCriticalPriority::~TTimeCriticalPriority()
{
    // A refused raise has nothing to undo. With the default functions the object must be destroyed
    // on the thread that created it, as both act on the caller.
    if (raised_)
        restore_(previous_);
}
