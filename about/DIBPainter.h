#pragma once
// Shows a TDIB8 on a window: an indexed image laid over the bitmap's own
// pixel buffer, drawn upside down because the bitmap's row 0 is its bottom
// row. Nothing is copied or allocated per frame; the colour table is taken
// again only when the bitmap's palette changed.

#include "about/DIB.h"

#include <QImage>
#include <QList>

class QPainter;

class TDIB8Painter {
public:
    explicit TDIB8Painter(const TDIB8& dib) : dib_(dib) { }

    // The whole bitmap with its top-left corner at (x, y).
    void Draw(QPainter& painter, int x, int y);
    // The indexed image over the buffer (its first line is the bitmap's row 0).
    const QImage& Image();

private:
    void Bind();

    const TDIB8& dib_;
    QImage image_;
    QList<QRgb> colours_;
    const std::uint8_t* boundPixels_ = nullptr;
    int boundWidth_ = -1;
    int boundHeight_ = -1;
    std::uint64_t boundPalette_ = ~std::uint64_t{0};
};
