#include "MarkerTableModel.h"

#include "EncryptedJsonSettings.h"
#include "FirebirdBracket.h"
#include "MarkerTypeIcons.h"
#include "SettingsPaths.h"
#include "ShortTextColumns.h"
#include "SqlIdentifier.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtDebug>

#include <boost/date_time/posix_time/posix_time.hpp>

namespace {

const QString kQueryFailed = QStringLiteral("Veltri - Query failed");
const QString kStatementFailed = QStringLiteral("Veltri - Query failed.");
const QString kDbErrorPrefix = QStringLiteral("Veltri - Query failed. - DB Error: ");

const QStringList kVendorGroups{QStringLiteral("ITMed"), QStringLiteral("Micromed"),   QStringLiteral("XLTEK"),
                                QStringLiteral("EMS"),   QStringLiteral("DICOM"),      QStringLiteral("NihonKohden"),
                                QStringLiteral("EDF")};

bool isVendorGroup(const QString &group)
{
    return kVendorGroups.contains(group, Qt::CaseInsensitive);
}

QString settingsKey(const QString &group, const QString &name, const char *leaf)
{
    return QStringLiteral("MarkerTypes/") + group + QLatin1Char('/') + name + QLatin1Char('/') + QLatin1String(leaf);
}

// "yyyy-MM-dd hh:mm:ss" with an optional fraction, the form updateLastResultTimeStamp writes;
// anything else is no stamp.
bool readStamp(const QString &text, boost::posix_time::ptime &stamp)
{
    static const QRegularExpression form(QStringLiteral("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}(\\.\\d+)?$"));
    if (!form.match(text.trimmed()).hasMatch())
        return false;
    try {
        stamp = boost::posix_time::time_from_string(text.trimmed().toStdString());
    } catch (const std::exception &) {
        return false;
    }
    return !stamp.is_special();
}

}  // namespace

MarkerTableModel::MarkerTableModel(QObject *parent) : QSqlQueryModel(parent)
{
}

MarkerTableModel::~MarkerTableModel()
{
    setQuery(QSqlQuery());
    db.closeDatabase();
}

bool MarkerTableModel::connectDB()
{
    if (!isNumericHostAddress(dbConnectionArgs.hostOrFolder) && dbConnectionArgs.databaseName.isEmpty())
        dbConnectionArgs.databaseName = QStringLiteral("ORVDatabase.FDB");
    const QString name = connectionNamePrefix + QStringLiteral("VLMarkerTableConn");
    if (!db.openDatabase(dbConnectionArgs, name, false)) {
        qCritical().noquote() << "MarkerTableModel::connectDB() - connection to database failed.";
        dbError = true;
        emit sig_sendGUIError(QStringLiteral("Veltri - Query failed - Open database failed."));
        return false;
    }
    return true;
}

bool MarkerTableModel::init()
{
    auto failed = [this] {
        qCritical().noquote() << kQueryFailed;
        dbError = true;
        emit sig_sendGUIError(kQueryFailed);
        return false;
    };
    QSqlQueryModel types;
    QString error;
    QStringList excluded;
    QVariantList excludedNames;
    for (const QString &name : excludedTypeNames()) {
        excluded << QStringLiteral("markerTypeName NOT LIKE ?");
        excludedNames << name;
    }
    QString statement =
        QStringLiteral("SELECT markertypeid, markerTypeName, isDefaultUndefined, color, selectionType FROM markerTypes");
    if (!excluded.isEmpty())
        statement += QStringLiteral(" WHERE ") + excluded.join(QStringLiteral(" AND "));
    // A read that ends early would leave the types after it out of the filter.
    if (!db.executePreparedSelectQueryModel(statement, excludedNames, types, error) || !DatabaseConn::fetchAllRows(types, error))
        return failed();
    for (int row = 0; row < types.rowCount(); ++row) {
        const QSqlRecord record = types.record(row);
        const QString name = record.value(1).toString();
        s_markerType &type = markerTypes[name];
        type.markerTypeId = record.value(0).toInt();
        type.markerTypeName = name;
        type.color = MarkerTypeIcons::colorFromText(record.value(3).toString());
        type.selectionType = record.value(4).toString();
    }

    const EncryptedJsonSettings settings(userConfigFilePath(viewerConfigName()));
    for (const QString &group : settings.childKeys(QStringLiteral("MarkerTypes"))) {
        for (const QString &name : settings.childKeys(QStringLiteral("MarkerTypes/") + group)) {
            auto entry = markerTypes.find(name);
            if (entry == markerTypes.end())
                continue;
            s_markerType &type = entry->second;
            if (isVendorGroup(group)) {
                type.isRecordingFileType = true;
                type.recordingFileGroup = group;
            } else {
                type.isRecordingFileType = false;
            }
            type.color = MarkerTypeIcons::colorFromText(settings.value(settingsKey(group, name, "Color")).toString());
            type.selectionType = settings.value(settingsKey(group, name, "SelectionType"), QString()).toString();
            type.markerTypeName = name;
        }
    }

    // A read that ends early could miss the viewer's run, and with it the viewer's markers.
    QSqlQueryModel runs;
    if (!db.executePreparedSelectQueryModel(
            QStringLiteral("SELECT sessionWorkUpID, pluginName FROM SessionsWorkedUp WHERE sessionID = ?"), {sessionId},
            runs, error) ||
        !DatabaseConn::fetchAllRows(runs, error))
        return failed();
    for (int row = 0; row < runs.rowCount(); ++row) {
        const QSqlRecord record = runs.record(row);
        if (record.value(1).toString().compare(QLatin1String("Quorvex"), Qt::CaseInsensitive) == 0)
            viewerSessionWorkUpId = record.value(0).toInt();
    }
    return true;
}

QStringList MarkerTableModel::excludedTypeNames() const
{
    return {QStringLiteral("Spike-Kalvo"), QStringLiteral("Seizure AC"), QStringLiteral("Seizure ESE")};
}

QString MarkerTableModel::sortExpression() const
{
    switch (sortColumn) {
    case 1:
        return QStringLiteral("m.visible");
    case 2:
        if (db.isMsSql)
            return QStringLiteral("CAST(mt.markerTypeName as Varchar(1000))");
        // Firebird keeps the name in a text blob, which sorts by where it was stored, not by
        // its text.
        return db.isFirebird ? QStringLiteral("CAST(mt.markerTypeName AS VARCHAR(1000))") : QStringLiteral("mt.markerTypeName");
    case 4:
        if (db.isMsSql)
            return QStringLiteral("CAST(m.comment as Varchar(1000))");
        // The file's character set takes a four-byte character for a broken one, which fails
        // LOWER on Firebird; the shared key reads the stored bytes as UTF-8.
        return db.isFirebird ? ShortTextColumns::sortableText(db, QStringLiteral("m.comment")) : QStringLiteral("m.comment");
    default:
        return QStringLiteral("m.beginTime");
    }
}

void MarkerTableModel::refresh()
{
    if (dbError)
        return;
    // A marker the user deleted in the viewer is not listed; a row written without the flag is.
    QString statement = QStringLiteral(
                            "SELECT m.markerid, m.visible, mt.markerTypeName, m.beginTime, m.comment, m.isFromFile"
                            " FROM markers AS m JOIN markerTypes AS mt ON m.markertypeid = mt.markertypeid"
                            " AND (m.sessionWorkUpId = %1 OR m.sessionWorkUpId = %2)"
                            " AND (m.deleted = 0 OR m.deleted IS NULL)")
                            .arg(sessionWorkUpId)
                            .arg(viewerSessionWorkUpId);
    if (!typeFilter.isEmpty() && typeFilter.first().compare(QLatin1String("All types"), Qt::CaseInsensitive) == 0) {
        QStringList names;
        for (const auto &entry : markerTypes)
            names << entry.first;
        typeFilter = names;
    }
    if (!typeFilter.isEmpty() && typeFilter.first().isEmpty())
        typeFilter = QStringList{QStringLiteral("_NOTHING_TO_APPLY_")};
    if (!typeFilter.isEmpty()) {
        QStringList conditions;
        for (const QString &name : typeFilter)
            conditions << QStringLiteral(" m.markertypeid = %1").arg(getPrimKeyForMarkerTypeString(name));
        statement += QStringLiteral(" AND (") + conditions.join(QStringLiteral(" OR")) + QLatin1Char(')');
    }
    statement += QStringLiteral(" ORDER BY ") + sortExpression() + QLatin1Char(' ') +
                 (sortOrder == 1 ? QStringLiteral("DESC") : QStringLiteral("ASC"));

    setQuery(statement, db.database);
    if (lastError().isValid()) {
        dbError = true;
        emit sig_sendGUIError(kQueryFailed);
        return;
    }
    struct Header
    {
        const char *text;
        const char *failure;
    };
    static const Header headers[] = {
        {"", "Veltri::refresh - setting headerdata for ClusterID Column failed."},
        {"", "Veltri::refresh - setting headerdata for isEnabled Column failed."},
        {QT_TR_NOOP("Type"), "Veltri::refresh - setting headerdata for marker type column failed."},
        {QT_TR_NOOP("Time"), "Veltri::refresh - setting headerdata for marker begin time column failed."},
        {QT_TR_NOOP("Comment"), "Veltri::refresh - setting headerdata for markerlabel column failed."},
        {QT_TR_NOOP("-"), "Veltri::refresh - setting headerdata for isFromFile Column failed."}};
    for (int column = 0; column < 6; ++column) {
        const QString text = *headers[column].text ? tr(headers[column].text) : QString();
        if (!setHeaderData(column, Qt::Horizontal, text, Qt::EditRole)) {
            emit sig_sendGUIError(QLatin1String(headers[column].failure));
            return;
        }
    }
    // A read that ends early would show the table short of the markers after it: it lists
    // none of the rows read before the failure, as after a select that failed at once.
    QString error;
    if (!DatabaseConn::DatabaseConn::fetchAllRows(*this, error)) {
        clear();
        dbError = true;
        emit sig_sendGUIError(kQueryFailed);
        return;
    }
    emit layoutChanged();
}

Qt::ItemFlags MarkerTableModel::flags(const QModelIndex &index) const
{
    const Qt::ItemFlags base = QAbstractTableModel::flags(index);
    const bool fromFile = index.isValid() && QSqlQueryModel::data(index.sibling(index.row(), 5)).toInt() == 1;
    switch (index.column()) {
    case 1:
    case 4:
        return fromFile ? Qt::ItemIsSelectable | Qt::ItemIsEnabled
                        : Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable;
    case 2:
    case 3:
        return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    case 5:
        return fromFile ? Qt::ItemIsSelectable | Qt::ItemIsEnabled : base;
    default:
        return base;
    }
}

bool MarkerTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // Nothing can be written while the database is lost: the edit is refused, so the cell keeps
    // the stored value instead of showing a change that never reached the database.
    if (dbError || index.column() == 0)
        return false;
    const int markerId = QSqlQueryModel::data(index.sibling(index.row(), 0)).toInt();
    const QString text = value.toString();
    markerGone = false;
    bool ok = false;
    switch (index.column()) {
    case 1:
        ok = setMarkerValid(markerId, text);
        break;
    case 2:
        ok = setMarkerType(markerId, text);
        break;
    case 3:
        ok = setMarkerBegin(markerId, text);
        break;
    case 4:
        ok = setMarkerComment(markerId, text);
        break;
    default:
        break;
    }
    refresh();
    // The re-read sorts the rows anew (by the visibility column too): the changed cell is the
    // one in the marker's row as read now, not the one in the row the marker stood in before.
    QModelIndex changed = index;
    for (int row = 0; row < rowCount(); ++row)
        if (QSqlQueryModel::data(this->index(row, 0)).toInt() == markerId) {
            changed = this->index(row, index.column());
            break;
        }
    emit dataChanged(changed, changed);
    // A marker another workstation deleted meanwhile took nothing; that is told, no lost database.
    if (!ok && markerGone)
        return false;
    if (!ok) {
        dbError = true;
        emit sig_sendGUIError(kQueryFailed);
        return false;
    }
    return true;
}

void MarkerTableModel::beginTransaction()
{
    beginFirebirdBracket(db);
}

bool MarkerTableModel::endTransaction(bool commit)
{
    QString error;
    if (endFirebirdBracket(db, commit, error))
        return true;
    // The engine refused the commit: nothing of the transaction is stored.
    if (commit)
        failedStatement(error);
    return false;
}

void MarkerTableModel::failedStatement(const QString &errorText)
{
    qCritical().noquote() << kDbErrorPrefix + errorText;
    dbError = true;
    emit sig_sendGUIError(kStatementFailed);
}

bool MarkerTableModel::updateMarker(int markerId, const QString &column, const QVariant &value)
{
    QString error;
    int matched = 0;
    beginTransaction();
    // A marker the viewer deleted meanwhile (deleted 1, in its recycle bin) is gone from the list
    // as one whose row was removed: the edit matches no row, instead of changing the deleted one.
    if (!db.executeUpdateQuery(QStringLiteral("markers"), {column}, {value},
                               QStringLiteral("WHERE markerid = ? AND (deleted = 0 OR deleted IS NULL)"), error,
                               {markerId}, &matched)) {
        failedStatement(error);
        endTransaction(false);
        return false;
    }
    if (matched == 0) {
        endTransaction(false);
        markerGone = true;
        const QString gone = QStringLiteral("Veltri - the change of marker %1 was not stored: the marker was deleted "
                                            "meanwhile.")
                                 .arg(markerId);
        qWarning().noquote() << gone;
        emit sig_sendGUIError(gone);
        return false;
    }
    return endTransaction(true);
}

bool MarkerTableModel::setMarkerValid(int markerId, const QString &value)
{
    if (dbError)
        return false;
    if (!updateMarker(markerId, QStringLiteral("visible"), value))
        return false;
    updateLastResultTimeStamp(boost::posix_time::second_clock::local_time());
    return true;
}

bool MarkerTableModel::setMarkerComment(int markerId, const QString &comment)
{
    if (dbError)
        return false;
    if (!updateMarker(markerId, QStringLiteral("comment"), comment))
        return false;
    updateLastResultTimeStamp(boost::posix_time::second_clock::local_time());
    return true;
}

bool MarkerTableModel::setMarkerBegin(int markerId, const QString &time)
{
    if (dbError)
        return false;
    return updateMarker(markerId, QStringLiteral("beginTime"), time);
}

bool MarkerTableModel::setMarkerType(int markerId, const QString &typeName)
{
    const int key = checkMarkerTypeTable(typeName);
    if (key == -1)
        return false;
    return updateMarker(markerId, QStringLiteral("markertypeid"), QString::number(key));
}

int MarkerTableModel::getPrimKeyForMarkerTypeString(QString typeName)
{
    typeName.remove(QLatin1Char('*'));
    const SqlDialect dialect = db.isFirebird ? SqlDialect::Firebird : db.isMsSql ? SqlDialect::SqlServer : SqlDialect::MySql;
    QSqlQueryModel found;
    QString error;
    // Of the rows LIKE finds only one of exactly this name counts: MariaDB's collations let LIKE
    // ignore case and accents, so "axb" would be taken for "AXB".
    if (!db.executePreparedSelectQueryModel(
            QStringLiteral("SELECT markertypeid, markerTypeName FROM markerTypes WHERE markerTypeName LIKE ? ESCAPE '!'"),
            {escapeLikeValue(typeName, dialect)}, found, error) ||
        !DatabaseConn::fetchAllRows(found, error)) {
        // A row that cannot be read is no missing type: the type would be inserted again.
        qCritical().noquote() << kQueryFailed;
        emit sig_sendGUIError(kQueryFailed);
        dbError = true;
        return -1;
    }
    for (int row = 0; row < found.rowCount(); ++row) {
        const QSqlRecord record = found.record(row);
        if (record.value(1).toString() == typeName)
            return record.value(0).toInt();
    }
    return -1;
}

int MarkerTableModel::checkMarkerTypeTable(QString typeName)
{
    typeName.remove(QLatin1Char('*'));
    const int existing = getPrimKeyForMarkerTypeString(typeName);
    if (existing != -1)
        return existing;

    // The values of the first settings group that knows the type; a type no group knows gets the
    // grey and the selection type of every new type. (A type of several groups is inserted once,
    // never refused: a refusal here would read as a lost database and stop every poll.)
    QString color = QStringLiteral("90,90,90");
    QString selectionType = QStringLiteral("allChannels");
    const EncryptedJsonSettings settings(userConfigFilePath(viewerConfigName()));
    for (const QString &group : settings.childKeys(QStringLiteral("MarkerTypes"))) {
        if (settings.contains(settingsKey(group, typeName, "Color"))) {
            color = settings.value(settingsKey(group, typeName, "Color")).toString();
            selectionType = settings.value(settingsKey(group, typeName, "SelectionType"), QString()).toString();
            break;
        }
    }
    return insertMarkerType(typeName, color, selectionType);
}

int MarkerTableModel::insertMarkerType(const QString &typeName, const QString &color, const QString &selectionType)
{
    const int isDefaultUndefined = typeName.compare(QLatin1String("Undefined"), Qt::CaseInsensitive) == 0 ? 1 : 0;
    beginTransaction();
    int newKey = -1;
    QString error;
    if (!db.executeInsertQuery(QStringLiteral("markerTypes"), true, QStringLiteral("markertypeid"),
                               {QStringLiteral("markerTypeName"), QStringLiteral("isDefaultUndefined"),
                                QStringLiteral("color"), QStringLiteral("selectionType")},
                               {typeName, isDefaultUndefined, color, selectionType}, newKey, error)) {
        failedStatement(error);
        endTransaction(false);
        return -1;
    }
    return endTransaction(true) ? newKey : -1;
}

bool MarkerTableModel::getLastResultTimeStamp(boost::posix_time::ptime &stamp)
{
    if (dbError)
        return true;
    QSqlQueryModel stamps;
    QString error;
    if (!db.executePreparedSelectQueryModel(
            QStringLiteral("SELECT lastResultTimeStamp FROM SessionsWorkedUp WHERE sessionWorkUpId = ? OR sessionWorkUpId = ?"),
            {viewerSessionWorkUpId, sessionWorkUpId}, stamps, error) ||
        !DatabaseConn::fetchAllRows(stamps, error)) {
        // A read that ends early could miss the newer stamp, and with it a change.
        failedStatement(error);
        return false;
    }
    boost::posix_time::ptime latest(boost::posix_time::not_a_date_time);
    for (int row = 0; row < stamps.rowCount(); ++row) {
        const QString text = stamps.record(row).value(0).toString();
        boost::posix_time::ptime read;
        // A text that is no time (written by hand or by a damaged peer) is left out.
        if (text.isEmpty() || !readStamp(text, read))
            continue;
        if (latest.is_not_a_date_time() || read > latest)
            latest = read;
    }
    stamp = latest;
    return true;
}

void MarkerTableModel::updateLastResultTimeStamp(boost::posix_time::ptime stamp)
{
    if (dbError || stamp.is_special())
        return;
    QString text = QString::fromStdString(boost::posix_time::to_iso_extended_string(stamp));
    text.replace(QLatin1Char('T'), QLatin1Char(' '));
    const int dot = text.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        text = text.left(dot + 4);
    QString error;
    beginTransaction();
    if (!db.executeUpdateQuery(QStringLiteral("SessionsWorkedUp"), {QStringLiteral("lastResultTimeStamp")}, {text},
                               QStringLiteral("WHERE sessionWorkUpID = ?"), error, {sessionWorkUpId})) {
        failedStatement(error);
        endTransaction(false);
        return;
    }
    endTransaction(true);   // a refused commit is reported there
}

int MarkerTableModel::findMarkerAtTime(const QString time, int &markerId)
{
    if (dbError)
        return 0;
    QSqlQueryModel found;
    QString error;
    // A marker deleted in the viewer is in no row of the list, as in refresh; a row written
    // without the flag is.
    if (!db.executePreparedSelectQueryModel(
            QStringLiteral("SELECT markerid FROM markers WHERE beginTime = ? AND (sessionWorkUpID = ? OR sessionWorkUpID = ?)"
                           " AND (deleted = 0 OR deleted IS NULL)"),
            {time, sessionWorkUpId, viewerSessionWorkUpId}, found, error) ||
        !DatabaseConn::fetchAllRows(found, error)) {
        failedStatement(error);
        return -1;
    }
    if (found.rowCount() > 0)
        markerId = found.record(0).value(0).toInt();
    return 0;
}

void MarkerTableModel::setDatabaseError(bool error)
{
    if (error) {
        dbError = true;
        return;
    }
    dbError = false;
    if (db.isMsSql) {
        setQuery(QSqlQuery());
        db.closeDatabase();
        connectDB();
    }
}
