#include "SessionInformation.h"

#include "SqlIdentifier.h"

#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QtDebug>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <cmath>
#include <sstream>

namespace {

// The spike plug-in's run rows carry its program's name.
const char kSpikeRunRowName[] = "Gorvane";

}  // namespace

SessionInformation::SessionInformation(const void *connectionOwner, QObject *parent)
    : QObject(parent), owner(connectionOwner ? connectionOwner : this)
{
    // The connection is opened and used on the thread this object (with the plug-in manager) is
    // moved to; as a child it moves along, its keep-alive timer with it.
    database.setParent(this);
}

SessionInformation::~SessionInformation()
{
    database.closeDatabase();
}

QString SessionInformation::connectionName() const
{
    std::ostringstream address;
    address << owner;
    return QStringLiteral("ViewerPluginmanager") + QString::fromStdString(address.str());
}

QString SessionInformation::percentText(double percent)
{
    QString text = QString::number(percent, 'g', 6);
    const int dot = text.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        text.truncate(dot);
    return text + QStringLiteral(" %");
}

void SessionInformation::slot_sendSessionInfo(QString _sessionID, DBConnectionArgs _connectionArgs,
                                              QStringList _filesToLoad, QStringList _fileModalities)
{
    sessionID = _sessionID;
    connectionArgs = _connectionArgs;
    filesToLoad = _filesToLoad;
    fileModalities = _fileModalities;
    if (database.isOpen)
        return;
    if (!connectToDatabase()) {
        qCritical().noquote() << "PluginManager::slot_sendSessionInfo() - PluginManager unable to connect to database.";
        emit sig_terminateApplicationDueCriticalError();
        return;
    }
    processingEndTimer = std::make_unique<QTimer>();
    processingEndTimer->setInterval(1000);
    processingEndTimer->moveToThread(thread());
    if (!connect(processingEndTimer.get(), &QTimer::timeout, this, &SessionInformation::slot_getCurrentProcessingEnd)) {
        qCritical().noquote() << "PluginManager::slot_sendSessionInfo() - Signal/Slot connection for timer for polling the "
                                 "database for obtaining the current processing end of plugin failed. ";
        emit sig_terminateApplicationDueCriticalError();
    }
}

bool SessionInformation::connectToDatabase()
{
    if (database.isOpen)
        return true;
    if (database.createDatabase(connectionArgs, QString()) != 0) {
        qCritical().noquote() << "PluginManager::connectToDatabase: database create failed.";
        return false;
    }
    if (!database.openDatabase(connectionArgs, connectionName(), false)) {
        qCritical().noquote() << "PluginManager::connectToDatabase: Quorvex database cannot be opened.";
        return false;
    }
    return true;
}

void SessionInformation::startProcessingEndTimer()
{
    if (processingEndTimer)
        processingEndTimer->start();
}

void SessionInformation::stopProcessingEndTimer()
{
    if (processingEndTimer)
        processingEndTimer->stop();
}

void SessionInformation::slot_getCurrentProcessingEnd()
{
    if (!targetsProvider)
        return;
    const SqlDialect dialect = database.isFirebird ? SqlDialect::Firebird
                               : database.isMsSql  ? SqlDialect::SqlServer
                                                   : SqlDialect::MySql;
    for (const SpikeTarget &target : targetsProvider()) {
        const std::map<int, int> previous = kalvoProcessedRanges;
        kalvoProcessedRanges.clear();

        QSqlQueryModel run;
        QString error;
        // The session text and the run name are matched as themselves, wildcards included.
        if (!database.executePreparedSelectQueryModel(
                QStringLiteral("SELECT sessionWorkUpID FROM SessionsWorkedUp WHERE sessionIDString LIKE ? ESCAPE '!' "
                               "AND pluginName LIKE ? ESCAPE '!'"),
                {escapeLikeValue(sessionID, dialect), escapeLikeValue(QLatin1String(kSpikeRunRowName), dialect)}, run,
                error) ||
            // A run row not read would be taken for no run, and the progress never shown.
            !DatabaseConn::fetchAllRows(run, error)) {
            qCritical().noquote() << "Viewer - Query failed. Error: " + error;
            emit sig_terminateApplicationDueCriticalError();
            return;
        }
        if (run.rowCount() == 0 || run.record(0).value(0).toInt() == -1)
            return;
        const int runRow = run.record(0).value(0).toInt();

        QSqlQueryModel ranges;
        if (!database.executePreparedSelectQueryModel(QStringLiteral("SELECT * FROM ProcessedRanges WHERE sessionWorkUpID = ?"),
                                                      {runRow}, ranges, error) ||
            // The ranges read so far would be taken for all of them.
            !DatabaseConn::fetchAllRows(ranges, error)) {
            qCritical().noquote() << "Viewer - Query failed. Error: " + error;
            emit sig_terminateApplicationDueCriticalError();
            return;
        }
        // The ends as stored, beside their whole seconds: only they tell whether an end on a
        // fraction of a second is the analysis end.
        std::map<int, double> storedEnds;
        for (int row = 0; row < ranges.rowCount(); ++row) {
            const QSqlRecord r = ranges.record(row);
            const int rangeID = r.value(QStringLiteral("procRangeID")).toInt();
            const double end = r.value(QStringLiteral("rangeEnd")).toDouble();
            kalvoProcessedRanges[rangeID] = static_cast<int>(end);
            storedEnds[rangeID] = end;
        }

        // A new range is only recorded; progress shows once a known range grows.
        if (kalvoProcessedRanges.size() != previous.size())
            continue;
        bool changed = false;
        int newEnd = 0;
        double newStoredEnd = 0.0;
        auto before = previous.cbegin();
        for (auto now = kalvoProcessedRanges.cbegin(); now != kalvoProcessedRanges.cend(); ++now, ++before) {
            if (now->second != before->second) {
                changed = true;
                newEnd = now->second;
                newStoredEnd = storedEnds[now->first];
            }
        }
        if (!changed || target.failed)
            continue;
        const boost::posix_time::ptime processingEnd = recordingStart + boost::posix_time::seconds(newEnd);
        const double done = std::max(0.0, (processingEnd - target.analysisBegin).total_microseconds() / 1e6);
        const double total = (target.analysisEnd - target.analysisBegin).total_microseconds() / 1e6;
        // The plug-in stores the end it reached as seconds after the recording's begin in single
        // precision: that end, as far as the column holds it, is the analysis end once reached,
        // although its whole seconds, or the value rounded down to the column, lie just before it.
        const double analysisEndSeconds = (target.analysisEnd - recordingStart).total_microseconds() / 1e6;
        const bool reachedEnd = static_cast<float>(newStoredEnd) >= static_cast<float>(analysisEndSeconds);
        // An empty analysis range is complete as soon as anything was processed.
        const double percent =
            reachedEnd ? 100.0 : total > 0.0 ? std::min(100.0, 100.0 * done / total) : 100.0;
        emit sig_pluginCalculatedPercent(percentText(percent), target.targetID);
        if (static_cast<int>(percent) == 100)
            emit sig_finishControlDialogForTarget(target.targetID, target.productName);
    }
}
