/*
 * Lets tests write a database of either engine through the patient manager and check it by other
 * means, so a mistake made alike in writing and reading still shows. EngineDatabase::setUp puts
 * the keys in place and fills the connection arguments, a TestPatientManager opened with these
 * writes the rows, and EngineDatabase::rows reads them back with a command-line client. decipher
 * turns an encrypted field into text with the key the key file holds. layoutDatabase and
 * fillSource build on setUp to give a filled database.
 */
#pragma once
// What the patient-manager tests share: the test key file with a known patient key, one database
// of either engine opened through the manager and read back with the engines' own clients, and
// openssl's reading of a stored patient field.
#include "PatientManager.h"

#include "../DatabaseConnector/DatabaseTestSupport.h"
#include "../Encryption/CipherTestSupport.h"
#include "FirebirdTemplate.h"
#include "QuorvexTest.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QString>
#include <QStringList>

#include <memory>

namespace PatientTestSupport {

using namespace DatabaseTestSupport;

// 64 hex digits, so a key of 32 bytes. Both the key file and decipher take it from here, as two
// differing copies would make every stored field look wrong.
inline const QByteArray kPatientKeyHex = "5e5e5e5e00000000ffffffff123412340a0b0c0d0e0f10111213141516171819";

// The keys are read once per process: the key file must be in place before the first cipher use.
inline void useTestKeys()
{
    const QString path = QuorvexTest::newScratchDir(QStringLiteral("keys")) + QStringLiteral("/aes-keys");
    QuorvexTest::writeFile(path, "general=00112233445566778899aabbccddeeff0123456789abcdef0f1e2d3c4b5a6978\n"
                                 "settings=a1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e8f90\n"
                                 "patient=" + kPatientKeyHex + "\n");
    // Set only after the file is written, so whoever follows the variable finds the keys. Programs
    // started later inherit it and work with the same keys.
    qputenv("QUORVEX_KEY_FILE", path.toUtf8());
}

using QuorvexTest::emptyFirebirdTemplate;

// The manager's protected slots, as the dialogs' signals reach them.
class TestPatientManager : public PatientManager
{
public:
    using PatientManager::slot_createNewPatient;
    using PatientManager::slot_createNewSession;
    using PatientManager::slot_startTransaction;
    using PatientManager::slot_rollbackTransaction;
    using PatientManager::slot_finishTransaction;
    using PatientManager::slot_patientRowChanged;
    using PatientManager::slot_sessionRowChanged;
    using PatientManager::slot_fileRowChanged;
    using PatientManager::slot_deletePatient;
    using PatientManager::slot_deleteSession;
    using PatientManager::slot_deleteFile;
    using PatientManager::PatientManager;
};

enum class Kind { Firebird, MySql };

// One database of either engine, opened through the manager, and read back independently.
class EngineDatabase
{
public:
    // False means there is nothing to test on: no template or a failed copy for Firebird, no
    // server or no scratch database for MySQL. The members may then be half filled, so callers
    // stop there.
    bool setUp(Kind k)
    {
        kind = k;
        useTestKeys();
        DatabaseConn::setCreationProgramPath(QStringLiteral(QUORVEX_APP_DIR "/Dorirazedud"));
        if (kind == Kind::Firebird) {
            QString folder;
            // The file name is joined to the reported folder without a slash, so the folder has to
            // end in one.
            args = firebirdArgs(QStringLiteral("patients.FDB"), &folder);
            fdbPath = folder + QStringLiteral("patients.FDB");
            driver = QStringLiteral("QIBASE");
            const QString empty = emptyFirebirdTemplate();
            // QFile::copy never overwrites, so a file already under that name gives false instead
            // of being replaced.
            return !empty.isEmpty() && QFile::copy(empty, fdbPath);
        }
        if (!mySqlServer(server))
            return false;
        mysql = std::make_unique<ScratchMySqlDatabase>(server);
        args = mysql->args();
        driver = QStringLiteral("QMYSQL");
        return mysql->created;
    }

    // Rows of table as "v1|v2|..." (NULL as empty), ordered by the first column.
    QStringList rows(const QString &table, const QStringList &columns, QString *error = nullptr)
    {
        QStringList parts;
        // One NULL would spoil the row: in Firebird || with NULL gives NULL, and CONCAT_WS skips
        // NULL, so 'a', NULL, 'c' would come as a|c instead of a||c. The cast lets numbers and
        // dates be joined with text.
        for (const QString &c : columns)
            parts << (kind == Kind::Firebird ? QStringLiteral("COALESCE(CAST(%1 AS VARCHAR(2000)), '')").arg(c)
                                             : QStringLiteral("COALESCE(%1, '')").arg(c));
        QByteArray out, err;
        int code;
        if (kind == Kind::Firebird) {
            const QString sql = QStringLiteral("SET HEADING OFF;\nSELECT ") + parts.join(QStringLiteral(" || '|' || "))
                                + QStringLiteral(" FROM ") + table + QStringLiteral(" ORDER BY ") + columns.first()
                                + QStringLiteral(";\n");
            code = QuorvexTest::runProgram(QStringLiteral("isql-fb"),
                                           {QStringLiteral("-q"), QStringLiteral("-user"), QStringLiteral("SYSDBA"),
                                            QStringLiteral("-ch"), QStringLiteral("UTF8"), fdbPath},
                                           sql.toUtf8(), &out, &err);
        } else {
            // The client takes the password from this variable, which keeps it out of the argument
            // list. -N drops the column names and --raw leaves backslashes in values unescaped.
            qputenv("MYSQL_PWD", server.password.toUtf8());
            const QString sql = QStringLiteral("SELECT CONCAT_WS('|', ") + parts.join(QStringLiteral(", "))
                                + QStringLiteral(") FROM ") + table + QStringLiteral(" ORDER BY ") + columns.first();
            code = QuorvexTest::runProgram(QStringLiteral("mariadb"),
                                           {QStringLiteral("-h"), server.host, QStringLiteral("-P"), server.port,
                                            QStringLiteral("-u"), server.user, QStringLiteral("-N"),
                                            QStringLiteral("-B"), QStringLiteral("--raw"),
                                            QStringLiteral("--default-character-set=utf8mb4"), QStringLiteral("-e"),
                                            sql, mysql->name},
                                           QByteArray(), &out, &err);
        }
        if (error)
            *error = code == 0 ? QString() : QString::fromUtf8(err);
        QStringList result;
        for (const QString &line : QString::fromUtf8(out).split(QLatin1Char('\n'))) {
            // Trimming removes the padding isql adds, and with it blanks at either end of a row. A
            // blank line is no row: a single NULL column is dropped, while two NULL columns give |
            // and stay.
            const QString trimmed = line.trimmed();
            if (!trimmed.isEmpty())
                result << trimmed;
        }
        return result;
    }

    Kind kind = Kind::Firebird;
    DBConnectionArgs args;
    QString driver;
    QString fdbPath;
    MySqlServer server;
    std::unique_ptr<ScratchMySqlDatabase> mysql;
};

// The plain text behind a stored patient field, deciphered by openssl (zero padding removed).
inline QString decipher(const QString &stored)
{
    QString error;
    QByteArray plain = CipherTestSupport::opensslDecrypt(QByteArray::fromHex(kPatientKeyHex), stored.toLatin1(), error);
    // EXPECT, because ASSERT needs a void function. After a failure the caller still gets whatever
    // plain holds.
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    while (plain.endsWith('\0'))
        plain.chop(1);
    return QString::fromUtf8(plain);
}

inline QString makeFile(const QString &folder, const QString &name)
{
    const QString path = folder + QLatin1Char('/') + name;
    QuorvexTest::writeFile(path, "eeg");
    return path;
}

// A database of the current layout: the Firebird template, or a MariaDB one made by the
// creation program.
inline bool layoutDatabase(EngineDatabase &db, Kind kind)
{
    if (!db.setUp(kind))
        return false;
    if (kind == Kind::MySql) {
        DatabaseConn conn;
        return conn.createDatabase(db.args, QString()) == 0;
    }
    return true;
}

// Two patients with recordings, run rows and files, made by the patient manager itself, and as
// many further run rows as asked.
inline void fillSource(EngineDatabase &db, int extraRuns = 0)
{
    {
        // The block ends the manager before the caller opens the same database. An ASSERT in here
        // leaves only this function, so callers have to check for a fatal failure themselves.
        TestPatientManager manager;
        ASSERT_TRUE(manager.init(db.driver, db.args, false, QString()));
        const QString folder = QuorvexTest::newScratchDir(QStringLiteral("import-files"));
        manager.slot_createNewPatient(QStringLiteral("IMP-1"), QStringLiteral("Jürgen"), QStringLiteral("Ölz"),
                                      QStringLiteral("1960-02-29"), QStringLiteral("Night"),
                                      QStringLiteral("2024-01-01 22:00:00"), QStringLiteral("Cz"), false,
                                      {makeFile(folder, "n1.TRC"), makeFile(folder, "n2.TRC")},
                                      {QStringLiteral("2024-01-01 22:00:00.500"), QStringLiteral("2024-01-02 02:00:00")});
        // This patient brings an apostrophe and an empty list of start times; the first one brings
        // umlauts, a leap day and a start with milliseconds.
        manager.slot_createNewPatient(QStringLiteral("IMP-2"), QStringLiteral("Ann"), QStringLiteral("O'Brien"),
                                      QStringLiteral("1999-12-31"), QStringLiteral("Day"),
                                      QStringLiteral("2024-02-01 09:00:00"), QStringLiteral("Unknown"), false,
                                      {makeFile(folder, "d.TRC")}, {});
        if (extraRuns > 0) {
            DatabaseConn &conn = manager.connection();
            DatabaseConn::PreparedInsert insert;
            QString error;
            ASSERT_TRUE(conn.beginInsertBatch(insert, "SessionsWorkedUp", false, QString(),
                                              {"sessionID", "sessionIDString", "pluginName"}, error));
            int id = -1;
            // Each extra row belongs to session 2 and is numbered from 0: extraRuns = 3 adds run
            // 0, run 1 and run 2. The fixed id needs a database that held no sessions before.
            for (int i = 0; i < extraRuns; ++i)
                ASSERT_TRUE(conn.executePreparedInsertQuery(insert, {2, "2", QString("run %1").arg(i)}, id, error))
                    << error.toStdString();
            ASSERT_TRUE(conn.commitInsertBatch(insert, error)) << error.toStdString();
        }
    }
}

}  // namespace PatientTestSupport
