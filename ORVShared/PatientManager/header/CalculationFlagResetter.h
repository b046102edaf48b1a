#pragma once
// CalculationFlagResetter: clears the calculation flag of plug-in runs whose program stopped
// refreshing its still-alive stamp (a crashed plug-in, a station that lost power), at start-up and
// then every ten minutes, on its own connection "CalculationFlagResetter".
//
// Stamps are read and compared on the one clock of StillAliveStamp, which their writers use too.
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

    // Whether a run with this stamp counts as dead at nowUtc: an empty or unreadable stamp, or
    // one more than 90 seconds old (StillAliveStamp); one in the future is alive.
    static bool isStale(const QString &stamp, const QDateTime &nowUtc);

    static constexpr int resetIntervalMs = 600000;

signals:
    void sig_sendError();

public slots:
    void slot_resetCalculationFlags();

private:
    DatabaseConn dbConnection;
    QTimer *resetTimer = nullptr;
};
