/*
 * Asks the X server how long the display has been without input, through functions looked up in
 * libX11 and libXss at run time. open() has to succeed first: it loads the libraries, resolves the
 * functions, connects to the display and allocates the result record that idle() fills anew on
 * each query. When any of these steps fails, idle() answers -1.
 */
#include "DisplayIdle.h"

#include <QGuiApplication>
#include <QLibrary>
#include <QString>

// After every Qt header: the X headers define names such as KeyPress and None as macros.
#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

namespace PlatformSignIn {

// Keeps the X types out of the header. The function pointers stay null until open() resolves them.
struct DisplayIdle::Private
{
    using OpenDisplay = Display *(*)(const char *);
    using CloseDisplay = int (*)(Display *);
    using DefaultRoot = Window (*)(Display *);
    using Free = int (*)(void *);
    using QueryExtension = Bool (*)(Display *, int *, int *);
    using AllocInfo = XScreenSaverInfo *(*)();
    using QueryInfo = Status (*)(Display *, Drawable, XScreenSaverInfo *);

    QLibrary x11;
    QLibrary xss;
    OpenDisplay openDisplay = nullptr;
    CloseDisplay closeDisplay = nullptr;
    DefaultRoot defaultRootWindow = nullptr;
    Free xFree = nullptr;
    QueryExtension queryExtension = nullptr;
    AllocInfo allocInfo = nullptr;
    QueryInfo queryInfo = nullptr;
    Display *display = nullptr;
    XScreenSaverInfo *info = nullptr;

    // The null checks let it run after a partly failed open(), and again from the destructor.
    void close()
    {
        if (info && xFree)
            xFree(info);
        info = nullptr;
        if (display && closeDisplay)
            closeDisplay(display);
        display = nullptr;
    }
};

DisplayIdle::DisplayIdle() : d(new Private) {}

DisplayIdle::~DisplayIdle()
{
    d->close();
    delete d;
}

bool DisplayIdle::open()
{
    if (d->display)
        return true;
    // On other Qt platforms, such as Wayland, the program's window is not on an X display that
    // this could ask.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return false;
    // The version numbers name libX11.so.6 and libXss.so.1, which exist without the development
    // packages.
    d->x11.setFileNameAndVersion(QStringLiteral("X11"), 6);
    d->xss.setFileNameAndVersion(QStringLiteral("Xss"), 1);
    if (!d->x11.load() || !d->xss.load())
        return false;
    d->openDisplay = reinterpret_cast<Private::OpenDisplay>(d->x11.resolve("XOpenDisplay"));
    d->closeDisplay = reinterpret_cast<Private::CloseDisplay>(d->x11.resolve("XCloseDisplay"));
    d->defaultRootWindow = reinterpret_cast<Private::DefaultRoot>(d->x11.resolve("XDefaultRootWindow"));
    d->xFree = reinterpret_cast<Private::Free>(d->x11.resolve("XFree"));
    d->queryExtension =
        reinterpret_cast<Private::QueryExtension>(d->xss.resolve("XScreenSaverQueryExtension"));
    d->allocInfo = reinterpret_cast<Private::AllocInfo>(d->xss.resolve("XScreenSaverAllocInfo"));
    d->queryInfo = reinterpret_cast<Private::QueryInfo>(d->xss.resolve("XScreenSaverQueryInfo"));
    // All or none: the code after this calls the pointers without testing them again.
    if (!d->openDisplay || !d->closeDisplay || !d->defaultRootWindow || !d->xFree
        || !d->queryExtension || !d->allocInfo || !d->queryInfo)
        return false;

    // A connection of our own to the display that Qt uses (DISPLAY), kept for the whole run.
    d->display = d->openDisplay(nullptr);
    if (!d->display)
        return false;
    int eventBase = 0;
    int errorBase = 0;
    // The library being present does not mean that the server offers the extension.
    if (!d->queryExtension(d->display, &eventBase, &errorBase)) {
        d->close();
        return false;
    }
    d->info = d->allocInfo();
    if (!d->info) {
        d->close();
        return false;
    }
    return true;
}

qint64 DisplayIdle::idle()
{
    if (!d->display || !d->info)
        return -1;
    // Each call asks the server and overwrites the same record, so nothing has to be allocated or
    // freed per query.
    if (!d->queryInfo(d->display, d->defaultRootWindow(d->display), d->info))
        return -1;
    return qint64(d->info->idle);
}

}  // namespace PlatformSignIn
