#pragma once
// ResultDBManager: the trend plug-in's one gateway to the results database. The object is its
// own thread: the plug-in moves it into itself and starts it, and everything else reaches it by
// queued signals, so its connection (named after the plug-in's target id) is opened, used and
// closed only there. It owns this plug-in's work-up row in SessionsWorkedUp, to which every
// stored result belongs.
//
// Two flags stop work: fatalError (configuration, version, parse and session faults) is never
// cleared; databaseFailure (a failed statement, or the plug-in declaring the database lost) is
// cleared by the plug-in once the viewer reports the database back. While databaseFailure is
// set every operation that uses the database returns at once, so arriving results are dropped.
//
// Every value in a statement is bound; values from outside compared with LIKE have their
// wildcards escaped so that they match only themselves. On Firebird every insert and update runs
// in a transaction of its own on the connection's driver; a restart's deletion that a database
// loss held back until the recovery is one transaction on every engine.
#include "DatabaseConn.h"
#include "VeltriResultTypes.h"
#include "ViewerRecords.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QByteArray>
#include <QThread>
#include <QVariant>
#include <QVector>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

class QSqlQueryModel;

class ResultDBManager : public QThread
{
    Q_OBJECT

public:
    ResultDBManager();
    // Gives the manager and its database connection to the manager's own thread (before it
    // starts): the connection's keep-alive timer must live where the connection is used.
    void moveToItsOwnThread()
    {
        moveToThread(this);
        dbConn.moveToThread(this);
    }
    ~ResultDBManager() override;

    // The database time text of an instant: "yyyy-MM-dd HH:mm:ss", followed by "." and the
    // milliseconds (truncated) when the sub-second part is not zero.
    static QString databaseTimeText(const boost::posix_time::ptime &time);
    // A stored time text read back (date and time of day split at the blank); not-a-date-time
    // when it cannot be read.
    static boost::posix_time::ptime timeFromDatabaseText(const QString &text);
    // A colour text "r,g,b"; black unless it has exactly three parts.
    static QColor colorFromText(const QString &text);

    int connectToDB(QString sessionIDCaller, const DBConnectionArgs &connectionArgs);
    // The marker type's key, created with the type's fixed colour when missing; -1 when it can be
    // neither found nor created. Callers test databaseFailure first.
    int getPrimKeyForMarkerTypeString(QString markerTypeName);
    void updateLastResultTimeStamp(const boost::posix_time::ptime &time);
    // While another instance calculates: reports the end it stored.
    void updateProcEndReview();
    // The viewer reports the database back (run on the manager's thread, after what was queued
    // during the loss): results are stored again, into new value rows, an MS SQL connection is
    // opened again, a work-up row the start could not find or make is found or made and
    // claimed, the parameter block and a new processed begin that came meanwhile are stored and
    // a restart's deletion that the loss held back is carried out, before anything else is
    // stored.
    void databaseRecovered();
    // processedBegin as the plug-in's thread reads it (at a begin time), under beginMutex.
    boost::posix_time::ptime processedBeginNow() const;

signals:
    void sig_sendError(QString error);
    void sig_sendResultInfo(QString resultInfo);
    void sig_initGUI(s_OutputConfig aEEGConf, s_OutputConfig hrConf);
    void sig_databaseAndSessionInitialized();
    void sig_stopThreadOnFinish();
    void sig_updateProcEnd(boost::posix_time::ptime newEndTime);
    void sig_sendPossibleData(dorvikMarkerMap acnsMarkers, dorvikBGEEGMap bgEEGMarkers);
    void sig_sendPossibleAEEGData(dorvikAEEGMap aEEGMarkers);
    void sig_sendPossibleHRData(dorvikHRMap hrMarkers);
    void sig_sendPossibleSeizureData(dorvikSeizureMap seizureMarkers);
    void sig_sendNewData(dorvikMarkerMap acnsMarkers, dorvikBGEEGMap bgEEGMarkers);
    void sig_sendNewAEEGData(dorvikAEEGMap aEEGMarkers);
    void sig_sendNewHRData(dorvikHRMap hrMarkers);
    void sig_sendNewSeizureData(dorvikSeizureMap seizureMarkers);
    void sig_showResultsForSpecifiedTime();
    void sig_sendACNSMarkersAboutToBeDeletedToUI(QVector<int> acnsMarker);
    void sig_sendBGEEGMarkersAboutToBeDeletedToUI(QVector<int> bgEEG);
    void sig_sendAEEGMarkersAboutToBeDeletedToUI(QVector<int> aEEG);
    void sig_sendHRMarkersAboutToBeDeletedToUI(QVector<int> hR);
    void sig_sendSeizureMarkersAboutToBeDeletedToUI(QVector<int> seizureMarkers);

public slots:
    void slot_initDatabaseAndSession(QString productName, QString sessionIDCaller,
                                     const DBConnectionArgs &connectionArgs,
                                     boost::posix_time::ptime beginTime,
                                     boost::posix_time::ptime processedEndTime, int targetID);
    void slot_storeParameterBlock(QString parameterBlock);
    void slot_retrieveAEEGConfig(s_OutputConfig _outConfAEEG);
    void slot_retrieveHRConfig(s_OutputConfig _outConfHR);
    void slot_updateActProcEnd(double dataAlreadyProcessed);
    void slot_updatePluginIsCalculatingState(bool isCalculating, boost::posix_time::ptime stillAliveTimeStamp,
                                             uint sourceID, uint targetID);
    void slot_updateAbsoluteProcBegin(boost::posix_time::ptime newBeginTime);
    // A time range is filled again: the segments stored until now are those its new segments
    // take the place of, and the seizure markers stored until now those its detections are
    // checked against.
    void slot_startGapFilling();
    void slot_exit();

    // Results of the calculation core, stored under the work-up (dropped while either flag is set).
    void slot_sendACNSMarkerToInsert(dorvikMarkerMap acnsMarker);
    void slot_sendBGEEGMarkerToInsert(dorvikBGEEGMap bgEEGMarkers);
    void slot_sendAEEGMarkerToInsert(dorvikAEEGMap aEEGMarkers);
    void slot_sendHRMarkerToInsert(dorvikHRMap HRMarkers);
    // Removes every result at or after the processed end (the restart point). While the database
    // counts as lost the deletion is owed to the recovery.
    void slot_deleteResults();

    // Seizure markers of the seizure marker handler: new rows, and the new type of a stored one.
    void slot_sendSeizureMarkerToInsert(dorvikSeizureMap seizureMarkers);
    void slot_sendSeizureMarkerToUpdate(s_SeizureMarker seizureToUpate);

    // Requests of the trend window: "possible" pages through what is stored (at most 513
    // records per answer), "new" polls for what was added since the last delivery. Every
    // answer is emitted only when it holds something, and a delivery mark moves only past
    // records that were sent.
    void slot_requestPossibleData();
    void slot_requestPossibleAEEGData();
    void slot_requestPossibleHRData();
    void slot_requestPossibleSeizureData();
    void slot_requestForNewData();
    void slot_requestForAEEGNewData();
    void slot_requestForHRNewData();
    void slot_requestForSeizureNewData();

public:
    // One stored chunk of a value stream: rows x columns 16-bit values, column by column, as the
    // binary column holds them (little-endian).
    struct Chunk
    {
        int rows = 0;
        int columns = 0;
        std::vector<quint16> values;
        quint16 &at(int row, int column) { return values[size_t(column) * size_t(rows) + size_t(row)]; }
    };
    // The stream whose chunks a call works on: aEEG or heart rate.
    struct ValueStream
    {
        bool aeeg;
        QString table;
        QString column;
        const s_OutputConfig &config;
        int &timeIdx;
        std::atomic<int> &lastResultID;
        int &foundTimeIdx;
        int &lastReadTimeIdx;
    };
    ValueStream aeegStream();
    ValueStream hrStream();
    // A stored value: aEEG x 50 rounded down after adding 0.5, heart rate truncated; both held
    // to 0..65535 (NaN stores 0).
    static quint16 storedValue(double value, bool aeeg);
    static QByteArray encodeChunk(const Chunk &chunk);
    static Chunk decodeChunk(const QByteArray &bytes, int columns);
    // A block's values as a chunk of `columns` columns (columns the block lacks store 0).
    static Chunk chunkOf(const ublas_matrix_dc &matrix, int columns, bool aeeg);

private:
    void insertValueBlock(ValueStream stream, int entryTimeIdx, const ublas_matrix_dc &matrix);
    bool openChunk(ValueStream &stream, int entryTimeIdx, const Chunk &chunk);
    bool appendToChunk(ValueStream &stream, int entryTimeIdx, const Chunk &block);
    bool fillGaps(ValueStream &stream, int entryTimeIdx, const Chunk &block);
    // The stored chunk of one row; false after reporting a failed read. `found` tells whether
    // the row exists.
    bool readChunk(const ValueStream &stream, int resultID, Chunk &chunk, bool &found);
    bool updateChunk(const ValueStream &stream, int resultID, const Chunk &chunk);
    // Seconds since processedBegin in single precision, as the segment tables store them.
    float secondsSinceBegin(const boost::posix_time::ptime &time) const;
    bool deleteSegments(const QString &table, float cutOff, QVector<int> &ids, bool &failed);
    // While a range is filled again: the segments stored before the filling began (key up to
    // `storedUpTo`) that begin within [from, to), the seconds the new segments cover, are
    // deleted inside the open bracket, the display told first; false after a reported failure.
    bool replaceStoredSegments(const QString &table, int storedUpTo, float from, float to,
                               void (ResultDBManager::*signal)(QVector<int>));
    // While a range is filled again: whether a seizure marker stored before the filling began
    // overlaps the detection's time (ends included) or is one seizure with it by the match window
    // of the seizure marker handler, that is, holds the seizure detected again; false after a
    // reported failure.
    bool seizureStoredBeforeGap(const s_SeizureMarker &marker, bool &stored);
    bool deleteValueRows(ValueStream stream, int cutIndex, QVector<int> &deleted);
    bool deleteByIds(const QString &table, const QString &idColumn, const QVector<int> &ids, const QString &prefix);
    // A restart's deletion from the processed end on; false after a reported failure.
    bool deleteFromProcessedEnd();
    // A display signal of the deletion: sent at once, or held until the transaction that holds
    // the deletion is committed.
    void announce(std::function<void()> signal);
    // A restart while the database counts as lost: its deletion is owed to the recovery.
    void oweDeletion();
    // A gap left by a loss that begins before the processed begin: only its part from the
    // begin on lies in the run (none of it when the begin moved past its end).
    void clipGapToBegin();
    // The owed new begin into the work-up row (it stays owed after a reported failure); the
    // recovery and the exit write it before an owed deletion.
    void writeOwedBegin();
    // The parameter block held from a database loss into the work-up row (held again after a
    // failed write); the recovery and the exit store it before an owed new begin.
    void storeHeldBlock();
    // The owed deletion and the processed end it leaves, in one transaction on every engine;
    // false after a reported failure (the deletion stays owed).
    bool carryOutOwedDeletion();
    void failWrite(const QString &error);
    // Whether the run's row is still stored; a run deleted meanwhile is a failed write.
    bool runRowStillThere();
    // The time of a stored second offset since processedBegin.
    boost::posix_time::ptime timeOfOffset(float seconds) const;
    // Reads for the display; false after a failed statement (reported). `cap` limits the records
    // (-1: all), `page` stops loading rows once 512 are loaded.
    bool readACNS(dorvikMarkerMap &out, int &mark, int cap, bool page);
    bool readBGEEG(dorvikBGEEGMap &out, int &mark, int cap, bool page);
    template <typename Map>
    bool readValueBlocks(const ValueStream &stream, bool atLeast, Map &out, int &mark, bool page);
    bool readSeizureMarkers(dorvikSeizureMap &out, int &mark, int cap);
    // One answer of the display's requests: `read` from the delivery mark, the mark moved only
    // when the read succeeded, `signal` emitted when something was read; false when nothing was
    // read (database failure or a failed statement).
    template <typename Map>
    bool deliver(int &lastMark, const std::function<bool(Map &, int &)> &read, void (ResultDBManager::*signal)(Map));
    bool readRows(const QString &statement, const QList<QVariant> &values, QSqlQueryModel &model, bool page);

    void init();
    void updateSessionID();
    void loadMarkerTypes();
    // Restores aeegOutputConfig and hrOutputConfig from a stored parameter block; false after
    // reporting the parse error (with the given operation's texts).
    bool restoreOutputConfigs(const QString &parameterBlock, const QString &aeegError, const QString &ecgError);

    void reportError(const QString &text);
    // A select with bound values, every row fetched; on failure the query error is reported
    // (with `failurePrefix`) and databaseFailure set.
    bool select(const QString &statement, const QList<QVariant> &values, QSqlQueryModel &model,
                const QString &failurePrefix = QStringLiteral("Veltri - Query failed. Error: "));
    // An update of SessionsWorkedUp rows inside the Firebird bracket; the where values are bound
    // after the column values. A failure is reported and sets databaseFailure.
    bool update(const QStringList &columns, const QList<QVariant> &values, const QString &where,
                const QList<QVariant> &whereValues);
    bool update(const QString &table, const QStringList &columns, const QList<QVariant> &values,
                const QString &where, const QList<QVariant> &whereValues);
    // An update of the work-up row inside the Firebird bracket only where `condition` (with
    // `conditionValues`) still holds: the number of rows changed, -1 after a reported failure
    // (databaseFailure set).
    int compareAndSetRunRow(const QStringList &columns, const QList<QVariant> &values, const QString &condition,
                            const QList<QVariant> &conditionValues);
    // An insert inside the Firebird bracket; the error text on failure (not reported here).
    bool insert(const QString &table, const QString &idColumn, const QStringList &columns,
                const QList<QVariant> &values, int &newId, QString &error);
    // Firebird's explicit transaction around a write (a no-op on the other engines). endBracket
    // commits when `ok`, else rolls back, and returns whether the write is stored: a refused
    // commit rolls back and is a failure, its text given in `error` when asked for, else
    // reported with databaseFailure set.
    void beginBracket();
    bool endBracket(bool ok, QString *error = nullptr);
    void setProcessedBegin(const boost::posix_time::ptime &begin);
    // The work-up key condition by session text and plug-in name, and its bound values.
    QString workUpCondition() const;
    // A value from outside for "LIKE ? ESCAPE '!'" on this connection, matching only itself.
    QString likeValue(const QString &value) const;
    QList<QVariant> workUpValues() const;

public:
    DatabaseConn dbConn;
    DBConnectionArgs connectionArgs;
    QString sessionIDString;
    int sessionID = -1;
    QString pluginName;
    // Written on this thread only, by setProcessedBegin, which holds beginMutex for the plug-in's
    // thread reading it meanwhile (processedBeginNow); this thread reads it without the lock.
    boost::posix_time::ptime processedBegin;
    boost::posix_time::ptime processedEnd;
    int sessionWorkUpID = 0;
    int viewerSessionWorkUpID = -1;
    int lastACNSMarkerId = 0;
    int lastBGEEGMarkerId = 0;
    int lastAEEGTimeIdx = -1;
    int lastHRTimeIdx = -1;
    int lastSeizureMarkerId = 0;
    bool restartFromBegin = false;
    bool fatalError = false;
    int targetID = 0;
    std::atomic<bool> otherInstanceCalculating{false};
    // The plug-in's thread reads it at a begin time while this thread sets it.
    std::atomic<bool> parameterBlockMissing{false};
    s_OutputConfig aeegOutputConfig;
    s_OutputConfig hrOutputConfig;
    int aeegTimeIdx = 0;
    int hrTimeIdx = 0;
    std::atomic<int> aeegLastResultID{-1};
    std::atomic<int> hrLastResultID{-1};
    Rational::Rational<int> eegSamplesPerSecond;
    std::atomic<bool> databaseFailure{false};
    // While results are dropped (database lost): where the stored results end (the processed
    // end at the loss) and the processed end the core reached meanwhile. The run is not claimed
    // processed past the gap until the analysis starts again at or before its begin.
    boost::posix_time::ptime storedUntil;
    boost::posix_time::ptime unstoredUntil;
    // The processed end reported last, and the restart point from which results are to be
    // deleted once the database is back (not-a-date-time when no deletion is owed): a restart
    // while lost deletes nothing, and an earlier restart point covers a later one.
    boost::posix_time::ptime reportedEnd;
    boost::posix_time::ptime owedDeletionFrom;
    // Set from the start's search for the work-up row until the row is reported: a start whose
    // database was lost before that (the row not found, not made or its key not known) does it
    // again at the recovery, before anything is stored under the row, and claims the row. The
    // parameter block that came while the database was lost (before the row, or before any
    // result) waits for the recovery (or the exit) in blockForWorkUp.
    bool workUpPending = false;
    QString blockForWorkUp;
    // A new processed begin the work-up row has not taken yet (the database lost): written at
    // the recovery (or the exit), before an owed deletion; not-a-date-time when none is owed.
    boost::posix_time::ptime owedBegin;
    // The still-alive stamp of this instance's claim as written; claimHeld while it holds one.
    // Renewals and releases are compared and set on it, so a claim another instance took over
    // (after this one's went stale) is never overwritten, and the exit tells its own claim from
    // another instance's by it.
    QString claimStamp;
    bool claimHeld = false;
    // While set, the brackets join the transaction that is open, and the deletion's display
    // signals wait in heldSignals for its commit.
    bool holdingTransaction = false;
    std::vector<std::function<void()>> heldSignals;
    std::map<QString, s_markerType> markerTypeMap;
    std::atomic<bool> beginTimeRestarted{false};
    // The highest segment and seizure-marker keys of the work-up when the range filled last began
    // to be filled again; 0 before any.
    int acnsStoredBeforeGap = 0;
    int bgEEGStoredBeforeGap = 0;
    int seizuresStoredBeforeGap = 0;
    // A standard mutex: the thread checker sees its hand-over between the two threads.
    mutable std::mutex beginMutex;
    int aeegFoundTimeIdx = 0;
    int hrFoundTimeIdx = 0;
};
