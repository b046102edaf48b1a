/*
 * Accumulates count, sum and longest duration per tag and phase; the report prints them as
 * microseconds without converting, so callers must pass that unit.
 */
#include "Profiler.h"

void Profiler::addDuration(const QString &tag, const QString &phase, qint64 duration)
{
    Total &t = m_totals[{tag, phase}];
    ++t.count;
    t.sum += duration;
    if (duration > t.max) t.max = duration;
}

void Profiler::addDuration(const QString &tag, qint64 duration)
{
    // Untagged phases share one entry per tag.
    addDuration(tag, QString(), duration);
}

QString Profiler::report() const
{
    QString text;
    for (const auto &entry : m_totals) {
        const Total &t = entry.second;
        text += QString("%1 %2: %3 calls, %4 us, max %5 us\n")
                    .arg(entry.first.first, entry.first.second)
                    .arg(t.count).arg(t.sum).arg(t.max);
    }
    return text;
}
