#pragma once
// TForm3, the About box "Tessel Linkbench": the product picture, the build's
// version line, a link to the product's web site and "Close". The main
// window creates it for each showing and runs it modally.

#include <QDialog>

class QLabel;
class QPushButton;
class TVersionLabel;
class TZyloUrlLabel;

class TForm3 : public QDialog {
    Q_OBJECT
public:
    explicit TForm3(QWidget* parent = nullptr);

    QLabel* Image1;
    TVersionLabel* VersionLabel1;
    TZyloUrlLabel* ZyloUrlLabel1;
    QPushButton* Button1;
};

// The product picture, 320 x 200 in 24-bit colour, drawn for the program.
QImage ProductPicture();
// The product's web site as the build gives it, without a scheme.
QString ProductSiteAddress();
