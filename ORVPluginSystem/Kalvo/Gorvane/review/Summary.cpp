/*
 * Keeps the time line, the scroll bar and the zoom controls on the same stretch of the recording.
 * The bar counts whole minutes from the recording begin while the time line works in seconds, so
 * values are converted at each crossing. A change of the bar or slider drives the time line
 * through its slot; a scroll button step or a wheel zoom goes the other way and is written back to
 * the controls with signals blocked. init() has to succeed before the slots run, as they use its
 * pointers unchecked.
 */
#include "Summary.h"

#include "Statistics.h"
#include "TimeLine.h"

#include <QDebug>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSlider>

#include <algorithm>
#include <limits>
#include <new>

namespace {

// Has to be a key of both zoomWidths and zoomSteps: level 3 shows 10800 s (3 h) and scrolls by
// 1800 s (30 min).
constexpr int kStartLevel = 3;

}  // namespace

bool Summary::init()
{
    summaryLayout = findChild<QGridLayout *>(QStringLiteral("summaryLayout"));
    timeLineScrollbar = findChild<QScrollBar *>(QStringLiteral("timeLineScrollbar"));
    pageBackwardBtn = findChild<QPushButton *>(QStringLiteral("pageBackwardBtn"));
    bitBackwardBtn = findChild<QPushButton *>(QStringLiteral("bitBackwardBtn"));
    bitForwardBtn = findChild<QPushButton *>(QStringLiteral("bitForwardBtn"));
    pageForwardBtn = findChild<QPushButton *>(QStringLiteral("pageForwardBtn"));
    actZoomFactorLbl = findChild<QLabel *>(QStringLiteral("actZoomFactorLbl"));
    zoomInBtn = findChild<QPushButton *>(QStringLiteral("zoomInBtn"));
    zoomSlider = findChild<QSlider *>(QStringLiteral("zoomSlider"));
    zoomOutBtn = findChild<QPushButton *>(QStringLiteral("zoomOutBtn"));
    singleSpikeBtn = findChild<QPushButton *>(QStringLiteral("singleSpikeBtn"));
    statisticsTableWidget = findChild<Statistics *>(QStringLiteral("statisticsTableWidget"));
    if (!summaryLayout || !timeLineScrollbar || !pageBackwardBtn || !bitBackwardBtn || !bitForwardBtn ||
        !pageForwardBtn || !actZoomFactorLbl || !zoomInBtn || !zoomSlider || !zoomOutBtn || !singleSpikeBtn ||
        !statisticsTableWidget) {
        qCritical().noquote() << "Summary::init() - findChild() returned with NULL.";
        return false;
    }

    // With nothrow a failed allocation gives null and reaches the check below. As a child of this
    // widget the time line is deleted with it, also when a later step of init() fails.
    timeLine = new (std::nothrow) TimeLine(this);
    if (!timeLine) {
        qCritical().noquote() << "Summary::init() - allocation of object TimeLine failed.";
        return false;
    }
    summaryLayout->addWidget(timeLine, 1, 0);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    policy.setHorizontalStretch(1);
    policy.setVerticalStretch(1);
    timeLine->setSizePolicy(policy);
    timeLine->setMinimumSize(0, 0);
    timeLine->setMaximumSize(999999, 999999);

    // These values go in before timeLine->init() is called; a later change of the range is passed
    // on by updateCurrentProcRange().
    timeLine->recordingBegin = recordingBegin;
    timeLine->recordingEnd = recordingEnd;
    timeLine->dbConnectionArgs = connectionArgs;
    timeLine->connectionBaseName = connectionBaseName;
    timeLine->sessionWorkUpID = sessionsWorkedUpID;
    if (!timeLine->init()) {
        qCritical().noquote() << "Summary::init() - initialization of TimeLine failed.";
        return false;
    }
    if (!statisticsTableWidget->init()) {
        qCritical().noquote() << "Summary::init() - initialization of Statistics failed.";
        return false;
    }
    if (!initConnections()) {
        qCritical().noquote() << "Summary::init() - Not all connects successful.";
        return false;
    }
    // Replaces the resize modes that Statistics::init() has just set, so it has to come after that
    // call; the columns now share the width.
    for (int column = 0; column < statisticsTableWidget->columnCount(); ++column)
        statisticsTableWidget->horizontalHeader()->setSectionResizeMode(column, QHeaderView::Stretch);
    initZoom();
    return true;
}

bool Summary::initConnections()
{
    bool ok = true;
    // The connect() call is evaluated as the argument, before ok is looked at, so one failure
    // doesn't keep the later connections from being made.
    auto add = [&ok](const QMetaObject::Connection &c) { ok = ok && bool(c); };
    add(connect(timeLine, &TimeLine::sig_sendGUIError, this, &Summary::sig_sendGUIError));
    add(connect(timeLine, &TimeLine::sig_scrollTo, this, &Summary::slot_scrollTo));
    add(connect(statisticsTableWidget, &Statistics::sig_sendGUIError, this, &Summary::sig_sendGUIError));
    add(connect(timeLine, &TimeLine::sig_updateScalingOnWheel, this, &Summary::slot_updateScalingOnWheelBlocked));
    add(connect(this, &Summary::sig_summaryUpdateReviewBegin, timeLine, &TimeLine::slot_updateReviewBegin));
    add(connect(this, &Summary::sig_summaryUpdateReviewEnd, timeLine, &TimeLine::slot_updateReviewEnd));
    add(connect(this, &Summary::sig_updateCurrentMontage, timeLine, &TimeLine::slot_updateCurrentMontage));
    add(connect(this, &Summary::sig_clusterSelectionChanged, timeLine, &TimeLine::slot_clusterSelectionChanged));
    add(connect(this, &Summary::sig_toggleValidityState, timeLine, &TimeLine::slot_toggleValidityState));
    add(connect(this, &Summary::sig_highlightSpike, timeLine, &TimeLine::slot_highlightSpike));
    add(connect(this, &Summary::sig_refreshViews, timeLine, &TimeLine::slot_refreshViews));
    add(connect(timeLine, &TimeLine::sig_updateReviewBeginTime, this, &Summary::sig_spikeTableUpdateReviewBeginTime));
    add(connect(timeLine, &TimeLine::sig_updateReviewEndTime, this, &Summary::sig_spikeTableUpdateReviewEndTime));
    add(connect(timeLine, &TimeLine::sig_changeSpikeSelection, this, &Summary::sig_changeSpikeSelection));
    add(connect(zoomSlider, &QSlider::valueChanged, this, &Summary::slot_zoomValueChanged));
    add(connect(zoomOutBtn, &QPushButton::pressed, this, &Summary::slot_zoomOutPressed));
    add(connect(zoomInBtn, &QPushButton::pressed, this, &Summary::slot_zoomInPressed));
    add(connect(pageBackwardBtn, &QPushButton::pressed, this, &Summary::slot_pageBackPressed));
    add(connect(bitBackwardBtn, &QPushButton::pressed, this, &Summary::slot_bitBackPressed));
    add(connect(bitForwardBtn, &QPushButton::pressed, this, &Summary::slot_bitForwardPressed));
    add(connect(pageForwardBtn, &QPushButton::pressed, this, &Summary::slot_pageForwardPressed));
    add(connect(timeLineScrollbar, &QScrollBar::valueChanged, this, &Summary::slot_scrollbarValueChanged));
    return ok;
}

void Summary::initZoom()
{
    zoomWidths = {{0, 300}, {1, 1200}, {2, 3600}, {3, 10800}, {4, 43200}, {5, 86400}};
    zoomSteps = {{0, 60}, {1, 300}, {2, 600}, {3, 1800}, {4, 7200}, {5, 14400}};
    timeLine->zoomWidths = zoomWidths;
    timeLine->zoomLevel = kStartLevel;
    if (timeLine->magnifier) {
        for (const auto &level : zoomWidths)
            timeLine->magnifier->stepByWidth[level.second] = zoomSteps[level.first];
        timeLine->magnifier->step = zoomSteps[kStartLevel];
    }
    if (timeLine->panner)
        timeLine->panner->step = zoomSteps[kStartLevel];
    // The window is shown before its set-up: a slider or scroll bar moved meanwhile changed no
    // view and would name another level or minute than the one the time line starts with. A bar
    // beyond the recording's range is pulled back by the new range; that move must not scroll
    // the time line away from the begin either (past the end of a short recording).
    {
        const QSignalBlocker blocker(zoomSlider);
        zoomSlider->setValue(kStartLevel);
    }
    {
        const QSignalBlocker blocker(timeLineScrollbar);
        setScrollbarRange(kStartLevel);
    }
    setScrollbarPosition();
    setZoomLabel(kStartLevel);
}

// Works before init() too: the range is then only stored, for init() to hand over. The new begin
// has to be in place before setScrollbarRange(), because a bar value cut back by a smaller maximum
// reaches slot_scrollbarValueChanged(), which counts from recordingBegin.
void Summary::updateCurrentProcRange(boost::posix_time::ptime begin, boost::posix_time::ptime end)
{
    if (timeLine)
        timeLine->setRecordingRange(begin, end);
    recordingBegin = begin;
    recordingEnd = end;
    if (zoomSlider && timeLineScrollbar) {
        setScrollbarRange(zoomSlider->value());
        // An earlier begin moves the minute the view starts at, not the view.
        if (timeLine)
            setScrollbarPosition();
    }
}

void Summary::updateStatistics(QList<s_spikeStatistic> statistics)
{
    if (statisticsTableWidget)
        statisticsTableWidget->updateStatistics(statistics);
}

// Sets the bar's steps and maximum in minutes. Unknown levels are turned away first, since
// operator[] would add them to the maps with a zero. Signals aren't blocked here; a caller that
// must not scroll the view blocks them itself, as initZoom() does.
void Summary::setScrollbarRange(int level)
{
    if (!zoomWidths.count(level))
        return;
    const int single = zoomSteps[level] / 60;
    const int page = zoomWidths[level] / 60;
    long long minutes = 0;
    // A special time such as not-a-date-time gives no usable difference, so an unset or reversed
    // range counts as zero minutes.
    if (!recordingBegin.is_special() && !recordingEnd.is_special() && recordingEnd > recordingBegin)
        minutes = (recordingEnd - recordingBegin).total_seconds() / 60;
    // Ten hours at level 3 give 600 + 1 - 180 + 30 = 451. One hour gives 60 + 1 - 180 + 30 = -89,
    // and the maximum falls back to 30 + 180 = 210.
    long long maximum = minutes + 1 - page + single;
    if (maximum < 1)
        maximum = single + page;
    timeLineScrollbar->setMinimum(0);
    timeLineScrollbar->setSingleStep(single);
    timeLineScrollbar->setPageStep(page);
    timeLineScrollbar->setMaximum(int(std::min<long long>(maximum, std::numeric_limits<int>::max())));
}

// Moves the bar to where the view is. The position is cut to a whole minute, 5430 s becoming 90,
// so with signals on the view would jump back to that minute.
void Summary::setScrollbarPosition()
{
    const QSignalBlocker blocker(timeLineScrollbar);
    timeLineScrollbar->setValue(int((timeLine->visibleXMin - timeLine->xOffset) / 60.0));
}

// Level 1 gives "20 min", level 3 "3 h" and level 5 "1 d".
void Summary::setZoomLabel(int level)
{
    if (!zoomWidths.count(level))
        return;
    const double width = zoomWidths[level];
    QString text;
    if (level <= 1)
        text = QString::number(width / 60.0, 'g', 6) + QStringLiteral(" min");
    else if (level <= 4)
        text = QString::number(width / 3600.0, 'g', 6) + QStringLiteral(" h");
    else
        text = QString::number(width / 86400.0, 'g', 6) + QStringLiteral(" d");
    actZoomFactorLbl->setText(text);
}

// Minute 90 with a recording begin of 08:00 scrolls to 09:30.
void Summary::slot_scrollbarValueChanged(int val)
{
    timeLine->scrollToTime(recordingBegin + boost::posix_time::minutes(val));
}

// Left unblocked so that the view follows through slot_scrollbarValueChanged(); if the bar already
// has this value, Qt sends no signal and no scroll follows.
void Summary::slot_scrollTo(int val)
{
    timeLineScrollbar->setValue(val);
}

void Summary::scrollBackwardBy(int minutes)
{
    timeLine->scrollBackward(minutes * 60.0);
    setScrollbarPosition();
}

void Summary::scrollForwardBy(int minutes)
{
    // At the end of the recording the bar goes to its end (and the view with it) instead. The
    // view's end is counted from the recording begin, whose x is the time line's offset.
    if (recordingEnd + boost::posix_time::minutes(zoomSlider->value()) <
        recordingBegin + boost::posix_time::seconds(long(timeLine->visibleXMax - timeLine->xOffset))) {
        // Unlike the step below, this works through the bar's signal: valueChanged() scrolls the
        // view. With the bar already at its maximum nothing moves.
        timeLineScrollbar->setValue(timeLineScrollbar->maximum());
        return;
    }
    timeLine->scrollForward(minutes * 60.0);
    setScrollbarPosition();
}

void Summary::slot_bitBackPressed()
{
    scrollBackwardBy(timeLineScrollbar->singleStep());
}

void Summary::slot_pageBackPressed()
{
    scrollBackwardBy(timeLineScrollbar->pageStep());
}

void Summary::slot_bitForwardPressed()
{
    scrollForwardBy(timeLineScrollbar->singleStep());
}

void Summary::slot_pageForwardPressed()
{
    scrollForwardBy(timeLineScrollbar->pageStep());
}

// The slider does the work: setValue() runs slot_zoomValueChanged() before it returns. At the
// slider's upper end the value stays, no signal comes and the view isn't rescaled.
void Summary::slot_zoomInPressed()
{
    zoomSlider->setValue(zoomSlider->value() + 1);
    timeLine->zoomLevel = zoomSlider->value();
    setScrollbarPosition();
}

void Summary::slot_zoomOutPressed()
{
    zoomSlider->setValue(zoomSlider->value() - 1);
    timeLine->zoomLevel = zoomSlider->value();
    setScrollbarPosition();
}

void Summary::slot_zoomValueChanged(int level)
{
    if (!zoomWidths.count(level))
        return;
    // Needed ahead of setScrollbarRange() because the panner's step is read back from the bar:
    // level 4 gives 7200 / 60 = 120 min, times 60 again 7200 s.
    timeLineScrollbar->setSingleStep(zoomSteps[level] / 60);
    timeLineScrollbar->setPageStep(zoomWidths[level] / 60);
    timeLine->zoomLevel = zoomSlider->value();
    if (timeLine->panner)
        timeLine->panner->step = timeLineScrollbar->singleStep() * 60.0;
    if (timeLine->magnifier) {
        timeLine->magnifier->anchorFraction = 0.5;
        timeLine->magnifier->rescale(zoomWidths[level]);
    }
    timeLine->updateVisibleRange();
    setZoomLabel(level);
    setScrollbarRange(level);
    setScrollbarPosition();
}

// The new level comes from the time line here, so the slider only follows. Unblocked, it would
// start slot_zoomValueChanged() and rescale the view once more with the fraction 0.5.
void Summary::slot_updateScalingOnWheelBlocked(int level)
{
    {
        const QSignalBlocker blocker(zoomSlider);
        zoomSlider->setValue(level);
    }
    setZoomLabel(level);
    setScrollbarRange(level);
    setScrollbarPosition();
}
