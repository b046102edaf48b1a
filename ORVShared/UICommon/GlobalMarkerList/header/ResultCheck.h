#pragma once
// The marker list's check for new plug-in results (every two seconds): the runs of plug-ins that
// stopped reporting lose their calculating mark, then the newest result stamp of the recording's
// runs is read. It runs on a thread of its own with a connection of its own: on the database
// file that the hub and the plug-ins share, each of its statements may wait for the disk, and a
// page turn or a click arriving during a check would wait with it on the window's thread.
#include "DBConnectionArgs.h"
#include "DatabaseConn.h"
#include "ResultStampWatcher.h"

#include <QMetaType>
#include <QObject>
#include <QString>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <memory>

class ResultCheck : public QObject
{
    Q_OBJECT

public:
    struct Outcome
    {
        // A stamp moved on (or the first check): the list and the plots read again.
        bool reload = false;
        // A failed read or write (one of them at most; the check stopped there).
        QString readError;
        QString writeError;
        boost::posix_time::ptime lastResultTimeStamp;
    };

    explicit ResultCheck(QString connectionName);
    ~ResultCheck() override;

    // Clears the calculating mark of the plug-in's run of the recording (viewer layout: of
    // `ownerID`'s session; Marwel layout: of the patient) when its still-alive stamp is older than
    // allowed. Only the first run found is looked at. False with readError or writeError (the
    // write rolled back).
    static bool resetStaleRun(DatabaseConn &connection, bool marwelLayout, int ownerID, const QString &pluginName,
                              QString &readError, QString &writeError);
    // The plug-in names whose stale runs the check resets, in order.
    static QStringList pluginNames(bool marwelLayout);

public slots:
    // One check on this object's connection (opened with `args` the first time, and again when
    // they change); ends with checked().
    void check(DBConnectionArgs args, bool marwelLayout, int ownerID);
    // Closes the connection (the list's own connection was closed).
    void release();

signals:
    void checked(ResultCheck::Outcome outcome);

private:
    QString connectionName;
    std::unique_ptr<DatabaseConn> connection;
    DBConnectionArgs openedWith;
    ResultStampWatcher stamps;
};

Q_DECLARE_METATYPE(ResultCheck::Outcome)
