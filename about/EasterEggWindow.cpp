#include "about/EasterEggWindow.h"

#include "about/MandelWidget.h"

#include <QPainter>
#include <QScreen>

TForm8::TForm8(QWidget* parent) : QDialog(parent)
{
    setObjectName("Form8");
    setWindowTitle("Easter Egg");
    QFont design = font();
    design.setPixelSize(11);
    setFont(design);
    setFixedSize(560, 237);
    move(215, 139);
    MandelPannel1 = new TMandelPannel(this);
    MandelPannel1->move(0, 0);
    // The display is true colour (Qt draws nothing else), so the picture's
    // palette is its own.
    torus_.Picture().SyncSystemPalette(TDisplayPalette{});

    frames_.setTimerType(Qt::PreciseTimer);
    connect(&frames_, &QTimer::timeout, this, &TForm8::TorusFrame);
}

void TForm8::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    torus_.Restart();
    // Frames faster than the display shows them would only burn the CPU.
    frames_.start(FrameIntervalMs(screen()->refreshRate()));
}

void TForm8::hideEvent(QHideEvent* event)
{
    frames_.stop();
    QDialog::hideEvent(event);
}

void TForm8::TorusFrame()
{
    torus_.Transform();
    torus_.ClearPicture();
    torus_.Shade();
    repaint(QRect(kTorusAt, QSize(TTorus::kPictureSize, TTorus::kPictureSize)));
    torus_.Advance();
}

void TForm8::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    torusPainter_.Draw(painter, kTorusAt.x(), kTorusAt.y());
}
