#pragma once
// The statement that counts, per cluster of a spike run, the enabled spikes lying wholly inside
// a review range: the clusters of the run with a left outer join on one grouped count of
// KalvoMarkers, 0 through the driver's null replacement for a cluster without such spikes.
// Bound values, in order: range begin, range end (seconds, both inclusive), the run's
// sessionWorkUpID, then the values of `condition`.
#include "DatabaseConn.h"

#include <QString>

// "coalesce" on Firebird, "isnull" on SQL Server, "ifnull" otherwise.
QString nullReplacementFunction(const DatabaseConn &connection);

// `columns`: columns of KalvoClusters c selected before the count column totalNumSelSpikes (may
// be empty); `condition`: more conditions on c, beginning with " AND ".
QString spikesPerClusterStatement(const DatabaseConn &connection, const QString &columns,
                                  const QString &condition = QString());
