#include "EditableSQLQueryModel.h"

#include "CommonConfig.h"
#include "DBConnectionArgs.h"
#include "EncryptedJsonSettings.h"
#include "FirebirdBracket.h"
#include "MarkerTimeIndex.h"
#include "SettingsPaths.h"
#include "SqlIdentifier.h"

#include <QBuffer>
#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cstring>
#include <set>

namespace {

// Statements that touch many markers carry at most this many ids or rows.
constexpr int kIdsPerStatement = 256;
constexpr int kRowsPerInsert = 180;
constexpr int kMaxValuesPerStatement = 2100;

QString placeholders(int count)
{
    QStringList marks;
    for (int i = 0; i < count; ++i)
        marks << QStringLiteral("?");
    return marks.join(QStringLiteral(", "));
}

QString withoutNul(QString text)
{
    return text.remove(QChar(0));
}

// Long listings are read once from start to end: forward-only, so the driver keeps no rows
// behind. False when the statement could not be prepared or run (lastError says why).
bool runForwardOnly(QSqlQuery &query, const QString &statement, const QList<QVariant> &values)
{
    query.setForwardOnly(true);
    if (!query.prepare(statement))
        return false;
    for (const QVariant &value : values)
        query.addBindValue(value);
    return query.exec();
}

}  // namespace

EditableSQLQueryModel::EditableSQLQueryModel(QObject *parent) : QSqlQueryModel(parent) {}

EditableSQLQueryModel::~EditableSQLQueryModel()
{
    // No query may outlive the connection it runs on.
    setQuery(QSqlQuery());
    dbConnection.closeDatabase();
}

QString EditableSQLQueryModel::markersTable() const
{
    return isMarwelLayout ? QStringLiteral("marwel_markers") : QStringLiteral("markers");
}

QString EditableSQLQueryModel::markerTypesTable() const
{
    return isMarwelLayout ? QStringLiteral("marwel_markerTypes") : QStringLiteral("markerTypes");
}

QString EditableSQLQueryModel::runsTable() const
{
    return isMarwelLayout ? QStringLiteral("marwel_SessionsWorkedUp") : QStringLiteral("SessionsWorkedUp");
}

QString EditableSQLQueryModel::timeText(const boost::posix_time::ptime &time)
{
    QString iso = QString::fromStdString(boost::posix_time::to_iso_string(time)).left(19);
    iso.insert(4, QLatin1Char('-'));
    iso.insert(7, QLatin1Char('-'));
    iso.insert(13, QLatin1Char(':'));
    iso.insert(16, QLatin1Char(':'));
    iso.replace(QLatin1Char('T'), QLatin1Char(' '));
    iso.replace(QLatin1Char(','), QLatin1Char('.'));
    return iso;
}

QString EditableSQLQueryModel::nowText()
{
    const boost::posix_time::ptime now = boost::posix_time::second_clock::local_time();
    return timeText(now);
}

QString EditableSQLQueryModel::escapeLike(const QString &value, const DatabaseConn &connection)
{
    // SQL Server's LIKE reads "[" as the start of a character class as well.
    return escapeLikeValue(value, connection.isFirebird ? SqlDialect::Firebird
                                  : connection.isMsSql  ? SqlDialect::SqlServer
                                                        : SqlDialect::MySql);
}

void EditableSQLQueryModel::failRead(const QString &error)
{
    ++readFailures;
    qCritical().noquote() << QStringLiteral("Query failed. Error: ") + error;
    emit sig_closeRecording();
}

void EditableSQLQueryModel::failWrite(const QString &error)
{
    qCritical().noquote() << QStringLiteral("Query failed. - DB Error: ") + error;
    emit sig_closeRecording();
}

// --- transactions ---------------------------------------------------------------------------
// While the outermost work is open the MySQL client does not reconnect by itself: after a lost
// connection the statements that follow a failed one would each be stored at once on a new
// connection, outside the work that the server has rolled back. The start itself may still take
// up a new connection.

bool EditableSQLQueryModel::beginWork()
{
    if (transactionDepth++ > 0)
        return true;
    transactionFailed = false;
    if (!dbConnection.database.transaction()) {
        transactionDepth = 0;
        failWrite(dbConnection.database.lastError().text());
        return false;
    }
    dbConnection.setAutoReconnect(false);
    return true;
}

bool EditableSQLQueryModel::commitWork()
{
    if (transactionDepth <= 0)
        return false;
    if (--transactionDepth > 0)
        return !transactionFailed;
    if (transactionFailed) {
        dbConnection.database.rollback();
        dbConnection.setAutoReconnect(true);
        return false;
    }
    if (!dbConnection.database.commit()) {
        const QString error = dbConnection.database.lastError().text();
        dbConnection.rollbackAfterFailedCommit();
        dbConnection.setAutoReconnect(true);
        failWrite(error);
        return false;
    }
    dbConnection.setAutoReconnect(true);
    return true;
}

void EditableSQLQueryModel::rollbackWork()
{
    if (transactionDepth <= 0)
        return;
    transactionFailed = true;
    if (--transactionDepth == 0) {
        dbConnection.database.rollback();
        dbConnection.setAutoReconnect(true);
    }
}

// --- connection and listing -------------------------------------------------------------------

int EditableSQLQueryModel::connectToSessionDB(const QString &configName)
{
    viewerConfigName = configName;
    if (dbConnection.isOpen)
        return 0;
    CommonConfig config(isMarwelLayout ? QStringLiteral("MarwelCommonConfig_V2_1")
                                       : QStringLiteral("CommonConfig_V2_1"));
    const DBConnectionArgs args = getDBConnectionArgsFromConfig(config);
    if (dbConnection.createDatabase(args, QString()) != 0) {
        qCritical().noquote() << "EditableSQLQueryModel::connectToSessionDB: database create failed.";
        return -1;
    }
    return connectToSessionDB(configName, args);
}

int EditableSQLQueryModel::connectToSessionDB(const QString &configName, const DBConnectionArgs &args)
{
    viewerConfigName = configName;
    if (dbConnection.isOpen)
        return 0;
    if (!dbConnection.openDatabase(args, QStringLiteral("GlobalMarkerList"), false)) {
        qCritical().noquote() << "EditableSQLQueryModel::connectToSessionDB: ORV database cannot be opened.";
        return -1;
    }
    connectionArgs = args;
    if (isMarwelLayout) {
        EncryptedJsonSettings settings(userConfigFilePath(viewerConfigName));
        ratingFilter.clear();
        const QStringList keys{QStringLiteral("Created"), QStringLiteral("Rejected"),
                               QStringLiteral("Approved"), QStringLiteral("Uncertain"),
                               QStringLiteral("Locked")};
        for (int rating = 0; rating < keys.size(); ++rating)
            if (settings.value(QStringLiteral("UserSettings/RatingFilters/") + keys.at(rating), false).toBool())
                ratingFilter.push_back(rating);
    }
    return 0;
}

std::map<int, QString> EditableSQLQueryModel::getSessionsWorkedUpIDsForCurrentSession()
{
    std::map<int, QString> runs;
    QSqlQueryModel model;
    QString error;
    const QString statement =
        QStringLiteral("SELECT sessionWorkUpID, pluginName FROM ") + runsTable() +
        (isMarwelLayout ? QStringLiteral(" WHERE patientID = ?") : QStringLiteral(" WHERE sessionID = ?"));
    // A read that ends early would leave the runs after it, and their markers, out of the list.
    if (!dbConnection.executePreparedSelectQueryModel(statement, {isMarwelLayout ? patientID : sessionID},
                                                      model, error) ||
        !DatabaseConn::fetchAllRows(model, error)) {
        failRead(error);
        return runs;
    }
    for (int row = 0; row < model.rowCount(); ++row)
        runs[model.record(row).value(0).toInt()] = model.record(row).value(1).toString();
    return runs;
}

int EditableSQLQueryModel::getPrimKeyForMarkerTypeString(QString typeName)
{
    typeName.remove(QLatin1Char('*'));
    QSqlQueryModel model;
    QString error;
    // The name is matched as written: "_" and "%" of a type name are no wildcards, and of the
    // rows LIKE finds only one of exactly this name counts (MariaDB's collations let LIKE ignore
    // case and accents, so "spike" would be taken for "Spike").
    const QString statement = QStringLiteral("SELECT markertypeid, markerTypeName FROM ") + markerTypesTable() +
                              QStringLiteral(" WHERE markerTypeName LIKE ? ESCAPE '!'");
    // A row that cannot be read is no missing type: the type would be filtered by no key or
    // inserted again.
    if (!dbConnection.executePreparedSelectQueryModel(statement, {escapeLike(typeName, dbConnection)}, model, error) ||
        !DatabaseConn::fetchAllRows(model, error)) {
        failRead(error);
        return -1;
    }
    for (int row = 0; row < model.rowCount(); ++row) {
        const QSqlRecord record = model.record(row);
        if (record.value(1).toString() == typeName)
            return record.value(0).toInt();
    }
    return -1;
}

QString EditableSQLQueryModel::orderKey() const
{
    switch (sortColumn) {
    case 0:
        return QStringLiteral("m.markerid ");
    case 1:
        return isMarwelLayout ? QStringLiteral("m.rating ") : QStringLiteral("m.visible ");
    case 2:
        if (dbConnection.isMsSql)
            return QStringLiteral("CAST(mt.markerTypeName as Varchar(1000)) ");
        // Firebird keeps the name as a text BLOB, which orders by its storage id, not its text.
        if (dbConnection.isFirebird)
            return QStringLiteral("CAST(mt.markerTypeName AS VARCHAR(1000)) ");
        return QStringLiteral("mt.markerTypeName ");
    case 4:
        return QStringLiteral("m.endTime ");
    case 5:
        if (dbConnection.isMsSql)
            return QStringLiteral("CAST(m.comment as Varchar(1000)) ");
        if (dbConnection.isFirebird)
            return QStringLiteral("LOWER(CAST(m.comment AS VARCHAR(1000))) ");
        return QStringLiteral("m.comment ");
    case 6:
        return QStringLiteral("m.deleted ");
    case 7:
        return QStringLiteral("m.isFromFile ");
    case 3:
    default:
        return QStringLiteral("m.beginTime ");
    }
}

QString EditableSQLQueryModel::loadConditions(QList<QVariant> &values, const std::map<int, QString> &runs) const
{
    QString conditions = QStringLiteral(" m.deleted = 0");
    if (!isMarwelLayout && !deletedMarkersShown)
        conditions += QStringLiteral(" AND m.visible = 1");
    QStringList runConditions{QStringLiteral("m.sessionWorkUpId = ?")};
    values << sessionWorkUpID;
    for (const auto &run : runs) {
        runConditions << QStringLiteral("m.sessionWorkUpId = ?");
        values << run.first;
    }
    return conditions + QStringLiteral(" AND (") + runConditions.join(QStringLiteral(" OR ")) + QLatin1Char(')');
}

bool EditableSQLQueryModel::refresh()
{
    const int failuresBefore = readFailures;
    const std::map<int, QString> runs = getSessionsWorkedUpIDsForCurrentSession();

    // Every row of the runs is read, whatever the filters: they and the order are applied in
    // memory (relist), so that changing them reads nothing again.
    QList<QVariant> values;
    const bool mySql = dbConnection.database.driverName() == QLatin1String("QMYSQL");
    QString comment = QStringLiteral("m.comment, NULL");
    if (dbConnection.isFirebird) {
        // Each text BLOB costs the client a round of calls of its own; comments short enough
        // for a short VARCHAR arrive inside the row, only longer ones as a BLOB (the row's buffer
        // grows with the VARCHAR's length, and most comments are a few words). 255 bytes hold
        // at most 255 characters.
        comment = QStringLiteral("CASE WHEN OCTET_LENGTH(m.comment) <= 255 THEN CAST(m.comment AS VARCHAR(255)) END, "
                                 "CASE WHEN OCTET_LENGTH(m.comment) > 255 THEN m.comment END");
    } else if (mySql) {
        // The comment's sort key in the column's collation, for sorting in memory.
        comment = QStringLiteral("m.comment, WEIGHT_STRING(m.comment)");
    }
    // The type names come from the small type table once, not as a text BLOB in every row; a
    // marker whose type the table does not hold is left out, as the join with it would.
    const QString statement = QStringLiteral("SELECT m.markerid, ") +
                              (isMarwelLayout ? QStringLiteral("m.rating") : QStringLiteral("m.visible")) +
                              QStringLiteral(", m.markertypeid, m.beginTime, m.endTime, ") + comment +
                              QStringLiteral(", m.deleted, m.isFromFile FROM ") + markersTable() +
                              QStringLiteral(" m WHERE") + loadConditions(values, runs);

    beginResetModel();
    loadedRows.clear();
    listedRows.clear();
    listed = false;
    typeRanksRead = false;
    commentRanksRead = false;
    loadedRuns = runs;
    if (readFailures != failuresBefore) {
        // Without every run the list would lack the markers of the runs not read.
        endResetModel();
        return false;
    }

    QSqlQuery query(dbConnection.database);
    bool ok = runForwardOnly(query, statement, values);
    while (ok && query.next()) {
        LoadedRow row;
        const QVariant typeID = query.value(2);
        if (typeID.isNull())
            continue;
        row.cells[0] = query.value(0);
        row.cells[1] = query.value(1);
        row.typeID = typeID.toInt();
        row.cells[3] = query.value(3);
        row.cells[4] = query.value(4);
        row.cells[5] = query.value(5);
        if (mySql) {
            row.commentKey = query.value(6).toByteArray();
        } else if (row.cells[5].isNull()) {
            const QVariant longComment = query.value(6);
            if (!longComment.isNull())
                row.cells[5] = longComment;
        }
        row.cells[6] = query.value(7);
        row.cells[7] = query.value(8);
        row.timesRead = MarkerTimeIndex::parseTime(row.cells[3].toString(), row.begin) &&
                        MarkerTimeIndex::parseTime(row.cells[4].toString(), row.end);
        loadedRows.push_back(std::move(row));
    }
    if (ok && query.lastError().isValid())
        ok = false;
    // The types after the markers: a marker stored meanwhile with a new type finds it.
    QString error = query.lastError().text();
    if (ok) {
        std::map<int, QVariant> typeNames;
        QSqlQuery types(dbConnection.database);
        types.setForwardOnly(true);
        ok = types.exec(QStringLiteral("SELECT markertypeid, markerTypeName FROM ") + markerTypesTable());
        while (ok && types.next())
            typeNames[types.value(0).toInt()] = types.value(1);
        if (!ok || types.lastError().isValid()) {
            ok = false;
            error = types.lastError().text();
        }
        std::size_t kept = 0;
        for (LoadedRow &row : loadedRows) {
            const auto name = typeNames.find(row.typeID);
            if (name == typeNames.end())
                continue;
            row.cells[2] = name->second;
            if (&loadedRows[kept] != &row)
                loadedRows[kept] = std::move(row);
            ++kept;
        }
        loadedRows.resize(kept);
    }
    if (!ok) {
        // An empty list would claim the recording has no markers.
        loadedRows.clear();
        endResetModel();
        failRead(error);
        return false;
    }
    if (mySql && !loadedRows.empty() && !readCommentCollation()) {
        loadedRows.clear();
        endResetModel();
        return false;
    }
    listed = true;

    const QStringList headers{QString(), QString(), tr("Type"), tr("Begin"), tr("End"), tr("Comment"),
                              QStringLiteral("-"), QStringLiteral("-")};
    const QStringList messages{
        QStringLiteral("MarkerColumn"), QStringLiteral("VisibilityColumn"), QStringLiteral("TypeColumn"),
        QStringLiteral("BeginTimeColumn"), QStringLiteral("EndTimeColumn"), QStringLiteral("CommentColumn"),
        QStringLiteral("DeleteColumn"), QStringLiteral("isFromFile Column")};
    for (int column = 0; column < headers.size(); ++column) {
        if (!setHeaderData(column, Qt::Horizontal, headers.at(column), Qt::EditRole)) {
            qCritical().noquote() << QStringLiteral("EditableSQLQueryModel::refresh - setting headerdata for ") +
                                         messages.at(column) + QStringLiteral(" failed.");
            listed = false;
            endResetModel();
            emit sig_closeRecording();
            return false;
        }
    }
    // The model is reset once, with the rows already in their listed order.
    ok = applyListing();
    endResetModel();
    emit layoutChanged();
    return ok;
}

bool EditableSQLQueryModel::readCommentCollation()
{
    // How the server's sort compares two comments' weights: whether the collation pads the
    // shorter text with blanks, the weight of a blank, and how many bytes of the weights it
    // looks at. Asked in the comment column's own collation.
    QSqlQuery probe(dbConnection.database);
    probe.setForwardOnly(true);
    const QString statement =
        QStringLiteral("SELECT WEIGHT_STRING(CONCAT(SUBSTRING(m.comment, 1, 0), ' ')), "
                       "CONCAT(SUBSTRING(m.comment, 1, 0), 'a') = CONCAT(SUBSTRING(m.comment, 1, 0), 'a '), "
                       "@@max_sort_length FROM ") +
        markersTable() + QStringLiteral(" m WHERE m.comment IS NOT NULL LIMIT 1");
    if (!probe.exec(statement) || probe.lastError().isValid()) {
        failRead(probe.lastError().text());
        return false;
    }
    if (probe.next()) {
        commentBlankWeight = probe.value(0).toByteArray();
        commentPadded = probe.value(1).toInt() == 1;
        commentSortBytes = probe.value(2).toInt();
    }
    return true;
}

bool EditableSQLQueryModel::ensureRanks(Rank which)
{
    if (which == Rank::Type ? typeRanksRead : commentRanksRead)
        return true;
    // The engine orders the names and comments by its own collation (case, accents, trailing
    // blanks, the length of the sort key): their positions come from it, by the same key the
    // listing's ORDER BY used. Equal texts share a position.
    QList<QVariant> values;
    QString statement;
    if (which == Rank::Type) {
        statement = QStringLiteral("SELECT mt.markertypeid, DENSE_RANK() OVER (ORDER BY ") + orderKey() +
                    QStringLiteral(") FROM ") +
                    markerTypesTable() + QStringLiteral(" mt");
    } else {
        statement = QStringLiteral("SELECT m.markerid, DENSE_RANK() OVER (ORDER BY ") + orderKey() +
                    QStringLiteral(") FROM ") + markersTable() + QStringLiteral(" m WHERE") +
                    loadConditions(values, loadedRuns);
    }
    QSqlQuery query(dbConnection.database);
    bool ok = runForwardOnly(query, statement, values);
    std::map<int, int> ranks;
    while (ok && query.next())
        ranks[query.value(0).toInt()] = query.value(1).toInt();
    if (!ok || query.lastError().isValid()) {
        failRead(query.lastError().text());
        return false;
    }
    if (which == Rank::Type) {
        typeRanks = std::move(ranks);
        typeRanksRead = true;
    } else {
        commentRanks.assign(loadedRows.size(), 0);
        for (std::size_t i = 0; i < loadedRows.size(); ++i) {
            const auto found = ranks.find(loadedRows[i].cells[0].toInt());
            commentRanks[i] = found == ranks.end() ? 0 : found->second;
        }
        commentRanksRead = true;
    }
    return true;
}

namespace {

// Code point order of two UTF-16 units: units of surrogate pairs stand above the rest of the
// basic plane, as their code points do.
inline int codePointWeight(ushort unit)
{
    if (unit >= 0xD800 && unit < 0xE000)
        return unit + 0x2000;
    if (unit >= 0xE000)
        return unit - 0x800;
    return unit;
}

// Firebird's comparison of two VARCHARs of a binary collation: code point order, the shorter
// text padded with blanks.
int compareBlankPadded(const QString &a, const QString &b)
{
    const int common = std::min(a.size(), b.size());
    const ushort *pa = a.utf16();
    const ushort *pb = b.utf16();
    for (int i = 0; i < common; ++i) {
        if (pa[i] != pb[i])
            return codePointWeight(pa[i]) < codePointWeight(pb[i]) ? -1 : 1;
    }
    const QString &longer = a.size() > b.size() ? a : b;
    const int sign = a.size() > b.size() ? 1 : -1;
    for (int i = common; i < longer.size(); ++i) {
        const int unit = codePointWeight(longer.at(i).unicode());
        if (unit != ' ')
            return unit > ' ' ? sign : -sign;
    }
    return 0;
}

// The server's order of two comment weights (see readCommentCollation): only the first
// `limit` bytes count, and with a padding collation the shorter weight continues with blanks.
int compareWeights(const QByteArray &a, const QByteArray &b, const QByteArray &blank, bool padded, int limit)
{
    const int sizeA = std::min(a.size(), limit);
    const int sizeB = std::min(b.size(), limit);
    const int common = std::min(sizeA, sizeB);
    const int order = std::memcmp(a.constData(), b.constData(), std::size_t(common));
    if (order != 0)
        return order < 0 ? -1 : 1;
    if (sizeA == sizeB)
        return 0;
    const QByteArray &longer = sizeA > sizeB ? a : b;
    const int longerSize = std::max(sizeA, sizeB);
    const int sign = sizeA > sizeB ? 1 : -1;
    if (!padded || blank.isEmpty())
        return sign;
    for (int i = common; i < longerSize; ++i) {
        const uchar pad = uchar(blank.at((i - common) % blank.size()));
        const uchar byte = uchar(longer.at(i));
        if (byte != pad)
            return byte > pad ? sign : -sign;
    }
    return 0;
}

}  // namespace

bool EditableSQLQueryModel::relist()
{
    if (!listed)
        return refresh();
    beginResetModel();
    const bool ok = applyListing();
    endResetModel();
    emit layoutChanged();
    return ok;
}

bool EditableSQLQueryModel::applyListing()
{
    // A lookup that fails leaves the list as a failed listing, never as a filtered one: the
    // plots would take it for "no markers".
    const int failuresBefore = readFailures;
    auto failed = [&] {
        listed = false;
        listedRows.clear();
        return false;
    };
    if (!currentTypes.isEmpty() && currentTypes.first().compare(QStringLiteral("All types"), Qt::CaseInsensitive) == 0) {
        currentTypes.clear();
        for (const auto &type : markerTypes)
            currentTypes << type.first;
    }
    if (!currentTypes.isEmpty() && currentTypes.first().isEmpty())
        currentTypes = QStringList{QStringLiteral("_NOTHING_TO_APPLY_")};
    std::set<int> typeIDs;
    if (!currentTypes.isEmpty()) {
        static const std::map<QString, QString> counterparts{
            {QStringLiteral("Seizure-rhythmic"), QStringLiteral("Tovrane-rhythmic")},
            {QStringLiteral("Seizure-rhythmic +"), QStringLiteral("Tovrane-rhythmic +")},
            {QStringLiteral("Seizure-tachycardia"), QStringLiteral("Tovrane-tachycardia")},
            {QStringLiteral("Seizure-tonic"), QStringLiteral("Tovrane-tonic")}};
        for (const QString &type : currentTypes) {
            typeIDs.insert(getPrimKeyForMarkerTypeString(type));
            const auto counterpart = counterparts.find(type);
            if (counterpart != counterparts.end())
                typeIDs.insert(getPrimKeyForMarkerTypeString(counterpart->second));
        }
    }
    if (readFailures != failuresBefore)
        return failed();
    std::set<int> ratings(ratingFilter.begin(), ratingFilter.end());
    if (ratings.empty())
        ratings.insert(-1);

    std::vector<int> rows;
    rows.reserve(loadedRows.size());
    for (std::size_t i = 0; i < loadedRows.size(); ++i) {
        const LoadedRow &row = loadedRows[i];
        if (!currentTypes.isEmpty() && typeIDs.count(row.typeID) == 0)
            continue;
        if (isMarwelLayout && (row.cells[1].isNull() || ratings.count(row.cells[1].toInt()) == 0))
            continue;
        rows.push_back(int(i));
    }

    // The key of every loaded row for the sort column, the way the listing's ORDER BY compares
    // it; NULL stands before every value (both engines list NULLs first ascending, last
    // descending), equal keys go by ascending marker id.
    const int column = (sortColumn >= 0 && sortColumn <= 7) ? sortColumn : 3;
    const bool descending = sortOrder == 1;
    const std::size_t count = loadedRows.size();
    std::vector<char> nulls(count, 0);
    std::vector<qint64> numbers;
    std::vector<QString> texts;
    bool byText = false;
    bool byWeight = false;
    const int weightBytes = commentSortBytes > 0 ? commentSortBytes : INT_MAX;
    if (column == 2) {
        if (!ensureRanks(Rank::Type))
            return failed();
        numbers.resize(count);
        for (int i : rows) {
            const auto found = typeRanks.find(loadedRows[std::size_t(i)].typeID);
            numbers[std::size_t(i)] = found == typeRanks.end() ? 0 : found->second;
        }
    } else if (column == 5 && dbConnection.isFirebird) {
        // LOWER(CAST(comment AS VARCHAR)) in a binary collation: lower case, then code points.
        texts.resize(count);
        byText = true;
        for (int i : rows) {
            const QVariant &cell = loadedRows[std::size_t(i)].cells[5];
            nulls[std::size_t(i)] = cell.isNull();
            texts[std::size_t(i)] = cell.toString().toLower();
        }
    } else if (column == 5 && dbConnection.database.driverName() == QLatin1String("QMYSQL")) {
        byWeight = true;
        for (int i : rows)
            nulls[std::size_t(i)] = loadedRows[std::size_t(i)].cells[5].isNull();
    } else if (column == 5) {
        if (!ensureRanks(Rank::Comment))
            return failed();
        numbers.resize(count);
        for (int i : rows) {
            nulls[std::size_t(i)] = loadedRows[std::size_t(i)].cells[5].isNull();
            numbers[std::size_t(i)] = commentRanks[std::size_t(i)];
        }
    } else if (column == 3 || column == 4) {
        // The stored time texts hold digits and separators at fixed places: their binary order
        // is the collation's order.
        texts.resize(count);
        byText = true;
        for (int i : rows) {
            const QVariant &cell = loadedRows[std::size_t(i)].cells[column];
            nulls[std::size_t(i)] = cell.isNull();
            texts[std::size_t(i)] = cell.toString();
        }
    } else {
        numbers.resize(count);
        for (int i : rows) {
            const QVariant &cell = loadedRows[std::size_t(i)].cells[column];
            nulls[std::size_t(i)] = cell.isNull();
            numbers[std::size_t(i)] = cell.toLongLong();
        }
    }
    std::vector<int> ids(count);
    for (int i : rows)
        ids[std::size_t(i)] = loadedRows[std::size_t(i)].cells[0].toInt();

    std::sort(rows.begin(), rows.end(), [&](int a, int b) {
        const std::size_t ia = std::size_t(a);
        const std::size_t ib = std::size_t(b);
        int order = 0;
        if (nulls[ia] || nulls[ib])
            order = nulls[ia] == nulls[ib] ? 0 : (nulls[ia] ? -1 : 1);
        else if (byWeight)
            order = compareWeights(loadedRows[ia].commentKey, loadedRows[ib].commentKey, commentBlankWeight,
                                   commentPadded, weightBytes);
        else if (byText)
            order = column == 5 ? compareBlankPadded(texts[ia], texts[ib]) : texts[ia].compare(texts[ib]);
        else
            order = numbers[ia] < numbers[ib] ? -1 : (numbers[ia] > numbers[ib] ? 1 : 0);
        if (order != 0)
            return descending ? order > 0 : order < 0;
        return ids[ia] < ids[ib];
    });

    listedRows = std::move(rows);
    return true;
}

bool EditableSQLQueryModel::rowTimes(int row, std::int64_t &begin, std::int64_t &end) const
{
    if (row < 0 || std::size_t(row) >= listedRows.size())
        return false;
    const LoadedRow &loaded = loadedRows[std::size_t(listedRows[std::size_t(row)])];
    begin = loaded.begin;
    end = loaded.end;
    return loaded.timesRead;
}

int EditableSQLQueryModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(listedRows.size());
}

int EditableSQLQueryModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() || !listed ? 0 : 8;
}

bool EditableSQLQueryModel::canFetchMore(const QModelIndex &) const
{
    return false;
}

void EditableSQLQueryModel::fetchMore(const QModelIndex &) {}

QVariant EditableSQLQueryModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole) || index.column() < 0 ||
        index.column() >= 8 || index.row() < 0 || std::size_t(index.row()) >= listedRows.size())
        return QVariant();
    return loadedRows[std::size_t(listedRows[std::size_t(index.row())])].cells[index.column()];
}

// --- editing --------------------------------------------------------------------------------

Qt::ItemFlags EditableSQLQueryModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags result = QSqlQueryModel::flags(index);
    if (!index.isValid())
        return result;
    const int column = index.column();
    const bool fromFile = data(this->index(index.row(), 7)).toInt() != 0;
    if (column == 1 || (column >= 3 && column <= 6))
        return fromFile ? (Qt::ItemIsSelectable | Qt::ItemIsEnabled)
                        : (Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled);
    if (column == 2 || column == 7)
        return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    return result;
}

bool EditableSQLQueryModel::setData(const QModelIndex &index, const QVariant &value, int)
{
    if (!index.isValid() || index.column() == 0)
        return false;
    const int markerID = data(this->index(index.row(), 0)).toInt();
    const QString text = value.toString();
    bool result = false;
    bool written = true;
    markerGone = false;
    switch (index.column()) {
    case 1: result = setVisible(markerID, text); break;
    case 2: result = setType(markerID, text); break;
    case 3: result = setBegin(markerID, text); break;
    case 4: result = setEnd(markerID, text); break;
    case 5: result = setComment(markerID, text); break;
    case 6: result = setDeleted(markerID, text); break;
    default: written = false; break;
    }
    // A marker deleted at another workstation meanwhile was not changed: no stamp for it.
    if (written && !markerGone)
        updateLastResultTimeStamp(boost::posix_time::second_clock::local_time());
    refresh();
    emit dataChanged(index, index);
    emit sig_requestMarkerUpdateForPlot();
    if (markerGone)
        emit sig_editOfDeletedMarkerNotStored();
    return result;
}

bool EditableSQLQueryModel::writeColumn(int markerID, const QString &column, const QVariant &value)
{
    QString error;
    if (!dbConnection.executeUpdateQuery(markersTable(), {column}, {value},
                                         QStringLiteral("WHERE markerid = ?"), error, {markerID})) {
        failWrite(error);
        return false;
    }
    return true;
}

// When another program changed the row and committed while the update waited for it (the
// embedded engine's update conflict), a work of its own runs once more: a new transaction sees
// that change and the statement decides again on the row as it is now. Inside an open work the
// work's earlier writes would go with the rollback, so there the refusal stays a failure.
bool EditableSQLQueryModel::updateAlone(const QString &table, const QString &column, const QVariant &value,
                                        const QString &where, const QVariant &key, int *matched)
{
    const bool ownWork = transactionDepth == 0;
    for (int attempt = 0;; ++attempt) {
        if (!beginWork())
            return false;
        QString error;
        if (dbConnection.executeUpdateQuery(table, {column}, {value}, where, error, {key}, matched))
            return commitWork();
        if (attempt > 0 || !ownWork || !isFirebirdUpdateConflict(dbConnection, error)) {
            failWrite(error);
            rollbackWork();
            return false;
        }
        rollbackWork();
    }
}

// The page or the list this edit was made in may be older than another workstation's deletion of
// the marker (its row removed, or marked deleted in a plot there): such a marker matches no row,
// so that the edit is not written into a marker nobody sees any more.
bool EditableSQLQueryModel::writeLiveMarker(int markerID, const QString &column, const QVariant &value)
{
    markerGone = false;
    int matched = 0;
    if (!updateAlone(markersTable(), column, value, QStringLiteral("WHERE markerid = ? AND deleted = 0"), markerID,
                     &matched))
        return false;
    if (matched > 0)
        return true;
    qWarning().noquote() << QStringLiteral("EditableSQLQueryModel - marker %1 is no longer in the database; the edit "
                                           "was not stored.")
                                .arg(markerID);
    markerGone = true;
    return false;
}

bool EditableSQLQueryModel::setBegin(int markerID, const QString &value)
{
    return writeLiveMarker(markerID, QStringLiteral("beginTime"), value);
}

bool EditableSQLQueryModel::setEnd(int markerID, const QString &value)
{
    return writeLiveMarker(markerID, QStringLiteral("endTime"), value);
}

bool EditableSQLQueryModel::setComment(int markerID, const QString &value)
{
    return writeLiveMarker(markerID, QStringLiteral("comment"), value);
}

bool EditableSQLQueryModel::setDeleted(int markerID, const QString &value)
{
    return updateAlone(markersTable(), QStringLiteral("deleted"), value, QStringLiteral("WHERE markerid = ?"), markerID);
}

bool EditableSQLQueryModel::setType(int markerID, const QString &value)
{
    markerGone = false;
    if (!beginWork())
        return false;
    const int typeID = checkMarkerTypeTable(value);
    if (typeID == -1) {
        // A marker never points at a type that is not stored.
        rollbackWork();
        return false;
    }
    QString name = value;
    name.remove(QLatin1Char('*'));
    auto type = markerTypes.find(name);
    if (type == markerTypes.end())
        type = markerTypes.emplace(name, s_markerType()).first;
    auto write = [&](const QString &column, const QVariant &columnValue) {
        if (writeLiveMarker(markerID, column, columnValue))
            return true;
        // Nothing of a marker deleted meanwhile is written; that is no failure of the work.
        if (!markerGone)
            rollbackWork();
        else if (!commitWork())
            markerGone = false;
        return false;
    };
    if (type->second.selectionType.compare(QStringLiteral("allChannels"), Qt::CaseInsensitive) == 0 &&
        !write(QStringLiteral("channelInfo"), QString()))
        return false;
    if (!write(QStringLiteral("markertypeid"), QString::number(typeID)))
        return false;
    return commitWork();
}

bool EditableSQLQueryModel::setVisible(int markerID, const QString &value)
{
    if (!beginWork())
        return false;
    QString error;
    if (!writeColumn(markerID, QStringLiteral("visible"), value) ||
        !dbConnection.executeUpdateQuery(QStringLiteral("KalvoMarkers"), {QStringLiteral("isEnabled")}, {value},
                                         QStringLiteral("WHERE markerID = ?"), error, {markerID})) {
        if (!error.isEmpty())
            failWrite(error);
        rollbackWork();
        return false;
    }
    QSqlQueryModel spike;
    // A spike that cannot be read is no missing spike: its cluster would stay as it was.
    if (!dbConnection.executePreparedSelectQueryModel(
            QStringLiteral("SELECT clusterID, sessionWorkUpID FROM KalvoMarkers WHERE markerID = ?"), {markerID},
            spike, error) ||
        !DatabaseConn::fetchAllRows(spike, error)) {
        failRead(error);
        rollbackWork();
        return false;
    }
    if (spike.rowCount() == 0)
        return commitWork();
    const QVariant clusterID = spike.record(0).value(0);
    const int spikeRun = spike.record(0).value(1).toInt();
    const QString opposite = value.toInt() == 0 ? QStringLiteral("1") : QStringLiteral("0");
    QSqlQueryModel others;
    // A spike of the cluster that cannot be read may be one in the other state: the cluster would
    // follow this marker alone.
    if (!dbConnection.executePreparedSelectQueryModel(
            QStringLiteral("SELECT kalvoResultID FROM KalvoMarkers WHERE clusterID = ? AND isEnabled = ?"),
            {clusterID, opposite}, others, error) ||
        !DatabaseConn::fetchAllRows(others, error)) {
        failRead(error);
        rollbackWork();
        return false;
    }
    if (others.rowCount() == 0 &&
        !dbConnection.executeUpdateQuery(QStringLiteral("KalvoClusters"), {QStringLiteral("isEnabled")}, {value},
                                         QStringLiteral("WHERE clusterID = ?"), error, {clusterID})) {
        failWrite(error);
        rollbackWork();
        return false;
    }
    if (!dbConnection.executeUpdateQuery(runsTable(), {QStringLiteral("lastResultTimeStamp")}, {nowText()},
                                         QStringLiteral("WHERE sessionWorkUpID = ?"), error, {spikeRun})) {
        failWrite(error);
        rollbackWork();
        return false;
    }
    return commitWork();
}

int EditableSQLQueryModel::checkMarkerTypeTable(QString typeName)
{
    typeName.remove(QLatin1Char('*'));
    const int id = getPrimKeyForMarkerTypeString(typeName);
    if (id != -1)
        return id;

    // The settings name the type's colour and selection type. A type that several groups
    // configure takes the values of the group read last (as the type catalogue does); a type
    // that no group configures is stored black, without a selection type, so that a marker of
    // a new type can still be kept.
    QString color = QStringLiteral("0,0,0");
    QString selectionType;
    {
        EncryptedJsonSettings settings(userConfigFilePath(viewerConfigName));
        for (const QString &group : settings.childKeys(QStringLiteral("MarkerTypes"))) {
            const QString base = QStringLiteral("MarkerTypes/") + group + QLatin1Char('/') + typeName;
            if (!settings.contains(base + QStringLiteral("/Color")))
                continue;
            color = settings.value(base + QStringLiteral("/Color")).toString();
            selectionType = settings.value(base + QStringLiteral("/SelectionType")).toString();
        }
    }
    const bool isDefault =
        typeName.compare(QStringLiteral("Undefined"), Qt::CaseInsensitive) == 0 ||
        (isMarwelLayout && typeName.compare(QStringLiteral("User seizure marker"), Qt::CaseInsensitive) == 0);

    if (!beginWork())
        return -1;
    int newId = -1;
    QString error;
    if (!dbConnection.executeInsertQuery(markerTypesTable(), true, QStringLiteral("markertypeid"),
                                         {QStringLiteral("markerTypeName"), QStringLiteral("isDefaultUndefined"),
                                          QStringLiteral("color"), QStringLiteral("selectionType")},
                                         {typeName, isDefault ? 1 : 0, color, selectionType}, newId, error) ||
        newId <= 0) {
        failWrite(error.isEmpty() ? QStringLiteral("no id returned for the new marker type") : error);
        rollbackWork();
        return -1;
    }
    if (!commitWork())
        return -1;
    return newId;
}

void EditableSQLQueryModel::updateLastResultTimeStamp(const boost::posix_time::ptime &time)
{
    if (!dbConnection.isOpen)
        return;
    updateAlone(runsTable(), QStringLiteral("lastResultTimeStamp"), timeText(time),
                QStringLiteral("WHERE sessionWorkUpID = ?"), sessionWorkUpID);
}

// --- storing markers ------------------------------------------------------------------------

void EditableSQLQueryModel::insertMarker(std::map<int, s_marker> markers, int &insertedMarkerID)
{
    insertedMarkerID = -1;
    if (!beginWork())
        return;
    bool changed = false;
    bool gone = false;
    int newID = -1;
    for (const auto &entry : markers) {
        const s_marker &marker = entry.second;
        if (entry.first == NewMarkerKey) {
            if (marker.beginTime.is_not_a_date_time() || marker.endTime.is_not_a_date_time()) {
                qCritical().noquote() << "EditableSQLQueryModel::insertMarker: begin or end time are not a date time.";
                rollbackWork();
                emit sig_closeRecording();
                return;
            }
            const int typeID = checkMarkerTypeTable(marker.markerType);
            if (typeID == -1) {
                rollbackWork();
                return;
            }
            QStringList columns{QStringLiteral("markertypeid"), QStringLiteral("beginTime"),
                                QStringLiteral("endTime"), QStringLiteral("comment"),
                                QStringLiteral("visible"), QStringLiteral("deleted"),
                                QStringLiteral("channelInfo"), QStringLiteral("montageid"),
                                QStringLiteral("creationtimeStamp"), QStringLiteral("sessionWorkUpId"),
                                QStringLiteral("isFromFile")};
            QList<QVariant> values{typeID, timeText(marker.beginTime), timeText(marker.endTime),
                                   marker.comment, marker.visible ? 1 : 0, marker.deleted ? 1 : 0,
                                   marker.channelInfo, marker.montageId, nowText(), sessionWorkUpID, 0};
            if (isMarwelLayout) {
                columns << QStringLiteral("rating");
                values << int(Locked);
            }
            QString error;
            // Another workstation may have deleted the work-up meanwhile: a marker stored for it
            // would be listed by no view.
            QSqlQueryModel runRow;
            if (!dbConnection.executePreparedSelectQueryModel(
                    QStringLiteral("SELECT sessionWorkUpID FROM ") + runsTable() +
                        QStringLiteral(" WHERE sessionWorkUpID = ?"),
                    {sessionWorkUpID}, runRow, error)) {
                failRead(error);
                rollbackWork();
                return;
            }
            if (runRow.rowCount() == 0) {
                failWrite(QStringLiteral("The work-up of the marker is no longer in the database; the marker was "
                                         "not stored."));
                rollbackWork();
                return;
            }
            if (!dbConnection.executeInsertQuery(markersTable(), true, QStringLiteral("markerid"), columns,
                                                 values, newID, error)) {
                failWrite(error);
                rollbackWork();
                return;
            }
            changed = true;
            updateLastResultTimeStamp(boost::posix_time::second_clock::local_time());
            continue;
        }

        int row = -1;
        for (int r = 0; r < rowCount(); ++r) {
            if (data(index(r, 0)).toInt() == entry.first) {
                row = r;
                break;
            }
        }
        if (row == -1) {
            // Filtered out, in the recycle bin or unknown: the stored marker stays as it is.
            updateLastResultTimeStamp(boost::posix_time::second_clock::local_time());
            continue;
        }
        const int markerID = entry.first;
        bool ok = true;
        // A change is stamped as a cell edit is: the other viewers reload on the stamp.
        bool edited = false;
        if (data(index(row, 2)).toString().compare(marker.markerType, Qt::CaseInsensitive) != 0) {
            ok = ok && setType(markerID, marker.markerType);
            edited = true;
        }
        auto storedTime = [&](int column) {
            try {
                return boost::posix_time::time_from_string(data(index(row, column)).toString().toStdString());
            } catch (...) {
                return boost::posix_time::ptime();
            }
        };
        if (ok && !marker.beginTime.is_not_a_date_time() && marker.beginTime != storedTime(3)) {
            ok = setBegin(markerID, timeText(marker.beginTime));
            edited = true;
        }
        if (ok && !marker.endTime.is_not_a_date_time() && marker.endTime != storedTime(4)) {
            ok = setEnd(markerID, timeText(marker.endTime));
            edited = true;
        }
        if (ok && data(index(row, 5)).toString() != marker.comment) {
            ok = setComment(markerID, marker.comment);
            edited = true;
        }
        if (!ok && markerGone) {
            // Deleted at another workstation since the page showed it: nothing of it was written,
            // and no stamp is set for it.
            gone = true;
            continue;
        }
        if (!ok) {
            qCritical().noquote() << "EditableSQLQueryModel::insertMarker - setData to model failed. Change not applied.";
            rollbackWork();
            emit sig_closeRecording();
            return;
        }
        QSqlQueryModel channels;
        QString error;
        // A marker that cannot be read is no missing marker: its new channels would be dropped.
        if (!dbConnection.executePreparedSelectQueryModel(
                QStringLiteral("SELECT channelInfo FROM ") + markersTable() +
                    QStringLiteral(" WHERE markerid = ? AND deleted = 0"),
                {markerID}, channels, error) ||
            !DatabaseConn::fetchAllRows(channels, error)) {
            failRead(error);
            rollbackWork();
            return;
        }
        if (channels.rowCount() > 0 && channels.record(0).value(0).toString() != marker.channelInfo) {
            if (!writeColumn(markerID, QStringLiteral("channelInfo"), marker.channelInfo)) {
                rollbackWork();
                return;
            }
            edited = true;
        }
        if (edited)
            updateLastResultTimeStamp(boost::posix_time::second_clock::local_time());
        changed = true;
    }
    if (!commitWork())
        return;
    if (newID != -1)
        insertedMarkerID = newID;
    if (changed || gone) {
        refresh();
        emit sig_requestMarkerUpdateForPlot();
    }
    if (gone)
        emit sig_editOfDeletedMarkerNotStored();
}

void EditableSQLQueryModel::insertPatientMarkers(std::vector<s_marker> markers)
{
    if (!beginWork())
        return;
    QSqlQueryModel old;
    QString error;
    if (!dbConnection.executePreparedSelectQueryModel(
            QStringLiteral("SELECT markerid FROM ") + markersTable() +
                QStringLiteral(" WHERE sessionWorkUpId = ? AND isFromFile = 1"),
            {sessionWorkUpID}, old, error) ||
        !DatabaseConn::fetchAllRows(old, error)) {
        // A read that ends early would leave the file markers after it stored beside the new ones.
        rollbackWork();
        failRead(error);
        return;
    }
    for (int first = 0; first < old.rowCount(); first += kIdsPerStatement) {
        QList<QVariant> ids;
        for (int row = first; row < std::min(old.rowCount(), first + kIdsPerStatement); ++row)
            ids << old.record(row).value(0);
        QSqlQuery query(dbConnection.database);
        if (!dbConnection.executePreparedDeleteQuery(QStringLiteral("DELETE FROM ") + markersTable() +
                                                         QStringLiteral(" WHERE markerid IN (") +
                                                         placeholders(ids.size()) + QLatin1Char(')'),
                                                     ids, query, error)) {
            rollbackWork();
            failRead(error);
            return;
        }
    }

    QStringList columns{QStringLiteral("markertypeid"), QStringLiteral("beginTime"), QStringLiteral("endTime"),
                        QStringLiteral("comment"), QStringLiteral("visible"), QStringLiteral("deleted"),
                        QStringLiteral("channelInfo"), QStringLiteral("montageid"),
                        QStringLiteral("creationtimeStamp"), QStringLiteral("sessionWorkUpId"),
                        QStringLiteral("isFromFile")};
    if (isMarwelLayout)
        columns << QStringLiteral("rating");
    const QString created = nowText();
    auto fail = [&](const QString &message) {
        qCritical().noquote() << message;
        rollbackWork();
        emit sig_closeRecording();
    };
    auto rowValues = [&](const s_marker &marker, int typeID, bool firebird, QList<QVariant> &values) {
        const bool video = firebird && marker.markerType.compare(QStringLiteral("DVideo"), Qt::CaseInsensitive) == 0;
        values << typeID << timeText(marker.beginTime)
               << timeText(video ? marker.beginTime : marker.endTime) << withoutNul(marker.comment)
               << (marker.visible ? 1 : 0) << (marker.deleted ? 1 : 0) << withoutNul(marker.channelInfo)
               << marker.montageId << created << sessionWorkUpID << 1;
        if (isMarwelLayout)
            values << int(Locked);
    };

    const QString head = QStringLiteral("INSERT INTO ") + markersTable() + QStringLiteral(" (") +
                         columns.join(QStringLiteral(", ")) + QStringLiteral(") VALUES ");
    const QString rowMarks = QLatin1Char('(') + placeholders(columns.size()) + QLatin1Char(')');
    // Firebird knows no multi-row VALUES: there one prepared single-row insert runs per marker,
    // inside the same transaction.
    const bool firebird = dbConnection.isFirebird;
    // SQL Server takes at most 2100 values in one request: twelve columns a row (the rating of
    // the Marwel layout) allow 175 rows.
    const int perStatement = firebird ? 1 : std::min(kRowsPerInsert, kMaxValuesPerStatement / int(columns.size()));
    std::map<QString, int> typeIDs;
    for (size_t first = 0; first < markers.size(); first += perStatement) {
        const size_t end = std::min(markers.size(), first + perStatement);
        QList<QVariant> values;
        for (size_t i = first; i < end; ++i) {
            const s_marker &marker = markers[i];
            if (marker.beginTime.is_not_a_date_time() || marker.endTime.is_not_a_date_time()) {
                fail(QStringLiteral("EditableSQLQueryModel::insertMarker: begin or end time are not a date time."));
                return;
            }
            auto known = typeIDs.find(marker.markerType);
            if (known == typeIDs.end())
                known = typeIDs.emplace(marker.markerType, checkMarkerTypeTable(marker.markerType)).first;
            if (known->second == -1) {
                rollbackWork();
                return;
            }
            rowValues(marker, known->second, firebird, values);
        }
        QStringList rows;
        for (size_t i = first; i < end; ++i)
            rows << rowMarks;
        QSqlQuery query(dbConnection.database);
        if (!query.prepare(head + rows.join(QStringLiteral(", ")))) {
            fail(QStringLiteral("EditableSQLQueryModel::insertMarker: unable to prepare insert query."));
            return;
        }
        for (const QVariant &value : values)
            query.addBindValue(value);
        if (!query.exec()) {
            fail(QStringLiteral("Query failed. - DB Error: ") + query.lastError().text());
            return;
        }
    }
    if (!markers.empty())
        updateLastResultTimeStamp(boost::posix_time::second_clock::local_time());
    if (!commitWork())
        return;
    refresh();
    emit sig_requestMarkerUpdateForPlot();
}

void EditableSQLQueryModel::applyMarkerRating(QList<s_marker> markers)
{
    if (!isMarwelLayout) {
        qWarning().noquote() << "EditableSQLQueryModel::applyMarkerRating - Calling this function from a non-Marwel "
                                "application is not supported.";
        return;
    }
    if (markers.isEmpty())
        return;
    if (!beginWork())
        return;
    // Comments go in as bound values: they are stored as written, apostrophes included.
    for (int first = 0; first < markers.size(); first += kIdsPerStatement) {
        const int end = std::min<int>(markers.size(), first + kIdsPerStatement);
        QString ratingCase = QStringLiteral("CASE markerid");
        QString commentCase = QStringLiteral("CASE markerid");
        QList<QVariant> ratingValues, commentValues, ids;
        for (int i = first; i < end; ++i) {
            ratingCase += QStringLiteral(" WHEN ? THEN ?");
            commentCase += QStringLiteral(" WHEN ? THEN ?");
            ratingValues << markers[i].markerId << markers[i].rating;
            commentValues << markers[i].markerId << markers[i].comment;
            ids << markers[i].markerId;
        }
        ratingCase += QStringLiteral(" ELSE rating END");
        commentCase += QStringLiteral(" ELSE comment END");
        QSqlQuery query(dbConnection.database);
        bool ok = query.prepare(QStringLiteral("UPDATE marwel_markers SET rating = ") + ratingCase +
                                QStringLiteral(", comment = ") + commentCase +
                                QStringLiteral(" WHERE markerid IN (") + placeholders(ids.size()) +
                                QLatin1Char(')'));
        if (ok) {
            for (const QVariant &v : ratingValues + commentValues + ids)
                query.addBindValue(v);
            ok = query.exec();
        }
        if (!ok) {
            failWrite(query.lastError().text());
            rollbackWork();
            return;
        }
    }
    updateLastResultTimeStamp(boost::posix_time::second_clock::local_time());
    commitWork();
}

bool EditableSQLQueryModel::insertEEGImageSeries(s_EEGImageSeries series)
{
    if (!isMarwelLayout) {
        qWarning().noquote() << "EditableSQLQueryModel::insertEEGImageSeries - Calling this function from a "
                                "non-Marwel application is not supported.";
        return false;
    }
    if (!beginWork())
        return false;
    QString error;
    int infoID = -1;
    if (!dbConnection.executeInsertQuery(
            QStringLiteral("marwel_EEGImageInfos"), true, QStringLiteral("eegImageInfoID"),
            {QStringLiteral("markerID"), QStringLiteral("filterNotch"), QStringLiteral("filterHP"),
             QStringLiteral("filterLP"), QStringLiteral("montageName"), QStringLiteral("xEEGResolution"),
             QStringLiteral("yEEGResolution")},
            {series.markerID, series.filterNotch, series.filterHP, series.filterLP, series.montageName,
             series.xEEGResolution, series.yEEGResolution},
            infoID, error)) {
        rollbackWork();
        failWrite(error);
        return false;
    }
    for (const auto &image : series.images) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (image.second.isNull() || !image.second.save(&buffer, "JPG", 100) || bytes.isEmpty()) {
            // No empty picture in the report: the series is stored whole or not at all.
            rollbackWork();
            qCritical().noquote() << QStringLiteral("EditableSQLQueryModel::insertEEGImageSeries - picture %1 could "
                                                    "not be encoded as JPEG; the series was not stored.")
                                         .arg(image.first);
            return false;
        }
        int unused = -1;
        if (!dbConnection.executeInsertQuery(QStringLiteral("marwel_EEGImages"), false, QStringLiteral("imageID"),
                                             {QStringLiteral("eegImageInfoID"), QStringLiteral("orderIdx"),
                                              QStringLiteral("image")},
                                             {infoID, image.first, bytes}, unused, error)) {
            rollbackWork();
            failWrite(error);
            return false;
        }
    }
    return commitWork();
}

void EditableSQLQueryModel::deleteEEGImageSeries(const int markerID)
{
    if (!isMarwelLayout) {
        qWarning().noquote() << "EditableSQLQueryModel::deleteEEGImageSeries - Calling this function from a "
                                "non-Marwel application is not supported.";
        return;
    }
    const int infoID = reportImageInfoID(markerID);
    if (infoID == -1)
        return;
    if (!beginWork())
        return;
    QString error;
    for (const QString &statement : {QStringLiteral("DELETE FROM marwel_EEGImages WHERE eegImageInfoID = ?"),
                                     QStringLiteral("DELETE FROM marwel_EEGImageInfos WHERE eegImageInfoID = ?")}) {
        QSqlQuery query(dbConnection.database);
        if (!dbConnection.executePreparedDeleteQuery(statement, {infoID}, query, error)) {
            rollbackWork();
            failRead(error);
            return;
        }
    }
    commitWork();
}

bool EditableSQLQueryModel::isMarkerAddedToReport(int markerID)
{
    return reportImageInfoID(markerID) != -1;
}

int EditableSQLQueryModel::reportImageInfoID(int markerID)
{
    QSqlQueryModel model;
    QString error;
    // A series that cannot be read is no missing series: the marker would count as not in the report.
    if (!dbConnection.executePreparedSelectQueryModel(
            QStringLiteral("SELECT eegImageInfoID FROM marwel_EEGImageInfos WHERE markerID = ?"), {markerID}, model,
            error) ||
        !DatabaseConn::fetchAllRows(model, error)) {
        failRead(error);
        return -1;
    }
    return model.rowCount() > 0 ? model.record(0).value(0).toInt() : -1;
}

void EditableSQLQueryModel::updateSelectionTimeMeasurementForMarker(const int markerID, float seconds)
{
    if (!isMarwelLayout || !dbConnection.isOpen)
        return;
    QSqlQueryModel model;
    QString error;
    if (!dbConnection.executePreparedSelectQueryModel(
            QStringLiteral("SELECT selectionTimeDuration FROM marwel_markers WHERE markerid = ?"), {markerID}, model,
            error)) {
        failRead(error);
        return;
    }
    const double old = model.rowCount() > 0 ? model.record(0).value(0).toDouble() : 0.0;
    double sum = old + double(seconds);
    if (old > double(FLT_MAX - seconds))
        sum = double(FLT_MAX);
    if (!beginWork())
        return;
    if (!dbConnection.executeUpdateQuery(QStringLiteral("marwel_markers"), {QStringLiteral("selectionTimeDuration")},
                                         {sum}, QStringLiteral("WHERE markerid = ?"), error, {markerID})) {
        failWrite(error);
        rollbackWork();
        return;
    }
    commitWork();
}
