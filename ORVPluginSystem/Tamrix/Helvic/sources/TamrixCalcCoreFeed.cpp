// The source-localisation calculation core's work per EEG block: the block to the runner, the
// outputs of the mode read back, and the result array built from those inside the marker.
#include "TamrixCalcCore.h"

#include "Mavrel.h"

#include <QDebug>
#include <QMutexLocker>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

const QString sendText = QStringLiteral("TamrixCalc::sendData : ");

template <typename T>
void append(QByteArray &bytes, T value)
{
    bytes.append(reinterpret_cast<const char *>(&value), sizeof value);
}

TamrixCalcCore::Stream read2D(void *processor, const char *output)
{
    TamrixCalcCore::Stream s;
    float *data = nullptr;
    float *second = nullptr;
    s.result = orvGetOutputStream(processor, output, &data, &second, &s.dims[0], &s.dims[1]);
    s.data = data;
    return s;
}

TamrixCalcCore::Stream read3D(void *processor, const char *output)
{
    TamrixCalcCore::Stream s;
    float *data = nullptr;
    float *second = nullptr;
    s.result = orvGetOutputStreamThreeD(processor, output, &data, &second, &s.dims[0], &s.dims[1], &s.dims[2]);
    s.data = data;
    return s;
}

}  // namespace

void TamrixCalcCore::slot_sendData(int samples, int channels, QByteArray data)
{
    if (exitRequested)
        return;
    QMutexLocker lock(&mutex);
    emit sig_statusChange(QStringLiteral("Calculating"));
    if (!processor || !config) {
        report(sendText + QStringLiteral("no configured processor to send the data to."));
        return;
    }
    if (samples <= 0 || channels <= 0 || qint64(samples) * channels * 4 != data.size() ||
        orvSend(processor, "Source", samples, channels, reinterpret_cast<const float *>(data.constData()), nullptr,
                0) < 0) {
        report(sendText + QStringLiteral("sending of data to Mavrel failed."));
        return;
    }
    BlockOutputs outputs;
    if (isSpikeMode(config->calculationMode)) {
        outputs.montage = read2D(processor, "Output_Montage");
        outputs.sl = read2D(processor, "Output_SL");
    } else {
        outputs.sl = read2D(processor, "Output_SL");
        outputs.taudom = read2D(processor, "ITaudom");
        outputs.real = read3D(processor, "PWC_all_real");
        outputs.imag = read3D(processor, "PWC_all_imag");
    }
    takeOutputs(samples, outputs);
}

int TamrixCalcCore::frontCut(int &offset, int rows)
{
    if (offset <= 0)
        return 0;
    // An offset longer than the block drops all of it and goes on into the next.
    const int cut = std::min(offset, rows);
    offset -= rows;
    return cut;
}

ublas_matrix_fc TamrixCalcCore::rowsOf(const Stream &s, int first, int limit)
{
    int rows = std::max(0, s.dims[0] - first);
    if (limit >= 0)
        rows = std::min(rows, limit);
    ublas_matrix_fc m(size_t(rows), size_t(std::max(0, s.dims[1])));
    for (int c = 0; c < s.dims[1]; ++c)
        for (int r = 0; r < rows; ++r)
            m(size_t(r), size_t(c)) = s.data[size_t(c) * size_t(s.dims[0]) + size_t(first + r)];
    return m;
}

void TamrixCalcCore::takeOutputs(int samples, const BlockOutputs &o)
{
    const bool spike = config && isSpikeMode(config->calculationMode);
    ++blockCount;
    // The cycles this block completes, counted from the samples received since configuration.
    const qint64 cyclesBefore = samplesPerCycle > 0 ? receivedSamples / samplesPerCycle : 0;
    receivedSamples += std::max(0, samples);
    const qint64 cyclesAfter = samplesPerCycle > 0 ? receivedSamples / samplesPerCycle : 0;
    const qint64 first = qint64(std::trunc(leadCycles + delayCycles));
    const bool inside = cyclesAfter > cyclesBefore && cyclesBefore < first + windowCycles && cyclesAfter > first;
    if (samplesPerCycle > 0 && cyclesAfter == cyclesBefore) {
        // The block completes no cycle: the runner has no output for it yet.
        emit sig_SendAcknowledge(QStringLiteral("sendData"));
        return;
    }

    // Rows of the cycles before the range when the block begins before it.
    const auto leadRows = [&](int rows) {
        if (cyclesBefore >= first || cyclesAfter <= cyclesBefore)
            return 0;
        return int(qint64(rows) * (first - cyclesBefore) / (cyclesAfter - cyclesBefore));
    };
    if (spike && inside) {
        if (o.montage.result != 0) {
            qCritical().noquote() << QStringLiteral("orvGetOutputStream for output-connector \"Output_Montage\" "
                                                    "returned error. ret=") + QString::number(o.montage.result);
            emit sig_SendError(sendText + QStringLiteral("orvGetOutputStream for output-connector \"Output_Montage\" "
                                                         "returned error."));
            return;
        }
        // Channels that form no bipolar pair give an empty montage: the spike plot then shows no
        // EEG, and the source localisation goes on.
        if (o.montage.data) {
            const int lead = leadRows(o.montage.dims[0]);
            const int cut = lead + frontCut(montageOffset, o.montage.dims[0] - lead);
            const ublas_matrix_fc eeg = rowsOf(o.montage, cut, remainingSamples);
            if (eeg.size1() > 0)
                emit sig_sendEEGDataForUI(int(eeg.size2()), int(eeg.size1()), eeg);
        }
    }

    const Stream &sl = o.sl;
    if (sl.result != 0 || !sl.data) {
        qCritical().noquote() << QStringLiteral("orvGetOutputStream for output-connector \"Output_SL\" returned error. "
                                                "ret=") + QString::number(sl.result);
        emit sig_SendError(sendText + QStringLiteral("orvGetOutputStream for output-connector \"Output_SL\" returned "
                                                     "error."));
        return;
    }
    const int T = sl.dims[0];
    const int M = sl.dims[1];
    if (M <= 0 || M % 3 != 0 || T < 0) {
        qCritical().noquote() << QStringLiteral("orvGetOutputStream for output-connector \"Output_SL\" returned invalid "
                                                "2nd dim size (\"numChannels\"). It must be multiple of 3. "
                                                "numChannels=") + QString::number(M);
        emit sig_SendError(sendText + QStringLiteral("orvGetOutputStream for output-connector \"Output_SL\" returned "
                                                     "invalid 2nd dim size."));
        return;
    }

    // Seizure mode: one row per cycle the block completed; those of the range are kept.
    int firstRow = 0, rowsKept = T;
    if (!spike && cyclesAfter - cyclesBefore == T) {
        firstRow = int(std::clamp<qint64>(first - cyclesBefore, 0, T));
        rowsKept = int(std::clamp<qint64>(first + windowCycles - cyclesBefore, firstRow, T)) - firstRow;
    }
    ublas_matrix_fc x;
    if (spike && inside) {
        const int lead = leadRows(T);
        x = rowsOf(sl, lead + frontCut(slOffset, T - lead), remainingSamples);
    }
    else
        x = rowsOf(sl, firstRow, rowsKept);

    std::vector<qint32> dominant;
    int columns = 0;
    if (!spike) {
        if (o.taudom.result != 0 || !o.taudom.data || o.taudom.dims[1] != 1) {
            qCritical().noquote() << QStringLiteral("orvGetOutputStream for output-connector \"ITaudom\" returned "
                                                    "error or a 2nd dim other than 1. ret=") +
                                         QString::number(o.taudom.result) + QStringLiteral(", dim2=") +
                                         QString::number(o.taudom.dims[1]);
            emit sig_SendError(sendText + QStringLiteral("orvGetOutputStream for output-connector \"ITaudom\" returned "
                                                         "error or a 2nd dim other than 1."));
            return;
        }
        for (int i = firstRow; i < firstRow + rowsKept && i < o.taudom.dims[0]; ++i)
            dominant.push_back(qint32(std::trunc(double(o.taudom.data[i]) - 1.0)));
        // A block that completes several cycles has as many rows in every output.
        const int cycleRows = std::max(T, 1);
        const auto take3D = [this, cycleRows](const Stream &s, const char *name, std::vector<float> &into) {
            // A failed read leaves its dimensions undefined: nothing of it is used.
            if (s.result < 0 || !s.data || s.dims[0] != cycleRows || s.dims[1] < 0 || s.dims[2] < 0) {
                qCritical().noquote() << QStringLiteral("orvGetOutputStreamThreeD for output-connector \"%1\": dim0 "
                                                        "must be %4. (dim0=%2, ret=%3)")
                                             .arg(QLatin1String(name))
                                             .arg(s.dims[0])
                                             .arg(s.result)
                                             .arg(cycleRows);
                emit sig_SendError(sendText + QStringLiteral("orvGetOutputStreamThreeD for output-connector \"%1\": "
                                                             "dim0 must be %2.")
                                                  .arg(QLatin1String(name))
                                                  .arg(cycleRows));
                return false;
            }
            into.assign(s.data, s.data + size_t(s.dims[0]) * size_t(s.dims[1]) * size_t(s.dims[2]));
            return true;
        };
        if (!take3D(o.real, "PWC_all_real", realValues))
            return;
        if (!take3D(o.imag, "PWC_all_imag", imagValues))
            return;
        if (o.imag.dims[1] != o.real.dims[1] || o.imag.dims[2] != o.real.dims[2]) {
            qCritical().noquote() << QStringLiteral("Dimension mismatch for output-connectors \"PWC_all_real\" and "
                                                    "\"PWC_all_imag\"");
            qCritical().noquote() << QStringLiteral("dim0_i=%1, dim1_i=%2, dim2_i=%3dim0_r=%4, dim1_r=%5, dim2_r=%6")
                                         .arg(o.imag.dims[0])
                                         .arg(o.imag.dims[1])
                                         .arg(o.imag.dims[2])
                                         .arg(o.real.dims[0])
                                         .arg(o.real.dims[1])
                                         .arg(o.real.dims[2]);
            emit sig_SendError(sendText + QStringLiteral("Dimension mismatch for output-connectors \"PWC_all_real\" "
                                                         "and \"PWC_all_imag\""));
            return;
        }
        columns = o.real.dims[2];
    }

    if (!inside) {
        emit sig_SendAcknowledge(QStringLiteral("sendData"));
        return;
    }
    if (sourceCount == 0)
        sourceCount = M / 3;
    const int S = M / 3;
    const int N = int(x.size1());

    QByteArray magnitudes;
    magnitudes.reserve(N * S * 4);
    for (int t = 0; t < N; ++t)
        for (int s = 0; s < S; ++s) {
            const float a = x(size_t(t), size_t(3 * s));
            const float b = x(size_t(t), size_t(3 * s + 1));
            const float c = x(size_t(t), size_t(3 * s + 2));
            append<float>(magnitudes, std::sqrt(a * a + b * b + c * c));
        }
    slResults.append(magnitudes);

    if (!spike) {
        if (pwcCount == 0)
            pwcCount = columns;
        const int rows = o.real.dims[1];
        const size_t cycleRows = size_t(o.real.dims[0]);
        QByteArray power;
        for (int t = firstRow; t < firstRow + rowsKept; ++t)
            for (int k = 0; k < columns; ++k) {
                float sum = 0.0f;
                for (int j = 0; j < rows; ++j) {
                    const size_t at = size_t(t) + cycleRows * (size_t(k) * size_t(rows) + size_t(j));
                    const double re = realValues[at];
                    const double im = imagValues[at];
                    sum = float(double(sum) + re * re + im * im);
                }
                append<float>(power, sum);
            }
        for (qint32 d : dominant)
            append<qint32>(power, d);
        pwcResults.append(power);
    }

    // Spike mode reports the rows kept; nothing kept (all cut off in front) is no result.
    const qint16 rowsField = spike ? qint16(N) : qint16(rowsKept);
    if ((spike && N > 0) || (!spike && rowsField != 0)) {
        if (spike && N > 32767) {
            report(QStringLiteral("TamrixCalcCore::slot_sendData - received result exeeds in size (time dimension). "
                                  "Result size: ") +
                   QString::number(N));
            return;
        }
        QByteArray result;
        append<qint16>(result, rowsField);
        append<qint16>(result, qint16(sourceCount));
        if (!spike)
            append<qint16>(result, qint16(pwcCount));
        result += slResults.last();
        if (!spike)
            result += pwcResults.last();
        emit sig_sendDataUpdateForUI(result, 0);
        if (config && config->isTransferBinaryEnabled)
            emit sig_sendResult(result);
        if (spike)
            remainingSamples -= N;
    }
    pwcResults.clear();
    slResults.clear();
    emit sig_SendAcknowledge(QStringLiteral("sendData"));
    emit sig_statusChange(QStringLiteral("Waiting for data"));
}
