#include "ViewerFilterModule.h"

#include <QDebug>

#include <algorithm>
#include <cmath>

void ViewerFilterModule::filterInto(const ZeroPhaseFilter &filter, const ublas_matrix_fc &block, size_t first,
                                    size_t count)
{
    if (page.size1() != count || page.size2() != block.size2())
        page.resize(count, block.size2(), false);
    filter.filterChannels(block.data().begin(), block.size1(), block.size2(), first, count, page.data().begin(),
                          scratch);
}

void ViewerFilterModule::slot_getData(s_viewerparams params, quint64 plotID)
{
    Pending p;
    p.filterKey = params.filterSettings;
    QString error;
    if (!p.filter.configure(params.filterSettings, samplingRate, error)) {
        qWarning().noquote() << "ViewerFilterModule::slot_getData -" << error << "- the page is shown unfiltered.";
        p.filter = ZeroPhaseFilter();
    }
    if (params.isDataRequest && p.filter.isActive() && params.samplesNeeded > 0 && !params.beginTime.is_special()) {
        const int seconds = p.filter.rollSeconds();
        const int rollSamples = int(std::lround(seconds * samplingRate));
        int postRoll = rollSamples;
        // Past the recording's end the provider has no samples to give, only filler; the
        // backward pass starts cleanly at the last real sample instead.
        if (!recordingEnd.is_special()) {
            const double pageEnd = double((params.beginTime - recordingEnd).total_microseconds()) / 1e6
                                   + params.samplesNeeded / samplingRate;
            const int available = int(std::floor(-pageEnd * samplingRate));
            postRoll = std::clamp(available, 0, rollSamples);
        }
        p.preRoll = rollSamples;
        p.pageSamples = params.samplesNeeded;
        params.beginTime -= boost::posix_time::seconds(seconds);
        params.samplesNeeded += rollSamples + postRoll;
    }
    pending.push_back(p);
    emit sig_getData(params, plotID);
}

void ViewerFilterModule::slot_sendInitialData(const ublas_matrix_fc &data, const Rational::Rational<int> &sps,
                                              const s_channelSetup &channelSetup,
                                              const std::vector<ElecType> &channelTypes,
                                              const boost::posix_time::ptime &startTime,
                                              const boost::posix_time::ptime &endTime,
                                              const FileMontagesMap &patientMontages, const quint64 plotID)
{
    if (!isOwnAnswer(plotID))
        return;
    samplingRate = double(sps.numerator()) / double(sps.denominator());
    recordingEnd = endTime;
    Pending p;
    if (!pending.empty()) {
        p = pending.front();
        pending.pop_front();
    }
    // The opening request passed before the sampling rate was known: its first block is
    // filtered with that request's key now, without roll (the opening read has none).
    QString error;
    ZeroPhaseFilter filter;
    if (data.size1() == 0 || !filter.configure(p.filterKey, samplingRate, error) || !filter.isActive()) {
        emit sig_sendInitialData(data, sps, channelSetup, channelTypes, startTime, endTime, patientMontages, plotID);
        return;
    }
    filterInto(filter, data, 0, data.size1());
    emit sig_sendInitialData(page, sps, channelSetup, channelTypes, startTime, endTime, patientMontages, plotID);
}

void ViewerFilterModule::slot_sendData(const ublas_matrix_fc &data, const s_channelSetup &channelSetup,
                                       const std::vector<ElecType> &channelTypes, const quint64 plotID)
{
    if (!isOwnAnswer(plotID))
        return;
    if (pending.empty()) {
        emit sig_sendData(data, channelSetup, channelTypes, plotID);
        return;
    }
    const Pending p = pending.front();
    pending.pop_front();
    if (!p.filter.isActive() || data.size1() == 0) {
        emit sig_sendData(data, channelSetup, channelTypes, plotID);
        return;
    }
    if (p.pageSamples < 0) {
        filterInto(p.filter, data, 0, data.size1());
        emit sig_sendData(page, channelSetup, channelTypes, plotID);
        return;
    }
    const size_t first = std::min(size_t(p.preRoll), data.size1());
    const size_t count = std::min(size_t(p.pageSamples), data.size1() - first);
    filterInto(p.filter, data, first, count);
    emit sig_sendData(page, channelSetup, channelTypes, plotID);
}

void ViewerFilterModule::slot_sendError(const int errorVal, const quint64 plotID, const QString errorMsg)
{
    if (!isOwnAnswer(plotID))
        return;
    if (!pending.empty())
        pending.pop_front();
    emit sig_sendError(errorVal, plotID, errorMsg);
}

void ViewerFilterModule::slot_sendUpdateFileEndTime(const boost::posix_time::ptime &endTime)
{
    recordingEnd = endTime;
    emit sig_sendUpdateFileEndTime(endTime);
}

void ViewerFilterModule::slot_reset(quint64 plotID)
{
    pending.clear();
    emit sig_reset(plotID);
}

QUORVEX_VIEWER_MODULE(ViewerFilterModule)
