#pragma once
// PlotDataObject: the thread of one plot's chain of viewer processing modules. When it starts it
// reads "DataObjectsConfig.xml" from the installation's Resources folder, checks it against
// its schema, loads each module library by absolute path from the installation's Modules
// folder, creates the module objects in its own thread and chains provider, modules and plot:
// requests travel plot -> modules -> provider, answers provider -> modules -> plot.
//
// A module library that is not installed is bypassed (its predecessor is connected to its
// successor) and a missing configuration connects the provider to the plot directly, so the
// plot always receives the recording's data; both are logged.
#include "ViewerCommonRecords.h"
#include "ViewerModuleBase.h"

#include <QLibrary>
#include <QString>
#include <QThread>

#include <map>
#include <vector>

class Plot;

class PlotDataObject : public QThread
{
    Q_OBJECT

public:
    struct ModuleEntry
    {
        QString name;
        QString library;
        QLibrary *loadedLibrary = nullptr;
        create_viewermodule_fn create = nullptr;
        destroy_viewermodule_fn destroy = nullptr;
        ViewerModuleBase *object = nullptr;
        QString connectedWith;
        bool isFirst = false;
        int order = 0;
    };

    PlotDataObject(Plot *plot, bool isSplit, quint64 plotID);
    ~PlotDataObject() override;

    int checkConnectionFile();
    int connectDataObjects();
    int exitModules();
    void setApplyableMontages(const viewerapplyableMontages &montages);
    void advanceInitCounter();
    int moduleInitProgress() const;

    // The folder the module libraries are loaded from (the installation's "Modules").
    static QString modulesFolder();

    std::map<QString, ModuleEntry> modules;
    Plot *plot;
    bool isSplit;
    quint64 plotID;
    const void *mainInitAlgHandle = nullptr;
    const void *initDSHandle = nullptr;
    viewerapplyableMontages applyableMontages;
    std::vector<QString> standardElectrodes;
    bool isInitialized = false;
    int initCounter = 0;

signals:
    void sig_initializingFinished(qulonglong id);
    void sig_sendError(int errorVal, qulonglong plotID, QString errorMsg = QString());

public slots:
    void slot_checkConnectionFile();
    void slot_updateMontageInformation(viewerMontageMap ruledMontages, QString actMontage, bool isForInitDS);

private:
    // The module that receives name's answers, skipping modules whose library is missing.
    QString resolveSuccessor(const QString &name) const;

    std::map<QString, QString> bypassed;  // missing module -> its successor
};
