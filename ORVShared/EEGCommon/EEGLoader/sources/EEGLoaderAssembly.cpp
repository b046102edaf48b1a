// The file table of a recording and its assembly into one recording: rate check, order by start
// time, channel list as the union of the files' channels, merged montages and the DataSet.
#include "EEGLoader.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace {

double rateOf(const Rational::Rational<int> &rate)
{
    return static_cast<double>(rate.numerator()) / static_cast<double>(rate.denominator());
}

QString channelKey(const QString &label, const QString &reference)
{
    QString key = label.trimmed();
    if (!reference.isEmpty())
        key += QLatin1Char('-') + reference.trimmed();
    return key;
}

// The keys of a file's channels, in order. A file may give several channels the same label
// (two EMG leads, blank labels): each is a channel of its own, so every repetition of a key in
// the file is told apart by its number (a NUL and the count, which no label text holds), and
// the n-th channel of a label in one file meets the n-th of that label in the others.
std::vector<QString> channelKeys(const s_FileInfo &info)
{
    std::vector<QString> keys;
    std::map<QString, int> seen;
    for (size_t c = 0; c < info.channelLabels.size(); ++c) {
        const QString reference = c < info.referenceLabels.size() ? info.referenceLabels[c] : QString();
        QString key = channelKey(info.channelLabels[c], reference);
        const int repetition = seen[key]++;
        if (repetition > 0)
            key += QChar(0) + QString::number(repetition);
        keys.push_back(key);
    }
    return keys;
}

boost::posix_time::time_duration secondsAndMicroseconds(double seconds)
{
    const double whole = std::trunc(seconds);
    return boost::posix_time::seconds(static_cast<long>(whole))
           + boost::posix_time::microseconds(static_cast<qint64>((seconds - whole) * 1000000.0));
}

// samples / rate as whole seconds plus truncated microseconds. Whole sample counts are divided
// exactly, so that a recording of exactly N days does not come out a microsecond short.
boost::posix_time::time_duration samplesToDuration(double samples, const Rational::Rational<int> &rate)
{
    if (samples == std::trunc(samples) && std::fabs(samples) < 4.0e18 && rate.numerator() > 0) {
        const __int128 q = static_cast<__int128>(static_cast<qint64>(samples)) * rate.denominator();
        const __int128 whole = q / rate.numerator();
        const __int128 rest = q - whole * rate.numerator();
        return boost::posix_time::seconds(static_cast<long>(whole))
               + boost::posix_time::microseconds(static_cast<qint64>(rest * 1000000 / rate.numerator()));
    }
    return secondsAndMicroseconds(samples / rateOf(rate));
}

// A non-negative duration times the rate, in samples: the whole part exactly, so that an
// overlap or gap of a whole number of samples does not come out a hair short and truncate to
// one sample less.
double inSamples(const boost::posix_time::time_duration &d, const Rational::Rational<int> &rate)
{
    if (rate.numerator() <= 0 || rate.denominator() <= 0)
        return 0.0;
    const __int128 q = static_cast<__int128>(d.total_microseconds()) * rate.numerator();
    const __int128 per = static_cast<__int128>(rate.denominator()) * 1000000;
    const __int128 whole = q / per;
    return static_cast<double>(whole) + static_cast<double>(q - whole * per) / static_cast<double>(per);
}

// The sample nearest to a non-negative duration from the recording's start, formed exactly in
// 128 bits as the walker finds a block's first row.
qint64 nearestSample(const boost::posix_time::time_duration &d, const Rational::Rational<int> &rate)
{
    if (rate.numerator() <= 0 || rate.denominator() <= 0)
        return 0;
    const __int128 per = static_cast<__int128>(rate.denominator()) * 2000000;
    const __int128 twice = static_cast<__int128>(d.total_microseconds()) * rate.numerator() * 2 + per / 2;
    return static_cast<qint64>(twice / per);
}

// Start times are whole microseconds, and so is the previous file's duration (truncated): a gap
// or overlap of whole samples at a rate whose sample time is not whole microseconds (256/s:
// 3906.25 us) comes out up to a microsecond off, 0.999936 samples for one, which would put the
// file a sample off its place. Within a microsecond's worth of samples of a whole number of
// samples, it is that whole number.
double toWholeSamples(double samples, const Rational::Rational<int> &rate)
{
    const double whole = std::round(samples);
    return std::fabs(samples - whole) < rateOf(rate) / 1000000.0 ? whole : samples;
}

}  // namespace

bool EEGLoader::checkSamplingRates() const
{
    if (files.size() < 2)
        return true;
    auto previous = files.begin();
    for (auto it = std::next(files.begin()); it != files.end(); ++it, ++previous) {
        if (std::fabs(rateOf(previous->second.samplesPerSecond) - rateOf(it->second.samplesPerSecond)) > 0.0001)
            return false;
    }
    return true;
}

void EEGLoader::sortFilesByStartTime()
{
    if (files.size() < 2)
        return;
    // Earliest start first; equal start times keep their file-number order. A file without a
    // valid start time goes behind all others, so the order is always complete (the opening
    // refuses such files before it gets here).
    std::vector<s_FileInfo> ordered;
    ordered.reserve(files.size());
    for (auto &entry : files)
        ordered.push_back(std::move(entry.second));
    std::stable_sort(ordered.begin(), ordered.end(), [](const s_FileInfo &a, const s_FileInfo &b) {
        if (a.startTime.is_special() || b.startTime.is_special())
            return !a.startTime.is_special() && b.startTime.is_special();
        return a.startTime < b.startTime;
    });

    // Of two files with the same start time the one with more samples stays; on equal counts the
    // earlier one.
    bool removed = true;
    while (removed && ordered.size() > 1) {
        removed = false;
        for (size_t k = 0; k + 1 < ordered.size(); ++k) {
            const s_FileInfo &a = ordered[k];
            const s_FileInfo &b = ordered[k + 1];
            if (a.startTime.is_special() || b.startTime.is_special() || a.startTime != b.startTime)
                continue;
            ordered.erase(ordered.begin() + static_cast<long>(b.numberOfSamples > a.numberOfSamples ? k : k + 1));
            removed = true;
            break;
        }
    }
    files.clear();
    for (size_t k = 0; k < ordered.size(); ++k)
        files[static_cast<int>(k)] = std::move(ordered[k]);
}

void EEGLoader::buildChannelList()
{
    channelLabels.clear();
    referenceLabels.clear();
    channelTypes.clear();
    channelIndex.clear();
    int counter = 0;
    const auto add = [&](const s_FileInfo &info) {
        const std::vector<QString> keys = channelKeys(info);
        for (size_t c = 0; c < info.channelLabels.size(); ++c) {
            const QString reference = c < info.referenceLabels.size() ? info.referenceLabels[c] : QString();
            if (channelIndex.find(keys[c]) != channelIndex.end())
                continue;
            channelIndex[keys[c]] = counter++;
            channelLabels.push_back(info.channelLabels[c]);
            referenceLabels.push_back(reference);
            channelTypes.push_back(c < info.channelTypes.size() ? info.channelTypes[c] : ELEC_EEG);
        }
    };
    if (files.size() == 1) {
        add(files.begin()->second);
        return;
    }
    auto previous = files.begin();
    for (auto it = std::next(files.begin()); it != files.end(); ++it, ++previous) {
        if (it->second.channelLabels.size() > previous->second.channelLabels.size()) {
            add(it->second);
            add(previous->second);
        } else {
            add(previous->second);
            add(it->second);
        }
    }
}

void EEGLoader::mergeMontages()
{
    montages.clear();
    for (const auto &entry : files) {
        for (auto m = entry.second.montages.constBegin(); m != entry.second.montages.constEnd(); ++m)
            montages[m.key()] = m.value();
    }
}

void EEGLoader::buildDataSet(const QString &type)
{
    buildChannelList();
    fillDataSet(type);
}

void EEGLoader::fillDataSet(const QString &type)
{
    mergeMontages();

    std::vector<s_File> entries;
    entries.reserve(files.size());
    const s_FileInfo *previous = nullptr;
    for (const auto &item : files) {
        const s_FileInfo &info = item.second;
        s_File file;
        file.index = item.first;
        file.path = info.filePath;
        file.numberOfSamples = info.numberOfSamples;
        file.sampleOffset = 0;
        if (previous) {
            const s_File &before = entries.back();
            const boost::posix_time::ptime expected =
                previous->startTime
                + samplesToDuration(static_cast<double>(previous->numberOfSamples), info.samplesPerSecond);
            const qint64 contiguous = before.firstSample + before.numberOfSamples;
            if (info.startTime < expected) {
                file.overlap = toWholeSamples(inSamples(expected - info.startTime, info.samplesPerSecond),
                                              info.samplesPerSecond);
                file.firstSample = contiguous;
            } else if (info.startTime > expected) {
                // After a gap the file stands at the sample nearest to its start, counted from the
                // recording's start as a block's first row is. Each gap taken on its own, cut to
                // whole samples, would put a file after several gaps of sample fractions (start
                // times kept to the millisecond) samples off its place.
                double overlaps = 0.0;
                for (const s_File &earlier : entries)
                    overlaps += earlier.overlap;
                // On the time line of the first file's rate, which the walker reads by: the
                // file's own rate, when it differs within the tolerance, would put it samples
                // off after a long recording.
                const qint64 nearest = nearestSample(info.startTime - files.begin()->second.startTime,
                                                     files.begin()->second.samplesPerSecond);
                file.firstSample = std::max(contiguous, nearest + static_cast<qint64>(std::floor(overlaps)));
            } else {
                file.firstSample = contiguous;
            }
        }
        for (const QString &key : channelKeys(info)) {
            const auto found = channelIndex.find(key);
            file.channelIds.push_back(found == channelIndex.end() ? 0 : found->second + 1);
        }
        entries.push_back(file);
        previous = &info;
    }

    DataSet fresh;
    s_ChannelRecord record;
    record.name = QStringLiteral("Patient");
    if (!files.empty()) {
        const s_FileInfo &first = files.begin()->second;
        // The recording ends where its latest file ends on the time line. That is the last file
        // unless it lies wholly within an earlier one, which then goes on after it. A file's
        // last sample stands where the walker reads it: after its own overlap cut to whole
        // samples and the earlier overlaps rounded down as a whole. Overlaps of sample fractions
        // subtracted as they are would end the recording before that sample.
        double before = 0.0;
        double samples = 0.0;
        for (const s_File &file : entries) {
            const qint64 skip = static_cast<qint64>(file.overlap);
            samples = std::max(samples, static_cast<double>(file.firstSample - static_cast<qint64>(std::floor(before))
                                                            - skip + file.numberOfSamples));
            before += file.overlap;
        }
        record.begin = first.startTime;
        record.end = first.startTime + samplesToDuration(samples, first.samplesPerSecond);
    }
    for (size_t c = 0; c < channelLabels.size(); ++c)
        record.channels.push_back(static_cast<int>(c) + 1);
    fresh.addFiles(entries);
    fresh.setDataFormat(type);
    fresh.setPathPrefix(QString());
    fresh.setInputChannels(record);
    fresh.setOutputChannels(record);
    numberOfChannels = static_cast<int>(channelLabels.size());
    fresh.setSamplesPerCycle(1);
    if (!files.empty()) {
        const Rational::Rational<int> &rate = files.begin()->second.samplesPerSecond;
        if (rate.numerator() > 0) {
            const Rational::Rational<int> cycle(rate.denominator(), rate.numerator());
            fresh.setSecondsPerCycle(cycle);
            fresh.setOutSecondsPerCycle(cycle);
        }
    }
    dataSet = fresh;
}
