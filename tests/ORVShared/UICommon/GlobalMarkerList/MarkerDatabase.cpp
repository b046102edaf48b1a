/*
 * Gives each marker test its own Firebird file or scratch MySQL database with the marker tables in
 * it, plus ways to fill and read it. create picks the engine, stores the connection arguments and
 * opens the setup connection that the statement, query and insert helpers share, so it has to
 * succeed before any of them is called. clientRows reads through the engine's command line client
 * instead, and for Firebird it closes and reopens that shared connection around the call. Two free
 * helpers write marker type settings and parse times.
 */
#include "MarkerDatabase.h"

#include "EncryptedJsonSettings.h"
#include "MarwelDBLayoutCreator.h"
#include "QuorvexDBLayoutCreator.h"
#include "SettingsPaths.h"
#include "UnreadableRow.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

#include <boost/date_time/posix_time/posix_time.hpp>

namespace MarkerTest {

// Supplies the readable suffix of a parameterized test, for example FirebirdViewer or MySqlMarwel.
// GoogleTest needs these names to be unique and free of punctuation; the two engines and two
// flavours give four distinct ones.
std::string setupName(const ::testing::TestParamInfo<Setup> &info)
{
    return std::string(info.param.engine == Engine::Firebird ? "Firebird" : "MySql") +
           (info.param.marwel ? "Marwel" : "Viewer");
}

// Returns false with the reason in error as soon as a step fails. The engine is remembered first
// because clientRows chooses its client program by it.
bool MarkerDatabase::create(Engine engine, QString &error)
{
    kind = engine;
    if (engine == Engine::Firebird) {
        QString folder;
        connectionArgs = DatabaseTestSupport::firebirdArgs(QStringLiteral("markers.FDB"), &folder);
        // The folder is joined without a separator, so it has to arrive with a trailing slash.
        firebirdFile = folder + QStringLiteral("markers.FDB");
    } else {
        if (!DatabaseTestSupport::mySqlServer(server)) {
            error = QStringLiteral("QUORVEX_TEST_MYSQL_* not set; start tests/services/mariadb.sh");
            return false;
        }
        // The scratch database object is kept as a member because clientRows needs its name later.
        mySql = std::make_unique<DatabaseTestSupport::ScratchMySqlDatabase>(server);
        if (!mySql->created) {
            error = QStringLiteral("scratch database not created");
            return false;
        }
        connectionArgs = mySql->args();
    }
    // Firebird: the tables are made once per process in a template file that every test copies.
    static QString firebirdTemplate;
    // The template path stays empty until a first Firebird setup has gone through completely, so a
    // failed one is simply tried again by the next test. QFile::copy does not overwrite, so the
    // target must not exist yet.
    if (engine == Engine::Firebird && !firebirdTemplate.isEmpty()) {
        if (!QFile::copy(firebirdTemplate, firebirdFile)) {
            error = QStringLiteral("template not copied");
            return false;
        }
        return openSetup(error);
    }
    if (!openSetup(error))
        return false;
    QuorvexDBLayoutCreator viewer(setupConnection.get(), QString());
    MarwelDBLayoutCreator marwel(setupConnection.get(), QString());
    // Layout tables whose names are not listed here are skipped, so a test that needs another
    // table has to add it.
    const QStringList wanted{QStringLiteral("markers"), QStringLiteral("markerTypes"),
                             QStringLiteral("SessionsWorkedUp"), QStringLiteral("KalvoMarkers"),
                             QStringLiteral("KalvoClusters"), QStringLiteral("marwel_markers"),
                             QStringLiteral("marwel_markerTypes"), QStringLiteral("marwel_SessionsWorkedUp"),
                             QStringLiteral("marwel_EEGImageInfos"), QStringLiteral("marwel_EEGImages"),
                             QStringLiteral("KalvoMarkerSpikeEEGBlobs")};
    // Takes the tables in the order the layout gives them and stops at the first step that returns
    // anything but 0.
    auto run = [&](const QVector<DBLayoutTable> &tables, const std::function<int()> &defaults) {
        for (const DBLayoutTable &table : tables) {
            if (!wanted.contains(table.name))
                continue;
            bool created = false;
            if (runDBLayoutTableStep(*setupConnection, QStringLiteral("MarkerTest"), table, defaults, created) != 0) {
                error = QStringLiteral("table step failed: ") + table.name;
                return false;
            }
        }
        return true;
    };
    // Both table sets are made whichever flavour the test uses, so one template file serves the
    // two of them.
    if (!run(QuorvexDBLayoutCreator::tables(), [&] { return viewer.insertDefaultMarkerTypes(); }) ||
        !run(MarwelDBLayoutCreator::tables(), [&] { return marwel.insertDefaultMarkerTypes(); }))
        return false;
    if (engine == Engine::Firebird) {
        // The file is copied only after the connection is closed, so that the template is a
        // finished database. It goes to a scratch folder of its own, where the test's later writes
        // do not reach it.
        closeSetup();
        const QString copy = QuorvexTest::newScratchDir(QStringLiteral("fdb-template")) + QStringLiteral("/markers.FDB");
        if (!QFile::copy(firebirdFile, copy)) {
            error = QStringLiteral("template not kept");
            return false;
        }
        firebirdTemplate = copy;
        return openSetup(error);
    }
    return true;
}

// Qt keeps connections in a registry by name, and adding a name twice replaces the earlier
// connection. The random UUID keeps setups within one process apart.
bool MarkerDatabase::openSetup(QString &error)
{
    setupConnection = std::make_unique<DatabaseConn>();
    if (!setupConnection->openDatabase(connectionArgs,
                                       QStringLiteral("marker-setup-") + QUuid::createUuid().toString(QUuid::Id128))) {
        error = QStringLiteral("setup connection not opened");
        return false;
    }
    return true;
}

// Can be called again when nothing is open. Afterwards setupConnection is null, so the query
// helpers must not be used until openSetup has run.
void MarkerDatabase::closeSetup()
{
    if (setupConnection)
        setupConnection->closeDatabase();
    setupConnection.reset();
}

// Values are bound to the question marks in list order. False means that either preparing or
// executing failed.
bool MarkerDatabase::exec(const QString &statement, const QVariantList &values)
{
    QSqlQuery query(setupConnection->database);
    if (!query.prepare(statement))
        return false;
    for (const QVariant &v : values)
        query.addBindValue(v);
    return query.exec();
}

// A failed query gives a single row starting with "error: ", so a comparison in a test fails and
// shows the database's message, while a query without hits gives an empty list.
QStringList MarkerDatabase::firstColumn(const QString &select, const QVariantList &values)
{
    QSqlQuery query(setupConnection->database);
    query.setForwardOnly(true);
    bool ok = query.prepare(select);
    for (const QVariant &v : values)
        query.addBindValue(v);
    ok = ok && query.exec();
    QStringList rows;
    while (ok && query.next())
        rows << query.value(0).toString();
    if (!ok)
        return {QStringLiteral("error: ") + query.lastError().text()};
    return rows;
}

// An invalid QVariant stands for a failed query as well as for no row; firstColumn tells the two
// apart.
QVariant MarkerDatabase::firstValue(const QString &select, const QVariantList &values)
{
    QSqlQuery query(setupConnection->database);
    query.setForwardOnly(true);
    bool ok = query.prepare(select);
    for (const QVariant &v : values)
        query.addBindValue(v);
    if (ok && query.exec() && query.next())
        return query.value(0);
    return QVariant();
}

// The statements run in order and the first failure ends the loop, leaving the earlier ones in
// effect. Since a question mark decides whether the key is bound, table and column names must not
// contain one.
bool MarkerDatabase::makeRowUnreadable(const QString &table, const QStringList &typedColumns, const QString &key,
                                       const QString &column, const QVariant &keyValue)
{
    // The row's key is bound: the third statement is the only one with a value.
    for (const QString &statement :
         QuorvexTest::unreadableRowStatements(table, typedColumns, key, column, QStringLiteral("?")))
        if (!(statement.contains(QLatin1Char('?')) ? exec(statement, {keyValue}) : exec(statement)))
            return false;
    return true;
}

// Returns the new row's sessionWorkUpID, or -1 when the insert fails. The owner goes to patientID
// or sessionID depending on the table: addRun(true, 7, name) writes patientID 7 to
// marwel_SessionsWorkedUp.
int MarkerDatabase::addRun(bool marwel, int ownerID, const QString &pluginName)
{
    QString error;
    int id = -1;
    const QString table = marwel ? QStringLiteral("marwel_SessionsWorkedUp") : QStringLiteral("SessionsWorkedUp");
    const QString owner = marwel ? QStringLiteral("patientID") : QStringLiteral("sessionID");
    if (!setupConnection->executeInsertQuery(table, true, QStringLiteral("sessionWorkUpID"),
                                             {owner, QStringLiteral("pluginName"), QStringLiteral("lastResultTimeStamp")},
                                             {ownerID, pluginName, QStringLiteral("2020-01-01 00:00:00")}, id, error))
        return -1;
    return id;
}

// The select should give one text column and carry no closing semicolon, since the Firebird script
// adds it. A client failure comes back as one row with the client's error output.
QStringList MarkerDatabase::clientRows(const QString &select)
{
    QByteArray out;
    QByteArray err;
    QStringList rows;
    if (kind == Engine::Firebird) {
        // The embedded engine holds the file exclusively while this process has it open.
        if (beforeClient)
            beforeClient();
        closeSetup();
        // Declared after the close, so its destructor reopens the connection on every way out of
        // this block, including the early return when isql-fb fails. afterClient runs last, once
        // the reopening has been tried.
        struct Reopen
        {
            MarkerDatabase *db;
            ~Reopen()
            {
                QString ignored;
                db->openSetup(ignored);
                if (db->afterClient)
                    db->afterClient();
            }
        } reopen{this};
        // Each row as one text: isql-fb prints it alone on its line.
        const QByteArray script = "SET HEADING OFF;\n" + select.toUtf8() + ";\n";
        const int code = QuorvexTest::runProgram(QStringLiteral("isql-fb"),
                                                 {QStringLiteral("-q"), QStringLiteral("-ch"), QStringLiteral("UTF8"),
                                                  QStringLiteral("-user"), QStringLiteral("SYSDBA"), firebirdFile},
                                                 script, &out, &err);
        if (code != 0)
            return {QStringLiteral("isql-fb failed: ") + QString::fromUtf8(err)};
        for (const QString &line : QString::fromUtf8(out).split(QLatin1Char('\n'))) {
            // Trimming removes isql's padding, but also blanks at the ends of a value, and a row
            // with empty text disappears.
            const QString trimmed = line.trimmed();
            if (!trimmed.isEmpty())
                rows << trimmed;
        }
    } else {
        // With --raw the client does not escape special characters, so a line break inside a value
        // splits it into two entries.
        const int code = QuorvexTest::runProgram(
            QStringLiteral("mariadb"),
            {QStringLiteral("--protocol=TCP"), QStringLiteral("-h"), server.host, QStringLiteral("-P"), server.port,
             QStringLiteral("-u"), server.user, QStringLiteral("--password=") + server.password,
             QStringLiteral("--batch"), QStringLiteral("--skip-column-names"), QStringLiteral("--raw"),
             QStringLiteral("--default-character-set=utf8mb4"), QStringLiteral("-e"), select, mySql->name},
            QByteArray(), &out, &err);
        if (code != 0)
            return {QStringLiteral("mariadb failed: ") + QString::fromUtf8(err)};
        for (const QString &line : QString::fromUtf8(out).split(QLatin1Char('\n')))
            if (!line.isEmpty())
                rows << line;
    }
    return rows;
}

// An entry (A, Spike, red, x) becomes MarkerTypes/A/Spike/Color = red and
// MarkerTypes/A/Spike/SelectionType = x. If a pair of names repeats, the last entry wins.
void writeMarkerTypeSettings(const QString &configName,
                             const QList<std::tuple<QString, QString, QString, QString>> &entries)
{
    const QString path = userConfigFilePath(configName);
    // The folder may not exist yet in a fresh test environment.
    QDir().mkpath(QFileInfo(path).absolutePath());
    EncryptedJsonSettings settings(path);
    for (const auto &entry : entries) {
        const QString base = QStringLiteral("MarkerTypes/") + std::get<0>(entry) + QLatin1Char('/') + std::get<1>(entry);
        settings.setValue(base + QStringLiteral("/Color"), std::get<2>(entry));
        settings.setValue(base + QStringLiteral("/SelectionType"), std::get<3>(entry));
    }
    settings.sync();
}

// Accepts text such as "2018-12-07 11:11:11.5", where the fraction is optional and .5 means 500
// milliseconds. Malformed text throws, which fails the calling test.
boost::posix_time::ptime at(const char *text)
{
    return boost::posix_time::time_from_string(text);
}

}  // namespace MarkerTest
