#pragma once
// The idle time of the X display the program runs on, from the X screen-saver extension.
// libX11 and libXss are loaded at run time: a program on Wayland, on the offscreen platform or
// on a machine without these libraries still runs and then only sees its own input. Kept apart
// from everything that uses QEvent, whose names the X headers define as macros.
#include <QtGlobal>

namespace PlatformSignIn {

class DisplayIdle
{
public:
    DisplayIdle();
    ~DisplayIdle();
    DisplayIdle(const DisplayIdle &) = delete;
    DisplayIdle &operator=(const DisplayIdle &) = delete;

    // True when the program runs on an X display that offers the extension.
    bool open();
    // Milliseconds since the last input anywhere on the display, or -1.
    qint64 idle();

private:
    struct Private;
    Private *d;
};

}  // namespace PlatformSignIn
