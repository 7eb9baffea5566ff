#pragma once
// A window manager's close of a window that a modal dialog blocks: Qt drops
// it, so this filter hands it to the window's own answer instead.

#include <QAbstractNativeEventFilter>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>

class TBlockedWindowClose : public QAbstractNativeEventFilter {
public:
    // `answer` runs when the window manager closes `window` while another
    // window is modal; it runs on the window's thread, inside the event loop.
    TBlockedWindowClose(QWidget& window, std::function<void()> answer);
    ~TBlockedWindowClose() override;
    TBlockedWindowClose(const TBlockedWindowClose&) = delete;
    TBlockedWindowClose& operator=(const TBlockedWindowClose&) = delete;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    QPointer<QWidget> window_;
    std::function<void()> answer_;
    std::uint32_t protocolsAtom_ = 0;
    std::uint32_t deleteAtom_ = 0;
};
