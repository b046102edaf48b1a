#pragma once
// The recording both plug-in streaming benchmarks send: one hour of 64 channels at 256 Hz served
// to the viewer's plug-in manager from one prepared ten-second block, copied into each answer as
// the real provider hands out a block of its own.
#include "PluginManager.h"

#include <QObject>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <cstring>
#include <vector>

namespace BenchStream {

using boost::posix_time::ptime;

constexpr int channels = 64;
constexpr int rate = 256;
constexpr int hourSeconds = 3600;

// Serves the requests of the manager from the prepared block.
class BenchProvider : public QObject
{
    Q_OBJECT

public:
    ptime start = boost::posix_time::time_from_string("2021-03-04 17:05:09");
    ublas_matrix_fc block{std::size_t(10 * rate), std::size_t(channels)};

    BenchProvider()
    {
        for (std::size_t c = 0; c < block.size2(); ++c)
            for (std::size_t r = 0; r < block.size1(); ++r)
                block(r, c) = float((r * 7 + c * 13) % 2000) * 0.25f;
        for (int c = 0; c < channels; ++c)
            group.channelLabels.push_back(QStringLiteral("E%1-A1").arg(c + 1));
        group.groupText = QStringLiteral("EEG");
        setup.channelGroups.push_back(group);
        setup.referenceLabel = QStringLiteral("A1");
    }

signals:
    void sig_sendInitialData(ublas_matrix_fc data, Rational::Rational<int> sps, s_channelSetup channelSetup,
                             std::vector<ElecType> channelTypes, boost::posix_time::ptime startTime,
                             boost::posix_time::ptime endTime, FileMontagesMap patientMontages, quint64 plotID);
    void sig_sendData(ublas_matrix_fc data, s_channelSetup channelSetup, std::vector<ElecType> channelTypes,
                      quint64 plotID);
    void sig_sendError(int errorVal, quint64 plotID, QString errorMsg = QString());

public slots:
    void slot_getData(s_viewerparams params, quint64 plotID)
    {
        if (!params.isDataRequest) {
            emit sig_sendInitialData(block, Rational::Rational<int>(rate, 1), setup, std::vector<ElecType>(), start,
                                     start + boost::posix_time::seconds(hourSeconds), FileMontagesMap(), plotID);
            return;
        }
        ublas_matrix_fc data(std::size_t(std::max(0, params.samplesNeeded)), std::size_t(channels));
        const std::size_t rows = std::min(data.size1(), block.size1());
        for (std::size_t c = 0; c < data.size2(); ++c)
            std::memcpy(&data.data()[c * data.size1()], &block.data()[c * block.size1()], rows * sizeof(float));
        emit sig_sendData(data, setup, std::vector<ElecType>(), plotID);
    }

private:
    s_channelGroup group;
    s_channelSetup setup;
};

}  // namespace BenchStream
