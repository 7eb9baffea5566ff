#pragma once
// TForm5, the window "Screen capture": the device's screen picture framed with
// an adjustable black border and white gap, put on the clipboard at every
// redraw. The picture comes from a bitmap file the connection has just
// fetched; the window asks for a new one through NewScreenRequested, which the
// main window runs as its screen-capture command.

#include <QImage>
#include <QMainWindow>
#include <QString>

#include <exception>
#include <functional>

class QAction;
class QActionGroup;
class QMenu;

// Image1: the picture, shown zoomed, and stretched to the client area when
// the user resizes the window (the picture itself keeps its size).
class TScreenImage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kLargestZoom = 3;

    explicit TScreenImage(QWidget* parent = nullptr);
    void SetPicture(const QImage& picture);
    const QImage& Picture() const { return picture_; }

    // The picture shows zoom (1 to kLargestZoom) times its size, in whole
    // pixels; it stays as it is, for the clipboard and files.
    void SetZoom(int zoom);
    int Zoom() const { return zoom_; }
    QSize ShownSize() const { return picture_.size() * zoom_; }
    // The size the window gave this area when it fitted itself to the
    // picture: there the picture shows at its zoomed size, centred (the area
    // may be wider, for the menu bar). At any other size the user has resized
    // the window, and the picture stretches to the area.
    void SetFittedSize(const QSize& size) { fittedSize_ = size; }
    // Where the picture is drawn.
    QRect PictureRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage picture_;
    int zoom_ = 1;
    QSize fittedSize_;
};

class TForm5 : public QMainWindow {
    Q_OBJECT
public:
    explicit TForm5(QWidget* parent = nullptr);

    // Remembers the file and runs Redraw. A file that cannot be shown raises a
    // TError; the window then keeps its previous picture.
    void ShowScreen(const QString& fileName);
    // Reads the file again, frames it, puts it on the clipboard and shows the
    // window (brought to the front when already shown).
    void Redraw();
    // Shows the picture zoom times its size (1 to 3) and fits the window to
    // it; the clipboard and Save As keep the picture as it is.
    void SetZoom(int zoom);
    int Zoom() const { return image_->Zoom(); }

    // The current picture on the clipboard, as PNG and BMP image data.
    void CopyPicture() const;
    // The framed picture to a file: BMP when the name ends in .bmp, PNG
    // otherwise. An existing file is replaced only by a complete picture.
    void SaveAs(const QString& fileName) const;

    // Where the errors of the window's own commands (a border change that
    // cannot read the file, a failed save) are shown; by default a message
    // box. The program gives its standard error display.
    void SetErrorDisplay(std::function<void(const std::exception&)> display)
    {
        errorDisplay_ = std::move(display);
    }

    int BorderWidth() const { return borderWidth_; }
    int BorderSpace() const { return borderSpace_; }
    bool BorderVisible() const;
    QString ScreenFileName() const { return screenFileName_; }
    const QImage& Picture() const { return image_->Picture(); }
    TScreenImage& Image() const { return *image_; }

    // The menu items by their names.
    QAction* Close1 = nullptr;
    QAction* NewScreen1 = nullptr;
    QAction* Copy1 = nullptr;
    QAction* SaveAs1 = nullptr;
    QMenu* Border1 = nullptr;
    QAction* Visible1 = nullptr;
    QMenu* Width1 = nullptr;
    QMenu* Space1 = nullptr;
    QMenu* View1 = nullptr;
    QAction* ZoomIn1 = nullptr;
    QAction* ZoomOut1 = nullptr;
    QAction* Zoom1x = nullptr;
    QAction* Zoom2x = nullptr;
    QAction* Zoom3x = nullptr;

signals:
    // "New Screen": the main window's screen-capture command, which calls
    // ShowScreen again when the capture succeeds.
    void NewScreenRequested();

private:
    QMenu* AddNumberMenu(QMenu* parent, const QString& title, void (TForm5::*choose)(int));
    void ChooseWidth(int width);
    void ChooseSpace(int space);
    void AskSaveAs();
    void CreateViewMenu();
    // The client area takes the zoomed picture's size, and at least the
    // width the menu bar needs to show all its commands.
    void FitToPicture();
    // Runs a command of the menu; its error goes to the error display, as it
    // must not travel through Qt's frames.
    void Run(const std::function<void()>& command);

    TScreenImage* image_;
    int borderWidth_ = 2;
    int borderSpace_ = 2;
    QString screenFileName_;
    std::function<void(const std::exception&)> errorDisplay_;
};

// The screen bitmap file as an image, or a TError that names the file and
// says what is wrong with it.
QImage LoadScreenBitmap(const QString& fileName);
