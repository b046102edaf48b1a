#pragma once
// CalculationFlagResetter: clears the calculation flag of plug-in runs whose program stopped
// refreshing its still-alive stamp (a crashed plug-in, a station that lost power), at start-up and
// then every ten minutes, on its own connection "CalculationFlagResetter".
//
// One clock decides. Still-alive stamps are UTC times ("yyyy-MM-dd HH:mm:ss.zzz") taken from the
// database server's clock where the engine has a UTC clock (MySQL/MariaDB, SQL Server) and from
// this station's UTC clock for the embedded single-user Firebird file (whose server is this
// station). The resetter compares them with the same clock, so neither the stations' time zones,
// a daylight-saving change nor clocks of workstations that disagree reset a running analysis.
// Writers of the stamp take it from stillAliveStamp().
#include "DBConnectionArgs.h"
#include "DatabaseConn.h"

#include <QDateTime>
#include <QObject>
#include <QString>

class QTimer;

class CalculationFlagResetter : public QObject
{
    Q_OBJECT

public:
    CalculationFlagResetter();
    ~CalculationFlagResetter() override;

    bool initCalculationFlagResetter(const DBConnectionArgs &connectionArgs);

    // The current time of the deciding clock for this connection, in UTC.
    static bool databaseNowUtc(DatabaseConn &connection, QDateTime &nowUtc, QString &errorText);
    // The still-alive stamp a running plug-in writes now, on the deciding clock.
    static bool stillAliveStamp(DatabaseConn &connection, QString &stamp, QString &errorText);
    // Whether a stamp read as UTC is more than 90 seconds older than nowUtc; an empty or
    // unreadable stamp is stale, one in the future is not.
    static bool isStale(const QString &stamp, const QDateTime &nowUtc);

    static constexpr int resetIntervalMs = 600000;
    static constexpr int staleAfterSeconds = 90;

signals:
    void sig_sendError();

public slots:
    void slot_resetCalculationFlags();

private:
    DatabaseConn dbConnection;
    QTimer *resetTimer = nullptr;
};
