/*
 * Builds a dialog of one list and four captioned values, then fills it from an estimate whose
 * texts are already formatted. The constructor creates the widgets empty; Fill replaces their
 * contents and ShowProperties adds the modal run. Nothing is computed here, so a change to how a
 * figure reads belongs with the estimate.
 */
#include "ui/PropertiesDialog.h"

#include "app/PropertiesEstimate.h"
#include "ui/Application.h"

#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

TForm2::TForm2(QWidget* parent) : QDialog(parent)
{
    setObjectName("Form2");
    setWindowTitle("Properties");

    Label1 = new QLabel("File name(s)", this);
    ListBox1 = new QListWidget(this);
    ListBox1->setObjectName("ListBox1");
    ListBox1->setAccessibleName("File name(s)");
    // A buddy ties the caption to its field, which assistive technology can then announce by that
    // name.
    Label1->setBuddy(ListBox1);
    ListBox1->setMinimumSize(160, 97);

    Label2 = new QLabel("Total File size", this);
    Size = new QLabel(this);
    Size->setObjectName("Size");
    // Lets the user select and copy the figure, by keyboard too.
    Size->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    Label2->setBuddy(Size);
    Label3 = new QLabel("Estimated download time", this);
    Time = new QLabel(this);
    Time->setObjectName("Time");
    Time->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    Label3->setBuddy(Time);

    Label4 = new QLabel("Selected", this);
    Count = new QLabel(this);
    Count->setObjectName("Count");
    Label4->setBuddy(Count);
    Label5 = new QLabel("Copy time, file by file", this);
    CopyTime = new QLabel(this);
    CopyTime->setObjectName("CopyTime");
    Label5->setBuddy(CopyTime);
    for (QLabel* value : {Count, CopyTime})
        value->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);

    Button1 = new QPushButton("Close", this);
    // Enter closes the dialog.
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, Guarded([this] { accept(); }));

    auto* layout = new QGridLayout(this);
    layout->addWidget(Label1, 0, 0);
    // The list spans rows 1 to 6, beside the four values, the stretching row and the button. A
    // further value row needs this span, the stretch and the button's row moved along.
    layout->addWidget(ListBox1, 1, 0, 6, 1);
    layout->addWidget(Label2, 1, 1);
    layout->addWidget(Size, 1, 2);
    layout->addWidget(Label3, 2, 1);
    layout->addWidget(Time, 2, 2);
    layout->addWidget(Label4, 3, 1);
    layout->addWidget(Count, 3, 2);
    layout->addWidget(Label5, 4, 1);
    layout->addWidget(CopyTime, 4, 2);
    // The empty row 5 takes the spare height, keeping the values together at the top and the
    // button at the bottom.
    layout->setRowStretch(5, 1);
    layout->addWidget(Button1, 6, 2, Qt::AlignRight | Qt::AlignBottom);
    // Extra width goes to the file names.
    layout->setColumnStretch(0, 1);
}

void TForm2::Fill(const TPropertiesEstimate& estimate)
{
    // The dialog is reused, so without this the names of the previous showing would stay above the
    // new ones.
    ListBox1->clear();
    for (const std::string& name : estimate.Names)
        ListBox1->addItem(QString::fromUtf8(name));
    Size->setText(QString::fromStdString(estimate.SizeText));
    Time->setText(QString::fromStdString(estimate.TimeText));
    Count->setText(QString::fromStdString(estimate.CountText));
    CopyTime->setText(QString::fromStdString(estimate.CopyTimeText));
}

void TForm2::ShowProperties(const TPropertiesEstimate& estimate)
{
    Fill(estimate);
    // Returns once the dialog is closed; the result is ignored because there is nothing to accept
    // or refuse.
    exec();
}
