#pragma once
// ViewerModuleBase: the common base of every viewer processing module. A plot's data object
// (PlotDataObject) loads each module library named in "DataObjectsConfig.xml", creates the module
// object through create_viewermodule in its own thread and chains the objects between the
// recording data provider and the plot by the signals and slots below (connected by their
// normalised signatures). Requests travel from the plot toward the provider (sig_getData,
// sig_reset), answers travel back (sig_sendInitialData, sig_sendData, sig_sendError,
// sig_sendUpdateFileEndTime, sig_resetFinished).
//
// The provider serves every plot, so every chain sees every answer: a module passes on only the
// answers of the plot id it was given with setPlotID. The base implements that rule and plain
// pass-through; a module overrides the slots whose traffic it changes.
//
// The virtual operations come first and in this order, after QObject's own; the data object
// calls them through this class.
#include "ViewerCommonRecords.h"

#include <QObject>
#include <QString>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <new>
#include <vector>

class ViewerModuleBase : public QObject
{
    Q_OBJECT

public:
    explicit ViewerModuleBase(QObject *parent = nullptr);
    ~ViewerModuleBase() override;

    // Initialisation progress in percent; the data object averages it over the chain.
    virtual int initializationProgress();
    // Called once after the chain is connected (artefact-separation modules); 0 on success.
    virtual int startUp(const void *mainInitAlgHandle, std::vector<QString> standardElectrodes);
    // Kept for the layout of the operations; the viewer never calls it.
    virtual int reservedOperation();
    virtual void setInitDSHandle(const void *initDSHandle);
    virtual void setApplyableMontages(viewerapplyableMontages applyableMontages);
    virtual void updateMontageInformation(viewerMontageMap ruledMontages, QString actMontage, bool isForInitDS);
    virtual void setPlotID(quint64 plotID);

    quint64 plotID() const { return ownPlotID; }

    // A page that only the chain holds while it travels down it: the chain's entry offers the
    // provider's page for the time the chain handles it, on the chain's thread. A module that
    // would otherwise write a new page of its size (the filters) takes it over and works in it
    // (takeOffered). Every module hands a page on as its last use of it, so a page taken further
    // down is not looked at again.
    class PageOffer
    {
    public:
        explicit PageOffer(const ublas_matrix_fc *page);
        ~PageOffer();
        PageOffer(const PageOffer &) = delete;
        PageOffer &operator=(const PageOffer &) = delete;

    private:
        const ublas_matrix_fc *previous;
    };

signals:
    void sig_resetFinished(const quint64 plotID);
    void sig_sendInitialData(const ublas_matrix_fc &data, const Rational::Rational<int> &sps,
                             const s_channelSetup &channelSetup, const std::vector<ElecType> &channelTypes,
                             const boost::posix_time::ptime &startTime, const boost::posix_time::ptime &endTime,
                             const FileMontagesMap &patientMontages, const quint64 plotID);
    void sig_sendData(const ublas_matrix_fc &data, const s_channelSetup &channelSetup,
                      const std::vector<ElecType> &channelTypes, const quint64 plotID);
    void sig_sendError(const int errorVal, const quint64 plotID, const QString errorMsg);
    void sig_sendUpdateFileEndTime(const boost::posix_time::ptime &endTime);
    void sig_reset(quint64 plotID);
    void sig_getData(s_viewerparams params, quint64 plotID);

public slots:
    virtual void slot_resetFinished(const quint64 plotID);
    virtual void slot_sendInitialData(const ublas_matrix_fc &data, const Rational::Rational<int> &sps,
                                      const s_channelSetup &channelSetup, const std::vector<ElecType> &channelTypes,
                                      const boost::posix_time::ptime &startTime,
                                      const boost::posix_time::ptime &endTime,
                                      const FileMontagesMap &patientMontages, const quint64 plotID);
    virtual void slot_sendData(const ublas_matrix_fc &data, const s_channelSetup &channelSetup,
                               const std::vector<ElecType> &channelTypes, const quint64 plotID);
    virtual void slot_sendError(const int errorVal, const quint64 plotID, const QString errorMsg);
    virtual void slot_sendUpdateFileEndTime(const boost::posix_time::ptime &endTime);
    virtual void slot_reset(quint64 plotID);
    virtual void slot_getData(s_viewerparams params, quint64 plotID);

protected:
    // True for an answer addressed to this module's plot.
    bool isOwnAnswer(quint64 answerPlotID) const { return answerPlotID == ownPlotID; }
    // The artefact separation's notices (830: it cannot run on this recording; 832): they answer
    // no request, the page itself follows them.
    static bool isNotice(int errorVal) { return errorVal == 830 || errorVal == 832; }
    // True, with page's samples swapped into `into` (which gives page its old storage), when page
    // is the one on offer; false, and nothing changed, for any other page (a module's own, or one
    // a caller handed in directly).
    static bool takeOffered(const ublas_matrix_fc &page, ublas_matrix_fc &into);

private:
    quint64 ownPlotID = 0;
};

// The binding of a module library: the data object resolves these two symbols by name.
// create_viewermodule takes the module name from "DataObjectsConfig.xml" and returns a new module
// object (a ViewerModuleBase) or null; destroy_viewermodule takes that object back and frees it
// in the library that made it.
extern "C" {
typedef QObject *(*create_viewermodule_fn)(QString name);
typedef void (*destroy_viewermodule_fn)(QObject *module);
}

// Defines the two exports of a module library for one module class.
#define QUORVEX_VIEWER_MODULE(ModuleClass)                                                     \
    extern "C" Q_DECL_EXPORT QObject *create_viewermodule(QString name)                       \
    {                                                                                          \
        ViewerModuleBase *module = new (std::nothrow) ModuleClass();                           \
        if (module)                                                                            \
            module->setObjectName(name);                                                       \
        return module;                                                                         \
    }                                                                                          \
    extern "C" Q_DECL_EXPORT void destroy_viewermodule(QObject *module) { delete module; }
