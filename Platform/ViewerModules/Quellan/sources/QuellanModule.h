#pragma once
// QuellanModule: the artefact-separation module, first in every plot's chain, so it sees the
// recorded channels before any montage is formed (which is why every montage is applyable). At
// its start it publishes the standard electrode labels (the 10-10 names, which decide which
// channels the plug-in manager hands on as EEG), its handles and the montages it can apply, and
// says when it has initialised (split plots load their recording on that signal).
//
// A data request whose artefact key reads "on,..." is served separated: "on,yes,..." ("Ocular+")
// removes muscle, electrode and ocular components, "on,no,..." ("Active") muscle and electrode
// components. The first page of a stretch is fetched with stretchPadSeconds more on each side; the
// stretch is decomposed once (ArtefactSeparation) and every later page inside it costs one matrix
// product. A recording with fewer EEG channels with standard labels than the method needs is
// answered with error 830 (the view switches the separation off) and its page unchanged; a page
// the method cannot serve is delivered unchanged, the reason in the log.
#include "ArtefactSeparation.h"
#include "ViewerModuleBase.h"

#include <QStringList>

#include <deque>

class QuellanModule : public ViewerModuleBase
{
    Q_OBJECT

public:
    QuellanModule();

    int startUp(const void *mainInitAlgHandle, std::vector<QString> standardElectrodes) override;
    void setInitDSHandle(const void *initDSHandle) override;
    void setApplyableMontages(viewerapplyableMontages applyableMontages) override;
    void updateMontageInformation(viewerMontageMap ruledMontages, QString actMontage, bool isForInitDS) override;

    // The 88 standard electrode labels, in their published order.
    static std::vector<QString> standardElectrodeLabels();

    // Seconds fetched before and after a page whose stretch is not decomposed yet.
    static constexpr int stretchPadSeconds = 20;

signals:
    void sig_sendClarvoInformation(std::vector<QString> standardElectrodes, const void *mainInitAlgHandle);
    void sig_sendInitDSObj(const void *initDSHandle);
    void sig_sendApplyableMontages(viewerapplyableMontages applyableMontages);
    void sig_clarvoInitialized();

public slots:
    void slot_sendInitialData(const ublas_matrix_fc &data, const Rational::Rational<int> &sps,
                              const s_channelSetup &channelSetup, const std::vector<ElecType> &channelTypes,
                              const boost::posix_time::ptime &startTime, const boost::posix_time::ptime &endTime,
                              const FileMontagesMap &patientMontages, const quint64 plotID) override;
    void slot_sendData(const ublas_matrix_fc &data, const s_channelSetup &channelSetup,
                       const std::vector<ElecType> &channelTypes, const quint64 plotID) override;
    void slot_sendError(const int errorVal, const quint64 plotID, const QString errorMsg) override;
    void slot_sendUpdateFileEndTime(const boost::posix_time::ptime &endTime) override;
    void slot_reset(quint64 plotID) override;
    void slot_getData(s_viewerparams params, quint64 plotID) override;

private:
    struct Pending
    {
        bool separate = false;
        bool ocular = false;
        bool decompose = false;  // the answer is a new stretch to decompose
        int preRoll = 0;         // samples before the page
        int pageSamples = 0;
        boost::posix_time::ptime stretchBegin;
        QStringList files;
    };

    // The EEG channels with standard labels of a block: their columns and electrode names.
    void standardChannels(const s_channelSetup &channelSetup, const std::vector<ElecType> &channelTypes,
                          std::vector<int> &columns, std::vector<QString> &electrodes) const;
    void deliverUnchanged(const ublas_matrix_fc &data, const Pending &p, const s_channelSetup &channelSetup,
                          const std::vector<ElecType> &channelTypes, quint64 plotID);

    const void *initDSHandle = nullptr;
    viewerapplyableMontages applyable;
    bool started = false;

    double samplingRate = 0;
    boost::posix_time::ptime recordingStart;
    boost::posix_time::ptime recordingEnd;
    std::deque<Pending> pending;  // one entry per request not yet answered, oldest first

    // The decomposed stretch: the decomposition, the time range it covers, the files and the
    // channel labels it was made from. Nothing of its samples is kept.
    ArtefactSeparation separation;
    boost::posix_time::ptime cachedBegin;
    boost::posix_time::ptime cachedEnd;
    QStringList cachedFiles;
    std::vector<QString> cachedElectrodes;
    std::vector<int> cachedColumns;
    bool cacheValid = false;

    std::vector<QString> standardLabels;  // upper case, for matching
    ublas_matrix_fc page;  // kept from page to page
};
