// The Xlib headers of the platform layer. Xlib defines plain macros (None,
// KeyPress, Bool, Status, ...) that collide with Qt's names, so they are undone
// right after; include this after the Qt headers, and only with QUIVRA_HAVE_X11.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>
#include <X11/keysym.h>

#undef None
#undef KeyPress
#undef KeyRelease
#undef FocusIn
#undef FocusOut
#undef Bool
#undef Status
