/*
 * Watches F2 across the whole X11 display without grabbing it. Start checks for XInput 2, selects
 * raw key presses on the root window for all master devices, and installs this object as a native
 * event filter, whose matches queue the lock callback. Stop removes the filter, and the destructor
 * calls it.
 */
#include "app/platform/X11RawKeys.h"

#include <QGuiApplication>

#include "store/support/DebugLog.h"

#ifdef QUIVRA_HAVE_X11
#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include "app/platform/XlibIncludes.h"
#endif

namespace qv {

namespace {
// Copies of the xcb values, so the matcher builds without the X11 headers.
constexpr uint8_t kGenericEvent = 35;  // XCB_GE_GENERIC
constexpr uint16_t kRawKeyPress = 13;  // XCB_INPUT_RAW_KEY_PRESS

// The leading fields every XInput2 raw event shares.
struct RawEventHead {
    // Matches the wire layout with no padding, so detail sits at byte 16 and holds the key code.
    uint8_t response_type;
    uint8_t extension;
    uint16_t sequence;
    uint32_t length;
    uint16_t event_type;
    uint16_t deviceid;
    uint32_t time;
    uint32_t detail;
};
}  // namespace

bool IsRawKeyPress(const void* xcbEvent, uint8_t xinputOpcode, uint32_t keycode) {
    // Key code 0 stands for no key found, so it never matches.
    if (!xcbEvent || keycode == 0) return false;
    const auto* head = static_cast<const RawEventHead*>(xcbEvent);
    // The high bit, set on events sent by another client, is masked off before the comparison.
    return (head->response_type & 0x7F) == kGenericEvent && head->extension == xinputOpcode &&
           head->event_type == kRawKeyPress && head->detail == keycode;
}

X11RawKeys::X11RawKeys(std::function<void()> onLockKey, QObject* parent)
    : QObject(parent), onLockKey_(std::move(onLockKey)) {}

X11RawKeys::~X11RawKeys() { Stop(); }

bool X11RawKeys::Start() {
    if (active_) return true;
#ifdef QUIVRA_HAVE_X11
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection() || !x11->display()) return false;
    xcb_connection_t* connection = x11->connection();
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_input_id);
    if (!extension || !extension->present) return false;
    // Only the reply's major version is checked, so any XInput 2 server is accepted.
    auto* version = xcb_input_xi_query_version_reply(connection, xcb_input_xi_query_version(connection, 2, 2), nullptr);
    const bool usable = version && version->major_version >= 2;
    free(version);
    if (!usable) return false;
    const KeyCode f2 = XKeysymToKeycode(x11->display(), XK_F2);
    if (f2 == 0) return false;

    // The mask list as the request reads it: the device and the mask length in 32-bit words, then
    // one mask word.
    struct {
        xcb_input_event_mask_t head;
        uint32_t mask;
    } selection{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS};
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    // A checked request, so a refusal is seen here and leaves the watcher off.
    xcb_generic_error_t* error =
        xcb_request_check(connection, xcb_input_xi_select_events_checked(connection, root, 1, &selection.head));
    if (error) {
        free(error);
        return false;
    }
    opcode_ = extension->major_opcode;
    keycode_ = f2;
    qApp->installNativeEventFilter(this);
    active_ = true;
    DebugLog(std::string_view("Raw key input registered"));
    return true;
#else
    return false;
#endif
}

void X11RawKeys::Stop() {
    if (!active_) return;
    active_ = false;
    if (qApp) qApp->removeNativeEventFilter(this);
}

// The callback is queued, so it runs later on the event loop rather than inside native event
// dispatch.
bool X11RawKeys::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    // Only watched, never consumed: the key still reaches whoever has the focus.
    if (active_ && eventType == "xcb_generic_event_t" && IsRawKeyPress(message, opcode_, keycode_) && onLockKey_)
        QMetaObject::invokeMethod(this, onLockKey_, Qt::QueuedConnection);
    return false;
}

}  // namespace qv
