/*
 * Turns the spikes of a review range into display texts per spike type, split by side of the head.
 * The init slot stores the run's id and opens the connection; the statistics slot then stores the
 * range and calls createStatistics for each type, which reads the id, range and connection from
 * the members. Init therefore has to succeed before a range is requested. The slots report results
 * and failures through signals, and one failed type drops the whole list, so no partial result
 * goes out.
 */
#include "PreProcStatistics.h"

#include "DatabaseConn.h"
#include "SpikeCounts.h"
#include "SqlIdentifier.h"

#include <QDebug>
#include <QSqlQueryModel>
#include <QSqlRecord>

#include <map>

PreProcStatistics::~PreProcStatistics()
{
    dbConnection.closeDatabase();
}

void PreProcStatistics::slotInitPreProcStatistics(int sessionsWorkedUpID, const DBConnectionArgs &connectionArgs,
                                                  QString connectionBaseName)
{
    this->sessionsWorkedUpID = sessionsWorkedUpID;
    this->connectionArgs = connectionArgs;
    // The suffix sets this connection's name apart from others built on the same base name.
    connectionName = connectionBaseName + QStringLiteral("PreProcStatistics");
    if (!dbConnection.openDatabase(this->connectionArgs, connectionName, false)) {
        const QString text = QStringLiteral("PreProcStatistics::slotInitPreProcStatistics: Open database failed.");
        qCritical().noquote() << text;
        emit sigErrorPreProcStatistics(0, text);
        return;
    }
    emit sigInitPreProcStatisticsFinished();
}

void PreProcStatistics::slotDoPreProcStatistics(float beginReviewTimeRange, float endReviewTimeRange)
{
    this->beginReviewTimeRange = beginReviewTimeRange;
    this->endReviewTimeRange = endReviewTimeRange;
    QList<s_spikeStatistic> statistics;
    for (const char *type : {"singleSpike", "polySpike"}) {
        s_spikeStatistic statistic;
        if (!createStatistics(QLatin1String(type), statistic)) {
            const QString text = QStringLiteral("PreProcStatistics::slotDoPreProcStatistics: Kalvo - Query failed.");
            qCritical().noquote() << text;
            emit sigErrorPreProcStatistics(0, text);
            return;
        }
        statistics << statistic;
    }
    emit sigPreProcStatisticsFinished(statistics);
}

bool PreProcStatistics::createStatistics(const QString spikeType, s_spikeStatistic &statistic)
{
    const SqlDialect dialect = dbConnection.isFirebird ? SqlDialect::Firebird
                               : dbConnection.isMsSql  ? SqlDialect::SqlServer
                                                       : SqlDialect::MySql;
    // The spikes of the review range as the EEG snippets take them, both bounds inclusive.
    const QString statement = spikesPerClusterStatement(dbConnection, QStringLiteral("c.clusterLabel"),
                                                        QStringLiteral(" AND c.clusterType LIKE ? ESCAPE '!'"));
    QSqlQueryModel rows;
    QString error;
    // The values follow the placeholders in the text: the range sits in the inner count, the run's
    // id in the outer WHERE, and the label pattern in the condition appended last.
    if (!dbConnection.executePreparedSelectQueryModel(
            statement,
            {double(beginReviewTimeRange), double(endReviewTimeRange), sessionsWorkedUpID,
             escapeLikeValue(spikeType, dialect)},
            rows, error)) {
        qCritical().noquote() << error;
        return false;
    }
    // Clusters missing from a read that ended early would leave their spikes out of the counts.
    if (!DatabaseConn::fetchAllRows(rows, error)) {
        qCritical().noquote() << error;
        return false;
    }

    // One row per cluster: clusters that share a label (one renamed into another's) add up.
    std::map<QString, int> counts;
    // The side is read from the last character, so a trailing blank, as in "C3 ", would leave the
    // cluster uncounted without the trim.
    for (int r = 0; r < rows.rowCount(); ++r)
        counts[rows.record(r).value(0).toString().trimmed()] += rows.record(r).value(1).toInt();

    int left = 0, right = 0, midline = 0;
    for (const auto &item : counts) {
        const QString &label = item.first;
        if (label.endsWith(QLatin1Char('z'), Qt::CaseInsensitive)) {
            midline += item.second;
        } else if (!label.isEmpty()) {
            // Only the final character decides: "T10" ends in 0 and goes right. The empty check
            // above keeps this index from becoming -1.
            const QChar last = label.at(label.size() - 1);
            if (QStringLiteral("02468").contains(last))
                right += item.second;
            else if (QStringLiteral("13579").contains(last))
                left += item.second;
        }
    }
    const int total = left + right + midline;
    // Written only after the read has succeeded, so a false return leaves the caller's object
    // untouched.
    statistic = s_spikeStatistic();
    statistic.spikeType = spikeType;
    if (total > 0) {
        // Shares refer to the counted spikes: 3 left, 4 right and 1 midline give "3 (37.5 %)", "4
        // (50.0 %)" and "1 (12.5 %)". Each is rounded by itself, so three equal counts show 33.3
        // and add up to 99.9.
        auto share = [total](int count) {
            const float percent = float(count) / float(total) * 100.0f;
            return QString::number(count) + QStringLiteral(" (") + QString::number(percent, 'f', 1) +
                   QStringLiteral(" %)");
        };
        statistic.total = QString::number(total) + QStringLiteral(" (100.0 %)");
        statistic.leftHemisphere = share(left);
        statistic.rightHemisphere = share(right);
        statistic.midline = share(midline);
    } else {
        const QString none = QStringLiteral("0 (- %)");
        statistic.total = none;
        statistic.leftHemisphere = none;
        statistic.rightHemisphere = none;
        statistic.midline = none;
    }
    return true;
}
