#pragma once
// A session's database on each real engine, for the tests of what reads and writes a session's
// plug-in rows (the run rows of SessionsWorkedUp, the spike plug-in's ProcessedRanges): embedded
// Firebird from a copy of the empty template, and a scratch database on the MariaDB server of
// tests/services/mariadb.sh (skipped without it), both with the layout the Dorirazedud makes. A
// connection of the test's own (`fixture`) writes the rows as the plug-ins would.
#include "DatabaseTestSupport.h"
#include "FirebirdTemplate.h"
#include "UnreadableRow.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QList>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <string>

enum class SessionEngine { Firebird, MySql };

class SessionDatabaseTest : public ::testing::TestWithParam<SessionEngine>
{
public:
    // Derived fixtures call this first and return when the test was skipped or failed.
    void SetUp() override
    {
        using namespace DatabaseTestSupport;
        DatabaseConn::setCreationProgramPath(QStringLiteral(QUORVEX_APP_DIR "/Dorirazedud"));
        if (GetParam() == SessionEngine::Firebird) {
            QString folder;
            args = firebirdArgs(QStringLiteral("session.FDB"), &folder);
            fdbPath = folder + QStringLiteral("session.FDB");
            const QString empty = QuorvexTest::emptyFirebirdTemplate();
            ASSERT_FALSE(empty.isEmpty());
            ASSERT_TRUE(QFile::copy(empty, fdbPath));
            QFile::setPermissions(fdbPath, QFile::ReadOwner | QFile::WriteOwner);
        } else {
            if (!mySqlServer(server))
                GTEST_SKIP() << "QUORVEX_TEST_MYSQL_* not set; start tests/services/mariadb.sh and source its env";
            mysql = std::make_unique<ScratchMySqlDatabase>(server);
            ASSERT_TRUE(mysql->created);
            args = mysql->args();
            DatabaseConn creator;
            ASSERT_EQ(creator.createDatabase(args, QString()), 0);
        }
        ASSERT_TRUE(fixture.openDatabase(args, QStringLiteral("session-fixture"), false));
    }
    void TearDown() override { fixture.closeDatabase(); }

    // Inserts one row; its new key.
    int insert(const QString &table, const QString &key, const QStringList &columns, const QList<QVariant> &values)
    {
        int id = -1;
        QString error;
        EXPECT_TRUE(fixture.executeInsertQuery(table, true, key, columns, values, id, error)) << error.toStdString();
        return id;
    }
    // Runs one statement with bound values.
    void exec(const QString &statement, const QList<QVariant> &values = {})
    {
        QSqlQuery query(fixture.database);
        EXPECT_TRUE(query.prepare(statement)) << query.lastError().text().toStdString();
        for (const QVariant &v : values)
            query.addBindValue(v);
        EXPECT_TRUE(query.exec()) << statement.toStdString() << query.lastError().text().toStdString();
    }
    // A plug-in's run row for the session text.
    int runRow(const QString &session, const QString &plugin)
    {
        return insert(QStringLiteral("SessionsWorkedUp"), QStringLiteral("sessionWorkUpID"),
                      {QStringLiteral("sessionIDString"), QStringLiteral("pluginName")}, {session, plugin});
    }
    // One processed range of a run, ending `end` seconds after the recording start.
    int range(int run, double end)
    {
        return insert(QStringLiteral("ProcessedRanges"), QStringLiteral("procRangeID"),
                      {QStringLiteral("sessionWorkUpID"), QStringLiteral("rangeEnd")}, {run, end});
    }

    // See QuorvexTest::unreadableRowStatements; `keyValue` is an SQL value.
    void makeRowUnreadable(const QString &table, const QStringList &typedColumns, const QString &key,
                           const QString &column, const QString &keyValue)
    {
        for (const QString &statement : QuorvexTest::unreadableRowStatements(table, typedColumns, key, column, keyValue))
            exec(statement);
    }
    // The columns of the run rows (SessionsWorkedUp) with their types, for makeRowUnreadable.
    static QStringList runRowColumns()
    {
        return {QStringLiteral("sessionWorkUpID INTEGER"),         QStringLiteral("sessionID INTEGER"),
                QStringLiteral("sessionIDString VARCHAR(255)"),    QStringLiteral("pluginName VARCHAR(30)"),
                QStringLiteral("processedBegin VARCHAR(30)"),      QStringLiteral("processedEnd VARCHAR(30)"),
                QStringLiteral("isCalculating INTEGER"),           QStringLiteral("stillAliveTimeStamp VARCHAR(30)"),
                QStringLiteral("lastResultTimeStamp VARCHAR(30)"), QStringLiteral("referenceElectrode VARCHAR(15)"),
                QStringLiteral("pluginInfoVersionID VARCHAR(255)"), QStringLiteral("parameterBlocks VARCHAR(4000)"),
                QStringLiteral("hostName VARCHAR(255)")};
    }

    static std::string engineName(const ::testing::TestParamInfo<SessionEngine> &info)
    {
        return info.param == SessionEngine::Firebird ? std::string("Firebird") : std::string("MariaDB");
    }

    DBConnectionArgs args;
    QString fdbPath;  // the Firebird database file; empty on MariaDB
    DatabaseTestSupport::MySqlServer server;
    std::unique_ptr<DatabaseTestSupport::ScratchMySqlDatabase> mysql;
    DatabaseConn fixture;
};
