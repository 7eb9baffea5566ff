#pragma once
// The user's guide, "Orvane Tessel Linkbench Help.html", opened in the
// desktop's browser.

#include <QString>

#include <functional>

class QUrl;
class QWidget;

inline constexpr char kHelpFileName[] = "Orvane Tessel Linkbench Help.html";

// Where the guide is: beside the program, else where the package installs it
// (../share/doc/linkbench beside the program's folder). Empty when neither exists.
QString HelpFilePath();

// Asks the desktop to open the guide, the main window's Help command. When
// no browser opens it, or it is not there, a message says where it is (or
// belongs) and offers to copy that path.
void OpenHelp();

// The same, the message over parent and the guide opened through open
// (true when a browser took it).
using TUrlOpener = std::function<bool(const QUrl&)>;
void OpenHelp(QWidget* parent, const TUrlOpener& open);
