/*
 * Watches the raw X11 events for a WM_DELETE_WINDOW message to one window and, while some other
 * window is modal, runs the stored callback and swallows the event. The constructor looks up the
 * two atoms and installs the filter only when it has both; without XCB, or on another platform,
 * the filter is not installed and the object stays idle.
 */
#include "ui/BlockedWindowClose.h"

#include <QApplication>
#include <QGuiApplication>

#if defined(LINKBENCH_HAVE_XCB)
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>
#endif

namespace {

#if defined(LINKBENCH_HAVE_XCB)
xcb_connection_t* X11Connection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

std::uint32_t Atom(xcb_connection_t* connection, const char* name)
{
    // The 1 asks for an existing atom only: a name nobody has interned gives 0, which keeps the
    // filter from being installed.
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr);
    if (!reply)
        return 0;
    const std::uint32_t atom = reply->atom;
    // xcb allocates the reply with malloc and leaves it to the caller.
    std::free(reply);
    return atom;
}
#endif

} // namespace

TBlockedWindowClose::TBlockedWindowClose(QWidget& window, std::function<void()> answer)
    : window_(&window), answer_(std::move(answer))
{
#if defined(LINKBENCH_HAVE_XCB)
    // Other platforms than X11 have no such message to watch for.
    if (xcb_connection_t* connection = X11Connection()) {
        protocolsAtom_ = Atom(connection, "WM_PROTOCOLS");
        deleteAtom_ = Atom(connection, "WM_DELETE_WINDOW");
    }
#endif
    if (protocolsAtom_ && deleteAtom_)
        QCoreApplication::instance()->installNativeEventFilter(this);
}

TBlockedWindowClose::~TBlockedWindowClose()
{
    // The application object may already be gone at shutdown.
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool TBlockedWindowClose::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
#if defined(LINKBENCH_HAVE_XCB)
    if (eventType != "xcb_generic_event_t" || !window_)
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks an event sent by another client, so 0xA1 must compare as 0x21, the client
    // message.
    if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
        return false;
    const auto* client = static_cast<const xcb_client_message_event_t*>(message);
    if (client->format != 32 || client->type != protocolsAtom_ || client->data.data32[0] != deleteAtom_ ||
        client->window != window_->winId())
        return false;
    // Unblocked, the window hears its close as ever.
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal == window_)
        return false;
    answer_();
    return true;
#else
    (void)eventType;
    (void)message;
    return false;
#endif
}
