// The About box and its link label, driven as a user would.

#include "about/AboutBox.h"
#include "about/AddressToCopy.h"
#include "about/VersionLabel.h"
#include "about/VersionText.h"
#include "about/ZyloUrlLabel.h"
#include "tests/about/ModalHelper.h"

#include <QAccessible>
#include <QClipboard>
#include <QEnterEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Drives the About box and its link label with synthetic clicks, keys and enter or leave events,
// then checks what a user would see, open or copy. The link tests go through RecordedLabel, whose
// opener stores each program and address and reports success only for the listed programs, so they
// compare a list of calls. A message box blocks its caller, so its answer is queued with
// AnswerNextModal before the call that shows it. The clipboard is shared by the whole process, so
// a test that must tell a copy from no copy first puts a known text there.
struct OpenCall {
    QString program, address;
    bool operator==(const OpenCall&) const = default;
};

// A label whose openers are recorded; the programs in started succeed.
struct RecordedLabel {
    // The default list holds one empty string, the program name of the first attempt, so that
    // attempt succeeds and no browser is tried by name. An empty list {} makes every attempt fail.
    explicit RecordedLabel(TLabelType type, QStringList started = {""})
    {
        label.setText("Caption text");
        label.SetLabelType(type);
        // The lambda keeps this, so the object has to stay where it was built for as long as the
        // label can call its opener.
        label.SetOpener([this, started](const QString& program, const QString& address) {
            calls.push_back({program, address});
            return started.contains(program);
        });
        // The fixed size guarantees that the clicks at (5, 5) land inside the label.
        label.resize(120, 20);
        label.show();
    }
    TZyloUrlLabel label;
    std::vector<OpenCall> calls;
};

// Sends the enter or leave event straight to the widget, so the result does not depend on where
// the real pointer is.
void Hover(QWidget& widget, bool enter)
{
    if (enter) {
        QEnterEvent event(QPointF(5, 5), QPointF(5, 5), widget.mapToGlobal(QPointF(5, 5)));
        QApplication::sendEvent(&widget, &event);
    } else {
        QEvent event(QEvent::Leave);
        QApplication::sendEvent(&widget, &event);
    }
}

} // namespace

TEST(AboutBox, ShowsPictureVersionSiteAndCloses)
{
    TForm3 box;
    EXPECT_EQ(box.windowTitle(), "Tessel Linkbench");
    EXPECT_EQ(ProductPicture().size(), QSize(320, 200));
    EXPECT_EQ(ProductPicture().format(), QImage::Format_RGB888);
    EXPECT_NE(ProductPicture().pixel(0, 0), qRgb(0, 0, 0)); // drawn from the resources
    // (12, 1) is also the hot spot checked below: the point that does the clicking has to be a
    // visible pixel of the cursor.
    EXPECT_GT(qAlpha(box.ZyloUrlLabel1->cursor().pixmap().toImage().pixel(12, 1)), 0); // the fingertip
    EXPECT_EQ(box.Image1->pixmap().size(), QSize(320, 200));
    EXPECT_EQ(box.VersionLabel1->text(), " " + QString::fromStdString(VersionText()));
    EXPECT_TRUE(box.VersionLabel1->text().startsWith(" Version ") || box.VersionLabel1->text() == " -.-.-.-");
    EXPECT_EQ(box.ZyloUrlLabel1->text(), "Tessel web site");
    // The caption is "Tessel web site", so this also shows that a set URL takes precedence over
    // the caption when the address is composed.
    EXPECT_EQ(box.ZyloUrlLabel1->ComposedAddress(), "http://" + ProductSiteAddress());
    EXPECT_TRUE(ProductSiteAddress().endsWith(".example"));
    EXPECT_EQ(box.ZyloUrlLabel1->cursor().shape(), Qt::BitmapCursor);
    EXPECT_EQ(box.ZyloUrlLabel1->cursor().hotSpot(), QPoint(12, 1));

    // Every control is named and the controls one acts on take the focus.
    for (QWidget* control :
         std::initializer_list<QWidget*>{box.Image1, box.VersionLabel1, box.ZyloUrlLabel1, box.Button1})
        EXPECT_FALSE(
            QAccessible::queryAccessibleInterface(control)->text(QAccessible::Name).trimmed().isEmpty())
            << control->metaObject()->className();
    EXPECT_NE(box.ZyloUrlLabel1->focusPolicy(), Qt::NoFocus);

    // "Close" ends the modal loop with OK; so does Enter, Close being the default.
    QTimer::singleShot(0, box.Button1, &QPushButton::click);
    // exec() blocks until the dialog closes, so the click is queued first; the zero timer fires
    // once the modal loop is running.
    EXPECT_EQ(box.exec(), QDialog::Accepted);
    // The key goes to the dialog and not to the button, so it is the default-button handling that
    // closes it.
    QTimer::singleShot(0, &box, [&box] { QTest::keyClick(&box, Qt::Key_Return); });
    EXPECT_EQ(box.exec(), QDialog::Accepted);
}

TEST(VersionLabel, CaptionThenTheVersionLine)
{
    TVersionLabel label;
    // The caption is only the prefix: Caption() gives back what was set, while text() has the
    // version line appended.
    label.SetCaption(" ");
    EXPECT_EQ(label.Caption(), " ");
    EXPECT_EQ(label.text(), " " + QString::fromStdString(VersionText()));
}

TEST(ZyloUrlLabel, ClickOpensTheComposedAddress)
{
    struct Case {
        TLabelType type;
        QString url, subject, address;
    };
    // With an empty url the caption serves as the address, as the first two rows show. The mail
    // address keeps "?subject=" even when the subject is empty.
    const Case cases[] = {
        {TLabelType::hmHTTP, "", "", "http://Caption text"},
        {TLabelType::hmCUSTOM, "", "", "Caption text"},
        {TLabelType::hmMAIL, "team@site.example", "", "mailto:team@site.example?subject="},
        {TLabelType::hmNews, "news.site.example", "", "news://news.site.example"},
    };
    for (const Case& c : cases) {
        // A new label for each case, so calls starts empty and the comparison below covers this
        // click alone.
        RecordedLabel recorded(c.type);
        recorded.label.SetURL(c.url);
        recorded.label.SetMailSubject(c.subject);
        QSignalSpy clicked(&recorded.label, &TZyloUrlLabel::clicked);
        QTest::mouseClick(&recorded.label, Qt::LeftButton, {}, QPoint(5, 5));
        EXPECT_EQ(clicked.count(), 1);
        EXPECT_EQ(recorded.calls, (std::vector<OpenCall>{{"", c.address}}));
    }
    // The keyboard's way.
    RecordedLabel keyboard(TLabelType::hmHTTP);
    QTest::keyClick(&keyboard.label, Qt::Key_Return);
    EXPECT_EQ(keyboard.calls.size(), 1u);
}

TEST(ZyloUrlLabel, WebAddressFallsBackToTheBrowsersThenSaysSo)
{
    // Only the last of the three attempts succeeds, so the list shows the whole order: the empty
    // program first, then the two browsers by name, each given the same address.
    RecordedLabel found(TLabelType::hmHTTP, {"sensible-browser"});
    found.label.OpenAddress("http://site.example");
    EXPECT_EQ(found.calls, (std::vector<OpenCall>{{"", "http://site.example"},
                                                  {"x-www-browser", "http://site.example"},
                                                  {"sensible-browser", "http://site.example"}}));

    // None opens: the message names the address and copies it on request.
    RecordedLabel none(TLabelType::hmHTTP, {});
    QString message, shownAddress, copyName;
    QApplication::clipboard()->setText("before");
    // The lambda runs while OpenAddress is still blocked in the message box, and hands its
    // findings out through the captured strings, which are checked after the call returns.
    AnswerNextModal([&](QWidget& modal) {
        auto* box = qobject_cast<QMessageBox*>(&modal);
        // With another kind of window the strings stay empty and the comparisons below fail.
        if (!box)
            return;
        message = box->text();
        shownAddress = box->informativeText();
        if (QPushButton* copy = CopyButtonOf(*box)) {
            copyName = QAccessible::queryAccessibleInterface(copy)->text(QAccessible::Name);
            // Being the default button, it lets Enter alone copy the address.
            EXPECT_EQ(box->defaultButton(), copy);
            copy->click();
        }
    });
    none.label.OpenAddress("http://site.example");
    EXPECT_EQ(message, "Sorry your browser could not be found");
    EXPECT_EQ(shownAddress, "http://site.example");
    EXPECT_EQ(copyName, "Copy address");
    EXPECT_EQ(QApplication::clipboard()->text(), "http://site.example");
    // The message comes only after all three attempts have failed.
    EXPECT_EQ(none.calls.size(), 3u);

    // Closed without copying: the clipboard keeps what it held.
    QApplication::clipboard()->setText("before");
    AnswerNextModal([](QWidget&) {});
    none.label.OpenAddress("http://site.example");
    EXPECT_EQ(QApplication::clipboard()->text(), "before");

    // Other kinds: one try through the desktop, a failure not reported.
    RecordedLabel mail(TLabelType::hmMAIL, {});
    mail.label.OpenAddress("mailto:x@site.example?subject=");
    EXPECT_EQ(mail.calls.size(), 1u);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(ZyloUrlLabel, PopupOnlyForWebMailAndNewsAndCopiesTheBareAddress)
{
    struct Case {
        TLabelType type;
        bool popup;
    };
    for (const Case& c :
         {Case{TLabelType::hmHTTP, true}, Case{TLabelType::hmMAIL, true}, Case{TLabelType::hmNews, true},
          Case{TLabelType::hmFTP, false}, Case{TLabelType::hmCUSTOM, false}}) {
        RecordedLabel recorded(c.type);
        recorded.label.SetURL("www.site.example");
        QTest::mousePress(&recorded.label, Qt::RightButton, {}, QPoint(5, 5));
        // The popup opens on the press, so it is checked before the release.
        EXPECT_EQ(recorded.label.PopupMenu().isVisible(), c.popup) << int(c.type);
        QTest::mouseRelease(&recorded.label, Qt::RightButton, {}, QPoint(5, 5));
        // An assertion that stops the test, because constFirst() needs a list that is not empty.
        ASSERT_EQ(recorded.label.PopupMenu().actions().size(), 1);
        QAction* copy = recorded.label.PopupMenu().actions().constFirst();
        EXPECT_EQ(copy->text(), "&Copy");
        recorded.label.PopupMenu().close();
        // The action is triggered with the popup closed, so copying is also checked for the two
        // kinds that never show it.
        copy->trigger();
        EXPECT_EQ(QApplication::clipboard()->text(), "www.site.example");
        EXPECT_TRUE(recorded.calls.empty()); // a right click opens nothing
    }
    RecordedLabel caption(TLabelType::hmMAIL);
    // No URL was set, so the caption is copied, the same fallback as when opening.
    caption.label.CopyAddress();
    EXPECT_EQ(QApplication::clipboard()->text(), "Caption text");

    // The keyboard's way to the popup.
    RecordedLabel keyboard(TLabelType::hmHTTP);
    // The Keyboard reason takes the context-menu route, with no mouse button involved.
    QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, QPoint(2, 2),
                              keyboard.label.mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(&keyboard.label, &menuKey);
    EXPECT_TRUE(keyboard.label.PopupMenu().isVisible());
    // An open popup takes the input, so it is closed before another test runs.
    keyboard.label.PopupMenu().close();
}

TEST(ZyloUrlLabel, AllowDownMovesOnePixelOnTheLeftButtonOnly)
{
    // This kind has no popup, so the right button below can be tested for movement alone.
    RecordedLabel recorded(TLabelType::hmFTP);
    recorded.label.move(10, 20);
    recorded.label.SetAllowDown(true);
    QTest::mousePress(&recorded.label, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(recorded.label.y(), 21);
    EXPECT_EQ(recorded.label.TextColour(), QColor(Qt::red));
    QTest::mouseRelease(&recorded.label, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(recorded.label.y(), 20);
    // Without the hover effect the release itself restores the colour; with it, the colour waits
    // for the mouse to leave, as the next test shows.
    EXPECT_EQ(recorded.label.TextColour(), QColor(Qt::blue));
    QTest::mousePress(&recorded.label, Qt::RightButton, {}, QPoint(5, 5));
    EXPECT_EQ(recorded.label.y(), 20);
    QTest::mouseRelease(&recorded.label, Qt::RightButton, {}, QPoint(5, 5));
    // A release that undid a move never made would leave the label at 19.
    EXPECT_EQ(recorded.label.y(), 20);
}

TEST(ZyloUrlLabel, AppearanceRules)
{
    // One label goes through all the steps and keeps its state between them, so their order
    // matters. Each hover is ended by a leave before the next setting changes.
    RecordedLabel recorded(TLabelType::hmHTTP);
    TZyloUrlLabel& label = recorded.label;
    EXPECT_EQ(label.TextColour(), QColor(Qt::blue));
    EXPECT_TRUE(label.Underlined());

    Hover(label, true); // no hover effect yet
    EXPECT_EQ(label.TextColour(), QColor(Qt::blue));
    Hover(label, false);

    // The effect takes the underline away at rest and brings it back only under the mouse.
    label.SetEffect98(true);
    EXPECT_FALSE(label.Underlined());
    Hover(label, true);
    EXPECT_EQ(label.TextColour(), QColor(Qt::red));
    EXPECT_TRUE(label.Underlined());
    // The pressed colour stays after the release until the mouse leaves.
    QTest::mouseClick(&label, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(label.TextColour(), QColor(Qt::red));
    Hover(label, false);
    EXPECT_EQ(label.TextColour(), QColor(Qt::blue));
    EXPECT_FALSE(label.Underlined());

    // The custom kind: hovering changes the colour alone.
    label.SetLabelType(TLabelType::hmCUSTOM);
    EXPECT_FALSE(label.Underlined());
    Hover(label, true);
    EXPECT_EQ(label.TextColour(), QColor(Qt::red));
    EXPECT_FALSE(label.Underlined());
    Hover(label, false);
    EXPECT_EQ(label.TextColour(), QColor(Qt::blue));
    EXPECT_FALSE(label.Underlined());

    label.SetEffect98(false); // custom: no underline comes back
    EXPECT_FALSE(label.Underlined());
    label.SetLabelType(TLabelType::hmFTP); // a kind change without the effect: underline
    EXPECT_TRUE(label.Underlined());
    // The mouse is outside, so the new standard colour shows at once.
    label.SetURLColStd(Qt::darkGreen);
    EXPECT_EQ(label.TextColour(), QColor(Qt::darkGreen));
}
