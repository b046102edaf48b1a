#pragma once
// ViewerFilterModule: applies the filter key of each data request (notch, low-pass, high-pass)
// without phase shift. To keep the page edges free of the filters' start-up transients, it
// fetches whole seconds before and after the page as well and hands on only the page. Raw keys
// (as sent while the scroll bar is dragged) pass untouched. The sampling rate and the recording's
// end come from the initial data.
//
// The page and its two rolls are asked for as three requests, answered in order: the roll before
// sets the filters' states, the page is filtered where it lies (the chain's own page, taken over,
// see ViewerModuleBase::PageOffer), the roll after starts the backward pass. So a page of
// full-rate samples is held once, not once with its rolls and again as the filtered page. Pages
// with artefact separation keep one request with the rolls inside it: the separation decomposes
// the stretch it is asked for.
#include "ViewerModuleBase.h"
#include "ZeroPhaseFilter.h"

#include <deque>
#include <memory>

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
    void slot_resetFinished(const quint64 plotID) override;
    void slot_reset(quint64 plotID) override;
    void slot_getData(s_viewerparams params, quint64 plotID) override;

private:
    struct Pending
    {
        QString filterKey;
        ZeroPhaseFilter filter;
        int preRoll = 0;   // samples added before the page
        int pageSamples = -1;  // samples of the page itself; -1: keep every sample of the answer
        boost::posix_time::ptime pageBegin;  // of a page asked for with its rolls
        // Asked for in pieces: the answers still to come (roll before, page, roll after if any)
        // and whether one of them failed (its error went on; the others are dropped).
        int pieces = 0;
        int piecesAnswered = 0;
        bool hasLead = false;
        bool hasTrail = false;
        bool failed = false;
    };

    std::deque<Pending> pending;  // one entry per request not yet answered, oldest first
    // Answers still to come, at a reset, of pieces of a request that failed: dropped.
    int staleAnswers = 0;
    // Kept from page to page: pages of one size reuse their memory (pages of one request).
    ublas_matrix_fc page;
    std::vector<float> scratch;
    // Filters rows first ... first + count - 1 of block into `page`.
    void filterInto(const ZeroPhaseFilter &filter, const ublas_matrix_fc &block, size_t first, size_t count);
    // The rows of a page of `rows` samples from begin on that lie before the recording's end.
    size_t recordedRows(const boost::posix_time::ptime &begin, size_t rows) const;
    // One answer to a request asked for in pieces.
    void takePiece(const ublas_matrix_fc &data, const s_channelSetup &channelSetup,
                   const std::vector<ElecType> &channelTypes, quint64 plotID);

    // The page being filtered in pieces and its filters' states.
    ublas_matrix_fc piecePage;
    std::unique_ptr<ZeroPhasePieces> run;

    double samplingRate = 0;
    boost::posix_time::ptime recordingStart;
    boost::posix_time::ptime recordingEnd;
};
