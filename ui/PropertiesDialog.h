#pragma once
// TForm2, "Properties": the names of the selected files, their total size and
// how long a download of them takes. Created once and reused; each
// ShowProperties replaces its list and both values.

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
    QPushButton* Button1; // Close
};
