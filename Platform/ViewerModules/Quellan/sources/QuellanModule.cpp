#include "QuellanModule.h"

#include <QStringList>

namespace {

// Opaque handles handed to the plots. A split plot's module gets the main plot's handles back;
// nothing dereferences them, they only have to stay valid while the library is loaded.
const char algorithmHandle[] = "Quellan algorithm";
const char initialDataSetHandle[] = "Quellan initial data set";

}  // namespace

QuellanModule::QuellanModule() : initDSHandle(initialDataSetHandle) {}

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
    if (handle)
        initDSHandle = handle;
}

void QuellanModule::setApplyableMontages(viewerapplyableMontages applyableMontages)
{
    applyable = applyableMontages;
}

void QuellanModule::updateMontageInformation(viewerMontageMap ruledMontages, QString, bool)
{
    // Passing data through works in every montage.
    viewerapplyableMontages all;
    for (const auto &entry : ruledMontages)
        all[entry.first] = true;
    applyable = all;
    if (started)
        emit sig_sendApplyableMontages(applyable);
}

QUORVEX_VIEWER_MODULE(QuellanModule)
