/*
 * Shows a bitmap file of the device's screen in a window, with an optional border around it, and
 * copies or saves the framed picture. ShowScreen keeps the file name and Redraw does the work: it
 * checks and loads the file, composes the picture, hands it to the TScreenImage, fits the window
 * and fills the clipboard. A border command runs Redraw again, so the file must stay readable
 * while the window is in use; zooming leaves the composed picture alone and needs no reload.
 * Failures travel as exceptions: Run catches them for the menu commands it wraps, while a direct
 * caller of ShowScreen gets them itself.
 */
#include "capture/ScreenCaptureWindow.h"

#include "app/ScreenBitmap.h"
#include "platform/Error.h"

#include <QActionGroup>
#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>

TScreenImage::TScreenImage(QWidget* parent) : QWidget(parent)
{
    setAccessibleName("Screen picture");
    setMinimumSize(1, 1);
}

void TScreenImage::SetPicture(const QImage& picture)
{
    picture_ = picture;
    update();
}

void TScreenImage::SetZoom(int zoom)
{
    zoom_ = std::clamp(zoom, 1, kLargestZoom);
    update();
}

// While the widget has exactly the size FitToPicture gave it, the picture keeps its shown size, at
// the top and centred sideways: 200 pixels wide in a widget of 248, it starts at x = 24. At any
// other size, as after the user drags the window's edge, it is stretched over the whole widget.
QRect TScreenImage::PictureRect() const
{
    if (size() != fittedSize_)
        return rect();
    QRect shown(QPoint(), ShownSize());
    shown.moveCenter(rect().center());
    shown.moveTop(0);
    return shown;
}

void TScreenImage::paintEvent(QPaintEvent*)
{
    if (picture_.isNull())
        return;
    // Without smoothing: the device's pixels stay sharp squares.
    QPainter painter(this);
    painter.drawImage(PictureRect(), picture_);
}

namespace {

[[noreturn]] void Refuse(const QString& fileName, const QString& reason)
{
    throw TError(QString("Cannot show the screen picture %1: %2").arg(fileName, reason).toStdString());
}

} // namespace

// Throws a TError naming the file at each step that fails, so a returned image is never null. The
// peek leaves the read position at the start, which lets readAll still deliver the whole file.
QImage LoadScreenBitmap(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        Refuse(fileName, file.errorString());
    // Checked from its headers and size before anything large is read.
    const QByteArray head = file.peek(kScreenBitmapHead);
    try {
        ReadScreenBitmap(
            {reinterpret_cast<const std::uint8_t*>(head.constData()), static_cast<std::size_t>(head.size())},
            file.size());
    } catch (const TError& error) {
        // The check's own message becomes the reason, with the file's name put in front.
        Refuse(fileName, error.what());
    }
    const QByteArray bytes = file.readAll();
    // readAll cannot report a failure itself: it just returns fewer bytes, so the file's error
    // state is asked.
    if (file.error() != QFileDevice::NoError)
        Refuse(fileName, file.errorString());
    QImage image = QImage::fromData(bytes, "BMP");
    if (image.isNull())
        Refuse(fileName, "its picture cannot be read");
    return image;
}

TForm5::TForm5(QWidget* parent) : QMainWindow(parent), image_(new TScreenImage(this))
{
    setObjectName("Form5");
    setWindowTitle("Screen capture");
    setCentralWidget(image_);
    resize(248, 309);

    QMenuBar* bar = menuBar();
    Close1 = bar->addAction("Close", this, &QWidget::close);
    Close1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    NewScreen1 = bar->addAction("New Screen", this, &TForm5::NewScreenRequested);
    NewScreen1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    Copy1 = bar->addAction("Copy", this, [this] { CopyPicture(); });
    Copy1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    Border1 = bar->addMenu("Border");
    Visible1 = Border1->addAction("Visible");
    Visible1->setCheckable(true);
    Visible1->setChecked(true);
    // triggered comes from the user's choice and not from setChecked, so the tick set above does
    // not start a Redraw before there is a file.
    connect(Visible1, &QAction::triggered, this, [this] { Run([this] { Redraw(); }); });
    Width1 = AddNumberMenu(Border1, "Width", &TForm5::ChooseWidth);
    Space1 = AddNumberMenu(Border1, "Space", &TForm5::ChooseSpace);
    SaveAs1 = new QAction("Save &As…", this);
    connect(SaveAs1, &QAction::triggered, this, [this] { Run([this] { AskSaveAs(); }); });
    SaveAs1->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    // Inserted ahead of the Border menu, which therefore has to exist by now.
    bar->insertAction(Border1->menuAction(), SaveAs1);
    CreateViewMenu();
    // Each command is also reachable from the keyboard where the menu bar
    // is: these shortcuts work while the window has the focus.
    for (QAction* action : {Close1, NewScreen1, Copy1, SaveAs1})
        action->setShortcutContext(Qt::WindowShortcut);
}

void TForm5::CreateViewMenu()
{
    View1 = menuBar()->addMenu("&View");
    auto* sizes = new QActionGroup(View1);
    int zoom = 1;
    for (QAction** item : {&Zoom1x, &Zoom2x, &Zoom3x}) {
        *item = View1->addAction(QString("&%1×").arg(zoom));
        (*item)->setCheckable(true);
        (*item)->setChecked(zoom == 1);
        (*item)->setData(zoom);
        sizes->addAction(*item);
        // zoom is captured by value, since the loop goes on counting after the connection is made.
        connect(*item, &QAction::triggered, this, [this, zoom] { Run([this, zoom] { SetZoom(zoom); }); });
        ++zoom;
    }
    Zoom1x->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_0));
    View1->addSeparator();
    ZoomIn1 = View1->addAction("Zoom &In", this, [this] { Run([this] { SetZoom(Zoom() + 1); }); });
    ZoomIn1->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)});
    ZoomOut1 = View1->addAction("Zoom &Out", this, [this] { Run([this] { SetZoom(Zoom() - 1); }); });
    ZoomOut1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Minus));
    // Comes last because SetZoom touches all three size items and both step items.
    SetZoom(1);
}

// TScreenImage clamps the number, so the ticks and enabled states are set from what it kept:
// SetZoom(0) ends with 1× ticked and Zoom Out disabled. Without a picture the window keeps its
// size.
void TForm5::SetZoom(int zoom)
{
    image_->SetZoom(zoom);
    for (QAction* item : {Zoom1x, Zoom2x, Zoom3x})
        item->setChecked(item->data().toInt() == image_->Zoom());
    ZoomIn1->setEnabled(image_->Zoom() < TScreenImage::kLargestZoom);
    ZoomOut1->setEnabled(image_->Zoom() > 1);
    if (!Picture().isNull())
        FitToPicture();
}

void TForm5::FitToPicture()
{
    const QSize shown = image_->ShownSize();
    // The window is never narrower than its menu bar asks for; a smaller picture is centred in the
    // extra width.
    const int width = std::max(shown.width(), menuBar()->sizeHint().width());
    image_->SetFittedSize({width, shown.height()});
    resize(width, shown.height() + menuBar()->heightForWidth(width));
    // The resize may change nothing, so the repaint is asked for explicitly.
    image_->update();
}

QMenu* TForm5::AddNumberMenu(QMenu* parent, const QString& title, void (TForm5::*choose)(int))
{
    QMenu* menu = parent->addMenu(title);
    auto* group = new QActionGroup(menu); // one tick per submenu
    for (int tag = 0; tag <= 9; ++tag) {
        QAction* item = menu->addAction(QString::number(tag));
        item->setCheckable(true);
        // This only sets the tick and does not call choose, so borderWidth_ and borderSpace_ must
        // start at 2 to agree with it.
        item->setChecked(tag == 2);
        item->setData(tag);
        group->addAction(item);
        connect(item, &QAction::triggered, this,
                [this, choose, tag] { Run([this, choose, tag] { (this->*choose)(tag); }); });
    }
    return menu;
}

void TForm5::ChooseWidth(int width)
{
    borderWidth_ = width;
    Redraw();
}

void TForm5::ChooseSpace(int space)
{
    borderSpace_ = space;
    Redraw();
}

// Qt does not support exceptions thrown out of a slot, so they are stopped here and shown, by
// errorDisplay_ if set, otherwise in a message box.
void TForm5::Run(const std::function<void()>& command)
{
    try {
        command();
    } catch (const std::exception& error) {
        if (errorDisplay_)
            errorDisplay_(error);
        else
            QMessageBox::critical(this, QGuiApplication::applicationDisplayName(), error.what());
    }
}

bool TForm5::BorderVisible() const
{
    return Visible1->isChecked();
}

void TForm5::ShowScreen(const QString& fileName)
{
    screenFileName_ = fileName;
    Redraw();
}

void TForm5::Redraw()
{
    // With width 2 and space 2, a 240 x 320 screen gives a 248 x 328 picture with the screen at
    // (4, 4). With the border hidden both count as 0 and the picture is the size of the screen.
    const int b = BorderVisible() ? borderWidth_ : 0;
    const int s = BorderVisible() ? borderSpace_ : 0;
    // Loaded before anything is changed: if this throws, the previous picture stays on show and on
    // the clipboard.
    const QImage screen = LoadScreenBitmap(screenFileName_);
    const int width = screen.width() + 2 * s + 2 * b;
    const int height = screen.height() + 2 * s + 2 * b;

    QImage picture(width, height, QImage::Format_RGB32);
    {
        // A black frame BorderWidth pixels wide (from the setting, so that with
        // the border hidden the screen covers it), white inside it.
        QPainter painter(&picture);
        picture.fill(Qt::black);
        painter.fillRect(
            QRect(0, 0, width, height).adjusted(borderWidth_, borderWidth_, -borderWidth_, -borderWidth_),
            Qt::white);
        painter.drawImage(b + s, b + s, screen);
    }
    // The picture goes in before the fit, which takes its size from it.
    image_->SetPicture(picture);
    FitToPicture();
    CopyPicture();
    show();
    raise();
    activateWindow();
}

void TForm5::CopyPicture() const
{
    const QImage& picture = Picture();
    if (picture.isNull())
        return;
    // The clipboard takes ownership in setMimeData, so this is not deleted here. The picture is
    // offered as a Qt image and as encoded PNG and BMP, for programs that ask for one of those
    // types.
    auto* data = new QMimeData;
    data->setImageData(picture);
    for (const char* format : {"png", "bmp"}) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, format);
        data->setData(QString("image/") + format, bytes);
    }
    QGuiApplication::clipboard()->setMimeData(data);
}

// Only a name ending in .bmp, in any case, gets a bitmap; any other gets PNG data. QSaveFile
// replaces the target at commit, so a failure before that leaves an existing file as it was.
void TForm5::SaveAs(const QString& fileName) const
{
    const char* format = fileName.endsWith(".bmp", Qt::CaseInsensitive) ? "BMP" : "PNG";
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || !Picture().save(&file, format) || !file.commit())
        throw TError(QString("Cannot save the screen picture to %1: %2")
                         .arg(fileName, file.errorString())
                         .toStdString());
}

void TForm5::AskSaveAs()
{
    if (Picture().isNull())
        return;
    // The user's pictures folder first, then the folder last saved to.
    static QString lastFolder;
    QString folder = lastFolder;
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::homePath();
    QFileDialog dialog(this, "Save As", folder);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters({"PNG picture (*.png)", "Bitmap (*.bmp)"});
    dialog.setDefaultSuffix("png");
    dialog.selectFile("Screen.png");
    // The default suffix is added to a name typed without one, so it has to follow the chosen
    // filter; SaveAs then picks the format from that ending.
    connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString& filter) {
        dialog.setDefaultSuffix(filter.contains("bmp") ? "bmp" : "png");
    });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    // Remembered before saving, so the folder is offered again even if SaveAs throws.
    lastFolder = QFileInfo(dialog.selectedFiles().constFirst()).absolutePath();
    SaveAs(dialog.selectedFiles().constFirst());
}
