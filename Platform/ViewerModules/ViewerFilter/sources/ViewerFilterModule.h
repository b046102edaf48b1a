#pragma once
// ViewerFilterModule: applies the filter key of each data request (notch, low-pass, high-pass)
// without phase shift. To keep the page edges free of the filters' start-up transients, it
// enlarges every filtered request by whole seconds before and after the page, filters the longer
// block and hands on only the page. Raw keys (as sent while the scroll bar is dragged) pass
// untouched. The sampling rate and the recording's end come from the initial data.
#include "ViewerModuleBase.h"
#include "ZeroPhaseFilter.h"

#include <deque>

class ViewerFilterModule : public ViewerModuleBase
{
    Q_OBJECT

public slots:
    void slot_sendInitialData(const ublas_matrix_fc &data, const Rational::Rational<int> &sps,
                              const s_channelSetup &channelSetup, const std::vector<ElecType> &channelTypes,
                              const boost::posix_time::ptime &startTime, const boost::posix_time::ptime &endTime,
                              const FileMontagesMap &patientMontages, const quint64 plotID) override;
    void slot_sendData(const ublas_matrix_fc &data, const s_channelSetup &channelSetup,
                       const std::vector<ElecType> &channelTypes, const quint64 plotID) override;
    void slot_sendError(const int errorVal, const quint64 plotID, const QString errorMsg) override;
    void slot_sendUpdateFileEndTime(const boost::posix_time::ptime &endTime) override;
    void slot_reset(quint64 plotID) override;
    void slot_getData(s_viewerparams params, quint64 plotID) override;

private:
    struct Pending
    {
        QString filterKey;
        ZeroPhaseFilter filter;
        int preRoll = 0;   // samples added before the page
        int pageSamples = -1;  // samples of the page itself; -1: keep every sample of the answer
    };

    std::deque<Pending> pending;  // one entry per request not yet answered, oldest first
    // Kept from page to page: pages of one size reuse their memory.
    ublas_matrix_fc page;
    std::vector<float> scratch;
    // Filters rows first ... first + count - 1 of block into `page`.
    void filterInto(const ZeroPhaseFilter &filter, const ublas_matrix_fc &block, size_t first, size_t count);

    double samplingRate = 0;
    boost::posix_time::ptime recordingEnd;
};
