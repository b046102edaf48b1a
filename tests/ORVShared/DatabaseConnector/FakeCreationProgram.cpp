// Stand-in for the creation program in the connector tests. It appends one JSON line per run to
// the file named by QUORVEX_FAKE_CREATION_RECORD (arguments without the program, working
// folder, standard input as Base64), optionally creates the version table, and ends with the
// code named by QUORVEX_FAKE_CREATION_EXIT ("crash" aborts).
//   QUORVEX_FAKE_CREATION_VERSION: for "firebird" and "mysql" runs, create dbVersion holding
//   this version (login for mysql read from standard input as the connector sends it).
#include "DatabaseConn.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>

#include <cstdio>
#include <cstdlib>

namespace {

bool createVersionTable(const QStringList &args, const QByteArray &input, const QString &version)
{
    DBConnectionArgs connection;
    const QString kind = args.value(1);
    if (kind == QLatin1String("firebird")) {
        connection = DBConnectionArgs(args.value(2), args.value(3), QString(), QString(), QString(), false);
    } else if (kind == QLatin1String("mysql")) {
        const QList<QByteArray> lines = input.split('\n');
        connection = DBConnectionArgs(args.value(2), args.value(6), args.value(3),
                                      QString::fromUtf8(lines.value(0)),
                                      QString::fromUtf8(lines.value(1)), false);
    } else {
        return false;
    }
    DatabaseConn conn;
    if (!conn.openDatabase(connection, QStringLiteral("fake-creation"), false))
        return false;
    QSqlQuery query(conn.database);
    QString error;
    int id = -1;
    return query.exec(QStringLiteral("CREATE TABLE dbVersion (version VARCHAR(20))"))
           && conn.executeInsertQuery(QStringLiteral("dbVersion"), false, QString(),
                                      {QStringLiteral("version")}, {version}, id, error);
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    args.removeFirst();

    QFile in;
    in.open(stdin, QIODevice::ReadOnly);
    const QByteArray input = in.readAll();

    QJsonObject run;
    run.insert(QStringLiteral("arguments"), QJsonArray::fromStringList(args));
    run.insert(QStringLiteral("cwd"), QDir::currentPath());
    run.insert(QStringLiteral("stdin"), QString::fromLatin1(input.toBase64()));
    QFile record(qEnvironmentVariable("QUORVEX_FAKE_CREATION_RECORD"));
    if (record.open(QIODevice::Append))
        record.write(QJsonDocument(run).toJson(QJsonDocument::Compact) + '\n');
    record.close();

    const QString version = qEnvironmentVariable("QUORVEX_FAKE_CREATION_VERSION");
    if (!version.isEmpty() && !createVersionTable(args, input, version))
        return 250;

    const QString code = qEnvironmentVariable("QUORVEX_FAKE_CREATION_EXIT", QStringLiteral("0"));
    if (code == QLatin1String("crash"))
        std::abort();
    return code.toInt();
}
