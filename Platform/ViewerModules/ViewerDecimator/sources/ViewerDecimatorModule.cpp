/*
 * Queues one down-sampling factor per request and takes the oldest off again with each answer that
 * ends a request: the opening data, a page, or an error that is no notice. Factors are matched to
 * pages by order alone, so answers must come in the order of the requests.
 */
#include "ViewerDecimatorModule.h"

#include "ColumnExtremes.h"

#include <cmath>

void ViewerDecimatorModule::slot_getData(s_viewerparams params, quint64 plotID)
{
    bool ok = false;
    double factor = params.downSamplingFactor.trimmed().toDouble(&ok);
    // A factor of 1.0 leaves the page whole.
    if (!ok || !params.isDataRequest || !std::isfinite(factor))
        factor = 1.0;
    // Queued before the request goes out, so that an answer arriving within the emit finds its
    // factor.
    pendingFactors.push_back(factor);
    emit sig_getData(params, plotID);
}

void ViewerDecimatorModule::slot_sendInitialData(const ublas_matrix_fc &data, const Rational::Rational<int> &sps,
                                                 const s_channelSetup &channelSetup,
                                                 const std::vector<ElecType> &channelTypes,
                                                 const boost::posix_time::ptime &startTime,
                                                 const boost::posix_time::ptime &endTime,
                                                 const FileMontagesMap &patientMontages, const quint64 plotID)
{
    if (!isOwnAnswer(plotID))
        return;
    // The opening answer uses up its factor unapplied; left queued, it would go to the next page.
    if (!pendingFactors.empty())
        pendingFactors.pop_front();
    emit sig_sendInitialData(data, sps, channelSetup, channelTypes, startTime, endTime, patientMontages, plotID);
}

void ViewerDecimatorModule::slot_sendData(const ublas_matrix_fc &data, const s_channelSetup &channelSetup,
                                          const std::vector<ElecType> &channelTypes, const quint64 plotID)
{
    if (!isOwnAnswer(plotID))
        return;
    double factor = 1.0;
    if (!pendingFactors.empty()) {
        factor = pendingFactors.front();
        pendingFactors.pop_front();
    }
    // 3000 rows at factor 2.5 make 400 columns and 1198 points, so they are reduced; at 1.0 the
    // count stays 3000 and the block is passed on uncopied.
    if (downSampledRows(static_cast<qint64>(data.size1()), factor) == static_cast<qint64>(data.size1()))
        emit sig_sendData(data, channelSetup, channelTypes, plotID);
    else {
        reduceToColumnExtremes(data, factor, decimated);
        emit sig_sendData(decimated, channelSetup, channelTypes, plotID);
    }
}

void ViewerDecimatorModule::slot_sendError(const int errorVal, const quint64 plotID, const QString errorMsg)
{
    if (!isOwnAnswer(plotID))
        return;
    // A notice leaves the factor queued for the page still to come.
    if (!isNotice(errorVal) && !pendingFactors.empty())
        pendingFactors.pop_front();
    emit sig_sendError(errorVal, plotID, errorMsg);
}

void ViewerDecimatorModule::slot_reset(quint64 plotID)
{
    pendingFactors.clear();
    emit sig_reset(plotID);
}

QUORVEX_VIEWER_MODULE(ViewerDecimatorModule)
