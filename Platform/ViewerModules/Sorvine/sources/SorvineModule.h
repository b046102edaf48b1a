#pragma once
// SorvineModule: the montage module. A request names the montage to show ("NONE" or "Recorded":
// the channels as recorded); the module remembers it and turns the provider's answer, which
// always holds the recorded channels, into that montage's derivations with its channel groups,
// labels and channel types. The montages arrive as montage XML through updateMontageInformation.
// A montage that is unknown is shown as recorded, with a warning in the log, so the page never
// stays empty; a page whose recording holds none of the montage's derivations is answered with
// error 810 instead, on which the view shows its message and returns to "Recorded".
#include "MontageEngine.h"
#include "ViewerModuleBase.h"

#include <deque>

class SorvineModule : public ViewerModuleBase
{
    Q_OBJECT

public:
    void updateMontageInformation(viewerMontageMap ruledMontages, QString actMontage, bool isForInitDS) override;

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
    enum class Outcome { Derived, Recorded, CannotForm };
    // Applies the montage of the oldest pending request; the result of Derived is in `derived`.
    Outcome derive(const ublas_matrix_fc &data, const s_channelSetup &channelSetup,
                   const std::vector<ElecType> &channelTypes, s_channelSetup &outSetup, std::vector<ElecType> &outTypes);

    viewerMontageMap montages;
    std::deque<QString> pendingMontages;  // montage of each request not yet answered, oldest first
    // The plan of the montage last applied, kept while montage and recorded channels stay the same.
    QString planMontage;
    QString planXml;
    std::vector<QString> planLabels;
    std::vector<ElecType> planTypes;
    MontagePlan plan;
    bool planValid = false;
    // The derived block, kept from page to page: pages of one size reuse its memory.
    ublas_matrix_fc derived;
};
