/*
 * Measures how long the user has given no input. Where X11 has the screen-saver extension, each
 * call asks the server for the idle time. Otherwise a timer, restarted by an application-wide
 * event filter on key, mouse, wheel, touch and tablet input, gives the time since this
 * application's last input.
 */
#include "app/platform/IdleTime.h"

#include <QEvent>
#include <QGuiApplication>

#ifdef QUIVRA_HAVE_X11
#include "app/platform/XlibIncludes.h"
#endif

namespace qv {

IdleTime::IdleTime(QObject* parent) : QObject(parent) {
    lastInput_.start();
#ifdef QUIVRA_HAVE_X11
    if (auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr) {
        Display* display = x11->display();
        int eventBase = 0;
        int errorBase = 0;
        if (display && XScreenSaverQueryExtension(display, &eventBase, &errorBase)) {
            display_ = display;
            info_ = XScreenSaverAllocInfo();
        }
    }
#endif
    if (qApp) qApp->installEventFilter(this);
}

IdleTime::~IdleTime() {
#ifdef QUIVRA_HAVE_X11
    if (info_) XFree(info_);
#endif
}

quint32 IdleTime::IdleMilliseconds() const {
#ifdef QUIVRA_HAVE_X11
    if (display_ && info_) {
        auto* info = static_cast<XScreenSaverInfo*>(info_);
        if (XScreenSaverQueryInfo(static_cast<Display*>(display_), DefaultRootWindow(static_cast<Display*>(display_)),
                                  info))
            return static_cast<quint32>(info->idle);
    }
#endif
    // Also reached when the X11 query fails. The timer starts in the constructor, so before any
    // input it counts from creation.
    return static_cast<quint32>(lastInput_.elapsed());
}

bool IdleTime::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::TouchBegin:
        case QEvent::TabletPress:
            lastInput_.restart();
            break;
        default:
            break;
    }
    // The filter only watches and never holds an event back.
    return QObject::eventFilter(watched, event);
}

}  // namespace qv
