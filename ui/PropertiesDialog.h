#pragma once
// TForm2, "Properties": the names of the selected files, their total size and
// how long a download of them takes, and beside these their count and a copy
// time that counts the pauses between files. Created once and reused; each
// ShowProperties replaces its list and the values.

#include <QDialog>

class QLabel;
class QListWidget;
class QPushButton;
struct TPropertiesEstimate;

class TForm2 : public QDialog {
    Q_OBJECT
public:
    explicit TForm2(QWidget* parent = nullptr);

    // Fills the dialog and shows it modally until "Close".
    void ShowProperties(const TPropertiesEstimate& estimate);
    // Fills it without showing it.
    void Fill(const TPropertiesEstimate& estimate);

    QLabel* Label1;
    QListWidget* ListBox1;
    QLabel* Label2;
    QLabel* Size;
    QLabel* Label3;
    QLabel* Time;
    QLabel* Label4;
    QLabel* Count; // "3 files, 42 B"
    QLabel* Label5;
    QLabel* CopyTime;     // with the pauses between files
    QPushButton* Button1; // Close
};
