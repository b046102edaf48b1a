#pragma once
// The one place where text is written into SQL instead of being bound as a parameter.
// Identifiers (database names in CREATE DATABASE / USE / ALTER DATABASE) cannot be bound, so
// they are written as delimited identifiers of the target dialect with the delimiter doubled;
// values that a LIKE condition compares with are bound, but their wildcards are escaped first
// so that an outside value matches only itself.
#include <QChar>
#include <QString>

enum class SqlDialect
{
    Firebird,   // "name", LIKE escapes only % _ and the escape character
    MySql,      // `name`
    SqlServer,  // [name], LIKE also treats [ as a wildcard
    Sqlite      // "name"
};

// The delimited form of an identifier in the given dialect, every embedded closing delimiter
// doubled: [a]]b] for SQL Server, `a``b` for MySQL, "a""b" for Firebird and SQLite.
// Returns an empty text for an empty name or a name holding a NUL character, which no dialect
// can express; callers treat an empty result as a refusal.
QString quoteSqlIdentifier(const QString &name, SqlDialect dialect);

// The escape character that escapeLikeValue uses; write the condition as
// "column LIKE ? ESCAPE '!'" and bind the escaped value.
inline QChar likeEscapeCharacter() { return QLatin1Char('!'); }

// The value with every LIKE wildcard of the dialect (% and _, for SQL Server also [) and the
// escape character itself preceded by likeEscapeCharacter(), so that it matches only itself.
QString escapeLikeValue(const QString &value, SqlDialect dialect);
