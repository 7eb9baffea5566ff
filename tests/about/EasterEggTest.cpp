// The Easter egg: the Mandelbrot explorer's buttons, drag zoom and timing
// text, the pictures as shown, and the torus that turns while the window is
// shown.

#include "about/EasterEggWindow.h"
#include "about/MandelWidget.h"
#include "tests/about/ModalHelper.h"

#include <QAccessible>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

bool DefaultView(const TMandel& mandel)
{
    return mandel.X1() == -2 && mandel.Y1() == -1 && mandel.X2() == 1 && mandel.Y2() == 1;
}

void Drag(TMandel& mandel, QPoint from, QPoint to)
{
    QTest::mousePress(&mandel, Qt::LeftButton, {}, from);
    QMouseEvent move(QEvent::MouseMove, to, mandel.mapToGlobal(to), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(&mandel, &move);
    QTest::mouseRelease(&mandel, Qt::LeftButton, {}, to);
}

} // namespace

TEST(MandelPannel, ResetZoomAndTheTimingText)
{
    TMandelPannel panel;
    TMandel& mandel = *panel.Mandel;
    EXPECT_TRUE(DefaultView(mandel));
    EXPECT_TRUE(mandel.SpdCalcul().endsWith(" cycles per loop")) << mandel.SpdCalcul().toStdString();
    EXPECT_EQ(panel.Timing->text(), mandel.SpdCalcul());

    panel.Button2->click(); // "Zoom"
    EXPECT_EQ(mandel.X1(), -1.25);
    EXPECT_EQ(mandel.X2(), 0.25);
    EXPECT_EQ(mandel.Y1(), -0.5);
    EXPECT_EQ(mandel.Y2(), 0.5);
    EXPECT_TRUE(mandel.SpdCalcul().endsWith("s")) << mandel.SpdCalcul().toStdString();
    EXPECT_FALSE(mandel.SpdCalcul().contains("cycles"));
    EXPECT_EQ(panel.Timing->text(), mandel.SpdCalcul());
    // A screen reader reads the time itself, with what it is beside it.
    QAccessibleInterface* timing = QAccessible::queryAccessibleInterface(panel.Timing);
    ASSERT_NE(timing, nullptr);
    EXPECT_EQ(timing->text(QAccessible::Name), mandel.SpdCalcul());
    EXPECT_EQ(timing->text(QAccessible::Description), "Calculation time");
    panel.Button2->click();
    EXPECT_EQ(mandel.X1(), -0.875);
    EXPECT_EQ(mandel.X2(), -0.125);
    EXPECT_EQ(mandel.Y1(), -0.25);
    EXPECT_EQ(mandel.Y2(), 0.25);

    panel.Button1->click(); // "Reset"
    EXPECT_TRUE(DefaultView(mandel));
    EXPECT_TRUE(mandel.SpdCalcul().endsWith(" cycles per loop"));

    const QStringList captions = {panel.Button1->text(), panel.Button2->text(), panel.Button3->text()};
    EXPECT_EQ(captions, (QStringList{"Reset", "Zoom", "About"}));
    QString title, text;
    AnswerNextModal([&](QWidget& modal) {
        title = modal.windowTitle();
        if (auto* box = qobject_cast<QMessageBox*>(&modal))
            text = box->text();
    });
    panel.Button3->click();
    EXPECT_EQ(title, "About");
    EXPECT_TRUE(text.contains("\r\n Drawing routine in 100% assembly.\r\n"));
    EXPECT_TRUE(text.endsWith("\r\nUse Drag&drop to zoom"));
}

TEST(MandelPannel, DragZoomSortsCornersAndRightClickCancels)
{
    TMandelPannel panel;
    panel.show();
    TMandel& mandel = *panel.Mandel;
    Drag(mandel, {40, 150}, {200, 50});
    const TMandelView forward = mandel.View();
    EXPECT_DOUBLE_EQ(forward.x1, -2 + 3.0 / 320 * 40);
    EXPECT_DOUBLE_EQ(forward.y2, 2.0 / 200 * (200 - 50 - 1) - 1);
    mandel.Reset();
    Drag(mandel, {200, 50}, {40, 150});
    EXPECT_EQ(mandel.X1(), forward.x1);
    EXPECT_EQ(mandel.Y1(), forward.y1);
    EXPECT_EQ(mandel.X2(), forward.x2);
    EXPECT_EQ(mandel.Y2(), forward.y2);

    // A right click during the drag cancels it; the left release does nothing.
    mandel.Reset();
    QSignalSpy recalculated(&mandel, &TMandel::Recalculated);
    QTest::mousePress(&mandel, Qt::LeftButton, {}, {40, 50});
    QTest::mousePress(&mandel, Qt::RightButton, {}, {100, 100});
    EXPECT_FALSE(mandel.Dragging());
    QTest::mouseRelease(&mandel, Qt::LeftButton, {}, {200, 150});
    EXPECT_TRUE(DefaultView(mandel));
    EXPECT_EQ(recalculated.count(), 0);

    // A click without moving: one point, one colour, until Reset.
    QTest::mouseClick(&mandel, Qt::LeftButton, {}, {100, 80});
    EXPECT_EQ(mandel.X1(), mandel.X2());
    EXPECT_EQ(mandel.Y1(), mandel.Y2());
    const std::uint8_t first = mandel.Picture().Pixels()[0];
    for (std::size_t i = 0; i < mandel.Picture().ImageSize(); ++i)
        ASSERT_EQ(mandel.Picture().Pixels()[i], first);
}

TEST(MandelPannel, RefusedPriorityStillCalculates)
{
    TMandel mandel;
    mandel.SetPriority([](int&) { return false; },
                       [](int) { ADD_FAILURE() << "restored a refused priority"; });
    QSignalSpy recalculated(&mandel, &TMandel::Recalculated);
    mandel.Zoom(2);
    EXPECT_EQ(recalculated.count(), 1);
    EXPECT_EQ(mandel.Picture().Pixel(160, 100), 110); // the centre (-0.5, 0) is inside
}

TEST(MandelPannel, PictureFollowsTheControlsSizeInWholeWords)
{
    TMandel mandel;
    mandel.resize(322, 200);
    mandel.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(mandel.Picture().Width(), 320);
    mandel.resize(9, 200); // too small: not calculated, no error
    QCoreApplication::processEvents();
    EXPECT_EQ(mandel.Picture().Width(), 8);
}

TEST(EasterEgg, PicturesAsShownAndTheTorusTurnsOnlyWhileShown)
{
    TForm8 window;
    EXPECT_EQ(window.windowTitle(), "Easter Egg");
    EXPECT_EQ(window.size(), QSize(560, 237));
    EXPECT_FALSE(window.Turning());

    window.MandelPannel1->Mandel->Zoom(2);
    window.show();
    EXPECT_TRUE(window.Turning());
    EXPECT_EQ(window.Torus().Angle(0), 0);
    // Frames come whenever the event loop is idle; wait for a few.
    QDeadlineTimer patience(std::chrono::seconds(30));
    while (window.Torus().Angle(0) < 0.1L && !patience.hasExpired())
        QTest::qWait(10);
    EXPECT_GT(window.Torus().Angle(0), 0.05L);

    // The pictures as the user sees them: the Mandelbrot picture upright (its
    // centre, (-0.5, 0), inside the set, red 250; the top row far out), the
    // torus on white.
    const QImage shown = window.grab().toImage();
    const QPoint mandelAt = window.MandelPannel1->Mandel->mapTo(&window, QPoint(0, 0));
    EXPECT_EQ(shown.pixel(mandelAt + QPoint(160, 99)), qRgb(250, 0, 0));
    EXPECT_NE(shown.pixel(mandelAt + QPoint(0, 0)), qRgb(250, 0, 0));
    EXPECT_EQ(shown.pixel(TForm8::kTorusAt), qRgb(255, 255, 255));
    int shaded = 0;
    for (int y = 0; y < TTorus::kPictureSize; ++y)
        for (int x = 0; x < TTorus::kPictureSize; ++x)
            shaded += qRed(shown.pixel(TForm8::kTorusAt + QPoint(x, y))) !=
                      qGreen(shown.pixel(TForm8::kTorusAt + QPoint(x, y)));
    EXPECT_GT(shaded, 2000); // shades of red

    // No faster than the display: never more frames than its refreshes.
    EXPECT_GE(window.FrameInterval(), static_cast<int>(1000 / window.screen()->refreshRate()));
    const long double before = window.Torus().Angle(0);
    QElapsedTimer watch;
    watch.start();
    QTest::qWait(300);
    const double frames = static_cast<double>((window.Torus().Angle(0) - before) / 0.02L);
    EXPECT_LE(frames, static_cast<double>(watch.elapsed()) / window.FrameInterval() + 2);

    window.hide();
    EXPECT_FALSE(window.Turning());
    const long double stopped = window.Torus().Angle(0);
    QTest::qWait(30);
    EXPECT_EQ(window.Torus().Angle(0), stopped);

    // Reopened: the torus starts again from angle 0, the view stays.
    window.show();
    EXPECT_EQ(window.Torus().Angle(0), 0);
    EXPECT_EQ(window.MandelPannel1->Mandel->X1(), -1.25);
    window.hide();
}
