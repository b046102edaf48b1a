#pragma once
// PluginDBManager: the spike plug-in's own door to the shared database, used by the controller
// on its thread only. It finds or creates the plug-in's run row in SessionsWorkedUp, keeps the
// run's processed ranges in ProcessedRanges, records whether an instance calculates the run, its
// still-alive stamp, the time of the last change of results and the parameter block, and
// stores, deletes and shifts the spikes with their clusters and EEG snippets.
//
// Every value is a bound parameter; texts matched with LIKE have their wildcards escaped. Every
// writing operation is one transaction on every engine, so a failed one leaves no partial rows.
// A failed statement sets the error state (the database is then taken as lost): while it is
// set every operation that tests it succeeds without touching the database. Failure texts of
// statements contain "Query failed", which the controller reads as a lost database.
#include "DBConnectionArgs.h"
#include "DatabaseConn.h"
#include "KalvoResults.h"

#include <QList>
#include <QSqlDriver>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <functional>
#include <map>
#include <vector>

class QSqlQueryModel;

// One processed period of a run (a row of ProcessedRanges).
struct s_ProcessedRange
{
    int procRangeID = -1;  // -1: not written yet
    QString rangeBeginStr;
    QString rangeEndStr;
    float rangeBegin = 0.0f;  // seconds after the run's time base
    float rangeEnd = 0.0f;
};
using ProcessedRangeMap = std::multimap<float, s_ProcessedRange>;

class PluginDBManager
{
public:
    PluginDBManager() = default;
    ~PluginDBManager();
    PluginDBManager(const PluginDBManager &) = delete;
    PluginDBManager &operator=(const PluginDBManager &) = delete;

    // The local time as "yyyy-MM-dd hh:mm:ss", then "." and three digits (truncated) for a
    // fractional second; empty for not-a-date-time.
    static QString databaseTimeText(const boost::posix_time::ptime &time);
    // The local wall-clock time in whole seconds.
    static boost::posix_time::ptime localNow();
    // The time for the run's still-alive stamp, in whole seconds of the station's wall-clock
    // time: read on the clock its readers compare stamps with (the database server's, where
    // the engine has one), so a station whose clock runs slow does not get its running analysis
    // reset by others, nor one whose clock runs fast keep a dead one claimed. The station's
    // clock when the server's cannot be read (the write that follows reports the loss).
    boost::posix_time::ptime aliveNow();

    bool connectToDB(const DBConnectionArgs &args, int connectionNumber);
    // Closes the connection and opens it again with the values of connectToDB.
    bool reconnect();

    bool getSessionInfo(const QString &sessionIDString, const QString &pluginName, bool &noRunFound);
    bool initSession(const QString &sessionIDString, const QString &pluginName, const QString &recordingBeginText,
                     const QString &recordingEndText, boost::posix_time::ptime &recordingBegin,
                     boost::posix_time::ptime &recordingEnd, ProcessedRangeMap &ranges, bool &newRunCreated,
                     bool &runIsCalculating, int &sessionWorkUpID, int &procRangeID, QString &pluginInfoVersion);
    bool updateSessionID(const QString &sessionIDString, const QString &pluginName);
    bool getFileListForSession(int sessionID, QStringList &files, QString &error);
    // Whether a run was made by a plug-in before major version 2 (and is then only reviewed).
    static bool hasOutdatedResultVersion(const QString &pluginInfoVersion, int sessionWorkUpID);

    bool storeParameterBlock(const QString &parameterBlock, int sessionWorkUpID);
    bool getParameterBlockStored(QString &parameterBlock, int sessionWorkUpID);
    bool updateCalculatingState(bool isCalculating, const boost::posix_time::ptime &stillAlive, int sessionWorkUpID);
    bool updateLastResultTimeStamp(const boost::posix_time::ptime &time, int sessionWorkUpID);

    bool getProcRangesForSessionWorkedUp(int sessionWorkUpID, ProcessedRangeMap &ranges);
    bool insertProcRange(int sessionWorkUpID, const QString &beginText, int &procRangeID);
    bool insertProcRanges(int sessionWorkUpID, ProcessedRangeMap &ranges, int &newRangeID);
    bool deleteProcRanges(int sessionWorkUpID);
    bool updateProcessedBeginTime(const QString &beginText, float begin, int procRangeID);
    bool updateProcessedEndTime(const QString &endText, float end, int procRangeID);
    bool updateProcRangesForNewRecording(ProcessedRangeMap &ranges, int &newRangeID, int sessionWorkUpID);

    // A missing "Spike-Kalvo" marker type is a configuration fault, not a lost database: false
    // with a text without "Query failed", the error state stays clear and nothing is written.
    bool storeResult(std::vector<s_KalvoResultMarker> results, int sessionWorkUpID);
    // Deletes the run's spikes that begin at `begin` s or later and before `end` s, however far
    // they run past it, with their markers and snippets. Both negative: end becomes seven days
    // (604800 s).
    bool deleteResultsInRange(float begin, float end, int sessionWorkUpID);
    // Deletes the run's clusters that no spike refers to.
    bool cleanUpClusters(int sessionWorkUpID);
    bool updateMarkerBeginAndEndTime(float shift, int sessionWorkUpID);

    bool isFirebird() const { return m_databaseConn.isFirebird; }
    bool isSqlServer() const { return m_databaseConn.isMsSql; }
    bool isOpen() const { return m_databaseConn.isOpen; }
    void closeDatabase() { m_databaseConn.closeDatabase(); }

    DBConnectionArgs m_dbConnectionArgs;
    int m_connectionNumber = 0;
    QString m_lastError;
    bool m_databaseLost = false;

    // Writes of several operations as one transaction: the operations' own begin and commit join
    // it while the group is open, and a failing operation rolls it back (and reports itself, as
    // always). The group's destructor rolls back what `commit` did not commit. While the
    // database counts as lost nothing opens and every write is skipped, as outside a group.
    class WriteGroup
    {
    public:
        explicit WriteGroup(PluginDBManager &manager);
        ~WriteGroup();
        WriteGroup(const WriteGroup &) = delete;
        WriteGroup &operator=(const WriteGroup &) = delete;
        // False (reported) when the transaction did not open, an operation in it failed or the
        // commit failed: then nothing of the group was stored.
        bool commit();

    private:
        PluginDBManager &m_manager;
        bool m_opened = false;
        bool m_beginFailed = false;
        bool m_done = false;
    };

    // Identity lists of DELETE statements are cut into pieces of this many values.
    static constexpr int kIdsPerStatement = 256;

private:
    // Open and close an operation's transaction where the driver has transactions (elsewhere
    // each statement takes effect on its own); false with the driver's error text when the
    // driver refuses: a commit that fails has stored nothing.
    bool begin(QString &error);
    bool commit(QString &error);
    bool transactionStep(bool (QSqlDriver::*step)(), QString &error);
    void rollback();
    // Rolls back, logs `text`, keeps it as the last error and sets the error state; false.
    bool fail(const QString &text);
    QString likeValue(const QString &value) const;
    bool select(const QString &statement, const QList<QVariant> &values, QSqlQueryModel &model, QString &error);
    // `affected`, when given, takes the number of rows the statement changed.
    bool exec(const QString &statement, const QList<QVariant> &values, QString &error, int *affected = nullptr);
    // One statement in a transaction of its own; fails with `prefix` and the database's text.
    // `affected`, when given, takes the number of rows the statement changed.
    bool writeOne(const QString &statement, const QList<QVariant> &values, const QString &prefix,
                  int *affected = nullptr);
    // Opens the operation's transaction and runs `statements` in it (false with `error` set when
    // one fails); after Firebird's update conflict outside a write group they run once more in a
    // new transaction. The caller commits or fails.
    bool statementsOnRowsAsTheyAre(const std::function<bool()> &statements, QString &error);
    bool insert(const QString &table, const QString &idColumn, const QStringList &columns,
                const QList<QVariant> &values, int &newId, QString &error);
    bool deleteIds(const QString &table, const QString &idColumn, const QList<int> &ids, QString &error);
    bool idsOf(const QString &statement, const QList<QVariant> &values, QList<int> &ids, QString &error);
    bool insertRanges(int sessionWorkUpID, ProcessedRangeMap &ranges, int &newRangeID, bool allStartEmpty);
    // Inside an operation's transaction (or after one whose update found no row): whether the
    // run's row is still stored. Another workstation may have deleted the run meanwhile; then the
    // transaction is rolled back and `refusal` is the last error (the database is there, so the
    // error state stays clear); a failed select fails as any statement does.
    bool runStillStored(int sessionWorkUpID, const QString &refusal);
    // One UPDATE of a processed range in a transaction of its own; a range no longer stored (its
    // run deleted meanwhile) is refused as runStillStored refuses, statement failures fail with
    // `prefix` and the database's text.
    bool updateRange(const QString &statement, const QList<QVariant> &values, int procRangeID, const QString &prefix);

    DatabaseConn m_databaseConn;
    bool m_claimHeld = false;    // the run's claim is the one this instance wrote last
    QString m_claimStamp;        // the still-alive stamp of that claim
    bool m_grouped = false;      // a WriteGroup's transaction is open
    bool m_groupFailed = false;  // an operation in it failed (and rolled it back)
};
