#pragma once
// Helpers shared by the connector's source files; not part of the library's contract.
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

#include "DatabaseConn.h"  // isNumericHostAddress

// "Driver={<driver>};Server=<host>;Database=<name>" followed by the option tail; host and name
// in their escaped ODBC form, so a name cannot add connection attributes.
QString sqlServerConnectionText(const QString &odbcDriver, const QString &host,
                                const QString &databaseName, const QString &optionTail);
// "USE [name]" with the name as a delimited identifier.
QString sqlServerUseStatement(const QString &databaseName);
// READ_COMMITTED_SNAPSHOT ON for the named database, or for the current one when the name is
// empty.
QString sqlServerSnapshotStatement(const QString &databaseName);

// Whether running the statement a second time after a failed first attempt cannot change its
// effect: reading statements, deletes, database selection and settings. Inserts, procedure
// calls, free-form updates, texts of several statements and statements behind MySQL's
// executable comments are run once.
bool isRepeatableStatement(const QString &statement);

// Whether a value stored in a column of this type is found again by an equality test with the
// bound value itself (no rounding of floating, decimal or time values on the way).
bool isExactlyComparable(QVariant::Type columnType, const QVariant &value);

// Makes an open MySQL connection speak utf8mb4, also when the client library re-establishes it.
// Qt's driver asks for utf8mb4 only when it takes the client library for a MySQL one of 5.5.3
// or later, so with MariaDB's library the connection stays on three-byte utf8 and every text
// with a four-byte character (emoji, rare CJK ideographs) is refused by the server. False, with
// the client's error, when the server refuses the character set.
bool useFourByteMySqlCharacters(const QSqlDatabase &database, QString &error);
