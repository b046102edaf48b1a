/*
 * Dock window around the marker table: it finds the table view and the rating controls among its
 * child widgets, prepares them for a recording and passes signals between them and the main
 * window. Either connectToSessionDB() binds the view first; initMarkerList() then wires the
 * signals and loads the rows, and the calls that merely forward to the view do nothing until it is
 * bound. The wiring is guarded by connectionsInitialised, while the rows are reloaded on every
 * later call. Rating filters travel through the user's settings file: a toggled button stores its
 * state there, then a signal announces the change.
 */
#include "MarkerList.h"

#include "CustomWidget.h"
#include "EncryptedJsonSettings.h"
#include "MarkerRatingWidget.h"
#include "MarkerTypeIcons.h"
#include "SettingsPaths.h"
#include "ViewerRunningMode.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QCloseEvent>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QWidgetAction>
#include <QtDebug>

#include <new>

namespace {

// Ends with a slash because the rating name is appended directly, giving for example
// "UserSettings/RatingFilters/Created". initMarkerList() reads and storeRatingFilter() writes with
// this same prefix, so a change here affects both.
const QString kRatingFiltersKey = QStringLiteral("UserSettings/RatingFilters/");

}  // namespace

MarkerList::MarkerList(QWidget *parent) : QDockWidget(parent, Qt::WindowFlags())
{
    setAllowedAreas(Qt::RightDockWidgetArea);
}

MarkerList::~MarkerList() = default;

// --- the operations of the main window --------------------------------------------------------

int MarkerList::bindView(int patientID, int sessionID, int sessionWorkUpID, const QString &configName,
                         bool isMarwelLayout)
{
    // Stored before the early return below, so a later connection with another configuration still
    // changes which settings file the rating filters use.
    viewerConfigName = configName.isEmpty() ? QStringLiteral("ORVViewer_V2_1") : configName;
    // An already bound view is not initialised again: its init() makes signal connections, and a
    // second run would make every click and timer tick arrive twice.
    if (markerListView)
        return 0;
    // The lookup goes by object name, so the form must have created the table as a descendant of
    // this dock before the first connection.
    markerListView = findChild<MarkerListTableView *>(QStringLiteral("markerListView"));
    if (!markerListView) {
        qCritical().noquote() << "MarkerList::connectToSessionDB - marker list findChild returned with error.";
        return -1;
    }
    const int result = markerListView->init();
    if (result != 0) {
        qCritical().noquote() << "MarkerList::connectToSessionDB() - markerListView->init() returned with error.";
        return result;
    }
    // Must be set before the view connects, because the view copies the flag into its model just
    // before opening the database.
    markerListView->isMarwelLayout = isMarwelLayout;
    // Montages may have reached slot_initMontages() before the view was bound; this hands over the
    // copy kept since then.
    markerListView->ruledMontages = ruledMontages;
    Q_UNUSED(patientID)
    Q_UNUSED(sessionID)
    Q_UNUSED(sessionWorkUpID)
    return 0;
}

// Binds the view first and passes a nonzero code from either step straight to the caller. The
// view's own connection runs on every call, even when binding had nothing left to do.
int MarkerList::connectToSessionDB(int patientID, int sessionID, int sessionWorkUpID, QString configName,
                                   bool isMarwelLayout)
{
    const int bound = bindView(patientID, sessionID, sessionWorkUpID, configName, isMarwelLayout);
    if (bound != 0)
        return bound;
    return markerListView->connectToSessionDB(patientID, sessionID, sessionWorkUpID, configName);
}

// Same sequence as the overload above, but the view opens its database connection with the
// arguments given by the caller.
int MarkerList::connectToSessionDB(int patientID, int sessionID, int sessionWorkUpID, QString configName,
                                   bool isMarwelLayout, const DBConnectionArgs &args)
{
    const int bound = bindView(patientID, sessionID, sessionWorkUpID, configName, isMarwelLayout);
    if (bound != 0)
        return bound;
    return markerListView->connectToSessionDB(patientID, sessionID, sessionWorkUpID, configName, args);
}

int MarkerList::initMarkerList(int patientID, int sessionID, int sessionWorkUpID, bool isMarwelLayout)
{
    // Without a bound view there is nothing to fill, and this counts as success rather than as an
    // error.
    if (!markerListView)
        return 0;
    markerListView->isMarwelLayout = isMarwelLayout;
    if (!connectionsInitialised) {
        if (isMarwelLayout) {
            // The rating controls are required in the Marwel layout: one missing child ends the
            // set-up with -1 before any of them is used. makeMarkerRatingConnections() relies on
            // this, as it uses the pointers without testing them.
            ratingWidget = findChild<MarkerRatingWidget *>(QStringLiteral("ratingWidget"));
            createdRatingFilterBtn = findChild<QToolButton *>(QStringLiteral("createdRatingFilterBtn"));
            approvedRatingFilterBtn = findChild<QToolButton *>(QStringLiteral("approvedRatingFilterBtn"));
            rejectedRatingFilterBtn = findChild<QToolButton *>(QStringLiteral("rejectedRatingFilterBtn"));
            uncertainRatingFilterBtn = findChild<QToolButton *>(QStringLiteral("uncertainRatingFilterBtn"));
            lockedRatingFilterBtn = findChild<QToolButton *>(QStringLiteral("lockedRatingFilterBtn"));
            if (!ratingWidget || !createdRatingFilterBtn || !approvedRatingFilterBtn || !rejectedRatingFilterBtn ||
                !uncertainRatingFilterBtn || !lockedRatingFilterBtn) {
                qCritical().noquote() << "MarkerList::initMarkerList -> unable to find childs widgets.";
                return -1;
            }
            {
                // The enclosing block ends the settings object before the rating widget is
                // initialised, so the file is not held open through the rest of the set-up.
                EncryptedJsonSettings settings(userConfigFilePath(viewerConfigName));
                // The names must match those the toggle slots pass to storeRatingFilter();
                // otherwise a stored filter would not be found again at the next start.
                const struct
                {
                    QToolButton *button;
                    const char *name;
                } buttons[] = {{createdRatingFilterBtn, "Created"},
                               {approvedRatingFilterBtn, "Approved"},
                               {rejectedRatingFilterBtn, "Rejected"},
                               {uncertainRatingFilterBtn, "Uncertain"},
                               {lockedRatingFilterBtn, "Locked"}};
                for (const auto &b : buttons) {
                    // setChecked() emits toggled() when the state changes. Blocking it keeps the
                    // restoring of a stored state from being taken as a user's click, which would
                    // write the file again and announce a filter change. The previous blocking
                    // state is put back afterwards.
                    const bool blocked = b.button->blockSignals(true);
                    // A filter that was not stored yet starts unchecked.
                    b.button->setChecked(
                        settings.value(kRatingFiltersKey + QLatin1String(b.name), false).toBool());
                    b.button->blockSignals(blocked);
                }
            }
            if (!ratingWidget->init()) {
                qCritical().noquote() << "MarkerList::initMarkerList -> function ratingWidget->init() returned with error.";
                return -1;
            }
            if (!makeMarkerRatingConnections()) {
                qCritical().noquote()
                    << "MarkerList::initMarkerList -> function makeMarkerRatingConnections() returned with error.";
                return -1;
            }
        } else if (auto *panel = findChild<MarkerRatingWidget *>(QStringLiteral("ratingWidget"))) {
            // Outside the Marwel layout the rating panel is optional: it is hidden if the form has
            // one, and its absence is no error.
            ratingWidget = panel;
            panel->hide();
        }
        if (initConnections() != 0) {
            qCritical().noquote() << "MarkerList::initMarkerList -> function call initConnections() failed ";
            return -1;
        }
    }
    // Loading comes after the wiring because it emits the selection count, the marker types and
    // the comment list; sent earlier, these would not reach the title, the dock's own copies or
    // the main window.
    if (markerListView->initTableFromDB(patientID, sessionID, sessionWorkUpID, QString()) != 0) {
        qCritical().noquote() << "MarkerList::initMarkerList -> function call initTableFromDB() failed ";
        return -1;
    }
    markerListView->clipboardHeader = QString();
    return 0;
}

void MarkerList::clearMarkerList()
{
    if (!markerListView)
        return;
    // This order matters: the view's clearMarkerList() looks at the selection to decide whether
    // the running viewing time is written, and reset() drops that selection.
    markerListView->clearMarkerList();
    markerListView->reset();
}

void MarkerList::initListOfMarkerTypes()
{
    if (markerListView)
        markerListView->initListOfMarkerTypes();
}

void MarkerList::updateFileInformations(int patientID, int sessionID, int sessionWorkUpID,
                                        const boost::posix_time::ptime &recordingBegin,
                                        const boost::posix_time::ptime &recordingEnd, QString &refElec)
{
    if (markerListView)
        markerListView->updateFileInformations(patientID, sessionID, sessionWorkUpID, recordingBegin, recordingEnd,
                                               refElec);
}

// Besides the main window's call, the rating panel's "next" signal ends here, so both move through
// the list in the same way.
void MarkerList::selectNextMarker()
{
    if (markerListView)
        markerListView->selectNextMarker();
}

void MarkerList::selectPreviousMarker()
{
    if (markerListView)
        markerListView->selectPreviousMarker();
}

// --- the relay ----------------------------------------------------------------------------------

int MarkerList::initConnections()
{
    MarkerListTableView *v = markerListView;
    bool ok = true;
    // A failed connect() yields an invalid connection, which converts to false. The result is only
    // accumulated, so the remaining connections are still tried and one error is reported at the
    // end.
    auto check = [&ok](const QMetaObject::Connection &c) { ok &= static_cast<bool>(c); };
    // Connections from this dock to the view carry requests inwards; those from the view to a
    // signal of the dock pass results outwards without any code in between. Outside code therefore
    // needs to know the dock, not the table.
    check(connect(this, &MarkerList::sig_requestMarkerUpdate, v, &MarkerListTableView::slot_markerUpdateRequested));
    check(connect(v, &MarkerListTableView::sig_refreshMarkers, this, &MarkerList::sig_refreshMarkers));
    check(connect(this, &MarkerList::sig_requestCurrentSelectedMarker, v,
                  &MarkerListTableView::slot_requestCurrentSelectedMarker));
    check(connect(this, &MarkerList::sig_sendMarkerContentUpdate, v, &MarkerListTableView::slot_sendMarkerContentUpdate));
    check(connect(this, &MarkerList::sig_sendMarkerDeleteUpdate, v, &MarkerListTableView::slot_sendMarkerDeleteUpdate));
    check(connect(this, &MarkerList::sig_sendMarkerVisibilityUpdate, v,
                  &MarkerListTableView::slot_sendMarkerVisibilityUpdate));
    check(connect(this, &MarkerList::sig_scrollToThisMarker, v, &MarkerListTableView::slot_scrollToThisMarker));
    check(connect(this, &MarkerList::sig_sendUpdateInfoForSession, v, &MarkerListTableView::slot_sendUpdateInfoForSession));
    check(connect(this, &MarkerList::sig_showDeletedMarkers, v, &MarkerListTableView::slot_showDeletedMarkers));
    check(connect(this, &MarkerList::sig_emptyRecycleBin, v, &MarkerListTableView::slot_emptyRecycleBin));
    check(connect(this, &MarkerList::sig_initMontages, v, &MarkerListTableView::slot_initMontages));
    check(connect(v, &MarkerListTableView::sig_highlightMarker, this, &MarkerList::sig_highlightMarker));
    check(connect(v, &MarkerListTableView::sig_selectMarker, this, &MarkerList::sig_selectMarker));
    check(connect(v, &MarkerListTableView::sig_selectPluginMarker, this, &MarkerList::sig_selectPluginMarker));
    check(connect(v, &MarkerListTableView::sig_nearestMarkerAtTimePointFinished, this,
                  &MarkerList::sig_nearestMarkerAtTimePointFinished));
    // Unlike its neighbours this one ends in a slot of the dock, which shows the number in the
    // window title.
    check(connect(v, &MarkerListTableView::sig_shownRows, this, &MarkerList::slot_shownRows));
    check(connect(this, &MarkerList::sig_sendMarkerToInsert, v, &MarkerListTableView::slot_sendMarkerToInsert));
    check(connect(this, &MarkerList::sig_selectNearestMarkerAtTimePoint, v,
                  &MarkerListTableView::slot_selectNearestMarkerAtTimePoint));
    check(connect(v, &MarkerListTableView::sig_plotMarkerUpdate, this, &MarkerList::sig_plotMarkerUpdate));
    check(connect(v, &MarkerListTableView::sig_updateCompleterListInPlot, this, &MarkerList::sig_updateCompleterListInPlot));
    // The same signal is connected twice: once to be passed on, and once so that the dock keeps
    // its own copy of the types. Qt calls the receivers in the order of connection, so outside
    // listeners are served before the dock's copy is updated.
    check(connect(v, &MarkerListTableView::sig_initMarkerDialogMarkerTypes, this,
                  &MarkerList::sig_initMarkerDialogMarkerTypes));
    check(connect(v, &MarkerListTableView::sig_initMarkerDialogMarkerTypes, this,
                  &MarkerList::slot_getInitRuledMarkerTypes));
    check(connect(v, &MarkerListTableView::sig_jumpToEEG, this, &MarkerList::sig_jumpToEEG));
    check(connect(v, &MarkerListTableView::sig_setVideoIndicatorToMarker, this, &MarkerList::sig_setVideoIndicatorToMarker));
    check(connect(v, &MarkerListTableView::sig_terminate, this, &MarkerList::sig_terminate));
    check(connect(v, &MarkerListTableView::sig_closeRecording, this, &MarkerList::sig_closeRecording));
    check(connect(v, &MarkerListTableView::sig_sendRuledMarkerTypes, this, &MarkerList::slot_sendRuledMarkerTypes));
    // The type filter runs in both directions: the dock's choice goes to the view, and the
    // connection after it brings a change made elsewhere back to the dock.
    check(connect(this, &MarkerList::sig_updateTypeFilter, v, &MarkerListTableView::slot_typeToDisplayChanged));
    check(connect(v, &MarkerListTableView::sig_changeTypeToDisplayFromOutside, this,
                  &MarkerList::slot_changeTypeToDisplayFromOutside));
    // A missing button gives an empty connection below and so counts as a failed one, which makes
    // the whole set-up fail.
    auto *filterButton = findChild<QToolButton *>(QStringLiteral("filterTypeToolBtn"));
    // A whole click opens the menu: a press that leaves the button before it is let go is cancelled.
    check(filterButton ? connect(filterButton, &QToolButton::clicked, this, &MarkerList::slot_filterTriggered)
                       : QMetaObject::Connection());
    check(connect(this, &MarkerList::sig_patientMarkers, v, &MarkerListTableView::slot_patientMarkers));
    check(connect(this, &MarkerList::sig_impedanceMeasurements, v, &MarkerListTableView::slot_impedanceMeasurements));
    if (!ok) {
        qCritical().noquote() << "MarkerList::initConnections -> not all connects are sucessful. ";
        return -1;
    }
    // Set only once every connection holds. From then on initMarkerList() skips the wiring and
    // just reloads, so no signal is delivered twice.
    connectionsInitialised = true;
    return 0;
}

// Links table, rating panel and filter buttons for the Marwel layout. The selected markers go from
// the view to the panel, and the panel sends a changed rating back to the view. It needs the
// widget pointers that initMarkerList() has looked up.
bool MarkerList::makeMarkerRatingConnections()
{
    MarkerListTableView *v = markerListView;
    MarkerRatingWidget *r = ratingWidget;
    bool ok = true;
    auto check = [&ok](const QMetaObject::Connection &c) { ok &= static_cast<bool>(c); };
    check(connect(v, &MarkerListTableView::sig_markersToBeRated, r, &MarkerRatingWidget::slot_markersToBeRated));
    // An error in the panel is passed on as a request to close the recording, the same signal the
    // view uses for failed database access.
    check(connect(r, &MarkerRatingWidget::sig_sendGUIError, this, &MarkerList::sig_closeRecording));
    check(connect(r, &MarkerRatingWidget::sig_selectPreviousMarker, this, &MarkerList::selectPreviousMarker));
    check(connect(r, &MarkerRatingWidget::sig_selectNextMarker, this, &MarkerList::selectNextMarker));
    check(connect(r, &MarkerRatingWidget::sig_updateMarkerRating, v, &MarkerListTableView::slot_updateMarkerRating));
    // toggled() also fires when code changes the button, not just on a click. That is why
    // initMarkerList() blocks the signals while it restores the stored states.
    check(connect(createdRatingFilterBtn, &QToolButton::toggled, this, &MarkerList::slot_createdRatingFilterBtnToggled));
    check(connect(approvedRatingFilterBtn, &QToolButton::toggled, this, &MarkerList::slot_approvedRatingFilterBtnToggled));
    check(connect(rejectedRatingFilterBtn, &QToolButton::toggled, this, &MarkerList::slot_rejectedRatingFilterBtnToggled));
    check(connect(uncertainRatingFilterBtn, &QToolButton::toggled, this,
                  &MarkerList::slot_uncertainRatingFilterBtnToggled));
    check(connect(lockedRatingFilterBtn, &QToolButton::toggled, this, &MarkerList::slot_lockedRatingFilterBtnToggled));
    check(connect(this, &MarkerList::sig_ratingFilterChanged, v, &MarkerListTableView::slot_ratingFilterChanged));
    check(connect(this, &MarkerList::sig_eegImageSeriesResult, v, &MarkerListTableView::slot_eegImageSeriesResult));
    // The same signal is also passed outwards by initConnections(), so the panel and the plot
    // offer the same comment list.
    check(connect(v, &MarkerListTableView::sig_updateCompleterListInPlot, r, &MarkerRatingWidget::slot_updateCompleterList));
    check(connect(r, &MarkerRatingWidget::sig_generateEEGImageSeries, this, &MarkerList::sig_generateEEGImageSeries));
    check(connect(r, &MarkerRatingWidget::sig_deleteEEGImageSeriesForMarker, v,
                  &MarkerListTableView::slot_deleteEEGImageSeriesForMarker));
    check(connect(v, &MarkerListTableView::sig_notifyReviewUpdate, this, &MarkerList::sig_notifyReviewUpdate));
    if (!ok)
        qCritical().noquote() << "MarkerList::makeMarkerRatingConnections() - not all signal/slot connections successful.";
    return ok;
}

// --- slots of the dock ----------------------------------------------------------------------

void MarkerList::slot_initMontages(std::map<QString, s_montage> _ruledMontages, QString, bool)
{
    // Kept so that bindView() can give it to a view that is bound later. A view already wired
    // receives montages through sig_initMontages.
    ruledMontages = _ruledMontages;
}

void MarkerList::slot_getInitRuledMarkerTypes(std::map<QString, s_markerType> _ruledMarkerTypes)
{
    ruledMarkerTypes = _ruledMarkerTypes;
}

// Hides the dock without calling the base class handler, then tells listeners, which can bring
// their own display of the window state into line.
void MarkerList::closeEvent(QCloseEvent *)
{
    hide();
    emit sig_setMarkerWindowUnchecked();
}

void MarkerList::slot_exit()
{
    hide();
    emit sig_setMarkerWindowUnchecked();
}

// Despite its name, rows is the number of selected markers when the view emits it: three selected
// markers give "Markerlist (3 markers selected)".
void MarkerList::slot_shownRows(int rows)
{
    setWindowTitle(tr("Markerlist (") + QString::number(rows) + tr(" markers selected)"));
}

// Common end of the five toggle slots. Writing, syncing and closing the settings come before the
// signal, because a directly connected receiver runs inside the emit and must already find the new
// value in the file.
void MarkerList::storeRatingFilter(const QString &rating, bool isChecked)
{
    {
        EncryptedJsonSettings settings(userConfigFilePath(viewerConfigName));
        settings.setValue(kRatingFiltersKey + rating, isChecked);
        settings.sync();
    }
    emit sig_ratingFilterChanged();
}

// This slot and the four after it differ only in the rating name, which must be spelled as in the
// button table of initMarkerList().
void MarkerList::slot_createdRatingFilterBtnToggled(bool isChecked)
{
    storeRatingFilter(QStringLiteral("Created"), isChecked);
}

void MarkerList::slot_approvedRatingFilterBtnToggled(bool isChecked)
{
    storeRatingFilter(QStringLiteral("Approved"), isChecked);
}

void MarkerList::slot_rejectedRatingFilterBtnToggled(bool isChecked)
{
    storeRatingFilter(QStringLiteral("Rejected"), isChecked);
}

void MarkerList::slot_uncertainRatingFilterBtnToggled(bool isChecked)
{
    storeRatingFilter(QStringLiteral("Uncertain"), isChecked);
}

void MarkerList::slot_lockedRatingFilterBtnToggled(bool isChecked)
{
    storeRatingFilter(QStringLiteral("Locked"), isChecked);
}
