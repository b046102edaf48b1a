// The trend window's navigation: steps and pages, the 22 zoom levels, the cursor-time edit, the
// jump to the EEG, the keys, the demo mode and the alignment of the time scroll bar.
#include "VeltriWindow.h"
#include "WallClockTime.h"

#include "MarkerList.h"
#include "MarkerTableView.h"
#include "VeltriGoTo.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QtDebug>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <new>

namespace pt = boost::posix_time;

namespace {

const QString kEditFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

}  // namespace

QString VeltriWindow::goToText(const QString &time, bool comeToFront)
{
    return veltriGoToText(time, comeToFront);
}

QString VeltriWindow::zoomLabel(int level, int spanSeconds)
{
    if (level <= 7)
        return QString::number(spanSeconds / 60.0, 'g', 6) + QStringLiteral(" min");
    if (level <= 17)
        return QString::number(spanSeconds / 3600.0, 'g', 6) + QStringLiteral(" h");
    return QString::number(spanSeconds / 86400.0, 'g', 6) + QStringLiteral(" d");
}

pt::ptime VeltriWindow::parseEditTime(const QString &text)
{
    const QDateTime t = wallClockTime(text);
    if (!t.isValid())
        return pt::ptime(pt::not_a_date_time);
    try {
        return pt::time_from_string(t.toString(kEditFormat).toStdString());
    } catch (const std::exception &) {
        return pt::ptime(pt::not_a_date_time);
    }
}

pt::ptime VeltriWindow::editTime() const
{
    return parseEditTime(cursorPosLineEdit->text());
}

void VeltriWindow::setEditBlocked(const QString &text)
{
    const QSignalBlocker blocker(cursorPosLineEdit);
    cursorPosLineEdit->setText(text);
}

void VeltriWindow::setTimeBoxBlocked(const QString &text)
{
    const QDateTime t = wallClockTime(text);
    if (t.isValid())
        timeBoxHelper->setDateTime(t);
    setEditBlocked(timeBoxHelper->dateTime().toString(kEditFormat));
}

void VeltriWindow::visibleRange(pt::ptime &start, pt::ptime &end) const
{
    const PlotBase *p = plot->mainTermPlot;
    start = patientBegin + pt::seconds(long(std::trunc(p->visibleLower - p->xOffset)));
    end = patientBegin + pt::seconds(long(std::trunc(p->visibleUpper - p->xOffset)));
}

int VeltriWindow::initNavigation()
{
    bool ok = bool(connect(zoomSlider, &QSlider::valueChanged, this, &VeltriWindow::slot_zoomValueChanged));
    ok &= bool(connect(zoomOutBtn, &QPushButton::pressed, this, &VeltriWindow::slot_zoomOutPressed));
    ok &= bool(connect(zoomInBtn, &QPushButton::pressed, this, &VeltriWindow::slot_zoomInPressed));
    ok &= bool(connect(plot, &VeltriWidget::sig_updateScalingOnWheel, this, &VeltriWindow::slot_updateScalingOnWheelBlocked));
    ok &= bool(connect(defaultzoombtn, &QPushButton::pressed, this, &VeltriWindow::slot_setZoomToDefault));
    ok &= bool(connect(plot, &VeltriWidget::sig_updateTimeBoxBlocked, this, &VeltriWindow::slot_updateTimeBoxBlocked));
    ok &= bool(connect(pageBackwardBtn, &QPushButton::pressed, this, &VeltriWindow::slot_pageBackPressed));
    ok &= bool(connect(bitBackwardBtn, &QPushButton::pressed, this, &VeltriWindow::slot_bitBackPressed));
    ok &= bool(connect(bitForwardBtn, &QPushButton::pressed, this, &VeltriWindow::slot_bitForwardPressed));
    ok &= bool(connect(pageForwardBtn, &QPushButton::pressed, this, &VeltriWindow::slot_pageForwardPressed));
    ok &= bool(connect(jumpToEEGBtn, &QPushButton::pressed, this, &VeltriWindow::slot_jumpToPressed));
    ok &= bool(connect(plot, &VeltriWidget::sig_jumpToEEGViaClick, this, &VeltriWindow::slot_jumpToEEGViaClick));
    ok &= bool(connect(cursorPosLineEdit, &QLineEdit::editingFinished, this, &VeltriWindow::slot_cursorPosEditFinished,
                       Qt::UniqueConnection));
    if (!ok) {
        critical(QStringLiteral("VeltriWidget::initNavigation() -> not all connects are sucessful. "));
        return -1;
    }
    return 0;
}

// ---- steps and pages

void VeltriWindow::slot_bitBackPressed()
{
    plot->moveBackward(plot->bitStepMinutes * 60);
    plot->updateScrollBarPosition();
}

void VeltriWindow::slot_pageBackPressed()
{
    plot->moveBackward(plot->pageStepMinutes * 60);
    plot->updateScrollBarPosition();
}

void VeltriWindow::slot_bitForwardPressed()
{
    if (!scrollBar || scrollBar->value() >= scrollBar->maximum())
        return;
    plot->moveForward(plot->bitStepMinutes * 60);
    plot->updateScrollBarPosition();
}

void VeltriWindow::slot_pageForwardPressed()
{
    if (!scrollBar || scrollBar->value() >= scrollBar->maximum())
        return;
    plot->moveForward(plot->pageStepMinutes * 60);
    plot->updateScrollBarPosition();
}

// ---- zoom

void VeltriWindow::syncScrollBarToLevel(int level)
{
    actZoomFactorLbl->setText(zoomLabel(level, zoomLevels[level]));
    if (!scrollBar)
        return;
    const double span = zoomLevels[level];
    // The single step of a level is the step table's value at the level's position in key order.
    int singleStep = 60;
    int position = 0;
    for (const auto &entry : bitSteps)
        if (position++ == level)
            singleStep = entry.second;
    const pt::time_duration range = patientEnd - patientBegin;
    const double d = double(range.hours() * 60 + range.minutes());
    const int single = int(singleStep / 60);
    int maximum = int(std::trunc(d + 1 - span / 60 + single));
    if (maximum <= 0)
        maximum = int(std::trunc(single + span / 60));
    scrollBar->setMinimum(0);
    scrollBar->setSingleStep(single);
    scrollBar->setPageStep(int(span / 60));
    scrollBar->setMaximum(maximum);
}

void VeltriWindow::slot_zoomValueChanged(int level)
{
    plot->zoomIndex = zoomSlider->value();
    plot->rescalePlots(zoomLevels[level]);
    syncScrollBarToLevel(level);
    plot->updateScrollBarPosition();
}

void VeltriWindow::slot_updateScalingOnWheelBlocked(int val)
{
    {
        const QSignalBlocker blocker(zoomSlider);
        zoomSlider->setValue(val);
    }
    syncScrollBarToLevel(zoomSlider->value());
    plot->updateScrollBarPosition();
}

void VeltriWindow::slot_zoomInPressed()
{
    zoomSlider->setValue(zoomSlider->value() + 1);
    plot->zoomIndex = zoomSlider->value();
    plot->updateScrollBarPosition();
}

void VeltriWindow::slot_zoomOutPressed()
{
    zoomSlider->setValue(zoomSlider->value() - 1);
    plot->zoomIndex = zoomSlider->value();
    plot->updateScrollBarPosition();
}

void VeltriWindow::slot_setZoomToDefault()
{
    zoomSlider->setValue(9);
    plot->zoomIndex = 9;
    plot->centreOnTime(editTime(), QStringLiteral("VeltriWindow::slot_setZoomToDefault"), true, patientBegin, patientEnd);
}

// ---- cursor time

void VeltriWindow::slot_cursorPosEditFinished()
{
    // The hidden date-time box limits the typed time to the shown range and keeps its value for
    // a text that does not parse.
    setTimeBoxBlocked(cursorPosLineEdit->text());
    cursorPosLineEdit->clearFocus();
    plot->centreOnTime(editTime(), QStringLiteral("VeltriWindow::slot_cursorPosEditFinished"));
}

void VeltriWindow::slot_updateTimeBoxBlocked(double timeFromBegin)
{
    const pt::ptime t = patientBegin + pt::seconds(long(std::trunc(timeFromBegin)));
    setTimeBoxBlocked(timeText(t));
}

void VeltriWindow::showResultsForTime(QString time)
{
    if (firstShowPending)
        pendingCursorTime = time;
    else
        pendingCursorTime.clear();
    cursorPosLineEdit->setText(time);
    slot_cursorPosEditFinished();
}

// ---- jump to the EEG

void VeltriWindow::sendGoToRequest(QString time, bool comeToFront)
{
    emit sig_sendGoTo(veltriGoToText(time, comeToFront));
}

void VeltriWindow::slot_jumpToEEG(QString timeToJump)
{
    if (plot->isTimeInVisibleRange(timeToJump)) {
        setTimeBoxBlocked(timeToJump.section(QLatin1Char('.'), 0, 0));
        pt::ptime t(pt::not_a_date_time);
        try {
            t = pt::time_from_string(timeToJump.toStdString());
        } catch (const std::exception &) {
        }
        plot->setMainCursorOrWarn(t, QStringLiteral("VeltriWindow::slot_cursorPosEditFinished"));
    } else {
        cursorPosLineEdit->setText(timeToJump);
        slot_cursorPosEditFinished();
    }
    sendGoToRequest(timeToJump, false);
}

void VeltriWindow::slot_jumpToPressed()
{
    // A box left half typed reports no end of editing through its input mask: the time sent is
    // the last accepted one, put back as leaving the box puts it back, not the text as it stands.
    if (!wallClockTime(cursorPosLineEdit->text()).isValid())
        setTimeBoxBlocked(cursorPosLineEdit->text());
    sendGoToRequest(cursorPosLineEdit->text(), true);
}

void VeltriWindow::slot_jumpToEEGViaClick()
{
    sendGoToRequest(cursorPosLineEdit->text(), false);
}

// ---- keys and the mouse

bool VeltriWindow::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if ((type == QEvent::MouseButtonPress || type == QEvent::KeyPress) && demoTimer && demoTimer->isActive())
        demoTimer->stop();
    const bool scrollAreaTarget = watched == scrollArea || watched == scrollArea->verticalScrollBar();
    if (scrollAreaTarget && (type == QEvent::Wheel || type == QEvent::KeyPress || type == QEvent::KeyRelease)) {
        event->ignore();
        return true;
    }
    if (type != QEvent::KeyRelease)
        return QMainWindow::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    MarkerTableView *view = markerList->markerTableView;
    const bool markerListTarget = watched == markerList || (view && watched == view);
    // Left and Right move the text cursor of the cursor-time box and of a comment editor open in
    // the marker table: their release ends there instead of going on to the parents, where it
    // would step the trend view.
    // An open editor is a child of the table's viewport: its release comes up to the window
    // through the viewport and the table.
    auto *watchedWidget = qobject_cast<QWidget *>(watched);
    const bool commentEditing = view && view->isEditing() && watchedWidget &&
                                (watchedWidget == view || view->isAncestorOf(watchedWidget));
    if ((watched == cursorPosLineEdit || commentEditing) && (key->key() == Qt::Key_Left || key->key() == Qt::Key_Right)) {
        event->accept();
        return true;
    }
    // The zoom slider, focused by a click, moves by its arrow and page keys: their release ends
    // there too, instead of also stepping or paging the view or selecting another marker.
    static const int sliderKeys[] = {Qt::Key_Left, Qt::Key_Right, Qt::Key_Up, Qt::Key_Down, Qt::Key_PageUp,
                                     Qt::Key_PageDown};
    if (watched == zoomSlider && std::find(std::begin(sliderKeys), std::end(sliderKeys), key->key()) != std::end(sliderKeys)) {
        event->accept();
        return true;
    }
    switch (key->key()) {
    case Qt::Key_Left:
        slot_bitBackPressed();
        event->accept();
        return true;
    case Qt::Key_Right:
        slot_bitForwardPressed();
        event->accept();
        return true;
    case Qt::Key_PageUp:
        slot_pageBackPressed();
        event->accept();
        return true;
    case Qt::Key_PageDown:
        slot_pageForwardPressed();
        event->accept();
        return true;
    case Qt::Key_Up:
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
        // (and store hidden) the marker selected in the table.
        if (watched == cursorPosLineEdit) {
            event->accept();
            return true;
        }
        // Space on a focused button presses the button: its release is the button's too, which
        // lets it up again.
        if (qobject_cast<QAbstractButton *>(watched))
            return QMainWindow::eventFilter(watched, event);
        // Held down, the key repeats its release: the marker is hidden or shown once.
        if (view && !key->isAutoRepeat())
            view->toggleSelectedMarkerVisibility();
        return true;
    default:
        return QMainWindow::eventFilter(watched, event);
    }
}

// ---- demo mode

void VeltriWindow::createShortCutDemoMode()
{
    if (demoShortcut)
        return;
    demoShortcut = new (std::nothrow) QShortcut(this);
    if (!demoShortcut) {
        critical(QStringLiteral("VeltriWindow::createShortCutDemoMode() - new QShortcut(this) not succeeded."));
        emit sig_sendGUIError();
        return;
    }
    demoShortcut->setKey(QKeySequence(Qt::CTRL + Qt::Key_P));
    if (!connect(demoShortcut, &QShortcut::activated, this, &VeltriWindow::slot_startDemoMode)) {
        critical(QStringLiteral("VeltriWindow::createShortCutDemoMode() -> not all connects are sucessful. "));
        emit sig_sendGUIError();
    }
}

void VeltriWindow::slot_startDemoMode()
{
    if (!demoTimer) {
        demoTimer = new (std::nothrow) QTimer(this);
        if (!demoTimer) {
            critical(QStringLiteral("VeltriWindow::slot_startDemoMode - new QTimer(this) not succeeded."));
            emit sig_sendGUIError();
            return;
        }
        demoTimer->setInterval(1000);
        if (!connect(demoTimer, &QTimer::timeout, this, &VeltriWindow::slot_moveDemoABit)) {
            critical(QStringLiteral("VeltriWindow::slot_startDemoMode -> not all connects are sucessful. "));
            emit sig_sendGUIError();
            return;
        }
    }
    if (!demoTimer->isActive()) {
        demoTimer->start();
        demoPosition = patientBegin + pt::minutes(scrollBar ? scrollBar->value() : 0);
    }
}

void VeltriWindow::slot_moveDemoABit()
{
    plot->moveDemoStep(demoPosition, patientBegin, patientEnd);
}

// ---- scroll bar alignment

void VeltriWindow::slot_updateRightExtentForScrollAreaBar()
{
    auto *area = findChild<QScrollArea *>(QStringLiteral("scrollArea"));
    if (!area) {
        critical(QStringLiteral("VeltriWindow::init() - findChild returned NULL."));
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
