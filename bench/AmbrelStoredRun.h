#pragma once
// A long stored run of the ICU trend plug-in, written by plain prepared inserts in the manager's
// row format: aEEG of both hemispheres, heart rate and seizure probability with its two burdens
// at 2 values per second in 100-sample rows, one background segment per 10 s, one pattern per
// minute, one seizure marker per hour; and the parameter block of its output configurations.
// The segments are drawn as a real run's are: every one has its four band shares (changing slowly)
// and amplitude classes (the delta class moving between two classes every 3 hours), and the first
// hour of each day is burst suppression (bursts and inter-burst intervals, suppression flagged);
// elsewhere the background is unbroken, which the burst plot leaves empty.
#include "BenchDatabases.h"
#include "ResultDBManager.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <cmath>

namespace AmbrelStoredRun {

inline const boost::posix_time::ptime begin = boost::posix_time::time_from_string("2026-03-01 00:00:00");
constexpr int kRate = 2;  // values per second of every stream of the ICU file

// The three output configurations as the ICU file gives them.
inline QString parameterBlock()
{
    const auto config = [](const QStringList &channels) {
        QString text = QStringLiteral("<OutputConfig><SamplesPerSecond num=\"2\" den=\"1\"/><EffectiveDelay num=\"0\" "
                                      "den=\"1\"/>");
        for (const QString &c : channels)
            text += QStringLiteral("<Channel Pos=\"%1\"/>").arg(c);
        return text + QStringLiteral("</OutputConfig>");
    };
    return config({"Left_min", "Left_max", "Right_min", "Right_max"}) + QStringLiteral("\n__SEP__") + config({"bpm"}) +
           QStringLiteral("\n__SEP__") +
           config({"SeizureProbability", "SeizureBurdenShortTime", "SeizureBurdenHourly"});
}

// The row of background segment i (10 s from 10 i) of run S.
inline QList<QVariant> segmentRow(int S, int i)
{
    const double phase = 2 * M_PI * i / 1080.0;  // one swing every 3 hours
    const double delta = 40 + 15 * std::sin(phase), theta = 25 + 5 * std::cos(phase), alpha = 20;
    const bool suppressed = i % 8640 < 360;  // the first hour of each day
    return {S,
            10.0 * i,
            10.0 * i + 10,
            suppressed ? 8.0 : 25.0,
            suppressed ? 3 : 1,
            suppressed ? 1 : 0,
            suppressed ? 4.0 : 0.0,
            suppressed ? 30.0 : 0.0,
            suppressed ? 6.0 : 0.0,
            suppressed ? 2.0 : 0.0,
            delta,
            theta,
            alpha,
            100 - delta - theta - alpha,
            2 + i / 1080 % 2,
            1,
            1,
            0};
}

// Fills `seconds` of results of run S with plain prepared inserts, one transaction per table; the
// seizure markers are of the marker type `seizureType`.
inline bool fill(const DBConnectionArgs &args, int S, int seconds, int seizureType = 1)
{
    BenchDatabases::Filler filler(args);
    if (!filler.isOpen())
        return false;
    const int rows = seconds * kRate / 100;
    const QByteArray aeeg(2 * 200 * 2, '\x01'), hr(100 * 2, '\x02'), icu(3 * 100 * 2, '\x03');
    const bool ok =
        filler.batch(QStringLiteral("aEEGResults"), {"sessionWorkUpID", "timeIdx", "result"}, rows,
                     [&](int i) { return QList<QVariant>{S, i * 200, aeeg}; }) &&
        filler.batch(QStringLiteral("heartRateResults"), {"sessionWorkUpID", "timeIdx", "heartRateResult"}, rows,
                     [&](int i) { return QList<QVariant>{S, i * 100, hr}; }) &&
        filler.batch(QStringLiteral("seizureICUResults"), {"sessionWorkUpID", "timeIdx", "result"}, rows,
                     [&](int i) { return QList<QVariant>{S, i * 100, icu}; }) &&
        filler.batch(QStringLiteral("acnsMarkers"), {"sessionWorkUpID", "beginTime", "endTime", "ACNSMT1"},
                     seconds / 60, [&](int i) { return QList<QVariant>{S, 60.0 * i, 60.0 * i + 8, 1}; }) &&
        filler.batch(QStringLiteral("acnsicubgMarkers"),
                     {"sessionWorkUpID", "beginTime", "endTime", "voltage", "continuityIndex", "suppressionFlag",
                      "voltageIBI", "voltageBurst", "Tibi", "Tburst", "freqDeltaPerc", "freqThetaPerc",
                      "freqAlphaPerc", "freqBetaPerc", "ampDeltaIndex", "ampThetaIndex", "ampAlphaIndex",
                      "ampBetaIndex"},
                     seconds / 10, [&](int i) { return segmentRow(S, i); }) &&
        filler.batch(QStringLiteral("markers"),
                     {"sessionWorkUpID", "markertypeid", "beginTime", "endTime", "visible", "deleted",
                      "creationtimeStamp"},
                     seconds / 3600, [&](int i) {
                         const QString t =
                             ResultDBManager::databaseTimeText(begin + boost::posix_time::seconds(3600 * i)) +
                             QStringLiteral(".000");
                         return QList<QVariant>{S, seizureType, t, t, 1, 0, t};
                     });
    if (!ok)
        filler.reportFailure();
    return ok;
}

}  // namespace AmbrelStoredRun
