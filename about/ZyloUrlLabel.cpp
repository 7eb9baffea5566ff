/*
 * Makes a label behave as a link: a left click, Enter or Space composes an address from its kind
 * and texts and passes it to a replaceable opener. The current look lives in the widget's own
 * palette and font, which the setters and mouse handlers change. With the hover effect on,
 * entering and leaving switch the look; with it off, a press changes the colour and the release
 * restores it.
 */
#include "about/ZyloUrlLabel.h"

#include "about/AddressToCopy.h"
#include "about/HandCursor.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QMenu>
#include <QPainter>
#include <QProcess>
#include <QStyleOptionFocusRect>
#include <QUrl>

// The menu is a child of the label, so Qt deletes it along with the label.
TZyloUrlLabel::TZyloUrlLabel(QWidget* parent) : QLabel(parent), popup_(new QMenu(this))
{
    setCursor(HandCursor());
    setFocusPolicy(Qt::StrongFocus);
    SetTextColour(colStd_);
    SetUnderline(true);
    popup_->addAction("&Copy", this, &TZyloUrlLabel::CopyAddress);
}

TZyloUrlLabel::~TZyloUrlLabel() = default;

QColor TZyloUrlLabel::TextColour() const
{
    return palette().color(QPalette::WindowText);
}

void TZyloUrlLabel::SetTextColour(const QColor& colour)
{
    QPalette shades = palette();
    shades.setColor(QPalette::WindowText, colour);
    setPalette(shades);
    update();
}

void TZyloUrlLabel::SetUnderline(bool underline)
{
    QFont shape = font();
    shape.setUnderline(underline);
    setFont(shape);
    update();
}

void TZyloUrlLabel::SetLabelType(TLabelType type)
{
    if (type == labelType_)
        return;
    labelType_ = type;
    SetUnderline(!effect98_);
}

void TZyloUrlLabel::SetURLColStd(const QColor& colour)
{
    if (colour == colStd_)
        return;
    colStd_ = colour;
    SetTextColour(colour);
}

void TZyloUrlLabel::SetURLColPre(const QColor& colour)
{
    if (colour == colPre_)
        return;
    colPre_ = colour;
    // The stored colour is not applied here; it shows from the next press or hover.
    update();
}

void TZyloUrlLabel::SetAllowDown(bool allow)
{
    if (allow == allowDown_)
        return;
    allowDown_ = allow;
    update();
}

void TZyloUrlLabel::SetEffect98(bool on)
{
    if (on == effect98_)
        return;
    effect98_ = on;
    // With the hover effect the underline shows only while hovering.
    SetUnderline(!on && labelType_ != TLabelType::hmCUSTOM);
}

QString TZyloUrlLabel::ComposedAddress() const
{
    return QString::fromStdString(
        ComposeAddress(labelType_, url_.toStdString(), text().toStdString(), mailSubject_.toStdString()));
}

void TZyloUrlLabel::Click()
{
    // Emitted before the address is composed, so a directly connected slot can still change the
    // URL that gets opened.
    emit clicked();
    OpenAddress(ComposedAddress());
}

bool TZyloUrlLabel::OpenThroughDesktop(const QString& program, const QString& address)
{
    if (program.isEmpty())
        return QDesktopServices::openUrl(QUrl(address));
    // The address travels as a single argument without a shell, so spaces do not split it. True
    // means only that the program started, not that it showed the page.
    return QProcess::startDetached(program, {address});
}

void TZyloUrlLabel::OpenAddress(const QString& address)
{
    if (labelType_ != TLabelType::hmHTTP) {
        opener_(QString(), address);
        return;
    }
    // The empty name stands for the desktop and is tried first; the first opener that reports
    // success ends the search.
    for (const QString& program :
         {QString(), QStringLiteral("x-www-browser"), QStringLiteral("sensible-browser")})
        if (opener_(program, address))
            return;
    // The address in full, and a way to take it to a browser by hand.
    ShowAddressToCopy(this, "Sorry your browser could not be found", address, "&Copy address");
}

void TZyloUrlLabel::CopyAddress() const
{
    QApplication::clipboard()->setText(url_.isEmpty() ? text() : url_);
}

void TZyloUrlLabel::ShowPopup(const QPoint& globalPosition)
{
    if (OffersCopy(labelType_))
        popup_->popup(globalPosition);
}

void TZyloUrlLabel::enterEvent(QEnterEvent* event)
{
    QLabel::enterEvent(event);
    if (!effect98_)
        return;
    SetTextColour(colPre_);
    if (labelType_ != TLabelType::hmCUSTOM)
        SetUnderline(true);
}

void TZyloUrlLabel::leaveEvent(QEvent* event)
{
    QLabel::leaveEvent(event);
    if (!effect98_)
        return;
    SetTextColour(colStd_);
    if (labelType_ != TLabelType::hmCUSTOM)
        SetUnderline(false);
}

void TZyloUrlLabel::mousePressEvent(QMouseEvent* event)
{
    QLabel::mousePressEvent(event);
    if (event->button() == Qt::LeftButton) {
        // Remembers that the press began on this label; the release needs it both to move the
        // label back and to count as a click.
        leftPressed_ = true;
        if (allowDown_)
            move(x(), y() + 1);
        SetTextColour(colPre_);
    } else if (event->button() == Qt::RightButton) {
        ShowPopup(event->globalPosition().toPoint());
    }
}

void TZyloUrlLabel::mouseReleaseEvent(QMouseEvent* event)
{
    QLabel::mouseReleaseEvent(event);
    // With the hover effect on, the pointer may still be over the label, so leaveEvent restores
    // the colour instead.
    if (!effect98_)
        SetTextColour(colStd_);
    if (event->button() != Qt::LeftButton)
        return;
    if (allowDown_ && leftPressed_)
        move(x(), y() - 1);
    // Letting go outside the label cancels the click.
    const bool click = leftPressed_ && rect().contains(event->position().toPoint());
    // Cleared before Click, so whatever runs from there finds the press already finished.
    leftPressed_ = false;
    if (click)
        Click();
}

void TZyloUrlLabel::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        Click();
        return;
    default:
        // Other keys go to the base class, so they keep their usual handling.
        QLabel::keyPressEvent(event);
    }
}

void TZyloUrlLabel::contextMenuEvent(QContextMenuEvent* event)
{
    // The mouse's right button opens the popup when pressed; this is the
    // keyboard's way (the menu key, Shift+F10).
    if (event->reason() == QContextMenuEvent::Keyboard)
        ShowPopup(mapToGlobal(rect().bottomLeft()));
    // Accepted for the mouse too, or the event would pass on to the parent widget, which could
    // open a menu of its own.
    event->accept();
}

void TZyloUrlLabel::paintEvent(QPaintEvent* event)
{
    // The text is painted first so that the focus frame lies on top.
    QLabel::paintEvent(event);
    if (!hasFocus())
        return;
    QPainter painter(this);
    QStyleOptionFocusRect option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
}
