#include "MarkerTableView.h"
#include "EditorKeys.h"

#include "MarkerTableDelegates.h"
#include "MarkerTableModel.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>
#include <QToolTip>
#include <QtDebug>

#include <algorithm>

MarkerTableView::MarkerTableView(QWidget *parent) : QTableView(parent)
{
}

MarkerTableView::~MarkerTableView()
{
    if (refreshTimer)
        refreshTimer->stop();
    delete refreshTimer;
    // The model goes before the delegates and the action, which are children of the view too.
    setModel(nullptr);
    delete model;
    delete copyAction;
    delete visibleDelegate;
    delete typeDelegate;
    delete timeDelegate;
    delete commentDelegate;
}

void MarkerTableView::setUpColumns()
{
    // A read that failed (the database not back yet) leaves the table without columns: they are
    // laid out after the next read that works.
    if (horizontalHeader()->count() < 6)
        return;
    hideColumn(0);
    hideColumn(5);
    setSortingEnabled(true);
    QHeaderView *header = horizontalHeader();
    header->resizeSection(1, 30);
    header->resizeSection(2, 35);
    header->setSectionResizeMode(QHeaderView::Stretch);
    header->setSectionResizeMode(2, QHeaderView::Fixed);
    header->setSectionResizeMode(1, QHeaderView::Fixed);
    header->setSectionResizeMode(3, QHeaderView::Interactive);
    header->setSectionResizeMode(4, QHeaderView::Stretch);
    header->setSectionsMovable(true);
    header->setSectionsClickable(true);
    header->setSortIndicator(3, Qt::AscendingOrder);
    header->show();
}

MarkerTableModel *MarkerTableView::createModel()
{
    return new MarkerTableModel(this);
}

void MarkerTableView::createDelegates()
{
    visibleDelegate = new ButtonDelegate(this);
    typeDelegate = new ButtonMarkerTypeDelegate(this);
    timeDelegate = new TimeDisplayDelegate(this);
    commentDelegate = new MarkerTableTextDelegate(this);
}

bool MarkerTableView::init()
{
    model = createModel();
    model->dbConnectionArgs = dbConnectionArgs;
    model->connectionNamePrefix = connectionNamePrefix;
    model->sessionWorkUpId = sessionWorkUpId;
    model->sessionId = sessionId;
    if (!model->connectDB()) {
        qCritical().noquote() << "MarkerTableView::init() - connection to database failed.";
        return false;
    }
    if (!model->init()) {
        qCritical().noquote() << "MarkerTableView::init() - Function markerModel->init() returned with error.";
        return false;
    }
    createDelegates();
    typeDelegate->markerTypes = model->markerTypes;
    setItemDelegateForColumn(1, visibleDelegate);
    setItemDelegateForColumn(2, typeDelegate);
    setItemDelegateForColumn(3, timeDelegate);
    setItemDelegateForColumn(4, commentDelegate);

    model->refresh();
    setModel(model);
    setUpColumns();

    refreshTimer = new QTimer(this);
    refreshTimer->setInterval(2000);
    copyAction = new QAction(tr("Copy to Clipboard"), this);
    copyAction->setStatusTip(tr("Copy selected markers to clipboard."));

    bool ok = connect(refreshTimer, SIGNAL(timeout()), this, SLOT(slot_checkForNewResults()));
    ok &= static_cast<bool>(connect(copyAction, SIGNAL(triggered()), this, SLOT(slot_copySelectedToClipboard())));
    ok &= static_cast<bool>(connect(model, SIGNAL(sig_sendGUIError(QString)), this, SIGNAL(sig_sendGUIError(QString))));
    ok &= static_cast<bool>(connect(model, SIGNAL(modelReset()), this, SLOT(slot_modelReset())));
    ok &= static_cast<bool>(
        connect(model, SIGNAL(dataChanged(const QModelIndex &, const QModelIndex &, const QVector<int> &)), this,
                SLOT(slot_dataChanged(const QModelIndex &, const QModelIndex &, const QVector<int> &))));
    ok &= static_cast<bool>(connect(model, SIGNAL(modelAboutToBeReset()), this, SLOT(slot_modelAboutToBeReset())));
    ok &= static_cast<bool>(connect(horizontalHeader(), SIGNAL(sortIndicatorChanged(int, Qt::SortOrder)), this,
                                    SLOT(slot_sortIndicatorChanged(int, Qt::SortOrder))));
    for (QObject *delegate : {static_cast<QObject *>(visibleDelegate), static_cast<QObject *>(typeDelegate),
                              static_cast<QObject *>(timeDelegate), static_cast<QObject *>(commentDelegate)})
        ok &= static_cast<bool>(
            connect(delegate, SIGNAL(sig_sendGUIError(QString)), this, SIGNAL(sig_sendGUIError(QString))));
    ok &= static_cast<bool>(connect(this, SIGNAL(clicked(const QModelIndex &)), this, SLOT(slot_itemClicked(const QModelIndex &))));
    ok &= static_cast<bool>(connect(selectionModel(), SIGNAL(selectionChanged(const QItemSelection &, const QItemSelection &)),
                                    this, SLOT(slot_selectionChanged(const QItemSelection &, const QItemSelection &))));
    if (!ok) {
        qCritical().noquote() << "MarkerTableView::init() - not all connects successful.";
        return false;
    }
    model->refresh();
    refreshTimer->start();
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    return true;
}

void MarkerTableView::fetchAllRows()
{
    if (!model)
        return;
    while (model->canFetchMore())
        model->fetchMore();
}

int MarkerTableView::rowOfMarker(int markerId)
{
    fetchAllRows();
    if (!model)
        return -1;
    for (int row = 0; row < model->rowCount(); ++row)
        if (model->index(row, 0).data().toInt() == markerId)
            return row;
    return -1;
}

void MarkerTableView::selectRowCells(int row)
{
    // The whole row, its hidden columns too: a row short of a cell is no selected row, and the
    // next re-read, which keeps the selected rows, would drop it.
    const QItemSelection cells(model->index(row, 0), model->index(row, model->columnCount() - 1));
    selectionModel()->select(cells, QItemSelectionModel::Select);
}

void MarkerTableView::emitVisibleMarkers()
{
    fetchAllRows();
    QVector<int> visible;
    for (int row = 0; model && row < model->rowCount(); ++row)
        if (model->index(row, 1).data().toInt() == 1)
            visible << model->index(row, 0).data().toInt();
    emit sig_visibleMarkers(visible);
}

void MarkerTableView::slot_modelAboutToBeReset()
{
    ++reReads;
    savedSelectionIds.clear();
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    if (!selectionModel() || selectedIndexes().isEmpty())
        return;
    for (const QModelIndex &row : selectionModel()->selectedRows())
        savedSelectionIds.push_back(row.data().toInt());
}

void MarkerTableView::slot_modelReset()
{
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    if (!savedSelectionIds.empty() && model) {
        fetchAllRows();
        for (int key : savedSelectionIds)
            for (int row = 0; row < model->rowCount(); ++row)
                if (model->index(row, 0).data().toInt() == key)
                    selectRowCells(row);
    }
    forgetAnnouncedMarkerWithoutSelection();
}

void MarkerTableView::forgetAnnouncedMarkerWithoutSelection()
{
    // With nothing selected no marker stands announced: the one announced last, selected again
    // (after a re-read left it out, after a Ctrl+click), moves the EEG and the strip to it again.
    if (!selectionModel() || !selectionModel()->hasSelection())
        lastSelectedMarkerId = -1;
}

void MarkerTableView::slot_dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QVector<int> &)
{
    if (topLeft != bottomRight || topLeft.column() != 1)
        return;
    selectRow(topLeft.row());
    emitVisibleMarkers();
}

void MarkerTableView::updateSelectedMarkerID()
{
    const QModelIndexList selected = selectedIndexes();
    lastSelectedMarkerId = selected.isEmpty() ? -1 : model->index(selected.first().row(), 0).data().toInt();
}

void MarkerTableView::slot_selectionChanged(const QItemSelection &selected, const QItemSelection &)
{
    if (selected.isEmpty()) {
        forgetAnnouncedMarkerWithoutSelection();
        return;
    }
    const QModelIndexList indexes = selected.indexes();
    if (indexes.size() <= 4 || !indexes.at(0).isValid() || !indexes.at(3).isValid())
        return;
    const int key = indexes.at(0).data().toInt();
    const QString time = indexes.at(3).data().toString();
    if (key == lastSelectedMarkerId)
        return;
    updateSelectedMarkerID();
    emit sig_jumpToEEG(time);
    emit sig_selectMarkerInPlot(key);
}

void MarkerTableView::slot_itemClicked(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    emit sig_jumpToEEG(index.sibling(index.row(), 3).data().toString());
    emit sig_selectMarkerInPlot(index.sibling(index.row(), 0).data().toInt());
}

void MarkerTableView::slot_changeMarkerSelection(int markerID)
{
    const int row = rowOfMarker(markerID);
    if (row < 0)
        return;
    selectRow(row);
    emit sig_jumpToEEG(model->index(row, 3).data().toString());
}

void MarkerTableView::selectMarkerById(int markerId)
{
    const int row = rowOfMarker(markerId);
    if (row < 0)
        return;
    scrollTo(model->index(row, 3), QAbstractItemView::EnsureVisible);
    if (selectionModel()->selectedRows().size() < 2)
        selectRow(row);
    else
        selectRowCells(row);
}

int MarkerTableView::selectMarkerAtTime(QString time)
{
    int key = -1;
    if (!model || model->findMarkerAtTime(time, key) != 0)
        return -1;
    selectMarkerById(key);
    return 0;
}

void MarkerTableView::makeCurrentAndShow(int row)
{
    setCurrentIndex(model->index(row, 0));
    if (isVisible())
        scrollTo(model->index(row, 3), QAbstractItemView::EnsureVisible);
}

void MarkerTableView::selectNextMarker()
{
    if (!model)
        return;
    const QModelIndexList selected = selectedIndexes();
    if (!selected.isEmpty()) {
        fetchAllRows();
        const int row = selected.first().row();
        if (row < model->rowCount() - 1)
            makeCurrentAndShow(row + 1);
        return;
    }
    if (horizontalHeader()->sortIndicatorOrder() == Qt::DescendingOrder) {
        if (model->rowCount() > 0)
            makeCurrentAndShow(0);
        return;
    }
    fetchAllRows();
    if (model->rowCount() > 0)
        makeCurrentAndShow(model->rowCount() - 1);
}

void MarkerTableView::selectPreviousMarker()
{
    if (!model)
        return;
    const QModelIndexList selected = selectedIndexes();
    if (!selected.isEmpty()) {
        const int row = selected.first().row();
        if (row > 0)
            makeCurrentAndShow(row - 1);
        return;
    }
    if (horizontalHeader()->sortIndicatorOrder() == Qt::DescendingOrder) {
        fetchAllRows();
        if (model->rowCount() > 0)
            makeCurrentAndShow(model->rowCount() - 1);
        return;
    }
    if (model->rowCount() > 0)
        makeCurrentAndShow(0);
}

void MarkerTableView::toggleSelectedMarkerVisibility()
{
    if (!model || state() == QAbstractItemView::EditingState)
        return;
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    if (selected.isEmpty())
        return;
    const QModelIndex visible = model->index(selected.first().row(), 1);
    // The flag of a marker read from the recording file is read-only, as under its button.
    if (!visible.isValid() || !(visible.flags() & Qt::ItemIsEditable))
        return;
    model->setData(visible, visible.data().toInt() != 0 ? 0 : 1, Qt::EditRole);
}

void MarkerTableView::slot_typeToDisplayChanged(QStringList currentTypes)
{
    if (!model)
        return;
    const bool sorting = isSortingEnabled();
    setSortingEnabled(false);
    if (currentTypes.isEmpty())
        currentTypes = QStringList{QString()};
    model->typeFilter = currentTypes;
    model->refresh();
    emitVisibleMarkers();
    viewport()->repaint();
    if (sorting)
        setSortingEnabled(true);
}

void MarkerTableView::slot_sortIndicatorChanged(int logicalIndex, Qt::SortOrder order)
{
    if (!model)
        return;
    model->sortColumn = logicalIndex;
    model->sortOrder = static_cast<int>(order);
    model->refresh();
}

void MarkerTableView::slot_refreshViews()
{
    updateSelectedMarkerID();
    if (model)
        model->refresh();
}

void MarkerTableView::slot_checkForNewResults()
{
    if (!model)
        return;
    boost::posix_time::ptime stamp(boost::posix_time::not_a_date_time);
    if (!model->getLastResultTimeStamp(stamp)) {
        qCritical().noquote() << "MarkerTableView::slot_checkForNewResults() - Function "
                                 "resultsModel->getLastResultTimeStamp() returned with error.";
        refreshTimer->stop();
        return;
    }
    // A re-read resets the model, which closes an open editor without storing its text: while
    // the user types a comment the poll takes nothing, and the first poll after the editor is
    // closed re-reads the list.
    if (state() == QAbstractItemView::EditingState)
        return;
    bool reRead = false;
    // Any other stamp is news, an earlier one too: the writers stamp their wall-clock time, which
    // goes back an hour when summer time ends (and another station's clock may lag).
    bool newStamp = false;
    if (lastSeenResultTimeStamp.is_not_a_date_time() || stamp.is_not_a_date_time() || lastSeenResultTimeStamp != stamp) {
        lastSeenResultTimeStamp = stamp;
        newStamp = true;
    }
    if (newStamp || reReadAgain) {
        model->refresh();
        reRead = true;
    }
    reReadAgain = newStamp && readWithinSecondOf(stamp);
    if (newestSeizureMarkerId == -1) {
        lastSeenSeizureMarkerId = -1;
        model->refresh();
        reRead = true;
    } else if (lastSeenSeizureMarkerId < newestSeizureMarkerId) {
        lastSeenSeizureMarkerId = newestSeizureMarkerId;
        model->refresh();
        reRead = true;
    }
    // The seizure strip draws every marker the plug-in sends; the rows read now say which of
    // them the user hid (also in an earlier review), so the strip hides those triangles too.
    if (reRead)
        emitVisibleMarkers();
}

bool MarkerTableView::readWithinSecondOf(const boost::posix_time::ptime &stamp)
{
    // The stamps have whole seconds: results stored later in the second of the stamp just read
    // for carry the same stamp and would be listed only at the next one. A read made before that
    // second is over (with a second's allowance for the writers' clocks) is made once more at the
    // next poll, which comes after it.
    return !stamp.is_special() && boost::posix_time::second_clock::local_time() < stamp + boost::posix_time::seconds(2);
}

void MarkerTableView::clipboardTexts(QModelIndexList indexes, QString &html, QString &plain)
{
    html.clear();
    plain.clear();
    if (indexes.isEmpty())
        return;
    std::sort(indexes.begin(), indexes.end(), [](const QModelIndex &a, const QModelIndex &b) {
        return a.row() != b.row() ? a.row() < b.row() : a.column() < b.column();
    });
    // Cell texts are escaped: a comment holding "<" or "&" must not change the table's cells.
    QModelIndex previous = indexes.takeFirst();
    html = QStringLiteral("<html><style>br{mso-data-placement:same-cell;}</style><table><tr><td>");
    auto exported = [](const QModelIndex &index) { return index.column() != 0 && index.column() != 1; };
    // Every cell, the last one too, keeps its line breaks inside the cell.
    auto append = [&](const QModelIndex &index) {
        const QString text = index.data().toString();
        plain += text;
        html += text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    };
    for (const QModelIndex &current : indexes) {
        if (exported(previous))
            append(previous);
        if (current.row() != previous.row()) {
            html += QStringLiteral("</td></tr><tr><td>");
            plain += QLatin1Char('\n');
        } else if (exported(previous)) {
            html += QStringLiteral("</td><td>");
            plain += QLatin1Char('\t');
        }
        previous = current;
    }
    if (exported(previous))
        append(previous);
    html += QStringLiteral("</td></tr>");
}

void MarkerTableView::makeClipboardTexts(const QModelIndexList &indexes, QString &html, QString &plain)
{
    clipboardTexts(indexes, html, plain);
}

void MarkerTableView::slot_copySelectedToClipboard()
{
    if (!selectionModel())
        return;
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    if (selected.isEmpty())
        return;
    QString html;
    QString plain;
    makeClipboardTexts(selected, html, plain);
    auto *data = new (std::nothrow) QMimeData;
    if (!data) {
        qCritical().noquote() << "MarkerTableView::slot_copySelectedToClipboard - Not able to allocate Object.";
        emit sig_sendGUIError(tr("Copy to Clipboard failed. Not able to allocate Object."));
        return;
    }
    data->setHtml(html);
    data->setText(plain);
    QApplication::clipboard()->setMimeData(data);
}

void MarkerTableView::commitData(QWidget *editor)
{
    // The editor still stands on its cell; a click on another row has already made that row current.
    const QModelIndex edited = editor ? indexAt(editor->geometry().center()) : QModelIndex();
    const bool wasCurrent = edited.isValid() && edited == currentIndex();
    const int markerId = model && wasCurrent ? model->index(edited.row(), 0).data().toInt() : -1;
    const int before = reReads;
    QTableView::commitData(editor);
    committedEditor = editor;
    committedMarkerId = reReads != before ? markerId : -1;
    committedRow = edited.row();
    committedColumn = edited.column();
}

void MarkerTableView::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint)
{
    const int markerId = editor == committedEditor ? committedMarkerId : -1;
    committedEditor = nullptr;
    committedMarkerId = -1;
    const int row = model && markerId >= 0 ? rowOfMarker(markerId) : -1;
    const QModelIndex cell = row >= 0 ? model->index(row, committedColumn) : QModelIndex();
    const bool keyHint = hint == QAbstractItemDelegate::EditNextItem || hint == QAbstractItemDelegate::EditPreviousItem ||
                         hint == QAbstractItemDelegate::SubmitModelCache;
    // Another viewer deleted the marker meanwhile: the re-read after the store left it out and
    // dropped the editor with the focus, so that no widget had it and no row was current. The
    // table takes the focus back, the cell now in the marker's place current (nothing selected,
    // no jump); there is no marker left to move on from.
    if (keyHint && model && markerId >= 0 && row < 0) {
        // Taken first: the focus leaving the dropped editor commits and closes it once more.
        EditorKeys::keepTableAfterRowGone(this, committedRow, committedColumn);
        return;
    }
    // A stored comment re-reads the list, which drops the editor before Tab, Shift+Tab or Return
    // closes it: the table's own closing then finds no editor, neither moves nor takes the focus
    // back, and leaves no row current. The edited marker's cell of the list as re-read is made
    // current again and the move starts from it, as from an editor that stored nothing.
    if (!keyHint || !cell.isValid()) {
        QTableView::closeEditor(editor, hint);
        return;
    }
    setFocus();
    selectionModel()->setCurrentIndex(cell, QItemSelectionModel::NoUpdate);
    if (hint == QAbstractItemDelegate::SubmitModelCache) {
        model->submit();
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

void MarkerTableView::keyPressEvent(QKeyEvent *event)
{
    // The copy key copies the selected rows when it is pressed: the table's own handling of the
    // press puts the current cell's text alone on the clipboard, which a copy on the release
    // replaced only while Ctrl was still held when C was let go.
    if (event->matches(QKeySequence::Copy)) {
        slot_copySelectedToClipboard();
        event->accept();
        return;
    }
    // Up and Down (Page Up, Page Down, Ctrl+Home and Ctrl+End alike, which the editor leaves to
    // the table too) in an open comment editor store its text and then move, as without an editor.
    // The store re-reads the list, which resets the current row: done inside the table's own move,
    // that left the move nothing to start from and no row selected. The editor is closed first
    // (the focus leaving it stores the text), and the move starts from the edited marker's row of
    // the list as re-read.
    if (model && state() == QAbstractItemView::EditingState && EditorKeys::movesSelection(event)) {
        const QModelIndex edited = currentIndex();
        const int markerId = model->index(edited.row(), 0).data().toInt();
        setFocus();
        const int row = rowOfMarker(markerId);
        if (edited.isValid() && row >= 0)
            selectionModel()->setCurrentIndex(model->index(row, edited.column()), QItemSelectionModel::NoUpdate);
    }
    QTableView::keyPressEvent(event);
}

void MarkerTableView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A double click on a visibility button hides or shows the marker once.
    if (!visibilityClicks.takeDoubleClick(this, event, 1))
        QTableView::mouseDoubleClickEvent(event);
}

void MarkerTableView::mouseReleaseEvent(QMouseEvent *event)
{
    if (!visibilityClicks.takeRelease(event))
        QTableView::mouseReleaseEvent(event);
}

void MarkerTableView::contextMenuEvent(QContextMenuEvent *event)
{
    if (selectedIndexes().isEmpty() || !indexAt(event->pos()).isValid())
        return;
    QMenu menu(this);
    if (!selectionModel()->selectedRows().isEmpty())
        menu.addAction(copyAction);
    menu.exec(event->globalPos());
}

bool MarkerTableView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip && typeDelegate) {
        const QModelIndex index = indexAt(static_cast<QHelpEvent *>(event)->pos());
        if (index.isValid() && index.column() == 2) {
            QStyleOptionViewItem option = viewOptions();
            option.rect = visualRect(index);
            if (visualRect(index).width() >= typeDelegate->sizeHint(option, index).width()) {
                QToolTip::hideText();
                event->accept();
                return true;
            }
        }
    }
    return QTableView::viewportEvent(event);
}

void MarkerTableView::setDatabaseError(bool error)
{
    if (!model)
        return;
    if (error) {
        if (refreshTimer)
            refreshTimer->stop();
        model->setDatabaseError(true);
        return;
    }
    if (refreshTimer)
        refreshTimer->start();
    model->setDatabaseError(false);
    // A re-read resets the model, which closes an open comment editor and drops what was typed
    // in it: while a comment is typed the re-read is left to the first poll after the editor is
    // closed, which takes the run as not yet seen.
    if (isEditing()) {
        lastSeenResultTimeStamp = boost::posix_time::ptime();
        return;
    }
    model->refresh();
    setUpColumns();
    model->refresh();
}
