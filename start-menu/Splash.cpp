/*
 * Lays out the menu window and turns its three buttons into actions. The constructor places
 * everything by absolute pixels and connects the buttons to their slots; the first two go through
 * RunInstaller to StartInstaller with different arguments, and the third ends the process. When
 * the installer cannot be started, a message box says why and the menu stays open.
 */
#include "start-menu/Splash.h"

#include "platform/Version.h"
#include "start-menu/Installer.h"
#include "start-menu/Pictures.h"

#include <QApplication>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QToolButton>

#include <cstdlib>

namespace StartMenu {
namespace {

// Without Arial a wider face stands in; the title then shrinks to stay whole.
QFont FitToWidth(QFont font, const QString& text, int width)
{
    // Goes down a pixel at a time and stops at 12, so a very wide face can still leave the text
    // cut.
    while (font.pixelSize() > 12 && QFontMetrics(font).horizontalAdvance(text) > width)
        font.setPixelSize(font.pixelSize() - 1);
    return font;
}

} // namespace

TForm1::TForm1(QWidget* parent)
    : QWidget(parent,
              // A title bar without buttons or system menu: Exit is the way out.
              Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setWindowTitle(QStringLiteral("Orvane Tessel Linkbench %1.%2")
                       .arg(LinkbenchVersion::kMajor)
                       .arg(LinkbenchVersion::kMinor));
    // Fixed, because the children have absolute places and no layout would move them.
    setFixedSize(545, 386);
    setAccessibleName(windowTitle());
    ProgramFolder = QCoreApplication::applicationDirPath();

    // The desktop's menu colour as the background.
    QPalette background = palette();
    background.setColor(QPalette::Window, QApplication::palette("QMenu").color(QPalette::Window));
    setPalette(background);
    setAutoFillBackground(true);

    Panel1 = new QFrame(this);
    Panel1->setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
    Panel1->setGeometry(0, 0, 201, height());

    // The device picture is larger than the panel: only its top-left part shows.
    Image2 = new QLabel(Panel1);
    // Leaves the panel's 2-pixel frame in sight on each side: 201 - 4 = 197 and 386 - 4 = 382.
    Image2->setGeometry(2, 2, 197, 382);
    Image2->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Image2->setPixmap(DevicePicture());
    Image2->setAccessibleName(QStringLiteral("Orvane Tessel"));

    Label1 = new QLabel(QStringLiteral("Orvane Tessel Linkbench"), this);
    Label1->setGeometry(208, 8, 326, 29);
    QFont title(QStringLiteral("Arial"));
    title.setStyleHint(QFont::SansSerif);
    title.setPixelSize(24);
    title.setBold(true);
    // Measures against the label's width, so the geometry must be set first.
    Label1->setFont(FitToWidth(title, Label1->text(), Label1->width()));

    // Made before the buttons it surrounds: later siblings lie on top and so get the clicks.
    Bevel1 = new QFrame(this);
    Bevel1->setFrameStyle(QFrame::Box | QFrame::Sunken);
    Bevel1->setGeometry(224, 56, 273, 249);

    // The buttons are 73 high and start 78 apart, which leaves gaps of 5 pixels.
    SpeedButton1 = AddSpeedButton(QStringLiteral("Install"), InstallPicture(), {232, 64});
    SpeedButton2 = AddSpeedButton(QStringLiteral("Uninstall"), UninstallPicture(), {232, 142});
    SpeedButton3 = AddSpeedButton(QStringLiteral("Exit"), ExitPicture(), {232, 220});
    connect(SpeedButton1, &QToolButton::clicked, this, &TForm1::SpeedButton1Click);
    connect(SpeedButton2, &QToolButton::clicked, this, &TForm1::SpeedButton2Click);
    connect(SpeedButton3, &QToolButton::clicked, this, &TForm1::SpeedButton3Click);

    Image1 = new QLabel(this);
    // Ends at the window's right edge, 448 + 97 = 545; the 100 x 75 picture loses its last 3
    // columns and 2 rows.
    Image1->setGeometry(448, 312, 97, 73);
    Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Image1->setPixmap(LogoPicture());
    Image1->setAccessibleName(QStringLiteral("Orvane"));

    CentreOnDesktop();
}

QToolButton* TForm1::AddSpeedButton(const QString& name, const QPixmap& picture, QPoint at)
{
    auto* button = new QToolButton(this);
    button->setGeometry(at.x(), at.y(), 97, 73);
    button->setAutoRaise(true);
    button->setIcon(QIcon(picture));
    // Without this the style's default icon size would shrink the picture.
    button->setIconSize(picture.size());
    button->setCursor(Qt::PointingHandCursor);
    button->setAccessibleName(name);
    button->setToolTip(name);
    // Reachable by Tab and Space as well as by the mouse.
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

void TForm1::CentreOnDesktop()
{
    // With no screen the placement is left to the window system.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

void TForm1::RunInstaller(const QStringList& arguments)
{
    // Other exceptions raised by a click pass on to TStartApplication::notify, which shows them
    // and ends the menu.
    try {
        StartInstaller(ProgramFolder, arguments);
    } catch (const TInstallerError& error) {
        QMessageBox::warning(this, windowTitle(), QString::fromStdString(error.what()));
    }
}

void TForm1::SpeedButton1Click()
{
    RunInstaller({});
}

void TForm1::SpeedButton2Click()
{
    RunInstaller({QString::fromLatin1(kUninstallArgument)});
}

// Runs no destructors or exit handlers, and RunStartMenu does not get to return.
void TForm1::SpeedButton3Click()
{
    // At once, without closing the window; an installer started keeps running.
    std::_Exit(0);
}

} // namespace StartMenu
