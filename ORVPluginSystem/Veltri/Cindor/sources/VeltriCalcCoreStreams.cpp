// Time-series outputs and progress of the calculation core.
#include "VeltriCalcCore.h"

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <exception>

namespace {

// Rows left after the output delay's rows still to skip; `skip` shrinks by the block's rows.
int rowsAfterSkip(int rows, int &skip)
{
    if (skip <= 0)
        return rows;
    if (skip >= rows) {
        skip -= rows;
        return 0;
    }
    const int kept = rows - skip;
    skip = 0;
    return kept;
}

// The index of `seconds` on a stream whose rows last 1 / (rowsPerSample x rate) s each, the row
// time formed exactly and then taken in single precision: the row that `seconds` lies in, below 0
// as well; false when the rate is not positive.
bool rowIndex(float seconds, const Rational::Rational<int> &rate, int rowsPerSample, int &index)
{
    if (rate.numerator() <= 0)
        return false;
    const float rowTime = float(double(rate.denominator()) / (double(rowsPerSample) * double(rate.numerator())));
    index = int(std::floor(seconds / rowTime));
    return true;
}

}  // namespace

bool VeltriCalcCore::delayCount(const s_OutputConfig &config, const Rational::Rational<int> &secondsPerCycle, int &rows)
{
    if (config.samplesPerSecond.numerator() == 0 || secondsPerCycle.numerator() == 0)
        return false;
    try {
        const Rational::Rational<int> q = (config.effectiveDelay / config.samplesPerSecond) / secondsPerCycle;
        rows = int(std::trunc(double(q.numerator()) / double(q.denominator())));
    } catch (const std::exception &) {
        return false;  // the quotient does not fit the rational's integers
    }
    return true;
}

bool VeltriCalcCore::countFedSamples(int sampleCount)
{
    if (eegSamplesPerSecond.numerator() <= 0) {
        const QString error = QStringLiteral("VeltriCalcCore::slot_sendData - the EEG has no sampling rate; progress not "
                                             "counted.");
        qCritical().noquote() << error;
        emit sig_SendError(error);
        return false;
    }
    fedSamples += sampleCount;
    // In double: a float is milliseconds off after a day, and the processed end stored from it.
    processedSeconds = progressOriginSeconds +
                       double(fedSamples) * double(eegSamplesPerSecond.denominator()) / double(eegSamplesPerSecond.numerator());
    return true;
}

bool VeltriCalcCore::aeegRecordOf(const float *data, int dim1, int dim2, s_AEEGMarker &record)
{
    const int skipped = dim1 - rowsAfterSkip(dim1, aeegSkipRows);
    const int rows = dim1 - skipped;
    if (rows <= 0)
        return false;
    const int recorded = rowsBeforeRecordedEnd(aeegTimeIdx / 2, rows, aeegOutputConfig);
    const int columns = int(aeegOutputConfig.channelMap.size());
    record.resultID = -1;
    record.timeIdx = aeegTimeIdx;
    aeegTimeIdx += 2 * rows;
    if (recorded <= 0)
        return false;
    record.result.resize(size_t(2 * recorded), size_t(columns), false);
    record.result.clear();
    // Column pair (2k, 2k + 1) of the block: minimum and maximum envelope of channel k.
    for (int k = 0; k < columns && 2 * k + 1 < dim2; ++k)
        for (int j = 0; j < recorded; ++j) {
            record.result(2 * j, k) = data[size_t(2 * k) * dim1 + skipped + j];
            record.result(2 * j + 1, k) = data[size_t(2 * k + 1) * dim1 + skipped + j];
        }
    return true;
}

bool VeltriCalcCore::hrRecordOf(const float *data, int dim1, int dim2, s_heartRateResults &record)
{
    const int skipped = dim1 - rowsAfterSkip(dim1, hrSkipRows);
    const int rows = dim1 - skipped;
    if (rows <= 0 || dim2 < 1)
        return false;
    const int recorded = rowsBeforeRecordedEnd(hrTimeIdx, rows, hrOutputConfig);
    record.resultID = -1;
    record.timeIdx = hrTimeIdx;
    hrTimeIdx += rows;
    if (recorded <= 0)
        return false;
    record.heartRateResult.resize(size_t(recorded), 1, false);
    for (int j = 0; j < recorded; ++j)
        record.heartRateResult(j, 0) = data[skipped + j];
    return true;
}

bool VeltriCalcCore::beginsAfterRecordedEnd(const boost::posix_time::ptime &begin) const
{
    return !recordedEnd.is_special() && !begin.is_special() && begin >= recordedEnd;
}

int VeltriCalcCore::rowsBeforeRecordedEnd(int firstStep, int rows, const s_OutputConfig &config) const
{
    if (recordedEndSeconds < 0 || config.samplesPerSecond.numerator() <= 0 || config.samplesPerSecond.denominator() <= 0)
        return rows;
    // Step k begins k / rate seconds after the processed begin; the first step at or after the
    // end is the first one left out.
    const double rate = double(config.samplesPerSecond.numerator()) / double(config.samplesPerSecond.denominator());
    const double endStep = std::ceil(recordedEndSeconds * rate - 1e-9);
    return int(std::max(0.0, std::min(double(rows), endStep - double(firstStep))));
}

void VeltriCalcCore::setStartIndices(double seconds)
{
    progressOriginSeconds = seconds;
    fedSamples = 0;
    processedSeconds = seconds;
    // A range filled again may begin before the run's begin: its time steps before the begin
    // count below 0, where no stored chunk takes them, and those from the begin on keep theirs.
    const bool beforeTheBegin = gapFillingMode && seconds <= -0.001;
    if (seconds < 0.001 && !beforeTheBegin) {
        aeegTimeIdx = 0;
        hrTimeIdx = 0;
        return;
    }
    int aeeg = 0;
    int hr = 0;
    // The time indices as they always were, in single precision: the processed seconds alone
    // keep the offset to the microsecond.
    const bool aeegRate = rowIndex(float(seconds), aeegOutputConfig.samplesPerSecond, 2, aeeg);
    const bool hrRate = rowIndex(float(seconds), hrOutputConfig.samplesPerSecond, 1, hr);
    if (!aeegRate || !hrRate) {
        const QString error = QStringLiteral("VeltriCalcCore::setStartOffset - an output without a sampling rate starts "
                                             "at time index 0.");
        qCritical().noquote() << error;
        emit sig_SendError(error);
    }
    // An odd row is lowered to the begin of its sample (below 0 too).
    aeegTimeIdx = aeegRate ? (aeeg % 2 != 0 ? aeeg - 1 : aeeg) : 0;
    hrTimeIdx = hrRate ? hr : 0;
}
