/*
 * Builds SQL and ODBC text from names and values given at run time. Identifiers are wrapped in the
 * dialect's quotes, LIKE values get an escape character before each special one, and the SQL
 * Server helpers put together a connection string and two statements.
 */
#include "SqlIdentifier.h"

#include "DatabaseConnInternal.h"
#include "MsSqlDriver.h"

QString quoteSqlIdentifier(const QString &name, SqlDialect dialect)
{
    // The null string returned here means that the name cannot be quoted.
    if (name.isEmpty() || name.contains(QChar(0)))
        return QString();
    QChar open = QLatin1Char('"');
    QChar close = QLatin1Char('"');
    switch (dialect) {
    case SqlDialect::SqlServer:
        open = QLatin1Char('[');
        close = QLatin1Char(']');
        break;
    case SqlDialect::MySql:
        open = close = QLatin1Char('`');
        break;
    case SqlDialect::Firebird:
    case SqlDialect::Sqlite:
        break;
    }
    QString escaped = name;
    // Only the closing character could end the name early, so it alone is doubled: a]b becomes
    // [a]]b] on SQL Server.
    escaped.replace(close, QString(2, close));
    return open + escaped + close;
}

QString escapeLikeValue(const QString &value, SqlDialect dialect)
{
    const QChar escape = likeEscapeCharacter();
    QString result;
    result.reserve(value.size() * 2);
    for (const QChar c : value) {
        // The escape character is escaped too, or it would swallow the character after it.
        const bool special = c == QLatin1Char('%') || c == QLatin1Char('_') || c == escape
                             || (dialect == SqlDialect::SqlServer && c == QLatin1Char('['));
        if (special)
            result += escape;
        result += c;
    }
    return result;
}

QString sqlServerConnectionText(const QString &odbcDriver, const QString &host,
                                const QString &databaseName, const QString &optionTail)
{
    // optionTail follows the database value directly, so a non-empty one brings its own leading
    // semicolon.
    return QLatin1String("Driver={") + odbcDriver + QLatin1String("};Server=")
           + odbcConnectionValue(host) + QLatin1String(";Database=")
           + odbcConnectionValue(databaseName) + optionTail;
}

QString sqlServerUseStatement(const QString &databaseName)
{
    return QLatin1String("USE ") + quoteSqlIdentifier(databaseName, SqlDialect::SqlServer);
}

QString sqlServerSnapshotStatement(const QString &databaseName)
{
    // CURRENT is a keyword and stays unquoted; in brackets it would name a database.
    const QString target = databaseName.isEmpty()
                               ? QStringLiteral("CURRENT")
                               : quoteSqlIdentifier(databaseName, SqlDialect::SqlServer);
    return QLatin1String("ALTER DATABASE ") + target + QLatin1String(" SET READ_COMMITTED_SNAPSHOT ON");
}
