#pragma once
// Run-time totals per tag and phase, which modules add to while the framework has handed them a
// profiler (ModuleBase::m_pProfiler is null otherwise). Durations are in microseconds.
#include <QString>

#include <map>
#include <utility>

class Profiler
{
public:
    struct Total
    {
        qint64 count = 0;
        qint64 sum = 0;
        qint64 max = 0;
    };

    void addDuration(const QString &tag, const QString &phase, qint64 duration);
    void addDuration(const QString &tag, qint64 duration);

    const std::map<std::pair<QString, QString>, Total> &totals() const { return m_totals; }
    // One line per tag and phase: "tag phase: n calls, sum us, max us".
    QString report() const;

private:
    std::map<std::pair<QString, QString>, Total> m_totals;
};
