#pragma once
// Time boxes hold the times of a recording, which run on from its begin without a zone: the
// hour the clocks skip in spring is a time of the recording like any other, and the repeated
// hour in autumn is two. A text "yyyy-MM-dd HH:mm:ss" is therefore read as a time of no zone
// (UTC, which no summer-time rule touches); the boxes hold UTC times.
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

// Invalid when the text is not "yyyy-MM-dd HH:mm:ss".
inline QDateTime wallClockTime(const QString &text)
{
    if (text.size() != 19 || text.at(10) != QLatin1Char(' '))
        return QDateTime();
    // Qt's parser takes a sign in place of a field's first digit ("+2" for hour 2, "+021" for
    // the year 21): every place but the separators must hold a digit 0-9.
    for (int i = 0; i < text.size(); ++i) {
        if (i == 4 || i == 7 || i == 10 || i == 13 || i == 16)
            continue;
        if (text.at(i) < QLatin1Char('0') || text.at(i) > QLatin1Char('9'))
            return QDateTime();
    }
    const QDate date = QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
    const QTime time = QTime::fromString(text.mid(11), QStringLiteral("HH:mm:ss"));
    return date.isValid() && time.isValid() ? QDateTime(date, time, Qt::UTC) : QDateTime();
}
