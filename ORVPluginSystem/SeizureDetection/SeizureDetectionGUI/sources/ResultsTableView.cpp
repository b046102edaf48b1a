#include "ResultsTableView.h"
#include "EditorKeys.h"

#include "ResultsTableDelegates.h"
#include "ResultsTableModel.h"
#include "SeizureDatabase.h"

#include <QDebug>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>

#include <algorithm>

ResultsTableView::ResultsTableView(QWidget *parent) : QTableView(parent)
{
    qRegisterMetaType<QItemSelection>("QItemSelection");
}

ResultsTableView::~ResultsTableView()
{
    if (pollTimer)
        pollTimer->stop();
    delete pollTimer;
    setModel(nullptr);
    delete resultsModel;
    delete validityDelegate;
    delete typeDelegate;
    delete timeDelegate;
    delete commentDelegate;
}

bool ResultsTableView::init()
{
    const auto fail = [this](const QString &text, const QString &log = QString()) {
        qCritical().noquote() << (log.isEmpty() ? text : log);
        errorText = text;
        return false;
    };
    // A set-up that a database loss cut short is taken again from where it stopped: what it made
    // is kept, the rest is made now.
    if (!resultsModel)
        resultsModel = new ResultsTableModel(this);
    resultsModel->connectionArgs = connectionArgs;
    resultsModel->connectionPrefix = connectionPrefix;
    resultsModel->sessionWorkUpID = sessionWorkUpID;
    if (!resultsModel->conn.isOpen && !resultsModel->connectDB())
        return fail(resultsModel->errorText, QStringLiteral("ResultsTableView::init() - connection to database failed."));
    if (!pollTimer) {
        pollTimer = new QTimer(this);
        pollTimer->setInterval(2000);
    }
    if (!resultsModel->loadMarkerTypes())
        return fail(resultsModel->errorText, QStringLiteral("ResultsTableView::init() - init of data model failed."));
    if (!validityDelegate) {
        validityDelegate = new ButtonDelegate(this);
        typeDelegate = new ButtonMarkerTypeDelegate(this);
        timeDelegate = new TimeDisplayDelegate(this);
        commentDelegate = new TableTextDelegate(this);
        setItemDelegateForColumn(1, validityDelegate);
        setItemDelegateForColumn(2, typeDelegate);
        setItemDelegateForColumn(3, timeDelegate);
        setItemDelegateForColumn(4, commentDelegate);
    }
    typeDelegate->typeMap = resultsModel->typeMap;
    if (!resultsModel->refresh())
        return fail(resultsModel->errorText, QStringLiteral("ResultsTableView::init() - resultsModel->refresh() returned with error."));
    setModel(resultsModel);
    hideColumn(0);
    setSortingEnabled(true);
    setUpHeader();

    // Made once, also when the set-up is taken again.
    if (!connectionsMade) {
        bool ok = true;
        ok &= bool(connect(resultsModel, &QAbstractItemModel::modelReset, this, &ResultsTableView::slot_modelReset));
        ok &= bool(connect(resultsModel, &QAbstractItemModel::modelAboutToBeReset, this,
                           &ResultsTableView::slot_modelAboutToBeReset));
        ok &= bool(connect(resultsModel, &ResultsTableModel::sig_sendGUIError, this, &ResultsTableView::sig_sendGUIError));
        ok &= bool(connect(resultsModel, &ResultsTableModel::sig_editNotStored, this, &ResultsTableView::slot_editNotStored));
        ok &= bool(connect(horizontalHeader(), &QHeaderView::sortIndicatorChanged, this,
                           &ResultsTableView::slot_sortIndicatorChanged));
        ok &= bool(connect(pollTimer, &QTimer::timeout, this, &ResultsTableView::slot_checkForNewResults));
        ok &= bool(connect(this, &QAbstractItemView::clicked, this, &ResultsTableView::slot_itemClicked));
        ok &= bool(connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
                           &ResultsTableView::slot_selectionChanged));
        if (!ok)
            return fail(QStringLiteral("ResultsTableView::init() - not all connects successful."));
        connectionsMade = true;
    }
    if (!resultsModel->refresh())
        return fail(QStringLiteral("ResultsTableView::init() - resultsModel->refresh() returned with error."));
    pollTimer->start();
    initialised = pollTimer->isActive();
    return initialised;
}

void ResultsTableView::setUpHeader()
{
    QHeaderView *header = horizontalHeader();
    // A read that failed (the database not back yet) leaves the table without columns: they are
    // laid out after the next read that works.
    if (header->count() < 4)
        return;
    setSortingEnabled(true);
    header->resizeSection(1, 30);
    header->resizeSection(2, 30);
    header->setSectionResizeMode(QHeaderView::Stretch);
    header->setSectionResizeMode(1, QHeaderView::Fixed);
    header->setSectionResizeMode(2, QHeaderView::Fixed);
    header->setSectionResizeMode(3, QHeaderView::Interactive);
    // The time column starts wide enough for a whole time to the second.
    header->resizeSection(3, fontMetrics().horizontalAdvance(QStringLiteral("2016-09-02 11:33:21")) + 16);
    header->setSectionsMovable(true);
    header->setSectionsClickable(true);
    const QSignalBlocker quiet(header);
    header->setSortIndicator(resultsModel ? resultsModel->sortColumn : 3,
                             resultsModel && resultsModel->sortOrder == 1 ? Qt::DescendingOrder : Qt::AscendingOrder);
    header->show();
}

bool ResultsTableView::renewRun()
{
    if (!resultsModel) {
        errorText = QStringLiteral("ResultsTableView::renewRun() - the view was never initialised.");
        qCritical().noquote() << errorText;
        return false;
    }
    // A re-read closes an open comment editor without storing its text. On the same run the
    // re-read waits for the editor to close: the first poll after that takes it. Another run's
    // rows would take the place of the result the comment is typed for, so the comment is
    // stored on that result first, as leaving the cell stores it (and stamps the run it belongs to).
    if (QWidget *editor = commentEditor()) {
        if (sessionWorkUpID == resultsModel->sessionWorkUpID) {
            lastResultStamp = boost::posix_time::ptime();
            return true;
        }
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
    // The database stays the one the plug-in's run-row manager keeps too.
    resultsModel->sessionWorkUpID = sessionWorkUpID;
    lastResultStamp = boost::posix_time::ptime();
    currentResultID = -1;
    previousResultID = -1;
    if (!resultsModel->refresh()) {
        qCritical().noquote() << QStringLiteral("ResultsTableView::renewRun() - resultsModel->refresh() returned with error.");
        errorText = resultsModel->errorText;
        return false;
    }
    return true;
}

void ResultsTableView::setDatabaseLost(bool lost)
{
    if (lost) {
        if (pollTimer)
            pollTimer->stop();
        if (resultsModel)
            resultsModel->setDatabaseLost(true);
        return;
    }
    if (resultsModel && !initialised) {
        // The loss cut the set-up short: it is taken again now.
        resultsModel->setDatabaseLost(false);
        if (!init())
            emit sig_sendGUIError(errorText);
        return;
    }
    if (pollTimer)
        pollTimer->start();
    if (!resultsModel)
        return;
    // While a comment is typed the re-read waits for its editor to close, as the poll's does; the
    // first poll after that takes it. A connection opened anew (SQL Server) drops the rows the
    // editor stands on: the table is read at once and the editor opened again with the text
    // typed so far.
    const TypedComment typed = typedComment();
    resultsModel->setDatabaseLost(false);
    if (state() == QAbstractItemView::EditingState) {
        reloadPending = true;
        return;
    }
    reload();
    reopenComment(typed);
}

void ResultsTableView::reload()
{
    reloadPending = false;
    horizontalHeader()->reset();
    resultsModel->refresh();
    setModel(resultsModel);
    hideColumn(0);
    setUpHeader();
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &ResultsTableView::slot_selectionChanged,
            Qt::UniqueConnection);
}

QWidget *ResultsTableView::commentEditor() const
{
    if (state() != QAbstractItemView::EditingState || !resultsModel)
        return nullptr;
    return indexWidget(resultsModel->index(currentIndex().row(), 4));
}

ResultsTableView::TypedComment ResultsTableView::typedComment() const
{
    TypedComment typed;
    const auto *editor = qobject_cast<const QLineEdit *>(commentEditor());
    if (!editor)
        return typed;
    typed.resultID = resultsModel->index(currentIndex().row(), 0).data().toInt();
    typed.text = editor->text();
    typed.cursor = editor->cursorPosition();
    return typed;
}

void ResultsTableView::reopenComment(const TypedComment &typed)
{
    const int row = typed.resultID < 0 ? -1 : rowOfResult(typed.resultID);
    if (row < 0)
        return;
    // The result was the chosen one before the re-read: chosen again, without a GoTo.
    previousResultID = typed.resultID;
    selectRow(row);
    const QModelIndex cell = resultsModel->index(row, 4);
    edit(cell);
    if (auto *editor = qobject_cast<QLineEdit *>(indexWidget(cell))) {
        editor->setText(typed.text);
        editor->setCursorPosition(typed.cursor);
    }
}

int ResultsTableView::selectedResultID() const
{
    const QModelIndexList selected = selectionModel() ? selectionModel()->selectedIndexes() : QModelIndexList();
    return selected.isEmpty() ? -1 : resultsModel->index(selected.first().row(), 0).data().toInt();
}

QString ResultsTableView::timeOfRow(int row) const
{
    return resultsModel->index(row, 3).data().toString();
}

int ResultsTableView::rowOfResult(int resultID) const
{
    for (int row = 0; row < resultsModel->rowCount(); ++row)
        if (resultsModel->index(row, 0).data().toInt() == resultID)
            return row;
    return -1;
}

void ResultsTableView::slot_checkForNewResults()
{
    boost::posix_time::ptime stamp;
    if (!resultsModel->getLastResultTimeStamp(stamp)) {
        qCritical().noquote() << QStringLiteral("ResultsTableView::slot_checkForNewResults() - Function "
                                                "resultsModel->getLastResultTimeStamp() returned with error.");
        const QString text = resultsModel->errorText;
        emit sig_sendGUIError(text);
        if (text.contains(QLatin1String("Query failed")) ||
            text.contains(QLatin1String("Open database failed"), Qt::CaseInsensitive))
            pollTimer->stop();
        return;
    }
    if (reloadPending) {
        // The recovery's re-read, held back while a comment was typed.
        if (state() != QAbstractItemView::EditingState)
            reload();
        return;
    }
    const bool sameSecondAgain = stampSecondOpen && stamp == lastResultStamp;
    // Any other stamp is news, an earlier one too: the writers stamp their wall-clock time, which
    // goes back an hour when summer time ends (and another station's clock may lag), and what
    // they store then must not wait until their stamps have passed the one last seen.
    if (!lastResultStamp.is_not_a_date_time() && (stamp == lastResultStamp || stamp.is_special()) &&
        !sameSecondAgain)
        return;
    // A re-read resets the model, which closes an open editor without storing its text: while
    // the user types a comment the new stamp is left untaken, so the first poll after the
    // editor is closed re-reads the table.
    if (state() == QAbstractItemView::EditingState)
        return;
    lastResultStamp = stamp;
    // Stamps are whole seconds: a result stored later in the second this stamp names leaves the
    // stamp as it is. Read before that second is surely over (a second's grace for the writer's
    // commit), the stamp brings one more read at the next poll.
    stampSecondOpen = !stamp.is_special() &&
                      stamp + boost::posix_time::seconds(1) >= SeizureDatabase::nowInWholeSeconds();
    previousResultID = selectedResultID();
    if (!resultsModel->refresh()) {
        qCritical().noquote() << QStringLiteral("ResultsTableView::init() - resultsModel->refresh() returned with error.");
        emit sig_sendGUIError(resultsModel->errorText);
        return;
    }
    reselect();
}

void ResultsTableView::reselect()
{
    if (currentResultID == -1) {
        if (resultsModel->rowCount() == 0)
            return;
        currentResultID = resultsModel->index(0, 0).data().toInt();
        selectRow(0);
        if (previousResultID != currentResultID)
            emit sig_createGoToMessage(timeOfRow(0));
        return;
    }
    const int row = rowOfResult(currentResultID);
    if (row < 0)
        return;
    selectRow(row);
    if (previousResultID != currentResultID)
        emit sig_createGoToMessage(timeOfRow(row));
}

void ResultsTableView::slot_modelAboutToBeReset()
{
    resetPending = true;
    currentResultID = selectedResultID();
}

void ResultsTableView::slot_modelReset()
{
    // The reset cleared the selection without a signal. A row selected here takes the pending
    // reset's selection change; with none (the chosen result is gone, or the table is empty) the
    // next change of the selection is the user's own and sends its GoTo.
    int row = -1;
    if (currentResultID == -1) {
        if (resultsModel->rowCount() > 0) {
            currentResultID = resultsModel->index(0, 0).data().toInt();
            row = 0;
        }
    } else {
        row = rowOfResult(currentResultID);
    }
    if (row >= 0)
        selectRow(row);
    else
        resetPending = false;
}

void ResultsTableView::slot_selectionChanged(const QItemSelection &selected, const QItemSelection &)
{
    if (resetPending) {
        resetPending = false;
        return;
    }
    const QModelIndexList indexes = selected.indexes();
    if (indexes.isEmpty())
        return;
    currentResultID = resultsModel->index(indexes.first().row(), 0).data().toInt();
    const QModelIndex time = resultsModel->index(indexes.first().row(), 3);
    if (time.isValid() && previousResultID != currentResultID)
        emit sig_createGoToMessage(time.data().toString());
    // The EEG now stands at this result: a later choice of the result chosen before it (the one
    // of the last re-read too) moves the EEG back to it.
    previousResultID = currentResultID;
}

void ResultsTableView::slot_itemClicked(const QModelIndex &index)
{
    if (index.isValid())
        emit sig_createGoToMessage(timeOfRow(index.row()));
}

void ResultsTableView::slot_sortIndicatorChanged(int column, Qt::SortOrder order)
{
    resultsModel->sortColumn = column;
    resultsModel->sortOrder = order == Qt::DescendingOrder ? 1 : 0;
    if (!resultsModel->refresh()) {
        qCritical().noquote() << QStringLiteral("ResultsTableView::slot_sortIndicatorChanged() - resultsModel->refresh() "
                                                "returned with error.");
        emit sig_sendGUIError(resultsModel->errorText);
    }
}

void ResultsTableView::slot_editNotStored(bool lost)
{
    const QString text = lost ? tr("The change was not stored: the connection to the database is lost. The table shows "
                                   "the stored value; try again once the connection is back.")
                              : tr("The change was not stored: the database refused it. The table shows the stored "
                                   "value.");
    if (editMessage) {
        editMessage->setText(text);
        return;
    }
    // Not run in a loop of its own: the edit that failed returns at once, and the table goes on
    // while the message is shown.
    editMessage = new QMessageBox(QMessageBox::Warning, tr("Seizure Detection"), text, QMessageBox::Ok, this);
    editMessage->setObjectName(QStringLiteral("editNotStoredMessage"));
    editMessage->setAttribute(Qt::WA_DeleteOnClose);
    editMessage->open();
}

void ResultsTableView::commitData(QWidget *editor)
{
    const QModelIndex edited = currentIndex();
    committedResultID = resultsModel && edited.isValid() ? resultsModel->index(edited.row(), 0).data().toInt() : -1;
    committedRow = edited.row();
    committedColumn = edited.column();
    QTableView::commitData(editor);
}

void ResultsTableView::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint)
{
    const int resultID = committedResultID;
    committedResultID = -1;
    const int row = resultsModel && resultID >= 0 ? rowOfResult(resultID) : -1;
    const QModelIndex cell = row >= 0 ? resultsModel->index(row, committedColumn) : QModelIndex();
    const bool keyHint = hint == QAbstractItemDelegate::EditNextItem || hint == QAbstractItemDelegate::EditPreviousItem ||
                         hint == QAbstractItemDelegate::SubmitModelCache;
    // Another viewer deleted the result meanwhile: the re-read after the store left it out and
    // dropped the editor with the focus, so that no widget had it and no cell was current. The
    // table takes the focus back, the cell now in the result's place current (nothing selected,
    // no GoTo); there is no result left to move on from.
    if (keyHint && resultsModel && resultID >= 0 && row < 0) {
        // Taken first: the focus leaving the dropped editor commits and closes it once more.
        EditorKeys::keepTableAfterRowGone(this, committedRow, committedColumn);
        return;
    }
    // A stored comment re-reads the table, which drops the editor before Tab, Shift+Tab or Return
    // closes it: the table's own closing then finds no editor, neither moves nor takes the focus
    // back, and leaves the current cell where the re-read put it. The edited result's cell of the
    // table as re-read is made current again and the move starts from it, as it does from an
    // editor that stored nothing.
    if (!keyHint || !cell.isValid() || indexWidget(cell) == editor) {
        QTableView::closeEditor(editor, hint);
        return;
    }
    setFocus();
    selectionModel()->setCurrentIndex(cell, QItemSelectionModel::NoUpdate);
    if (hint == QAbstractItemDelegate::SubmitModelCache) {
        resultsModel->submit();
        return;
    }
    const QModelIndex next =
        moveCursor(hint == QAbstractItemDelegate::EditNextItem ? MoveNext : MovePrevious, Qt::NoModifier);
    if (!next.isValid())
        return;
    const QPersistentModelIndex target(next);
    selectionModel()->setCurrentIndex(target, selectionCommand(target));
    if ((target.flags() & Qt::ItemIsEditable) && !(editTriggers() & QAbstractItemView::CurrentChanged))
        edit(target);
}

void ResultsTableView::keyPressEvent(QKeyEvent *event)
{
    // The space bar is the validity key (on its release), held with Shift too, as while typing:
    // it must not open the comment cell's editor as any other typed key does, which would
    // replace the comment by a blank.
    if (event->key() == Qt::Key_Space &&
        (event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier)) == Qt::NoModifier &&
        state() != QAbstractItemView::EditingState) {
        event->accept();
        return;
    }
    // Up and Down (Page Up, Page Down, Ctrl+Home and Ctrl+End alike, which the editor leaves to
    // the table too) in an open comment editor store its text and then move, as without an editor.
    // The store re-reads the table, which resets the current row: done inside the table's own
    // move, that left the move nothing to start from and no row selected. The editor is closed
    // first (the focus leaving it stores the text), and the move starts from the edited result's
    // row of the table as re-read.
    if (resultsModel && state() == QAbstractItemView::EditingState && EditorKeys::movesSelection(event)) {
        const QModelIndex edited = currentIndex();
        const int resultID = resultsModel->index(edited.row(), 0).data().toInt();
        setFocus();
        const int row = rowOfResult(resultID);
        if (edited.isValid() && row >= 0)
            selectionModel()->setCurrentIndex(resultsModel->index(row, edited.column()), QItemSelectionModel::NoUpdate);
    }
    QTableView::keyPressEvent(event);
}

void ResultsTableView::keyReleaseEvent(QKeyEvent *event)
{
    // A held space bar repeats its release until it is let go: only that last release toggles.
    if (event->key() != Qt::Key_Space || event->isAutoRepeat() || state() == QAbstractItemView::EditingState ||
        !resultsModel)
        return;
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    if (selected.isEmpty())
        return;
    const QModelIndex validity = resultsModel->index(selected.first().row(), 1);
    if (!validity.isValid())
        return;
    resultsModel->setData(validity, validity.data().toInt() != 0 ? 0 : 1, Qt::EditRole);
}

void ResultsTableView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A double click on a validity button toggles the result once.
    if (!validityClicks.takeDoubleClick(this, event, 1))
        QTableView::mouseDoubleClickEvent(event);
}

void ResultsTableView::mouseReleaseEvent(QMouseEvent *event)
{
    if (!validityClicks.takeRelease(event))
        QTableView::mouseReleaseEvent(event);
}
