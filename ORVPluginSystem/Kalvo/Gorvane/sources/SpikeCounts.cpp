/*
 * Builds SQL text and runs nothing; the caller binds the values. The cluster statement is put
 * together from the range condition and the driver's null function.
 */
#include "SpikeCounts.h"

QString spikeInReviewRangeCondition(const QString &alias)
{
    // Alias "m" gives "m.beginTime >= ? AND m.endTime <= ?".
    const QString prefix = alias.isEmpty() ? QString() : alias + QLatin1Char('.');
    return prefix + QStringLiteral("beginTime >= ? AND ") + prefix + QStringLiteral("endTime <= ?");
}

QString nullReplacementFunction(const DatabaseConn &connection)
{
    return connection.isFirebird ? QStringLiteral("coalesce")
           : connection.isMsSql  ? QStringLiteral("isnull")
                                 : QStringLiteral("ifnull");
}

QString spikesPerClusterStatement(const DatabaseConn &connection, const QString &columns, const QString &condition)
{
    // The enabled and range tests stay inside the grouped subquery: in the outer WHERE they would
    // discard clusters without a match, which the outer join keeps with a null count.
    return QStringLiteral("SELECT ") + (columns.isEmpty() ? QString() : columns + QStringLiteral(", ")) +
           nullReplacementFunction(connection) +
           QStringLiteral("(s.numSpikes, 0) AS totalNumSelSpikes FROM KalvoClusters c LEFT OUTER JOIN "
                          "(SELECT clusterID, sessionWorkUpID, COUNT(*) AS numSpikes FROM KalvoMarkers WHERE "
                          "isEnabled = 1 AND ") +
           spikeInReviewRangeCondition() +
           QStringLiteral(" GROUP BY clusterID, sessionWorkUpID) s ON c.clusterID = s.clusterID WHERE "
                          "c.sessionWorkUpID = ?") +
           condition;
}
