#pragma once
// MarkerListTableView: the table of the global marker list. It shows the markers of the open
// recording through EditableSQLQueryModel, keeps the plots, the video, the plug-in windows and
// the rating widget in step with the selection, answers the plots' requests for the markers
// of their page (from an index on the marker times, rebuilt after every reload), stores what
// the plots, the plug-ins and the recording files send, and runs the recycle bin, the
// clipboard export, the edit dialog and the polling for new plug-in results.
//
// Database failures end in sig_closeRecording(); a listing that failed is never passed on to
// the plots as "no markers". Writes that belong together (a move to the recycle bin, emptying
// it, an edit) run in one transaction on every engine, so a failure leaves the stored markers
// as they were.
#include "EditableSQLQueryModel.h"
#include "MarkerTimeIndex.h"
#include "ResultCheck.h"
#include "TableButtonClicks.h"
#include "ViewerCommonRecords.h"
#include "ViewerRecords.h"

#include <QElapsedTimer>
#include <QList>
#include <QModelIndex>
#include <QPoint>
#include <QRect>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QTableView>
#include <QThread>
#include <QTimer>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <cstdint>
#include <map>
#include <vector>

class QAction;
class QContextMenuEvent;
class QKeyEvent;
class QMouseEvent;
class MarkerEditDialog;

class MarkerListTableView : public QTableView
{
    Q_OBJECT

public:
    explicit MarkerListTableView(QWidget *parent = nullptr);
    ~MarkerListTableView() override;

    // Creates the context-menu actions and connects timer, clicks and double clicks; 0 or -1.
    int init();
    // The first call creates and wires the model and the delegates and starts the polling;
    // later calls write the ids, refresh and scroll to the top. 0 or -1 (logged).
    int connectToSessionDB(int patientID, int sessionID, int sessionWorkUpID, QString configName);
    // The same with the connection arguments given instead of read from the common
    // configuration (tools and tests that bring their own database).
    int connectToSessionDB(int patientID, int sessionID, int sessionWorkUpID, QString configName,
                           const DBConnectionArgs &args);
    // Refreshes, builds the marker types, creates the edit dialog once and fills the comment
    // completion; 0 or -1 (logged). The three integers are not used.
    int initTableFromDB(int, int, int, QString currentDataFormat);
    bool initListOfMarkerTypes();
    void clearMarkerList();
    void resetCalculatingForNotAlive(QString pluginName);
    void selectNextMarker();
    void selectPreviousMarker();
    void markerEditDlgPositioning();
    QModelIndex indexForMarkerID(int markerID, int column);
    // The context menu's row: the cell of the marker right-clicked, while its menu is open
    // (invalid when a reload dropped it), else the cell under lastMousePos.
    QModelIndex indexUnderContextPoint();
    void jumpToMarker(const QModelIndex &index);
    void measureSelectionTime();
    void sendMarkersToBeRated();
    bool createActions();
    QString getCurrentDataFormat() { return currentDataFormat; }
    void showImpedanceDialog(QModelIndex &index);
    void showMarkerEditDialog(QModelIndex &index);
    void updateFileInformations(int patientID, int sessionID, int sessionWorkUpID,
                                const boost::posix_time::ptime &begin, const boost::posix_time::ptime &end,
                                QString &refElec);

    // --- members (read and written by the dock and by the tests) -----------------------------
    QString viewerConfigName;
    boost::posix_time::ptime lastUpdateBegin;
    boost::posix_time::ptime lastUpdateEnd;
    std::map<QString, s_markerType> markerTypes;
    // The recording's impedance measurements by their time text (an "Impedance" marker's begin).
    std::map<QString, s_impedanceMeasurement> impedanceMeasurements;
    std::map<QString, s_montage> ruledMontages;
    QAction *copyToClipboardAction = nullptr;
    QAction *editAction = nullptr;
    QAction *deleteSelectedAction = nullptr;
    QAction *deleteAllAction = nullptr;
    QAction *showImpedanceAction = nullptr;
    bool highlightPending = false;
    int markerToHighlight = -99;
    int howOftenItShouldBlink = 2;
    bool deletingByKey = false;
    EditableSQLQueryModel *markerModel = nullptr;
    std::map<QString, s_markerType> nonPluginMarkerTypes;
    QPoint lastMousePos;
    // The marker under lastMousePos while the context menu is open (-1 otherwise): the list goes
    // on polling meanwhile, and a reload moves the rows under the point.
    int contextMenuMarkerID = -1;
    // Double clicks on the recycle-bin buttons, each taken as the one click it is.
    TableButtonClicks binClicks;
    QStringList currentTypes;
    MarkerEditDialog *markerEditDlg = nullptr;
    // The marker the edit dialog was opened on and its type, comment, begin and end as listed then.
    int editOpenedID = -1;
    QStringList editOpened;
    boost::posix_time::ptime recordingBegin;
    boost::posix_time::ptime recordingEnd;
    bool deletedMarkersShown = false;
    int patientID = -1;
    int sessionID = -1;
    int sessionWorkUpID = -1;
    QTimer checkForNewResultsTimer;
    boost::posix_time::ptime lastResultTimeStamp;
    std::vector<int> selectedMarkerIDs;
    std::vector<int> selectedRowNumbers;
    int currentMarkerID = -1;
    int currentColumn = -1;
    bool selectingNearestMarker = false;
    QString currentDataFormat;
    QString clipboardHeader;
    bool isMarwelLayout = false;
    QElapsedTimer selectionTimer;
    int timedMarkerID = -1;

signals:
    void sig_highlightMarker(int primMarkerID, int howOftenItShouldBlink);
    void sig_selectMarker(int primMarkerID);
    void sig_selectPluginMarker(QString markerBeginTime);
    void sig_nearestMarkerAtTimePointFinished(QString time);
    void sig_plotMarkerUpdate(qulonglong plotID, std::map<int, s_marker> markerList);
    void sig_updateCompleterListInPlot(QStringList autoCompleterList);
    void sig_initMarkerDialogMarkerTypes(std::map<QString, s_markerType> ruledMarkerTypes);
    void sig_jumpToEEG(QString timeStrToJump);
    void sig_setVideoIndicatorToMarker(QString timeStrToJump);
    void sig_terminate();
    void sig_closeRecording();
    void sig_changeTypeToDisplayFromOutside(QStringList val);
    void sig_shownRows(int);
    void sig_sendRuledMarkerTypes(QStringList markerTypes);
    void sig_refreshMarkers();
    void sig_markersToBeRated(QList<s_marker> markersToBeRated);
    void sig_notifyReviewUpdate();
    // A check for new results ended (its reload, if any, done; a failure reported).
    void sig_resultsChecked();

public slots:
    void slot_initMontages(std::map<QString, s_montage> _ruledMontages, QString actMontage, bool isUpdate);
    void slot_sendUpdateInfoForSession(int patientID, int sessionID, int sessionWorkUpID, QString refElec);
    void slot_showDeletedMarkers(bool isShown);
    void slot_markerUpdateRequested(qulonglong plotID, boost::posix_time::ptime beginTime,
                                    boost::posix_time::ptime endTime);
    void slot_requestCurrentSelectedMarker();
    void slot_sendMarkerContentUpdate(std::map<int, s_marker> changedMarkerList);
    void slot_sendMarkerDeleteUpdate(std::vector<int> primMarkerKeyIdsToDelete);
    void slot_sendMarkerVisibilityUpdate(std::vector<int> primMarkerKeyIdsToChangeVisibility);
    void slot_scrollToThisMarker(int primMarkerID);
    void slot_sendMarkerToInsert(viewerMarkerVector insertMarkerList);
    void slot_selectNearestMarkerAtTimePoint(QString timePoint);
    void slot_requestMarkerUpdateForPlot();
    void slot_editMarker(int markerID, QString type, QString comment, QString beginTime, QString endTime);
    void slot_patientMarkers(viewerMarkerVector patientMarkers, QString currentDataFormat);
    void slot_impedanceMeasurements(impedanceMeasurementsVector impedanceMeasurements);
    void slot_updateMarkerRating(QList<s_marker> markersRated);
    void slot_ratingFilterChanged();
    void slot_eegImageSeriesResult(s_EEGImageSeries eegImageSeries);
    void slot_deleteEEGImageSeriesForMarker(int markerID);
    void slot_emptyRecycleBin();
    void slot_typeToDisplayChanged(QStringList currentTypes);

private slots:
    void slot_modelReset();
    void slot_itemDoubleClicked(QModelIndex index);
    void slot_itemClicked(QModelIndex index);
    void slot_selectionChanged();
    void slot_currentIndexChanged(QModelIndex current, QModelIndex previous);
    void slot_activated();
    void slot_changeVisibilityToFalseForSelection();
    void slot_changeVisibilityToFalseForAll();
    void slot_copySelectedToClipboard();
    void slot_checkForNewResults();
    void slot_resultsChecked(ResultCheck::Outcome outcome);
    void slot_sortIndicatorChanged(int logicalIndex, Qt::SortOrder order);
    void slot_showImpedanceDialog();
    // Tells the user that an edit found its marker deleted at another workstation: nothing stored.
    void slot_editOfDeletedMarkerNotStored();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    // The marker of one listed row as the plots receive it (channels and montage filled later).
    s_marker markerOfRow(int row) const;
    // Reloads the model; false (the failure already reported by the model) when it failed.
    bool refreshModel();
    // Applies a new sort order or filter to the rows the model holds, without reloading them.
    bool relistModel();
    // Rebuilds the index of the listed markers' times from the model's rows.
    void rebuildTimeIndex();
    // The first connection's model wiring, delegates and header; 0 or -1 (logged).
    int wireModel();
    // Sizes and resize modes of the header's sections, once the model has its columns.
    void setUpHeaderSections();
    void hideColumns();
    // Where the user scrolled the columns, taken before the view scrolls to a row (with the id
    // column shown for it, or to the current row after a reload) and put back after: the row is
    // scrolled to up or down only. Both the scroll bar's value and the header's offset are kept.
    // While a column stretches, the header lays out a column hidden only later, so the value
    // alone would be turned into an offset that still counts the hidden columns' widths: the
    // scroll bar would show the first columns and the list the Begin column cut, Type and
    // delete out of view.
    class ColumnsKept
    {
    public:
        explicit ColumnsKept(QTableView *view);
        void restore() const;

    private:
        QTableView *view;
        int value;
        int offset;
    };
    // The placement of a dialog of `geometry`'s size at lastMousePos; false (logged) when the
    // anchor lies on no screen, and `geometry` is then unchanged.
    bool placeDialog(QRect &geometry);
    static boost::posix_time::ptime timeFromMicros(std::int64_t micros);
    // Runs every fetchMore the model still has.
    void fetchAllRows();
    // Selects the first row (from row 0) whose marker id is `markerID`; clears the selection
    // when none is listed.
    void selectMarkerRow(int markerID);
    // The delegates of the columns and the edit dialog, once they exist (one place, so that
    // their construction and wiring stay together).
    bool installDelegates();
    void handTypesToDelegates();
    int createEditDialog();
    void destroyEditDialog();
    void setEditDialogCompleterList(const QStringList &comments);
    QStringList editDialogCompleterList() const;
    // Sets `visible` = 0 for the ids in one transaction, at most 256 ids per statement.
    bool hideMarkers(const std::vector<int> &ids);
    // Sets the flag column (`visible` to 0, `deleted` to 1) of the ids, all or nothing.
    bool writeFlagForMarkers(const std::vector<int> &ids, const QString &column);
    // Removes the markers of the recycle bin for good, with their spike results; `only`
    // restricts it to those ids (the markers just moved there). The viewer layout asks first
    // when `only` is null. All or nothing.
    void purgeRecycleBin(const std::vector<int> *only);
    // Runs head + "?, ..." + ")" + tail for the ids, at most 256 per statement, after the
    // leading values; the first column of a reading statement's rows goes to `collected`.
    // False with lastBatchError.
    bool runBatches(const QString &head, const QList<QVariant> &leading, const std::vector<int> &ids,
                    const QString &tail, std::vector<int> *collected);
    // Writes columns of the viewer's run row in one transaction.
    void writeRunRow(const QStringList &columns, const QList<QVariant> &values);
    void handRecordingRangeToDelegates();
    void refreshAllPlots();
    QString markersTableName() const;
    // A transaction on the model's connection, on every engine.
    bool beginTransaction();
    bool commitTransaction();
    void rollbackTransaction();
    void failRead(const QString &error);
    void failWrite(const QString &error);
    QStringList distinctComments(bool sorted);

    MarkerTimeIndex timeIndex;
    // The channels and montages of a page's markers: one prepared statement per listing.
    bool runPageDetails(const QList<QVariant> &ids, QString &error);
    QSqlQuery pageDetails;
    bool pageDetailsPrepared = false;
    // The check for new results on its own thread and connection; one check at a time.
    QThread resultCheckThread;
    ResultCheck *resultCheck = nullptr;
    bool resultCheckPending = false;
    // A tick came while a check was running: one more check follows it.
    bool resultCheckAgain = false;
    void startResultCheck();
    void stopResultCheck();
    QString lastBatchError;
    // The listing of the model failed: the plots get nothing until it was read again.
    bool listingFailed = false;
    bool connected = false;
    bool headerSectionsSetUp = false;
};
