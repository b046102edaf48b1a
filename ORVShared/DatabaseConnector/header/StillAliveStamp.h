#pragma once
// The still-alive stamp of a plug-in run (column stillAliveTimeStamp of SessionsWorkedUp): the
// one clock that its writers and its readers (the calculation flag resetter and the marker
// list) share.
//
// The stamp is the wall-clock time of the station's time zone as a database time text,
// "yyyy-MM-dd HH:mm:ss.zzz", the form every plug-in program writes. Readers do not subtract wall
// clocks: they turn the stamp back into the instant it names in the station's zone and compare
// instants, so a change of summer time neither ages a running analysis by an hour nor keeps a
// dead one young. In the hour that a change to winter time repeats, a stamp names two instants;
// the later one is taken, so a running analysis is never reset (a dead one at worst an hour
// later).
//
// "Now" is the database server's clock where the engine has one (MySQL/MariaDB, SQL Server) and
// this station's clock for the embedded single-user Firebird file (whose server is this station),
// so workstations whose clocks disagree do not reset each other's running analyses.
#include <QDateTime>
#include <QString>

class DatabaseConn;

namespace StillAliveStamp {

// Runs count as stale when their stamp is more than this many seconds older than now (exactly
// 90 seconds is still alive).
constexpr int staleAfterSeconds = 90;

// The deciding clock's current instant for this connection.
bool now(DatabaseConn &connection, QDateTime &nowUtc, QString &errorText);

// The stamp a running plug-in writes now: the deciding clock in the station's wall-clock time.
bool current(DatabaseConn &connection, QString &stamp, QString &errorText);

// Whole seconds that the deciding clock is ahead of this station's (negative: behind), 0 where
// the deciding clock is this station's. A writer that stamps a time of this station's clock
// adds them, so its stamps read on the clock its readers compare them with.
bool aheadOfStation(DatabaseConn &connection, qint64 &seconds, QString &errorText);

// The text of an instant as a stamp.
QString textOf(const QDateTime &instant);

// The instant a stamp names (see above); not valid when the text is no date and time
// ("yyyy-M-d H:m:s" with an optional fraction of a second after ".").
QDateTime instantOf(const QString &stamp);

// Whether a readable stamp is more than staleAfterSeconds older than now taken in whole seconds;
// a stamp in the future is not stale.
bool isOlderThanAllowed(const QDateTime &alive, const QDateTime &nowUtc);

}  // namespace StillAliveStamp
