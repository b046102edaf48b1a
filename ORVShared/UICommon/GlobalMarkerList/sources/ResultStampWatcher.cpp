#include "ResultStampWatcher.h"

#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QStringList>

#include <boost/date_time/posix_time/posix_time.hpp>

bool ResultStampWatcher::poll(DatabaseConn &connection, bool isMarwelLayout, int ownerID, bool &reload,
                              QString &error)
{
    reload = false;
    const QStringList runNames =
        isMarwelLayout ? QStringList{QStringLiteral("MarwelPlugin"), QStringLiteral("quorvexMarwel")}
                       : QStringList{QStringLiteral("VeltriECOGPlugin"), QStringLiteral("Gorvane"),
                                     QStringLiteral("Kalvo4TrelmPlugin"), QStringLiteral("Cindor"),
                                     QStringLiteral("Ambrel"), QStringLiteral("OssingPlugin"),
                                     QStringLiteral("quorvex"), QStringLiteral("Quorvex")};
    QStringList conditions;
    QList<QVariant> values{ownerID};
    for (const QString &name : runNames) {
        conditions << QStringLiteral("pluginName = ?");
        values << name;
    }
    const QString statement =
        QStringLiteral("SELECT lastResultTimeStamp FROM ") +
        (isMarwelLayout ? QStringLiteral("marwel_SessionsWorkedUp WHERE patientID = ?")
                        : QStringLiteral("SessionsWorkedUp WHERE sessionID = ?")) +
        QStringLiteral(" AND (") + conditions.join(QStringLiteral(" OR ")) + QLatin1Char(')');
    QSqlQueryModel rows;
    // A read that ends early could miss the newer stamp, and with it the reload.
    if (!connection.executePreparedSelectQueryModel(statement, values, rows, error) ||
        !DatabaseConn::fetchAllRows(rows, error))
        return false;

    boost::posix_time::ptime newest;
    for (int row = 0; row < rows.rowCount(); ++row) {
        const QString text = rows.record(row).value(0).toString().trimmed();
        if (text.isEmpty())
            continue;
        boost::posix_time::ptime stamp;
        try {
            stamp = boost::posix_time::time_from_string(text.toStdString());
        } catch (...) {
            continue;
        }
        if (stamp.is_not_a_date_time())
            continue;
        if (newest.is_not_a_date_time() || stamp > newest)
            newest = stamp;
    }

    bool newStamp = false;
    if (!polled) {
        polled = true;
        lastResultTimeStamp = newest;
        newStamp = true;
    } else if (!newest.is_not_a_date_time() &&
               (lastResultTimeStamp.is_not_a_date_time() || lastResultTimeStamp != newest)) {
        // Any other newest stamp is news, an earlier one too: the writers stamp their wall-clock
        // time, which goes back an hour when summer time ends (and another station's clock may
        // lag).
        lastResultTimeStamp = newest;
        newStamp = true;
    }
    reload = newStamp || loadAgain;
    // The stamps have whole seconds: results stored later in the second of the stamp just loaded
    // for carry the same stamp and would be shown only at the next one. A load for a stamp made
    // before its second is over (with a second's allowance for the writers' clocks) is made once
    // more at the next poll, which comes after that second.
    loadAgain = newStamp && !newest.is_not_a_date_time() &&
                boost::posix_time::second_clock::local_time() < newest + boost::posix_time::seconds(2);
    return true;
}
