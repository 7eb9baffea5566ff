/*
 * Shows a Mandelbrot picture that can be zoomed with the mouse, in a panel with a timing line and
 * three buttons. Changes to the view go through Recalc, which redraws the bitmap, times the work,
 * announces the new text by signal and repaints. Mouse handling only records a rectangle until the
 * left button is released; then the view is changed and recalculated. The calculation runs in the
 * calling thread, so the window waits for it.
 */
#include "about/MandelWidget.h"

#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

#include <chrono>

namespace {

constexpr int kPictureWidth = 320;
constexpr int kPictureHeight = 200;

// The frequency of the clock the calculations are timed with, low 32 bits.
int ClockFrequency()
{
    using Period = std::chrono::steady_clock::period;
    // A nanosecond clock has the period 1/1000000000, which gives 1000000000 and fits in an int.
    return static_cast<int>(static_cast<std::uint32_t>(Period::den / Period::num));
}

} // namespace

TMandel::TMandel(QWidget* parent) : QWidget(parent), processeurSpd_(ClockFrequency())
{
    setAccessibleName("Mandelbrot set");
    setAccessibleDescription("Drag a rectangle with the left mouse button to zoom; the right button cancels");
    // The bitmap gets its size before the widget does, so a resize event for the same size finds
    // nothing to do. Reset then calculates the first picture.
    SizePicture(kPictureWidth, kPictureHeight);
    setGeometry(0, 0, kPictureWidth, kPictureHeight);
    SetMandelbrotPalette(picture_);
    Reset();
}

// Takes effect from the next calculation; the picture already drawn stays.
void TMandel::SetPriority(TTimeCriticalPriority::TRaise raise, TTimeCriticalPriority::TRestore restore)
{
    raise_ = raise;
    restore_ = restore;
}

// Each of the four corner setters calculates the whole picture at once, so moving all four costs
// four calculations, three of them on intermediate views.
void TMandel::SetX1(double value)
{
    view_.x1 = value;
    Recalc();
}

void TMandel::SetY1(double value)
{
    view_.y1 = value;
    Recalc();
}

void TMandel::SetX2(double value)
{
    view_.x2 = value;
    Recalc();
}

void TMandel::SetY2(double value)
{
    view_.y2 = value;
    Recalc();
}

// Drops a drag in progress as well, since its rectangle refers to the old view.
void TMandel::Reset()
{
    dragging_ = false;
    view_.Reset();
    dragStart_ = dragEnd_ = QPoint(-1, -1);
    Recalc();
}

void TMandel::Zoom(double factor)
{
    dragging_ = false;
    view_.Zoom(factor);
    Recalc();
}

void TMandel::Recalc()
{
    // For a tiny picture nothing is calculated or signalled, and the timing text keeps its last
    // value.
    if (picture_.Width() < 10 || picture_.Height() < 10)
        return;
    // Declared outside the block, which ends the priority guard's life before the text is made and
    // the signal is sent.
    std::chrono::steady_clock::duration took;
    {
        // A normal user may not raise the priority; the picture is then
        // calculated at normal priority.
        const TTimeCriticalPriority priority(raise_, restore_);
        const auto start = std::chrono::steady_clock::now();
        DrawMandelbrot(picture_, view_.x1, view_.y1, view_.x2, view_.y2);
        took = std::chrono::steady_clock::now() - start;
    }
    const double seconds = std::chrono::duration<double>(took).count();
    spdCalcul_ = QString::fromStdString(
        SpdCalculText(seconds, processeurSpd_, view_.IsDefault(), QLocale().decimalPoint().toStdString()));
    // Sent before the repaint, so listeners can already read the new text.
    emit Recalculated();
    repaint();
}

void TMandel::SizePicture(int width, int height)
{
    // A width of 323 becomes 320. With the width a multiple of 4, the bitmap accepts any height
    // that is not negative.
    picture_.SetWidth(width / 4 * 4); // rows without filler bytes
    picture_.SetHeight(height);
}

void TMandel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Compares the rounded width, so growing from 320 to 323 at the same height doesn't start a
    // calculation.
    if (width() / 4 * 4 == picture_.Width() && height() == picture_.Height())
        return;
    SizePicture(width(), height());
    Recalc();
}

void TMandel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter_.Draw(painter, 0, 0);
    // (-1, -1) means the mouse hasn't moved since the press, so a plain click shows no rectangle.
    if (dragging_ && dragEnd_ != QPoint(-1, -1)) {
        painter.setPen(Qt::black);
        painter.setBrush(Qt::NoBrush);
        // Normalized because a drag may run up or to the left.
        painter.drawRect(QRect(dragStart_, dragEnd_).normalized());
    }
    emit Painted();
}

void TMandel::mousePressEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    if (event->button() == Qt::LeftButton) {
        dragStart_ = at;
        dragEnd_ = QPoint(-1, -1);
        dragging_ = true;
    } else if (event->button() == Qt::RightButton) {
        dragging_ = false; // cancels the zoom and wipes its rectangle
        update();
    }
}

void TMandel::mouseMoveEvent(QMouseEvent* event)
{
    if (!dragging_)
        return;
    dragEnd_ = event->position().toPoint();
    update();
}

void TMandel::mouseReleaseEvent(QMouseEvent* event)
{
    // After the right button has cancelled the drag, releasing the left one changes nothing.
    if (!dragging_ || event->button() != Qt::LeftButton)
        return;
    dragging_ = false;
    dragEnd_ = event->position().toPoint();
    // The corners go in drag order, not normalized, with the bitmap's size as the scale; after a
    // plain click both are normally the same point.
    view_.DragZoom(dragStart_.x(), dragStart_.y(), dragEnd_.x(), dragEnd_.y(), picture_.Width(),
                   picture_.Height());
    Recalc();
}

TMandelPannel::TMandelPannel(QWidget* parent) : QFrame(parent)
{
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Raised);
    resize(322, 240);

    Timing = new QLabel(this);
    Timing->setGeometry(1, 225, 320, 13);
    Timing->setAlignment(Qt::AlignCenter);
    QFont smaller = font();
    smaller.setPixelSize(std::max(6, QFontInfo(font()).pixelSize() - 1));
    Timing->setFont(smaller);
    // The name is the text itself, so a screen reader reads the time.
    Timing->setAccessibleDescription("Calculation time");

    Mandel = new TMandel(this);
    Mandel->setGeometry(1, 1, 320, 200);
    connect(Mandel, &TMandel::Recalculated, Timing, [this] { Timing->setText(Mandel->SpdCalcul()); });
    // The first calculation ran in the constructor, before the connection existed, so its text is
    // fetched by hand.
    Timing->setText(Mandel->SpdCalcul());

    int index = 0;
    // The buttons stand 112 pixels apart, at x = 10, 122 and 234, and take their captions in the
    // same order.
    for (QPushButton** button : {&Button1, &Button2, &Button3}) {
        static const char* const captions[] = {"Reset", "Zoom", "About"};
        *button = new QPushButton(captions[index], this);
        (*button)->setGeometry(10 + 112 * index, 205, 75, 15);
        (*button)->setAutoDefault(false);
        connect(*button, &QPushButton::clicked, this, &TMandelPannel::ButtonClick);
        ++index;
    }
}

QString TMandelPannel::CreditText()
{
    const QStringList lines{
        "Mandelbrot explorer by the Linkbench team",
        " Drawing routine in 100% assembly.",
        "Written in C++ with Qt",
        "Contact: the Linkbench team",
        "Use Drag&drop to zoom",
    };
    return lines.join("\r\n");
}

void TMandelPannel::ButtonClick()
{
    // Any sender other than the first two buttons, or a direct call without one, shows the
    // credits.
    if (sender() == Button1)
        Mandel->Reset();
    else if (sender() == Button2)
        Mandel->Zoom(2.0);
    else
        QMessageBox::information(this, "About", CreditText());
}
