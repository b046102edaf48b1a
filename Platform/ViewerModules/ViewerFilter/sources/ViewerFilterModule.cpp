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

size_t ViewerFilterModule::recordedRows(const boost::posix_time::ptime &begin, size_t rows) const
{
    if (recordingEnd.is_special() || begin.is_special())
        return rows;
    if (recordingStart.is_special()) {
        const double seconds = double((recordingEnd - begin).total_microseconds()) / 1e6;
        return size_t(std::clamp<long long>(std::llround(seconds * samplingRate), 0, static_cast<long long>(rows)));
    }
    // Counted from the sample the provider begins the page at (the nearest, the later one
    // half-way between two), so that a page beginning half-way takes no sample of filler for
    // recorded.
    const double endSample = double((recordingEnd - recordingStart).total_microseconds()) * samplingRate / 1e6;
    const double firstSample =
        std::floor(double((begin - recordingStart).total_microseconds()) * samplingRate / 1e6 + 0.5);
    return size_t(std::clamp<long long>(std::llround(endSample) - static_cast<long long>(firstSample), 0,
                                        static_cast<long long>(rows)));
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
        int rollSamples = int(std::lround(seconds * samplingRate));
        // The provider begins a block at the sample nearest to its time, the later one half-way
        // between two. The rolls are counted and placed by that sample, so that they meet the
        // page without repeating or leaving out a sample at rates whose samples do not fall on
        // whole microseconds or seconds.
        double pageFirst = 0;
        if (!recordingStart.is_special()) {
            const auto nearestSample = [this](const boost::posix_time::ptime &t) {
                return std::floor(double((t - recordingStart).total_microseconds()) * samplingRate / 1e6 + 0.5);
            };
            pageFirst = nearestSample(params.beginTime);
            rollSamples = int(pageFirst - nearestSample(params.beginTime - boost::posix_time::seconds(seconds)));
        }
        int postRoll = rollSamples;
        // Past the recording's end the provider has no samples to give, only filler; the
        // backward pass starts cleanly at the last real sample instead.
        if (!recordingEnd.is_special()) {
            int available = 0;
            if (recordingStart.is_special()) {
                const double pageEnd = double((params.beginTime - recordingEnd).total_microseconds()) / 1e6
                                       + params.samplesNeeded / samplingRate;
                available = int(std::floor(-pageEnd * samplingRate));
            } else {
                // Counted from the sample the provider begins the page at, as the page's recorded
                // rows are: a page beginning just after a sample's time begins at that sample, and
                // the recording's last sample belongs to the roll.
                const size_t asked = size_t(params.samplesNeeded) + size_t(rollSamples);
                available = int(recordedRows(params.beginTime, asked)) - params.samplesNeeded;
            }
            postRoll = std::clamp(available, 0, rollSamples);
        }
        p.preRoll = rollSamples;
        p.pageSamples = params.samplesNeeded;
        p.pageBegin = params.beginTime;
        if (params.artefactSeparation.section(QLatin1Char(','), 0, 0) != QLatin1String("on")) {
            // A page at the recording's start has nothing before it: the filters start at the rest
            // of its first sample, as they would over a roll that repeats that sample. That holds
            // as well for a page whose time lies less than half a sample after the start: it begins
            // at the first sample, and a roll wholly before that sample is the provider's filler.
            p.hasLead = recordingStart.is_special() || pageFirst > 0;
            p.hasTrail = postRoll > 0;
            p.pieces = 1 + int(p.hasLead) + int(p.hasTrail);
            pending.push_back(p);
            if (p.hasLead) {
                s_viewerparams lead = params;
                lead.beginTime -= boost::posix_time::seconds(seconds);
                lead.samplesNeeded = rollSamples;
                emit sig_getData(lead, plotID);
            }
            const s_viewerparams pageItself = params;
            emit sig_getData(pageItself, plotID);
            if (p.hasTrail) {
                s_viewerparams trail = params;
                if (recordingStart.is_special())
                    trail.beginTime += boost::posix_time::microseconds(
                        std::llround(double(params.samplesNeeded) * 1e6 / samplingRate));
                else
                    trail.beginTime = recordingStart + boost::posix_time::microseconds(std::llround(
                                          (pageFirst + double(params.samplesNeeded)) * 1e6 / samplingRate));
                trail.samplesNeeded = postRoll;
                emit sig_getData(trail, plotID);
            }
            return;
        }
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
    recordingStart = startTime;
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
    if (staleAnswers > 0) {
        --staleAnswers;
        return;
    }
    if (pending.empty()) {
        emit sig_sendData(data, channelSetup, channelTypes, plotID);
        return;
    }
    if (pending.front().pieces > 0) {
        takePiece(data, channelSetup, channelTypes, plotID);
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
    const size_t recorded = recordedRows(p.pageBegin, count);
    if (recorded == count) {
        filterInto(p.filter, data, first, count);
        emit sig_sendData(page, channelSetup, channelTypes, plotID);
        return;
    }
    // The page runs past the recording's end: filtered as a page fetched in pieces is, up to its
    // last recorded sample, the filler after it handed on as it came.
    const size_t rows = data.size1();
    const size_t channels = data.size2();
    if (page.size1() != count || page.size2() != channels)
        page.resize(count, channels, false);
    for (size_t c = 0; c < channels; ++c)
        std::copy_n(data.data().begin() + c * rows + first, count, page.data().begin() + c * count);
    ZeroPhasePieces pieces(p.filter, channels);
    pieces.lead(data.data().begin(), first, rows);
    pieces.forward(page.data().begin(), recorded, count);
    pieces.finish(nullptr, 0);
    emit sig_sendData(page, channelSetup, channelTypes, plotID);
}

void ViewerFilterModule::takePiece(const ublas_matrix_fc &data, const s_channelSetup &channelSetup,
                                   const std::vector<ElecType> &channelTypes, quint64 plotID)
{
    Pending &p = pending.front();
    // 0 the roll before, 1 the page, 2 the roll after.
    const int piece = p.piecesAnswered++ + (p.hasLead ? 0 : 1);
    const bool last = p.piecesAnswered == p.pieces;
    if (!p.failed) {
        if (piece == 0) {
            run = std::make_unique<ZeroPhasePieces>(p.filter, data.size2());
            run->lead(data.data().begin(), data.size1());
        } else if (piece == 1) {
            // The pieces of one recording have its channels; a lead of others is not continued.
            if (!run || run->channels() != data.size2())
                run = std::make_unique<ZeroPhasePieces>(p.filter, data.size2());
            if (!takeOffered(data, piecePage))
                piecePage = data;
            // Past the recording's end the page holds the provider's filler: the filters stop at
            // the last recorded sample, so that the step down to the filler does not ring back
            // into the recording, and the filler is handed on as it came.
            const size_t rows = piecePage.size1();
            run->forward(piecePage.data().begin(), recordedRows(p.pageBegin, rows), rows);
        } else if (data.size2() == piecePage.size2()) {
            run->finish(data.data().begin(), data.size1());
        } else {
            run->finish(nullptr, 0);
        }
    }
    if (!last)
        return;
    const bool failed = p.failed;
    const bool hasTrail = p.hasTrail;
    pending.pop_front();
    ublas_matrix_fc filtered;
    filtered.swap(piecePage);
    std::unique_ptr<ZeroPhasePieces> finished = std::move(run);
    if (failed)
        return;
    if (!hasTrail && finished)
        finished->finish(nullptr, 0);
    // Handed on and then freed: between pages the module holds no page.
    emit sig_sendData(filtered, channelSetup, channelTypes, plotID);
}

void ViewerFilterModule::slot_sendError(const int errorVal, const quint64 plotID, const QString errorMsg)
{
    if (!isOwnAnswer(plotID))
        return;
    if (isNotice(errorVal)) {
        // Passed on unless it belongs to a request from before a reset; the page it announces
        // is what answers.
        if (staleAnswers == 0)
            emit sig_sendError(errorVal, plotID, errorMsg);
        return;
    }
    if (staleAnswers > 0) {
        --staleAnswers;
        return;
    }
    if (!pending.empty() && pending.front().pieces > 0) {
        // One error answers the view's request; the other pieces' answers are dropped.
        Pending &p = pending.front();
        const bool first = !p.failed;
        p.failed = true;
        if (++p.piecesAnswered == p.pieces) {
            pending.pop_front();
            ublas_matrix_fc().swap(piecePage);
            run.reset();
        }
        if (first)
            emit sig_sendError(errorVal, plotID, errorMsg);
        return;
    }
    if (!pending.empty())
        pending.pop_front();
    emit sig_sendError(errorVal, plotID, errorMsg);
}

void ViewerFilterModule::slot_sendUpdateFileEndTime(const boost::posix_time::ptime &endTime)
{
    recordingEnd = endTime;
    emit sig_sendUpdateFileEndTime(endTime);
}

void ViewerFilterModule::slot_resetFinished(const quint64 plotID)
{
    // Whatever the provider answered before its reset has arrived by now.
    if (isOwnAnswer(plotID))
        staleAnswers = 0;
    ViewerModuleBase::slot_resetFinished(plotID);
}

void ViewerFilterModule::slot_reset(quint64 plotID)
{
    // The view resets only once its request is answered; a request fetched in pieces may be
    // answered by the error of one of them with the others still on their way. They come before
    // the reset's own answer and belong to no page.
    for (const Pending &p : pending)
        if (p.pieces > 0 && p.failed)
            staleAnswers += p.pieces - p.piecesAnswered;
    pending.clear();
    ublas_matrix_fc().swap(piecePage);
    run.reset();
    emit sig_reset(plotID);
}

QUORVEX_VIEWER_MODULE(ViewerFilterModule)
