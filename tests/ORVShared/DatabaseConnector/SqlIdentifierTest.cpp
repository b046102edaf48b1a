// Identifiers written into SQL and LIKE values: the texts, and what real engines make of them.
#include "DatabaseConn.h"
#include "DatabaseTestSupport.h"
#include "SqlIdentifier.h"

#include <gtest/gtest.h>

using namespace DatabaseTestSupport;

namespace {

// Names that try to end the identifier early.
const QStringList awkwardNames = {
    QStringLiteral("plain"),
    QStringLiteral("with space"),
    QStringLiteral("quote\"inside"),
    QStringLiteral("back`tick"),
    QStringLiteral("brack]et[s"),
    QStringLiteral("it's"),
    QStringLiteral("x\"; DROP TABLE victim; --"),
};

// Values that LIKE would otherwise read as patterns.
const QStringList likeValues = {
    QStringLiteral("50%"), QStringLiteral("a_b"), QStringLiteral("x!y"), QStringLiteral("[ab]"),
    QStringLiteral("%"),   QStringLiteral("_"),   QStringLiteral("!%"),  QStringLiteral("plain"),
};
// Rows that a pattern would match if the value were not escaped.
const QStringList likeDecoys = {
    QStringLiteral("500"), QStringLiteral("50"), QStringLiteral("axb"), QStringLiteral("xy"),
    QStringLiteral("a"),   QStringLiteral("anything"), QStringLiteral("!x"), QStringLiteral("plainer"),
};

// Every value matches exactly its own row.
void expectLikeMatchesOnlyItself(QSqlDatabase db, SqlDialect dialect, const QString &table)
{
    // Prepared once and run for every row: after each exec the next addBindValue starts again at
    // the first placeholder.
    QSqlQuery insert(db);
    ASSERT_TRUE(insert.prepare(QStringLiteral("INSERT INTO %1 (v) VALUES (?)").arg(table)));
    // The decoys share the table with the values, so a missing escape shows up as an extra row.
    // Left as it is, 50% would also match 500 and 50, and a_b would match axb. If only the percent
    // sign of !% were escaped, the pattern !!% would mean an exclamation mark and then anything,
    // and would match !x.
    for (const QString &v : likeValues + likeDecoys) {
        insert.addBindValue(v);
        ASSERT_TRUE(insert.exec()) << qPrintable(insert.lastError().text());
    }
    for (const QString &v : likeValues) {
        QSqlQuery q(db);
        // The ESCAPE character has to be the one escapeLikeValue puts in front of special
        // characters; with another one the added marks would count as ordinary text.
        ASSERT_TRUE(q.prepare(QStringLiteral("SELECT v FROM %1 WHERE v LIKE ? ESCAPE '!'").arg(table)));
        q.addBindValue(escapeLikeValue(v, dialect));
        ASSERT_TRUE(q.exec()) << qPrintable(q.lastError().text());
        QStringList found;
        while (q.next())
            found << q.value(0).toString();
        // Comparing whole lists catches a value that misses its own row as well as one that finds
        // others. It relies on no text occurring twice in the two lists.
        EXPECT_EQ(found, QStringList{v}) << qPrintable(v);
    }
}

}  // namespace

TEST(SqlIdentifier, QuotedFormsPerDialect)
{
    // Only the character that closes the identifier is doubled, so a[b keeps its bracket while ]]
    // becomes four closing brackets inside the outer pair. An empty name gives an empty text, not
    // an empty pair of quotes.
    const struct
    {
        const char *name;
        SqlDialect dialect;
        const char *expected;
    } cases[] = {
        {"eeg", SqlDialect::SqlServer, "[eeg]"},
        {"a]b", SqlDialect::SqlServer, "[a]]b]"},
        {"a[b", SqlDialect::SqlServer, "[a[b]"},
        {"]]", SqlDialect::SqlServer, "[]]]]]"},
        {"eeg", SqlDialect::MySql, "`eeg`"},
        {"a`b", SqlDialect::MySql, "`a``b`"},
        {"a\"b]", SqlDialect::MySql, "`a\"b]`"},
        {"eeg", SqlDialect::Firebird, "\"eeg\""},
        {"a\"b", SqlDialect::Firebird, "\"a\"\"b\""},
        {"a\"b", SqlDialect::Sqlite, "\"a\"\"b\""},
        {"", SqlDialect::SqlServer, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(quoteSqlIdentifier(QString::fromLatin1(c.name), c.dialect), QString::fromLatin1(c.expected)) << c.name;
    // The zero character is joined in as a QChar because a C string in the table above would end
    // at it. Such a name is refused with an empty result.
    EXPECT_EQ(quoteSqlIdentifier(QStringLiteral("a") + QChar(0) + QStringLiteral("b"), SqlDialect::MySql), QString());
}

TEST(SqlIdentifier, LikeEscapesPerDialect)
{
    // Only SQL Server reads an opening bracket in LIKE as the start of a character set, so only
    // there it gets the mark. The escape character itself is doubled in every dialect.
    EXPECT_EQ(escapeLikeValue(QStringLiteral("50%_!x[y]"), SqlDialect::SqlServer), QStringLiteral("50!%!_!!x![y]"));
    EXPECT_EQ(escapeLikeValue(QStringLiteral("50%_!x[y]"), SqlDialect::MySql), QStringLiteral("50!%!_!!x[y]"));
    EXPECT_EQ(escapeLikeValue(QStringLiteral("50%_!x[y]"), SqlDialect::Firebird), QStringLiteral("50!%!_!!x[y]"));
    EXPECT_EQ(escapeLikeValue(QString(), SqlDialect::Sqlite), QString());
}

TEST(SqlIdentifier, SqliteTakesQuotedNamesLiterally)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("sqlite-ident"));
    db.setDatabaseName(QStringLiteral(":memory:"));
    ASSERT_TRUE(db.open());
    QSqlQuery q(db);
    ASSERT_TRUE(q.exec(QStringLiteral("CREATE TABLE victim (x INTEGER)")));
    for (const QString &name : awkwardNames)
        ASSERT_TRUE(q.exec(QStringLiteral("CREATE TABLE %1 (x INTEGER)").arg(quoteSqlIdentifier(name, SqlDialect::Sqlite))))
            << qPrintable(name) << qPrintable(q.lastError().text());
    // The victim table must still be listed after the name that carries a DROP TABLE. Both lists
    // are sorted so that the order in which the driver reports tables does not matter.
    QStringList expected = awkwardNames;
    expected << QStringLiteral("victim");
    QStringList tables = db.tables();
    tables.sort();
    expected.sort();
    EXPECT_EQ(tables, expected);

    ASSERT_TRUE(q.exec(QStringLiteral("CREATE TABLE likes (v TEXT)")));
    expectLikeMatchesOnlyItself(db, SqlDialect::Sqlite, QStringLiteral("likes"));
    // The query and the handle let go of the connection before it is removed; Qt warns about a
    // connection that is still in use.
    q = QSqlQuery();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("sqlite-ident"));
}

TEST(SqlIdentifier, FirebirdTakesQuotedNamesLiterallyAndEscapedLikeValues)
{
    LogCapture log;
    DatabaseConn conn;
    ASSERT_TRUE(conn.openDatabase(firebirdArgs(), QStringLiteral("fb-ident"), false)) << qPrintable(log.all());
    QSqlQuery q(conn.database);
    ASSERT_TRUE(q.exec(QStringLiteral("CREATE TABLE victim (x INTEGER)")));
    for (const QString &name : awkwardNames)
        ASSERT_TRUE(q.exec(QStringLiteral("CREATE TABLE %1 (x INTEGER)").arg(quoteSqlIdentifier(name, SqlDialect::Firebird))))
            << qPrintable(name) << qPrintable(q.lastError().text());
    // Firebird pads the names in its system tables with blanks, hence the TRIM. The flag leaves
    // out the system's own tables.
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT TRIM(RDB$RELATION_NAME) FROM RDB$RELATIONS WHERE RDB$SYSTEM_FLAG = 0")));
    QStringList tables;
    while (q.next())
        tables << q.value(0).toString();
    for (const QString &name : awkwardNames)
        EXPECT_TRUE(tables.contains(name)) << qPrintable(name);
    // Created without quotes, so Firebird stored the name in upper case, while the quoted names
    // above keep their case.
    EXPECT_TRUE(tables.contains(QStringLiteral("VICTIM")));

    ASSERT_TRUE(q.exec(QStringLiteral("CREATE TABLE likes (v VARCHAR(20))")));
    expectLikeMatchesOnlyItself(conn.database, SqlDialect::Firebird, QStringLiteral("likes"));
}

TEST(SqlIdentifier, MariaDbTakesQuotedDatabaseNamesLiterally)
{
    QUORVEX_REQUIRE_MYSQL(server);
    QSqlDatabase admin = mySqlAdmin(server);
    ASSERT_TRUE(admin.isOpen());
    // Eight random hex digits keep the database names of separate runs apart on a shared server.
    const QString suffix = QUuid::createUuid().toString(QUuid::Id128).left(8);
    QSqlQuery q(admin);
    for (QString name : awkwardNames) {
        name = QStringLiteral("qx") + suffix + name;
        const QString quoted = quoteSqlIdentifier(name, SqlDialect::MySql);
        ASSERT_TRUE(q.exec(QStringLiteral("CREATE DATABASE ") + quoted)) << qPrintable(name) << qPrintable(q.lastError().text());
        // Here the name is a bound value, not quoted SQL, so the count is 1 only if the server
        // stored exactly the raw text.
        ASSERT_TRUE(q.prepare(QStringLiteral("SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = ?")));
        q.addBindValue(name);
        ASSERT_TRUE(q.exec() && q.next());
        EXPECT_EQ(q.value(0).toInt(), 1) << qPrintable(name);
        ASSERT_TRUE(q.exec(QStringLiteral("USE ") + quoted)) << qPrintable(q.lastError().text());
        ASSERT_TRUE(q.exec(QStringLiteral("DROP DATABASE ") + quoted));
    }

    ScratchMySqlDatabase scratch(server);
    ASSERT_TRUE(scratch.exec(QStringLiteral("CREATE TABLE likes (v VARCHAR(20))")));
    // A second connection opened on the scratch database, so that the bare table name likes
    // resolves there.
    QSqlDatabase db = mySqlAdmin(server, scratch.name);
    expectLikeMatchesOnlyItself(db, SqlDialect::MySql, QStringLiteral("likes"));
    // The names are read before the handles are cleared, since an empty handle no longer knows its
    // connection.
    const QString dbName = db.connectionName();
    const QString adminName = admin.connectionName();
    q = QSqlQuery();
    db = QSqlDatabase();
    admin = QSqlDatabase();
    QSqlDatabase::removeDatabase(dbName);
    QSqlDatabase::removeDatabase(adminName);
}
