/*
 * Builds a small modal dialog around one text field and hands back what was typed; AskAddress does
 * not reset the field, so a long-lived dialog offers its last text again.
 */
#include "ui/AddressDialog.h"

#include "ui/Application.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

TForm9::TForm9(QWidget* parent) : QDialog(parent)
{
    setObjectName("Form9");
    setWindowTitle("Network Address");

    Label1 = new QLabel("Please enter TCP/IP &address", this);
    Label1->setObjectName("Label1");

    Edit1 = new QLineEdit(kDefaultAddress, this);
    Edit1->setObjectName("Edit1");
    Edit1->setAccessibleName("Please enter TCP/IP address");
    Edit1->setToolTip(
        "A host name or address, host:port, or [IPv6 address]:port; the port is 46601 unless given");
    Edit1->setMinimumWidth(200);
    // Ties the label's Alt+A mnemonic, from the ampersand in its text, to the field.
    Label1->setBuddy(Edit1);

    auto* buttons = new QDialogButtonBox(this);
    BitBtn2 = buttons->addButton(QDialogButtonBox::Ok);
    BitBtn2->setObjectName("BitBtn2");
    BitBtn1 = buttons->addButton(QDialogButtonBox::Cancel);
    BitBtn1->setObjectName("BitBtn1");
    connect(buttons, &QDialogButtonBox::accepted, this, Guarded([this] { accept(); }));
    connect(buttons, &QDialogButtonBox::rejected, this, Guarded([this] { reject(); }));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(Edit1);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

bool TForm9::AskAddress(QString& address)
{
    Edit1->setFocus();
    // With the old address selected, typing replaces it at once.
    Edit1->selectAll();
    const bool confirmed = exec() == QDialog::Accepted;
    // Read on Cancel too, so a caller must go by the returned bool, not by the text.
    address = Edit1->text();
    return confirmed;
}
