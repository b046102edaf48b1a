/*
 * Places a list of files on one axis of output cycles, giving for each file the cycle and the
 * sample within it where the file starts and ends. The lists files and fileTiming run in parallel,
 * entry i of one belonging to entry i of the other. A change to the files or the cycle settings is
 * stored first, then updateFileTimingInfo recomputes the whole table. timeToCycle puts a point in
 * time on the same axis and relies on the samplesPerOutCycle left by that recomputation.
 */
#include "DataSet.h"

#include <QDebug>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <exception>

namespace {

// Floor division for a positive divisor.
__int128 floorDiv(__int128 a, __int128 b)
{
    // C++ division cuts toward zero, which is one too high for a negative quotient with a
    // remainder: a = -1 and b = 4 give q = 0 and remainder -1, so q drops to -1. Without this,
    // times just before the origin would fall into cycle 0.
    __int128 q = a / b;
    if ((a % b != 0) && (a < 0))
        --q;
    return q;
}

double asDouble(const Rational::Rational<int> &r)
{
    return static_cast<double>(r.numerator()) / static_cast<double>(r.denominator());
}

}  // namespace

DataSet::DataSet()
{
    try {
        timeOrigin = boost::posix_time::second_clock::local_time();
    } catch (const std::exception &e) {
        // The origin only anchors the cycle axis; the universal time serves as well as the local
        // one, and a data set must still be constructible when the time zone data are broken.
        qCritical().noquote() << QStringLiteral("DataSet::DataSet: %1; the time origin is the universal time.")
                                     .arg(QString::fromLatin1(e.what()));
        timeOrigin = boost::posix_time::second_clock::universal_time();
    }
}

int DataSet::addFiles(const std::vector<s_File> &newFiles)
{
    for (const s_File &file : newFiles) {
        files.push_back(file);
        fileTiming.push_back(s_FileTiming());
    }
    if (updateFileTimingInfo() != 0) {
        qCritical().noquote() << "DataSet::addFiles: Failed to add files.";
        return -1;
    }
    return 0;
}

int DataSet::removeFile(int position)
{
    if (position < 0 || position >= static_cast<int>(files.size())) {
        qCritical().noquote() << "DataSet::removeFile: Failed to remove file.";
        return -1;
    }
    files.erase(files.begin() + position);
    if (position < static_cast<int>(fileTiming.size()))
        fileTiming.erase(fileTiming.begin() + position);
    if (updateFileTimingInfo() != 0) {
        qCritical().noquote() << "DataSet::removeFile: Failed to remove file.";
        return -1;
    }
    return 0;
}

int DataSet::setSamplesPerCycle(int samples)
{
    samplesPerCycle = samples;
    if (updateFileTimingInfo() != 0) {
        qCritical().noquote() << "DataSet::setSamplesPerCycle: Failed to set samplesPerCycle.";
        return -1;
    }
    return 0;
}

int DataSet::setSecondsPerCycle(const Rational::Rational<int> &seconds)
{
    // Zero is refused with 1 instead of -1 and changes nothing, because updateFileTimingInfo
    // divides by this value.
    if (seconds.numerator() == 0)
        return 1;
    secondsPerCycle = seconds;
    if (updateFileTimingInfo() != 0) {
        qCritical().noquote() << "DataSet::setSecondsPerCycle: Failed to set secondsPerCycle.";
        return -1;
    }
    return 0;
}

int DataSet::setOutSecondsPerCycle(const Rational::Rational<int> &seconds)
{
    outSecondsPerCycle = seconds;
    if (updateFileTimingInfo() != 0) {
        qCritical().noquote() << "DataSet::setOutSecondsPerCycle: Failed to set outSecondsPerCycle.";
        return -1;
    }
    return 0;
}

bool DataSet::timeToCycle(const boost::posix_time::ptime &t, qint64 &cycle, qint64 &sampleInCycle) const
{
    // With outSecondsPerCycle 1/2, samplesPerOutCycle 500 and t 1.75 s after the origin, n is
    // 3500000 and d 1000000, so c is 3, rest 500000 and sampleInCycle 250. For t 0.25 s before the
    // origin, c is -1 and sampleInCycle again 250.
    const qint64 num = outSecondsPerCycle.numerator();
    const qint64 den = outSecondsPerCycle.denominator();
    if (num == 0 || t.is_special() || timeOrigin.is_special())
        return false;
    // cycles = d / outSecondsPerCycle = d_us * den / (num * 10^6), exact in 128 bits.
    const qint64 dUs = (t - timeOrigin).total_microseconds();
    __int128 n = static_cast<__int128>(dUs) * den;
    __int128 d = static_cast<__int128>(num) * 1000000;
    if (d < 0) {
        n = -n;
        d = -d;
    }
    const __int128 c = floorDiv(n, d);
    const __int128 rest = n - c * d;  // 0 <= rest < d
    cycle = static_cast<qint64>(c);
    sampleInCycle = static_cast<qint64>(floorDiv(rest * samplesPerOutCycle, d));
    return true;
}

int DataSet::updateFileTimingInfo()
{
    try {
        // A samplesPerCycle of 0 or less counts as not set: the samplesPerOutCycle already there
        // stays in use and is checked below.
        if (samplesPerCycle > 0) {
            // The samples per output cycle must be a whole number. 1000 samples per 1 s cycle give
            // 500 for an output cycle of 1/2 s, but 1000/3 for one of 1/3 s, and the denominator 3
            // is refused.
            const Rational::Rational<int> ratio =
                Rational::Rational<int>(samplesPerCycle, 1) * outSecondsPerCycle / secondsPerCycle;
            if (ratio.denominator() != 1) {
                qCritical().noquote()
                    << QStringLiteral("DataSet::updateFileTimingInfo(): The sample rate of DataSet '") + name
                           + QStringLiteral("' is not compatible with a cycle time of ")
                           + QString::number(asDouble(outSecondsPerCycle), 'g', 6) + QStringLiteral(" second(s).");
                return -1;
            }
            if (ratio.numerator() <= 0) {
                qCritical().noquote() << QStringLiteral("DataSet::updateFileTimingInfo(): The cycle time of DataSet '")
                                             + name + QStringLiteral("' gives no sample per output cycle.");
                return -1;
            }
            samplesPerOutCycle = ratio.numerator();
        }
        if (samplesPerOutCycle <= 0) {
            qCritical().noquote() << QStringLiteral("DataSet::updateFileTimingInfo(): DataSet '") + name
                                         + QStringLiteral("' has no sample per output cycle.");
            return -1;
        }
        qint64 originCycle = 0;
        qint64 originSample = 0;
        // The origin is at distance 0 from itself, so both results are 0; the call also catches a
        // zero output cycle time when samplesPerCycle is not set.
        if (!timeToCycle(timeOrigin, originCycle, originSample)) {
            qCritical().noquote() << QStringLiteral("DataSet::updateFileTimingInfo(): The output cycle time of DataSet '")
                                         + name + QStringLiteral("' is zero.");
            return -1;
        }
        if (fileTiming.size() < files.size())
            fileTiming.resize(files.size());
        const qint64 perOut = samplesPerOutCycle;
        for (size_t i = 0; i < files.size(); ++i) {
            const s_File &f = files[i];
            // sampleOffset counts samples, while firstSample and numberOfSamples are scaled by
            // samplesPerCycle. With samplesPerCycle 1000, perOut 500, sampleOffset 250,
            // firstSample 1 and numberOfSamples 3, start is 1250 (cycle 2, sample 250) and end is
            // 4250 (cycle 8, sample 250), one past the last sample.
            const qint64 start = originCycle * perOut + originSample + f.sampleOffset
                                 + f.firstSample * static_cast<qint64>(samplesPerCycle);
            const qint64 end = start + f.numberOfSamples * static_cast<qint64>(samplesPerCycle);
            s_FileTiming &timing = fileTiming[i];
            timing.startCycle = start / perOut;
            timing.startSampleInCycle = static_cast<int>(start - timing.startCycle * perOut);
            timing.endCycle = end / perOut;
            timing.endSampleInCycle = static_cast<int>(end - timing.endCycle * perOut);
        }
    } catch (...) {
        // Reached when the fraction arithmetic throws, for example because samplesPerCycle times
        // outSecondsPerCycle does not fit in an int.
        qCritical().noquote() << QStringLiteral("DataSet::updateFileTimingInfo(): The cycle settings of DataSet '")
                                     + name + QStringLiteral("' cannot be combined.");
        return -1;
    }
    return 0;
}
