#pragma once
// A results database on each engine (the trend plug-in tests' CindorDatabase) holding runs of
// the trend plug-in as it writes them: its own result manager makes the run row and stores the
// seizure markers, and the tests then change rows through the engines' command-line clients.
#include "CindorDatabase.h"
#include "ResultDBManager.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <QDateTime>
#include <QThread>

#include <utility>
#include <vector>

namespace IstrelTest {

using CindorTest::CindorDatabase;
using CindorTest::Engine;
using boost::posix_time::ptime;
using boost::posix_time::time_from_string;

struct Detection
{
    const char *type;
    const char *begin;
    QString comment;
};

// A run of the trend plug-in for the session text with these detections, stored by the trend
// plug-in's result manager (target id `target`); the run row's id.
inline int cindorRun(CindorDatabase &db, const QString &session, const std::vector<Detection> &detections, int target)
{
    ResultDBManager writer;
    writer.slot_initDatabaseAndSession(QStringLiteral("Cindor"), session, db.args(),
                                       time_from_string("2026-03-01 10:00:00"), ptime(), target);
    dorvikSeizureMap markers;
    int key = 0;
    for (const Detection &d : detections) {
        s_SeizureMarker m;
        m.markerID = key;
        m.markerType = QString::fromLatin1(d.type);
        m.beginTime = time_from_string(d.begin);
        m.endTime = m.beginTime + boost::posix_time::seconds(20);
        m.comment = d.comment;
        markers[key++] = m;
    }
    if (!markers.empty())
        writer.slot_sendSeizureMarkerToInsert(markers);
    const int id = writer.sessionWorkUpID;
    writer.dbConn.closeDatabase();
    return id;
}

// A detection stored the way the trend plug-in stores one while it analyses: the marker row,
// then the run's last-result stamp moved to now.
inline void addDetectionTo(CindorDatabase &db, int run, const char *type, const char *begin)
{
    const QString now = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    db.exec(QStringLiteral("INSERT INTO markers (markertypeid, beginTime, endTime, comment, sessionWorkUpID, visible, "
                           "deleted, montageid, creationtimeStamp) SELECT markertypeid, '%1', '%1', '', %2, 1, 0, -1, "
                           "'%3' FROM markerTypes WHERE markerTypeName = '%4'")
                .arg(QLatin1String(begin))
                .arg(run)
                .arg(now, QLatin1String(type)));
    db.exec(QStringLiteral("UPDATE SessionsWorkedUp SET lastResultTimeStamp = '%1' WHERE sessionWorkUpID = %2").arg(now).arg(run));
}

class IstrelDatabaseTest : public CindorTest::EngineTest
{
protected:
    int cindorRun(const QString &session, const std::vector<Detection> &detections)
    {
        return IstrelTest::cindorRun(db, session, detections, 900 + ++runs);
    }
    // A stamp `seconds` before now in whole seconds, written as every plug-in writes it; taken
    // just after a second began, so the check that follows sees the same second.
    static QString stampSecondsAgo(int seconds)
    {
        while (QTime::currentTime().msec() > 100)
            QThread::msleep(20);
        const QDateTime now = QDateTime::currentDateTime();
        return now.addSecs(-seconds).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    void addDetection(int run, const char *type, const char *begin) { addDetectionTo(db, run, type, begin); }
    QString row(const QString &select) { return db.rows(select).value(0); }

    int runs = 0;
};

}  // namespace IstrelTest
