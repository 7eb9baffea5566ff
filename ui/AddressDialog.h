#pragma once
// TForm9, "Network Address": asks for the device's TCP/IP address when the
// connection opens "TCP/IP". It takes what linkbench -H takes: a host name or
// address, host:port, or [IPv6 address]:port (port 46601 unless given). The
// field keeps the last text, also after Cancel; it starts as 127.0.0.1.

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

inline constexpr char kDefaultAddress[] = "127.0.0.1";

class TForm9 : public QDialog {
    Q_OBJECT
public:
    explicit TForm9(QWidget* parent = nullptr);

    // Shows the dialog modally; address := the field's text either way; true
    // exactly when the user chose OK.
    [[nodiscard]] bool AskAddress(QString& address);

    QLabel* Label1;
    QLineEdit* Edit1;
    QPushButton* BitBtn2; // OK
    QPushButton* BitBtn1; // Cancel
};
