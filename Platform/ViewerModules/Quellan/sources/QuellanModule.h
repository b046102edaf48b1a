#pragma once
// QuellanModule: our stand-in for the artefact-separation module. It separates nothing: the data
// pass through unchanged whatever the artefact key says. What the viewer needs of it is its
// start-up: it publishes the standard electrode labels (the 10-10 names, which decide which
// channels the plug-in manager hands on as EEG), its handles and the montages it can apply, and
// says when it has initialised (split plots load their recording on that signal).
#include "ViewerModuleBase.h"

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

signals:
    void sig_sendClarvoInformation(std::vector<QString> standardElectrodes, const void *mainInitAlgHandle);
    void sig_sendInitDSObj(const void *initDSHandle);
    void sig_sendApplyableMontages(viewerapplyableMontages applyableMontages);
    void sig_clarvoInitialized();

private:
    const void *initDSHandle = nullptr;
    viewerapplyableMontages applyable;
    bool started = false;
};
