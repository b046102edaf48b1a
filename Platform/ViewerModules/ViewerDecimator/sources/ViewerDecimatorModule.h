#pragma once
// ViewerDecimatorModule: hands on one sample in c of a page, c being the request's down-sampling
// factor, which the plot chooses so that about two samples fall on a screen pixel. Every two
// places of the decimated page (one screen pixel column) hold the smallest and the largest
// recorded sample of their 2c samples, in the order they were recorded: a spike or a line-noise
// burst narrower than c samples keeps its full height, where picking every c-th sample would
// drop it or alias it. The values are recorded samples; the opening answer passes whole.
#include "ViewerModuleBase.h"

#include <deque>

class ViewerDecimatorModule : public ViewerModuleBase
{
    Q_OBJECT

public:
    // ceil(rows / factor) rows of in into out (which keeps its memory when it has the size
    // already): rows 2k and 2k + 1 are the minimum and maximum of in's rows 2k x factor ... (2k + 2)
    // x factor - 1, earlier first; an odd last row is the first row of its stretch; factor >= 2.
    static void decimate(const ublas_matrix_fc &in, int factor, ublas_matrix_fc &out);

public slots:
    void slot_sendInitialData(const ublas_matrix_fc &data, const Rational::Rational<int> &sps,
                              const s_channelSetup &channelSetup, const std::vector<ElecType> &channelTypes,
                              const boost::posix_time::ptime &startTime, const boost::posix_time::ptime &endTime,
                              const FileMontagesMap &patientMontages, const quint64 plotID) override;
    void slot_sendData(const ublas_matrix_fc &data, const s_channelSetup &channelSetup,
                       const std::vector<ElecType> &channelTypes, const quint64 plotID) override;
    void slot_sendError(const int errorVal, const quint64 plotID, const QString errorMsg) override;
    void slot_reset(quint64 plotID) override;
    void slot_getData(s_viewerparams params, quint64 plotID) override;

private:
    std::deque<int> pendingFactors;  // factor of each request not yet answered, oldest first
    ublas_matrix_fc decimated;  // kept from page to page
};
