#include "WindowFrame.h"

#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace kavlo::widgets {

namespace {

xcb_connection_t* Connection() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
using PropertyReply = std::unique_ptr<xcb_get_property_reply_t, FreeReply>;

xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
    std::unique_ptr<xcb_intern_atom_reply_t, FreeReply> reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// The 32-bit values of a property; empty when it is missing or of another type.
std::vector<std::uint32_t> Values(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property,
                                  xcb_atom_t type) {
    PropertyReply reply(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, property, type, 0, 4096), nullptr));
    if (!reply || reply->type != type || reply->format != 32)
        return {};
    const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    return {data, data + xcb_get_property_value_length(reply.get()) / 4};
}

// Left, right, top and bottom, as the property holds them.
std::optional<QMargins> Extents(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t extents) {
    const auto frame = Values(connection, window, extents, XCB_ATOM_CARDINAL);
    if (frame.size() != 4)
        return std::nullopt;
    return QMargins(static_cast<int>(frame[0]), static_cast<int>(frame[2]), static_cast<int>(frame[1]),
                    static_cast<int>(frame[3]));
}

xcb_window_t RootOf(xcb_connection_t* connection, xcb_window_t window) {
    std::unique_ptr<xcb_query_tree_reply_t, FreeReply> tree(
        xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr));
    return tree ? tree->root : xcb_window_t{XCB_WINDOW_NONE};
}

// A running window manager that answers frame requests: its check window names itself
// (a stale one, left by a manager that ended, does not), and it lists the request.
bool ManagerAnswersRequests(xcb_connection_t* connection, xcb_window_t root, xcb_atom_t request) {
    const xcb_atom_t check = Atom(connection, "_NET_SUPPORTING_WM_CHECK");
    const auto manager = Values(connection, root, check, XCB_ATOM_WINDOW);
    if (manager.size() != 1 || Values(connection, manager[0], check, XCB_ATOM_WINDOW) != manager)
        return false;
    for (std::uint32_t supported :
         Values(connection, root, Atom(connection, "_NET_SUPPORTED"), XCB_ATOM_ATOM))
        if (supported == request)
            return true;
    return false;
}

} // namespace

std::optional<QMargins> RequestFrameMargins(Qt::WindowFlags Flags, QSize Size, int WaitMs) {
    xcb_connection_t* connection = Connection();
    if (!connection)
        return std::nullopt;
    // Asked for a stand-in of the same kind and size: the window's own native window, made
    // before it is shown, would take its size from the server's next report on it and lose
    // a size set after this.
    QWidget probe(nullptr, Flags);
    probe.setFixedSize(Size);
    const auto window = static_cast<xcb_window_t>(probe.winId());
    const xcb_window_t root = RootOf(connection, window);
    const xcb_atom_t request = Atom(connection, "_NET_REQUEST_FRAME_EXTENTS");
    const xcb_atom_t extents = Atom(connection, "_NET_FRAME_EXTENTS");
    if (root == XCB_WINDOW_NONE || !ManagerAnswersRequests(connection, root, request))
        return std::nullopt;

    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = request;
    xcb_send_event(connection, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connection);
    // The answer is a property on the window; Qt's own event loop takes the events, so the
    // property is read until it appears.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(WaitMs);
    for (;;) {
        if (const auto frame = Extents(connection, window, extents))
            return frame;
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

QMargins FrameMargins(const QWidget& Window) {
    if (xcb_connection_t* connection = Connection();
        connection && Window.testAttribute(Qt::WA_WState_Created))
        if (const auto frame = Extents(connection, static_cast<xcb_window_t>(Window.winId()),
                                       Atom(connection, "_NET_FRAME_EXTENTS")))
            return *frame;
    const QRect frame = Window.frameGeometry();
    const QRect client = Window.geometry();
    return {client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
            frame.bottom() - client.bottom()};
}

FrameWatcher::FrameWatcher(QWidget* Window) : QObject(Window), FWindow(Window) {
    if (xcb_connection_t* connection = Connection()) {
        FExtentsAtom = Atom(connection, "_NET_FRAME_EXTENTS");
        qApp->installNativeEventFilter(this);
    }
}

bool FrameWatcher::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t" || !FWindow->testAttribute(Qt::WA_WState_Created))
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
        return false;
    const auto* change = static_cast<const xcb_property_notify_event_t*>(message);
    if (change->atom == FExtentsAtom && change->window == static_cast<xcb_window_t>(FWindow->winId()))
        emit FrameChanged();
    return false;
}

} // namespace kavlo::widgets
