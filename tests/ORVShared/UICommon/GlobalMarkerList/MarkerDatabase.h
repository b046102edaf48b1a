#pragma once
// A marker database for the marker list tests: the markers, marker-type, run and spike tables of
// both layouts, made by the database creator's own table steps on an embedded Firebird file or a
// fresh database of the test MariaDB server, with one viewer run. Stored rows are read back
// with the engines' own command-line clients (isql-fb, mariadb), never through the code under
// test.
#include "DatabaseTestSupport.h"
#include "EditableSQLQueryModel.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <ostream>

// Readable texts in test failure messages.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace MarkerTest {

enum class Engine
{
    Firebird,
    MySql
};

struct Setup
{
    Engine engine;
    bool marwel;
};

std::string setupName(const ::testing::TestParamInfo<Setup> &info);

class MarkerDatabase
{
public:
    // False with `error` when the engine is not available (MySQL without the test server).
    bool create(Engine engine, QString &error);
    DBConnectionArgs args() const { return connectionArgs; }
    Engine engine() const { return kind; }

    // A run row of the layout; its id.
    int addRun(bool marwel, int ownerID, const QString &pluginName);
    // Rows of a statement through the engine's command-line client, fields joined by "|".
    QStringList clientRows(const QString &select);
    // A statement through a connection of the test's own.
    bool exec(const QString &statement, const QVariantList &values = QVariantList());
    // The first column of a SELECT through the test's own connection; one "error: ..." entry
    // when it fails.
    QStringList firstColumn(const QString &select, const QVariantList &values = QVariantList());
    // The first value of a SELECT through the test's own connection, as the driver gives it;
    // invalid when there is none.
    QVariant firstValue(const QString &select, const QVariantList &values = QVariantList());
    // Makes the row of `table` whose `key` is `keyValue` unreadable in `column` (see
    // UnreadableRow.h): Firebird fails a read on reaching it, MariaDB fails the statement. Made
    // while no other connection has the table in use: Firebird waits to drop it.
    bool makeRowUnreadable(const QString &table, const QStringList &typedColumns, const QString &key,
                           const QString &column, const QVariant &keyValue);

    // Run around a Firebird client read: the test's connections to the file close before and
    // open again after it.
    std::function<void()> beforeClient;
    std::function<void()> afterClient;
    bool openSetup(QString &error);
    void closeSetup();
    // The test MariaDB server and the name of the test's database on it (MariaDB only).
    const DatabaseTestSupport::MySqlServer &mySqlServer() const { return server; }
    QString mySqlName() const { return mySql ? mySql->name : QString(); }

private:
    Engine kind = Engine::Firebird;
    DBConnectionArgs connectionArgs;
    QString firebirdFile;
    std::unique_ptr<DatabaseTestSupport::ScratchMySqlDatabase> mySql;
    DatabaseTestSupport::MySqlServer server;
    std::unique_ptr<DatabaseConn> setupConnection;
};

// Writes the per-user viewer settings with marker types: group -> {type -> colour}.
void writeMarkerTypeSettings(const QString &configName,
                             const QList<std::tuple<QString, QString, QString, QString>> &entries);

boost::posix_time::ptime at(const char *text);

}  // namespace MarkerTest
