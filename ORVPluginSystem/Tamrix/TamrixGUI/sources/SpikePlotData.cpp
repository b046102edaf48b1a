/*
 * Holds the tables behind a multi-channel plot: raw rows, the same rows shifted to their
 * baselines, and one shared time row. fillData and assignTimeData first go through ensureCapacity,
 * which has resizeBuffer grow the tables; allocate is the one place that creates them. The caller
 * keeps channelCount, sampleCount, samplingRate and timeOffset current, since growth, copying and
 * the time row depend on them. calculateDisplayData derives the shifted rows from the raw ones.
 * Pointers into the arrays become stale when the buffer grows.
 */
#include "SpikePlotData.h"

#include <QDebug>

#include <algorithm>
#include <cstring>
#include <new>

namespace {

const qint64 kLargestLength = 16777215;
const long kLargestChannels = 65535;

bool lengthValid(qint64 length) { return length >= 1 && length <= kLargestLength; }
bool channelsValid(long channels) { return channels >= 1 && channels <= kLargestChannels; }

void logInvalid(const char *what, qint64 value)
{
    // arg() replaces both %1 with the name, so the value is appended instead.
    qCritical().noquote() << QStringLiteral("SpikePlotData::initializeData () - %1 seems to be invalid. %1 = ")
                                     .arg(QLatin1String(what))
                                 + QString::number(value);
}

}  // namespace

SpikePlotData::SpikePlotData() : QObject(nullptr) {}

SpikePlotData::~SpikePlotData() { releaseBuffer(); }

// A rate of 0 has no sample period; the time entries then all sit at the offset instead of
// becoming infinite.
double SpikePlotData::samplePeriod() const
{
    if (samplingRate <= 0)
        return 0.0;
    return static_cast<double>(1.0f / static_cast<float>(samplingRate));
}

void SpikePlotData::fillTimeData(double offset)
{
    // Entry k is the time of sample k + 1: at 500 Hz and offset 2.0, entry 0 is 2.002.
    const double p = samplePeriod();
    for (qint64 k = 0; k < bufferLength; ++k)
        timeData[k] = offset + static_cast<double>(k + 1) * p;
}

bool SpikePlotData::initializeData(const int maxSamplesThatCanBeShowed, const int maxChannelsThatCanBeShowed)
{
    if (!lengthValid(maxSamplesThatCanBeShowed)) {
        logInvalid("maxSamplesThatCanBeShowed", maxSamplesThatCanBeShowed);
        return false;
    }
    if (!channelsValid(maxChannelsThatCanBeShowed)) {
        logInvalid("maxChannelsThatCanBeShowed", maxChannelsThatCanBeShowed);
        return false;
    }
    // The old rows are freed while the sizes still count them.
    const bool held = data && displayData && timeData;
    if (held)
        releaseBuffer();
    maxSamples = bufferLength = maxSamplesThatCanBeShowed;
    maxChannels = bufferChannels = maxChannelsThatCanBeShowed;
    // The release is already done here, so allocate can be called directly; the other path first
    // releases whatever is left.
    if (held)
        return allocate(bufferLength, bufferChannels, "SpikePlotData::initializeData - dynamic allocation failed.");
    return reinitializeBuffer(bufferLength, bufferChannels);
}

bool SpikePlotData::reinitializeBuffer(qint64 length, long channels)
{
    if (!lengthValid(length)) {
        logInvalid("maxSamplesThatCanBeShowed", length);
        return false;
    }
    if (!channelsValid(channels)) {
        logInvalid("maxChannelsThatCanBeShowed", channels);
        return false;
    }
    releaseBuffer();
    return allocate(length, channels, "SpikePlotData::reinitializeBuffer - dynamic allocation failed.");
}

// Allocates zeroed tables of `channels` rows of `length` entries and the time row counted from 0.
// The size members always describe the arrays that exist, so no reader can step past them.
bool SpikePlotData::allocate(qint64 length, long channels, const char *failure)
{
    // Set first, since releaseBuffer walks this many rows if an allocation below fails.
    bufferChannels = static_cast<int>(channels);
    // The () fills the pointer tables with null, so a half-built buffer can be released: delete[]
    // on null does nothing.
    data = new (std::nothrow) double *[channels]();
    displayData = data ? new (std::nothrow) double *[channels]() : nullptr;
    timeData = displayData ? new (std::nothrow) double[length] : nullptr;
    bool ok = timeData != nullptr;
    for (long i = 0; ok && i < channels; ++i) {
        data[i] = new (std::nothrow) double[length]();
        displayData[i] = new (std::nothrow) double[length]();
        ok = data[i] && displayData[i];
    }
    if (!ok) {
        qCritical().noquote() << QString::fromLatin1(failure);
        releaseBuffer();
        return false;
    }
    bufferLength = length;
    fillTimeData(0.0);
    initialised = true;
    return true;
}

void SpikePlotData::releaseBuffer()
{
    delete[] timeData;
    timeData = nullptr;
    for (int i = 0; i < bufferChannels; ++i) {
        if (data)
            delete[] data[i];
        if (displayData)
            delete[] displayData[i];
    }
    delete[] data;
    delete[] displayData;
    data = nullptr;
    displayData = nullptr;
    // While this is false, ensureCapacity allocates anew even if the requested length would fit
    // the old size.
    initialised = false;
}

// Growth keeps what is held: the rows are copied into larger ones, so the samples already drawn
// stay, and the new room covers the whole block that asked for it and every channel it has.
bool SpikePlotData::resizeBuffer(qint64 datasizeLength, long datasizeChannels)
{
    if (datasizeChannels < 0 || datasizeChannels > kLargestChannels) {
        logInvalid("datasizeChannels", datasizeChannels);
        return false;
    }
    if (datasizeLength < 0 || datasizeLength > kLargestLength) {
        logInvalid("datasizeLength", datasizeLength);
        return false;
    }
    qint64 length = std::max<qint64>(bufferLength, 1);
    // Doubling keeps reallocations rare as blocks arrive: 1000 entries asked for 1250 become 2000,
    // and asked for 5000 become 5000. The cap still covers the request, which was checked against
    // the same limit above.
    if (datasizeLength > length)
        length = std::min(kLargestLength, std::max(datasizeLength, 2 * length));
    const long channels = std::max<long>({bufferChannels, datasizeChannels, 1});

    double **oldData = data;
    double **oldDisplay = displayData;
    double *oldTime = timeData;
    const qint64 oldLength = timeData ? bufferLength : 0;
    const int oldChannels = (data && displayData) ? bufferChannels : 0;
    // Detached so that a failing allocate, which calls releaseBuffer, frees the new arrays and
    // leaves the old ones to the code below.
    data = nullptr;
    displayData = nullptr;
    timeData = nullptr;

    const bool ok = allocate(length, channels, "SpikePlotData::reinitializeBuffer - dynamic allocation failed.");
    if (ok) {
        // Entries past sampleCount are not carried over and stay 0 from the allocation.
        const qint64 kept = std::min<qint64>(std::min<qint64>(oldLength, length), std::max(sampleCount, 0));
        for (int i = 0; i < oldChannels && i < channels; ++i) {
            std::memcpy(data[i], oldData[i], static_cast<size_t>(kept) * sizeof(double));
            std::memcpy(displayData[i], oldDisplay[i], static_cast<size_t>(kept) * sizeof(double));
        }
        // Replaces the times that allocate counted from 0. Entries past the old length keep that
        // count until fillData rebuilds the row.
        if (oldTime)
            std::memcpy(timeData, oldTime, static_cast<size_t>(std::min(oldLength, length)) * sizeof(double));
    }
    // This runs on failure too: the old samples are then gone, and the buffer stays empty until a
    // later call allocates one.
    for (int i = 0; i < oldChannels; ++i) {
        delete[] oldData[i];
        delete[] oldDisplay[i];
    }
    delete[] oldData;
    delete[] oldDisplay;
    delete[] oldTime;
    if (!ok) {
        qCritical().noquote() << QStringLiteral("SpikePlotData::resizeBuffer -> failed to reinitialize Buffer");
        return false;
    }
    return true;
}

bool SpikePlotData::ensureCapacity(qint64 length, const char *failure)
{
    if (initialised && length <= bufferLength && channelCount <= bufferChannels)
        return true;
    if (!resizeBuffer(length, channelCount)) {
        qCritical().noquote() << QString::fromLatin1(failure);
        emit sig_sendGUIError();
        return false;
    }
    return true;
}

void SpikePlotData::assignTimeData(const int index, const double value)
{
    // Room is made for sampleCount, not for index; an index outside the buffer is ignored.
    if (!ensureCapacity(sampleCount, "SpikePlotData::assignTimeData -> resizeBuffer failed"))
        return;
    if (index >= 0 && index < bufferLength)
        timeData[index] = value;
}

void SpikePlotData::fillData(const int start, const ublas_matrix_fc &block)
{
    const qint64 rows = static_cast<qint64>(block.size1());
    const qint64 needed = std::max<qint64>(sampleCount, static_cast<qint64>(start) + rows);
    if (!ensureCapacity(needed, "SpikePlotData::fillData -> resizeBuffer failed"))
        return;
    const int columns = std::min<int>(channelCount, static_cast<int>(block.size2()));
    for (int i = 0; i < columns && i < bufferChannels; ++i) {
        for (qint64 k = 0; k < rows; ++k) {
            const qint64 j = start + k;
            // The sign flips so that negative samples point up: -50 is stored as 50 and drawn
            // above its baseline.
            if (j >= 0 && j < bufferLength)
                data[i][j] = -static_cast<double>(block(static_cast<size_t>(k), static_cast<size_t>(i)));
        }
    }
    // Rewrites the whole row, including entries set by assignTimeData, so an end time has to be
    // assigned after this call.
    fillTimeData(timeOffset);
}

double SpikePlotData::getTimeValue(int index) const
{
    if (!timeData || index < 0 || index >= bufferLength)
        return 0.0;
    return timeData[index];
}

void SpikePlotData::calculateDisplayData(double spacing, int count)
{
    if (!checkBuffer())
        return;
    const int n = channelCount;
    const qint64 entries = std::min<qint64>(std::max(count, 0), bufferLength);
    for (int j = 0; j < n; ++j) {
        // Channel 0 is on top: with 3 channels and spacing 100 the baselines are 300, 200 and 100.
        // The raw rows stay untouched, so a new spacing does not add to an old baseline.
        const double baseline = (n - j) * spacing;
        for (qint64 k = 0; k < entries; ++k)
            displayData[j][k] = data[j][k] + baseline;
    }
}

bool SpikePlotData::checkBuffer() const
{
    // The channel count is compared before the loop, which would otherwise read past the row
    // tables.
    bool valid = data && displayData && timeData && channelCount <= bufferChannels;
    for (int i = 0; valid && i < channelCount; ++i)
        valid = data[i] && displayData[i];
    if (!valid)
        qCritical().noquote() << QStringLiteral("SpikePlotData::checkBuffer() - Buffer is invalid. Returned false.");
    return valid;
}
