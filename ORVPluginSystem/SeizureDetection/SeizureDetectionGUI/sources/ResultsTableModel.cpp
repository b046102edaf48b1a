#include "ResultsTableModel.h"

#include "SeizureDatabase.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

using boost::posix_time::ptime;
using namespace SeizureDatabase;

namespace {

// An edit reaches only a marker the table lists: one the viewer put in its recycle bin meanwhile
// (deleted 1) matches no row, as one whose row was removed, instead of being changed unseen.
const QString listedMarkerWhere = QStringLiteral(" WHERE markerid = ? AND (deleted = 0 OR deleted IS NULL)");

}  // namespace

QStringList ResultsTableModel::allSeizureTypeNames()
{
    return {QStringLiteral("Seizure-rhythmic"),    QStringLiteral("Tovrane-rhythmic"),
            QStringLiteral("Seizure-rhythmic +"),  QStringLiteral("Tovrane-rhythmic +"),
            QStringLiteral("Seizure-tachycardia"), QStringLiteral("Tovrane-tachycardia"),
            QStringLiteral("Seizure-tonic"),       QStringLiteral("Tovrane-tonic"),
            QStringLiteral("Seizure-highSens")};
}

ResultsTableModel::ResultsTableModel(QObject *parent) : QSqlQueryModel(parent), seizureTypeNames(allSeizureTypeNames())
{
    conn.createMissingFirebirdFile = false;
}

ResultsTableModel::~ResultsTableModel()
{
    // No result set may outlive the connection it reads from.
    setQuery(QSqlQuery(QSqlDatabase()));
    conn.closeDatabase();
}

bool ResultsTableModel::connectDB()
{
    if (conn.openDatabase(connectionArgs, connectionPrefix + QStringLiteral("ResultsTableConn"), false))
        return true;
    qCritical().noquote() << QStringLiteral("ResultsTableModel::connectDB() - connection to database failed.");
    errorText = QStringLiteral("Open database failed.");
    dbError = true;
    emit sig_sendGUIError(errorText);
    return false;
}

s_markerType &ResultsTableModel::typeRecord(const QString &name)
{
    auto it = typeMap.find(name);
    if (it == typeMap.end()) {
        s_markerType empty;
        empty.markerTypeId = 0;
        it = typeMap.insert(name, empty);
    }
    return it.value();
}

bool ResultsTableModel::loadMarkerTypes()
{
    // Every seizure type, whatever the filter holds now: a box cleared before the types were read
    // and ticked again later would otherwise list none of its results (its type taken as id 0).
    QStringList names = allSeizureTypeNames();
    for (const QString &name : seizureTypeNames)
        if (!names.contains(name))
            names << name;
    QStringList conditions;
    QList<QVariant> values;
    for (const QString &name : names) {
        conditions << QStringLiteral("markerTypeName LIKE ? ESCAPE '!'");
        values << likeValue(conn, name);
    }
    if (conditions.isEmpty())
        return true;
    QSqlQueryModel types;
    QString error;
    if (!conn.executePreparedSelectQueryModel(QStringLiteral("SELECT markertypeid, markerTypeName, color FROM markerTypes WHERE ") +
                                                  conditions.join(QStringLiteral(" OR ")),
                                              values, types, error) ||
        !DatabaseConn::fetchAllRows(types, error)) {
        // A read that ends early would leave the types after it out: their markers out of the
        // list, and an edit to one of them would store type 0.
        errorText = QStringLiteral("SeizureDetection - Query failed");
        dbError = true;
        emit sig_sendGUIError(errorText);
        return false;
    }
    for (int row = 0; row < types.rowCount(); ++row) {
        const QSqlRecord record = types.record(row);
        const QString name = record.value(1).toString();
        s_markerType &type = typeRecord(name);
        type.markerTypeId = record.value(0).toInt();
        type.markerTypeName = name;
        const QStringList parts = record.value(2).toString().split(QLatin1Char(','));
        type.color = parts.size() == 3 ? QColor(parts[0].toInt(), parts[1].toInt(), parts[2].toInt(), 255)
                                       : QColor(0, 0, 0, 255);
    }
    return true;
}

QString ResultsTableModel::markerSelect(QList<QVariant> &values, int keyWidth)
{
    QStringList ids;
    values = {sessionWorkUpID};
    for (const QString &name : seizureTypeNames) {
        ids << QStringLiteral("m.markertypeid = ?");
        values << typeRecord(name).markerTypeId;
    }
    if (ids.isEmpty()) {
        ids << QStringLiteral("m.markertypeid = ?");
        values << -1;
    }
    // Long texts are compared as VARCHARs where the engine cannot order its long text type, on
    // Firebird without regard to letter case; there a longer text is compared by its first 1000
    // characters, as a cast of the whole text would fail. Firebird's sort carries that key at its
    // full width in every row, which makes a text order several times slower than the others;
    // a narrower key compares the same lower-cased texts while none is longer than it (a longer
    // one gets no key, and refresh then reads again with a key wide enough). As in the wide key,
    // the stored bytes are read as UTF-8: the file's character set takes a four-byte character for
    // a broken one, which fails LOWER and orders an emoji below the full-width letters.
    const auto longText = [this, keyWidth](const QString &column) {
        if (conn.isFirebird && keyWidth > 0 && keyWidth < wholeTextKeyLength)
            return QStringLiteral("LOWER(CASE WHEN CHAR_LENGTH(%1) <= %2 THEN CAST(CAST(%1 AS VARCHAR(%3) "
                                  "CHARACTER SET OCTETS) AS VARCHAR(%2) CHARACTER SET UTF8) END)")
                .arg(column)
                .arg(keyWidth)
                .arg(4 * keyWidth);
        return ShortTextColumns::sortableText(conn, column);
    };
    QString order;
    switch (sortColumn) {
    case 0: order = QStringLiteral("m.markerid"); break;
    case 1: order = QStringLiteral("m.visible"); break;
    case 2: order = longText(QStringLiteral("mt.markerTypeName")); break;
    case 4: order = longText(QStringLiteral("m.comment")); break;
    default: order = QStringLiteral("m.beginTime"); break;
    }
    const QString direction = sortOrder == 1 ? QStringLiteral(" DESC") : QStringLiteral(" ASC");
    // Firebird hands every text BLOB to the client through a blob handle of its own, which costs
    // far more than the row; texts short enough come as VARCHARs instead, and only longer ones
    // in a BLOB column of their own (read by data()).
    QString columns = QStringLiteral("m.markerid, m.visible, mt.markerTypeName, m.beginTime, m.comment");
    if (conn.isFirebird) {
        const auto shortText = ShortTextColumns::shortTextColumn;
        const auto longText = ShortTextColumns::longTextColumn;
        columns = QStringLiteral("m.markerid, m.visible, ") + shortText(QStringLiteral("mt.markerTypeName")) +
                  QStringLiteral(", m.beginTime, ") + shortText(QStringLiteral("m.comment")) + QStringLiteral(", ") +
                  longText(QStringLiteral("mt.markerTypeName")) + QStringLiteral(", ") +
                  longText(QStringLiteral("m.comment"));
    }
    // Equal keys keep the markers' own order, so a refresh never shuffles them. A marker the
    // user deleted in the viewer is not listed; a row written without the flag is.
    return QStringLiteral("SELECT ") + columns + QStringLiteral(" FROM markers m "
                          "INNER JOIN markerTypes mt ON m.markertypeid = mt.markertypeid "
                          "WHERE m.sessionWorkUpID = ? AND (m.deleted = 0 OR m.deleted IS NULL) AND (") +
           ids.join(QStringLiteral(" OR ")) + QStringLiteral(") ORDER BY ") + order + direction +
           QStringLiteral(", m.markerid") + direction;
}

QSqlQuery ResultsTableModel::runMarkerSelect(int keyWidth)
{
    QList<QVariant> values;
    QSqlQuery query(conn.database);
    query.prepare(markerSelect(values, keyWidth));
    for (const QVariant &value : values)
        query.addBindValue(value);
    query.exec();
    return query;
}

bool ResultsTableModel::refresh()
{
    if (dbError)
        return true;
    // On Firebird the column that holds the sort column's texts too long for the short one.
    const int longColumn = !conn.isFirebird ? -1 : sortColumn == 2 ? 5 : sortColumn == 4 ? 6 : -1;
    int width = longColumn >= 0 ? textKeyWidth : 0;
    QSqlQuery query = runMarkerSelect(width);
    while (longColumn >= 0 && query.isActive()) {
        // The rows are read here, before the model takes them, so that a read again with a
        // wider key resets the table only once. A text's length in UTF-16 units is never below
        // the engine's count of its characters.
        int longest = shortTextLength;
        while (query.next())
            longest = qMax(longest, query.value(longColumn).toString().size());
        if (query.lastError().isValid())
            break;   // the select failed part-way, reported below
        int needed = shortTextLength;
        while (needed < qMin(longest, wholeTextKeyLength))
            needed = qMin(needed * 2, wholeTextKeyLength);
        textKeyWidth = needed;
        if (width >= needed)
            break;
        width = needed;
        query = runMarkerSelect(width);
    }
    const QSqlError keyReadFailure = query.lastError();
    setQuery(query);
    if (lastError().isValid()) {
        qCritical().noquote() << QStringLiteral("ResultsTableModel::refresh() - setQuery failed") << lastError().text();
        errorText = QStringLiteral("SeizureDetection - Query failed");
        return false;
    }
    // A select that fails part-way leaves the rows read before it: the table shows none of
    // them, as after a select that failed at once, instead of a list short of the markers after.
    const auto failedPartWay = [this](const QString &engineText) {
        qCritical().noquote() << QStringLiteral("ResultsTableModel::refresh() - setQuery failed") << engineText;
        errorText = QStringLiteral("SeizureDetection - Query failed");
        clear();
        return false;
    };
    if (keyReadFailure.isValid())
        return failedPartWay(keyReadFailure.text());
    const char *headerFailures[] = {"markerID Column", "validity Column", "type column", "time column", "comment column"};
    const QString headers[] = {QString(), QString(), QString(), tr("Time"), tr("Comment")};
    for (int column = 0; column < 5; ++column) {
        if (!setHeaderData(column, Qt::Horizontal, headers[column], Qt::EditRole)) {
            qCritical().noquote() << QStringLiteral("ResultsTableModel::refresh - setting headerdata for ") +
                                         QLatin1String(headerFailures[column]) + QStringLiteral(" failed.");
            return false;
        }
    }
    QString error;
    if (!DatabaseConn::fetchAllRows(*this, error))
        return failedPartWay(error);
    return true;
}

int ResultsTableModel::columnCount(const QModelIndex &parent) const
{
    return qMin(QSqlQueryModel::columnCount(parent), 5);
}

QVariant ResultsTableModel::data(const QModelIndex &index, int role) const
{
    QVariant value = QSqlQueryModel::data(index, role);
    // A text longer than the short column holds comes from its BLOB column (5: type, 6: comment).
    if (value.isNull() && (index.column() == 2 || index.column() == 4) &&
        QSqlQueryModel::columnCount() == 7 && (role == Qt::DisplayRole || role == Qt::EditRole)) {
        return ShortTextColumns::wholeText(value, query(), index.row(), index.column() == 2 ? 5 : 6);
    }
    return value;
}

Qt::ItemFlags ResultsTableModel::flags(const QModelIndex &index) const
{
    switch (index.column()) {
    case 4: return Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled;
    case 1:
    case 2:
    case 3: return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    default: return QSqlQueryModel::flags(index);
    }
}

bool ResultsTableModel::setData(const QModelIndex &index, const QVariant &value, int)
{
    if (dbError) {
        // The cell keeps what is stored; the loss is already shown in the window.
        qWarning().noquote() << QStringLiteral("ResultsTableModel::setData - the database connection is lost; the "
                                               "change is not stored.");
        emit sig_editNotStored(true);
        return false;
    }
    if (index.column() < 1)
        return false;
    const int markerId = data(this->index(index.row(), 0)).toInt();
    markerGone = false;
    bool ok = false;
    switch (index.column()) {
    case 1: ok = setResultValid(markerId, value.toString()); break;
    case 2: ok = setMarkerType(markerId, value.toString()); break;
    case 3: ok = setResultBegin(markerId, value.toString()); break;
    case 4: ok = setResultLabel(markerId, value.toString()); break;
    default: return false;
    }
    refresh();
    emit dataChanged(index, index);
    if (ok)
        return true;
    if (markerGone) {
        // Another viewer deleted the result meanwhile: nothing was written, and the database is
        // not lost; the re-read has taken the row out of the table.
        emit sig_editNotStored(false);
        return false;
    }
    errorText = QStringLiteral("SeizureDetection - Query failed");
    dbError = true;
    emit sig_sendGUIError(errorText);
    emit sig_editNotStored(false);
    return false;
}

bool ResultsTableModel::writeMarker(int markerId, const QString &column, const QVariant &value, bool stampsResult)
{
    if (dbError)
        return true;
    QString error;
    int matched = 0;
    if (!bracketedUpdate(conn, QStringLiteral("markers"), {column}, {value}, listedMarkerWhere, {markerId}, error,
                         &matched)) {
        errorText = QStringLiteral("SeizureDetection - Query failed. - Error: ") + error;
        qCritical().noquote() << errorText;
        dbError = true;
        return false;
    }
    if (matched == 0)
        return refuseGoneMarker(markerId);
    return stampsResult ? updateLastResultTimeStamp(nowInWholeSeconds()) : true;
}

bool ResultsTableModel::setResultValid(int markerId, const QString &value)
{
    return writeMarker(markerId, QStringLiteral("visible"), value, true);
}

bool ResultsTableModel::setResultLabel(int markerId, const QString &comment)
{
    return writeMarker(markerId, QStringLiteral("comment"), comment, true);
}

bool ResultsTableModel::setResultBegin(int markerId, const QString &beginTime)
{
    return writeMarker(markerId, QStringLiteral("beginTime"), beginTime, false);
}

bool ResultsTableModel::setMarkerType(int markerId, const QString &typeName)
{
    QString error;
    int matched = 0;
    if (!bracketedUpdate(conn, QStringLiteral("markers"), {QStringLiteral("markertypeid")},
                         {QString::number(typeRecord(typeName).markerTypeId)}, listedMarkerWhere, {markerId}, error,
                         &matched)) {
        qCritical().noquote() << QStringLiteral("SeizureDetection - Query failed. - DB Error: ") + error;
        emit sig_sendGUIError(QStringLiteral("SeizureDetection - Query failed."));
        dbError = true;
        return false;
    }
    return matched > 0 || refuseGoneMarker(markerId);
}

bool ResultsTableModel::refuseGoneMarker(int markerId)
{
    qWarning().noquote() << QStringLiteral("ResultsTableModel - the result %1 is no longer in the database; the "
                                           "change was not stored.")
                                .arg(markerId);
    markerGone = true;
    return false;
}

bool ResultsTableModel::updateLastResultTimeStamp(ptime timeStamp)
{
    if (dbError)
        return false;
    QString error;
    if (!bracketedUpdate(conn, QStringLiteral("SessionsWorkedUp"), {QStringLiteral("lastResultTimeStamp")},
                         {timeText(timeStamp)}, QStringLiteral(" WHERE sessionWorkUpID = ?"), {sessionWorkUpID},
                         error)) {
        errorText = QStringLiteral("SeizureDetection - Query failed. - Error: ") + error;
        qCritical().noquote() << errorText;
        dbError = true;
        return false;
    }
    return true;
}

bool ResultsTableModel::getLastResultTimeStamp(ptime &timeStamp)
{
    if (dbError)
        return true;
    QSqlQueryModel stamp;
    QString error;
    if (!conn.executePreparedSelectQueryModel(
            QStringLiteral("SELECT lastResultTimeStamp FROM SessionsWorkedUp WHERE sessionWorkUpID = ?"),
            {sessionWorkUpID}, stamp, error) ||
        !DatabaseConn::fetchAllRows(stamp, error)) {
        // A row that cannot be read is no missing stamp: the view would miss new results.
        errorText = QStringLiteral("SeizureDetection - Query failed. - Error: ") + error;
        qCritical().noquote() << errorText;
        dbError = true;
        return false;
    }
    const QString text = stamp.rowCount() > 0 ? stamp.index(0, 0).data().toString() : QString();
    if (!text.isEmpty()) {
        const ptime read = timeFromText(text, true, "ResultsTableModel::getLastResultTimeStamp");
        if (!read.is_special())
            timeStamp = read;
    }
    return true;
}

void ResultsTableModel::setDatabaseLost(bool lost)
{
    dbError = lost;
    if (lost) {
        errorText = QStringLiteral("Query failed");
        return;
    }
    if (!conn.isMsSql)
        return;
    errorText.clear();
    setQuery(QSqlQuery(QSqlDatabase()));
    conn.closeDatabase();
    connectDB();
}
