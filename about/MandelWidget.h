#pragma once
// The Mandelbrot explorer of the Easter egg: TMandel draws the set into an
// 8-bit picture, zooms into a rectangle dragged with the left button (the
// right button cancels the drag) and times every calculation; TMandelPannel
// holds it with its timing label and the "Reset", "Zoom" and "About" buttons.

#include "about/DIBPainter.h"
#include "about/Mandelbrot.h"

#include <QFrame>
#include <QPoint>
#include <QWidget>

class QLabel;
class QPushButton;

class TMandel : public QWidget {
    Q_OBJECT
public:
    explicit TMandel(QWidget* parent = nullptr);

    double X1() const { return view_.x1; }
    double Y1() const { return view_.y1; }
    double X2() const { return view_.x2; }
    double Y2() const { return view_.y2; }
    // Each bound, once stored, is calculated at once.
    void SetX1(double value);
    void SetY1(double value);
    void SetX2(double value);
    void SetY2(double value);
    const TMandelView& View() const { return view_; }

    // The counter frequency the cycles figure is scaled by.
    int ProcesseurSpd() const { return processeurSpd_; }
    // The timing text of the last calculation.
    QString SpdCalcul() const { return spdCalcul_; }
    bool Dragging() const { return dragging_; }

    void Reset();
    void Zoom(double factor);
    // Calculates the picture (at the highest priority the user may give),
    // times it, reports Recalculated and paints at once. A picture smaller
    // than 10 x 10 pixels is not calculated.
    void Recalc();

    const TDIB8& Picture() const { return picture_; }
    // How Recalc raises its priority; the thread's own by default.
    void SetPriority(TTimeCriticalPriority::TRaise raise, TTimeCriticalPriority::TRestore restore);

signals:
    void Recalculated(); // after every calculation
    void Painted();      // at the end of every paint

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void SizePicture(int width, int height);

    TMandelView view_;
    TDIB8 picture_;
    TDIB8Painter painter_{picture_};
    int processeurSpd_;
    QString spdCalcul_;
    bool dragging_ = false;
    QPoint dragStart_{-1, -1};
    QPoint dragEnd_{-1, -1};
    TTimeCriticalPriority::TRaise raise_ = &TTimeCriticalPriority::RaiseThreadPriority;
    TTimeCriticalPriority::TRestore restore_ = &TTimeCriticalPriority::RestoreThreadPriority;
};

class TMandelPannel : public QFrame {
    Q_OBJECT
public:
    explicit TMandelPannel(QWidget* parent = nullptr);

    TMandel* Mandel;
    QLabel* Timing;
    QPushButton* Button1; // "Reset"
    QPushButton* Button2; // "Zoom"
    QPushButton* Button3; // "About"

    // The credit lines of "About", one a line.
    static QString CreditText();

private:
    void ButtonClick();
};
