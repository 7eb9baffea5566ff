/*
 * Renders the hand once, on the first call, into a transparent 32 x 32 cursor that later calls
 * reuse.
 */
#include "about/HandCursor.h"

#include "about/Pictures.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

QCursor HandCursor()
{
    static const QCursor cursor = [] {
        LoadAboutPictures();
        QPixmap picture(32, 32);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        QSvgRenderer(QStringLiteral(":/about/hand.svg")).render(&painter);
        // Finishes the drawing before the cursor takes the picture.
        painter.end();
        return QCursor(picture, kHandHotSpot.x(), kHandHotSpot.y());
    }();
    return cursor;
}
