#pragma once
// The statement that counts, per cluster of a spike run, the enabled spikes lying wholly inside
// a review range: the clusters of the run with a left outer join on one grouped count of
// KalvoMarkers, 0 through the driver's null replacement for a cluster without such spikes.
// Bound values, in order: range begin, range end (seconds, both inclusive), the run's
// sessionWorkUpID, then the values of `condition`.
#include "DatabaseConn.h"

#include <QString>

// The review range's rule for one spike, on KalvoMarkers under `alias` (empty: no alias): it lies
// wholly inside the range, both bounds included, so that a spike touching a bound is counted and
// shown alike. Bound values: range begin, range end (seconds).
QString spikeInReviewRangeCondition(const QString &alias = QString());

// "coalesce" on Firebird, "isnull" on SQL Server, "ifnull" otherwise.
QString nullReplacementFunction(const DatabaseConn &connection);

// `columns`: columns of KalvoClusters c selected before the count column totalNumSelSpikes (may
// be empty); `condition`: more conditions on c, beginning with " AND ".
QString spikesPerClusterStatement(const DatabaseConn &connection, const QString &columns,
                                  const QString &condition = QString());
