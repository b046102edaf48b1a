/*
 * Runs the SQL behind the spike table and carries each edit from the view into the database and
 * back. An edit enters through setData, which picks a write method by column; that method opens a
 * transaction, updates, and leaves through commit, writeFailed or spikeGone. After a stored edit
 * the whole select runs again, so the table shows what the database holds and not what was typed.
 * connectDB has to succeed before the rest, as reads and writes share its one connection. A failed
 * statement sets errorFlag, which then stops further statements until the flag is cleared from
 * outside.
 */
#include "SpikeTableModel.h"

#include "DatabaseTimeText.h"
#include "DatabaseConn.h"
#include "ReviewTexts.h"
#include "ShortTextColumns.h"

#include <QDebug>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>

namespace {

const QString kWriteFailed = QStringLiteral("Kalvo - Query failed. - DB Error: ");
const QString kUserText = QStringLiteral("Kalvo - Query failed.");

}  // namespace

SpikeTableModel::SpikeTableModel(QObject *parent) : QSqlQueryModel(parent) {}

SpikeTableModel::~SpikeTableModel()
{
    // An empty query takes the place of the current one, so that the model holds no result on the
    // connection when it is closed.
    setQuery(QSqlQuery(QSqlDatabase()));
    connection.closeDatabase();
}

// The database's own error text goes to the log, the short text to the user. The flag is set
// before the signal, so a slot that runs during the emit already finds the model refusing
// statements.
void SpikeTableModel::fail(const QString &logText, const QString &userText)
{
    qCritical().noquote() << logText;
    errorFlag = true;
    emit sig_sendGUIError(userText);
}

// Each begin is paired with exactly one ending: commit, writeFailed or spikeGone. A path that
// returned without one would leave the transaction open for the next write.
void SpikeTableModel::begin()
{
    connection.database.driver()->beginTransaction();
}

// A commit that fails (its connection lost) is a failed write: the change is not shown as stored.
bool SpikeTableModel::commit()
{
    if (connection.database.driver()->commitTransaction())
        return true;
    // The text is fetched before the rollback, which is another driver call and could replace the
    // last error.
    const QString error = connection.database.driver()->lastError().text();
    connection.rollbackAfterFailedCommit();
    return writeFailed(error);   // its rollback then finds no transaction
}

// Returns false in every case, so that a write method can end with "return writeFailed(error)".
// The rollback comes before the report, so slots reached by the signal run outside the
// transaction.
bool SpikeTableModel::writeFailed(const QString &error)
{
    connection.database.driver()->rollbackTransaction();
    fail(kWriteFailed + error, kUserText);
    return false;
}

// Unlike writeFailed this leaves errorFlag alone: the connection still works, and setData needs a
// working refresh to take the lost row out of the table.
bool SpikeTableModel::spikeGone(int kalvoResultID)
{
    connection.database.driver()->rollbackTransaction();
    const QString text =
        QStringLiteral("Kalvo - the change of spike %1 was not stored: the spike is no longer in the database.")
            .arg(kalvoResultID);
    qWarning().noquote() << text;
    goneInLastWrite = true;
    // Not a lost database: the text says nothing of a failed query.
    emit sig_sendGUIError(text);
    return false;
}

bool SpikeTableModel::connectDB()
{
    if (!connection.openDatabase(connectionArgs, connectionBaseName + QStringLiteral("SpikeTableConn"), false)) {
        fail(QStringLiteral("SpikeTableModel::connectDB() - connection to database failed."),
             QStringLiteral("Kalvo - Query failed - Open database failed."));
        return false;
    }
    return true;
}

void SpikeTableModel::refresh()
{
    if (errorFlag)
        return;
    // A column name cannot be a bound value, so the order is put together from fixed names. A sort
    // column other than 2 or 4, such as the initial 3, sorts by begin time.
    QString order;
    if (sortColumn == 2) {
        order = QStringLiteral("k.isEnabled");
    } else if (sortColumn == 4) {
        order = ShortTextColumns::sortableText(connection, QStringLiteral("m.comment"));
    } else {
        order = QStringLiteral("m.beginTime");
    }
    // With sortColumn 2 and sortOrder 1 the text becomes "k.isEnabled DESC"; an order value other
    // than 1 sorts ascending.
    order += sortOrder == 1 ? QStringLiteral(" DESC") : QStringLiteral(" ASC");
    QSqlQuery query(connection.database);
    // On Firebird a comment longer than a short text comes from a BLOB column of its own (see data()).
    const QString comment = QStringLiteral("m.comment");
    // Four columns come first, so the comment is column 4 in both cases. On Firebird the long
    // comment follows as column 5, the index that kShownColumns names and data() reads.
    const QString commentColumns =
        connection.isFirebird ? ShortTextColumns::shortTextColumn(comment) + QStringLiteral(", ") +
                                    ShortTextColumns::longTextColumn(comment)
                              : comment;
    // A spike has to lie wholly inside the range: with a range of 10 to 20, one from 19.5 to 20.5
    // is not listed.
    query.prepare(QStringLiteral("SELECT k.kalvoResultID, k.markerID, k.isEnabled, m.beginTime, ") + commentColumns +
                  QStringLiteral(" FROM KalvoMarkers k INNER JOIN markers m ON m.markerid = k.markerID WHERE "
                                 "k.sessionWorkUpID = ? AND k.clusterID = ? AND k.beginTime >= ? AND k.endTime <= ? "
                                 "ORDER BY ") +
                  order);
    // The values fill the question marks by position, so their order has to follow the WHERE text.
    query.addBindValue(sessionRunID);
    query.addBindValue(clusterID);
    query.addBindValue(double(reviewBegin));
    query.addBindValue(double(reviewEnd));
    query.exec();
    // The model takes over the executed query and resets, which is when the view remembers and
    // restores its selection. A failed exec shows up in the model's lastError() below.
    setQuery(std::move(query));
    if (lastError().isValid()) {
        fail(QStringLiteral("SpikeTableModel::refresh() - setQuery failed"), QStringLiteral("Kalvo - Query failed"));
        return;
    }
    const struct
    {
        int column;
        const char *text;
        const char *failure;
    } headers[] = {
        {0, "", "SpikeTableModel::refresh - setting headerdata for kalvoResultID column failed."},
        {2, "", "SpikeTableModel::refresh - setting headerdata for isEnabled column failed."},
        {3, "Time", "SpikeTableModel::refresh - setting headerdata for Time column failed."},
        {4, "Comment", "SpikeTableModel::refresh - setting headerdata for Comment column failed."},
    };
    for (const auto &h : headers) {
        if (!setHeaderData(h.column, Qt::Horizontal, tr(h.text), Qt::EditRole)) {
            qCritical().noquote() << h.failure;
            emit sig_sendGUIError(QLatin1String(h.failure));
            return;
        }
    }
    // A read that ends early would show the cluster short of spikes: the table lists none of the
    // rows read before the failure, as after a select that failed at once.
    QString error;
    if (!DatabaseConn::fetchAllRows(*this, error)) {
        // Leaves the model without rows and columns; the view's header setup checks for too few
        // columns and waits for a read that worked.
        clear();
        fail(QStringLiteral("SpikeTableModel::refresh() - setQuery failed"), QStringLiteral("Kalvo - Query failed"));
    }
}

// Looks through all clusters of the run, without regard to the review range, for a begin equal to
// the given time; of several matches the first row returned counts. The error state also gives 0,
// so a caller has to preset the outputs to tell a hit from a miss.
int SpikeTableModel::findMarkerAtTime(const QString time, int &clusterID, int &kalvoResultID)
{
    if (errorFlag)
        return 0;
    QSqlQueryModel rows;
    QString error;
    if (!connection.executePreparedSelectQueryModel(
            QStringLiteral("SELECT k.clusterID, k.kalvoResultID FROM KalvoMarkers k INNER JOIN markers m ON m.markerid = "
                           "k.markerID WHERE m.sessionWorkUpID = ? AND m.beginTime = ?"),
            {sessionRunID, time}, rows, error) ||
        !DatabaseConn::fetchAllRows(rows, error)) {
        fail(kWriteFailed + error, kUserText);
        return -1;
    }
    if (rows.rowCount() > 0) {
        clusterID = rows.record(0).value(0).toInt();
        kalvoResultID = rows.record(0).value(1).toInt();
    }
    return 0;
}

// Neither cluster nor review range limits this lookup, so the view can go to a spike that its
// table does not list.
QString SpikeTableModel::beginTimeOf(int kalvoResultID)
{
    if (errorFlag)
        return QString();
    QSqlQueryModel rows;
    QString error;
    if (!connection.executePreparedSelectQueryModel(
            QStringLiteral("SELECT m.beginTime FROM KalvoMarkers k INNER JOIN markers m ON m.markerid = k.markerID "
                           "WHERE k.sessionWorkUpID = ? AND k.kalvoResultID = ?"),
            {sessionRunID, kalvoResultID}, rows, error) ||
        !DatabaseConn::fetchAllRows(rows, error)) {
        fail(kWriteFailed + error, kUserText);
        return QString();
    }
    return rows.rowCount() > 0 ? rows.record(0).value(0).toString() : QString();
}

// The ids returned are kalvoResultIDs, not marker ids. They cover the whole cluster, also spikes
// outside the review range; an empty list means an empty cluster, the error state or a failed
// read.
std::vector<int> SpikeTableModel::getMarkerIDsOfAll()
{
    std::vector<int> ids;
    if (errorFlag)
        return ids;
    QSqlQueryModel rows;
    QString error;
    if (!connection.executePreparedSelectQueryModel(
            QStringLiteral("SELECT kalvoResultID FROM KalvoMarkers WHERE sessionWorkUpID = ? AND clusterID = ?"),
            {sessionRunID, clusterID}, rows, error) ||
        !DatabaseConn::fetchAllRows(rows, error)) {
        fail(QStringLiteral("Kalvo - Query failed. Error: ") + error, kUserText);
        return ids;
    }
    for (int r = 0; r < rows.rowCount(); ++r)
        ids.push_back(rows.record(r).value(0).toInt());
    return ids;
}

// Changes the marker's begin only. The range filter in refresh() uses KalvoMarkers.beginTime, so
// the edit can move the spike within the sort order but not out of the table.
bool SpikeTableModel::setSpikeBegin(int kalvoResultID, int markerID, const QString &value)
{
    if (errorFlag)
        return false;
    QString error;
    int matched = 0;
    begin();
    if (!connection.executeUpdateQuery(QStringLiteral("markers"), {QStringLiteral("beginTime")}, {value},
                                       QStringLiteral("WHERE markerid = ?"), error, {markerID}, &matched))
        return writeFailed(error);
    // The statement worked but found no row, which is told apart from a failed statement.
    if (matched == 0)
        return spikeGone(kalvoResultID);
    return commit();
}

bool SpikeTableModel::setSpikeLabel(int kalvoResultID, int markerID, const QString &value)
{
    if (errorFlag)
        return false;
    QString error;
    int matched = 0;
    begin();
    if (!connection.executeUpdateQuery(QStringLiteral("markers"), {QStringLiteral("comment")}, {value},
                                       QStringLiteral("WHERE markerid = ?"), error, {markerID}, &matched))
        return writeFailed(error);
    if (matched == 0)
        return spikeGone(kalvoResultID);
    if (!commit())
        return false;
    // Runs after the commit because it opens a transaction of its own. If it fails, the comment
    // stays stored and true is still returned, but errorFlag is set and the refresh in setData
    // does nothing.
    updateLastResultTimeStamp(boost::posix_time::second_clock::local_time());
    return true;
}

bool SpikeTableModel::setSpikeValid(int kalvoResultID, int markerID, const QString &value)
{
    if (errorFlag)
        return false;
    const int valid = ReviewTexts::validity(value);
    QString error;
    int spikesMatched = 0, markersMatched = 0;
    begin();
    if (!connection.executeUpdateQuery(QStringLiteral("KalvoMarkers"), {QStringLiteral("isEnabled")}, {valid},
                                       QStringLiteral("WHERE kalvoResultID = ?"), error, {kalvoResultID},
                                       &spikesMatched) ||
        !connection.executeUpdateQuery(QStringLiteral("markers"), {QStringLiteral("visible")}, {valid},
                                       QStringLiteral("WHERE markerid = ?"), error, {markerID}, &markersMatched))
        return writeFailed(error);
    // Both rows have to exist. With the spike found and its marker gone (1 and 0), the rollback
    // also takes back the change to the spike.
    if (spikesMatched == 0 || markersMatched == 0)
        return spikeGone(kalvoResultID);
    if (!commit())
        return false;
    updateLastResultTimeStamp(boost::posix_time::second_clock::local_time());
    return true;
}

// Acts on every spike of the cluster, including those outside the review range that the table
// leaves out. The marker ids are read before the transaction starts, so a failed read has nothing
// to roll back.
void SpikeTableModel::setValidityForAllSpikesInCluster(bool valid)
{
    if (errorFlag)
        return;
    QSqlQueryModel rows;
    QString error;
    if (!connection.executePreparedSelectQueryModel(
            QStringLiteral("SELECT markerID FROM KalvoMarkers WHERE sessionWorkUpID = ? AND clusterID = ?"),
            {sessionRunID, clusterID}, rows, error) ||
        !DatabaseConn::fetchAllRows(rows, error)) {
        // The markers of spikes missing from a read that ended early would stay visible while
        // their spikes change.
        fail(kWriteFailed + error, kUserText);
        return;
    }
    begin();
    if (!connection.executeUpdateQuery(QStringLiteral("KalvoMarkers"), {QStringLiteral("isEnabled")}, {valid ? 1 : 0},
                                       QStringLiteral("WHERE sessionWorkUpID = ? AND clusterID = ?"), error,
                                       {sessionRunID, clusterID})) {
        writeFailed(error);
        return;
    }
    QList<int> markerIDs;
    for (int r = 0; r < rows.rowCount(); ++r) {
        const QVariant id = rows.record(r).value(0);
        // A null id would turn into 0 and address a marker the spike does not have.
        if (!id.isNull())
            markerIDs << id.toInt();
    }
    // Keeps the number of bound values in a statement bounded: 600 markers go out as 256, 256 and
    // 88. All blocks share the transaction, so a failure in the third also undoes the first two
    // and the spikes' own update.
    for (int at = 0; at < markerIDs.size(); at += kIdsPerStatement) {
        const QList<int> chunk = markerIDs.mid(at, kIdsPerStatement);
        QStringList marks;
        QList<QVariant> ids;
        for (int id : chunk) {
            marks << QStringLiteral("?");
            ids << id;
        }
        if (!connection.executeUpdateQuery(QStringLiteral("markers"), {QStringLiteral("visible")}, {valid ? 1 : 0},
                                           QStringLiteral("WHERE markerid IN (") + marks.join(QStringLiteral(", ")) +
                                               QLatin1Char(')'),
                                           error, ids)) {
            writeFailed(error);
            return;
        }
    }
    if (!commit())
        return;
    updateLastResultTimeStamp(boost::posix_time::second_clock::local_time());
    // Only the reset tells the view of this change; no dataChanged follows, unlike after an edit
    // of a single spike.
    refresh();
}

// The cluster view polls this stamp to learn of new results. Call it with no transaction open,
// since it begins and ends its own.
void SpikeTableModel::updateLastResultTimeStamp(boost::posix_time::ptime stamp)
{
    if (errorFlag)
        return;
    QString error;
    begin();
    if (!connection.executeUpdateQuery(QStringLiteral("SessionsWorkedUp"), {QStringLiteral("lastResultTimeStamp")},
                                       {databaseTimeText(stamp)}, QStringLiteral("WHERE sessionWorkUpID = ?"), error,
                                       {sessionRunID})) {
        writeFailed(error);
        return;
    }
    commit();  // reports its own failure
}

bool SpikeTableModel::setData(const QModelIndex &index, const QVariant &value, int)
{
    if (errorFlag) {
        emit sig_sendGUIError(ReviewTexts::notStored());
        return false;
    }
    const int column = index.column();
    if (column == 0)
        return false;
    // Both ids are read before the write: the refresh below resets the model, after which the
    // index may point to another spike or to none.
    const int kalvoResultID = record(index.row()).value(0).toInt();
    const int markerID = record(index.row()).value(1).toInt();
    bool result = false;
    // Cleared for each edit, so that a spike found missing earlier does not decide how this
    // failure is handled.
    goneInLastWrite = false;
    // Column 1, the marker id, matches no branch and is refused without a message, as column 0 is
    // above.
    if (column == 2)
        result = setSpikeValid(kalvoResultID, markerID, value.toString());
    else if (column == 3)
        result = setSpikeBegin(kalvoResultID, markerID, value.toString());
    else if (column == 4)
        result = setSpikeLabel(kalvoResultID, markerID, value.toString());
    if (!result) {
        // A spike deleted meanwhile has been reported; the re-read takes its row out of the table.
        if (goneInLastWrite)
            refresh();
        else if (column != 1)
            emit sig_sendGUIError(ReviewTexts::notStored());
        return false;
    }
    // If this re-read fails, the table is empty and the loop announces nothing; the result is
    // still true because the change itself was stored.
    refresh();
    // The refresh may have sorted the spike to another row (the table sorted by the changed
    // column): the change is announced where the spike is shown now, not at its old row.
    for (int row = 0; row < rowCount(); ++row)
        if (record(row).value(0).toInt() == kalvoResultID) {
            const QModelIndex changed = this->index(row, column);
            emit dataChanged(changed, changed);
            break;
        }
    return true;
}

// Hides the extra Firebird column from views: 6 columns become 5, while a cleared model stays at
// 0.
int SpikeTableModel::columnCount(const QModelIndex &parent) const
{
    return qMin(QSqlQueryModel::columnCount(parent), kShownColumns);
}

QVariant SpikeTableModel::data(const QModelIndex &index, int role) const
{
    const QVariant value = QSqlQueryModel::data(index, role);
    // The base class is asked for the count because the override never exceeds kShownColumns,
    // which would make the test for the long comment column always fail.
    if (index.column() != 4 || QSqlQueryModel::columnCount() <= kShownColumns ||
        (role != Qt::DisplayRole && role != Qt::EditRole))
        return value;
    return ShortTextColumns::wholeText(value, query(), index.row(), kShownColumns);
}

Qt::ItemFlags SpikeTableModel::flags(const QModelIndex &index) const
{
    // Validity and begin time open no editor, yet setData accepts both: the view's space bar
    // toggles validity that way.
    switch (index.column()) {
    case 2:
    case 3:
        return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    case 4:
        return Qt::ItemIsSelectable | Qt::ItemIsEnabled | (commentEditable ? Qt::ItemIsEditable : Qt::NoItemFlags);
    default:
        return QSqlQueryModel::flags(index);
    }
}
