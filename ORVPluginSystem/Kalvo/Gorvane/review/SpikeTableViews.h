#pragma once
// The two linked tables of the spike review window: the clusters of the run (sorted in a proxy)
// and the spikes of the selected cluster (sorted by the database). The views own their models
// and delegates, keep the tables in step (selected cluster, validity of a cluster and of its
// spikes, valid-spike counts), keep the selection across every refresh, poll the run for new
// results every 2000 ms and announce selections and validity changes to the window.
#include "ClusterTableModel.h"
#include "DBConnectionArgs.h"
#include "ReviewTexts.h"
#include "SpikeTableModel.h"
#include "TableButtonClicks.h"

#include <QItemSelection>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTimer>

#include <vector>

class ClusterTableView : public QTableView
{
    Q_OBJECT
public:
    explicit ClusterTableView(QWidget *parent = nullptr);
    ~ClusterTableView() override;

    bool init();
    void selectCluster(int clusterID);
    void setReviewRange(float begin, float end);
    void updateForMaybeNewResults();
    void setDatabaseLost(bool lost);

    ClusterTableModel *model = nullptr;
    QSortFilterProxyModel *proxy = nullptr;
    DBConnectionArgs connectionArgs;
    QString connectionBaseName;
    int sessionRunID = 0;
    int currentClusterID = -1;
    bool suppressValidityEcho = false;
    bool selectedBeforeReset = false;  // a re-read selects the cluster again only when one was selected
    float reviewBegin = 0.0f;
    float reviewEnd = 0.0f;
    QTimer *resultPollTimer = nullptr;
    ReviewTexts::ResultStampWatch lastSeenResultStamp;

    static constexpr int kPollMilliseconds = 2000;

signals:
    void sig_sendGUIError(QString error);
    void sig_clusterSelectionChanged(int clusterID, QString clusterLabel);
    void sig_clusterValidityChanged(bool isValid);
    void sig_changeSpikeSelection(int kalvoResultID);
    void sig_requestPreProcEEG();
    void sig_refreshViews();

public slots:
    void slot_modelAboutToBeReset();
    void slot_modelReset();
    void slot_selectionChanged(QItemSelection selected, QItemSelection deselected);
    void slot_dataChanged(QModelIndex topLeft, QModelIndex bottomRight, QVector<int> roles);
    void slot_dataChanged(QModelIndex topLeft, QModelIndex bottomRight);
    void slot_updateClusterValidity(bool isValid, int numValidSpikes);
    void slot_selectRowWithMaxCount();
    void slot_changeSpikeSelection(int kalvoResultID, int clusterID);
    void slot_checkForNewResults();

protected:
    void keyReleaseEvent(QKeyEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    // Double clicks on the validity buttons, each taken as the one click it is.
    TableButtonClicks validityClicks;

    void setUpHeader();
    // The proxy row whose column 0 equals `id`, -1 when none.
    int rowOf(int id) const;
    int countOfSelectedRow() const;
};

class SpikeTableView : public QTableView
{
    Q_OBJECT
public:
    explicit SpikeTableView(QWidget *parent = nullptr);
    ~SpikeTableView() override;

    bool init();
    void selectSpike(int kalvoResultID);
    // Sends the viewer to a spike of the run, also one the table does not show (outside the
    // review range), and marks it on the time line.
    void goToSpike(int kalvoResultID);
    void selectNextSpike();
    void selectPreviousSpike();
    void setReviewRange(float begin, float end);
    void rememberSelectedSpike();
    void setDatabaseLost(bool lost);

    SpikeTableModel *model = nullptr;
    DBConnectionArgs connectionArgs;
    QString connectionBaseName;
    int sessionRunID = 0;
    int currentClusterID = 0;
    float reviewBegin = 0.0f;
    float reviewEnd = 0.0f;
    std::vector<int> rememberedSpikeIDs;
    int currentSpikeID = -1;
    int lastGoToSpikeID = -1;
    bool goToInProgress = false;

signals:
    void sig_sendGUIError(QString error);
    void sig_updateClusterValidity(bool isValid, int numValidSpikes);
    void sig_toggleValidityState(std::vector<int> resultValidityChange, bool isValid);
    void sig_createGoToMessage(QString timeToGo);
    void sig_highlightSpike(int kalvoMarkerID);

public slots:
    void slot_clusterSelectionChanged(int clusterID, QString clusterLabel);
    void slot_clusterValidityChanged(bool isValid);
    void slot_modelAboutToBeReset();
    void slot_modelReset();
    void slot_dataChanged(QModelIndex topLeft, QModelIndex bottomRight, QVector<int> roles);
    void slot_selectionChanged(QItemSelection selected, QItemSelection deselected);
    void slot_changeSpikeSelection(int kalvoMarkerID);
    void slot_itemClicked(QModelIndex index);
    void slot_sortIndicatorChanged(int logicalIndex, Qt::SortOrder order);
    void slot_refreshViews();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

protected slots:
    void commitData(QWidget *editor) override;
    // Runs the re-read that waited for the comment editor, once it is closed.
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override;

private:
    // The editor whose stored text re-read the table, and the spike, row and column then current, for
    // the move its closing asks for; -1 when the store did not re-read it or the editor's row was
    // not the current one.
    const QWidget *committedEditor = nullptr;
    int committedSpikeID = -1;
    int committedRow = -1;
    int committedColumn = -1;
    // Counts the table's re-reads, which tells whether storing an editor's text re-read it.
    int reReads = 0;
    // Double clicks on the validity buttons, each taken as the one click it is.
    TableButtonClicks validityClicks;

    void setUpHeader();
    void fetchAll();
    int rowOf(int id);
    void makeCurrent(int row);
    // Up and Down typed into a comment editor reach the window's keys: the comment typed so far
    // is stored and the editor closed before the selection moves, as Return would.
    void storeOpenComment();

    // A re-read of new results came while a comment was typed (a re-read closes the editor
    // without storing its text): it runs when the editor is closed.
    bool refreshPending = false;
};
