#pragma once
// A results database for the trend plug-in's tests on each real engine: embedded Firebird from a
// copy of the empty template, or a scratch database on the MariaDB server of
// tests/services/mariadb.sh, both with the layout the Dorirazedud makes. Rows are written and
// read back with the engines' own command-line clients (isql-fb, mariadb), never through the
// code under test.
#include "DatabaseTestSupport.h"
#include "FirebirdTemplate.h"
#include "UnreadableRow.h"
#include "DBConnectionArgs.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QThread>

#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace CindorTest {

enum class Engine
{
    Firebird,
    MySql
};

inline std::string engineName(const ::testing::TestParamInfo<Engine> &info)
{
    return info.param == Engine::Firebird ? std::string("Firebird") : std::string("MariaDB");
}

class CindorDatabase
{
public:
    // False with `error` when the engine is not available (MariaDB without the test server).
    bool create(Engine engine, QString &error, const QString &fileName = QStringLiteral("results.FDB"))
    {
        kind = engine;
        DatabaseConn::setCreationProgramPath(QStringLiteral(QUORVEX_APP_DIR "/Dorirazedud"));
        if (engine == Engine::Firebird) {
            QString folder;
            connectionArgs = DatabaseTestSupport::firebirdArgs(fileName, &folder);
            firebirdFile = folder + fileName;
            const QString empty = QuorvexTest::emptyFirebirdTemplate();
            if (empty.isEmpty() || !QFile::copy(empty, firebirdFile)) {
                error = QStringLiteral("no Firebird template");
                return false;
            }
            QFile::setPermissions(firebirdFile, QFile::ReadOwner | QFile::WriteOwner);
            return true;
        }
        if (!DatabaseTestSupport::mySqlServer(server)) {
            error = QStringLiteral("QUORVEX_TEST_MYSQL_* not set; start tests/services/mariadb.sh and source its env");
            return false;
        }
        mySql = std::make_unique<DatabaseTestSupport::ScratchMySqlDatabase>(server);
        connectionArgs = mySql->args();
        DatabaseConn creator;
        if (!mySql->created || creator.createDatabase(connectionArgs, QString()) != 0) {
            error = QStringLiteral("scratch database not created");
            return false;
        }
        return true;
    }
    DBConnectionArgs args() const { return connectionArgs; }
    Engine engine() const { return kind; }

    // Rows of a SELECT through the engine's client, fields joined by "|" (NULL and empty texts
    // both read as the empty text); one "client failed: ..." entry on failure.
    QStringList rows(const QString &select)
    {
        QString statement = select;
        if (kind == Engine::Firebird) {
            // isql-fb prints each row alone on its line when it is one concatenated text.
            statement = QStringLiteral("SELECT ") + fieldsJoined(select) + QStringLiteral(";");
            statement = QStringLiteral("SET HEADING OFF;\n") + statement + QLatin1Char('\n');
        } else {
            statement = QStringLiteral("SELECT CONCAT_WS('|', ") + fieldsOf(select).join(QStringLiteral(", ")) +
                        QStringLiteral(") ") + fromPart(select);
        }
        QByteArray out;
        QByteArray err;
        if (client(statement, out, err) != 0)
            return {QStringLiteral("client failed: ") + QString::fromUtf8(err)};
        QStringList result;
        for (const QString &line : QString::fromUtf8(out).split(QLatin1Char('\n'))) {
            const QString trimmed = kind == Engine::Firebird ? line.trimmed() : line;
            if (!trimmed.isEmpty())
                result << (trimmed == QLatin1String("<null>") ? QString() : trimmed);
        }
        return result;
    }
    // The chunks of a value table in time order, each as its time index and its 16-bit values
    // (little-endian in the binary column) read through the engine's client.
    std::vector<std::pair<int, std::vector<int>>> chunks(const QString &table, const QString &column)
    {
        QString statement;
        if (kind == Engine::Firebird)
            statement = QStringLiteral("SET HEADING OFF;\nSELECT timeIdx, CAST(%1 AS VARCHAR(8000) CHARACTER SET OCTETS) "
                                       "FROM %2 ORDER BY timeIdx;\n");
        else
            statement = QStringLiteral("SELECT timeIdx, HEX(%1) FROM %2 ORDER BY timeIdx");
        QByteArray out;
        QByteArray err;
        std::vector<std::pair<int, std::vector<int>>> result;
        if (client(statement.arg(column, table), out, err) != 0) {
            ADD_FAILURE() << err.toStdString();
            return result;
        }
        for (const QString &line : QString::fromUtf8(out).split(QLatin1Char('\n'))) {
            const QStringList fields = line.simplified().split(QLatin1Char(' '));
            if (fields.size() != 2 && !(fields.size() == 1 && !fields[0].isEmpty()))
                continue;
            const QByteArray bytes = QByteArray::fromHex(fields.value(1).toLatin1());
            std::vector<int> values;
            for (int i = 0; i + 1 < bytes.size(); i += 2)
                values.push_back(int(quint8(bytes[i])) | (int(quint8(bytes[i + 1])) << 8));
            result.emplace_back(fields[0].toInt(), values);
        }
        return result;
    }
    // The database as the Python checkers name it: "--firebird FILE" or
    // "--mariadb HOST:PORT:USER:PASSWORD:DATABASE".
    QStringList clientArguments() const
    {
        if (kind == Engine::Firebird)
            return {QStringLiteral("--firebird"), firebirdFile};
        return {QStringLiteral("--mariadb"),
                QStringList{server.host, server.port, server.user, server.password, mySql->name}.join(QLatin1Char(':'))};
    }
    // A statement through the engine's client.
    bool exec(const QString &statement)
    {
        QByteArray out;
        QByteArray err;
        const QString script = kind == Engine::Firebird ? statement + QStringLiteral(";\nCOMMIT;\n") : statement;
        const bool ok = client(script, out, err) == 0;
        EXPECT_TRUE(ok) << statement.toStdString() << ": " << err.toStdString();
        return ok;
    }
    // Every insert of a run row refused by the engine (a trigger on SessionsWorkedUp), as by a
    // database lost just when a start makes its row; false lifts the refusal again.
    bool refuseRunRowInserts(bool refused) { return refuseRunRowWrites("INSERT", refused); }
    // Every update of a run row refused likewise, as by a database that is still lost.
    bool refuseRunRowUpdates(bool refused) { return refuseRunRowWrites("UPDATE", refused); }
    bool refuseRunRowWrites(const char *event, bool refused)
    {
        const QString trigger = QStringLiteral("refuse_run_row_") + QString::fromLatin1(event).toLower();
        if (!refused)
            return exec(QStringLiteral("DROP TRIGGER ") + trigger);
        if (kind == Engine::Firebird)
            return exec(QStringLiteral("CREATE OR ALTER EXCEPTION run_row_refused 'run row refused'")) &&
                   exec(QStringLiteral("SET TERM ^ ;\nCREATE TRIGGER %1 FOR SessionsWorkedUp BEFORE %2 "
                                       "AS BEGIN EXCEPTION run_row_refused; END^\nSET TERM ; ^")
                            .arg(trigger, QLatin1String(event)));
        return exec(QStringLiteral("CREATE TRIGGER %1 BEFORE %2 ON SessionsWorkedUp FOR EACH ROW "
                                   "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'run row refused'")
                        .arg(trigger, QLatin1String(event)));
    }
    // See QuorvexTest::unreadableRowStatements; `keyValue` is an SQL value.
    bool makeRowUnreadable(const QString &table, const QStringList &typedColumns, const QString &key,
                           const QString &column, const QString &keyValue)
    {
        for (const QString &statement : QuorvexTest::unreadableRowStatements(table, typedColumns, key, column, keyValue))
            if (!exec(statement))
                return false;
        return true;
    }
    // The columns of the run rows (SessionsWorkedUp) with their types, for makeRowUnreadable.
    static QStringList runRowColumns()
    {
        return {QStringLiteral("sessionWorkUpID INTEGER"),         QStringLiteral("sessionID INTEGER"),
                QStringLiteral("sessionIDString VARCHAR(255)"),    QStringLiteral("pluginName VARCHAR(30)"),
                QStringLiteral("processedBegin VARCHAR(30)"),      QStringLiteral("processedEnd VARCHAR(30)"),
                QStringLiteral("isCalculating INTEGER"),           QStringLiteral("stillAliveTimeStamp VARCHAR(30)"),
                QStringLiteral("lastResultTimeStamp VARCHAR(30)"), QStringLiteral("pluginInfoVersionID VARCHAR(255)"),
                QStringLiteral("parameterBlocks VARCHAR(4000)"),   QStringLiteral("hostName VARCHAR(255)")};
    }
    // A text as an SQL literal of either engine.
    static QString literal(const QString &text)
    {
        QString doubled = text;
        doubled.replace(QLatin1Char('\''), QStringLiteral("''"));
        return QLatin1Char('\'') + doubled + QLatin1Char('\'');
    }

private:
    // "SELECT a, b FROM ..." -> ["a", "b"] and "FROM ..."
    static QStringList fieldsOf(const QString &select)
    {
        const int from = select.indexOf(QStringLiteral(" FROM "), 0, Qt::CaseInsensitive);
        // Fields are separated by the commas outside parentheses.
        QStringList fields{QString()};
        int depth = 0;
        for (const QChar ch : select.mid(7, from - 7)) {
            depth += ch == QLatin1Char('(') ? 1 : ch == QLatin1Char(')') ? -1 : 0;
            if (ch == QLatin1Char(',') && depth == 0)
                fields << QString();
            else
                fields.last() += ch;
        }
        for (QString &f : fields)
            f = QStringLiteral("COALESCE(CAST(") + f.trimmed() + QStringLiteral(" AS VARCHAR(2000)), '')");
        return fields;
    }
    static QString fromPart(const QString &select)
    {
        return select.mid(select.indexOf(QStringLiteral(" FROM "), 0, Qt::CaseInsensitive) + 1);
    }
    static QString fieldsJoined(const QString &select)
    {
        return fieldsOf(select).join(QStringLiteral(" || '|' || ")) + QLatin1Char(' ') + fromPart(select);
    }
    int client(const QString &statement, QByteArray &out, QByteArray &err)
    {
        if (kind == Engine::Firebird)
            return QuorvexTest::runProgram(QStringLiteral("isql-fb"),
                                           {QStringLiteral("-q"), QStringLiteral("-ch"), QStringLiteral("UTF8"),
                                            QStringLiteral("-user"), QStringLiteral("SYSDBA"), firebirdFile},
                                           statement.toUtf8(), &out, &err);
        return QuorvexTest::runProgram(
            QStringLiteral("mariadb"),
            {QStringLiteral("--protocol=TCP"), QStringLiteral("-h"), server.host, QStringLiteral("-P"), server.port,
             QStringLiteral("-u"), server.user, QStringLiteral("--password=") + server.password, QStringLiteral("--batch"),
             QStringLiteral("--skip-column-names"), QStringLiteral("--raw"), QStringLiteral("--default-character-set=utf8mb4"),
             QStringLiteral("-e"), statement, mySql->name},
            QByteArray(), &out, &err);
    }

    Engine kind = Engine::Firebird;
    DBConnectionArgs connectionArgs;
    QString firebirdFile;
    DatabaseTestSupport::MySqlServer server;
    std::unique_ptr<DatabaseTestSupport::ScratchMySqlDatabase> mySql;
};

// The run row updated in a transaction of another connection that stays open: the program's
// database thread waits at its next write of the row, behind everything the calculation thread
// hands it, until release() rolls the transaction back.
class HeldRunRow
{
public:
    // db: a Firebird database.
    explicit HeldRunRow(const CindorDatabase &db)
        : file(db.clientArguments().value(1))
    {}
    ~HeldRunRow() { release(); }

    // False when the row could not be taken.
    bool hold()
    {
        isql.start(QStringLiteral("isql-fb"), arguments());
        if (!isql.waitForStarted(30000))
            return false;
        isql.write("UPDATE SessionsWorkedUp SET processedEnd = processedEnd;\n");
        if (!isql.waitForBytesWritten(30000))
            return false;
        // Taken once an update that does not wait is refused for the other transaction's update.
        for (int i = 0; i < 300; ++i) {
            QByteArray out;
            QByteArray err;
            QuorvexTest::runProgram(QStringLiteral("isql-fb"), arguments(),
                                    "SET TRANSACTION NO WAIT;\nUPDATE SessionsWorkedUp SET processedEnd = processedEnd;\n"
                                    "ROLLBACK;\n",
                                    &out, &err, 30000);
            if (err.contains("update conflicts with concurrent update"))
                return true;
            QThread::msleep(100);
        }
        return false;
    }
    void release()
    {
        if (isql.state() == QProcess::NotRunning)
            return;
        isql.write("ROLLBACK;\nQUIT;\n");
        isql.waitForBytesWritten(30000);
        isql.closeWriteChannel();
        if (!isql.waitForFinished(30000))
            isql.kill();
        isql.waitForFinished();
    }

private:
    QStringList arguments() const
    {
        return {QStringLiteral("-q"), QStringLiteral("-ch"), QStringLiteral("UTF8"), QStringLiteral("-user"),
                QStringLiteral("SYSDBA"), file};
    }

    QString file;
    QProcess isql;
};

// A test on each engine, its database made by SetUp; the MariaDB cases skip without the server.
class EngineTest : public ::testing::TestWithParam<Engine>
{
protected:
    void SetUp() override
    {
        QString error;
        if (!db.create(GetParam(), error)) {
            if (GetParam() == Engine::MySql)
                GTEST_SKIP() << error.toStdString();
            FAIL() << error.toStdString();
        }
    }
    // Whether a derived SetUp may go on.
    bool ready() const { return !IsSkipped() && !HasFailure(); }

    CindorDatabase db;
};

}  // namespace CindorTest
