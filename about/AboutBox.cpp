/*
 * Builds a fixed-size modal box whose layout adapts to the desktop font. The constructor loads the
 * picture and address through the two free functions, fills the labels, then places them left to
 * right, each position derived from the measured width of its left neighbour. The window size
 * follows from the button, so the font and the label texts have to be set before any measuring
 * starts.
 */
#include "about/AboutBox.h"

#include "about/Pictures.h"
#include "about/VersionLabel.h"
#include "about/ZyloUrlLabel.h"

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSvgRenderer>

// Drawn on the first call and kept for the rest of the run; later calls share the same image. The
// resources are loaded before the renderer opens the ":/about" path, and the black fill gives
// defined pixels wherever the drawing leaves gaps.
QImage ProductPicture()
{
    static const QImage picture = [] {
        LoadAboutPictures();
        QImage image(320, 200, QImage::Format_RGB888);
        image.fill(Qt::black);
        QPainter painter(&image);
        QSvgRenderer(QStringLiteral(":/about/product.svg")).render(&painter);
        return image;
    }();
    return picture;
}

QString ProductSiteAddress()
{
    return QStringLiteral(LINKBENCH_SITE_ADDRESS);
}

namespace {

// The box's small font: the desktop's family at the designed 11-pixel height.
QFont DesignFont(const QFont& base)
{
    QFont font = base;
    font.setPixelSize(11);
    return font;
}

} // namespace

TForm3::TForm3(QWidget* parent)
    : QDialog(parent), Image1(new QLabel(this)), VersionLabel1(new TVersionLabel(this)),
      ZyloUrlLabel1(new TZyloUrlLabel(this)), Button1(new QPushButton("Close", this))
{
    setObjectName("Form3");
    setWindowTitle("Tessel Linkbench");
    // Set before the measuring below, because fontMetrics() answers for the dialog's current font.
    setFont(DesignFont(font()));

    Image1->setPixmap(QPixmap::fromImage(ProductPicture()));
    Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Image1->setGeometry(0, 0, 329, 209);
    Image1->setAccessibleName("Orvane Tessel Linkbench");

    VersionLabel1->SetCaption(" ");
    ZyloUrlLabel1->setText("Tessel web site");
    ZyloUrlLabel1->SetURL(ProductSiteAddress());
    ZyloUrlLabel1->setToolTip(ZyloUrlLabel1->ComposedAddress());

    // The designed places, widened where this desktop's font needs more room.
    const int lineHeight = std::max(13, fontMetrics().height());
    // With a small font the minimums give the designed layout: version 145 wide, link at 152 with
    // width 82, so its right edge is 233 and the button starts at 240.
    const int versionWidth = std::max(145, fontMetrics().horizontalAdvance(VersionLabel1->text()) + 2);
    VersionLabel1->setGeometry(0, 216, versionWidth, lineHeight);
    const int urlLeft = versionWidth + 7;
    ZyloUrlLabel1->setGeometry(urlLeft, 216, std::max(82, ZyloUrlLabel1->sizeHint().width()), lineHeight);
    const int buttonLeft = std::max(240, ZyloUrlLabel1->geometry().right() + 7);
    Button1->setGeometry(buttonLeft, 208, 75, std::max(25, Button1->sizeHint().height()));
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);

    // QRect's right() and bottom() are the last pixel inside, one less than position plus size. A
    // button at 240, 75 wide, ends at 314, giving width 326; from 208, 25 high, it ends at 232,
    // giving height 237.
    setFixedSize(std::max(326, Button1->geometry().right() + 12),
                 std::max(237, Button1->geometry().bottom() + 5));
    if (const QScreen* display = screen())
        move(display->availableGeometry().center() - rect().center());
    setTabOrder(Button1, ZyloUrlLabel1);
    Button1->setFocus();
}
