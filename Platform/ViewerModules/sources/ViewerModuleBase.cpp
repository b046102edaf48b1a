/*
 * Relays requests and answers between viewer modules as Qt signals, and lets a page matrix change
 * hands without a copy. Requests such as reset and get-data are forwarded unconditionally, while
 * answers that carry a plot id are re-emitted only if isOwnAnswer accepts it. The page hand-over
 * runs beside the signals: a PageOffer marks a matrix as available for its own lifetime, and
 * takeOffered claims it by address.
 */
#include "ViewerModuleBase.h"

namespace {

// The page on offer on this thread (a chain runs on its data object's thread).
thread_local const ublas_matrix_fc *offeredPage = nullptr;

}  // namespace

// Offers nest: with A on offer, constructing an offer of B hides A until B's offer is destroyed.
// They must therefore end in reverse order of construction, on the thread that made them.
ViewerModuleBase::PageOffer::PageOffer(const ublas_matrix_fc *page) : previous(offeredPage)
{
    offeredPage = page;
}

ViewerModuleBase::PageOffer::~PageOffer()
{
    offeredPage = previous;
}

// On false, neither matrix is touched and the caller still has to copy the page itself.
bool ViewerModuleBase::takeOffered(const ublas_matrix_fc &page, ublas_matrix_fc &into)
{
    if (!offeredPage || offeredPage != &page)
        return false;
    // Withdrawn before the swap, so a second receiver of the same page gets false instead of the
    // swapped-out contents.
    offeredPage = nullptr;
    // The page is left holding whatever was in the target, so its sender must not rely on its
    // samples afterwards.
    into.swap(const_cast<ublas_matrix_fc &>(page));
    return true;
}

ViewerModuleBase::ViewerModuleBase(QObject *parent) : QObject(parent)
{
    registerViewerCommonMetaTypes();
}

ViewerModuleBase::~ViewerModuleBase() = default;

int ViewerModuleBase::initializationProgress()
{
    return 100;
}

int ViewerModuleBase::startUp(const void *, std::vector<QString>)
{
    return 0;
}

int ViewerModuleBase::reservedOperation()
{
    return 0;
}

void ViewerModuleBase::setInitDSHandle(const void *) {}

void ViewerModuleBase::setApplyableMontages(viewerapplyableMontages) {}

void ViewerModuleBase::updateMontageInformation(viewerMontageMap, QString, bool) {}

void ViewerModuleBase::setPlotID(quint64 plotID)
{
    ownPlotID = plotID;
}

void ViewerModuleBase::slot_resetFinished(const quint64 plotID)
{
    if (isOwnAnswer(plotID))
        emit sig_resetFinished(plotID);
}

void ViewerModuleBase::slot_sendInitialData(const ublas_matrix_fc &data, const Rational::Rational<int> &sps,
                                            const s_channelSetup &channelSetup,
                                            const std::vector<ElecType> &channelTypes,
                                            const boost::posix_time::ptime &startTime,
                                            const boost::posix_time::ptime &endTime,
                                            const FileMontagesMap &patientMontages, const quint64 plotID)
{
    if (isOwnAnswer(plotID))
        emit sig_sendInitialData(data, sps, channelSetup, channelTypes, startTime, endTime, patientMontages, plotID);
}

void ViewerModuleBase::slot_sendData(const ublas_matrix_fc &data, const s_channelSetup &channelSetup,
                                     const std::vector<ElecType> &channelTypes, const quint64 plotID)
{
    if (isOwnAnswer(plotID))
        emit sig_sendData(data, channelSetup, channelTypes, plotID);
}

void ViewerModuleBase::slot_sendError(const int errorVal, const quint64 plotID, const QString errorMsg)
{
    if (isOwnAnswer(plotID))
        emit sig_sendError(errorVal, plotID, errorMsg);
}

void ViewerModuleBase::slot_sendUpdateFileEndTime(const boost::posix_time::ptime &endTime)
{
    // Carries no plot id: the end of a growing recording concerns every plot.
    emit sig_sendUpdateFileEndTime(endTime);
}

void ViewerModuleBase::slot_reset(quint64 plotID)
{
    emit sig_reset(plotID);
}

void ViewerModuleBase::slot_getData(s_viewerparams params, quint64 plotID)
{
    emit sig_getData(params, plotID);
}
