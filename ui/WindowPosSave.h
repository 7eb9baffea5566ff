#pragma once
// TWindowPosSave: a form's position, size, visibility and font, and those of
// some of its controls, saved in the user's settings and restored in the next
// run. Settings of organisation "Orvane", application "Tessel Linkbench"; the
// form's object name is the group ("Form1" for the main window). Every value
// is text: "Top", "Left", "Width", "Height", "Visible" ("1" or "0"), "Font"
// (the family) and "FontSize" (the font height: negative is the character
// height in pixels), and C + "Top" ... C + "Visible" for each control named C
// in ImportantComponents.

#include <QString>
#include <QStringList>

class QWidget;

inline constexpr char kSettingsOrganisation[] = "Orvane";
inline constexpr char kSettingsApplication[] = "Tessel Linkbench";

class TWindowPosSave {
public:
    // form: the window whose layout is kept; it must outlive this object.
    explicit TWindowPosSave(QWidget& form);

    // Names of controls of the form (object names, found at any depth) whose
    // layout is kept too; empty on the main window.
    QStringList ImportantComponents;

    // Reads what was saved; a missing value or one that is not a whole number
    // keeps the current value. A window that is not shown yet is left for its
    // program to show.
    void RestorePositions(bool components, bool form);
    void SavePositions();

private:
    QWidget& form_;
};

// The font height the layout keeps for font (negative: the character height
// in pixels), and the font with such a height.
int FontHeight(const QWidget& widget);
void SetFontHeight(QWidget& widget, int height);
