#include "about/DIBPainter.h"

#include <QPainter>

void TDIB8Painter::Bind()
{
    const bool moved =
        dib_.Pixels() != boundPixels_ || dib_.Width() != boundWidth_ || dib_.Height() != boundHeight_;
    if (moved) {
        boundPixels_ = dib_.Pixels();
        boundWidth_ = dib_.Width();
        boundHeight_ = dib_.Height();
        boundPalette_ = ~std::uint64_t{0};
        // The image only reads the buffer; it is built over writable memory so
        // that setting its colour table does not make it copy the pixels.
        image_ = boundWidth_ > 0 && boundHeight_ > 0
                     ? QImage(const_cast<uchar*>(boundPixels_), boundWidth_, boundHeight_, boundWidth_,
                              QImage::Format_Indexed8)
                     : QImage();
    }
    if (!image_.isNull() && dib_.PaletteGeneration() != boundPalette_) {
        boundPalette_ = dib_.PaletteGeneration();
        colours_.resize(256);
        for (int i = 0; i < 256; ++i)
            colours_[i] = 0xFF000000u | dib_.Color(i);
        image_.setColorTable(colours_);
    }
}

const QImage& TDIB8Painter::Image()
{
    Bind();
    return image_;
}

void TDIB8Painter::Draw(QPainter& painter, int x, int y)
{
    Bind();
    if (image_.isNull())
        return;
    painter.save();
    painter.translate(x, y + boundHeight_);
    painter.scale(1, -1);
    painter.drawImage(0, 0, image_);
    painter.restore();
}
