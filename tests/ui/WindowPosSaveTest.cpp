// The main window's layout kept in the user's settings (a temporary folder
// here: the test program points the settings there).

#include "ui/WindowPosSave.h"

#include <QFrame>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// Drives TWindowPosSave on forms that are never shown and checks both directions: what saving
// writes under Form1, and what restoring makes of values that are present, absent or not numbers.
// The helpers reach the same settings without going through the class, so a test can plant or
// inspect raw strings. Those settings outlast a single test, which is why the cleanup runs both
// before and after each one.
class WindowPosSaveTest : public ::testing::Test {
protected:
    void SetUp() override { Settings().remove(""); }
    void TearDown() override { Settings().remove(""); }

    static QSettings& Settings()
    {
        // Built on the first call, which comes after main has redirected the settings path; an
        // object at namespace scope would be constructed before main and miss the redirect.
        static QSettings settings(kSettingsOrganisation, kSettingsApplication);
        settings.sync();
        return settings;
    }
    static QString Value(const QString& name)
    {
        QSettings settings(kSettingsOrganisation, kSettingsApplication);
        return settings.value("Form1/" + name).toString();
    }
    static void Store(const QString& name, const QString& value)
    {
        QSettings settings(kSettingsOrganisation, kSettingsApplication);
        settings.setValue("Form1/" + name, value);
    }

    // A main window as designed: 398 x 332 at (40, 30), font height -11.
    static std::unique_ptr<QWidget> DesignedForm()
    {
        auto form = std::make_unique<QWidget>();
        form->setObjectName("Form1");
        form->setGeometry(40, 30, 398, 332);
        SetFontHeight(*form, -11);
        return form;
    }
};

TEST_F(WindowPosSaveTest, FirstRunKeepsTheDesignAndClosingLeavesTheSevenValues)
{
    auto form = DesignedForm();
    TWindowPosSave(*form).RestorePositions(true, true);
    EXPECT_EQ(form->geometry(), QRect(40, 30, 398, 332));
    EXPECT_EQ(FontHeight(*form), -11);

    form->setGeometry(120, 90, 640, 480);
    TWindowPosSave(*form).SavePositions();
    QSettings settings(kSettingsOrganisation, kSettingsApplication);
    settings.beginGroup("Form1");
    QStringList keys = settings.childKeys();
    keys.sort();
    EXPECT_EQ(keys, (QStringList{"Font", "FontSize", "Height", "Left", "Top", "Visible", "Width"}));
    EXPECT_EQ(Value("Left"), "120");
    EXPECT_EQ(Value("Top"), "90");
    EXPECT_EQ(Value("Width"), "640");
    EXPECT_EQ(Value("Height"), "480");
    EXPECT_EQ(Value("Visible"), "0");
    EXPECT_EQ(Value("FontSize"), "-11");
    EXPECT_EQ(Value("Font"), form->font().family());

    // A second form starts from the design again, so (120, 90, 640, 480) can only have come from
    // the settings.
    auto next = DesignedForm();
    TWindowPosSave(*next).RestorePositions(true, true);
    EXPECT_EQ(next->geometry(), QRect(120, 90, 640, 480));
}

TEST_F(WindowPosSaveTest, AValueThatIsNoNumberKeepsTheDesignedOneAndTheOthersStillApply)
{
    Store("Left", "200");
    Store("Top", "100");
    Store("Width", "wide");
    // The blanks around 500 are tolerated: the height becomes 500, while "wide" leaves the width
    // at 398.
    Store("Height", " 500 ");
    Store("FontSize", "-16");
    Store("Visible", "yes");
    auto form = DesignedForm();
    TWindowPosSave(*form).RestorePositions(true, true);
    EXPECT_EQ(form->geometry(), QRect(200, 100, 398, 500));
    EXPECT_EQ(FontHeight(*form), -16); // a height in pixels, not a point size
    EXPECT_EQ(form->font().pixelSize(), 16);
    EXPECT_FALSE(form->isVisible());
}

TEST_F(WindowPosSaveTest, ListedControlsAreKeptAtAnyDepthAndUnknownNamesIgnored)
{
    auto form = DesignedForm();
    // An unnamed frame in between puts Panel1 two levels below the form, where a search of direct
    // children would miss it.
    auto* outer = new QFrame(form.get());
    auto* panel = new QFrame(outer);
    panel->setObjectName("Panel1");
    panel->setGeometry(5, 6, 70, 80);
    TWindowPosSave save(*form);
    save.ImportantComponents = {"Panel1", "Missing1"};
    save.SavePositions();
    EXPECT_EQ(Value("Panel1Width"), "70");
    EXPECT_EQ(Value("Panel1Left"), "5");
    EXPECT_TRUE(Value("Missing1Width").isEmpty());

    Store("Panel1Width", "33");
    Store("Panel1Visible", "0");
    // A new widget counts as hidden until it is shown, so without this call isHidden() would hold
    // even if restoring did nothing. isVisible() could not tell either, since the form itself is
    // not shown.
    panel->show();
    save.RestorePositions(true, false);
    EXPECT_EQ(panel->geometry(), QRect(5, 6, 33, 80));
    EXPECT_TRUE(panel->isHidden());
}

TEST_F(WindowPosSaveTest, ALayoutFromAnotherScaleOrScreenOpensOnThisScreen)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    struct TCase {
        QRect stored;
        QRect restored;
    };
    const TCase cases[] = {
        // Larger than the screen: as large as it, at its corner.
        {QRect(10, 10, area.width() * 2, area.height() * 2), area},
        // Beyond its right and bottom edges: moved back whole.
        {QRect(area.right() + 500, area.bottom() + 400, 300, 200),
         QRect(area.right() + 1 - 300, area.bottom() + 1 - 200, 300, 200)},
        // Above and left of it.
        {QRect(area.left() - 900, area.top() - 700, 300, 200), QRect(area.left(), area.top(), 300, 200)},
        // Already on it: unchanged.
        {QRect(area.left() + 20, area.top() + 30, 300, 200),
         QRect(area.left() + 20, area.top() + 30, 300, 200)},
    };
    for (const TCase& c : cases) {
        Store("Left", QString::number(c.stored.left()));
        Store("Top", QString::number(c.stored.top()));
        Store("Width", QString::number(c.stored.width()));
        Store("Height", QString::number(c.stored.height()));
        auto form = DesignedForm();
        TWindowPosSave(*form).RestorePositions(true, true);
        EXPECT_EQ(form->geometry(), c.restored) << c.stored.x() << "," << c.stored.y();
    }
}

} // namespace
