// The ICU trend window's navigation: steps and pages, the 22 zoom levels, the cursor-time edit,
// the jump to the EEG, the keys, the demo mode and the alignment of the time scroll bar.
#include "VeltriICUWindow.h"
#include "WallClockTime.h"

#include "MarkerListICU.h"
#include "MarkerTableViewICU.h"
#include "VeltriGoTo.h"
#include "VeltriICUWidget.h"
#include "VeltriWindow.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QtDebug>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <cmath>
#include <new>

namespace pt = boost::posix_time;

namespace {

const QString kEditFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// "yyyy-MM-dd HH:mm:ss" (an optional fraction after it) read into a time; not-a-date-time when
// the text is no time.
pt::ptime parseTime(const QString &text)
{
    try {
        return pt::time_from_string(text.toStdString());
    } catch (const std::exception &) {
        return pt::ptime(pt::not_a_date_time);
    }
}

}  // namespace

std::map<int, int> VeltriICUWindow::windowZoomLevels()
{
    return VeltriWindow::windowZoomLevels();
}

int VeltriICUWindow::scrollMaximum(double rangeMinutes, double widthSeconds, int singleStep, bool zeroIsShort)
{
    const int maximum = int(rangeMinutes + 1 - widthSeconds / 60.0 + singleStep);
    if (maximum < 0 || (zeroIsShort && maximum == 0))
        return int(widthSeconds / 60.0 + singleStep);
    return maximum;
}

pt::ptime VeltriICUWindow::editTime() const
{
    const QDateTime t = wallClockTime(cursorPosLineEdit->text());
    return t.isValid() ? parseTime(t.toString(kEditFormat)) : pt::ptime(pt::not_a_date_time);
}

void VeltriICUWindow::showTimeBoxInEdit()
{
    const QSignalBlocker blocker(cursorPosLineEdit);
    cursorPosLineEdit->setText(timeBoxHelper->dateTime().toString(kEditFormat));
}

void VeltriICUWindow::setTimeBoxBlocked(const QString &text)
{
    // The hidden date-time box keeps a time inside the shown range and its value for a text that
    // is no time.
    const QDateTime t = wallClockTime(text);
    if (t.isValid())
        timeBoxHelper->setDateTime(t);
    showTimeBoxInEdit();
}

void VeltriICUWindow::visibleRange(pt::ptime &start, pt::ptime &end) const
{
    const PlotBase *p = plot->mainTermPlot;
    start = patientBegin + pt::seconds(long(std::trunc(p->visibleLower - p->xOffset)));
    end = patientBegin + pt::seconds(long(std::trunc(p->visibleUpper - p->xOffset)));
}

int VeltriICUWindow::initNavigation()
{
    bool ok = bool(connect(zoomSlider, &QSlider::valueChanged, this, &VeltriICUWindow::slot_zoomValueChanged));
    ok &= bool(connect(zoomOutBtn, &QPushButton::pressed, this, &VeltriICUWindow::slot_zoomOutPressed));
    ok &= bool(connect(zoomInBtn, &QPushButton::pressed, this, &VeltriICUWindow::slot_zoomInPressed));
    ok &= bool(connect(plot, &VeltriICUWidget::sig_updateScalingOnWheel, this,
                       &VeltriICUWindow::slot_updateScalingOnWheelBlocked));
    ok &= bool(connect(defaultzoombtn, &QPushButton::pressed, this, &VeltriICUWindow::slot_setZoomToDefault));
    ok &= bool(connect(plot, &VeltriICUWidget::sig_updateTimeBoxBlocked, this, &VeltriICUWindow::slot_updateTimeBoxBlocked));
    ok &= bool(connect(pageBackwardBtn, &QPushButton::pressed, this, &VeltriICUWindow::slot_pageBackPressed));
    ok &= bool(connect(bitBackwardBtn, &QPushButton::pressed, this, &VeltriICUWindow::slot_bitBackPressed));
    ok &= bool(connect(bitForwardBtn, &QPushButton::pressed, this, &VeltriICUWindow::slot_bitForwardPressed));
    ok &= bool(connect(pageForwardBtn, &QPushButton::pressed, this, &VeltriICUWindow::slot_pageForwardPressed));
    ok &= bool(connect(jumpToEEGBtn, &QPushButton::pressed, this, &VeltriICUWindow::slot_jumpToPressed));
    ok &= bool(connect(plot, &VeltriICUWidget::sig_jumpToEEGViaClick, this, &VeltriICUWindow::slot_jumpToEEGViaClick));
    ok &= bool(connect(cursorPosLineEdit, &QLineEdit::editingFinished, this, &VeltriICUWindow::slot_cursorPosEditFinished,
                       Qt::UniqueConnection));
    if (!ok) {
        critical(QStringLiteral("VeltriICUWindow::initNavigation() -> not all connects are sucessful. "));
        return -1;
    }
    return 0;
}

// ---- steps and pages

void VeltriICUWindow::slot_bitBackPressed()
{
    plot->moveBackward(plot->scrollSingleStep * 60);
    plot->updateScrollBarPosition();
}

void VeltriICUWindow::slot_pageBackPressed()
{
    plot->moveBackward(plot->scrollPageStep * 60);
    plot->updateScrollBarPosition();
}

void VeltriICUWindow::slot_bitForwardPressed()
{
    if (!(scrollBar->maximum() + plot->scrollSingleStep > plot->scrollSingleStep + scrollBar->value()))
        return;
    plot->moveForward(plot->scrollSingleStep * 60);
    plot->updateScrollBarPosition();
}

void VeltriICUWindow::slot_pageForwardPressed()
{
    if (!(scrollBar->maximum() + plot->scrollSingleStep > plot->scrollSingleStep + scrollBar->value()))
        return;
    plot->moveForward(plot->scrollPageStep * 60);
    plot->updateScrollBarPosition();
}

// ---- zoom

void VeltriICUWindow::applyZoomToScrollBar(int index)
{
    const int width = zoomLevels[index];
    actZoomFactorLbl->setText(VeltriWindow::zoomLabel(index, width));
    if (!scrollBar)
        return;
    // The step of a zoom index is the step table's entry at the index's position in width order.
    int step = 60;
    int position = 0;
    for (const auto &entry : scrollSteps)
        if (position++ == index)
            step = entry.second;
    const pt::time_duration range = patientEnd - patientBegin;
    const int single = int(step / 60);
    scrollBar->setMinimum(0);
    scrollBar->setSingleStep(single);
    scrollBar->setPageStep(int(width / 60));
    scrollBar->setMaximum(scrollMaximum(double(range.hours() * 60 + range.minutes()), width, single, true));
}

void VeltriICUWindow::slot_zoomValueChanged(int index)
{
    plot->zoomIndex = zoomSlider->value();
    plot->rescalePlots(zoomLevels[index]);
    applyZoomToScrollBar(index);
    plot->updateScrollBarPosition();
}

void VeltriICUWindow::slot_updateScalingOnWheelBlocked(int val)
{
    {
        const QSignalBlocker blocker(zoomSlider);
        zoomSlider->setValue(val);
    }
    applyZoomToScrollBar(zoomSlider->value());
    plot->updateScrollBarPosition();
}

void VeltriICUWindow::slot_zoomInPressed()
{
    zoomSlider->setValue(zoomSlider->value() + 1);
    plot->zoomIndex = zoomSlider->value();
    plot->updateScrollBarPosition();
}

void VeltriICUWindow::slot_zoomOutPressed()
{
    zoomSlider->setValue(zoomSlider->value() - 1);
    plot->zoomIndex = zoomSlider->value();
    plot->updateScrollBarPosition();
}

void VeltriICUWindow::slot_setZoomToDefault()
{
    zoomSlider->setValue(9);
    plot->zoomIndex = 9;
    plot->centreOnTime(editTime(), QStringLiteral("VeltriICUWindow::slot_setZoomToDefault"), true, patientBegin,
                       patientEnd);
}

// ---- cursor time

void VeltriICUWindow::slot_cursorPosEditFinished()
{
    setTimeBoxBlocked(cursorPosLineEdit->text());
    cursorPosLineEdit->clearFocus();
    plot->centreOnTime(editTime(), QStringLiteral("VeltriICUWindow::slot_cursorPosEditFinished"));
}

void VeltriICUWindow::slot_updateTimeBoxBlocked(double timeFromBegin)
{
    timeBoxHelper->setDateTime(
        wallClockTime(timeText(patientBegin + pt::seconds(long(std::trunc(timeFromBegin))))));
    showTimeBoxInEdit();
}

// ---- jump to the EEG

void VeltriICUWindow::sendGoTo(QString time, bool comeToFront)
{
    // The jump request is the trend display's (plug-in "Veltri"); the time is written as element
    // text, so any character in it stays text.
    emit sig_sendGoTo(veltriGoToText(time, comeToFront));
}

void VeltriICUWindow::slot_jumpToEEG(QString timeToJump)
{
    if (plot->isTimeInView(timeToJump)) {
        setTimeBoxBlocked(timeToJump.section(QLatin1Char('.'), 0, 0));
        const pt::ptime t = parseTime(timeToJump);
        plot->setMainCursorOrWarn(t, QStringLiteral("VeltriICUWindow::slot_cursorPosEditFinished"));
    } else {
        cursorPosLineEdit->setText(timeToJump);
        slot_cursorPosEditFinished();
    }
    sendGoTo(timeToJump, false);
}

void VeltriICUWindow::slot_jumpToPressed()
{
    // A box left half typed reports no end of editing through its input mask: the time sent is
    // the last accepted one, put back as leaving the box puts it back, not the text as it stands.
    if (!wallClockTime(cursorPosLineEdit->text()).isValid())
        setTimeBoxBlocked(cursorPosLineEdit->text());
    sendGoTo(cursorPosLineEdit->text(), true);
}

void VeltriICUWindow::slot_jumpToEEGViaClick()
{
    sendGoTo(cursorPosLineEdit->text(), false);
}

// ---- keys and the mouse

bool VeltriICUWindow::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if ((type == QEvent::MouseButtonPress || type == QEvent::KeyPress) && timerDemo && timerDemo->isActive())
        timerDemo->stop();
    const bool scrollAreaTarget = watched == scrollArea || watched == scrollArea->verticalScrollBar();
    if (scrollAreaTarget && (type == QEvent::Wheel || type == QEvent::KeyPress || type == QEvent::KeyRelease)) {
        event->ignore();
        return true;
    }
    if (type != QEvent::KeyRelease)
        return QMainWindow::eventFilter(watched, event);
    MarkerTableViewICU *view = markerList->tableView();
    const bool markerListTarget = watched == markerList || (view && watched == view);
    const int key = static_cast<QKeyEvent *>(event)->key();
    // Left and Right move the text cursor of the cursor-time box and of a comment editor open in
    // the marker table: their release ends there instead of going on to the parents, where it
    // would step the trend view.
    // An open editor is a child of the table's viewport: its release comes up to the window
    // through the viewport and the table.
    auto *watchedWidget = qobject_cast<QWidget *>(watched);
    const bool commentEditing = view && view->isEditing() && watchedWidget &&
                                (watchedWidget == view || view->isAncestorOf(watchedWidget));
    if ((watched == cursorPosLineEdit || commentEditing) && (key == Qt::Key_Left || key == Qt::Key_Right)) {
        event->accept();
        return true;
    }
    // The zoom slider, focused by a click, moves by its arrow and page keys: their release ends
    // there too, instead of also stepping or paging the view or selecting another marker.
    const bool sliderKey = key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down ||
                           key == Qt::Key_PageUp || key == Qt::Key_PageDown;
    if (watched == zoomSlider && sliderKey) {
        event->accept();
        return true;
    }
    switch (key) {
    case Qt::Key_Left:
        slot_bitBackPressed();
        break;
    case Qt::Key_Right:
        slot_bitForwardPressed();
        break;
    case Qt::Key_PageUp:
        slot_pageBackPressed();
        break;
    case Qt::Key_PageDown:
        slot_pageForwardPressed();
        break;
    case Qt::Key_Up:
        // The table moves itself on the key press; the release must not move it twice.
        if (!markerListTarget && view)
            view->selectPreviousMarker();
        return true;
    case Qt::Key_Down:
        if (!markerListTarget && view)
            view->selectNextMarker();
        return true;
    case Qt::Key_Space:
        // The blank between date and time typed into the cursor-time box is the box's: its
        // release ends at the box instead of going on to the box's parents, where it would hide
        // (and store hidden) the marker selected in the list.
        if (watched == cursorPosLineEdit) {
            event->accept();
            return true;
        }
        // On a button with the keyboard focus the key presses the button: its release is the
        // button's, which comes up on it (and a pattern-type button toggles), instead of staying
        // held down while the release hides the marker.
        if (qobject_cast<QAbstractButton *>(watched))
            return QMainWindow::eventFilter(watched, event);
        // A held key sends a release with every repeat: the marker is toggled once per press,
        // by its last release, not on and off for as long as the key is held.
        if (view && !static_cast<QKeyEvent *>(event)->isAutoRepeat())
            view->toggleSelectedMarkerVisibility();
        return true;
    default:
        return QMainWindow::eventFilter(watched, event);
    }
    event->accept();
    return true;
}

// ---- demo mode

void VeltriICUWindow::createShortCutDemoMode()
{
    if (shortcutDemoMode)
        return;
    shortcutDemoMode = new (std::nothrow) QShortcut(this);
    if (!shortcutDemoMode) {
        critical(QStringLiteral("VeltriICUWindow::createShortCutDemoMode() - new QShortcut(this) not succeeded."));
        emit sig_sendGUIError();
        return;
    }
    shortcutDemoMode->setKey(QKeySequence(Qt::CTRL + Qt::Key_P));
    if (!connect(shortcutDemoMode, &QShortcut::activated, this, &VeltriICUWindow::slot_startDemoMode)) {
        critical(QStringLiteral("VeltriICUWindow::createShortCutDemoMode() -> not all connects are sucessful. "));
        emit sig_sendGUIError();
    }
}

void VeltriICUWindow::slot_startDemoMode()
{
    if (!timerDemo) {
        timerDemo = new (std::nothrow) QTimer(this);
        if (!timerDemo) {
            critical(QStringLiteral("VeltriICUWindow::slot_startDemoMode - new QTimer(this) not succeeded."));
            emit sig_sendGUIError();
            return;
        }
        timerDemo->setInterval(1000);
        if (!connect(timerDemo, &QTimer::timeout, this, &VeltriICUWindow::slot_moveDemoABit)) {
            critical(QStringLiteral("VeltriICUWindow::slot_startDemoMode -> not all connects are sucessful. "));
            emit sig_sendGUIError();
            return;
        }
    }
    if (!timerDemo->isActive()) {
        timerDemo->start();
        demoPosition = patientBegin + pt::minutes(scrollBar ? scrollBar->value() : 0);
    }
}

void VeltriICUWindow::slot_moveDemoABit()
{
    plot->moveDemoStep(demoPosition, patientBegin, patientEnd);
}

// ---- scroll bar alignment

void VeltriICUWindow::slot_updateRightExtentForScrollAreaBar()
{
    auto *area = findChild<QScrollArea *>(QStringLiteral("scrollArea"));
    if (!area) {
        critical(QStringLiteral("VeltriICUWindow::init() - findChild returned NULL."));
        emit sig_sendGUIError();
        return;
    }
    area->verticalScrollBar()->setValue(0);
    auto *row = findChild<QHBoxLayout *>(QStringLiteral("scrollbarLayout"));
    if (!row) {
        emit sig_sendGUIError();
        return;
    }
    QMargins margins = row->contentsMargins();
    margins.setRight(area->verticalScrollBar()->isVisible() ? 85 : 68);
    row->setContentsMargins(margins);
}
