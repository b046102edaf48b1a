#include "ViewerDecimatorModule.h"

#include <algorithm>

void ViewerDecimatorModule::decimate(const ublas_matrix_fc &in, int factor, ublas_matrix_fc &out)
{
    const size_t rows = in.size1();
    const size_t kept = (rows + size_t(factor) - 1) / size_t(factor);
    if (out.size1() != kept || out.size2() != in.size2())
        out.resize(kept, in.size2(), false);
    const float *src = in.data().begin();
    float *dst = out.data().begin();
    for (size_t ch = 0; ch < in.size2(); ++ch) {
        const float *s = src + ch * rows;
        float *d = dst + ch * kept;
        const size_t span = 2 * size_t(factor);
        size_t i = 0;
        for (; i + 1 < kept; i += 2) {
            const size_t from = i * size_t(factor);
            const size_t to = std::min(from + span, rows);
            size_t lo = from;
            size_t hi = from;
            for (size_t k = from + 1; k < to; ++k) {
                if (s[k] < s[lo])
                    lo = k;
                if (s[k] > s[hi])
                    hi = k;
            }
            d[i] = s[std::min(lo, hi)];
            d[i + 1] = s[std::max(lo, hi)];
        }
        if (i < kept)
            d[i] = s[i * size_t(factor)];
    }
}

void ViewerDecimatorModule::slot_getData(s_viewerparams params, quint64 plotID)
{
    bool ok = false;
    int factor = params.downSamplingFactor.trimmed().toInt(&ok);
    if (!ok || !params.isDataRequest)
        factor = 1;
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
    if (!pendingFactors.empty())
        pendingFactors.pop_front();
    emit sig_sendInitialData(data, sps, channelSetup, channelTypes, startTime, endTime, patientMontages, plotID);
}

void ViewerDecimatorModule::slot_sendData(const ublas_matrix_fc &data, const s_channelSetup &channelSetup,
                                          const std::vector<ElecType> &channelTypes, const quint64 plotID)
{
    if (!isOwnAnswer(plotID))
        return;
    int factor = 1;
    if (!pendingFactors.empty()) {
        factor = pendingFactors.front();
        pendingFactors.pop_front();
    }
    if (factor < 2)
        emit sig_sendData(data, channelSetup, channelTypes, plotID);
    else {
        decimate(data, factor, decimated);
        emit sig_sendData(decimated, channelSetup, channelTypes, plotID);
    }
}

void ViewerDecimatorModule::slot_sendError(const int errorVal, const quint64 plotID, const QString errorMsg)
{
    if (!isOwnAnswer(plotID))
        return;
    if (!pendingFactors.empty())
        pendingFactors.pop_front();
    emit sig_sendError(errorVal, plotID, errorMsg);
}

void ViewerDecimatorModule::slot_reset(quint64 plotID)
{
    pendingFactors.clear();
    emit sig_reset(plotID);
}

QUORVEX_VIEWER_MODULE(ViewerDecimatorModule)
