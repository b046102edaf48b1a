// Block reading after a successful opening, and the two watches of a MOBERG recording that is
// still being written (pause check, end-time follow-up).
#include "EEGLoader.h"

#include "RecordingLogPaths.h"

#include <QDebug>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <cmath>
#include <new>

namespace {

void critical(const QString &text)
{
    qCritical().noquote() << text;
}

// A whole number of samples at the rate as whole seconds plus truncated microseconds, divided
// exactly as the opening divides them, so that both put the recording's end at the same time.
boost::posix_time::time_duration wholeSamplesToDuration(qint64 samples, const Rational::Rational<int> &rate)
{
    const __int128 q = static_cast<__int128>(samples) * rate.denominator();
    const __int128 whole = q / rate.numerator();
    const __int128 rest = q - whole * rate.numerator();
    return boost::posix_time::seconds(static_cast<long>(whole))
           + boost::posix_time::microseconds(static_cast<qint64>(rest * 1000000 / rate.numerator()));
}

}  // namespace

int EEGLoader::getData(Matrix &data, Matrix &reliability, boost::posix_time::ptime &begin, int count)
{
    return readBlock(data, &reliability, begin, count);
}

int EEGLoader::getData(Matrix &data, boost::posix_time::ptime &begin, int count)
{
    return readBlock(data, nullptr, begin, count);
}

int EEGLoader::readBlock(Matrix &data, Matrix *reliability, boost::posix_time::ptime &begin, int count)
{
    if (!dsHandler)
        return 0;
    if (count < 0 || files.empty() || begin.is_special()) {
        critical(QStringLiteral("Error in EEGLoader::getData - invalid block request."));
        return -1;
    }
    Matrix &block = blockData;
    // The row count is the caller's (a plug-in's block length is a setting): a block the memory
    // cannot hold fails the read instead of leaving the loader as an exception.
    try {
        block.resize(static_cast<size_t>(count), static_cast<size_t>(numberOfChannels), false);
        // A caller without use for the reliability gets none, and no block of it is kept either.
        if (reliability)
            blockReliability.resize(static_cast<size_t>(count), static_cast<size_t>(numberOfChannels), false);
        else
            Matrix().swap(blockReliability);
    } catch (const std::bad_alloc &) {
        critical(QStringLiteral("Error in EEGLoader::getData - no memory for a block of ") + QString::number(count)
                 + QStringLiteral(" rows."));
        return -1;
    }
    // What no reader delivers reads as 0 with reliability 0. The walker writes only those cells
    // (the rest is overwritten by the readers' samples); answers that do not reach the walker
    // clear the whole block.
    blockBackground.assign(static_cast<size_t>(numberOfChannels), 0.0f);
    const auto noWalker = [&]() {
        std::fill(block.data().begin(), block.data().end(), 0.0f);
        std::fill(blockReliability.data().begin(), blockReliability.data().end(), 0.0f);
    };
    const auto handOver = [&]() {
        data.swap(block);
        if (reliability)
            reliability->swap(blockReliability);
    };

    const auto walkerFailed = [&](int r, const QString &text) {
        if (r == -2) {
            emit sig_currentFileRemoved();
            return -2;
        }
        critical(text);
        return -1;
    };
    const QString initFailed = QStringLiteral("Error in EEGLoader::getData - init() of DatasetHandler failed.");
    const QString getFailed = QStringLiteral("Error in EEGLoader::getData - getData() of DatasetHandler failed.");

    const s_ChannelRecord input = dataSet.getInputChannels();
    if (begin < input.end) {
        const s_FileInfo &first = files.begin()->second;
        // The block's first row is the sample nearest to its start, counted from the recording's
        // start as the walker counts it (rounded to nearest in 128 bits). A block whose rows all
        // lie before sample 0 holds none of the recording's samples; the walker would find no
        // file for it and fail the read. A block whose last row is sample 0 holds that sample (at
        // one sample per second, the whole first block).
        const __int128 offset = (begin - input.begin).total_microseconds();
        const __int128 per = static_cast<__int128>(first.samplesPerSecond.denominator()) * 2000000;
        const __int128 twice = offset * first.samplesPerSecond.numerator() * 2 + per / 2;
        __int128 firstRow = twice / per;
        if (twice % per != 0 && twice < 0)
            --firstRow;
        if (firstRow + count <= 0) {
            noWalker();
            handOver();
            return count;
        }
        // The part before the recording repeats the recording's first sample; what no file
        // delivers further on (a gap between files) reads as 0, as in every other block.
        std::vector<float> leading;
        if (begin < input.begin) {
            int r = dsHandler->init(1, keepFileOpen, openRetries, followGrowth, dbArgs);
            if (r < 0)
                return walkerFailed(r, initFailed);
            Matrix row(1, static_cast<size_t>(numberOfChannels));
            Matrix rowReliability(1, static_cast<size_t>(numberOfChannels));
            row.clear();
            rowReliability.clear();
            r = dsHandler->getData(row, rowReliability, first.startTime);
            if (r < 0)
                return walkerFailed(r, getFailed);
            leading.assign(blockBackground.size(), 0.0f);
            for (size_t c = 0; c < leading.size() && c < row.size2(); ++c)
                leading[c] = row(0, c);
        }
        int r = dsHandler->init(count, keepFileOpen, openRetries, followGrowth, dbArgs);
        if (r < 0)
            return walkerFailed(r, initFailed);
        const int rc = reliability ? dsHandler->getData(block, blockReliability, begin, &blockBackground)
                                   : dsHandler->getData(block, begin, &blockBackground);
        if (rc < 0)
            return walkerFailed(rc, getFailed);
        if (!leading.empty() && firstRow < 0) {
            const size_t rows = static_cast<size_t>(std::min<__int128>(-firstRow, count));
            for (size_t c = 0; c < leading.size() && c < block.size2(); ++c)
                std::fill_n(&block.data()[0] + c * block.size1(), rows, leading[c]);
        }
        handOver();
        return rc;
    }
    if (followGrowth) {
        int r = dsHandler->init(count, keepFileOpen, openRetries, followGrowth, dbArgs);
        if (r < 0)
            return walkerFailed(r, initFailed);
        r = dsHandler->updateEndTime();
        if (r < 0)
            return walkerFailed(r, getFailed);
        noWalker();
        handOver();
        return r;
    }
    noWalker();
    handOver();
    return count;
}

int EEGLoader::checkForPaused(QString &errorText)
{
    if (interfaceType != QLatin1String("MOBERG") || patientFinished)
        return 0;
    --pollCountdown;
    if (!pauseDataIF) {
        try {
            pauseDataIF.reset(new DataIF());
        } catch (const std::bad_alloc &) {
            errorText = QStringLiteral("Object for Moberg data interface could not be allocated.");
            critical(QStringLiteral("EEGLoader::initSourcesCore: Object for Moberg data interface could not be "
                                    "allocated."));
            return -1;
        }
    }
    const QString newestPath = files.empty() ? QString() : files.rbegin()->second.filePath;
    const auto fail = [&](const QString &prefix, const QString &callError) {
        errorText = prefix + callError + QStringLiteral("\nFile: ") + newestPath;
        critical(prefix + forLog(callError) + QStringLiteral("\nFile: ") + RecordingLogPaths::forLog(newestPath));
        return -1;
    };
    QString callError;
    if (pauseDataIF->getPatientFinished(patientFinished, callError) != 0)
        return fail(QStringLiteral("EEGLoader::checkForPaused: Could not open file. Error message from dataIF: "),
                    callError);
    if (patientFinished)
        return 0;
    if (pollCountdown < 1) {
        if (pauseDataIF->getNumberOfSamples(mobergSampleCount, callError) < 0)
            return fail(QStringLiteral("EEGLoader::checkForPaused: Could not obtain the number of samples in file. Error "
                                       "message from dataIF: "),
                        callError);
        pollCountdown = 10;
    }
    if (!files.empty()
        && pauseDataIF->getChannelLabels(files.rbegin()->second.channelLabels, callError) < 0)
        return fail(QStringLiteral("EEGLoader::checkForPaused: Could not get the channel labels from file. Error "
                                   "message from dataIF: "),
                    callError);
    if (pauseDataIF->getNumberOfChannels(numberOfChannels, callError) < 0)
        return fail(QStringLiteral("EEGLoader::checkForPaused: Could not get number of channels from file. Error "
                                   "message from dataIF: "),
                    callError);
    Matrix probe(10, static_cast<size_t>(std::max(numberOfChannels, 0)));
    Matrix probeReliability(10, static_cast<size_t>(std::max(numberOfChannels, 0)));
    probe.clear();
    probeReliability.clear();
    QString readError;
    const int r = pauseDataIF->getData(mobergSampleCount, 10, probe, probeReliability, readError);
    if (r == -2)
        return 1;
    if (r >= 0)
        return 0;
    return fail(QStringLiteral("EEGLoader::checkForPaused: Could not obtain data from file file. Error message from "
                               "dataIF: "),
                readError);
}

boost::posix_time::ptime EEGLoader::getCurrentDataSetEndTime()
{
    if (interfaceType != QLatin1String("MOBERG") || patientFinished || files.empty())
        return boost::posix_time::ptime();
    if (!endTimeDataIF) {
        try {
            endTimeDataIF.reset(new DataIF());
        } catch (const std::bad_alloc &) {
            critical(QStringLiteral("EEGLoader::initSourcesCore: Allocation of data interface moberg failed."));
            return boost::posix_time::ptime();
        }
    }
    s_FileInfo &newest = files.rbegin()->second;
    QString error;
    if (endTimeDataIF->getNumberOfSamples(newest.numberOfSamples, error) < 0) {
        critical(QStringLiteral("EEGLoader::getCurrentDataSetEndTime: Could not open file. Error message from dataIF: ")
                 + forLog(error) + QStringLiteral("\nFile: ") + RecordingLogPaths::forLog(newest.filePath));
        return boost::posix_time::ptime();
    }
    std::vector<s_File> &entries = dataSet.getFiles();
    if (entries.empty())
        return boost::posix_time::ptime();
    entries.back().numberOfSamples = newest.numberOfSamples;
    // The end as the opening puts it: after the latest file's last sample where the walker reads
    // it, its own overlap cut to whole samples and the earlier ones rounded down as a whole.
    // Overlaps of sample fractions subtracted as they are would end it before that sample.
    double before = 0.0;
    qint64 samples = 0;
    for (const s_File &file : entries) {
        const qint64 skip = static_cast<qint64>(file.overlap);
        samples = std::max(samples, file.firstSample - static_cast<qint64>(std::floor(before)) - skip
                                        + file.numberOfSamples);
        before += file.overlap;
    }
    const s_FileInfo &first = files.begin()->second;
    if (first.samplesPerSecond.numerator() <= 0)
        return boost::posix_time::ptime();
    const boost::posix_time::ptime newEnd = first.startTime + wholeSamplesToDuration(samples, first.samplesPerSecond);
    s_ChannelRecord record = dataSet.getInputChannels();
    record.begin = first.startTime;
    record.end = newEnd;
    dataSet.setInputChannels(record);
    dataSet.setOutputChannels(record);
    return newEnd;
}
