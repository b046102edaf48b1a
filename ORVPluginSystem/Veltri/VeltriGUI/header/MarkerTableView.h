#pragma once
// MarkerTableView: the table of markers in the trend window's marker-list dock ("markerListView").
// It owns its model and the delegates of the visible columns, polls every 2000 ms whether results
// changed (the runs' lastResultTimeStamp, the newest seizure marker the window received) and then
// re-reads the markers keeping the user's selection, turns clicks and new selections into jumps
// (sig_jumpToEEG, sig_selectMarkerInPlot), reports the listed visible markers, applies the type
// filter and the sort order, and copies selected rows to the clipboard as an HTML table and as
// tab-separated text. GUI thread only.
#include "DBConnectionArgs.h"
#include "TableButtonClicks.h"

#include <QItemSelection>
#include <QModelIndex>
#include <QString>
#include <QStringList>
#include <QTableView>
#include <QVector>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <vector>

class QAction;
class QTimer;
class ButtonDelegate;
class ButtonMarkerTypeDelegate;
class MarkerTableModel;
class MarkerTableTextDelegate;
class TimeDisplayDelegate;

class MarkerTableView : public QTableView
{
    Q_OBJECT

public:
    explicit MarkerTableView(QWidget *parent = nullptr);
    ~MarkerTableView() override;

    bool init();
    int selectMarkerAtTime(QString time);
    void selectMarkerById(int markerId);
    void selectNextMarker();
    void selectPreviousMarker();
    void toggleSelectedMarkerVisibility();
    void updateSelectedMarkerID();
    void setDatabaseError(bool error);
    // Whether an editor (a comment being typed) is open in the table.
    bool isEditing() const { return state() == QAbstractItemView::EditingState; }

    // The two texts the copy puts on the clipboard, from the given selected indexes.
    static void clipboardTexts(QModelIndexList indexes, QString &html, QString &plain);

signals:
    void sig_sendGUIError(QString error);
    void sig_jumpToEEG(QString timeToGo);
    void sig_selectMarkerInPlot(int primMarkerID);
    void sig_visibleMarkers(QVector<int> visibleIndices);

public slots:
    void slot_modelAboutToBeReset();
    void slot_modelReset();
    void slot_dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QVector<int> &roles);
    void slot_selectionChanged(const QItemSelection &selected, const QItemSelection &deselected);
    void slot_changeMarkerSelection(int markerID);
    void slot_itemClicked(const QModelIndex &index);
    void slot_sortIndicatorChanged(int logicalIndex, Qt::SortOrder order);
    void slot_refreshViews();
    void slot_typeToDisplayChanged(QStringList currentTypes);
    void slot_checkForNewResults();
    void slot_copySelectedToClipboard();

protected slots:
    void commitData(QWidget *editor) override;
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool viewportEvent(QEvent *event) override;

public:
    MarkerTableModel *model = nullptr;
    DBConnectionArgs dbConnectionArgs;
    QString connectionNamePrefix;
    int sessionWorkUpId = 0;
    int sessionId = 0;
    std::vector<int> savedSelectionIds;
    int lastSelectedMarkerId = -1;
    QTimer *refreshTimer = nullptr;
    int lastSeenSeizureMarkerId = -1;
    int newestSeizureMarkerId = -1;
    boost::posix_time::ptime lastSeenResultTimeStamp;
    // The last re-read for a new stamp was made within the second of that stamp: the next poll
    // re-reads once more.
    bool reReadAgain = false;
    QAction *copyAction = nullptr;

protected:
    // Whether a re-read made now for `stamp` may have come before later results of its second.
    static bool readWithinSecondOf(const boost::posix_time::ptime &stamp);
    // The model and the delegates init installs; a derived list puts its own kinds in.
    virtual MarkerTableModel *createModel();
    virtual void createDelegates();
    // The two clipboard texts of the copy; the trend list's by default.
    virtual void makeClipboardTexts(const QModelIndexList &indexes, QString &html, QString &plain);

    ButtonDelegate *visibleDelegate = nullptr;
    ButtonMarkerTypeDelegate *typeDelegate = nullptr;
    TimeDisplayDelegate *timeDelegate = nullptr;
    MarkerTableTextDelegate *commentDelegate = nullptr;

    // Announces the keys of the rows whose visible flag reads 1.
    void emitVisibleMarkers();

private:
    // The marker, row and column of the editor whose text was stored and re-read the list, for the
    // move its closing asks for; -1 when the store did not re-read it or the editor was not current.
    const QWidget *committedEditor = nullptr;
    int committedMarkerId = -1;
    int committedRow = -1;
    int committedColumn = -1;
    // Counts the list's re-reads, which tells whether storing an editor's text re-read it.
    int reReads = 0;
    // Double clicks on the visibility buttons, each taken as the one click it is.
    TableButtonClicks visibilityClicks;

    void fetchAllRows();
    int rowOfMarker(int markerId);
    void selectRowCells(int row);
    void setUpColumns();
    void makeCurrentAndShow(int row);
    void forgetAnnouncedMarkerWithoutSelection();
};
