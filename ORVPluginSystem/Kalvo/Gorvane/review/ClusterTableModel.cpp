/*
 * Fills the cluster table from one select and stores edits one cell at a time, each in its own
 * transaction followed by a fresh read. The connection settings, run id and review range are plain
 * public fields, so they must be set before connectDB and refresh use them. Failed statements end
 * in fail(), which raises errorFlag; reads and writes then stop until setDatabaseLost(false)
 * lowers it. A timer or similar caller can poll updateForMaybeNewResults, which reads one stamp
 * and re-runs the select only when that stamp has moved.
 */
#include "ClusterTableModel.h"

#include "DatabaseConn.h"
#include "SpikeCounts.h"
#include "ReviewTexts.h"

#include <QDebug>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

ClusterTableModel::ClusterTableModel(QObject *parent) : QSqlQueryModel(parent) {}

ClusterTableModel::~ClusterTableModel()
{
    // The model's query is replaced by one bound to no database first, so that no result set still
    // uses the connection when it closes.
    setQuery(QSqlQuery(QSqlDatabase()));
    connection.closeDatabase();
}

void ClusterTableModel::fail(const QString &logText, const QString &userText)
{
    qCritical().noquote() << logText;
    // Raised before the signal goes out, so a directly connected slot that calls back into the
    // model already meets the error state.
    errorFlag = true;
    emit sig_sendGUIError(userText);
}

bool ClusterTableModel::connectDB()
{
    if (!connection.openDatabase(connectionArgs, connectionBaseName + QStringLiteral("ClusterTableConn"), false)) {
        fail(QStringLiteral("ClusterTableModel::connectDB() - connection to database failed."),
             QStringLiteral("Kalvo - Query failed - Open database failed."));
        return false;
    }
    return true;
}

void ClusterTableModel::refresh()
{
    // In the error state the rows already shown stay as they are.
    if (errorFlag)
        return;
    QSqlQuery query(connection.database);
    query.prepare(spikesPerClusterStatement(connection,
                                            QStringLiteral("c.clusterID, c.isEnabled, c.clusterLabel, c.clusterType")));
    // The bind order is begin, end, run, the same as in getNumberOfSpikesForCluster; both depend
    // on the placeholder order of spikesPerClusterStatement.
    query.addBindValue(double(reviewBegin));
    query.addBindValue(double(reviewEnd));
    query.addBindValue(sessionRunID);
    query.exec();
    setQuery(std::move(query));
    // The result of exec() is not looked at above, because setQuery takes over the error of a
    // query that did not run and lastError() shows it here.
    if (lastError().isValid()) {
        fail(QStringLiteral("ClusterTableModel::refresh() - setQuery failed"), QStringLiteral("Kalvo - Query failed"));
        return;
    }
    // One entry per result column, in select order: 0 id, 1 validity, 2 label, 3 type, 4 spike
    // count. setData and flags use the same numbers, so a reordered select needs changes in all
    // three places.
    const struct
    {
        const char *text;
        const char *failure;
    } headers[] = {
        {"", "ClusterTableModel::refresh - setting headerdata for ClusterID Column failed."},
        {"", "ClusterTableModel::refresh - setting headerdata for isEnabled Column failed."},
        {"Label", "ClusterTableModel::refresh - setting headerdata for ClusterLabel column failed."},
        {"Type", "ClusterTableModel::refresh - setting headerdata for ClusterType column failed."},
        {"Number (%)", "ClusterTableModel::refresh - setting headerdata for numSelSpikes column failed."},
    };
    for (int column = 0; column < 5; ++column) {
        if (!setHeaderData(column, Qt::Horizontal, tr(headers[column].text), Qt::EditRole)) {
            qCritical().noquote() << headers[column].failure;
            emit sig_sendGUIError(QLatin1String(headers[column].failure));
            return;
        }
    }
    // A read that ends early would show the table short of clusters: it lists none of the rows
    // read before the failure, as after a select that failed at once.
    QString error;
    // QSqlQueryModel may load rows in batches, so rowCount() can be short until everything is
    // fetched; the row search at the end of setData needs the whole list.
    if (!DatabaseConn::fetchAllRows(*this, error)) {
        clear();
        fail(QStringLiteral("ClusterTableModel::refresh() - setQuery failed"), QStringLiteral("Kalvo - Query failed"));
    }
}

bool ClusterTableModel::getLastResultTimeStamp(boost::posix_time::ptime &stamp)
{
    if (errorFlag)
        return true;
    QSqlQueryModel rows;
    QString error;
    if (!connection.executePreparedSelectQueryModel(
            QStringLiteral("SELECT lastResultTimeStamp FROM SessionsWorkedUp WHERE sessionWorkUpID = ?"), {sessionRunID},
            rows, error)) {
        fail(QStringLiteral("Query failed. Error: ") + error, QStringLiteral("Kalvo - Query failed."));
        return false;
    }
    // A missing row and a NULL stamp both end as an empty text, which counts as "no stamp yet" and
    // not as a failure.
    const QString text = rows.rowCount() > 0 ? rows.record(0).value(0).toString().trimmed() : QString();
    if (!text.isEmpty()) {
        const boost::posix_time::ptime read = ReviewTexts::databaseTime(text);
        if (!read.is_not_a_date_time())
            stamp = read;
    }
    return true;
}

void ClusterTableModel::updateForMaybeNewResults()
{
    // A default ptime is not_a_date_time, so this is what the watch is given when the run has no
    // stamp.
    boost::posix_time::ptime stamp;
    if (!getLastResultTimeStamp(stamp)) {
        qCritical().noquote() << "ClusterTableModel::updateForMaybeNewResults() - Function getLastResultTimeStamp() "
                                 "returned with error.";
        return;
    }
    if (lastSeenResultStamp.moved(stamp))
        refresh();
}

int ClusterTableModel::getNumberOfSpikesForCluster(int clusterID)
{
    QSqlQueryModel rows;
    QString error;
    bool ok = false;
    if (clusterID < 1) {
        // Without extra columns the count is column 0 here, whereas refresh finds it in column 4.
        ok = connection.executePreparedSelectQueryModel(spikesPerClusterStatement(connection, QString()),
                                                        {double(reviewBegin), double(reviewEnd), sessionRunID}, rows,
                                                        error);
    } else {
        // A spike counts only when it lies wholly inside the range: with 10 to 20, a marker from
        // 19.5 to 20.5 is left out.
        ok = connection.executePreparedSelectQueryModel(
            QStringLiteral("SELECT COUNT(*) FROM KalvoMarkers WHERE sessionWorkUpID = ? AND clusterID = ? AND "
                           "isEnabled = 1 AND beginTime >= ? AND endTime <= ?"),
            {sessionRunID, clusterID, double(reviewBegin), double(reviewEnd)}, rows, error);
    }
    if (!ok || !DatabaseConn::fetchAllRows(rows, error)) {
        fail(QStringLiteral("Query failed. Error: ") + error, QStringLiteral("Kalvo - Query failed."));
        return -1;
    }
    // The single-cluster select gives one row, so its maximum is the count itself. Over the run,
    // counts of 12, 40 and 7 give 40, and no rows give 0.
    int largest = 0;
    for (int r = 0; r < rows.rowCount(); ++r)
        largest = std::max(largest, rows.record(r).value(0).toInt());
    return largest;
}

bool ClusterTableModel::writeCluster(const QString &column, int clusterID, const QVariant &value)
{
    // Refused silently here; setData reports the error state itself before it gets this far.
    if (errorFlag)
        return false;
    QSqlDriver *driver = connection.database.driver();
    driver->beginTransaction();
    QString error;
    int matched = 0;
    if (!connection.executeUpdateQuery(QStringLiteral("KalvoClusters"), {column}, {value},
                                       QStringLiteral("WHERE clusterID = ?"), error, {clusterID}, &matched)) {
        // The transaction is ended before fail() emits, so no slot runs while it is still open.
        driver->rollbackTransaction();
        fail(QStringLiteral("Kalvo - Query failed. - DB Error: ") + error, QStringLiteral("Kalvo - Query failed."));
        return false;
    }
    if (matched == 0) {
        // Deleted meanwhile (the run analysed again): nothing was written, and the database is
        // not lost, so the text says nothing of a failed query.
        driver->rollbackTransaction();
        const QString text =
            QStringLiteral("Kalvo - the change of cluster %1 was not stored: the cluster is no longer in the database.")
                .arg(clusterID);
        qWarning().noquote() << text;
        // Tells setData that the cluster is gone but the database still answers; errorFlag stays
        // down, so the refresh that follows can run.
        goneInLastWrite = true;
        emit sig_sendGUIError(text);
        return false;
    }
    if (!driver->commitTransaction()) {
        // Read before the rollback, which could replace the driver's last error.
        const QString error = driver->lastError().text();
        connection.rollbackAfterFailedCommit();
        fail(QStringLiteral("Kalvo - Query failed. - DB Error: ") + error, QStringLiteral("Kalvo - Query failed."));
        return false;
    }
    return true;
}

bool ClusterTableModel::setClusterValid(int clusterID, const QString &value)
{
    // The shown text is translated to the stored validity value here; label and type are stored as
    // typed.
    return writeCluster(QStringLiteral("isEnabled"), clusterID, ReviewTexts::validity(value));
}

bool ClusterTableModel::setClusterLabel(int clusterID, const QString &value)
{
    return writeCluster(QStringLiteral("clusterLabel"), clusterID, value);
}

bool ClusterTableModel::setClusterType(int clusterID, const QString &value)
{
    return writeCluster(QStringLiteral("clusterType"), clusterID, value);
}

bool ClusterTableModel::setData(const QModelIndex &index, const QVariant &value, int)
{
    if (errorFlag) {
        emit sig_sendGUIError(ReviewTexts::notStored());
        return false;
    }
    const int column = index.column();
    if (column == 0)
        return false;
    // Taken before the write, because refresh resets the model and the index no longer points
    // reliably at this cluster.
    const int clusterID = record(index.row()).value(0).toInt();
    bool result = true;
    // Cleared for each edit, or an earlier deleted cluster would make a later failed write look
    // like another deletion.
    goneInLastWrite = false;
    if (column == 1)
        result = setClusterValid(clusterID, value.toString());
    else if (column == 2)
        result = setClusterLabel(clusterID, value.toString());
    else if (column == 3)
        result = setClusterType(clusterID, value.toString());
    if (!result) {
        // A cluster deleted meanwhile has been reported; the re-read takes its row out of the table.
        if (goneInLastWrite) {
            refresh();
            return false;
        }
        // The write failed and the database counts as lost: say so, and keep showing what the
        // database holds.
        emit sig_sendGUIError(ReviewTexts::notStored());
        return false;
    }
    refresh();
    // The refresh may have moved the cluster to another row (a cluster removed above it, or the
    // table sorted by the changed column): the change is announced where the cluster is shown
    // now, so that the view acts on this cluster's spikes; a cluster no longer listed gets none.
    for (int row = 0; row < rowCount(); ++row)
        if (record(row).value(0).toInt() == clusterID) {
            const QModelIndex changed = this->index(row, column);
            emit dataChanged(changed, changed);
            break;
        }
    // True even if the refresh failed: the value is already committed, only the table could not be
    // read again.
    return true;
}

Qt::ItemFlags ClusterTableModel::flags(const QModelIndex &index) const
{
    // Only validity can be edited in place by a view; setData still accepts label and type from
    // code that calls it directly.
    switch (index.column()) {
    case 1:
        return Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled;
    case 2:
    case 3:
    case 4:
        return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    default:
        return QSqlQueryModel::flags(index);
    }
}

void ClusterTableModel::setDatabaseLost(bool lost)
{
    // Set before reconnecting, so that a failing connectDB can raise the flag again and leave the
    // model in its error state.
    errorFlag = lost;
    if (!lost && connection.isMsSql) {
        // On SQL Server the connection is opened anew. The query is dropped before the close,
        // which also empties the table until the next refresh.
        setQuery(QSqlQuery(QSqlDatabase()));
        connection.closeDatabase();
        connectDB();
    }
}
