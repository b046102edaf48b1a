#pragma once
// ResultDBManager: the ICU trend plug-in's only door to the shared database. The object is its
// own thread (the plug-in moves it into itself and starts it); every operation arrives as a
// queued slot call, so its connection, named after the plug-in's target id, is opened, used and
// closed on that thread only. It keeps the plug-in's run row in SessionsWorkedUp (processed
// period, calculating claim with its still-alive stamp, stored output configurations), stores
// the decoded results under it, deletes them from a restart point on and answers the trend
// window's paged and polled reads.
//
// Two flags stop work: initFailed (connection, version, begin time, output configurations) is
// never cleared; databaseError (a failed statement, or the plug-in assuming the database lost)
// is cleared only through setDatabaseLost(false). While either is set results are dropped.
//
// Every value is a bound parameter. The session text and product name are matched with LIKE
// with their wildcards escaped, and of several matching run rows the one with the lowest key is
// the run's. The calculating claim is taken, refreshed, released and taken over from a dead
// instance by compare-and-set on the claim that was read, so two workstations never both
// calculate one recording. On the embedded Firebird file each write runs in a transaction of
// its own; a value row split in two is one transaction on every engine, and so is a restart's
// deletion that a database loss held back until the recovery.
#include "DatabaseConn.h"
#include "VeltriICUResultTypes.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QVariant>
#include <QVector>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

class QSqlQuery;
class QSqlQueryModel;

class ResultDBManager : public QThread
{
    Q_OBJECT

public:
    // initialConfig: the plug-in's parsed initial configuration (not owned, may be null).
    explicit ResultDBManager(const void *initialConfig = nullptr);
    // Gives the manager and its database connection to the manager's own thread (before it
    // starts): the connection's keep-alive timer must live where the connection is used.
    void moveToItsOwnThread()
    {
        moveToThread(this);
        dbConn.moveToThread(this);
    }
    ~ResultDBManager() override;

    // "yyyy-MM-dd HH:mm:ss", then "." and the milliseconds (truncated) when there is a fraction;
    // empty for not-a-date-time.
    static QString databaseTimeText(const boost::posix_time::ptime &time);
    // A stored time text ("yyyy-MM-dd HH:mm:ss" with an optional fraction); not-a-date-time when
    // it cannot be read.
    static boost::posix_time::ptime timeFromDatabaseText(const QString &text);
    // "r,g,b" with exactly three parts, else black; alpha 255.
    static QColor colorFromText(const QString &text);
    // The 16-bit unit of a stored value: value x scale (+ 0.5 when rounded), truncated, held to
    // 0..65535; NaN stores 0.
    static quint16 unitOf(double value, double scale, bool rounded);
    // Values column after column as 16-bit little-endian units, and back.
    static QByteArray encodeUnits(const std::vector<quint16> &units);
    static std::vector<quint16> decodeUnits(const QByteArray &bytes);

    int connectToDB(QString sessionIDCaller, const DBConnectionArgs &connectionArgs);
    void init();
    void updateSessionID();
    // lost: results are dropped from now on. Not lost: the open value rows are forgotten, the
    // period whose results were dropped is reported, a run row the start could not find or make
    // is found or made and claimed, the output configurations and a new processed begin that
    // came meanwhile are stored and a restart's deletion that the loss held back is carried
    // out, before anything else is stored; the processed end stays where the results end.
    void setDatabaseLost(bool lost);
    int getPrimKeyForMarkerTypeString(QString markerTypeName);
    void insertOrUpdateMarker(const s_SeizureMarker &marker);
    void updateLastResultTimeStamp(boost::posix_time::ptime time);
    void updateProcEndReview();
    // processedBegin as the plug-in's thread reads it (at a begin time), under beginMutex.
    boost::posix_time::ptime processedBeginNow() const;

signals:
    void sig_databaseAndSessionInitialized();
    void sig_sendError(QString error);
    void sig_sendResultInfo(QString resultInfo);
    void sig_initMarkerTypeColors(QColor seizureICU, QColor seizureICUESE);
    void sig_stopThreadOnFinish();
    void sig_initGUI(s_OutputConfig aEEGConf, s_OutputConfig hrConf, s_OutputConfig icuConf);
    void sig_updateProcEnd(boost::posix_time::ptime newEndTime);
    void sig_sendACNSMarkersAboutToBeDeletedToUI(QVector<int> acnsMarker);
    void sig_sendBGEEGMarkersAboutToBeDeletedToUI(QVector<int> bgEEG);
    void sig_sendAEEGMarkersAboutToBeDeletedToUI(QVector<int> aEEG);
    void sig_sendHRMarkersAboutToBeDeletedToUI(QVector<int> hR);
    void sig_sendSeizureMarkersAboutToBeDeletedToUI(QVector<int> seizureMarkers);
    void sig_sendSeizuresICUDataAboutToBeDeletedToUI(QVector<int> seizuresICU);
    void sig_sendPossibleData(dorvikMarkerMap acnsMarkers, dorvikBGEEGMap bgEEGMarkers);
    void sig_sendPossibleAEEGData(dorvikAEEGMap aEEGMarkers);
    void sig_sendPossibleHRData(dorvikHRMap hrMarkers);
    void sig_sendPossibleSeizureData(dorvikSeizureMap seizureMarkers);
    void sig_sendPossibleSeizuresICUData(seizuresICUMap seizuresICU);
    void sig_sendNewData(dorvikMarkerMap acnsMarkers, dorvikBGEEGMap bgEEGMarkers);
    void sig_sendNewAEEGData(dorvikAEEGMap aEEGMarkers);
    void sig_sendNewHRData(dorvikHRMap hrMarkers);
    void sig_sendNewSeizureData(dorvikSeizureMap seizureMarkers);
    void sig_sendNewSeizuresICUData(seizuresICUMap seizuresICU);
    void sig_showResultsForSpecifiedTime();

public slots:
    void slot_initDatabaseAndSession(QString productName, QString sessionIDCaller,
                                     const DBConnectionArgs &connectionArgs,
                                     boost::posix_time::ptime beginTime,
                                     boost::posix_time::ptime processedEndTime, int targetID);
    void slot_exit();
    void slot_storeParameterBlock(QString parameterBlock);
    void slot_retrieveAEEGConfig(s_OutputConfig _outConfAEEG);
    void slot_retrieveHRConfig(s_OutputConfig _outConfHR);
    void slot_retrieveSeizureICUConfig(s_OutputConfig _outConfSeizureICU);
    void slot_updateActProcEnd(double dataAlreadyProcessed);
    void slot_updatePluginIsCalculatingState(bool isCalculating, boost::posix_time::ptime stillAliveTimeStamp,
                                             uint sourceID, uint targetID);
    void slot_updateAbsoluteProcBegin(boost::posix_time::ptime newBeginTime);
    void slot_sendACNSMarkerToInsert(dorvikMarkerMap acnsMarker);
    void slot_sendBGEEGMarkerToInsert(dorvikBGEEGMap bgEEGMarkers);
    void slot_sendSeizureMarkerToInsert(dorvikSeizureMap seizureMarkers);
    void slot_sendAEEGMarkerToInsert(dorvikAEEGMap aEEGMarkers);
    void slot_sendHRMarkerToInsert(dorvikHRMap HRMarkers);
    void slot_sendSeizuresICUDataToInsert(seizuresICUMap seizuresICUData);
    void slot_deleteResults();
    void slot_requestPossibleData();
    void slot_requestPossibleAEEGData();
    void slot_requestPossibleHRData();
    void slot_requestPossibleSeizureData();
    void slot_requestPossibleSeizuresICUData();
    void slot_requestForNewData();
    void slot_requestForAEEGNewData();
    void slot_requestForHRNewData();
    void slot_requestForSeizureNewData();
    void slot_requestForSeizuresICUNewData();

public:
    // One value stream (aEEG, heart rate, seizure probability): its table, value column, scale,
    // configuration, open row and read position.
    struct ValueStream
    {
        QString name;
        QString table;
        QString column;
        double scale;
        bool rounded;
        s_OutputConfig &config;
        int &openRowID;
        int &openRowTimeIdx;
        int &lastReadTimeIdx;
        int valuesPerSample;  // 2 for the aEEG's lower and upper value
    };
    ValueStream aEEGStream();
    ValueStream hrStream();
    ValueStream seizureICUStream();

private:
    void setProcessedBegin(const boost::posix_time::ptime &begin);
    // Statements; each reports (critical log and sig_sendError) with `prefix` and sets
    // databaseError on failure.
    bool select(const QString &statement, const QList<QVariant> &values, QSqlQueryModel &model,
                const QString &prefix, int fetchUntil = -1);
    // `select` as a forward-only query: only the row at hand is held, so a page of BLOB rows
    // does not keep every row's buffer until the page is done.
    bool selectForward(const QString &statement, const QList<QVariant> &values, QSqlQuery &query,
                       const QString &prefix);
    bool update(const QString &table, const QStringList &columns, const QList<QVariant> &values,
                const QString &where, const QList<QVariant> &whereValues, const QString &prefix);
    bool updateRunRow(const QStringList &columns, const QList<QVariant> &values);
    // An UPDATE whose number of changed rows counts; -1 after a reported failure.
    int updateCounted(const QString &table, const QStringList &columns, const QList<QVariant> &values,
                      const QString &where, const QList<QVariant> &whereValues);
    // An UPDATE of the run row only where `condition` (with `conditionValues`) still holds; the
    // number of rows changed, -1 after a reported failure.
    int compareAndSetRunRow(const QStringList &columns, const QList<QVariant> &values, const QString &condition,
                            const QList<QVariant> &conditionValues);
    bool insert(const QString &table, const QString &idColumn, const QStringList &columns,
                const QList<QVariant> &values, int &newId, QString &error);
    bool deleteIds(const QString &table, const QString &idColumn, const QList<int> &ids, const QString &prefix);
    void report(const QString &text);
    void failed(const QString &prefix, const QString &error);
    // Transactions on the connection's driver: on the Firebird file only, or on every engine.
    void begin(bool everyEngine = false);
    bool commit(bool everyEngine = false);
    void rollback(bool everyEngine = false);
    QString likeValue(const QString &value) const;
    QString runRowCondition() const;
    QList<QVariant> runRowValues() const;
    bool restoreOutputConfigs(const QString &parameterBlock, const QString &caller);
    void loadMarkerTypes();
    QString resultInfo(const QString &begin, const QString &end, bool analysing) const;

    void storeValueBlocks(ValueStream stream, std::vector<std::pair<int, ublas_matrix_dc>> blocks, bool cut);
    bool storeOnPathB(ValueStream &stream, int timeIdx, const ublas_matrix_dc &block);
    // Whether the run's row is still stored; error tells why not (a run deleted meanwhile).
    bool runStillStored(QString &error);
    bool insertValueRow(ValueStream &stream, int timeIdx, const std::vector<quint16> &units, QString &error);
    std::vector<quint16> unitsOf(const ValueStream &stream, const ublas_matrix_dc &block) const;
    ublas_matrix_dc valuesOf(const ValueStream &stream, const QByteArray &blob) const;

    bool deleteSegments(const QString &table, float offset, bool ordered, QVector<int> &ids);
    bool deleteValueStream(ValueStream stream, float offset, int cut, QVector<int> &list, int &shortenedRow);
    // Seizure markers from `kept` after the processed end on (the restart point).
    bool deleteSeizureMarkers(boost::posix_time::time_duration kept);
    // The time index after a stream's last stored value of the run (0 when none is stored);
    // false after a reported failure.
    bool storedEndIndex(const ValueStream &stream, int &end);
    // The restart offset of a deletion: the processed end after the processed begin.
    float restartOffset() const;
    // The six steps of a restart's deletion from `offset` on; false after a reported failure.
    bool deleteResultsFrom(float offset);
    // A display signal of the deletion: sent at once, or held until the transaction that holds
    // the deletion is committed.
    void announce(std::function<void()> signal);
    // A restart while the database counts as lost: its deletion is owed to the recovery.
    void oweDeletion();
    // A gap left by a loss that begins before the processed begin: only its part from the
    // begin on lies in the run (none of it when the begin moved past its end).
    void clipGapToBegin();
    // The owed new begin into the run row (it stays owed after a reported failure); the recovery
    // and the exit write it before an owed deletion.
    void writeOwedBegin();
    // The parameter block held from a database loss into the run row (held again after a
    // failed write); the recovery and the exit store it before an owed new begin.
    void storeHeldBlock();
    // The owed deletion and the processed end it leaves, in one transaction on every engine;
    // false after a reported failure (the deletion stays owed).
    bool carryOutOwedDeletion();
    // A stream's cut index for a restart offset: offset x rate x values per sample (even for
    // the aEEG); false with a report when the stream's rate is still 0.
    bool cutIndex(const ValueStream &stream, float seconds, int &cut);

    template <typename Record, typename Map>
    bool readValueStream(ValueStream stream, bool newRead, Map &out);
    // False (reported, the database counted as failing) when a forward read's rows ended on an
    // engine error rather than at their end.
    bool readToTheEnd(const QSqlQuery &rows);
    bool readACNS(dorvikMarkerMap &out, int cap);
    bool readBGEEG(dorvikBGEEGMap &out, int cap);
    bool readSeizureMarkers(dorvikSeizureMap &out, int cap);
    boost::posix_time::ptime timeAfterBegin(double seconds) const;
    float secondsSinceBegin(const boost::posix_time::ptime &time) const;
    // The local wall-clock time at whole seconds (creation and last-result stamps).
    static boost::posix_time::ptime localNowInWholeSeconds();
    // A value-stream read answered with `signal` when it found rows; a new read then reports
    // another instance's progress.
    template <typename Record, typename Map>
    void answerValueRead(ValueStream stream, bool newRead, void (ResultDBManager::*signal)(Map));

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
    int lastACNSMarkerID = 0;
    int lastBGMarkerID = 0;
    int lastAEEGTimeIdx = -1;
    int lastHRTimeIdx = -1;
    int lastSeizureICUTimeIdx = -1;
    QString lastSeizureCreationStamp;
    // The highest markerid of the seizure markers delivered: a marker stored after them with an
    // earlier creation stamp (the hour repeated when summer time ends, a station whose clock
    // lags) is found by its key.
    int lastSeizureMarkerID = 0;
    bool shortProcessedRange = false;
    std::atomic<bool> initFailed{false};
    int targetID = 0;
    bool isCalculatingStored = false;
    std::atomic<bool> rowIsCalculating{false};
    std::atomic<bool> parameterBlockPending{false};
    bool markerTypesLoaded = false;
    s_OutputConfig aEEGConfig;
    s_OutputConfig hrConfig;
    s_OutputConfig seizureICUConfig;
    int openAEEGRowTimeIdx = 0;
    int openHRRowTimeIdx = 0;
    int openSeizureICURowTimeIdx = 0;
    int openAEEGRowID = -1;
    int openHRRowID = -1;
    int openSeizureICURowID = -1;
    const void *initialConfig = nullptr;
    Rational::Rational<int> eegSamplesPerSecond;
    std::atomic<bool> databaseError{false};
    std::map<QString, s_markerType> markerTypes;
    std::map<int, int> markerRowIDs;
    int seizureICUCutIdx = 0;
    boost::posix_time::ptime markerCutTime;
    int keptMarkerID = -1;
    bool keptMarkerIsESE = false;
    QString keptMarkerBeginText;

    // The still-alive stamp of this instance's claim as written; claimHeld while it holds one.
    QString claimStamp;
    bool claimHeld = false;
    // The processed end the core reported while results were dropped, and where the stored
    // results end (the processed end at the loss).
    boost::posix_time::ptime unstoredUntil;
    boost::posix_time::ptime storedUntil;
    // The processed end the core reported last, and the restart point from which results are
    // to be deleted once the database is back (not-a-date-time when no deletion is owed): a
    // restart while lost deletes nothing, and an earlier restart point covers a later one.
    boost::posix_time::ptime reportedEnd;
    boost::posix_time::ptime owedDeletionFrom;
    // Set from the start's search for the run row until the row is reported: a start whose
    // database was lost before that (the row not found, not made or its key not known) does it
    // again at the recovery, before anything is stored under the row, and claims the row. The
    // output configurations that came while the database was lost (before the row, or before
    // any result) wait for the recovery (or the exit) in blockForRunRow.
    bool runRowPending = false;
    QString blockForRunRow;
    // A new processed begin the run row has not taken yet (the database lost): written at the
    // recovery (or the exit), before an owed deletion; not-a-date-time when none is owed.
    boost::posix_time::ptime owedBegin;
    // While set, the statements join the transaction that is open, and the deletion's display
    // signals wait in heldSignals for its commit.
    bool holdingTransaction = false;
    std::vector<std::function<void()>> heldSignals;
    // Seizure markers delivered with the creation stamp lastSeizureCreationStamp, each with the
    // row it was delivered as (type, times, comment): the next read takes that stamp again and
    // skips them while their row is unchanged, so neither a marker written later in the same
    // second nor one the detector updated within it is lost.
    QHash<int, QString> deliveredAtSeizureStamp;
    // A standard mutex: the thread checker sees its hand-over between the two threads.
    mutable std::mutex beginMutex;
};
