/*
 * Sits between a plot's data requests and the provider's answers and swaps requested pages for
 * cleaned ones. slot_getData decides whether a page needs separating and whether the decomposed
 * stretch already covers it, widens the request if not, and queues a Pending entry. slot_sendData
 * takes the oldest entry, fits a new stretch or reuses the held one, and sends the page cut to its
 * asked length. This works only while answers arrive in the order of the requests. The sampling
 * rate and recording limits come from the opening answer, so no page is separated before it.
 */
#include "QuellanModule.h"

#include "MontageEngine.h"

#include <QDebug>

#include <algorithm>
#include <cmath>

namespace {

// Opaque handles handed to the plots. A split plot's module gets the main plot's handles back;
// nothing dereferences them, they only have to stay valid while the library is loaded.
const char algorithmHandle[] = "Quellan algorithm";
const char initialDataSetHandle[] = "Quellan initial data set";

}  // namespace

// The labels are put in upper case once here because standardChannels compares them with
// upper-cased electrode names for every separated block.
QuellanModule::QuellanModule() : initDSHandle(initialDataSetHandle)
{
    for (const QString &label : standardElectrodeLabels())
        standardLabels.push_back(label.toUpper());
}

std::vector<QString> QuellanModule::standardElectrodeLabels()
{
    const QString names = QStringLiteral(
        "FCz,Fz,AFz,Fpz,Oz,POz,Pz,CPz,T7,C5,C3,C1,T8,C6,C4,C2,O1,PO7,P7,F1,F3,F5,F2,F4,F6,FC1,FC3,FC5,TP7,FT7,F7,"
        "AF7,Fp1,O2,PO8,P8,TP8,FT8,F8,AF8,Fp2,F9,FT9,TP9,F10,FT10,TP10,FC2,FC4,FC6,CP1,CP3,CP5,CP2,CP4,CP6,P1,P2,P3,"
        "P4,P5,P6,AF4,AF3,PO4,PO3,Cz,AF9,AF10,PO9,PO10,P9,P10,Nz,Iz,T9,T10,A1,A2,T1,T2,SP1,SP2,T3,T4,T5,T6,Remote");
    std::vector<QString> labels;
    for (const QString &n : names.split(QLatin1Char(',')))
        labels.push_back(n);
    return labels;
}

// The order matters: labels, handle and montages go out before sig_clarvoInitialized, since split
// plots load their recording on that signal. Setting started lets later montage updates be
// published at once; until then updateMontageInformation only stores them.
int QuellanModule::startUp(const void *mainInitAlgHandle, std::vector<QString>)
{
    // The main plot's module publishes; a split plot's module was handed the main plot's handles.
    if (!mainInitAlgHandle) {
        emit sig_sendClarvoInformation(standardElectrodeLabels(), algorithmHandle);
        emit sig_sendInitDSObj(initDSHandle);
        emit sig_sendApplyableMontages(applyable);
    }
    started = true;
    emit sig_clarvoInitialized();
    return 0;
}

void QuellanModule::setInitDSHandle(const void *handle)
{
    // A null handle leaves the module's own handle from the constructor in place.
    if (handle)
        initDSHandle = handle;
}

void QuellanModule::setApplyableMontages(viewerapplyableMontages applyableMontages)
{
    applyable = applyableMontages;
}

void QuellanModule::updateMontageInformation(viewerMontageMap ruledMontages, QString, bool)
{
    // The separation acts on the recorded channels before the montage module forms its
    // derivations, so every montage can show separated data.
    viewerapplyableMontages all;
    // The map is built afresh rather than added to, so a montage missing from the new rules is no
    // longer offered.
    for (const auto &entry : ruledMontages)
        all[entry.first] = true;
    applyable = all;
    if (started)
        emit sig_sendApplyableMontages(applyable);
}

namespace {

// Rounds to the nearest microsecond: 100 samples at 128.5/s give 778210 microseconds. The rate
// must not be zero; slot_getData sets separate only for a positive rate.
boost::posix_time::time_duration durationOfSamples(double samples, double rate)
{
    return boost::posix_time::microseconds(std::llround(samples * 1e6 / rate));
}

}  // namespace

// Finds the channels to fit. The column number runs on through all groups and also counts the
// channels passed over, so it indexes the block directly: after a group of three labels, the next
// group's first label is column 3. A channel without an entry in channelTypes counts as not EEG.
// Where two channels name the same electrode, only the first is taken.
void QuellanModule::standardChannels(const s_channelSetup &channelSetup, const std::vector<ElecType> &channelTypes,
                                     std::vector<int> &columns, std::vector<QString> &electrodes) const
{
    columns.clear();
    electrodes.clear();
    int column = 0;
    for (const s_channelGroup &group : channelSetup.channelGroups)
        for (const QString &label : group.channelLabels) {
            const QString electrode = MontageEngine::electrodeOfLabel(label).trimmed().toUpper();
            const bool eeg = size_t(column) < channelTypes.size() && channelTypes[size_t(column)] == ELEC_EEG;
            if (eeg && std::find(standardLabels.begin(), standardLabels.end(), electrode) != standardLabels.end()
                && std::find(electrodes.begin(), electrodes.end(), electrode) == electrodes.end()) {
                columns.push_back(column);
                electrodes.push_back(electrode);
            }
            ++column;
        }
}

void QuellanModule::slot_getData(s_viewerparams params, quint64 plotID)
{
    Pending p;
    const QStringList key = params.artefactSeparation.split(QLatin1Char(','));
    // value(0) yields an empty string for a key without parts, so a missing key means no
    // separation. A special begin time, such as not_a_date_time, is refused because the time
    // arithmetic below needs a real one.
    p.separate = params.isDataRequest && params.samplesNeeded > 0 && !params.beginTime.is_special()
                 && key.value(0) == QLatin1String("on") && samplingRate > 0;
    p.ocular = key.value(1) == QLatin1String("yes");
    // The asked length is noted before samplesNeeded grows, as the answer is cut back to it.
    p.pageSamples = params.samplesNeeded;
    p.files = params.files;
    if (p.separate) {
        const boost::posix_time::ptime pageEnd =
            params.beginTime + durationOfSamples(params.samplesNeeded, samplingRate);
        // The whole page must lie in the held stretch. A 10 s page at 100 s is fetched as 80 to
        // 130 s, so later 10 s pages beginning anywhere from 80 to 120 s need no new fit.
        const bool inside = cacheValid && cachedFiles == params.files && params.beginTime >= cachedBegin
                            && pageEnd <= cachedEnd;
        if (!inside) {
            // A new stretch: whole seconds around the page (the request's begin stays on the
            // recording's microsecond clock), as far as the recording reaches.
            int before = stretchPadSeconds, after = stretchPadSeconds;
            // total_seconds drops the fraction, so the stretch does not begin before the
            // recording: a page at 7.5 s gets 7 s in front and starts at 0.5 s.
            if (!recordingStart.is_special())
                before = std::clamp(int((params.beginTime - recordingStart).total_seconds()), 0, stretchPadSeconds);
            if (!recordingEnd.is_special())
                after = std::clamp(int((recordingEnd - pageEnd).total_seconds()), 0, stretchPadSeconds);
            p.decompose = true;
            p.preRoll = int(std::lround(before * samplingRate));
            // The provider begins a block at the sample nearest to its time, the later one
            // half-way between two: the samples before the page are counted by those samples,
            // so that the page begins where the provider begins it also when the seconds before
            // it are no whole number of samples (an odd number of seconds at 128.5/s).
            if (!recordingStart.is_special()) {
                const auto nearestSample = [this](const boost::posix_time::ptime &t) {
                    return std::floor(double((t - recordingStart).total_microseconds()) * samplingRate / 1e6 + 0.5);
                };
                // At 128.5/s a page at 1.2 s has 1 s in front. Its begin is nearest to sample 154
                // and the stretch's begin, 0.2 s, to sample 26, so 128 samples precede the page,
                // where rounding 1 s alone would give 129.
                p.preRoll = int(nearestSample(params.beginTime)
                                - nearestSample(params.beginTime - boost::posix_time::seconds(before)));
            }
            params.beginTime -= boost::posix_time::seconds(before);
            params.samplesNeeded += p.preRoll + int(std::lround(after * samplingRate));
            p.stretchBegin = params.beginTime;
        }
    }
    // Queued for unseparated requests too, so that the front entry belongs to the next answer, and
    // before the signal, because a directly connected receiver may answer before emit returns.
    pending.push_back(p);
    emit sig_getData(params, plotID);
}

void QuellanModule::slot_sendInitialData(const ublas_matrix_fc &data, const Rational::Rational<int> &sps,
                                         const s_channelSetup &channelSetup, const std::vector<ElecType> &channelTypes,
                                         const boost::posix_time::ptime &startTime,
                                         const boost::posix_time::ptime &endTime,
                                         const FileMontagesMap &patientMontages, const quint64 plotID)
{
    if (!isOwnAnswer(plotID))
        return;
    // The opening answer uses up an entry like any other; leaving it would pair each later page
    // with the request before it.
    if (!pending.empty())
        pending.pop_front();
    samplingRate = sps.denominator() != 0 ? double(sps.numerator()) / double(sps.denominator()) : 0.0;
    recordingStart = startTime;
    recordingEnd = endTime;
    // The held stretch was placed with the previous rate and start time, so it is dropped.
    cacheValid = false;
    emit sig_sendInitialData(data, sps, channelSetup, channelTypes, startTime, endTime, patientMontages, plotID);
}

void QuellanModule::deliverUnchanged(const ublas_matrix_fc &data, const Pending &p, const s_channelSetup &channelSetup,
                                     const std::vector<ElecType> &channelTypes, quint64 plotID)
{
    // With nothing to cut off, the block is passed on without a copy.
    if (p.preRoll == 0 && size_t(p.pageSamples) >= data.size1()) {
        emit sig_sendData(data, channelSetup, channelTypes, plotID);
        return;
    }
    const size_t rows = data.size1();
    // Both limits guard against a block shorter than asked: with 5120 samples in front but only
    // 5000 rows, first becomes 5000 and count 0, and an empty page goes out.
    const size_t first = std::min(size_t(p.preRoll), rows);
    const size_t count = std::min(size_t(p.pageSamples), rows - first);
    if (page.size1() != count || page.size2() != data.size2())
        page.resize(count, data.size2(), false);
    // Columns lie one after another, so column c starts at c * rows. With 12800 rows and first
    // 5120, column 2 is copied from element 30720.
    for (size_t c = 0; c < data.size2(); ++c)
        std::copy(data.data().begin() + c * rows + first, data.data().begin() + c * rows + first + count,
                  page.data().begin() + c * count);
    emit sig_sendData(page, channelSetup, channelTypes, plotID);
}

void QuellanModule::slot_sendData(const ublas_matrix_fc &data, const s_channelSetup &channelSetup,
                                  const std::vector<ElecType> &channelTypes, const quint64 plotID)
{
    if (!isOwnAnswer(plotID))
        return;
    if (pending.empty()) {
        emit sig_sendData(data, channelSetup, channelTypes, plotID);
        return;
    }
    // Copied, not referenced, because pop_front destroys the entry.
    const Pending p = pending.front();
    pending.pop_front();
    if (!p.separate || data.size1() == 0) {
        deliverUnchanged(data, p, channelSetup, channelTypes, plotID);
        return;
    }
    std::vector<int> columns;
    std::vector<QString> electrodes;
    standardChannels(channelSetup, channelTypes, columns, electrodes);
    if (int(columns.size()) < ArtefactSeparation::minimumChannels) {
        const QString text =
            QStringLiteral("The recording has %1 EEG channels with standard electrode labels; the separation needs at "
                           "least %2.")
                .arg(columns.size())
                .arg(ArtefactSeparation::minimumChannels);
        qWarning().noquote() << "QuellanModule::slot_sendData -" << text;
        cacheValid = false;
        // The error goes out in addition to the page, not instead of it, so one request produces
        // two signals here.
        emit sig_sendError(830, plotID, text);
        deliverUnchanged(data, p, channelSetup, channelTypes, plotID);
        return;
    }
    QString reason;
    if (p.decompose) {
        // Cleared before the fit, so that after a failure the next separated request fetches and
        // decomposes a new stretch.
        cacheValid = false;
        if (!separation.fit(data, columns, electrodes, samplingRate, reason)) {
            qWarning().noquote() << "QuellanModule::slot_sendData -" << reason
                                 << "- the page is shown without separation.";
            deliverUnchanged(data, p, channelSetup, channelTypes, plotID);
            return;
        }
        cacheValid = true;
        cachedBegin = p.stretchBegin;
        // The end follows from the rows that arrived, not from the number asked for, so a short
        // answer narrows the range later pages are checked against.
        cachedEnd = p.stretchBegin + durationOfSamples(double(data.size1()), samplingRate);
        cachedFiles = p.files;
        cachedElectrodes = electrodes;
        // Columns are kept beside the names because the same electrodes at other positions would
        // make the cleaning matrices act on the wrong channels.
        cachedColumns = columns;
    } else if (!cacheValid || electrodes != cachedElectrodes || columns != cachedColumns) {
        // The stretch was decomposed for other channels (or its decomposition failed since):
        // this page goes unchanged, the next request decomposes anew.
        cacheValid = false;
        qWarning().noquote() << "QuellanModule::slot_sendData - the page's channels differ from the decomposed "
                                "stretch's; the page is shown without separation.";
        deliverUnchanged(data, p, channelSetup, channelTypes, plotID);
        return;
    }
    // For a page inside a held stretch preRoll is 0, since the block is then the page itself; for
    // a new stretch it skips the samples in front.
    const size_t first = std::min(size_t(p.preRoll), data.size1());
    // On failure page already holds the rows unchanged, so it is sent either way, and the
    // decomposition stays in use for later pages.
    if (!separation.apply(data, first, size_t(p.pageSamples), p.ocular, page, reason))
        qWarning().noquote() << "QuellanModule::slot_sendData -" << reason << "- the page is shown without separation.";
    emit sig_sendData(page, channelSetup, channelTypes, plotID);
}

void QuellanModule::slot_sendError(const int errorVal, const quint64 plotID, const QString errorMsg)
{
    if (!isOwnAnswer(plotID))
        return;
    if (!pending.empty())
        pending.pop_front();
    emit sig_sendError(errorVal, plotID, errorMsg);
}

void QuellanModule::slot_sendUpdateFileEndTime(const boost::posix_time::ptime &endTime)
{
    // The new end counts for the seconds fetched after a page from the next new stretch on.
    recordingEnd = endTime;
    emit sig_sendUpdateFileEndTime(endTime);
}

void QuellanModule::slot_reset(quint64 plotID)
{
    // Queue and stretch go, while the sampling rate and recording limits stay until the next
    // opening answer or end-time update.
    pending.clear();
    cacheValid = false;
    emit sig_reset(plotID);
}

QUORVEX_VIEWER_MODULE(QuellanModule)
