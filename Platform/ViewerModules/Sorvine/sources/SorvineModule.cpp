/*
 * Turns the channels of each answer into the montage its request named. slot_getData queues the
 * montage name, and derive, called once for each accepted answer, takes the oldest name and
 * applies a plan built from the montage's XML. The plan is kept between pages and rebuilt when the
 * montage, the labels or the channel types change. Names and answers are matched by order alone,
 * so whatever ends a request must also remove its name.
 */
#include "SorvineModule.h"

#include <QDebug>

namespace {

// An empty name counts as recorded, which also covers an answer that arrives while no name is
// queued.
bool isRecorded(const QString &montage)
{
    return montage.isEmpty() || montage == QLatin1String("NONE") || montage == QLatin1String("Recorded");
}

std::vector<QString> recordedLabels(const s_channelSetup &setup)
{
    std::vector<QString> labels;
    for (const s_channelGroup &g : setup.channelGroups)
        labels.insert(labels.end(), g.channelLabels.begin(), g.channelLabels.end());
    return labels;
}

}  // namespace

void SorvineModule::updateMontageInformation(viewerMontageMap ruledMontages, QString, bool)
{
    // The plan may stem from a rule that has just been replaced, so the next derived page builds
    // it anew.
    montages = std::move(ruledMontages);
    planValid = false;
}

void SorvineModule::slot_getData(s_viewerparams params, quint64 plotID)
{
    // The name is queued even for recorded channels, to keep names and answers in step, and before
    // the signal, as a directly connected receiver may answer at once.
    pendingMontages.push_back(params.montageName);
    emit sig_getData(params, plotID);
}

void SorvineModule::slot_reset(quint64 plotID)
{
    pendingMontages.clear();
    planValid = false;
    emit sig_reset(plotID);
}

SorvineModule::Outcome SorvineModule::derive(const ublas_matrix_fc &data, const s_channelSetup &channelSetup,
                                             const std::vector<ElecType> &channelTypes, s_channelSetup &outSetup,
                                             std::vector<ElecType> &outTypes)
{
    // The name is taken before any return, so every outcome uses up exactly one. With requests for
    // montages A and then B under way, the first answer is still formed as A. outSetup and
    // outTypes are filled only for Outcome::Derived.
    QString name;
    if (!pendingMontages.empty()) {
        name = pendingMontages.front();
        pendingMontages.pop_front();
    }
    if (isRecorded(name))
        return Outcome::Recorded;
    auto it = montages.find(name);
    if (it == montages.end()) {
        qWarning().noquote() << "SorvineModule::derive - montage" << name << "is unknown; the channels are shown as recorded.";
        return Outcome::Recorded;
    }
    const std::vector<QString> labels = recordedLabels(channelSetup);
    if (!planValid || planMontage != name || planXml != it->second.montageXml || planLabels != labels
        || planTypes != channelTypes) {
        // buildPlan writes into the held plan, so it is marked invalid first; a failure then
        // cannot leave a partly built plan to be reused.
        planValid = false;
        ParsedMontage parsed;
        QString error;
        if (!MontageEngine::parseMontageXml(it->second.montageXml, parsed, error)
            || !MontageEngine::buildPlan(parsed, labels, plan, error)) {
            qWarning().noquote() << "SorvineModule::derive -" << error;
            return Outcome::CannotForm;
        }
        // Done once as part of building, so pages that reuse the plan already have these channels.
        // It depends on the channel types, which is why they are among the values compared above.
        MontageEngine::keepNonEegChannels(channelSetup, channelTypes, plan);
        planMontage = name;
        planXml = it->second.montageXml;
        planLabels = labels;
        planTypes = channelTypes;
        planValid = true;
    }
    MontageEngine::apply(plan, data, derived);
    outSetup = plan.channelSetup;
    outTypes = plan.channelTypes;
    return Outcome::Derived;
}

void SorvineModule::slot_sendInitialData(const ublas_matrix_fc &data, const Rational::Rational<int> &sps,
                                         const s_channelSetup &channelSetup, const std::vector<ElecType> &channelTypes,
                                         const boost::posix_time::ptime &startTime,
                                         const boost::posix_time::ptime &endTime,
                                         const FileMontagesMap &patientMontages, const quint64 plotID)
{
    // Checked before derive, which would otherwise take a name belonging to this plot's own
    // request.
    if (!isOwnAnswer(plotID))
        return;
    s_channelSetup setup;
    std::vector<ElecType> types;
    // The opening answer always shows something: a montage it cannot form is left to the pages.
    if (derive(data, channelSetup, channelTypes, setup, types) == Outcome::Derived)
        emit sig_sendInitialData(derived, sps, setup, types, startTime, endTime, patientMontages, plotID);
    else
        emit sig_sendInitialData(data, sps, channelSetup, channelTypes, startTime, endTime, patientMontages, plotID);
}

void SorvineModule::slot_sendData(const ublas_matrix_fc &data, const s_channelSetup &channelSetup,
                                  const std::vector<ElecType> &channelTypes, const quint64 plotID)
{
    if (!isOwnAnswer(plotID))
        return;
    s_channelSetup setup;
    std::vector<ElecType> types;
    // Each outcome sends one signal; for CannotForm the error takes the place of the page.
    switch (derive(data, channelSetup, channelTypes, setup, types)) {
    case Outcome::Derived:
        emit sig_sendData(derived, setup, types, plotID);
        break;
    case Outcome::Recorded:
        emit sig_sendData(data, channelSetup, channelTypes, plotID);
        break;
    case Outcome::CannotForm:
        // The view answers by switching its menu to "Recorded" and asking again.
        emit sig_sendError(810, plotID, QString());
        break;
    }
}

void SorvineModule::slot_sendError(const int errorVal, const quint64 plotID, const QString errorMsg)
{
    if (!isOwnAnswer(plotID))
        return;
    // A notice does not end its request: QuellanModule, for one, sends error 830 and then still
    // delivers the page. Taking the name for a notice would leave that page without its montage.
    if (!isNotice(errorVal) && !pendingMontages.empty())
        pendingMontages.pop_front();
    emit sig_sendError(errorVal, plotID, errorMsg);
}

QUORVEX_VIEWER_MODULE(SorvineModule)
