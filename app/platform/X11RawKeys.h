// F2 pressed in any application locks the open collection. On X11 the raw key
// events of XInput2, selected on the root window, let us watch the key without
// grabbing it, so every other program still receives its F2.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <cstdint>
#include <functional>

namespace qv {

// True for an XInput2 raw key press of the given key code; the event is the
// bytes of an xcb event as the X server sent it.
bool IsRawKeyPress(const void* xcbEvent, uint8_t xinputOpcode, uint32_t keycode);

class X11RawKeys : public QObject, public QAbstractNativeEventFilter {
public:
    explicit X11RawKeys(std::function<void()> onLockKey, QObject* parent = nullptr);
    ~X11RawKeys() override;

    // False where there is no X11 display with XInput 2; F2 then only works inside the window.
    bool Start();
    void Stop();
    bool Active() const { return active_; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    std::function<void()> onLockKey_;
    uint8_t opcode_ = 0;
    uint32_t keycode_ = 0;
    bool active_ = false;
};

}  // namespace qv
