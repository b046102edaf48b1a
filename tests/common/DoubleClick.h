#pragma once
// A user's double click with the left button, as the window system delivers it: press, release,
// the double-click press and its release. The first press and release already act on their own
// (a button cell stores at once and the list may be read again), so the second press and its
// release must reach the widget as events of their own to show what they do to the row under the
// pointer then.
#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QPoint>
#include <QWidget>

namespace QuorvexTest {

// `point` in the coordinates of `target` (of an item view: its viewport).
inline void doubleClick(QWidget *target, const QPoint &point)
{
    const QPoint global = target->mapToGlobal(point);
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                                    QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, point, global, Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    }
}

}  // namespace QuorvexTest
