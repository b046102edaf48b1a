#include "SpikeTableViews.h"
#include "EditorKeys.h"

#include "SpikeTableDelegates.h"

#include <QDebug>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSqlRecord>
#include <QStyle>

#include <algorithm>

namespace {

const char *const kSelectionStyle = "QTableView { selection-background-color: #55aaff; }";

void setUpSelection(QTableView *view)
{
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->verticalHeader()->hide();
    view->setStyleSheet(QLatin1String(kSelectionStyle));
}

}  // namespace

// --- cluster view --------------------------------------------------------------------------------

ClusterTableView::ClusterTableView(QWidget *parent) : QTableView(parent)
{
    setUpSelection(this);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    horizontalHeader()->setDefaultSectionSize(65);
    setMinimumSize(280, 0);
}

// The model detaches from its connection when it goes, which resets it: it goes first, and
// without telling this half-destroyed view.
ClusterTableView::~ClusterTableView()
{
    if (model)
        model->disconnect(this);
    setModel(nullptr);
    delete proxy;
    delete model;
}

void ClusterTableView::setUpHeader()
{
    setSortingEnabled(true);
    QHeaderView *header = horizontalHeader();
    // A table whose read failed has no columns: its header is set up after a read that worked.
    if (header->count() < 4)
        return;
    header->resizeSection(1, 30);
    header->setSectionResizeMode(QHeaderView::Stretch);
    header->setSectionResizeMode(2, QHeaderView::Interactive);
    header->setSectionResizeMode(1, QHeaderView::Fixed);
    header->setSectionResizeMode(3, QHeaderView::Interactive);
    header->setSectionsMovable(true);
    header->setSectionsClickable(true);
    header->setSortIndicator(2, Qt::AscendingOrder);
    header->show();
}

bool ClusterTableView::init()
{
    model = new ClusterTableModel(this);
    model->connectionArgs = connectionArgs;
    model->connectionBaseName = connectionBaseName;
    model->sessionRunID = sessionRunID;
    if (!model->connectDB()) {
        qCritical().noquote() << "ClusterTableView::init() - connection to database failed.";
        return false;
    }
    auto *button = new ButtonDelegate(this);
    auto *text = new ClusterTableTextDelegate(this);
    auto *type = new SpikeTypeDelegate(this);
    auto *count = new NumSpikesDisplayDelegate(this);
    setItemDelegateForColumn(1, button);
    setItemDelegateForColumn(2, text);
    setItemDelegateForColumn(3, type);
    setItemDelegateForColumn(4, count);

    proxy = new QSortFilterProxyModel(this);
    proxy->setSourceModel(model);
    proxy->setFilterKeyColumn(4);
    model->refresh();
    setModel(proxy);
    hideColumn(0);
    setUpHeader();

    resultPollTimer = new QTimer(this);
    resultPollTimer->setInterval(kPollMilliseconds);
    const bool connected =
        connect(model, &ClusterTableModel::sig_sendGUIError, this, &ClusterTableView::sig_sendGUIError) &&
        connect(model, &QAbstractItemModel::modelAboutToBeReset, this, &ClusterTableView::slot_modelAboutToBeReset) &&
        connect(model, &QAbstractItemModel::modelReset, this, &ClusterTableView::slot_modelReset) &&
        connect(model, &QAbstractItemModel::dataChanged, this,
                qOverload<QModelIndex, QModelIndex, QVector<int>>(&ClusterTableView::slot_dataChanged)) &&
        connect(button, &ButtonDelegate::sig_sendGUIError, this, &ClusterTableView::sig_sendGUIError) &&
        connect(type, &SpikeTypeDelegate::sig_sendGUIError, this, &ClusterTableView::sig_sendGUIError) &&
        connect(count, &NumSpikesDisplayDelegate::sig_sendGUIError, this, &ClusterTableView::sig_sendGUIError) &&
        connect(text, &ClusterTableTextDelegate::sig_sendGUIError, this, &ClusterTableView::sig_sendGUIError) &&
        connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
                &ClusterTableView::slot_selectionChanged) &&
        connect(resultPollTimer, &QTimer::timeout, this, &ClusterTableView::slot_checkForNewResults);
    if (!connected) {
        qCritical().noquote() << "ClusterTableView::init() - not all connects successful.";
        return false;
    }
    model->reviewBegin = reviewBegin;
    model->reviewEnd = reviewEnd;
    model->refresh();
    // The poll compares with the stamp of what the table shows now.
    boost::posix_time::ptime stamp;
    if (model->getLastResultTimeStamp(stamp))
        lastSeenResultStamp.moved(stamp);
    QTimer::singleShot(100, this, &ClusterTableView::slot_selectRowWithMaxCount);
    resultPollTimer->start();
    return true;
}

int ClusterTableView::rowOf(int id) const
{
    if (!proxy)
        return -1;
    const QModelIndexList found =
        proxy->match(proxy->index(0, 0), Qt::DisplayRole, id, 1, Qt::MatchExactly | Qt::MatchWrap);
    return found.isEmpty() ? -1 : found.first().row();
}

void ClusterTableView::selectCluster(int clusterID)
{
    const int row = rowOf(clusterID);
    if (row < 0)
        return;
    setCurrentIndex(proxy->index(row, 0));
    selectRow(row);
    if (isVisible())
        scrollTo(proxy->index(row, 2));
}

void ClusterTableView::setReviewRange(float begin, float end)
{
    reviewBegin = begin;
    reviewEnd = end;
    if (!model)
        return;
    model->reviewBegin = begin;
    model->reviewEnd = end;
    model->refresh();
}

int ClusterTableView::countOfSelectedRow() const
{
    const QModelIndexList rows = selectionModel() ? selectionModel()->selectedRows() : QModelIndexList();
    return rows.isEmpty() ? 0 : rows.first().sibling(rows.first().row(), 4).data().toInt();
}

void ClusterTableView::updateForMaybeNewResults()
{
    if (!model)   // never started (the spike table's start failed first)
        return;
    const int before = countOfSelectedRow();
    model->updateForMaybeNewResults();
    if (countOfSelectedRow() != before)
        emit sig_requestPreProcEEG();
}

void ClusterTableView::setDatabaseLost(bool lost)
{
    // A table whose connection failed at its start has its model but no poll.
    if (!resultPollTimer)
        return;
    if (lost) {
        resultPollTimer->stop();
        model->setDatabaseLost(true);
        return;
    }
    resultPollTimer->start();
    model->setDatabaseLost(false);
    model->refresh();
    hideColumn(0);
    setUpHeader();
    model->refresh();
    setUpHeader();
}

void ClusterTableView::slot_modelAboutToBeReset()
{
    const QModelIndexList rows = selectionModel()->selectedRows();
    selectedBeforeReset = !rows.isEmpty();
    if (!rows.isEmpty())
        currentClusterID = rows.first().data().toInt();
}

void ClusterTableView::slot_modelReset()
{
    // A table the reviewer deselected stays so: the last cluster shown is not selected again.
    const int row = selectedBeforeReset ? rowOf(currentClusterID) : -1;
    selectedBeforeReset = false;
    if (row < 0)
        return;
    selectionModel()->select(QItemSelection(proxy->index(row, 0), proxy->index(row, 4)), QItemSelectionModel::Select);
    // Keys go on from the selected row, not from the first row that a reset leaves current.
    selectionModel()->setCurrentIndex(proxy->index(row, 2), QItemSelectionModel::NoUpdate);
}

void ClusterTableView::slot_selectionChanged(QItemSelection selected, QItemSelection)
{
    if (selected.indexes().isEmpty()) {
        emit sig_clusterSelectionChanged(0, QString());
        return;
    }
    const QModelIndex first = selected.indexes().first();
    const int id = first.sibling(first.row(), 0).data().toInt();
    const QString label = first.sibling(first.row(), 2).data().toString();
    if (id != currentClusterID) {
        currentClusterID = id;
        emit sig_requestPreProcEEG();
    }
    currentClusterID = id;
    emit sig_clusterSelectionChanged(id, label);
}

void ClusterTableView::slot_dataChanged(QModelIndex topLeft, QModelIndex bottomRight)
{
    slot_dataChanged(topLeft, bottomRight, QVector<int>());
}

void ClusterTableView::slot_dataChanged(QModelIndex topLeft, QModelIndex bottomRight, QVector<int>)
{
    if (topLeft == bottomRight && topLeft.column() == 1 && !suppressValidityEcho) {
        const QModelIndex index = proxy->mapFromSource(topLeft);
        const int row = index.row() >= 0 ? index.row() : rowOf(model->record(topLeft.row()).value(0).toInt());
        if (row >= 0) {
            const int id = proxy->index(row, 0).data().toInt();
            const QString label = proxy->index(row, 2).data().toString();
            currentClusterID = id;
            emit sig_clusterSelectionChanged(id, label);
            selectRow(row);
            emit sig_clusterValidityChanged(proxy->index(row, 1).data().toInt() == 1);
            emit sig_requestPreProcEEG();
        }
    }
    suppressValidityEcho = false;
}

void ClusterTableView::slot_updateClusterValidity(bool isValid, int numValidSpikes)
{
    int row = rowOf(currentClusterID);
    if (row < 0)
        return;
    if ((proxy->index(row, 1).data().toInt() == 1) != isValid) {
        // The model announces a stored change at once; a refused one is announced by nobody,
        // so the echo is awaited only while the model writes.
        suppressValidityEcho = true;
        proxy->setData(proxy->index(row, 1), isValid ? QStringLiteral("1") : QStringLiteral("0"), Qt::EditRole);
        suppressValidityEcho = false;
        row = rowOf(currentClusterID);
    }
    if (row >= 0)
        proxy->setData(proxy->index(row, 4), numValidSpikes, Qt::EditRole);
    emit sig_requestPreProcEEG();
}

void ClusterTableView::slot_selectRowWithMaxCount()
{
    if (!proxy || proxy->rowCount() == 0)
        return;
    int best = 0, bestCount = -1;
    for (int row = 0; row < proxy->rowCount(); ++row) {
        const int count = proxy->index(row, 4).data().toInt();
        if (count > bestCount) {
            best = row;
            bestCount = count;
        }
    }
    selectRow(best);
    if (isVisible())
        scrollTo(proxy->index(best, 2));
}

void ClusterTableView::slot_changeSpikeSelection(int kalvoResultID, int clusterID)
{
    const int row = rowOf(clusterID);
    if (row >= 0)
        selectRow(row);
    emit sig_changeSpikeSelection(kalvoResultID);
}

void ClusterTableView::slot_checkForNewResults()
{
    boost::posix_time::ptime stamp;
    if (!model->getLastResultTimeStamp(stamp)) {
        qCritical().noquote() << "ClusterTableView::slot_checkForNewResults() - reading the run's last-result stamp "
                                 "failed; the poll stops.";
        resultPollTimer->stop();
        return;
    }
    if (!lastSeenResultStamp.moved(stamp))
        return;
    const bool hadNoClusters = proxy->rowCount() == 0;
    model->refresh();
    emit sig_refreshViews();
    emit sig_requestPreProcEEG();
    // A window opened before the run's first results had no cluster to select at its start: the
    // first results select the largest one as the start would have. A table the reviewer
    // deselected stays so.
    if (hadNoClusters && selectionModel()->selectedRows().isEmpty())
        slot_selectRowWithMaxCount();
}

void ClusterTableView::keyReleaseEvent(QKeyEvent *event)
{
    // A held space bar repeats its release until it is let go: only that last release toggles.
    // No selection: the start failed.
    if (event->key() != Qt::Key_Space || event->isAutoRepeat() || !selectionModel())
        return;
    const QModelIndexList rows = selectionModel()->selectedRows();
    if (rows.isEmpty())
        return;
    const QModelIndex cell = rows.first().sibling(rows.first().row(), 1);
    proxy->setData(cell, cell.data().toInt() != 0 ? QStringLiteral("0") : QStringLiteral("1"), Qt::EditRole);
}

void ClusterTableView::currentChanged(const QModelIndex &current, const QModelIndex &)
{
    if (isVisible() && current.isValid())
        scrollTo(current);
}

void ClusterTableView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A double click on a validity button toggles the cluster and its spikes once.
    if (!validityClicks.takeDoubleClick(this, event, 1))
        QTableView::mouseDoubleClickEvent(event);
}

void ClusterTableView::mouseReleaseEvent(QMouseEvent *event)
{
    if (!validityClicks.takeRelease(event))
        QTableView::mouseReleaseEvent(event);
}

// --- spike view ----------------------------------------------------------------------------------

SpikeTableView::SpikeTableView(QWidget *parent) : QTableView(parent)
{
    qRegisterMetaType<std::vector<int>>("std::vector<int>");
    setUpSelection(this);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    horizontalHeader()->setDefaultSectionSize(130);
}

SpikeTableView::~SpikeTableView()
{
    if (model)
        model->disconnect(this);
    setModel(nullptr);
    delete model;
}

void SpikeTableView::setUpHeader()
{
    setSortingEnabled(true);
    QHeaderView *header = horizontalHeader();
    if (header->count() < 4)   // no read has worked yet
        return;
    header->resizeSection(2, 30);
    header->setSectionResizeMode(QHeaderView::Stretch);
    header->setSectionResizeMode(2, QHeaderView::Fixed);
    header->setSectionResizeMode(3, QHeaderView::Interactive);
    // The time column starts wide enough for a whole time in the font in use (at the default
    // 130 px every row read "2024-03-07 ..."); the comment column takes the rest.
    const int margin = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1);
    const int timeWidth = fontMetrics().horizontalAdvance(QStringLiteral("0000-00-00 00:00:00")) + 2 * margin;
    if (header->sectionSize(3) < timeWidth)
        header->resizeSection(3, timeWidth);
    header->setSectionsMovable(true);
    header->setSectionsClickable(true);
    header->setSortIndicator(3, Qt::AscendingOrder);
    header->show();
}

bool SpikeTableView::init()
{
    model = new SpikeTableModel(this);
    model->connectionArgs = connectionArgs;
    model->connectionBaseName = connectionBaseName;
    model->sessionRunID = sessionRunID;
    if (!model->connectDB()) {
        qCritical().noquote() << "SpikeTableView::init() - connection to database failed.";
        return false;
    }
    auto *button = new ButtonDelegate(this);
    auto *time = new TimeDisplayDelegate(this);
    auto *text = new SpikeTableTextDelegate(this);
    setItemDelegateForColumn(2, button);
    setItemDelegateForColumn(3, time);
    setItemDelegateForColumn(4, text);
    model->refresh();
    // The database sorts; the view only shows the indicator.
    setModel(model);
    hideColumn(0);
    hideColumn(1);
    setUpHeader();
    const bool connected =
        connect(model, &SpikeTableModel::sig_sendGUIError, this, &SpikeTableView::sig_sendGUIError) &&
        connect(model, &QAbstractItemModel::modelReset, this, &SpikeTableView::slot_modelReset) &&
        connect(model, &QAbstractItemModel::dataChanged, this, &SpikeTableView::slot_dataChanged) &&
        connect(model, &QAbstractItemModel::modelAboutToBeReset, this, &SpikeTableView::slot_modelAboutToBeReset) &&
        connect(horizontalHeader(), &QHeaderView::sortIndicatorChanged, this,
                &SpikeTableView::slot_sortIndicatorChanged) &&
        connect(button, &ButtonDelegate::sig_sendGUIError, this, &SpikeTableView::sig_sendGUIError) &&
        connect(time, &TimeDisplayDelegate::sig_sendGUIError, this, &SpikeTableView::sig_sendGUIError) &&
        connect(text, &SpikeTableTextDelegate::sig_sendGUIError, this, &SpikeTableView::sig_sendGUIError) &&
        connect(this, &QAbstractItemView::clicked, this, &SpikeTableView::slot_itemClicked) &&
        connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &SpikeTableView::slot_selectionChanged);
    if (!connected) {
        qCritical().noquote() << "SpikeTableView::init() - not all connects successful.";
        return false;
    }
    model->reviewBegin = reviewBegin;
    model->reviewEnd = reviewEnd;
    model->refresh();
    return true;
}

void SpikeTableView::fetchAll()
{
    while (model->canFetchMore())
        model->fetchMore();
}

int SpikeTableView::rowOf(int id)
{
    fetchAll();
    const QModelIndexList found =
        model->match(model->index(0, 0), Qt::DisplayRole, id, 1, Qt::MatchExactly | Qt::MatchWrap);
    return found.isEmpty() ? -1 : found.first().row();
}

void SpikeTableView::makeCurrent(int row)
{
    setCurrentIndex(model->index(row, 3));
    selectRow(row);
    if (isVisible())
        scrollTo(model->index(row, 3));
}

void SpikeTableView::selectSpike(int kalvoResultID)
{
    if (!selectionModel())   // the table's start failed: it shows no rows
        return;
    const QModelIndexList rows = selectionModel()->selectedRows();
    if (!rows.isEmpty() && rows.first().data().toInt() == kalvoResultID) {
        scrollTo(rows.first().sibling(rows.first().row(), 3));
        return;
    }
    model->refresh();
    const int row = rowOf(kalvoResultID);
    if (row >= 0)
        makeCurrent(row);
    else   // outside the review range: the time line still marks it
        emit sig_highlightSpike(kalvoResultID);
}

void SpikeTableView::goToSpike(int kalvoResultID)
{
    // The averaged snippet of the EEG plot stands for no single spike (-1).
    if (!selectionModel() || kalvoResultID < 0)
        return;
    const int row = rowOf(kalvoResultID);
    const QString time = row >= 0 ? model->index(row, 3).data().toString() : model->beginTimeOf(kalvoResultID);
    if (time.isEmpty())
        return;
    if (row < 0)
        emit sig_highlightSpike(kalvoResultID);
    rememberSelectedSpike();
    emit sig_createGoToMessage(time);
}

void SpikeTableView::storeOpenComment()
{
    if (state() != QAbstractItemView::EditingState || !model)
        return;
    // The editor stands on the comment of the current row, whichever column is current.
    QWidget *editor = indexWidget(model->index(currentIndex().row(), 4));
    if (!editor)
        return;
    // A stored comment re-reads the table, which selects the edited spike again and makes it
    // current; the editor is gone then.
    commitData(editor);
    closeEditor(editor, QAbstractItemDelegate::NoHint);
}

void SpikeTableView::selectNextSpike()
{
    if (!selectionModel())
        return;
    storeOpenComment();
    fetchAll();
    const QModelIndexList rows = selectionModel()->selectedRows();
    if (model->rowCount() == 0)
        return;
    if (!rows.isEmpty()) {
        if (rows.first().row() + 1 < model->rowCount())
            makeCurrent(rows.first().row() + 1);
        return;
    }
    makeCurrent(horizontalHeader()->sortIndicatorOrder() == Qt::AscendingOrder ? model->rowCount() - 1 : 0);
}

void SpikeTableView::selectPreviousSpike()
{
    if (!selectionModel())
        return;
    storeOpenComment();
    const QModelIndexList rows = selectionModel()->selectedRows();
    if (model->rowCount() == 0)
        return;
    if (!rows.isEmpty()) {
        if (rows.first().row() > 0)
            makeCurrent(rows.first().row() - 1);
        return;
    }
    fetchAll();
    makeCurrent(horizontalHeader()->sortIndicatorOrder() == Qt::AscendingOrder ? 0 : model->rowCount() - 1);
}

void SpikeTableView::setReviewRange(float begin, float end)
{
    rememberSelectedSpike();
    reviewBegin = begin;
    reviewEnd = end;
    if (!model)
        return;
    model->reviewBegin = begin;
    model->reviewEnd = end;
    model->refresh();
}

void SpikeTableView::rememberSelectedSpike()
{
    const QModelIndexList rows = selectionModel() ? selectionModel()->selectedRows() : QModelIndexList();
    lastGoToSpikeID = rows.isEmpty() ? -1 : rows.first().data().toInt();
}

void SpikeTableView::setDatabaseLost(bool lost)
{
    if (lost) {
        model->errorFlag = true;
        return;
    }
    model->errorFlag = false;
    if (model->connection.isMsSql) {
        model->setQuery(QSqlQuery(QSqlDatabase()));
        model->connection.closeDatabase();
        model->connectDB();
    }
    model->refresh();
    hideColumn(0);
    hideColumn(1);
    setUpHeader();
    model->refresh();
}

void SpikeTableView::slot_clusterSelectionChanged(int clusterID, QString)
{
    const bool changed = clusterID != currentClusterID;
    // The cluster table selects its cluster again after each of its re-reads: the same cluster's
    // spikes are not re-read under a comment being typed.
    if (!changed && state() == QAbstractItemView::EditingState) {
        refreshPending = true;
        return;
    }
    if (changed)
        clearSelection();
    currentClusterID = clusterID;
    rememberSelectedSpike();
    model->clusterID = clusterID;
    model->refresh();
    if (changed && model->rowCount() > 0)
        selectRow(0);
}

void SpikeTableView::slot_clusterValidityChanged(bool isValid)
{
    const bool sorting = isSortingEnabled();
    setSortingEnabled(false);
    model->setValidityForAllSpikesInCluster(isValid);
    emit sig_toggleValidityState(model->getMarkerIDsOfAll(), isValid);
    fetchAll();
    int valid = 0;
    for (int row = 0; row < model->rowCount(); ++row)
        valid += model->index(row, 2).data().toInt() == 1 ? 1 : 0;
    emit sig_updateClusterValidity(isValid, valid);
    setSortingEnabled(sorting);
}

void SpikeTableView::slot_modelAboutToBeReset()
{
    ++reReads;
    rememberedSpikeIDs.clear();
    setSelectionMode(QAbstractItemView::SingleSelection);
    const QModelIndexList rows = selectionModel() ? selectionModel()->selectedRows() : QModelIndexList();
    if (rows.isEmpty())
        currentSpikeID = -1;
    for (const QModelIndex &row : rows) {
        rememberedSpikeIDs.push_back(row.data().toInt());
        currentSpikeID = rememberedSpikeIDs.back();
    }
}

void SpikeTableView::slot_modelReset()
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    if (!selectionModel() || rememberedSpikeIDs.empty())
        return;
    fetchAll();
    for (int id : rememberedSpikeIDs)
        for (int row = 0; row < model->rowCount(); ++row)
            if (model->index(row, 0).data().toInt() == id) {
                selectionModel()->select(QItemSelection(model->index(row, 0), model->index(row, 4)),
                                         QItemSelectionModel::Select);
                selectionModel()->setCurrentIndex(model->index(row, 3), QItemSelectionModel::NoUpdate);
            }
}

void SpikeTableView::slot_dataChanged(QModelIndex topLeft, QModelIndex bottomRight, QVector<int>)
{
    if (topLeft != bottomRight || topLeft.column() != 2)
        return;
    const int id = model->index(topLeft.row(), 0).data().toInt();
    const bool valid = model->index(topLeft.row(), 2).data().toInt() == 1;
    selectRow(topLeft.row());
    emit sig_toggleValidityState({id}, valid);
    // After a refresh that failed, the table may lack spikes of the cluster: the cluster's
    // validity and count are not worked out from what it shows.
    if (model->errorFlag)
        return;
    fetchAll();
    int validRows = 0, invalidRows = 0;
    for (int row = 0; row < model->rowCount(); ++row) {
        const int v = model->index(row, 2).data().toInt();
        validRows += v == 1 ? 1 : 0;
        invalidRows += v == 0 ? 1 : 0;
    }
    emit sig_updateClusterValidity(invalidRows != model->rowCount(), validRows);
}

void SpikeTableView::slot_selectionChanged(QItemSelection selected, QItemSelection)
{
    if (selected.indexes().isEmpty()) {
        currentSpikeID = -1;
        return;
    }
    const int row = selected.indexes().first().row();
    const QString time = model->index(row, 3).data().toString();
    const int id = model->index(row, 0).data().toInt();
    currentSpikeID = id;
    if (!goToInProgress && lastGoToSpikeID != currentSpikeID) {
        rememberSelectedSpike();
        emit sig_createGoToMessage(time);
    }
    emit sig_highlightSpike(id);
}

void SpikeTableView::slot_changeSpikeSelection(int kalvoMarkerID)
{
    const int row = rowOf(kalvoMarkerID);
    if (row < 0)
        return;
    setCurrentIndex(model->index(row, 3));
    if (isVisible())
        scrollTo(model->index(row, 3));
}

void SpikeTableView::slot_itemClicked(QModelIndex index)
{
    if (!index.isValid())
        return;
    if (!goToInProgress)
        emit sig_createGoToMessage(model->index(index.row(), 3).data().toString());
    emit sig_highlightSpike(model->index(index.row(), 0).data().toInt());
}

void SpikeTableView::slot_sortIndicatorChanged(int logicalIndex, Qt::SortOrder order)
{
    model->sortColumn = logicalIndex;
    model->sortOrder = order == Qt::DescendingOrder ? 1 : 0;
    model->refresh();
}

void SpikeTableView::slot_refreshViews()
{
    // The re-read resets the model, which closes an open comment editor and drops what was typed
    // in it: while a comment is typed it waits for the editor to close.
    if (state() == QAbstractItemView::EditingState) {
        refreshPending = true;
        return;
    }
    refreshPending = false;
    rememberSelectedSpike();
    model->refresh();
}

void SpikeTableView::commitData(QWidget *editor)
{
    // The editor still stands on its comment; a click on another row has already made that row current.
    const QModelIndex edited = editor ? indexAt(editor->geometry().center()) : QModelIndex();
    const QModelIndex current = currentIndex();
    const bool onCurrentRow = model && edited.isValid() && current.isValid() && edited.row() == current.row();
    const int spikeID = onCurrentRow ? model->index(current.row(), 0).data().toInt() : -1;
    const int before = reReads;
    QTableView::commitData(editor);
    committedEditor = editor;
    committedSpikeID = reReads != before ? spikeID : -1;
    committedRow = current.row();
    committedColumn = current.column();
}

void SpikeTableView::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint)
{
    const int spikeID = editor == committedEditor ? committedSpikeID : -1;
    committedEditor = nullptr;
    committedSpikeID = -1;
    const int row = spikeID >= 0 ? rowOf(spikeID) : -1;
    const QModelIndex cell = row >= 0 ? model->index(row, committedColumn) : QModelIndex();
    const bool keyHint = hint == QAbstractItemDelegate::EditNextItem || hint == QAbstractItemDelegate::EditPreviousItem ||
                         hint == QAbstractItemDelegate::SubmitModelCache;
    // The spike was removed meanwhile (its range analysed again): the re-read after the store
    // left it out and dropped the editor with the focus, so that no widget had it and no cell was
    // current. The table takes the focus back, the cell now in the spike's place current (nothing
    // selected, no GoTo); there is no spike left to move on from.
    if (keyHint && spikeID >= 0 && row < 0) {
        // Taken first: the focus leaving the dropped editor commits and closes it once more.
        EditorKeys::keepTableAfterRowGone(this, committedRow, committedColumn);
    } else if (keyHint && cell.isValid()) {
        // A stored comment re-reads the table, which drops the editor before Tab, Shift+Tab or
        // Return closes it: the table's own closing then finds no editor, neither moves nor takes
        // the focus back. The cell current while the comment was typed is made current again and
        // the move starts from it, as from an editor that stored nothing.
        setFocus();
        selectionModel()->setCurrentIndex(cell, QItemSelectionModel::NoUpdate);
        if (hint == QAbstractItemDelegate::SubmitModelCache) {
            model->submit();
        } else {
            const QModelIndex next =
                moveCursor(hint == QAbstractItemDelegate::EditNextItem ? MoveNext : MovePrevious, Qt::NoModifier);
            if (next.isValid()) {
                const QPersistentModelIndex target(next);
                selectionModel()->setCurrentIndex(target, selectionCommand(target));
                if ((target.flags() & Qt::ItemIsEditable) && !(editTriggers() & QAbstractItemView::CurrentChanged))
                    edit(target);
            }
        }
    } else {
        QTableView::closeEditor(editor, hint);
    }
    if (refreshPending && state() != QAbstractItemView::EditingState)
        slot_refreshViews();
}

void SpikeTableView::keyPressEvent(QKeyEvent *event)
{
    // Up and Down (Page Up, Page Down, Ctrl+Home and Ctrl+End alike, which the editor leaves to
    // the table too) in an open comment editor store its text and then move, as without an editor.
    // Done inside the table's own move, the focus leaving the editor stored the text and re-read
    // the table, which dropped the row moved to: no spike was left selected and none current. The
    // editor is closed first (the focus leaving it stores the text), and the move starts from the
    // edited spike's row of the table as re-read.
    if (model && state() == QAbstractItemView::EditingState && EditorKeys::movesSelection(event)) {
        const QModelIndex edited = currentIndex();
        const int spikeID = edited.isValid() ? model->index(edited.row(), 0).data().toInt() : -1;
        setFocus();
        const int row = spikeID >= 0 ? rowOf(spikeID) : -1;
        if (row >= 0)
            selectionModel()->setCurrentIndex(model->index(row, edited.column()), QItemSelectionModel::NoUpdate);
    }
    QTableView::keyPressEvent(event);
}

void SpikeTableView::keyReleaseEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_F2) {
        const QModelIndex current = currentIndex();
        if (current.isValid())
            edit(model->index(current.row(), 4));
        return;
    }
    // A held space bar repeats its release until it is let go: only that last release toggles.
    if (event->key() != Qt::Key_Space || event->isAutoRepeat() || state() == QAbstractItemView::EditingState ||
        !selectionModel())
        return;
    const QModelIndexList rows = selectionModel()->selectedRows();
    if (rows.isEmpty())
        return;
    const QModelIndex cell = model->index(rows.first().row(), 2);
    model->setData(cell, cell.data().toInt() != 0 ? QStringLiteral("0") : QStringLiteral("1"), Qt::EditRole);
}

void SpikeTableView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A double click on a validity button toggles the spike once.
    if (!validityClicks.takeDoubleClick(this, event, 2))
        QTableView::mouseDoubleClickEvent(event);
}

void SpikeTableView::mouseReleaseEvent(QMouseEvent *event)
{
    if (!validityClicks.takeRelease(event))
        QTableView::mouseReleaseEvent(event);
}
