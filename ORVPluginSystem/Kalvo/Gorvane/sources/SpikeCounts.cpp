#include "SpikeCounts.h"

QString nullReplacementFunction(const DatabaseConn &connection)
{
    return connection.isFirebird ? QStringLiteral("coalesce")
           : connection.isMsSql  ? QStringLiteral("isnull")
                                 : QStringLiteral("ifnull");
}

QString spikesPerClusterStatement(const DatabaseConn &connection, const QString &columns, const QString &condition)
{
    return QStringLiteral("SELECT ") + (columns.isEmpty() ? QString() : columns + QStringLiteral(", ")) +
           nullReplacementFunction(connection) +
           QStringLiteral("(s.numSpikes, 0) AS totalNumSelSpikes FROM KalvoClusters c LEFT OUTER JOIN "
                          "(SELECT clusterID, sessionWorkUpID, COUNT(*) AS numSpikes FROM KalvoMarkers WHERE "
                          "isEnabled = 1 AND beginTime >= ? AND endTime <= ? GROUP BY clusterID, sessionWorkUpID) s "
                          "ON c.clusterID = s.clusterID WHERE c.sessionWorkUpID = ?") +
           condition;
}
