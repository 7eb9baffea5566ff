#pragma once
// The installation medium's menu window: Install, Uninstall and Exit.

#include <QWidget>

class QFrame;
class QLabel;
class QToolButton;

namespace StartMenu {

class TForm1 : public QWidget {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);

    QToolButton* SpeedButton1; // Install
    QToolButton* SpeedButton2; // Uninstall
    QToolButton* SpeedButton3; // Exit

    // Where the installer is looked for first: the folder of this program.
    QString ProgramFolder;

public slots:
    void SpeedButton1Click();
    void SpeedButton2Click();
    [[noreturn]] void SpeedButton3Click();

private:
    QToolButton* AddSpeedButton(const QString& name, const QPixmap& picture, QPoint at);
    void CentreOnDesktop();
    // Starts the installer; says so in a message box when it cannot.
    void RunInstaller(const QStringList& arguments);

    QFrame* Panel1;
    QLabel* Image2;
    QLabel* Label1;
    QFrame* Bevel1;
    QLabel* Image1;
};

} // namespace StartMenu
