#pragma once
// Internals of the input watch behind PlatformSignIn::startInputWatch / lastInputTick.
#include <QObject>
#include <QtGlobal>

namespace PlatformSignIn {

// The X server reports only how long the display has been idle, not when the last input came.
// Turning that into a time stamp anew at every query would move the stamp by a few
// milliseconds each time and look like fresh input, so the stamp moves only when the idle time
// shrank since the previous query (input happened in between). previousIdleMs is negative
// before the first query; the first query only records the idle time, because input before
// the program started must not count. Returns the new time stamp (never smaller than lastTick).
qint64 mergeDisplayIdle(qint64 lastTick, qint64 &previousIdleMs, qint64 idleMs, qint64 nowMs);

// The time stamp after input seen by the program itself at nowMs: strictly larger than the
// previous one, so two inputs within one millisecond still read as a change.
qint64 nextInputTick(qint64 lastTick, qint64 nowMs);

// The application-wide event filter that notes input; it never consumes an event.
class InputWatchFilter : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override;
};

// Whether an event type is input from a keyboard, mouse, wheel, touch screen or tablet.
bool isUserInputEvent(int eventType);

}  // namespace PlatformSignIn
