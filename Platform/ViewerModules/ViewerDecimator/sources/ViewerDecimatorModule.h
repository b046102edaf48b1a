#pragma once
// ViewerDecimatorModule: hands on every c-th sample of a page, c being the request's down-sampling
// factor, which the plot chooses so that about two samples fall on a screen pixel. The samples
// kept are recorded samples at their own times (0, c, 2c, ... from the page begin), so the page's
// time axis and the values stay exact. The opening answer passes whole.
#include "ViewerModuleBase.h"

#include <deque>

class ViewerDecimatorModule : public ViewerModuleBase
{
    Q_OBJECT

public:
    // Every factor-th row of in, starting with the first, into out (which keeps its memory when
    // it has the size already); factor >= 2.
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
    std::deque<int> pendingFactors;
    ublas_matrix_fc decimated;  // kept from page to page  // factor of each request not yet answered, oldest first
};
