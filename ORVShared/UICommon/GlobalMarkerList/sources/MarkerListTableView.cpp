// The marker list view itself: construction, the set-up for a recording, the marker-type
// catalogue, the context menu, keys and mouse, the placing of the edit dialog, the selection
// bookkeeping and the reset of plug-in runs that stopped reporting.
#include "MarkerListTableView.h"

#include "MarkerTypeCatalogue.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDebug>
#include <QDesktopWidget>
#include <QHeaderView>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollBar>
#include <QSqlError>
#include <QStyle>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <set>

namespace {

// Marwel layout: markers of these types offer no delete entry in the context menu.
bool withholdsDeleteEntries(const QString &type)
{
    static const QStringList types{
        QStringLiteral("Seizure-rhythmic"),          QStringLiteral("Seizure-rhythmic +"),
        QStringLiteral("Seizure-tonic"),             QStringLiteral("Tovrane-tonic"),
        QStringLiteral("Tovrane-rhythmic +"),        QStringLiteral("Tovrane-rhythmic"),
        QStringLiteral("Seizure-highSens"),          QStringLiteral("Seizure-tachycardia"),
        QStringLiteral("Tovrane-tachycardia"),       QStringLiteral("Seizure AC"),
        QStringLiteral("Seizure ESE"),               QStringLiteral("Pattern-Rhythmic-Delta-SW"),
        QStringLiteral("Pattern-Rhythmic-Theta"),    QStringLiteral("Pattern-Rhythmic-Alpha")};
    // Compares whole names without regard to case: "seizure ac" is found, "Seizure" alone is not.
    return types.contains(type, Qt::CaseInsensitive);
}

// The anchor-in-rectangle test of the dialog placement: edges included.
bool holds(const QRect &rect, const QPoint &point)
{
    // The last pixel inside is x + width - 1: a screen at x 0 with width 1920 holds 0 to 1919, and
    // 1920 already belongs to the screen beside it.
    return point.x() >= rect.x() && point.x() <= rect.x() + rect.width() - 1 && point.y() >= rect.y() &&
           point.y() <= rect.y() + rect.height() - 1;
}

}  // namespace

MarkerListTableView::MarkerListTableView(QWidget *parent) : QTableView(parent)
{
    // Only the interval is set here, in milliseconds. The timer starts with the first successful
    // connection, since its slot has no recording to check before that.
    checkForNewResultsTimer.setInterval(2000);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Whole rows, as the main window's form sets it: every selection and restore works on rows.
    setSelectionBehavior(QAbstractItemView::SelectRows);
}

MarkerListTableView::~MarkerListTableView()
{
    // The timer and the result check are stopped first, so that neither starts new work while the
    // objects below are taken down.
    checkForNewResultsTimer.stop();
    stopResultCheck();
    // Assigning an empty query releases the old result before the model goes.
    pageDetails = QSqlQuery();
    destroyEditDialog();
    // The model's query must go before the view that shows it.
    setModel(nullptr);
    delete markerModel;
    markerModel = nullptr;
    // The actions are children of this view as well. Deleting them here takes them off the
    // parent's list, so they are not deleted a second time.
    delete showImpedanceAction;
    delete deleteAllAction;
    delete deleteSelectedAction;
    delete editAction;
    delete copyToClipboardAction;
}

// --- set-up -------------------------------------------------------------------------------------

int MarkerListTableView::init()
{
    // The context menu adds these actions without testing them, so the view is unusable if they
    // could not be created and wired.
    if (!createActions()) {
        qCritical().noquote()
            << "MarkerListTableView::init()::Error: ContextMenu not properly initialized as createActions failed.";
        return -1;
    }
    bool ok = true;
    // Each call of init() adds these connections again, so it must run once per view;
    // MarkerList::bindView() sees to that by returning early for a bound view.
    ok &= bool(connect(&checkForNewResultsTimer, &QTimer::timeout, this, &MarkerListTableView::slot_checkForNewResults));
    ok &= bool(connect(this, &QAbstractItemView::doubleClicked, this, &MarkerListTableView::slot_itemDoubleClicked));
    ok &= bool(connect(this, &QAbstractItemView::clicked, this, &MarkerListTableView::slot_itemClicked));
    if (!ok) {
        qCritical().noquote() << "MarkerListTableView::init() -> not all connects are sucessful. ";
        return -1;
    }
    return 0;
}

bool MarkerListTableView::createActions()
{
    // Takes the pointer by reference, so one helper fills all five members. An action from an
    // earlier call is deleted first, and its connections go with it, so repeating the call neither
    // leaks nor doubles a trigger.
    auto make = [this](QAction *&action, const char *text, const char *tip) {
        delete action;
        action = new QAction(tr(text), this);
        action->setStatusTip(tr(tip));
    };
    make(copyToClipboardAction, "Copy to Clipboard", "Copy selected markers to clipboard.");
    make(editAction, "Edit", "Edit marker under mouse.");
    make(deleteSelectedAction, "Delete selected", "Marks all selected markers as deleted.");
    make(deleteAllAction, "Delete all", "Marks all markers visible in list as deleted.");
    make(showImpedanceAction, "Show Impedance Measurement",
         "Shows the impedance measurement for the current selected impedance marker.");
    bool ok = true;
    ok &= bool(connect(copyToClipboardAction, &QAction::triggered, this,
                       &MarkerListTableView::slot_copySelectedToClipboard));
    ok &= bool(connect(editAction, &QAction::triggered, this, &MarkerListTableView::slot_activated));
    ok &= bool(connect(deleteSelectedAction, &QAction::triggered, this,
                       &MarkerListTableView::slot_changeVisibilityToFalseForSelection));
    ok &= bool(connect(deleteAllAction, &QAction::triggered, this,
                       &MarkerListTableView::slot_changeVisibilityToFalseForAll));
    ok &= bool(connect(showImpedanceAction, &QAction::triggered, this, &MarkerListTableView::slot_showImpedanceDialog));
    if (!ok) {
        qCritical().noquote() << "MarkerListTableView::createActions -> not all connects are sucessful. ";
        return false;
    }
    return true;
}

// Switches the view to a recording. The first successful call opens the database and wires the
// model; later calls reuse both, change only the ids and list again. Returns 0 on success.
int MarkerListTableView::connectToSessionDB(int patientID, int sessionID, int sessionWorkUpID, QString configName)
{
    viewerConfigName = configName.isEmpty() ? QStringLiteral("ORVViewer_V2_1") : configName;
    // Must be worked out before the members are overwritten below. The parameters hide the members
    // of the same name, hence the explicit this->.
    const bool otherRecording =
        patientID != this->patientID || sessionID != this->sessionID || sessionWorkUpID != this->sessionWorkUpID;
    this->patientID = patientID;
    this->sessionID = sessionID;
    this->sessionWorkUpID = sessionWorkUpID;
    // The selection belongs to the recording it was made in: the reloads of another recording
    // restore nothing of it, not even the marker at its row.
    if (otherRecording) {
        selectedMarkerIDs.clear();
        selectedRowNumbers.clear();
        currentMarkerID = -1;
        currentColumn = -1;
    }

    // connected becomes true only in wireModel(), so a model that exists but was never wired, as
    // after the overload with arguments, still takes the other branch.
    if (markerModel && connected) {
        markerModel->patientID = patientID;
        markerModel->sessionID = sessionID;
        markerModel->sessionWorkUpID = sessionWorkUpID;
        // If the first listing failed, the header had no sections to set up; the first good one
        // makes up for it here. After that the call returns at once.
        if (refreshModel())
            setUpHeaderSections();
        scrollToTop();
    } else {
        if (!markerModel)
            markerModel = new EditableSQLQueryModel(this);
        // Set before connecting, so the model knows its layout from the start.
        markerModel->isMarwelLayout = isMarwelLayout;
        if (markerModel->connectToSessionDB(viewerConfigName) != 0) {
            qCritical().noquote() << "MarkerListTableView::connectToSessionDB - connection to database failed.";
            return -1;
        }
        if (int failed = wireModel(); failed != 0)
            return failed;
    }
    if (!checkForNewResultsTimer.isActive())
        checkForNewResultsTimer.start();
    // No viewing time is carried into the new recording. A measurement still running at this point
    // is dropped, not written; clearMarkerList() is the call that writes it.
    timedMarkerID = -1;
    return 0;
}

int MarkerListTableView::connectToSessionDB(int patientID, int sessionID, int sessionWorkUpID, QString configName,
                                            const DBConnectionArgs &args)
{
    // The same steps with the connection arguments given (tests and tools without the common
    // configuration): the model's connection is opened with them first.
    if (!markerModel)
        markerModel = new EditableSQLQueryModel(this);
    markerModel->isMarwelLayout = isMarwelLayout;
    // An open connection is kept, so a second call with other arguments does not reconnect.
    if (!markerModel->dbConnection.isOpen &&
        markerModel->connectToSessionDB(configName.isEmpty() ? QStringLiteral("ORVViewer_V2_1") : configName, args) !=
            0) {
        qCritical().noquote() << "MarkerListTableView::connectToSessionDB - connection to database failed.";
        return -1;
    }
    // The ids, the selection and the wiring are handled by the other overload, so both ways of
    // connecting end in the same state.
    return connectToSessionDB(patientID, sessionID, sessionWorkUpID, configName);
}

int MarkerListTableView::wireModel()
{
    currentTypes = markerModel->currentTypes;
    // The ids must be in the model before refreshModel() below, which lists the markers of exactly
    // this recording.
    markerModel->patientID = patientID;
    markerModel->sessionID = sessionID;
    markerModel->sessionWorkUpID = sessionWorkUpID;

    // The view takes the model first: its selection model then clears the selection on a
    // reload before slot_modelReset restores it.
    setModel(markerModel);
    // These connections come before the first listing, so that its row count, a request to close
    // the recording and the model reset are already received.
    bool ok = true;
    ok &= bool(connect(markerModel, &EditableSQLQueryModel::sig_requestMarkerUpdateForPlot, this,
                       &MarkerListTableView::slot_requestMarkerUpdateForPlot));
    ok &= bool(connect(markerModel, &EditableSQLQueryModel::sig_shownRows, this, &MarkerListTableView::sig_shownRows));
    ok &= bool(connect(markerModel, &EditableSQLQueryModel::sig_closeRecording, this,
                       &MarkerListTableView::sig_closeRecording));
    ok &= bool(connect(markerModel, &EditableSQLQueryModel::sig_editOfDeletedMarkerNotStored, this,
                       &MarkerListTableView::slot_editOfDeletedMarkerNotStored));
    ok &= bool(connect(markerModel, &QAbstractItemModel::modelReset, this, &MarkerListTableView::slot_modelReset));
    // The result is not tested: after a failed listing the wiring still goes on, and
    // setUpHeaderSections() leaves its work to a later listing.
    refreshModel();

    ok &= installDelegates();

    // Qt sorts at once when sorting is switched on, using the header's current indicator.
    setSortingEnabled(true);
    QHeaderView *header = horizontalHeader();
    header->setMinimumSectionSize(30);
    setUpHeaderSections();
    header->setSectionsMovable(true);
    header->setSectionsClickable(true);
    // Begin time ascending is the starting order. The indicator is set before sortIndicatorChanged
    // is connected below, so this default does not run the slot meant for later changes.
    header->setSortIndicator(3, Qt::AscendingOrder);
    header->show();
    ok &= bool(connect(header, &QHeaderView::sortIndicatorChanged, this, &MarkerListTableView::slot_sortIndicatorChanged));
    // setModel() created this selection model. Another setModel() would bring a new one, and these
    // two connections would have to be made again for it.
    ok &= bool(connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
                       &MarkerListTableView::slot_selectionChanged));
    ok &= bool(connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
                       &MarkerListTableView::slot_currentIndexChanged));
    hideColumns();
    // From here on connectToSessionDB() takes its short way, which switches the ids and lists
    // again.
    connected = true;
    if (!ok) {
        qCritical().noquote() << "MarkerListTableView::connectToSessionDB -> not all connects are sucessful. ";
        return -1;
    }
    return 0;
}

void MarkerListTableView::setUpHeaderSections()
{
    // A failed listing leaves the model without columns, and the header without the sections:
    // they are set up by the first listing that has them.
    if (headerSectionsSetUp || !markerModel || markerModel->columnCount() == 0)
        return;
    QHeaderView *header = horizontalHeader();
    // Columns 1 and 2 hold the narrow rating and type cells and stay at 35 pixels; the user can
    // drag the begin column, and column 5 fills what is left.
    header->resizeSection(1, 35);
    header->resizeSection(2, 35);
    header->setSectionResizeMode(2, QHeaderView::Fixed);
    header->setSectionResizeMode(1, QHeaderView::Fixed);
    header->setSectionResizeMode(3, QHeaderView::Interactive);
    header->setSectionResizeMode(5, QHeaderView::Stretch);
    // The begin column starts wide enough for a whole date and time in the view's font (the
    // header's default width cuts it after the date); the comment column takes the rest.
    const int textMargin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    // Takes the larger of the present width and the needed one. With a text 120 pixels wide and a
    // margin of 3 the need is 120 + 6 + 8 = 134, so a section of 100 grows to 134 and one of 150
    // keeps its width.
    header->resizeSection(3, std::max(header->sectionSize(3),
                                      fontMetrics().horizontalAdvance(QStringLiteral("0000-00-00 00:00:00"))
                                          + 2 * textMargin + 8));
    // Runs once per view, so later listings keep the widths the user has dragged.
    headerSectionsSetUp = true;
}

void MarkerListTableView::hideColumns()
{
    // Hidden columns stay in the model and are read by number throughout this class: 0 is the
    // marker id and 7 tells whether the marker comes from the file. The visible ones used here are
    // 1 rating, 2 type, 3 begin time and 5 comment.
    for (int column : {0, 4, 6, 7})
        setColumnHidden(column, true);
}

// Remembers the horizontal position at the moment of construction, so it must be created before
// the step that may move the columns. It holds a plain pointer, and the view has to outlive it.
MarkerListTableView::ColumnsKept::ColumnsKept(QTableView *view)
    : view(view), value(view->horizontalScrollBar()->value()), offset(view->horizontalHeader()->offset())
{
}

// The scroll bar goes first, because a change of its value moves the header. It signals nothing
// when the value is unchanged, so the header offset is set on its own as well, and the repaint
// brings cells and header back into line.
void MarkerListTableView::ColumnsKept::restore() const
{
    view->horizontalScrollBar()->setValue(value);
    view->horizontalHeader()->setOffset(offset);
    view->viewport()->update();
}

// The three ids are ignored: the listing uses those given to connectToSessionDB(), which must have
// run before.
int MarkerListTableView::initTableFromDB(int, int, int, QString currentDataFormat)
{
    this->currentDataFormat = currentDataFormat;
    refreshModel();
    // The markers selected, as every selection change counts them (not the cells shown of them).
    emit sig_shownRows(selectionModel() ? selectionModel()->selectedRows().size() : 0);
    setSortingEnabled(true);
    if (!initListOfMarkerTypes()) {
        qCritical().noquote() << "MarkerListTableView::initTableFromDB::Error: list of markertypes could not obtained "
                                 "from databse. bool initListOfMarkerTypes() returned false. ";
        return -1;
    }
    // The edit dialog is built once and kept, so for later recordings the call ends here and the
    // completer lists below are not sent again from this place.
    if (markerEditDlg)
        return 0;
    if (int failed = createEditDialog(); failed != 0)
        return failed;
    // Sorted once and given to both the dialog and the plot, so the two offer the same comments in
    // the same order.
    const QStringList comments = distinctComments(true);
    setEditDialogCompleterList(comments);
    emit sig_updateCompleterListInPlot(comments);
    return 0;
}

bool MarkerListTableView::initListOfMarkerTypes()
{
    // Before the first connection there is no table to read; the types arrive with it.
    if (!markerModel || !markerModel->dbConnection.isOpen)
        return true;
    MarkerTypeCatalogue catalogue;
    // The catalogue starts from the types already known to the view and returns the updated set,
    // so they are carried from one build to the next.
    catalogue.nonPluginMarkerTypes = nonPluginMarkerTypes;
    QString error;
    if (!catalogue.build(markerModel->dbConnection, isMarwelLayout, viewerConfigName, error)) {
        // After a failed read the old types are dropped rather than kept, and failRead() asks for
        // the recording to be closed.
        markerTypes.clear();
        failRead(error);
        return false;
    }
    markerTypes = catalogue.markerTypes;
    nonPluginMarkerTypes = catalogue.nonPluginMarkerTypes;
    // Delegates and model receive the new types before the signals go out, so a receiver that
    // calls back into the view finds them in place.
    handTypesToDelegates();
    markerModel->setNonPluginMarkerTypes(nonPluginMarkerTypes);
    markerModel->setMarkerTypes(markerTypes);
    emit sig_initMarkerDialogMarkerTypes(markerTypes);
    emit sig_sendRuledMarkerTypes(catalogue.typeNames);
    return true;
}

void MarkerListTableView::clearMarkerList()
{
    impedanceMeasurements.clear();
    // The time is written only while one row is selected. elapsed() counts milliseconds, so 2500
    // is stored as 2.5 seconds.
    if (markerModel && timedMarkerID >= 0 && selectionModel() && selectionModel()->selectedRows().size() == 1)
        markerModel->updateSelectionTimeMeasurementForMarker(timedMarkerID,
                                                             float(selectionTimer.elapsed()) / 1000.0f);
    // -1 means that no measurement is running; measureSelectionTime() tests for it.
    timedMarkerID = -1;
}

// --- context menu, keys and mouse -------------------------------------------------------------

void MarkerListTableView::contextMenuEvent(QContextMenuEvent *event)
{
    const QModelIndexList selected = selectedIndexes();
    const QModelIndex at = indexAt(event->pos());
    // A click on the empty area below the rows, or one without a selection, opens no menu.
    if (selected.isEmpty() || !at.isValid() || !markerModel)
        return;
    const int row = at.row();
    // A nonzero value in column 7 marks a marker from the file: it can be copied, but neither edit
    // nor delete is offered for it.
    const bool fromFile = markerModel->data(markerModel->index(row, 7)).toInt() != 0;
    const QString type = markerModel->data(markerModel->index(row, 2)).toString();
    const int selectedRows = selectionModel()->selectedRows().size();
    const int column = currentIndex().column();
    // Entries for one marker need the clicked row to be the only selected one. The column tested
    // is that of the current cell, and 0, 1, 6 and 7 rule these entries out.
    const bool singleMarker = row == selected.first().row() && selectedRows <= 1 && column != 0 && column != 1 &&
                              column != 6 && column != 7;
    // Decided by the row under the mouse. A "Seizure AC" marker not taken from the file gets
    // delete entries in the viewer layout, but none in the Marwel layout.
    const bool deletable = !fromFile && (!isMarwelLayout || !withholdsDeleteEntries(type));

    QMenu menu(this);
    if (selectedRows >= 1)
        menu.addAction(copyToClipboardAction);
    if (singleMarker && !fromFile)
        menu.addAction(editAction);
    if (singleMarker && type.compare(QStringLiteral("Impedance"), Qt::CaseInsensitive) == 0)
        menu.addAction(showImpedanceAction);
    if (selectedRows >= 1 && deletable)
        menu.addAction(deleteSelectedAction);
    if (deletable)
        menu.addAction(deleteAllAction);
    // A chosen entry runs its action's slot through the action's own connection, for the marker
    // right-clicked wherever a reload meanwhile moved it.
    contextMenuMarkerID = markerModel->data(markerModel->index(row, 0)).toInt();
    menu.exec(event->globalPos());
    // exec() returns after the chosen action's slot has run, so the id is valid for the slot and
    // gone for anything later. With -1, indexUnderContextPoint() goes by the mouse position again.
    contextMenuMarkerID = -1;
}

// Gives the slots their cell: the one at the last stored mouse position or, while the context menu
// is open, the marker it was opened for. The result is invalid if that marker is no longer listed.
QModelIndex MarkerListTableView::indexUnderContextPoint()
{
    const QModelIndex at = indexAt(lastMousePos);
    if (contextMenuMarkerID == -1 || !markerModel)
        return at;
    // The marker may have moved into rows that are not loaded yet, and the search covers only
    // loaded ones.
    fetchAllRows();
    // If the stored point no longer lies on a cell, for example because the list became shorter,
    // the begin column is used.
    return indexForMarkerID(contextMenuMarkerID, at.isValid() ? at.column() : 3);
}

void MarkerListTableView::keyPressEvent(QKeyEvent *event)
{
    // F2 acts like a double click on the current cell, and the event then goes on to the base
    // class at the end.
    if (event->key() == Qt::Key_F2 && currentIndex().isValid())
        slot_itemDoubleClicked(currentIndex());
    if (event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown) {
        const int h = verticalHeader()->defaultSectionSize();
        // Also keeps the division below from having a row height of zero.
        if (h <= 0 || !model())
            return;
        // Whole rows that fit into the view: a height of 600 with rows of 30 gives 20.
        const int n = viewport()->height() / h;
        if (event->key() == Qt::Key_PageUp) {
            // Paging only scrolls and leaves the selection alone, which the base class would move.
            // With 20 rows per page and row 50 at the top, page up goes to 50 - 20 - 1 = 29, and
            // not below row 0.
            const QModelIndex corner = indexAt(QPoint(0, 0));
            if (corner.isValid())
                scrollTo(model()->index(std::max(corner.row() - n - 1, 0), corner.column()));
        } else {
            // Works from the row at the lower edge: 69 becomes 89, or the last loaded row if that
            // comes first. If the rows end above the edge there is no such row, and nothing needs
            // scrolling.
            const QModelIndex corner = indexAt(QPoint(0, viewport()->height() - 1));
            if (corner.isValid())
                scrollTo(model()->index(std::min(corner.row() + n, model()->rowCount() - 1), corner.column()));
        }
        return;
    }
    if (event->matches(QKeySequence::Copy)) {
        // Returns before the base class, whose own copy would put just the current cell on the
        // clipboard.
        slot_copySelectedToClipboard();
        return;
    }
    if (event->key() == Qt::Key_Delete) {
        // The flag is raised only for the duration of the call, so the slot can tell the key from
        // the menu entry, which runs the same slot.
        deletingByKey = true;
        slot_changeVisibilityToFalseForSelection();
        deletingByKey = false;
    }
    QTableView::keyPressEvent(event);
}

void MarkerListTableView::mousePressEvent(QMouseEvent *event)
{
    // Stored before the base class handles the press, since placeDialog() and
    // indexUnderContextPoint() later work from this position.
    if (event->button() == Qt::RightButton)
        lastMousePos = event->pos();
    QTableView::mousePressEvent(event);
}

void MarkerListTableView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        lastMousePos = event->pos();
    // Viewer layout: a double click on a recycle-bin button moves or restores the marker once
    // (its first click already took the row out of the list or brought it back).
    if (!binClicks.takeDoubleClick(this, event, isMarwelLayout ? -1 : 1))
        QTableView::mouseDoubleClickEvent(event);
}

void MarkerListTableView::mouseReleaseEvent(QMouseEvent *event)
{
    // A release that belongs to a click already handled as a bin click is kept from the base view,
    // which could otherwise report one more clicked().
    if (!binClicks.takeRelease(event))
        QTableView::mouseReleaseEvent(event);
}

// Moves a dialog rectangle to the last stored mouse position, keeping its size, and shifts it
// where it would stick out of the view or the screen. All coordinates are global. Returns false,
// with geometry untouched, if the point is on no screen.
bool MarkerListTableView::placeDialog(QRect &geometry)
{
    const QPoint p = mapToGlobal(lastMousePos);
    const QList<QScreen *> screens = QGuiApplication::screens();
    int s = -1;
    for (int i = 0; i < screens.size(); ++i)
        if (holds(screens.at(i)->geometry(), p))
            s = i;
    if (s < 0) {
        // A sound form of the old reaction: the dialog simply stays where it is and the user can
        // go on; the recording and the viewer stay open.
        qCritical().noquote() << "MarkerListTableView::markerEditDlgPositioning:: Big trouble, application decided, "
                                 "that the dialog would be opened on an nonexisting screen. ";
        return false;
    }
    // The second pass looks at the area without task bars. A point on a task bar matches nothing
    // here and keeps the screen found by the first pass.
    for (int i = 0; i < screens.size(); ++i)
        if (holds(screens.at(i)->availableGeometry(), p))
            s = i;
    const QRect a = screens.at(s)->availableGeometry();
    const QRect v(mapToGlobal(QPoint(0, 0)), size());
    const int w = geometry.width();
    const int h = geometry.height();
    const QPoint q(p.x() + w, p.y() + h);
    // Nothing to correct: both the click and the far corner of the dialog lie inside the view, and
    // that corner is on the screen too.
    if (holds(a, q) && holds(v, q) && holds(v, p)) {
        geometry = QRect(p.x(), p.y(), w, h);
        return true;
    }
    int x = p.x();
    // Aligns the right edges if the dialog sticks out of the view. For a view from x 100 with
    // width 800, a click at 700 and a dialog width of 400, 900 is less than 1100, so x becomes
    // 500.
    if (v.x() + v.width() < x + w)
        x = v.x() + v.width() - w;
    else if (x < v.x())
        x = v.x();
    // The screen is tested after the view and so has the last word when the view itself reaches
    // beyond the screen's right edge.
    if (a.x() + a.width() < x + w)
        x = a.x() + a.width() - w;
    // Same steps as for x: first the view's lower or upper edge, then the lower edge of the
    // screen.
    int y = p.y();
    if (v.y() + v.height() < y + h)
        y = v.y() + v.height() - h;
    else if (y < v.y())
        y = v.y();
    if (a.y() + a.height() < y + h)
        y = a.y() + a.height() - h;
    geometry = QRect(x, y, w, h);
    return true;
}

// --- selection bookkeeping ----------------------------------------------------------------------

void MarkerListTableView::jumpToMarker(const QModelIndex &index)
{
    // A flag value of 1 is Qt::ItemIsSelectable alone, so cells that are at most selectable, and
    // not enabled, cause no jump.
    if (!index.isValid() || int(index.flags()) <= 1 || !markerModel)
        return;
    const QString t = markerModel->data(markerModel->index(index.row(), 3)).toString();
    // Both members are set before the signals, because directly connected receivers run inside the
    // emit and may already ask for the marker to highlight.
    highlightPending = true;
    markerToHighlight = markerModel->data(markerModel->index(index.row(), 0)).toInt();
    emit sig_jumpToEEG(t);
    emit sig_setVideoIndicatorToMarker(t);
    emit sig_selectPluginMarker(t);
}

// Searches the loaded rows one by one, so callers that need every marker call fetchAllRows()
// first. Returns an invalid index if the id is not found.
QModelIndex MarkerListTableView::indexForMarkerID(int markerID, int column)
{
    if (!markerModel)
        return QModelIndex();
    for (int row = 0; row < markerModel->rowCount(); ++row)
        if (markerModel->data(markerModel->index(row, 0)).toInt() == markerID)
            return markerModel->index(row, column);
    return QModelIndex();
}

void MarkerListTableView::measureSelectionTime()
{
    if (!markerModel || !selectionModel())
        return;
    const QModelIndexList rows = selectionModel()->selectedRows();
    // The id of the one selected marker, or -1 when none or several are selected; time is measured
    // for single selections only.
    const int single = rows.size() == 1 ? markerModel->data(markerModel->index(rows.first().row(), 0)).toInt() : -1;
    if (timedMarkerID == -1) {
        if (rows.size() == 1) {
            selectionTimer.restart();
            timedMarkerID = single;
        }
        return;
    }
    // The same marker is still selected, as after a reload that restored it, so its clock goes on.
    if (rows.size() == 1 && single == timedMarkerID)
        return;
    // The marker being left gets its time before the clock restarts. Selecting A, then B after 4
    // seconds, writes 4.0 for A and starts B; adding a third row to the selection writes B's time
    // and stops measuring.
    markerModel->updateSelectionTimeMeasurementForMarker(timedMarkerID, float(selectionTimer.elapsed()) / 1000.0f);
    if (rows.size() == 1) {
        selectionTimer.restart();
        timedMarkerID = single;
    } else {
        timedMarkerID = -1;
    }
}

void MarkerListTableView::sendMarkersToBeRated()
{
    if (!markerModel || !selectionModel())
        return;
    // Holds one index for each selected visible cell in no fixed order. Sorting brings the cells
    // of a row together, so comparing with lastRow is enough to take each row once: two rows of
    // four cells give eight indexes and two markers.
    QModelIndexList indexes = selectionModel()->selectedIndexes();
    std::sort(indexes.begin(), indexes.end(), [](const QModelIndex &a, const QModelIndex &b) {
        return a.row() != b.row() ? a.row() < b.row() : a.column() < b.column();
    });
    QList<s_marker> markers;
    int lastRow = -1;
    for (const QModelIndex &index : indexes) {
        if (index.row() == lastRow)
            continue;
        lastRow = index.row();
        s_marker marker;
        marker.markerId = markerModel->data(markerModel->index(lastRow, 0)).toInt();
        marker.rating = markerModel->data(markerModel->index(lastRow, 1)).toInt();
        std::int64_t micros = 0;
        // A text that cannot be parsed leaves beginTime at its default, and the marker is still
        // sent.
        if (MarkerTimeIndex::parseTime(markerModel->data(markerModel->index(lastRow, 3)).toString(), micros))
            marker.beginTime = timeFromMicros(micros);
        marker.comment = markerModel->data(markerModel->index(lastRow, 5)).toString();
        markers << marker;
    }
    // The report flag is looked up for a single marker only, so a large selection does not cause
    // one lookup per row.
    if (markers.size() == 1)
        markers.first().extraFlag = markerModel->isMarkerAddedToReport(markers.first().markerId);
    // Sent for an empty selection too, so the receiver learns that nothing is left to rate.
    emit sig_markersToBeRated(markers);
}

// Feeds a made-up arrow key to the view's own handler, so the step follows the same rules as the
// keyboard, including the stop at the end of the list. The focus then moves here, so real arrow
// keys go on from that row.
void MarkerListTableView::selectNextMarker()
{
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier, QString());
    keyPressEvent(&down);
    setFocus();
}

void MarkerListTableView::selectPreviousMarker()
{
    QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier, QString());
    keyPressEvent(&up);
    setFocus();
}

void MarkerListTableView::slot_initMontages(std::map<QString, s_montage> _ruledMontages, QString, bool)
{
    ruledMontages = std::move(_ruledMontages);
}

// --- stale plug-in runs -------------------------------------------------------------------------

void MarkerListTableView::resetCalculatingForNotAlive(QString pluginName)
{
    if (!markerModel || !markerModel->dbConnection.isOpen)
        return;
    QString readError;
    QString writeError;
    // The Marwel layout looks up the run by patient, the viewer layout by session.
    if (ResultCheck::resetStaleRun(markerModel->dbConnection, isMarwelLayout, isMarwelLayout ? patientID : sessionID,
                                   pluginName, readError, writeError))
        return;
    // One of the two texts tells which step failed; a write error takes precedence. Either way the
    // recording is asked to close.
    if (!writeError.isEmpty())
        failWrite(writeError);
    else
        failRead(readError);
}

// --- shared helpers -----------------------------------------------------------------------------

boost::posix_time::ptime MarkerListTableView::timeFromMicros(std::int64_t micros)
{
    // Counts from 1970-01-01, the zero point expected of the values given in: 1000000 gives one
    // second past midnight of that day.
    static const boost::posix_time::ptime epoch(boost::gregorian::date(1970, 1, 1));
    return epoch + boost::posix_time::microseconds(micros);
}

// The model loads its rows in portions, and rowCount() covers just those loaded. Call this before
// any search or collection that must see every marker.
void MarkerListTableView::fetchAllRows()
{
    if (!markerModel)
        return;
    while (markerModel->canFetchMore())
        markerModel->fetchMore();
}

bool MarkerListTableView::refreshModel()
{
    if (!markerModel)
        return false;
    // The model reports a failed listing itself (logged, sig_closeRecording); here the plots
    // are kept from taking the empty rows as "no markers".
    listingFailed = !markerModel->refresh();
    // The index describes the former rows; emptying it keeps a search by time from returning
    // markers that are no longer listed.
    if (listingFailed)
        timeIndex.clear();
    return !listingFailed;
}

// Same handling as refreshModel(), but through the model's relist().
bool MarkerListTableView::relistModel()
{
    if (!markerModel)
        return false;
    listingFailed = !markerModel->relist();
    if (listingFailed)
        timeIndex.clear();
    return !listingFailed;
}

void MarkerListTableView::selectMarkerRow(int markerID)
{
    fetchAllRows();
    // If the marker is gone from the list, the selection is cleared, so no other marker stays
    // selected in its place.
    const QModelIndex found = indexForMarkerID(markerID, 0);
    if (found.isValid())
        selectRow(found.row());
    else
        clearSelection();
}

QStringList MarkerListTableView::distinctComments(bool sorted)
{
    QStringList comments;
    if (!markerModel)
        return comments;
    fetchAllRows();
    // The set only answers whether a text was seen; the list keeps the row order. Rows "b", "a",
    // "b" give b, a unsorted and a, b sorted. An empty comment counts as a text of its own.
    std::set<QString> seen;
    for (int row = 0; row < markerModel->rowCount(); ++row) {
        const QString text = markerModel->data(markerModel->index(row, 5)).toString();
        if (seen.insert(text).second)
            comments << text;
    }
    if (sorted)
        std::sort(comments.begin(), comments.end());
    return comments;
}

// On false the error is already reported and no transaction is open, so the caller must stop
// without writing. On true it must end with commitTransaction() or rollbackTransaction().
bool MarkerListTableView::beginTransaction()
{
    // Every engine: a move or delete of many markers either happens completely or not at all.
    if (!markerModel->dbConnection.database.transaction()) {
        failWrite(markerModel->dbConnection.database.lastError().text());
        return false;
    }
    return true;
}

bool MarkerListTableView::commitTransaction()
{
    if (!markerModel->dbConnection.database.commit()) {
        // The text is taken before the rollback, which may replace the connection's last error.
        const QString error = markerModel->dbConnection.database.lastError().text();
        markerModel->dbConnection.rollbackAfterFailedCommit();
        failWrite(error);
        return false;
    }
    return true;
}

// Reports nothing itself; the caller passes the error that led here to failRead() or failWrite().
void MarkerListTableView::rollbackTransaction()
{
    markerModel->dbConnection.database.rollback();
}

// Logs the error and asks for the recording to be closed. Control returns to the caller, which has
// to leave its own work unfinished.
void MarkerListTableView::failRead(const QString &error)
{
    qCritical().noquote() << QStringLiteral("Query failed. Error: ") + error;
    emit sig_closeRecording();
}

// Counterpart for failed writes; it differs only in the log text, which lets the two kinds be told
// apart in the log.
void MarkerListTableView::failWrite(const QString &error)
{
    qCritical().noquote() << QStringLiteral("Query failed. - DB Error: ") + error;
    emit sig_closeRecording();
}
