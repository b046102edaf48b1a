#pragma once
// ViewerDecimatorModule: reduces each page to the extremes of its screen pixel columns
// (reduceToColumnExtremes) by the request's down-sampling factor, which the plot chooses from its
// canvas's width. The opening answer, and a page that would not be reduced, pass whole.
#include "ViewerModuleBase.h"

#include <deque>

class ViewerDecimatorModule : public ViewerModuleBase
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
    void slot_reset(quint64 plotID) override;
    void slot_getData(s_viewerparams params, quint64 plotID) override;

private:
    std::deque<double> pendingFactors;  // factor of each request not yet answered, oldest first
    ublas_matrix_fc decimated;  // kept from page to page
};
