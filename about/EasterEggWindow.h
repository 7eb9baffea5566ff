#pragma once
// TForm8, the hidden window "Easter Egg": the Mandelbrot explorer on the left
// and a shaded torus on the right that turns, frame after frame, while the
// window is shown: one frame per refresh of the display at most, stopped while
// it is hidden.

#include "about/DIBPainter.h"
#include "about/Torus.h"

#include <QDialog>
#include <QTimer>

class TMandelPannel;

class TForm8 : public QDialog {
    Q_OBJECT
public:
    explicit TForm8(QWidget* parent = nullptr);

    TMandelPannel* MandelPannel1;

    const TTorus& Torus() const { return torus_; }
    bool Turning() const { return frames_.isActive(); }
    // The time between two frames while it turns, in milliseconds.
    int FrameInterval() const { return frames_.interval(); }
    // Where the torus picture is drawn.
    static constexpr QPoint kTorusAt{328, 8};

    // One frame: turn, shade and draw the torus at once.
    void TorusFrame();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    TTorus torus_;
    TDIB8Painter torusPainter_{torus_.Picture()};
    QTimer frames_;
};
