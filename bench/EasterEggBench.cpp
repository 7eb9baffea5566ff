// The Easter egg's speed: the time of the default Mandelbrot picture, the
// torus's frames per second in its window on the offscreen platform, with the
// time per frame split into transform, clear, shade and draw, and the share
// of a CPU the program takes while the window is open.

#include "about/EasterEggWindow.h"
#include "about/Mandelbrot.h"
#include "about/Torus.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include <sys/resource.h>

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// The process's CPU time so far, user and system.
double CpuMs()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

void MandelbrotPicture()
{
    TDIB8 picture;
    picture.SetWidth(320);
    picture.SetHeight(200);
    std::vector<double> times;
    for (int i = 0; i < 15; ++i) {
        const auto start = Clock::now();
        DrawMandelbrot(picture, -2, -1, 1, 1);
        times.push_back(Ms(Clock::now() - start));
    }
    std::sort(times.begin(), times.end());
    std::printf("Mandelbrot default view, 320 x 200, long double: best %.2f ms, median %.2f ms\n",
                times.front(), times[times.size() / 2]);
}

void TorusFrames(TForm8& window)
{
    // Whole frames as the window turns them, with the CPU they cost: the
    // window open and the event loop running, as a user leaves it.
    window.show();
    const double cpuBefore = CpuMs();
    QElapsedTimer elapsed;
    elapsed.start();
    QEventLoop loop; // waits as the program's own loop does, without spinning
    QTimer::singleShot(4000, &loop, &QEventLoop::quit);
    loop.exec();
    const double cpu = CpuMs() - cpuBefore;
    const double wall = static_cast<double>(elapsed.elapsed());
    const double frames = static_cast<double>(window.Torus().Angle(0) / 0.02L);
    std::printf("Torus in its window (offscreen, display refresh %.0f Hz): %.0f frames per second\n",
                window.screen()->refreshRate(), frames * 1000.0 / wall);
    std::printf("CPU while the window is open: %.1f %% of one CPU over %.1f s\n", 100.0 * cpu / wall,
                wall / 1000.0);

    // The parts of one frame.
    TTorus torus;
    const int count = 3000;
    Clock::duration transform{}, clear{}, shade{}, draw{};
    const QRect area(TForm8::kTorusAt, QSize(TTorus::kPictureSize, TTorus::kPictureSize));
    for (int i = 0; i < count; ++i) {
        auto t0 = Clock::now();
        torus.Transform();
        auto t1 = Clock::now();
        torus.ClearPicture();
        auto t2 = Clock::now();
        torus.Shade();
        auto t3 = Clock::now();
        window.repaint(area);
        auto t4 = Clock::now();
        torus.Advance();
        transform += t1 - t0;
        clear += t2 - t1;
        shade += t3 - t2;
        draw += t4 - t3;
    }
    window.hide();
    const double us = 1000.0 / count;
    std::printf("Per frame: transform %.1f us, clear %.1f us, shade %.1f us, draw %.1f us (total %.1f us)\n",
                Ms(transform) * us, Ms(clear) * us, Ms(shade) * us, Ms(draw) * us,
                Ms(transform + clear + shade + draw) * us);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    MandelbrotPicture();
    TForm8 window;
    TorusFrames(window);
    return 0;
}
