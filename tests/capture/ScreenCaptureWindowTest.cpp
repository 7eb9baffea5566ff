// The screen capture window: the framed picture's geometry and pixels for
// each border setting, the ticks, the clipboard after every change, and the
// bitmap files it refuses without losing what it shows.

#include "capture/ScreenCaptureWindow.h"
#include "platform/Error.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// All four colours are opaque, as pixel() reports for an RGB32 image, so they compare equal
// without masking the alpha.
constexpr QRgb kScreenColour = 0xFF336699;
constexpr QRgb kCornerColour = 0xFFCC0000;
constexpr QRgb kBlack = 0xFF000000;
constexpr QRgb kWhite = 0xFFFFFFFF;

// A device-like 8-bit screen bitmap: one colour, the top-left and
// bottom-right pixels marked.
QImage ScreenImage(int width, int height)
{
    // Pixels hold indexes into the colour table: 0 is the screen colour, 1 the corner colour. The
    // two marks let a test notice a picture that is shifted by a pixel or upside down, which one
    // plain colour would hide.
    QImage image(width, height, QImage::Format_Indexed8);
    image.setColorTable({kScreenColour, kCornerColour});
    image.fill(0);
    image.setPixel(0, 0, 1);
    image.setPixel(width - 1, height - 1, 1);
    return image;
}

class ScreenCaptureWindow : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        WriteScreen(160, 80);
    }

    // A failed ASSERT leaves only this function; the calling test carries on and reports the
    // failure along with its own.
    void WriteScreen(int width, int height) { ASSERT_TRUE(ScreenImage(width, height).save(file, "BMP")); }

    // Decodes what the clipboard holds under one MIME type. With no data, or none in that format,
    // the result is a null image, so a comparison fails instead of crashing.
    QImage ClipboardImage(const char* format) const
    {
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        return data ? QImage::fromData(data->data(format)) : QImage();
    }

    // Returns the values of all the ticked items, not just the first, so a menu with no tick or
    // with two fails the comparison with a single value.
    std::vector<int> Ticked(QMenu* menu) const
    {
        std::vector<int> ticked;
        for (QAction* item : menu->actions())
            if (item->isChecked())
                ticked.push_back(item->data().toInt());
        return ticked;
    }

    // The order matters: the file name is built from the folder, so the folder comes first, and
    // the window, declared last, is destroyed before the folder is removed.
    QTemporaryDir dir;
    QString file = dir.filePath("Bitmap.bmp");
    TForm5 window;
};

} // namespace

TEST_F(ScreenCaptureWindow, DefaultFrameGeometryAndPixels)
{
    window.ShowScreen(file);
    const QImage& picture = window.Picture();
    // 160 + 2 * (2 + 2) = 168 wide and 80 + 8 = 88 high: frame and gap of 2 pixels each, on every
    // side.
    ASSERT_EQ(picture.size(), QSize(168, 88));
    struct Case {
        int x, y;
        QRgb colour;
        const char* what;
    };
    // Across, the frame takes columns 0-1, the gap 2-3, the screen 4-163, the gap 164-165 and the
    // frame 166-167. Down, the screen takes rows 4-83. The points sit on both sides of these
    // edges, so an error of one pixel changes a colour.
    const Case cases[] = {
        {0, 0, kBlack, "frame, outer corner"},
        {1, 1, kBlack, "frame, inner corner"},
        {167, 87, kBlack, "frame, far corner"},
        {80, 1, kBlack, "frame, top edge"},
        {2, 2, kWhite, "gap"},
        {3, 40, kWhite, "gap, left side"},
        {165, 85, kWhite, "gap, far corner"},
        {4, 4, kCornerColour, "screen's top-left pixel"},
        {5, 4, kScreenColour, "screen"},
        {163, 83, kCornerColour, "screen's bottom-right pixel"},
        {164, 84, kWhite, "gap after the screen"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(picture.pixel(c.x, c.y), c.colour) << c.what;
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.windowTitle(), "Screen capture");
    EXPECT_EQ(window.ScreenFileName(), file);
    // QImage equality also compares the pixel format, so the picture is brought to the format the
    // decoded PNG has.
    EXPECT_EQ(ClipboardImage("image/png"), picture.convertToFormat(QImage::Format_RGB32));
}

TEST_F(ScreenCaptureWindow, EveryBorderSettingChangesPictureAndClipboard)
{
    window.ShowScreen(file);
    struct Step {
        const char* what;
        QAction* item;
        QSize size;
    };
    // The steps build on each other, and an item's place in its submenu is its value. Width 9 with
    // space 2 gives 160 + 2 * 11 = 182; space 0 then gives 160 + 18 = 178. A width chosen while
    // the border is hidden must be remembered: when it is visible again, 0 + 0 adds nothing, so
    // the size stays 160 x 80.
    const Step steps[] = {
        {"width 9 enlarges by 14", window.Width1->actions()[9], {182, 102}},
        {"space 0", window.Space1->actions()[0], {178, 98}},
        {"visible off: the screen alone", window.Visible1, {160, 80}},
        {"width 0 while hidden", window.Width1->actions()[0], {160, 80}},
        {"visible again", window.Visible1, {160, 80}},
        {"width 2", window.Width1->actions()[2], {164, 84}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // Emptied before each step, so a match afterwards proves that this step filled the
        // clipboard, even where the picture does not change.
        QGuiApplication::clipboard()->clear();
        step.item->trigger();
        EXPECT_EQ(window.Picture().size(), step.size);
        for (const char* format : {"image/png", "image/bmp"})
            EXPECT_EQ(ClipboardImage(format), window.Picture()) << format;
        // The image is offered directly as well as in the two encoded forms, and all three must
        // agree.
        EXPECT_EQ(qvariant_cast<QImage>(QGuiApplication::clipboard()->mimeData()->imageData()),
                  window.Picture());
    }
    EXPECT_EQ(Ticked(window.Width1), std::vector<int>{2});
    EXPECT_EQ(Ticked(window.Space1), std::vector<int>{0});
    EXPECT_EQ(window.BorderWidth(), 2);
    EXPECT_EQ(window.BorderSpace(), 0);
}

TEST_F(ScreenCaptureWindow, VisibleOffShowsTheScreenBitmapExactly)
{
    window.ShowScreen(file);
    window.Visible1->trigger();
    EXPECT_FALSE(window.BorderVisible());
    // Compares the whole image, so a leftover frame or gap pixel, or a changed colour, fails. The
    // indexed original is converted because the picture is RGB32.
    EXPECT_EQ(window.Picture(), ScreenImage(160, 80).convertToFormat(QImage::Format_RGB32));
}

TEST_F(ScreenCaptureWindow, OneTickPerSubmenu)
{
    // Both ticks are there before a picture has been shown, and they match the frame and gap a
    // first picture gets.
    EXPECT_EQ(Ticked(window.Width1), std::vector<int>{2});
    EXPECT_EQ(Ticked(window.Space1), std::vector<int>{2});
    window.ShowScreen(file);
    window.Width1->actions()[9]->trigger();
    window.Width1->actions()[9]->trigger(); // choosing it again keeps it ticked
    window.Space1->actions()[5]->trigger();
    EXPECT_EQ(Ticked(window.Width1), std::vector<int>{9});
    EXPECT_EQ(Ticked(window.Space1), std::vector<int>{5});
    EXPECT_EQ(window.BorderWidth(), 9);
    EXPECT_EQ(window.BorderSpace(), 5);
}

TEST_F(ScreenCaptureWindow, RedrawReadsTheFileAgain)
{
    window.ShowScreen(file);
    // Replaces the file under the same name without telling the window. Only a fresh read can give
    // the new size: 100 + 2 * (2 + 3) = 110 by 60 + 10 = 70.
    WriteScreen(100, 60);
    window.Space1->actions()[3]->trigger();
    EXPECT_EQ(window.Picture().size(), QSize(110, 70));
}

TEST_F(ScreenCaptureWindow, ClientAreaTakesThePictureAndStretchesWhenResized)
{
    window.ShowScreen(file);
    // Lets the pending layout and resize events run; before that the image area need not have its
    // final size.
    QCoreApplication::processEvents();
    EXPECT_EQ(window.Image().PictureRect().size(), QSize(168, 88));
    EXPECT_EQ(window.Image().height(), 88);

    // Only 88 is added to the height because the menu bar does not grow: the image area goes from
    // 88 to 176, twice its height.
    window.resize(window.width() * 2, window.height() + 88);
    QCoreApplication::processEvents();
    const QImage shown = window.Image().grab().toImage();
    EXPECT_EQ(window.Picture().size(), QSize(168, 88)); // the picture keeps its size
    // Stops before the pixels are sampled if the stretch did not happen. At twice the size the
    // 2-pixel frame covers 0-3, which makes (3, 3) its last pixel.
    ASSERT_GT(shown.width(), 300);
    EXPECT_EQ(shown.pixel(3, 3), kBlack); // the frame, twice as wide
    EXPECT_EQ(shown.pixel(shown.width() / 2, shown.height() / 2), kScreenColour);
}

// A bitmap the window cannot show is refused with its name and the reason;
// the window keeps its picture and the clipboard keeps what it held.
TEST_F(ScreenCaptureWindow, BrokenBitmapsAreRefusedAndNothingChanges)
{
    window.ShowScreen(file);
    const QImage before = window.Picture();
    QByteArray good;
    {
        QFile in(file);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        good = in.readAll();
    }
    // Overwrites bytes in place and keeps the file's length, so each patched case has a single
    // wrong header field and must be refused for that alone.
    const auto patched = [&](int at, QByteArray bytes) {
        QByteArray copy = good;
        copy.replace(at, bytes.size(), bytes);
        return copy;
    };
    struct Case {
        const char* what;
        QByteArray bytes;
        const char* reason;
    };
    // BMP header fields are little-endian: the pixel data's offset at 10, width at 18, height at
    // 22, bits a pixel at 28. The patches give a width of 2147483647, then -2147483648, a height
    // of 65536, a depth of 7 and an offset of 1048576, far past the end of this small file. The
    // explicit lengths are needed because a QByteArray built from a plain C string stops at the
    // first zero byte.
    const Case cases[] = {
        {"empty", QByteArray(), "it is not a bitmap"},
        {"a text", QByteArray("Error (device busy)"), "it is not a bitmap"},
        {"cut in its header", good.left(30), "it is truncated"},
        {"cut in its pixels", good.left(good.size() - 100), "it is truncated"},
        {"enormous width", patched(18, QByteArray("\xff\xff\xff\x7f", 4)), "impossible size"},
        {"negative width", patched(18, QByteArray("\x00\x00\x00\x80", 4)), "impossible size"},
        {"enormous height", patched(22, QByteArray("\x00\x00\x01\x00", 4)), "impossible size"},
        {"odd depth", patched(28, QByteArray("\x07\x00", 2)), "bits a pixel"},
        {"pixels beyond the end", patched(10, QByteArray("\x00\x00\x10\x00", 4)), "it is truncated"},
    };
    // A file of its own, so the good bitmap behind the shown picture stays as it was.
    const QString broken = dir.filePath("broken.bmp");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile out(broken);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(c.bytes);
        // Closing flushes the bytes to disk before the window reads them.
        out.close();
        // Set anew for each case, since an image placed on the clipboard would replace this text.
        QGuiApplication::clipboard()->setText("kept");
        try {
            window.ShowScreen(broken);
            // Reports the missing error without leaving the loop, so the remaining cases still
            // run.
            ADD_FAILURE() << "shown";
        } catch (const TError& error) {
            const QString message = error.what();
            EXPECT_TRUE(message.startsWith("Cannot show the screen picture " + broken + ": "))
                << error.what();
            EXPECT_TRUE(message.contains(c.reason)) << error.what();
        }
        EXPECT_EQ(window.Picture(), before);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), "kept");
    }
    EXPECT_THROW(window.ShowScreen(dir.filePath("missing.bmp")), TError);
    EXPECT_EQ(window.Picture(), before);
}

// A border change re-reads the file; when it has gone bad meanwhile, the
// error reaches the error display and the window keeps its picture.
TEST_F(ScreenCaptureWindow, BorderChangeOnABrokenFileIsShownAsAnError)
{
    window.ShowScreen(file);
    const QImage before = window.Picture();
    QStringList shown;
    // The error arrives here and not as an exception, because the menu command's trigger() is not
    // the place that catches it.
    window.SetErrorDisplay([&](const std::exception& error) { shown << error.what(); });
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Two bytes with the right signature still count as "not a bitmap", whereas the 30-byte piece
    // in the test above is "truncated".
    out.write("BM");
    out.close();
    window.Width1->actions()[5]->trigger();
    // Fatal, because the next line reads the first entry.
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0], "Cannot show the screen picture " + file + ": it is not a bitmap");
    EXPECT_EQ(window.Picture(), before);
}

TEST_F(ScreenCaptureWindow, NewScreenAsksTheMainWindow)
{
    // The window only emits the signal; with nothing but the spy connected, no capture takes
    // place.
    QSignalSpy asked(&window, &TForm5::NewScreenRequested);
    window.NewScreen1->trigger();
    EXPECT_EQ(asked.count(), 1);
}

TEST_F(ScreenCaptureWindow, SaveAsWritesPngOrBmpAndKeepsAFileOnFailure)
{
    window.ShowScreen(file);
    // The ending chooses the format whatever its case: "shot.BMP" becomes a bitmap, and a name
    // without an ending becomes a PNG.
    for (const char* name : {"shot.png", "shot.BMP", "shot"}) {
        const QString path = dir.filePath(name);
        window.SaveAs(path);
        QImage saved(path);
        EXPECT_EQ(saved.convertToFormat(QImage::Format_RGB32), window.Picture()) << name;
        QFile in(path);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        // The first two bytes show the real format, independent of the name: "BM" starts a bitmap,
        // 0x89 and "P" a PNG. Reading the image back would not tell them apart, as both keep the
        // pixels.
        EXPECT_EQ(in.read(2), QString(name).endsWith("BMP") ? "BM" : "\x89P") << name;
    }
    EXPECT_THROW(window.SaveAs(dir.filePath("no-such-folder/shot.png")), TError);
}

TEST_F(ScreenCaptureWindow, EveryCommandHasANameAndAKey)
{
    for (QAction* command : {window.Close1, window.NewScreen1, window.Copy1, window.SaveAs1}) {
        EXPECT_FALSE(command->text().isEmpty());
        EXPECT_FALSE(command->shortcut().isEmpty()) << command->text().toStdString();
    }
    EXPECT_EQ(window.Close1->text(), "Close");
    EXPECT_EQ(window.NewScreen1->text(), "New Screen");
    EXPECT_EQ(window.Copy1->text(), "Copy");
    EXPECT_EQ(window.Border1->title(), "Border");
    EXPECT_FALSE(window.Image().accessibleName().isEmpty());
}

// Every command on the menu bar shows at the window's natural size: none
// hides behind the bar's overflow arrow.
TEST_F(ScreenCaptureWindow, EveryCommandShowsAtTheNaturalSize)
{
    WriteScreen(240, 160);
    window.ShowScreen(file);
    QCoreApplication::processEvents();
    QMenuBar* bar = window.menuBar();
    for (QAction* command : bar->actions()) {
        const QRect at = bar->actionGeometry(command);
        // Both conditions count: an empty rectangle means the bar has no place for the item, and
        // one outside the bar's own rectangle cannot be seen.
        EXPECT_TRUE(!at.isEmpty() && bar->rect().contains(at)) << command->text().toStdString();
    }
    // The picture shows at its own size, centred under a bar wider than it.
    EXPECT_EQ(window.Image().PictureRect().size(), QSize(248, 168));
    EXPECT_EQ(window.Image().PictureRect().top(), 0);
}

TEST_F(ScreenCaptureWindow, ZoomShowsTheScreenLargerAndKeepsThePicture)
{
    window.ShowScreen(file);
    QCoreApplication::processEvents();
    // Kept as the reference: zooming must leave the clipboard's image as it is here.
    const QImage clipboard = ClipboardImage("image/png");
    ASSERT_EQ(clipboard.size(), QSize(168, 88));
    EXPECT_FALSE(window.ZoomOut1->isEnabled());

    struct Step {
        QAction* command;
        int zoom;
    };
    // Goes 1, 2, 3, 2, 1, 3, mixing relative steps with direct choices. It has to end at 3, since
    // the pixel checks after the loop measure at that zoom.
    for (const Step& step : {Step{window.ZoomIn1, 2}, Step{window.ZoomIn1, 3}, Step{window.ZoomOut1, 2},
                             Step{window.Zoom1x, 1}, Step{window.Zoom3x, 3}}) {
        step.command->trigger();
        QCoreApplication::processEvents();
        SCOPED_TRACE(step.zoom);
        EXPECT_EQ(window.Zoom(), step.zoom);
        EXPECT_EQ(window.Image().PictureRect().size(), QSize(168, 88) * step.zoom);
        EXPECT_EQ(window.Image().height(), 88 * step.zoom);
        int ticked = 0;
        for (QAction* item : {window.Zoom1x, window.Zoom2x, window.Zoom3x})
            ticked += item->isChecked() ? item->data().toInt() : 0;
        EXPECT_EQ(ticked, step.zoom);
        // Zoom runs from 1 to 3, and the command that would leave this range is disabled at each
        // end.
        EXPECT_EQ(window.ZoomIn1->isEnabled(), step.zoom < 3);
        EXPECT_EQ(window.ZoomOut1->isEnabled(), step.zoom > 1);
        // The clipboard and the picture stay at the screen's own size.
        EXPECT_EQ(window.Picture().size(), QSize(168, 88));
        EXPECT_EQ(ClipboardImage("image/png"), clipboard);
    }

    // Whole pixels: at 3x each screen pixel is a 3 x 3 square.
    const QImage shown = window.Image().grab().toImage();
    // The picture can be centred in a wider image area, so the points are measured from its own
    // corner.
    const QPoint at = window.Image().PictureRect().topLeft();
    // The screen's first pixel lies at (4, 4) in the picture, behind frame and gap, so at 3x it
    // covers 12-14 both ways. Offset 15 already belongs to its unmarked neighbour; smooth scaling
    // would blend the colours at this edge.
    EXPECT_EQ(shown.pixel(at + QPoint(3 * 4, 3 * 4)), kCornerColour);
    EXPECT_EQ(shown.pixel(at + QPoint(3 * 4 + 2, 3 * 4 + 2)), kCornerColour);
    EXPECT_EQ(shown.pixel(at + QPoint(3 * 4 + 3, 3 * 4 + 3)), kScreenColour);

    // A border change keeps the zoom; Save As writes the picture at 1x.
    window.Width1->actions().at(9)->trigger();
    EXPECT_EQ(window.Zoom(), 3);
    // Width 9 with space 2 makes the picture 182 x 102, shown here at 546 x 306 but saved at 182 x
    // 102.
    EXPECT_EQ(window.Image().PictureRect().size(), window.Picture().size() * 3);
    window.SaveAs(dir.filePath("zoomed.png"));
    EXPECT_EQ(QImage(dir.filePath("zoomed.png")).size(), window.Picture().size());
}

TEST_F(ScreenCaptureWindow, ZoomKeys)
{
    window.ShowScreen(file);
    EXPECT_EQ(window.Zoom1x->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_0));
    EXPECT_TRUE(window.ZoomIn1->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_Plus)));
    // Plus shares a key with the equals sign on many keyboards, so zooming in also works without
    // Shift.
    EXPECT_TRUE(window.ZoomIn1->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_Equal)));
    EXPECT_EQ(window.ZoomOut1->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Minus));
    EXPECT_EQ(window.View1->title(), "&View");
    for (QAction* item : window.View1->actions())
        EXPECT_TRUE(item->isSeparator() || item->text().contains('&')) << item->text().toStdString();
}
