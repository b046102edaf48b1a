#include "DatabaseImport.h"

#include "AES_Decrypt.h"
#include "DatabaseConn.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlIndex>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>

namespace DatabaseImport {

namespace {

QString quoted(const QSqlDatabase &db, const QString &identifier, QSqlDriver::IdentifierType type)
{
    return db.driver()->escapeIdentifier(identifier, type);
}

// MySQL prints a single-precision column with six significant digits (3600.125 as 3600.12,
// 16777215 as 16777200); read as a double it gives the stored value exactly.
QString selected(const QSqlDatabase &db, const QSqlField &field)
{
    const QString column = quoted(db, field.name(), QSqlDriver::FieldName);
    const int mysqlFloat = 4;  // MYSQL_TYPE_FLOAT
    if (db.driverName() == QLatin1String("QMYSQL") && field.typeID() == mysqlFloat)
        return column + QStringLiteral(" + 0e0");
    return column;
}

bool isVersionTable(const QString &name)
{
    return name.endsWith(QStringLiteral("dbversion"), Qt::CaseInsensitive);
}

// The installation's own settings (sign-in, the plug-ins' global settings) belong to the target:
// an import brings patients, recordings and results only.
bool isSettingsTable(const QString &name)
{
    return name.endsWith(QStringLiteral("globalsettings"), Qt::CaseInsensitive);
}

QString withoutTrailingSpaces(QString text)
{
    int end = text.size();
    while (end > 0 && text.at(end - 1) == QLatin1Char(' '))
        --end;
    text.truncate(end);
    return text;
}

// Whether a column holds single-precision numbers on its engine. Only such a column may give the
// same float in two texts; a double column holds each double as it is. An engine whose type
// numbers are not known here is taken as possibly single.
bool singlePrecision(const QSqlDatabase &db, const QSqlField &field)
{
    if (db.driverName() == QLatin1String("QMYSQL"))
        return field.typeID() == 4;  // MYSQL_TYPE_FLOAT
    if (db.driverName() == QLatin1String("QIBASE"))
        return field.typeID() == 10;  // blr_float
    return true;
}

// A single-precision column read as a double: Firebird gives the float's exact value
// (0.10000000149011612), MySQL the float's shortest text (0.1). The same float either way.
bool sameFloat(const QVariant &a, const QVariant &b)
{
    const auto isNumber = [](const QVariant &v) {
        return v.userType() == QMetaType::Double || v.userType() == QMetaType::Float;
    };
    if (!isNumber(a) && !isNumber(b))
        return false;
    bool okA = false, okB = false;
    const double x = a.toDouble(&okA), y = b.toDouble(&okB);
    if (!okA || !okB)
        return false;
    const float fx = float(x), fy = float(y);
    return fx == fy && (double(fx) == x || double(fy) == y);
}

// Values read from two engines compare by their text (numbers, dates and texts; Firebird pads
// fixed-length texts with spaces, MySQL does not), as single-precision numbers where either
// engine holds the column so, or by their bytes.
bool sameValue(const QVariant &a, const QVariant &b, bool single)
{
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull();
    if (a.type() == QVariant::ByteArray || b.type() == QVariant::ByteArray)
        return a.toByteArray() == b.toByteArray();
    return withoutTrailingSpaces(a.toString()) == withoutTrailingSpaces(b.toString()) || (single && sameFloat(a, b));
}

QString findCaseInsensitive(const QStringList &names, const QString &name)
{
    for (const QString &n : names)
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            return n;
    return QString();
}

// Firebird keys come from generators through insert triggers that only fill a missing key: after
// rows with their own keys came in, each generator is moved past the largest key of its table.
// Generator steps are not undone by a rollback; a failed import leaves at most a gap of numbers.
bool advanceFirebirdGenerators(QSqlDatabase &db, QString &error)
{
    QSqlQuery links(db);
    if (!links.exec(QStringLiteral(
            "SELECT TRIM(d.RDB$DEPENDED_ON_NAME), TRIM(t.RDB$RELATION_NAME) FROM RDB$DEPENDENCIES d "
            "JOIN RDB$TRIGGERS t ON t.RDB$TRIGGER_NAME = d.RDB$DEPENDENT_NAME "
            "WHERE d.RDB$DEPENDED_ON_TYPE = 14 AND COALESCE(t.RDB$SYSTEM_FLAG, 0) = 0"))) {
        error = links.lastError().text();
        return false;
    }
    QList<QPair<QString, QString>> pairs;
    while (links.next())
        pairs.append({links.value(0).toString(), links.value(1).toString()});
    for (const auto &pair : pairs) {
        const QSqlIndex key = db.primaryIndex(pair.second);
        if (key.count() != 1)
            continue;
        QSqlQuery query(db);
        const QString table = quoted(db, pair.second, QSqlDriver::TableName);
        const QString column = quoted(db, key.fieldName(0), QSqlDriver::FieldName);
        const QString generator = quoted(db, pair.first, QSqlDriver::TableName);
        if (!query.exec(QStringLiteral("SELECT COALESCE(MAX(%1), 0), GEN_ID(%2, 0) FROM %3").arg(column, generator, table))
            || !query.next()) {
            error = query.lastError().text();
            return false;
        }
        const qint64 largest = query.value(0).toLongLong();
        const qint64 current = query.value(1).toLongLong();
        if (largest > current) {
            QSqlQuery step(db);
            // The step happens when the row is fetched.
            if (!step.exec(QStringLiteral("SELECT GEN_ID(%1, %2) FROM RDB$DATABASE").arg(generator).arg(largest - current))
                || !step.next()) {
                error = step.lastError().text();
                return false;
            }
        }
    }
    return true;
}

// The patient columns are stored enciphered with the installation's patient key. A source of
// another installation, whose key differs, holds texts that this installation cannot read: copied,
// its patients would arrive without readable labels or names. A stored form is one that decodes
// as canonical Base64 to whole cipher blocks; texts of another form (typed in by other tools) are
// copied as they are.
bool patientTextsReadable(QSqlDatabase &source, const QString &patientsTable, QString &error)
{
    const QSqlRecord record = source.record(patientsTable);
    QStringList names, columns;
    for (const char *name : {"patientID", "patientlabel", "forename", "surname", "birthdate"}) {
        const int at = record.indexOf(QLatin1String(name));
        if (at >= 0) {
            names << record.fieldName(at);
            columns << quoted(source, record.fieldName(at), QSqlDriver::FieldName);
        }
    }
    if (record.indexOf(QStringLiteral("patientID")) < 0 || columns.size() < 2)
        return true;
    QSqlQuery read(source);
    read.setForwardOnly(true);
    if (!read.exec(QStringLiteral("SELECT ") + columns.join(QStringLiteral(", ")) + QStringLiteral(" FROM ")
                   + quoted(source, patientsTable, QSqlDriver::TableName))) {
        error = patientsTable + QStringLiteral(": ") + read.lastError().text();
        return false;
    }
    while (read.next()) {
        for (int i = 1; i < columns.size(); ++i) {
            const QVariant value = read.value(i);
            if (value.isNull())
                continue;
            const QByteArray stored = value.type() == QVariant::ByteArray
                                          ? value.toByteArray()
                                          : withoutTrailingSpaces(value.toString()).toLatin1();
            const QByteArray decoded =
                QByteArray::fromBase64(stored, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
            if (stored.isEmpty() || decoded.isEmpty() || decoded.size() % 16 != 0 || decoded.toBase64() != stored)
                continue;
            QByteArray text;
            if (!AES_Decrypt_PHI().decryptExactlyFromBase64(stored, text)) {
                error = QStringLiteral("%1: the patient data of the source database (patient %2, column %3) is "
                                       "enciphered with another key than this installation's and could not be read "
                                       "here, so nothing was imported.")
                            .arg(patientsTable, read.value(0).toString(), names.at(i));
                return false;
            }
        }
    }
    if (read.lastError().isValid()) {
        error = patientsTable + QStringLiteral(": ") + read.lastError().text();
        return false;
    }
    return true;
}

bool copyTable(QSqlDatabase &source, const QString &sourceTable, QSqlDatabase &target, const QString &targetTable,
               const Options &options, bool identityInsert, qint64 &rows, QString &error)
{
    const QSqlRecord sourceRecord = source.record(sourceTable);
    // A table the source lists has columns: none means they could not be read (the connection
    // to the source lost, say), not a table with nothing to copy.
    if (sourceRecord.isEmpty()) {
        error = sourceTable + QStringLiteral(": the columns of the table cannot be read from the source database. ")
                + source.lastError().text();
        return false;
    }
    const QSqlRecord targetRecord = target.record(targetTable);
    QStringList sourceColumns, targetColumns;
    for (int i = 0; i < targetRecord.count(); ++i) {
        const QString name = targetRecord.fieldName(i);
        for (int j = 0; j < sourceRecord.count(); ++j)
            if (sourceRecord.fieldName(j).compare(name, Qt::CaseInsensitive) == 0) {
                targetColumns << name;
                sourceColumns << sourceRecord.fieldName(j);
                break;
            }
    }
    if (targetColumns.isEmpty())
        return true;
    const QSqlIndex key = target.primaryIndex(targetTable);
    const int keyAt = key.count() == 1 ? targetColumns.indexOf(key.fieldName(0)) : -1;

    QStringList selectList, insertList, presentList, placeholders;
    for (const QString &c : sourceColumns)
        selectList << selected(source, sourceRecord.field(c));
    for (const QString &c : targetColumns) {
        insertList << quoted(target, c, QSqlDriver::FieldName);
        presentList << selected(target, targetRecord.field(c));
        placeholders << QStringLiteral("?");
    }
    const QString table = quoted(target, targetTable, QSqlDriver::TableName);
    QSqlQuery read(source);
    read.setForwardOnly(true);
    if (!read.exec(QStringLiteral("SELECT ") + selectList.join(QStringLiteral(", ")) + QStringLiteral(" FROM ")
                   + quoted(source, sourceTable, QSqlDriver::TableName))) {
        error = sourceTable + QStringLiteral(": ") + read.lastError().text();
        return false;
    }
    QSqlQuery insert(target);
    if (!insert.prepare(QStringLiteral("INSERT INTO ") + table + QStringLiteral(" (") + insertList.join(QStringLiteral(", "))
                        + QStringLiteral(") VALUES (") + placeholders.join(QStringLiteral(", ")) + QStringLiteral(")"))) {
        error = targetTable + QStringLiteral(": ") + insert.lastError().text();
        return false;
    }
    const QString presentSql = keyAt >= 0 ? QStringLiteral("SELECT ") + presentList.join(QStringLiteral(", "))
                                                + QStringLiteral(" FROM ") + table + QStringLiteral(" WHERE ")
                                                + quoted(target, targetColumns.at(keyAt), QSqlDriver::FieldName)
                                                + QStringLiteral(" = ?")
                                          : QString();
    if (identityInsert && keyAt >= 0) {
        QSqlQuery on(target);
        on.exec(QStringLiteral("SET IDENTITY_INSERT ") + table + QStringLiteral(" ON"));
    }
    rows = 0;
    while (read.next()) {
        if (options.replace && keyAt >= 0) {
            // A row the target already holds under this key stays: the same row (an import done
            // before) is not copied again, and any other row fails the import, since the target's
            // own rows that refer to that key would then belong to the imported one. A query of
            // its own each time: Firebird's driver refuses to open a cursor again that was read
            // to its end.
            QSqlQuery present(target);
            present.setForwardOnly(true);
            bool asked = present.prepare(presentSql);
            if (asked) {
                present.addBindValue(read.value(keyAt));
                asked = present.exec();
            }
            if (!asked) {
                error = targetTable + QStringLiteral(": ") + present.lastError().text();
                return false;
            }
            if (present.next()) {
                for (int i = 0; i < targetColumns.size(); ++i)
                    if (!sameValue(present.value(i), read.value(i),
                                   singlePrecision(target, targetRecord.field(targetColumns.at(i)))
                                       || singlePrecision(source, sourceRecord.field(sourceColumns.at(i))))) {
                        error = QStringLiteral("%1: the target database already holds another row with the key %2 "
                                               "(column %3). Importing would overwrite it, so nothing was imported.")
                                    .arg(targetTable, read.value(keyAt).toString(), targetColumns.at(keyAt));
                        return false;
                    }
                continue;
            }
        }
        QList<QVariant> values;
        for (int i = 0; i < targetColumns.size(); ++i)
            values << read.value(i);
        // A text the source holds whole may be longer than the target's column (a MySQL file path
        // has no limit), and Firebird's driver would store it cut.
        QString tooLong;
        if (!DatabaseConn::boundTextsFit(insert, values, tooLong)) {
            error = targetTable + QStringLiteral(": ") + tooLong;
            return false;
        }
        for (const QVariant &value : values)
            insert.addBindValue(value);
        if (!insert.exec()) {
            error = targetTable + QStringLiteral(": ") + insert.lastError().text();
            return false;
        }
        ++rows;
    }
    if (read.lastError().isValid()) {
        error = sourceTable + QStringLiteral(": ") + read.lastError().text();
        return false;
    }
    if (identityInsert && keyAt >= 0) {
        QSqlQuery off(target);
        off.exec(QStringLiteral("SET IDENTITY_INSERT ") + table + QStringLiteral(" OFF"));
    }
    return true;
}

}  // namespace

QStringList patientTables()
{
    return {QStringLiteral("patients"), QStringLiteral("sessions"), QStringLiteral("fileassociations")};
}

bool parseDescription(const QString &text, Description &description, QString &error)
{
    const QString kind = text.section(QLatin1Char(','), 0, 0).trimmed().toLower();
    description = Description();
    description.kind = kind;
    DBConnectionArgs &a = description.args;
    if (kind == QLatin1String("firebird")) {
        const QString path = text.section(QLatin1Char(','), 1);
        const QFileInfo info(path);
        if (path.isEmpty() || info.fileName().isEmpty()) {
            error = QStringLiteral("The Firebird description names no database file.");
            return false;
        }
        // The connector opens a file as Firebird by its suffix only; any other name it would take
        // for an SQL Server data source.
        if (!info.fileName().endsWith(QStringLiteral(".FDB"), Qt::CaseInsensitive)) {
            error = QStringLiteral("The Firebird database file \"%1\" does not end in .FDB, the suffix by which "
                                   "Firebird files are opened.")
                        .arg(info.fileName());
            return false;
        }
        a = DBConnectionArgs(info.absolutePath() + QLatin1Char('/'), info.fileName(), QString(), QString(), QString(), false);
        return true;
    }
    const QStringList f = text.split(QLatin1Char(','));
    if (kind == QLatin1String("mysql") && f.size() == 6) {
        if (!f.at(5).isEmpty()) {
            error = QStringLiteral("A password on the command line is refused; give it on standard input.");
            return false;
        }
        // The connector reaches a MySQL server by its numeric address only: a host name it would
        // take for an SQL Server data source.
        if (!isNumericHostAddress(f.at(1))) {
            error = QStringLiteral("The MySQL server \"%1\" is no numeric address (such as 192.168.0.10).").arg(f.at(1));
            return false;
        }
        // The connector reads a port text that is no number as no port and goes to the server's
        // default port, another server than the one named: only an empty port means that one.
        const QString port = f.at(2).trimmed();
        static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}$"));
        if (!port.isEmpty() && (!digits.match(port).hasMatch() || port.toInt() < 1 || port.toInt() > 65535)) {
            error = QStringLiteral("The MySQL port \"%1\" is no port number (1 to 65535).").arg(f.at(2));
            return false;
        }
        a = DBConnectionArgs(f.at(1), f.at(3), port, f.at(4), QString(), false);
        return true;
    }
    if (kind == QLatin1String("odbc") && f.size() == 6) {
        if (!f.at(4).isEmpty()) {
            error = QStringLiteral("A password on the command line is refused; give it on standard input.");
            return false;
        }
        // A numeric address is a MySQL server's to the connector: an SQL Server is named by its
        // data source or host name.
        if (isNumericHostAddress(f.at(1))) {
            error = QStringLiteral("The SQL Server data source \"%1\" is a numeric address, which opens a MySQL "
                                   "server; name the data source or the server's host name.")
                        .arg(f.at(1));
            return false;
        }
        a = DBConnectionArgs(f.at(1), f.at(2), QString(), f.at(3), QString(),
                             f.at(5).compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0);
        return true;
    }
    error = QStringLiteral("Unreadable database description: ") + kind;
    return false;
}

int run(const Description &source, const Description &target, const Options &options, QTextStream &progress,
        QString &error)
{
    DatabaseConn sourceConn;
    DatabaseConn targetConn;
    // Opening only: neither database is ever created here (the connector would make a missing
    // Firebird file, so a missing file is refused first).
    for (const Description *d : {&source, &target}) {
        const QString file = d->args.hostOrFolder + d->args.databaseName;
        if (d->kind == QLatin1String("firebird") && !QFileInfo(file).isFile()) {
            error = QStringLiteral("The database file does not exist: ") + file;
            return 1;
        }
    }
    if (!sourceConn.openDatabase(source.args, QStringLiteral("ImportSource"))) {
        error = QStringLiteral("The source database cannot be opened: ") + sourceConn.database.lastError().text();
        return 1;
    }
    if (!targetConn.openDatabase(target.args, QStringLiteral("ImportTarget"))) {
        error = QStringLiteral("The target database cannot be opened: ") + targetConn.database.lastError().text();
        return 1;
    }
    QSqlDatabase &src = sourceConn.database;
    QSqlDatabase &dst = targetConn.database;
    // The MySQL client would connect anew after a lost connection, without the import's
    // transaction, and store the rest row by row, or read the later tables of the source outside
    // its snapshot: a lost connection fails the statement instead, on either side.
    targetConn.setAutoReconnect(false);
    sourceConn.setAutoReconnect(false);
    // MySQL gives a row inserted with the key 0 the next counter value instead; Firebird keeps
    // 0 as any other key, so such a row would arrive under another key, and a repeated import
    // would copy it once more.
    if (dst.driverName() == QLatin1String("QMYSQL")) {
        QSqlQuery mode(dst);
        if (!mode.exec(QStringLiteral("SET SESSION sql_mode = CONCAT_WS(',', NULLIF(@@SESSION.sql_mode, ''), "
                                      "'NO_AUTO_VALUE_ON_ZERO')"))) {
            error = QStringLiteral("The target database cannot keep imported keys of 0: ") + mode.lastError().text();
            return 1;
        }
    }
    // The source may belong to an installation that goes on storing while the import runs: it is
    // read in one snapshot, so a patient stored after its table was copied does not arrive as
    // its recordings without it. MySQL keeps one snapshot per transaction only at repeatable read.
    bool sourceSnapshot = false;
    if (src.driverName() == QLatin1String("QMYSQL")) {
        QSqlQuery snapshot(src);
        sourceSnapshot = snapshot.exec(QStringLiteral("SET SESSION TRANSACTION ISOLATION LEVEL REPEATABLE READ"))
                         && snapshot.exec(QStringLiteral("START TRANSACTION WITH CONSISTENT SNAPSHOT"));
        if (!sourceSnapshot) {
            error = QStringLiteral("The source database cannot be read in one snapshot: ")
                    + snapshot.lastError().text();
            return 1;
        }
    } else if (src.driver()->hasFeature(QSqlDriver::Transactions)) {
        sourceSnapshot = src.transaction();
        if (!sourceSnapshot) {
            error = QStringLiteral("The source database cannot be read in one snapshot: ") + src.lastError().text();
            return 1;
        }
    }
    const auto endSourceRead = [&]() {
        if (!sourceSnapshot)
            return;
        if (src.driverName() == QLatin1String("QMYSQL"))
            QSqlQuery(src).exec(QStringLiteral("ROLLBACK"));
        else
            src.rollback();
    };
    const bool transactional = dst.driver()->hasFeature(QSqlDriver::Transactions);
    if (transactional && !dst.transaction()) {
        endSourceRead();
        error = QStringLiteral("The import could not begin a transaction in the target database: ")
                + dst.lastError().text();
        return 1;
    }
    // The session must be the same one from the first row to the commit.
    auto mysqlSession = [&dst]() {
        QSqlQuery q(dst);
        return dst.driverName() == QLatin1String("QMYSQL") && q.exec(QStringLiteral("SELECT CONNECTION_ID()")) && q.next()
                   ? q.value(0)
                   : QVariant();
    };
    const QVariant session = mysqlSession();
    if (!transactional)
        progress << "note: the target engine offers no transaction; rows copied before a failure stay\n";
    progress.flush();

    const QStringList sourceTables = src.tables(QSql::Tables);
    QStringList targetTables = dst.tables(QSql::Tables);
    std::sort(targetTables.begin(), targetTables.end(),
              [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    const bool identityInsert = targetConn.isMsSql || dst.driverName() == QLatin1String("QODBC");
    auto fail = [&](const QString &why) {
        error = why;
        if (transactional)
            dst.rollback();
        endSourceRead();
        return 1;
    };
    if (findCaseInsensitive(sourceTables, QStringLiteral("patients")).isEmpty())
        return fail(QStringLiteral("The source is not a database of the system: it holds no patients table."));
    // A target of another kind shares no table with the source: nothing would be copied, yet the
    // run would end as committed.
    if (findCaseInsensitive(targetTables, QStringLiteral("patients")).isEmpty())
        return fail(QStringLiteral("The target is not a database of the system: it holds no patients table."));
    {
        QString why;
        if (!patientTextsReadable(src, findCaseInsensitive(sourceTables, QStringLiteral("patients")), why))
            return fail(why);
    }
    for (const QString &targetTable : targetTables) {
        if (isVersionTable(targetTable) || isSettingsTable(targetTable))
            continue;
        if (options.patientsOnly && findCaseInsensitive(patientTables(), targetTable).isEmpty())
            continue;
        const QString sourceTable = findCaseInsensitive(sourceTables, targetTable);
        if (sourceTable.isEmpty())
            continue;
        qint64 rows = 0;
        QString why;
        if (!copyTable(src, sourceTable, dst, targetTable, options, identityInsert, rows, why))
            return fail(why);
        progress << "copied " << targetTable << ": " << rows << " rows\n";
        progress.flush();
    }
    QString why;
    if (targetConn.isFirebird && !advanceFirebirdGenerators(dst, why))
        return fail(why);
    if (session != mysqlSession())
        return fail(QStringLiteral("The connection to the target server was lost during the import; the server has "
                                   "rolled the import back."));
    if (transactional && !dst.commit())
        return fail(QStringLiteral("The import could not be committed: ") + dst.lastError().text());
    endSourceRead();
    progress << "committed\n";
    progress.flush();
    return 0;
}

}  // namespace DatabaseImport
