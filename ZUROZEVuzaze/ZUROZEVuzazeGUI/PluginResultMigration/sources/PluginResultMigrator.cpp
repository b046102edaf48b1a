/*
 * Reads and writes the session's run rows, markers and spike tables through one connection member,
 * which init() has to open before the other steps can query; the caller fills in connectionArgs
 * and sessionID first. doMigration() checks the version, finds or creates the backup type, looks
 * up the viewer's run row, loads the old markers with their new ids and hands them to
 * storeResultMarkers(). It only copies: the old rows go when deleteResults() is called, which
 * reads the run row afresh. Lookups report "not found" as -1, separately from their bool result,
 * so true alone does not mean that a row exists.
 */
#include "PluginResultMigrator.h"

#include "EncryptedJsonSettings.h"
#include "FirebirdBracket.h"
#include "SettingsPaths.h"
#include "SqlIdentifier.h"

#include <QDateTime>
#include <QLatin1String>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QStringList>
#include <QtDebug>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <map>
#include <tuple>

namespace {

const char kSpikePluginName[] = "Gorvane";
// Type of the markers read from the old run row. The copies carry the backup type instead, named
// kDefaultBackupType unless setBackupMarkerType() gave a name.
const char kSpikeMarkerType[] = "Spike-Kalvo";
const char kDefaultBackupType[] = "Spike-Kalvo-Backup";
// Names the configuration file in which createMarkerType() sets the defaults for a newly created
// type.
const char kViewerSettingsName[] = "ORVViewer_V2_1";
// Snippet identifiers per delete statement.
const int kIdsPerStatement = 256;
// Markers per multi-row insert: SQL Server takes at most 2100 values in one request, and a
// marker binds 11 (190 markers bind 2090). One rule on every engine.
const int kMarkersPerInsert = 2100 / 11;

// Column order of the marker insert. markerValues() lists its values in this same order, and
// insertMarkers() writes one placeholder per column. A further column therefore also touches those
// two, the divisor behind kMarkersPerInsert, MarkerKey with keyOf(), and the two SELECTs that fill
// a marker.
const QStringList &markerColumns()
{
    static const QStringList columns{
        QStringLiteral("markertypeid"), QStringLiteral("beginTime"),   QStringLiteral("endTime"),
        QStringLiteral("comment"),      QStringLiteral("visible"),     QStringLiteral("deleted"),
        QStringLiteral("channelInfo"),  QStringLiteral("montageid"),   QStringLiteral("creationtimeStamp"),
        QStringLiteral("sessionWorkUpId"), QStringLiteral("isFromFile")};
    return columns;
}

// These values are bound by position, so their order is the only link to the column names.
// Swapping two integers such as visible and deleted would raise no error and store each in the
// other's column.
QList<QVariant> markerValues(const PluginResultMigrator::s_markerToBeMigrated &m)
{
    return {m.markerTypeID, m.beginTime, m.endTime, m.comment, m.visible, m.deleted, m.channelInfo, m.montageID,
            m.creationTimeStamp, m.sessionWorkUpID, m.isFromFile};
}

// Everything a migrated marker carries; two markers with the same key are the same marker.
using MarkerKey = std::tuple<int, int, int, QString, QString, QString, int, int, QString, QString, int>;

// The order differs from the insert order, which does not matter because both sides of the
// comparison in withoutAlreadyMigrated() get their key here. A field left out of the key would let
// a stored copy stand in for a different marker, which would then not be copied.
MarkerKey keyOf(const PluginResultMigrator::s_markerToBeMigrated &m)
{
    return MarkerKey(m.markerTypeID, m.montageID, m.sessionWorkUpID, m.beginTime, m.endTime, m.comment, m.visible,
                     m.deleted, m.channelInfo, m.creationTimeStamp, m.isFromFile);
}

// Removes zero characters from a text. storeResultMarkers() applies it before the comparison with
// stored copies, not just before writing, so that both sides are in the same form.
QString withoutNul(QString text)
{
    return text.remove(QChar(0));
}

QString timeStampText(const boost::posix_time::ptime &time)
{
    const boost::gregorian::date d = time.date();
    const boost::posix_time::time_duration t = time.time_of_day();
    QString text = QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d", static_cast<int>(d.year()),
                                     static_cast<int>(d.month()), static_cast<int>(d.day()), static_cast<int>(t.hours()),
                                     static_cast<int>(t.minutes()), static_cast<int>(t.seconds()));
    // Counted in ticks of the library's resolution, not in a fixed unit, hence the division by
    // ticks_per_second() below.
    const qint64 fraction = t.fractional_seconds();
    if (fraction != 0) {
        // Multiplied before dividing, since the integer division would otherwise give 0. With a
        // million ticks per second, 250999 ticks become 250999000 / 1000000 = 250 and the text
        // ends in ".250"; the remainder is cut off, not rounded.
        const qint64 milli = fraction * 1000 / boost::posix_time::time_duration::ticks_per_second();
        text += QString::asprintf(".%03lld", static_cast<long long>(milli));
    }
    return text;
}

// Whether a run row's plug-in version wrote results that the current plug-in cannot read. A run
// row without a version counts as old: the user is asked what becomes of its results (nothing
// is deleted without that choice).
bool isOldVersion(const QString &version)
{
    // An empty version splits into one empty part, whose toInt() is 0, so it comes out as old; a
    // first part that is not a number does the same.
    const QStringList parts = version.split(QLatin1Char('.'));
    if (parts.size() > 3)
        return true;
    // Part 0 exists even for an empty text, because split() returns at least one part. The
    // comparison is numeric: "1.9.4" gives 1 and is old, "2.0.1" gives 2 and is not, and "10.0"
    // gives 10 and is not, although as text it would sort before "2".
    return parts.at(0).toInt() < 2;
}

// Local time, not UTC. The second clock has no fraction, so timeStampText() leaves out the
// milliseconds for these stamps.
boost::posix_time::ptime nowInWholeSeconds()
{
    const boost::posix_time::ptime now = boost::posix_time::second_clock::local_time();
    return now;
}

}  // namespace

PluginResultMigrator::PluginResultMigrator() = default;

PluginResultMigrator::~PluginResultMigrator()
{
    connection.closeDatabase();
}

// Takes effect only if called before doMigration(). The colour is used just for a type that has to
// be created; an existing type of this name keeps its own. An empty name makes doMigration() fall
// back to the default name.
bool PluginResultMigrator::setBackupMarkerType(QString name, QColor color)
{
    backupTypeName = name;
    backupTypeColor = color;
    return true;
}

bool PluginResultMigrator::init()
{
    if (!connectToDatabase()) {
        qCritical().noquote() << "PluginResultMigrator::init() - function connectToDatabase() returned with error.";
        return false;
    }
    return true;
}

// Returns at once if the connection is already open, so a repeated call keeps it. The two steps
// report success differently: createDatabase() with 0, openDatabase() with true.
bool PluginResultMigrator::connectToDatabase()
{
    if (connection.isOpen)
        return true;
    if (connection.createDatabase(connectionArgs, QString()) != 0) {
        qCritical().noquote() << "PluginResultMigrator::connectToDatabase: database create failed.";
        return false;
    }
    // The object's address in hexadecimal makes the connection name differ between migrators that
    // exist at the same time.
    const QString name = QStringLiteral("DataReader") + QString::number(reinterpret_cast<quintptr>(this), 16);
    if (!connection.openDatabase(connectionArgs, name, false)) {
        qCritical().noquote() << "PluginResultMigrator::connectToDatabase: quorvex database cannot be opened.";
        return false;
    }
    return true;
}

QString PluginResultMigrator::likeValue(const QString &value) const
{
    // An engine that is neither Firebird nor SQL Server gets the MySQL escaping.
    const SqlDialect dialect = connection.isFirebird ? SqlDialect::Firebird
                               : connection.isMsSql  ? SqlDialect::SqlServer
                                                     : SqlDialect::MySql;
    return escapeLikeValue(value, dialect);
}

// Success with sessionWorkUpID still -1 means that the session has no run row for this plug-in;
// false means that the query failed. Info is reset first, so values from an earlier call cannot be
// mistaken for a result.
bool PluginResultMigrator::getPluginInfoForPlugin(const QString pluginName, PluginInfo &info)
{
    info = PluginInfo();
    QSqlQueryModel model;
    QString error;
    if (!connection.executePreparedSelectQueryModel(
            QStringLiteral("SELECT sessionWorkUpID, pluginName, pluginInfoVersionID FROM SessionsWorkedUp "
                           "WHERE sessionID = ? AND pluginName LIKE ? ESCAPE '!'"),
            {sessionID, likeValue(pluginName)}, model, error) ||
        // A run row not read would be taken for no run, and its results for none.
        !DatabaseConn::fetchAllRows(model, error)) {
        qCritical().noquote() << "Query failed. Error: " + error;
        return false;
    }
    // If several rows match, the first one delivered is used; the statement asks for no particular
    // order.
    if (model.rowCount() > 0) {
        const QSqlRecord row = model.record(0);
        info.sessionWorkUpID = row.value(0).toInt();
        info.pluginName = row.value(1).toString();
        info.pluginInfoVersionID = row.value(2).toString();
    }
    return true;
}

// The return value tells whether the run row could be read, and available tells whether it is old.
// The answer rests on the version alone: no markers are counted, so an old run without a single
// marker still sets available to true.
bool PluginResultMigrator::areOldResultsAvailable(const QString pluginName, bool &available)
{
    available = false;
    PluginInfo info;
    if (!getPluginInfoForPlugin(pluginName, info)) {
        qCritical().noquote()
            << "PluginResultMigrator::areOldResultsAvailable - Function getPluginInfoForPlugin() returned with error.";
        return false;
    }
    if (info.sessionWorkUpID == -1)
        return true;
    available = isOldVersion(info.pluginInfoVersionID);
    return true;
}

// The key carries the answer and stays -1 when no type was found, so callers test the key.
// Asterisks are dropped from the requested name before the search: "*Spike-Kalvo" looks for
// "Spike-Kalvo".
bool PluginResultMigrator::getPrimKeyForMarkerTypeString(const QString name, int &key)
{
    QString cleaned = name;
    cleaned.remove(QLatin1Char('*'));
    key = -1;
    QSqlQueryModel model;
    QString error;
    if (!connection.executePreparedSelectQueryModel(
            QStringLiteral("SELECT markertypeid, markerTypeName FROM markerTypes WHERE markerTypeName LIKE ? ESCAPE '!'"),
            {likeValue(cleaned)}, model, error)) {
        qCritical().noquote() << "Query failed. Error: " + error;
        return true;
    }
    // The first row of exactly this name is the one taken; the model holds it once the query
    // ran. MariaDB's collations let LIKE ignore case and accents, so a user's
    // "spike-kalvo-backup" would be taken for "Spike-Kalvo-Backup".
    for (int row = 0; row < model.rowCount() && key == -1; ++row) {
        const QSqlRecord record = model.record(row);
        if (record.value(1).toString() == cleaned)
            key = record.value(0).toInt();
    }
    return true;
}

// Reuses a type that already has this name, so a repeated migration gets the same id as the first
// one. withoutAlreadyMigrated() depends on that, because it looks for earlier copies by this type
// id.
bool PluginResultMigrator::createMarkerType(const QString name, int &key)
{
    getPrimKeyForMarkerTypeString(name, key);
    if (key != -1)
        return true;

    // The colour is stored as decimal red, green and blue, "90,90,90" for the default. The same
    // text goes into the database and into the settings file.
    const QString colorText = QStringLiteral("%1,%2,%3")
                                  .arg(backupTypeColor.red())
                                  .arg(backupTypeColor.green())
                                  .arg(backupTypeColor.blue());
    // Only on Firebird is the insert put between an explicit begin and commit; the other engines
    // run it without one here.
    if (connection.isFirebird && !connection.driver->beginTransaction()) {
        qCritical().noquote() << "Query failed. - DB Error: " + connection.driver->lastError().text();
        return false;
    }
    QString error;
    if (!connection.executeInsertQuery(QStringLiteral("markerTypes"), true, QStringLiteral("markertypeid"),
                                       {QStringLiteral("markerTypeName"), QStringLiteral("isDefaultUndefined"),
                                        QStringLiteral("color"), QStringLiteral("selectionType")},
                                       {name, 0, colorText, QStringLiteral("allChannels")}, key, error)) {
        qCritical().noquote() << "Query failed. - DB Error: " + error;
        if (connection.isFirebird)
            connection.driver->rollbackTransaction();
        key = -1;
        return false;
    }
    if (connection.isFirebird && !connection.driver->commitTransaction()) {
        qCritical().noquote() << "Query failed. - DB Error: " + connection.driver->lastError().text();
        connection.rollbackAfterFailedCommit();
        // The insert may already have filled in the key. After a failed commit that id must not
        // reach the caller, who would give it to markers.
        key = -1;
        return false;
    }

    // The settings are written only after the type is stored, so a failed insert leaves no entry
    // for a type that does not exist. A type that was found rather than created does not get here,
    // and its settings are not touched.
    EncryptedJsonSettings settings(userConfigFilePath(QLatin1String(kViewerSettingsName)));
    const QString base = QStringLiteral("MarkerTypes/UserMarkerTypes/") + name;
    settings.setDefaultValue(base + QStringLiteral("/Color"), colorText);
    // The first letter of the name follows the separator: "Spike-Kalvo-Backup" gives
    // "allChannels__;__S".
    settings.setDefaultValue(base + QStringLiteral("/SelectionType"), QStringLiteral("allChannels__;__") + name.left(1));
    return true;
}

// Tries the lower-case spelling and then, only if that found no row, the capitalised one. True
// with an id of -1 means that the session has no run row under either name; doMigration() treats
// that as an error.
bool PluginResultMigrator::getQuorvexSessionWorkUpID(int &id)
{
    id = -1;
    PluginInfo info;
    if (!getPluginInfoForPlugin(QStringLiteral("quorvex"), info))
        return false;
    if (info.sessionWorkUpID == -1 && !getPluginInfoForPlugin(QStringLiteral("Quorvex"), info))
        return false;
    id = info.sessionWorkUpID;
    return true;
}

// Reads the markers of one type from the old run and already gives them the backup type and the
// viewer's row. In that form they can be compared directly with the copies stored there and
// inserted without further change. Nothing is written here.
bool PluginResultMigrator::loadAndPrepareResultMarkers(const QString pluginName, const int oldWorkUpID,
                                                       const int viewerWorkUpID, const int oldTypeID,
                                                       const int newTypeID, std::vector<s_markerToBeMigrated> &markers)
{
    markers.clear();
    QSqlQueryModel model;
    QString error;
    if (!connection.executePreparedSelectQueryModel(
            QStringLiteral("SELECT montageid, beginTime, endTime, comment, visible, deleted, channelInfo, "
                           "creationtimeStamp, isFromFile FROM markers WHERE sessionWorkUpId = ? AND markertypeid = ?"),
            {oldWorkUpID, oldTypeID}, model, error) ||
        // A marker not read would be missing from the copy, and lost with the old run.
        !DatabaseConn::fetchAllRows(model, error)) {
        qCritical().noquote() << "Query failed. Error: " + error;
        return false;
    }
    markers.reserve(model.rowCount());
    for (int row = 0; row < model.rowCount(); ++row) {
        const QSqlRecord r = model.record(row);
        s_markerToBeMigrated m;
        // The type and the run row are the only two fields not taken from the old marker; the
        // rest, including its creation time and deleted flag, comes from the row read.
        m.markerTypeID = newTypeID;
        m.montageID = r.value(0).toInt();
        m.sessionWorkUpID = viewerWorkUpID;
        m.beginTime = r.value(1).toString();
        m.endTime = r.value(2).toString();
        m.comment = r.value(3).toString();
        m.visible = r.value(4).toInt();
        m.deleted = r.value(5).toInt();
        m.channelInfo = r.value(6).toString();
        m.creationTimeStamp = r.value(7).toString();
        m.isFromFile = r.value(8).toInt();
        markers.push_back(m);
    }
    Q_UNUSED(pluginName)
    return true;
}

// Has to run in the transaction that later inserts, after the viewer's row is locked; otherwise
// another viewer could add copies between this read and the insert. On success markers holds just
// what is still to be written, which may be nothing.
bool PluginResultMigrator::withoutAlreadyMigrated(std::vector<s_markerToBeMigrated> &markers, QString &error)
{
    if (markers.empty())
        return true;
    // Every marker of one migration goes to the same row with the same type.
    QSqlQuery query(connection.database);
    // The rows are walked once from first to last, so the result need not be kept for moving
    // backwards.
    query.setForwardOnly(true);
    if (!query.prepare(QStringLiteral("SELECT montageid, beginTime, endTime, comment, visible, deleted, channelInfo, "
                                      "creationtimeStamp, isFromFile FROM markers WHERE sessionWorkUpId = ? AND "
                                      "markertypeid = ?"))) {
        error = query.lastError().text();
        return false;
    }
    // The first marker supplies the row and type for the whole vector, which the check for an
    // empty vector above makes possible.
    query.addBindValue(markers.front().sessionWorkUpID);
    query.addBindValue(markers.front().markerTypeID);
    if (!query.exec()) {
        error = query.lastError().text();
        return false;
    }
    // Counted, so that old markers that are identical to each other are all copied once.
    std::map<MarkerKey, int> present;
    // The fields go through the same conversions as in loadAndPrepareResultMarkers(). Both sides
    // must be converted alike, or an equal marker would get a different key and be copied again.
    while (query.next()) {
        s_markerToBeMigrated m;
        m.markerTypeID = markers.front().markerTypeID;
        m.sessionWorkUpID = markers.front().sessionWorkUpID;
        m.montageID = query.value(0).toInt();
        m.beginTime = query.value(1).toString();
        m.endTime = query.value(2).toString();
        m.comment = query.value(3).toString();
        m.visible = query.value(4).toInt();
        m.deleted = query.value(5).toInt();
        m.channelInfo = query.value(6).toString();
        m.creationTimeStamp = query.value(7).toString();
        m.isFromFile = query.value(8).toInt();
        ++present[keyOf(m)];
    }
    // A backup not read would be taken for missing and copied a second time.
    if (query.lastError().isValid()) {
        error = query.lastError().text();
        return false;
    }
    std::vector<s_markerToBeMigrated> missing;
    // Each stored copy cancels one old marker with the same key. With three identical old markers
    // and one copy present, the first lowers the count from 1 to 0 and the other two go to
    // missing, so three copies exist in the end.
    for (const s_markerToBeMigrated &m : markers) {
        auto it = present.find(keyOf(m));
        if (it != present.end() && it->second > 0)
            --it->second;
        else
            missing.push_back(m);
    }
    markers.swap(missing);
    return true;
}

// Opens no transaction itself: a false return may come after some markers were inserted, and the
// caller has to roll them back. An empty vector writes nothing and succeeds.
bool PluginResultMigrator::insertMarkers(const std::vector<s_markerToBeMigrated> &markers, QString &error)
{
    const QString columns = markerColumns().join(QStringLiteral(", "));
    const QString group = QStringLiteral("(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    if (connection.isFirebird) {
        // Firebird has no multi-row VALUES; one prepared insert runs once per marker inside the
        // caller's transaction.
        QSqlQuery query(connection.database);
        if (!query.prepare(QStringLiteral("INSERT INTO markers (") + columns + QStringLiteral(") VALUES ") + group)) {
            error = query.lastError().text();
            return false;
        }
        for (const s_markerToBeMigrated &m : markers) {
            // Positional binding starts again at the first placeholder after each exec(), so the
            // eleven values of the next marker replace those of the previous one.
            for (const QVariant &v : markerValues(m))
                query.addBindValue(v);
            if (!query.exec()) {
                error = query.lastError().text();
                return false;
            }
        }
        return true;
    }
    // 400 markers take three statements: 0 to 189, 190 to 379, and 380 to 399 with only 20 groups.
    // The statement is built anew for each block because the number of groups can differ.
    for (size_t first = 0; first < markers.size(); first += kMarkersPerInsert) {
        const size_t last = std::min(markers.size(), first + kMarkersPerInsert);
        QStringList groups;
        for (size_t i = first; i < last; ++i)
            groups << group;
        QSqlQuery query(connection.database);
        if (!query.prepare(QStringLiteral("INSERT INTO markers (") + columns + QStringLiteral(") VALUES ")
                           + groups.join(QStringLiteral(", ")))) {
            error = query.lastError().text();
            return false;
        }
        // Binds marker by marker in the order of the groups, so that value 12 is the first value
        // of the second marker.
        for (size_t i = first; i < last; ++i)
            for (const QVariant &v : markerValues(markers[i]))
                query.addBindValue(v);
        if (!query.exec()) {
            error = query.lastError().text();
            return false;
        }
    }
    return true;
}

// Works on copies of the markers, since each attempt filters its own list. True means that the
// markers are stored or were there already. False can also come after the commit, when only the
// time stamp failed; the copies then stay, and a repeat recognises them.
bool PluginResultMigrator::storeResultMarkers(const std::vector<s_markerToBeMigrated> &markers)
{
    std::vector<s_markerToBeMigrated> toWrite = markers;
    // Done before the comparison because the stored copies hold the shortened texts. A marker
    // compared with its zero characters would not match its own copy and would be added once more.
    for (s_markerToBeMigrated &m : toWrite) {
        m.comment = withoutNul(m.comment);
        m.channelInfo = withoutNul(m.channelInfo);
    }
    if (toWrite.empty())
        return true;
    // All the markers must belong to this one run row, because only this row is locked and
    // stamped.
    const int viewerRow = toWrite.front().sessionWorkUpID;
    const std::vector<s_markerToBeMigrated> allMarkers = toWrite;

    QString error;
    // The viewer's row is locked before the backups are read: a second viewer migrating the same
    // results at once waits here until the first has committed, and then finds its copies,
    // instead of reading none and copying every marker a second time.
    auto lockViewerRow = [&] {
        QSqlQuery query(connection.database);
        if (!query.prepare(QStringLiteral("UPDATE SessionsWorkedUp SET lastResultTimeStamp = lastResultTimeStamp "
                                          "WHERE sessionWorkUpID = ?"))) {
            error = query.lastError().text();
            return false;
        }
        query.addBindValue(viewerRow);
        if (!query.exec()) {
            error = query.lastError().text();
            return false;
        }
        // A positive count proves that the row exists and was touched, so the extra query below is
        // needed only when the engine reports none.
        if (query.numRowsAffected() > 0)
            return true;
        // MariaDB counts only changed rows, and this update changes none: the row is asked for.
        // A row another workstation deleted meanwhile takes no markers, which no view would reach.
        QSqlQuery count(connection.database);
        if (!count.prepare(QStringLiteral("SELECT COUNT(*) FROM SessionsWorkedUp WHERE sessionWorkUpID = ?"))) {
            error = count.lastError().text();
            return false;
        }
        count.addBindValue(viewerRow);
        if (!count.exec() || !count.next()) {
            error = count.lastError().text();
            return false;
        }
        if (count.value(0).toInt() == 0) {
            error = QStringLiteral("the viewer's run row %1 no longer exists.").arg(viewerRow);
            return false;
        }
        return true;
    };
    // All or nothing on every engine: a half-copied result would be copied again in part by the
    // next attempt and leave the user with an incomplete backup in between. Another viewer's
    // change of the viewer's row that commits while this one waits for it is refused by Firebird
    // as an update conflict; a new transaction sees that change and reads the backups afresh.
    for (int attempt = 0;; ++attempt) {
        if (!connection.database.transaction()) {
            qCritical().noquote() << "Query failed. - DB Error: " + connection.database.lastError().text();
            return false;
        }
        // A previous attempt may have removed markers from toWrite based on a read that was rolled
        // back; the new attempt starts from the full list.
        toWrite = allMarkers;
        // The order is essential: lock, then read the copies, then insert. The chain stops at the
        // first step that fails, and that step has left its message in error.
        if (lockViewerRow() && withoutAlreadyMigrated(toWrite, error) && insertMarkers(toWrite, error))
            break;
        connection.database.rollback();
        // There is one repeat at most, and only for Firebird's update conflict. An error of
        // another kind, or a second conflict, ends the call with the transaction already rolled
        // back.
        if (attempt > 0 || !isFirebirdUpdateConflict(connection, error)) {
            qCritical().noquote() << "Query failed. - DB Error: " + error;
            return false;
        }
    }
    if (!connection.database.commit()) {
        qCritical().noquote() << "Query failed. - DB Error: " + connection.database.lastError().text();
        connection.rollbackAfterFailedCommit();
        return false;
    }
    // Every marker was already present, so the viewer's row got nothing new and its time stamp is
    // left as it is.
    if (toWrite.empty())
        return true;
    // Runs after the commit because the stamp is written in a transaction of its own.
    if (!updateLastResultTimeStamp(viewerRow, nowInWholeSeconds())) {
        qCritical().noquote()
            << "PluginResultMigrator::storeResultMarkers - Function updateLastResultTimeStamp() returned with error.";
        return false;
    }
    return true;
}

// Without an open connection nothing is written and the call still returns true.
bool PluginResultMigrator::updateLastResultTimeStamp(const int sessionWorkUpID, const boost::posix_time::ptime time)
{
    if (!connection.isOpen)
        return true;
    // Another viewer stamping the same row meanwhile (Firebird's update conflict) does not make
    // the stamp fail: it is written once more in a new transaction.
    QString error;
    const bool stored = bracketedWrite(
        connection,
        [&](QString &text) {
            return connection.executeUpdateQuery(QStringLiteral("SessionsWorkedUp"),
                                                 {QStringLiteral("lastResultTimeStamp")}, {timeStampText(time)},
                                                 QStringLiteral("WHERE sessionWorkUpID = ?"), text, {sessionWorkUpID});
        },
        error);
    if (!stored) {
        qCritical().noquote() << "Query failed. - DB Error: " + error;
        return false;
    }
    return true;
}

// Success covers three outcomes: the markers were copied, the plug-in is not handled, or there was
// nothing old to copy. The old results remain in place in each of them.
bool PluginResultMigrator::doMigration(const QString pluginName)
{
    if (pluginName.compare(QLatin1String(kSpikePluginName), Qt::CaseInsensitive) != 0) {
        qWarning().noquote() << "PluginResultMigrator::doMigration - got plugin type " + pluginName
                                    + " for result migration. Resultmigration for this type of plugin is not supported. "
                                      "Therefore nothing was done.";
        return true;
    }
    if (backupTypeName.isEmpty())
        backupTypeName = QLatin1String(kDefaultBackupType);

    bool available = false;
    if (!areOldResultsAvailable(pluginName, available)) {
        qCritical().noquote() << "PluginResultMigrator::doMigration - Function areOldResultsAvailable() returned with error.";
        return false;
    }
    if (!available) {
        qWarning().noquote()
            << "PluginResultMigrator::doMigration - Function excuted without results available to be migrated. So nothing was done.";
        return true;
    }
    // The check above yields only a yes or no; the id of the old run row, needed to load its
    // markers, is read here.
    PluginInfo info;
    if (!getPluginInfoForPlugin(pluginName, info)) {
        qCritical().noquote() << "PluginResultMigrator::doMigration - Function getPluginInfoForPlugin() returned with error.";
        return false;
    }
    // The type is created before the remaining lookups. If one of those fails, the new type stays
    // in the database, and the next attempt finds it by name instead of creating a second one.
    int newTypeID = -1;
    if (!createMarkerType(backupTypeName, newTypeID)) {
        qCritical().noquote() << "PluginResultMigrator::doMigration - Function createMarkerType() returned with error.";
        return false;
    }
    // Without the id of the old type the markers cannot be selected. Stopping here with an error
    // keeps that case apart from a run that simply has no markers.
    int oldTypeID = -1;
    getPrimKeyForMarkerTypeString(QLatin1String(kSpikeMarkerType), oldTypeID);
    if (oldTypeID == -1) {
        qCritical().noquote() << "PluginResultMigrator::doMigration - Function getPrimKeyForMarkerTypeString() was not able "
                                 "to retrieve the ID for the requested marker type: "
                                     + QLatin1String(kSpikeMarkerType) + ".";
        return false;
    }
    int viewerRow = -1;
    if (!getQuorvexSessionWorkUpID(viewerRow)) {
        qCritical().noquote() << "PluginResultMigrator::doMigration - Function getQuorvexSessionWorkUpID() returned with error.";
        return false;
    }
    // Markers on work-up -1 would belong to no session and never be shown.
    if (viewerRow == -1) {
        qCritical().noquote() << "PluginResultMigrator::doMigration - the session " + QString::number(sessionID)
                                     + " has no run row of the viewer to attach the migrated markers to.";
        return false;
    }
    std::vector<s_markerToBeMigrated> markers;
    if (!loadAndPrepareResultMarkers(pluginName, info.sessionWorkUpID, viewerRow, oldTypeID, newTypeID, markers)) {
        qCritical().noquote() << "PluginResultMigrator::doMigration - Function loadResultMarkers() returned with error.";
        return false;
    }
    if (!storeResultMarkers(markers)) {
        qCritical().noquote() << "PluginResultMigrator::doMigration - Function storeResultMarkers() returned with error.";
        return false;
    }
    return true;
}

// Does not look for copies of the markers, so a caller who wants to keep them has to let
// doMigration() succeed first.
bool PluginResultMigrator::deleteResults(const QString pluginName)
{
    if (pluginName.compare(QLatin1String(kSpikePluginName), Qt::CaseInsensitive) != 0) {
        qWarning().noquote() << "PluginResultMigrator::deleteResults - got plugin type " + pluginName
                                    + " for result migration. Resultmigration for this type of plugin is not supported. "
                                      "Therefore nothing was done.";
        return true;
    }
    PluginInfo info;
    if (!getPluginInfoForPlugin(pluginName, info)) {
        qCritical().noquote() << "PluginResultMigrator::deleteResults - Function getPluginInfoForPlugin() returned with error.";
        return false;
    }
    // Without a run row there is nothing to delete: work-up -1 would match the rows of every
    // session that name no run. A run of the current plug-in (another viewer dealt with the old
    // results since the user was asked) holds results that are no old ones.
    const bool oldRun = info.sessionWorkUpID != -1 && isOldVersion(info.pluginInfoVersionID);
    if (info.sessionWorkUpID != -1 && !oldRun)
        qWarning().noquote() << "PluginResultMigrator::deleteResults - the run row of " + pluginName
                                    + " holds results of the current version. Therefore nothing was deleted.";
    if (oldRun && !deleteKalvoResult(info.sessionWorkUpID)) {
        qCritical().noquote() << "PluginResultMigrator::deleteResults - Function deleteKalvoResult() returned with error.";
        return false;
    }
    int viewerRow = -1;
    if (!getQuorvexSessionWorkUpID(viewerRow)) {
        qCritical().noquote() << "PluginResultMigrator::deleteResults - Function getQuorvexSessionWorkUpID() returned with error.";
        return false;
    }
    // The viewer's row is stamped even when nothing was deleted, because no old run was found or
    // the run is current. By this point a deletion is already committed, so a false return from
    // here does not bring the old results back.
    if (!updateLastResultTimeStamp(viewerRow, nowInWholeSeconds())) {
        qCritical().noquote() << "PluginResultMigrator::deleteResults - Function updateLastResultTimeStamp() returned with error.";
        return false;
    }
    return true;
}

// Holds only the transaction; deleteKalvoResultRows() issues the statements and logs their errors,
// which is why its failure is rolled back here without another message.
bool PluginResultMigrator::deleteKalvoResult(int sessionWorkUpID)
{
    // One transaction: a deletion that stops half-way would leave spikes without their run row
    // (or the reverse), which neither the plug-in nor a later deletion can tell apart from
    // current results.
    if (!connection.database.transaction()) {
        qCritical().noquote() << "Delete query failed. DB Error: " + connection.database.lastError().text();
        return false;
    }
    if (!deleteKalvoResultRows(sessionWorkUpID)) {
        connection.database.rollback();
        return false;
    }
    if (!connection.database.commit()) {
        qCritical().noquote() << "Delete query failed. DB Error: " + connection.database.lastError().text();
        connection.rollbackAfterFailedCommit();
        return false;
    }
    return true;
}

// Must run inside the caller's transaction, as it returns at the first failing statement and
// leaves earlier deletions to be rolled back.
bool PluginResultMigrator::deleteKalvoResultRows(int sessionWorkUpID)
{
    QSqlQuery query(connection.database);
    QString error;
    auto remove = [&](const QString &statement, const QList<QVariant> &values) {
        if (!connection.executePreparedDeleteQuery(statement, values, query, error)) {
            qCritical().noquote() << "Delete query failed. DB Error: " + error;
            return false;
        }
        return true;
    };
    // Removes the run's markers of every type, not just the spike markers that were copied.
    if (!remove(QStringLiteral("DELETE FROM markers WHERE sessionWorkUpId = ?"), {sessionWorkUpID}))
        return false;

    QSqlQueryModel model;
    // The snippets carry no run id in this query and are reached only through the spikes that name
    // them. Their ids must therefore be read, and the snippets deleted, before the KalvoMarkers
    // rows go.
    if (!connection.executePreparedSelectQueryModel(
            QStringLiteral("SELECT k.spikeEEGID FROM KalvoMarkers k INNER JOIN KalvoMarkerSpikeEEGBlobs b "
                           "ON b.spikeEEGBlobsID = k.spikeEEGID WHERE k.sessionWorkUpID = ?"),
            {sessionWorkUpID}, model, error) ||
        // A snippet not read would stay behind without the spike that names it.
        !DatabaseConn::fetchAllRows(model, error)) {
        qCritical().noquote() << "Select query failed. DB Error: " + error;
        return false;
    }
    QList<QVariant> snippets;
    for (int row = 0; row < model.rowCount(); ++row)
        snippets << model.record(row).value(0).toInt();
    // 600 ids give three statements with 256, 256 and 88 placeholders. With no ids the loop does
    // not run, which avoids an empty IN list that SQL would reject.
    for (int first = 0; first < snippets.size(); first += kIdsPerStatement) {
        const QList<QVariant> part = snippets.mid(first, kIdsPerStatement);
        QStringList marks;
        for (int i = 0; i < part.size(); ++i)
            marks << QStringLiteral("?");
        if (!remove(QStringLiteral("DELETE FROM KalvoMarkerSpikeEEGBlobs WHERE spikeEEGBlobsID IN (")
                        + marks.join(QStringLiteral(", ")) + QLatin1Char(')'),
                    part))
            return false;
    }
    // The && chain stops at the first failure. The run row comes last, after the rows that refer
    // to it by its id.
    return remove(QStringLiteral("DELETE FROM KalvoMarkers WHERE sessionWorkUpID = ?"), {sessionWorkUpID})
           && remove(QStringLiteral("DELETE FROM KalvoClusters WHERE sessionWorkUpID = ?"), {sessionWorkUpID})
           && remove(QStringLiteral("DELETE FROM ProcessedRanges WHERE sessionWorkUpID = ?"), {sessionWorkUpID})
           && remove(QStringLiteral("DELETE FROM SessionsWorkedUp WHERE sessionWorkUpID = ?"), {sessionWorkUpID});
}
