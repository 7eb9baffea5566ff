#pragma once
// TZyloUrlLabel: a link label that opens a web, mail, file-transfer or news
// address through the desktop, with hover and press effects, the hand
// cursor, and a "&Copy" popup menu for web, mail and news addresses. It takes
// the keyboard focus: Enter or Space opens the address, the menu key shows
// the popup.

#include "about/UrlAddress.h"

#include <QColor>
#include <QLabel>

#include <functional>

class QMenu;

class TZyloUrlLabel : public QLabel {
    Q_OBJECT
public:
    // Starts what opens an address: program empty means the desktop's own
    // handler of the address, otherwise that program with the address as its
    // one argument. True when it started.
    using TOpener = std::function<bool(const QString& program, const QString& address)>;

    explicit TZyloUrlLabel(QWidget* parent = nullptr);
    ~TZyloUrlLabel() override;

    TLabelType LabelType() const { return labelType_; }
    void SetLabelType(TLabelType type);
    QColor URLColStd() const { return colStd_; }
    void SetURLColStd(const QColor& colour);
    QColor URLColPre() const { return colPre_; }
    void SetURLColPre(const QColor& colour);
    bool AllowDown() const { return allowDown_; }
    void SetAllowDown(bool allow);
    bool Effect98() const { return effect98_; }
    void SetEffect98(bool on);
    QString URL() const { return url_; }
    void SetURL(const QString& url) { url_ = url; }
    QString MailSubject() const { return mailSubject_; }
    void SetMailSubject(const QString& subject) { mailSubject_ = subject; }

    // The address a click opens (kind prefix, mail subject).
    QString ComposedAddress() const;
    // A click: clicked(), then the composed address is opened.
    void Click();
    // Web addresses: the desktop, then the browser alternatives
    // x-www-browser and sensible-browser, else "Sorry your browser could not
    // be found" with the address and a button that copies it. Other kinds:
    // the desktop, whose failure is not reported.
    void OpenAddress(const QString& address);
    // The bare URL (or the caption when it is empty) as text on the clipboard.
    void CopyAddress() const;

    QMenu& PopupMenu() const { return *popup_; }
    QColor TextColour() const;
    bool Underlined() const { return font().underline(); }
    void SetOpener(TOpener opener) { opener_ = std::move(opener); }

    static bool OpenThroughDesktop(const QString& program, const QString& address);

signals:
    void clicked();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void SetTextColour(const QColor& colour);
    void SetUnderline(bool underline);
    void ShowPopup(const QPoint& globalPosition);

    TLabelType labelType_ = TLabelType::hmHTTP;
    QColor colStd_ = Qt::blue;
    QColor colPre_ = Qt::red;
    bool allowDown_ = false;
    bool effect98_ = false;
    bool leftPressed_ = false;
    QString url_;
    QString mailSubject_;
    QMenu* popup_;
    TOpener opener_ = &OpenThroughDesktop;
};
