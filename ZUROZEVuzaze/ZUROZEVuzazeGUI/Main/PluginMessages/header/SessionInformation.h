#pragma once
// SessionInformation: what the plug-in manager knows of the open recording session (its
// identifier, the database, its files and their modalities), the manager's own database
// connection, and the spike plug-in's progress. The spike plug-in reads the recording itself,
// so the viewer cannot count what it sends; instead the processed ranges that plug-in stores are
// read once a second and a range that grew between two ticks becomes a percentage.
//
// The plug-in manager owns one object on its worker thread, relays its signals, hands the
// session values to every writer it creates and tells it which spike plug-ins run
// (targetsProvider). The timer and the connection live on that thread; no lock.
#include "DatabaseConn.h"
#include "DBConnectionArgs.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <boost/date_time/posix_time/ptime.hpp>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class SessionInformation : public QObject
{
    Q_OBJECT

public:
    // One running plug-in instance that reads its data itself (the spike plug-in), as the
    // per-target table holds it.
    struct SpikeTarget
    {
        int targetID = -1;
        QString productName;
        bool failed = false;
        boost::posix_time::ptime analysisBegin;
        boost::posix_time::ptime analysisEnd;
    };

    // connectionOwner names the object whose address makes the connection name unique (the
    // plug-in manager); by default this object.
    explicit SessionInformation(const void *connectionOwner = nullptr, QObject *parent = nullptr);
    ~SessionInformation() override;

    // Opens `database` once; false after a critical log entry.
    bool connectToDatabase();
    // The spike-progress timer; both do nothing before the first successful session information.
    void startProcessingEndTimer();
    void stopProcessingEndTimer();
    // The progress text of a percentage: its integer part and " %".
    static QString percentText(double percent);

    QString sessionID;
    DBConnectionArgs connectionArgs;
    QStringList filesToLoad;
    QStringList fileModalities;
    DatabaseConn database;
    std::unique_ptr<QTimer> processingEndTimer;
    // Row identifier of each processed range -> its end in whole seconds from the recording start.
    std::map<int, int> kalvoProcessedRanges;
    boost::posix_time::ptime recordingStart;
    // The spike plug-ins running now, in ascending order of target identifier.
    std::function<std::vector<SpikeTarget>()> targetsProvider;

public slots:
    void slot_sendSessionInfo(QString sessionID, DBConnectionArgs _connectionArgs, QStringList filesToLoad,
                              QStringList fileModalities);
    void slot_getCurrentProcessingEnd();

signals:
    void sig_pluginCalculatedPercent(QString val, int targetID);
    // Emitted when a spike plug-in reached 100 %; the manager marks the entry as closing.
    void sig_finishControlDialogForTarget(int targetID, QString productName);
    void sig_terminateApplicationDueCriticalError();

private:
    QString connectionName() const;

    const void *owner;
};
