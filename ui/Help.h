#pragma once
// The user's guide, "Orvane Tessel Linkbench Help.html", opened in the
// desktop's browser.

#include <QString>

inline constexpr char kHelpFileName[] = "Orvane Tessel Linkbench Help.html";

// Where the guide is: beside the program, else where the package installs it
// (../share/doc/linkbench beside the program's folder). Empty when neither exists.
QString HelpFilePath();

// Asks the desktop to open the guide, the main window's Help command; like the
// shell call it stands for, the result is not examined.
void OpenHelp();
