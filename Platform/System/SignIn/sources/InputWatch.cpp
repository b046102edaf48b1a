/*
 * Keeps one time stamp of the last user input, fed from two sources. An event filter on the
 * application moves it forward as input events arrive, while the idle time of the X display is
 * merged in when lastInputTick() is called. Both use the same monotonic clock, so changes of the
 * system time have no effect.
 */
#include "InputWatch.h"
#include "DisplayIdle.h"
#include "PlatformSignIn.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>

namespace PlatformSignIn {

namespace {

qint64 monotonicNow()
{
    QElapsedTimer timer;
    timer.start();
    return timer.msecsSinceReference();
}

struct WatchState
{
    bool started = false;
    qint64 tick = 0;
    qint64 previousDisplayIdle = -1;
    QPointer<InputWatchFilter> filter;
    DisplayIdle *display = nullptr;  // lives until the process ends
};

WatchState &watch()
{
    static WatchState state;
    return state;
}

}  // namespace

// A drop in the idle time shows that there was input in between. With 5000 before, 200 now and a
// clock of 90000, the input was at 89800. The first query, with -1 before, just stores its value.
qint64 mergeDisplayIdle(qint64 lastTick, qint64 &previousIdleMs, qint64 idleMs, qint64 nowMs)
{
    const bool inputSincePreviousQuery = previousIdleMs >= 0 && idleMs < previousIdleMs;
    previousIdleMs = idleMs;
    if (!inputSincePreviousQuery)
        return lastTick;
    return qMax(lastTick, nowMs - idleMs);
}

// Two events within one millisecond still give different stamps: a last tick of 700 at time 700
// becomes 701.
qint64 nextInputTick(qint64 lastTick, qint64 nowMs)
{
    return qMax(nowMs, lastTick + 1);
}

bool isUserInputEvent(int eventType)
{
    switch (eventType) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::NonClientAreaMouseMove:
        return true;
    default:
        return false;
    }
}

bool InputWatchFilter::eventFilter(QObject *watched, QEvent *event)
{
    // Only events from the window system: a program that sends itself events is not a user.
    if (event->spontaneous() && isUserInputEvent(event->type()))
        watch().tick = nextInputTick(watch().tick, monotonicNow());
    // The base class returns false, so the event goes on to its receiver; the filter just
    // observes.
    return QObject::eventFilter(watched, event);
}

void startInputWatch()
{
    WatchState &state = watch();
    if (state.started)
        return;
    QCoreApplication *application = QCoreApplication::instance();
    // Returns before started is set, so a call made after the application object exists can still
    // start the watch.
    if (!application)
        return;
    state.started = true;
    state.tick = monotonicNow();
    // The application object owns the filter; the QPointer turns null when it is destroyed.
    state.filter = new InputWatchFilter(application);
    application->installEventFilter(state.filter);
    state.display = new DisplayIdle;
    // Without a usable display the pointer goes back to null, and lastInputTick() then relies on
    // the event filter alone.
    if (!state.display->open()) {
        delete state.display;
        state.display = nullptr;
    }
}

qint64 lastInputTick()
{
    WatchState &state = watch();
    if (state.display) {
        const qint64 idle = state.display->idle();
        if (idle >= 0)
            state.tick = mergeDisplayIdle(state.tick, state.previousDisplayIdle, idle, monotonicNow());
    }
    return state.tick;
}

}  // namespace PlatformSignIn

#include "moc_InputWatch.cpp"
