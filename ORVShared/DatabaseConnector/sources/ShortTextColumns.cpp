#include "ShortTextColumns.h"

#include "DatabaseConn.h"

namespace ShortTextColumns {

// A VARCHAR of the file's character set keeps three bytes per character, while a character
// outside the Basic Multilingual Plane takes four: a text of few enough characters can still be
// too long for it, and its cast would fail the whole read.
constexpr int kShortTextBytes = 3 * kShortTextLength;

QString shortTextColumn(const QString &column)
{
    return QStringLiteral("CASE WHEN CHAR_LENGTH(%1) <= %2 AND OCTET_LENGTH(%1) <= %3 THEN CAST(%1 AS VARCHAR(%2)) END")
        .arg(column)
        .arg(kShortTextLength)
        .arg(kShortTextBytes);
}

QString longTextColumn(const QString &column)
{
    return QStringLiteral("CASE WHEN CHAR_LENGTH(%1) > %2 OR OCTET_LENGTH(%1) > %3 THEN %1 END")
        .arg(column)
        .arg(kShortTextLength)
        .arg(kShortTextBytes);
}

QString sortableText(const DatabaseConn &connection, const QString &column)
{
    // A cast of a whole text longer than the VARCHAR would fail on Firebird.
    if (connection.isMsSql)
        return QStringLiteral("CAST(%1 AS VARCHAR(1000))").arg(column);
    // The file's character set takes a four-byte character of the stored UTF-8 for a broken one:
    // its SUBSTRING, LOWER and casts cut such a text inside characters or fail on it, and with
    // them the whole read. The stored bytes are read as UTF-8 instead, which counts, lower-cases
    // and orders them by character.
    if (connection.isFirebird)
        return QStringLiteral("CAST(LOWER(SUBSTRING(CAST(CAST(%1 AS BLOB SUB_TYPE TEXT CHARACTER SET OCTETS) "
                              "AS BLOB SUB_TYPE TEXT CHARACTER SET UTF8) FROM 1 FOR 1000)) "
                              "AS VARCHAR(1000) CHARACTER SET UTF8)")
            .arg(column);
    return column;
}

QVariant wholeText(const QVariant &shortValue, QSqlQuery rows, int row, int longColumn)
{
    if (!shortValue.isNull() || !rows.seek(row))
        return shortValue;
    const QVariant longValue = rows.value(longColumn);
    return longValue.isNull() ? shortValue : longValue;
}

}  // namespace ShortTextColumns
