/*
 * Asks the X server for the pointer's current button state and derives from it whether a drag has
 * ended.
 */
#include "ui/PointerButtons.h"

#include <QGuiApplication>

#if defined(LINKBENCH_HAVE_XCB)
#include <cstdlib>
#include <xcb/xcb.h>
#endif

std::optional<bool> PointerButtonHeld()
{
#if defined(LINKBENCH_HAVE_XCB)
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return std::nullopt;
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const xcb_screen_iterator_t screen = xcb_setup_roots_iterator(setup);
    if (!screen.rem)
        return std::nullopt;
    // Waits for the server's answer; the null argument discards error details, leaving a null
    // reply as the sign of failure.
    xcb_query_pointer_reply_t* reply =
        xcb_query_pointer_reply(connection, xcb_query_pointer(connection, screen.data->root), nullptr);
    if (!reply)
        return std::nullopt;
    // X11 reports the wheel as buttons 4 and 5, so scrolling does not count as holding.
    constexpr std::uint16_t kButtons = XCB_BUTTON_MASK_1 | XCB_BUTTON_MASK_2 | XCB_BUTTON_MASK_3;
    const bool held = (reply->mask & kButtons) != 0;
    // xcb replies belong to the caller, so the mask is read before this.
    std::free(reply);
    return held;
#else
    return std::nullopt;
#endif
}

bool DragDropped()
{
    return !PointerButtonHeld().value_or(false);
}
