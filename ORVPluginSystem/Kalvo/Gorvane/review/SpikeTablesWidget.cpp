/*
 * Joins the cluster table, the spike table and the two review time boxes into one widget. A typed
 * time is clamped by a hidden date-time edit, written back to its box as whole seconds, then
 * handed to both tables as seconds since the begin of the covered range. Cluster selections,
 * validity changes and refreshes pass between the tables, and on to the window, through the
 * connections made here. The covered range and connection settings must be set before init(),
 * which finds the child widgets the other methods use. A jump to a spike selects its cluster
 * first, with a flag raised on the spike table meanwhile.
 */
#include "SpikeTablesWidget.h"

#include "KalvoResults.h"
#include "SpikeTableViews.h"
#include "WallClockTime.h"

#include <QDateTimeEdit>
#include <QDebug>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>

#include <algorithm>
#include <new>

#include <stdexcept>

using boost::posix_time::ptime;

namespace {

// Whole seconds: a fraction held by a clamp edit is lost in the text, which secondsOf() makes up
// for at the ends of the covered range.
const QString kFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// Review times are wall-clock times of the recording without a zone: they travel as UTC values,
// so no daylight-saving gap of the computer's zone moves or refuses one.
QDateTime toDateTime(const ptime &time)
{
    // Not-a-date-time and the infinities have no calendar fields to copy. Callers catch the
    // exception or pass a time already checked.
    if (time.is_special())
        throw std::invalid_argument("not a date time");
    const auto date = time.date();
    const auto day = time.time_of_day();
    // Boost counts fractions in ticks: at 1,000,000 ticks per second, 250,000 ticks give 250000 *
    // 1000 / 1000000 = 250 ms. Anything finer than a millisecond is cut off.
    return QDateTime(QDate(int(date.year()), int(date.month()), int(date.day())),
                     QTime(int(day.hours()), int(day.minutes()), int(day.seconds()),
                           int(day.fractional_seconds() * 1000 / boost::posix_time::time_duration::ticks_per_second())),
                     Qt::UTC);
}

// Copies the clock fields as they stand, without a zone conversion. An invalid time becomes
// not-a-date-time, which callers must test with is_special() before comparing or sending it.
ptime toPtime(const QDateTime &time)
{
    if (!time.isValid())
        return ptime();
    const QDate d = time.date();
    const QTime t = time.time();
    return ptime(boost::gregorian::date(d.year(), d.month(), d.day()),
                 boost::posix_time::hours(t.hour()) + boost::posix_time::minutes(t.minute()) +
                     boost::posix_time::seconds(t.second()) + boost::posix_time::milliseconds(t.msec()));
}

// Makes an edit a clamp: setDateTime() moves a value outside begin..end to the nearer limit. The
// UTC spec comes before the range, since the edit converts its limits to its own spec, and the
// range before the value, so that the value is held to it. Throws when one of the times is
// special.
void prepareClamp(QDateTimeEdit *edit, const ptime &begin, const ptime &end, const ptime &value)
{
    edit->setTimeSpec(Qt::UTC);
    edit->setDisplayFormat(kFormat);
    edit->setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
    edit->setDateTimeRange(toDateTime(begin), toDateTime(end));
    edit->setDateTime(toDateTime(value));
}

}  // namespace

SpikeTablesWidget::SpikeTablesWidget(QWidget *parent) : QWidget(parent) {}

// Both edits are children of this widget. Deleting them here takes them off its child list, so the
// base destructor does not delete them again.
SpikeTablesWidget::~SpikeTablesWidget()
{
    delete reviewBeginTimeEdit;
    delete reviewEndTimeEdit;
}

// Text in the same form as kFormat, so it can be compared with what the boxes show. The fraction
// is cut, not rounded: 10:15:30.900 gives "10:15:30". Boost leaves the fraction out when it is
// zero, hence the case without a point.
QString SpikeTablesWidget::reviewTimeText(const ptime &time)
{
    if (time.is_special())
        return QString();
    QString text = QString::fromStdString(boost::posix_time::to_iso_extended_string(time));
    text.replace(QLatin1Char('T'), QLatin1Char(' '));
    const int point = text.indexOf(QLatin1Char('.'));
    return point < 0 ? text : text.left(point);
}

// The order matters: children are found, clamps built from the covered range, signals connected,
// boxes filled, settings copied to the views, and then the views are initialised. A false return
// can leave the widget partly set up.
bool SpikeTablesWidget::init()
{
    clusterTableView = findChild<ClusterTableView *>(QStringLiteral("clusterTableView"));
    spikeTableView = findChild<SpikeTableView *>(QStringLiteral("spikeTableView"));
    reviewBeginLineEdit = findChild<QLineEdit *>(QStringLiteral("reviewBeginLineEdit"));
    reviewEndLineEdit = findChild<QLineEdit *>(QStringLiteral("reviewEndLineEdit"));
    spikeOfClusterLbl = findChild<QLabel *>(QStringLiteral("spikeOfClusterLbl"));
    if (!clusterTableView || !spikeTableView || !reviewBeginLineEdit || !reviewEndLineEdit || !spikeOfClusterLbl) {
        qCritical().noquote() << "SpikeTablesWidget::init() - findChild() returned with NULL.";
        return false;
    }
    QFont font = spikeOfClusterLbl->font();
    font.setWeight(75);
    font.setPointSize(10);
    spikeOfClusterLbl->setFont(font);

    // The nothrow form returns null on failure, which the check below relies on.
    reviewBeginTimeEdit = new (std::nothrow) QDateTimeEdit(this);
    reviewEndTimeEdit = new (std::nothrow) QDateTimeEdit(this);
    if (!reviewBeginTimeEdit || !reviewEndTimeEdit) {
        qCritical().noquote() << "SpikeTablesWidget::init() - allocation of object Review Time Helpers failed.";
        return false;
    }
    // A covered range that is still unset is special, so toDateTime() throws and init() fails here
    // instead of going on with meaningless limits.
    try {
        prepareClamp(reviewBeginTimeEdit, rangeBegin, rangeEnd, rangeBegin);
        prepareClamp(reviewEndTimeEdit, rangeBegin, rangeEnd, rangeEnd);
    } catch (...) {
        qCritical().noquote() << "SpikeTablesWidget::init() - exception caught.";
        return false;
    }
    reviewBeginTimeEdit->hide();
    reviewEndTimeEdit->hide();

    if (!connectAll()) {
        qCritical().noquote() << "SpikeTablesWidget::init() - Not all connects successful.";
        return false;
    }

    // The first review range: the first hour of the covered range, or all of it when shorter.
    reviewBeginLineEdit->setText(reviewBeginTimeEdit->dateTime().toString(kFormat));
    // 3,600,000,000 microseconds are one hour. A run of 40 minutes takes the first branch, where
    // the end clamp already holds the covered end; a run of three hours starts with its first
    // hour.
    if ((rangeEnd - rangeBegin).total_microseconds() < 3600000000LL) {
        reviewEndLineEdit->setText(reviewEndTimeEdit->dateTime().toString(kFormat));
    } else {
        const QDateTime hour = toDateTime(rangeBegin + boost::posix_time::hours(1));
        reviewEndLineEdit->setText(hour.toString(kFormat));
        reviewEndTimeEdit->setDateTime(hour);
    }

    // The views get their connection and run before their own init() is called.
    clusterTableView->connectionArgs = spikeTableView->connectionArgs = connectionArgs;
    clusterTableView->connectionBaseName = spikeTableView->connectionBaseName = connectionBaseName;
    clusterTableView->sessionRunID = spikeTableView->sessionRunID = sessionsWorkedUpID;
    if (!spikeTableView->init()) {
        qCritical().noquote() << "SpikeTablesWidget::init() - Initialization of SpikeTableView failed.";
        return false;
    }
    if (!clusterTableView->init()) {
        qCritical().noquote() << "SpikeTablesWidget::init() - Initialization of ClusterTableView failed.";
        return false;
    }
    // Runs the handlers as if both times had just been typed: this brings the texts into shape,
    // gives the tables their first review range and sends the first requests. Both boxes must be
    // filled by now, as each handler also reads the other one.
    slot_reviewBeginEditFinished();
    slot_reviewEndEditFinished();
    return true;
}

// Slots on the same signal run in the order they were connected. The spike table therefore handles
// a new cluster or a refresh before the window hears of it; keep its connects ahead of the
// forwarding ones.
bool SpikeTablesWidget::connectAll()
{
    ClusterTableView *clusters = clusterTableView;
    SpikeTableView *spikes = spikeTableView;
    bool ok = true;
    // The connect call is evaluated as the argument, so the remaining connections are still made
    // after one has failed.
    const auto check = [&ok](const QMetaObject::Connection &c) { ok = ok && bool(c); };
    check(connect(reviewBeginLineEdit, &QLineEdit::editingFinished, this,
                  &SpikeTablesWidget::slot_reviewBeginEditFinished));
    check(connect(reviewEndLineEdit, &QLineEdit::editingFinished, this, &SpikeTablesWidget::slot_reviewEndEditFinished));
    check(connect(clusters, &ClusterTableView::sig_sendGUIError, this, &SpikeTablesWidget::sig_sendGUIError));
    check(connect(clusters, &ClusterTableView::sig_clusterSelectionChanged, spikes,
                  &SpikeTableView::slot_clusterSelectionChanged));
    check(connect(clusters, &ClusterTableView::sig_clusterSelectionChanged, this,
                  &SpikeTablesWidget::sig_clusterSelectionChanged));
    check(connect(clusters, &ClusterTableView::sig_clusterSelectionChanged, this,
                  &SpikeTablesWidget::slot_clusterSelectionChanged));
    check(connect(clusters, &ClusterTableView::sig_requestPreProcEEG, this, &SpikeTablesWidget::sig_requestPreProcEEG));
    check(connect(clusters, &ClusterTableView::sig_clusterValidityChanged, spikes,
                  &SpikeTableView::slot_clusterValidityChanged));
    check(connect(clusters, &ClusterTableView::sig_refreshViews, spikes, &SpikeTableView::slot_refreshViews));
    check(connect(spikes, &SpikeTableView::sig_sendGUIError, this, &SpikeTablesWidget::sig_sendGUIError));
    check(connect(spikes, &SpikeTableView::sig_updateClusterValidity, clusters,
                  &ClusterTableView::slot_updateClusterValidity));
    check(connect(spikes, &SpikeTableView::sig_toggleValidityState, this, &SpikeTablesWidget::sig_toggleValidityState));
    check(connect(spikes, &SpikeTableView::sig_highlightSpike, this, &SpikeTablesWidget::sig_highlightSpike));
    check(connect(clusters, &ClusterTableView::sig_refreshViews, this, &SpikeTablesWidget::sig_refreshViews));
    check(connect(spikes, &SpikeTableView::sig_createGoToMessage, this, &SpikeTablesWidget::sig_createGoToMessage));
    // The widget listens to its own signal: emitting sig_changeSpikeSelection is enough to start
    // the jump to a spike.
    check(connect(this, &SpikeTablesWidget::sig_changeSpikeSelection, this,
                  &SpikeTablesWidget::slot_changeSpikeSelection));
    check(connect(clusters, &ClusterTableView::sig_changeSpikeSelection, spikes,
                  &SpikeTableView::slot_changeSpikeSelection));
    return ok;
}

// Text that gives no valid time leaves the clamp at its last value, and the box is set back to
// that. Returns the time as shown, without a fraction, even where the clamp itself holds one.
ptime SpikeTablesWidget::takeText(QLineEdit *line, QDateTimeEdit *clamp, const QString &text)
{
    const QDateTime typed = wallClockTime(text);
    if (typed.isValid())
        clamp->setDateTime(typed);
    const QString shown = clamp->dateTime().toString(kFormat);
    {
        // Keeps listeners of the box from taking this rewrite for a change by the user.
        const QSignalBlocker blocker(line);
        line->setText(shown);
    }
    return toPtime(wallClockTime(shown));
}

// Reads the box as it stands, so text not yet confirmed counts too and moves the clamp, though the
// box is not rewritten. With a covered range of 10:00:00.400 to 11:00:00.700, an end shown as
// 11:00:00 equals the limit cut to its second and becomes 11:00:00.700: 3600.3 seconds instead of
// 3599.6.
float SpikeTablesWidget::secondsOf(QLineEdit *line, QDateTimeEdit *clamp, const ptime &limit)
{
    if (!line || !clamp)
        return 0.0f;
    const QDateTime typed = wallClockTime(line->text());
    if (typed.isValid())
        clamp->setDateTime(typed);
    ptime clamped = toPtime(wallClockTime(clamp->dateTime().toString(kFormat)));
    if (clamped.is_special() || rangeBegin.is_special())
        return 0.0f;
    // The boxes show whole seconds: a begin shown as the covered range's begin cut to its second
    // stands for that begin, an end shown as the covered end cut to its second for that end,
    // fraction and all, so the spikes of the range's last fraction of a second are not left out
    // of a review range reaching the covered end. A begin at the range's last second is that
    // second, not the range's end.
    if (!limit.is_special() && clamped == toPtime(wallClockTime(reviewTimeText(limit))))
        clamped = limit;
    // Rounded as the spikes' own seconds are: a spike exactly on the bound compares equal to it.
    return KalvoResultConverter::resultSeconds(rangeBegin, clamped);
}

float SpikeTablesWidget::getReviewBeginSeconds()
{
    return std::max(0.0f, secondsOf(reviewBeginLineEdit, reviewBeginTimeEdit, rangeBegin));
}

float SpikeTablesWidget::getReviewEndSeconds()
{
    return secondsOf(reviewEndLineEdit, reviewEndTimeEdit, rangeEnd);
}

// Needs both views, so callers that may run before init() check them first. The two tables get the
// same pair of bounds, read once.
void SpikeTablesWidget::updateViews()
{
    const float begin = getReviewBeginSeconds();
    const float end = getReviewEndSeconds();
    clusterTableView->setReviewRange(begin, end);
    spikeTableView->setReviewRange(begin, end);
}

void SpikeTablesWidget::slot_reviewBeginEditFinished()
{
    // Kept before takeText() overwrites the box: whether the end may be moved depends on what was
    // typed, not on the corrected text.
    const QString typed = reviewBeginLineEdit->text();
    const ptime begin = takeText(reviewBeginLineEdit, reviewBeginTimeEdit, typed);
    if (!begin.is_special())
        emit sig_summaryUpdateReviewBegin(begin);
    updateViews();
    const QDateTime typedTime = wallClockTime(typed);
    const ptime end = toPtime(wallClockTime(reviewEndLineEdit->text()));
    // A valid begin typed past the end pulls the end along: with 10:00 to 11:00 shown, typing
    // 11:30 gives 11:30 to 11:30. Text that was rejected moves nothing.
    if (typedTime.isValid() && typedTime.date().year() > 1500 && !begin.is_special() && !end.is_special() && end < begin)
        setReviewEndTime(reviewBeginLineEdit->text());
    emit sig_requestPreProcEEG();
    emit sig_requestPreProcStatistics();
    reviewBeginLineEdit->clearFocus();
    spikeTableView->setFocus();
}

// Mirror of the begin handler: an end typed before the begin pulls the begin back to it. With
// 10:00 to 11:00 shown, typing 09:30 gives 09:30 to 09:30, provided the covered range reaches that
// far.
void SpikeTablesWidget::slot_reviewEndEditFinished()
{
    const QString typed = reviewEndLineEdit->text();
    const ptime end = takeText(reviewEndLineEdit, reviewEndTimeEdit, typed);
    if (!end.is_special())
        emit sig_summaryUpdateReviewEnd(end);
    updateViews();
    const QDateTime typedTime = wallClockTime(typed);
    const ptime begin = toPtime(wallClockTime(reviewBeginLineEdit->text()));
    if (typedTime.isValid() && typedTime.date().year() > 1500 && !begin.is_special() && !end.is_special() && end < begin) {
        const ptime moved = takeText(reviewBeginLineEdit, reviewBeginTimeEdit, reviewEndLineEdit->text());
        if (!moved.is_special())
            emit sig_summaryUpdateReviewBegin(moved);
        // The tables were given the range before the begin moved, so they need it again.
        updateViews();
    }
    emit sig_requestPreProcEEG();
    emit sig_requestPreProcStatistics();
    reviewEndLineEdit->clearFocus();
    spikeTableView->setFocus();
}

// Unlike the handler for typed text, this one and its counterpart for the end send no summary
// update, leave the other bound alone and do not move the focus.
void SpikeTablesWidget::slot_spikeTableUpdateReviewBeginTime(ptime reviewBegin)
{
    takeText(reviewBeginLineEdit, reviewBeginTimeEdit, reviewTimeText(reviewBegin));
    updateViews();
    emit sig_requestPreProcEEG();
    emit sig_requestPreProcStatistics();
}

void SpikeTablesWidget::slot_spikeTableUpdateReviewEndTime(ptime reviewEnd)
{
    takeText(reviewEndLineEdit, reviewEndTimeEdit, reviewTimeText(reviewEnd));
    updateViews();
    emit sig_requestPreProcEEG();
    emit sig_requestPreProcStatistics();
}

// Sends no preprocessing requests itself: the begin handler emits them once both bounds are
// settled.
void SpikeTablesWidget::setReviewEndTime(QString text)
{
    const ptime end = takeText(reviewEndLineEdit, reviewEndTimeEdit, text);
    if (!end.is_special())
        emit sig_summaryUpdateReviewEnd(end);
    updateViews();
}

void SpikeTablesWidget::updateRecordingInfo(ptime begin, ptime end)
{
    try {
        // Both conversions come before the assignments: a special time throws here and the old
        // covered range stays in force.
        const QDateTime first = toDateTime(begin), last = toDateTime(end);
        // Must be compared before rangeBegin is overwritten.
        const bool beginMoved = begin != rangeBegin;
        rangeBegin = begin;
        rangeEnd = end;
        // Widening the limits leaves the shown review range as it is.
        for (QDateTimeEdit *edit : {reviewBeginTimeEdit, reviewEndTimeEdit})
            if (edit)
                edit->setDateTimeRange(first, last);
        // The spikes' seconds count from the new begin (the storage moved them with it): the
        // tables take the review range's clock times in those seconds.
        if (beginMoved && clusterTableView && spikeTableView)
            updateViews();
    } catch (...) {
        const QString text = QStringLiteral("SpikeTablesWidget::updateRecordingInfo() - exception caught.");
        qCritical().noquote() << text;
        emit sig_sendGUIError(text);
    }
}

// Returns 0 once a marker is found and its selection requested, -1 when the spike table or its
// model is absent or no marker matches.
int SpikeTablesWidget::selectMarkerAtTime(QString beginTime)
{
    if (!spikeTableView || !spikeTableView->model)
        return -1;
    int clusterID = -1, kalvoResultID = -1;
    if (spikeTableView->model->findMarkerAtTime(beginTime, clusterID, kalvoResultID) != 0 || kalvoResultID < 0)
        return -1;
    // Selecting the cluster makes the spike table select a spike of its own, through slots that
    // run inside the call. The flag covers this and the selection of the wanted spike, and has to
    // be lowered again afterwards.
    spikeTableView->goToInProgress = true;
    clusterTableView->selectCluster(clusterID);
    spikeTableView->selectSpike(kalvoResultID);
    spikeTableView->goToInProgress = false;
    return 0;
}

void SpikeTablesWidget::slot_changeSpikeSelection(int kalvoResultID, int clusterID)
{
    // Selecting the spike's cluster selects the cluster's first spike of the review range: the
    // viewer is sent to the spike picked instead, also when the range does not hold it.
    if (!clusterTableView || !spikeTableView)
        return;
    spikeTableView->goToInProgress = true;
    clusterTableView->slot_changeSpikeSelection(kalvoResultID, clusterID);
    spikeTableView->goToInProgress = false;
    spikeTableView->goToSpike(kalvoResultID);
}

void SpikeTablesWidget::slot_clusterSelectionChanged(int, QString clusterLabel)
{
    spikeOfClusterLbl->setText(clusterLabel);
}
