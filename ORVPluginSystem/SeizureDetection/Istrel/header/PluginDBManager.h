#pragma once
// PluginDBManager: the seizure review plug-in's own connection. It finds the trend plug-in's run
// row of the recording in SessionsWorkedUp, links it to the recording's row in sessions, releases
// a run that still claims a calculation although its instance stopped stamping it, reads the
// processed range while the run calculates and writes its still-alive stamp while it does not.
//
// The database-loss state (dbError) is set by every failed statement and by setDatabaseLost(true)
// and cleared only by setDatabaseLost(false); while it is set every operation but connectToDB
// succeeds without touching the database, so one loss is reported once. Every failure leaves
// its text in errorText; statement failures hold "Query failed".
//
// Values always travel as bound parameters; the session identifier and plug-in name from the
// client are matched with their LIKE wildcards escaped, so "12%" finds only the run of "12%".
#include "DatabaseConn.h"
#include "DBConnectionArgs.h"

#include <QString>
#include <QTimer>

#include <boost/date_time/posix_time/posix_time.hpp>

class PluginDBManager : public DatabaseConn
{
    Q_OBJECT

public:
    using ptime = boost::posix_time::ptime;

    PluginDBManager();
    ~PluginDBManager() override;

    // Opens the existing database; it is never created (a mistyped name would otherwise make an
    // empty one). A missing database fails with errorText "database not found".
    bool connectToDB(const DBConnectionArgs &args, int connectionNumber);
    // One look for the run row of pluginName for the recording. notFound stays true (and no
    // other output is written) when there is none yet; the caller decides when to look again
    // (startSessionLookup does it on a timer).
    bool initSession(QString sessionIDString, QString pluginName, ptime &processedBegin, ptime &processedEnd,
                     QString &processedBeginText, QString &processedEndText, bool &notFound, bool &isCalculating,
                     int &sessionWorkUpID);
    // Writes sessionID of the run row with sessionWorkUpID (the one initSession found): the
    // recording's number when sessions holds it, else -1.
    bool updateSessionID(QString sessionIDString, QString pluginName);
    // isCalculating, when given, receives whether the run still claims a calculation
    // (isCalculating 1); it is left as it was when no row was read.
    bool getCurrentProcessedRange(int sessionWorkUpID, ptime &processedBegin, ptime &processedEnd,
                                  bool *isCalculating = nullptr);
    bool updateStillAliveState(ptime timeStamp, int sessionWorkUpID);
    bool setDatabaseLost(bool lost);

    // The run row as the last successful initSession read it.
    struct RunRow
    {
        ptime processedBegin, processedEnd;
        QString processedBeginText, processedEndText;
        bool notFound = true;
        bool isCalculating = false;
        int sessionWorkUpID = -1;
    };
    // Looks for the run row up to `tries` times, `intervalMs` apart, on a timer of the calling
    // thread (no nested event loop), then emits sig_sessionLookupFinished with initSession's
    // result; `runRow` holds what it found. False when a lookup is already running.
    bool startSessionLookup(const QString &sessionIDString, const QString &pluginName, int tries = 30,
                            int intervalMs = 1000);
    bool isLookingUpSession() const { return lookupTimer.isActive() || lookupRunning; }

    QString errorText;
    DBConnectionArgs connectionArgs;
    int connectionNumber = 0;
    bool dbError = false;
    RunRow runRow;

signals:
    void sig_sessionLookupFinished(bool ok);

private:
    void lookOnce();
    bool failStatement(const QString &text);

    QTimer lookupTimer;
    QString lookupSession, lookupPlugin;
    int lookupTriesLeft = 0;
    int lookupSessionWorkUpID = -1;
    bool lookupRunning = false;
    // The id of the row initSession found, to which updateSessionID writes.
    int foundSessionWorkUpID = -1;
};
