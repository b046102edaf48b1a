#pragma once
// The time-frequency analysis of the viewer: a plot asks for the spectrogram of a selection; the
// manager lets the user choose channels, reads the selection in pieces through the data access
// under its own plot identifier, runs the calculation over each piece as it arrives and shows the
// result. The raw channels of the recording are analysed, without montage or filter.
#include "TFPlotCalculation.h"
#include "ViewerCommonRecords.h"
#include "ViewerRecords.h"

#include <QObject>
#include <QPointer>

#include <memory>

class TFPlotConfigWindow;
class TFPlotWindow;

class TFPlotManager : public QObject
{
    Q_OBJECT

public:
    // mainWindow parents the manager's windows (it may be null); plotID is the identifier the
    // manager's data requests and reset reports carry (the viewer gives 3).
    TFPlotManager(QWidget *mainWindow, quint64 plotID);
    quint64 plotIdentifier() const { return plotID; }
    ~TFPlotManager() override;

    bool init();
    void setApplyableMontages(viewerapplyableMontages montages);
    // What the main view's artefact-separation module reported once it was initialised: its
    // standard electrode labels and its main algorithm handle (opaque here), and the initial
    // data-set object. The main window hands them over before each init and whenever they change.
    void setClarvoInformation(std::vector<QString> standardElectrodes, const void *mainInitAlgHandle);
    void setInitDSHandle(const void *initDSHandle);
    const std::vector<QString> &standardElectrodeLabels() const { return standardElectrodes; }
    const void *clarvoHandle() const { return clarvoMainHandle; }
    const void *initDataSetHandle() const { return initDSHandle; }

    // Set by slot_reset until the data access reported its reset.
    bool resetPending = false;

    TFPlotConfigWindow *configWindow() const { return config; }
    TFPlotWindow *plotWindow() const { return window; }
    // Samples requested at once from the data access.
    static constexpr int piecesSeconds = 60;

signals:
    void sig_resetFinished(qulonglong plotID);
    void sig_jumpToEEG(QString jumpToEEGTime);
    void sig_timeFrequencyAnalysisClosed();
    void sig_sendError(int errorVal, QString strID, QString errorMsg);
    void sig_updateIndicatorLine(QString timeStr);
    void sig_sendResultData(TFResultData results);
    // To the data access.
    void sig_reset(quint64 plotID);
    void sig_getData(s_viewerparams params, quint64 plotID);

public slots:
    void slot_reset();
    void slot_startFrequencyAnalysis(s_viewerparams params);
    // From the data access: the recording that was opened (any plot's), the answers to this
    // manager's requests and its reset report.
    void slot_initialData(ublas_matrix_fc data, Rational::Rational<int> sps, s_channelSetup channelSetup,
                          std::vector<ElecType> channelTypes, boost::posix_time::ptime startTime,
                          boost::posix_time::ptime endTime, FileMontagesMap patientMontages, quint64 plotID);
    void slot_receiveData(ublas_matrix_fc data, s_channelSetup channelSetup, std::vector<ElecType> channelTypes,
                          quint64 plotID);
    void slot_dataError(int errorVal, quint64 plotID, QString errorMsg);
    void slot_dataResetFinished(quint64 plotID);
    // The recording's current end, from the data access, as a recording still being written grows.
    void slot_updateFileEndTime(boost::posix_time::ptime endTime);

private:
    void startReading();
    void requestNextPiece();
    bool takeReply();
    // The first rows of a delivered piece of that many that lie before the recording's end.
    qint64 rowsInRecording(qint64 rows) const;
    void fail(int code, const QString &text);
    // Reports an error that leaves a running analysis as it is.
    void refuse(int code, const QString &text);
    void endWithoutWindow();

    QWidget *mainWindow;
    quint64 plotID;
    viewerapplyableMontages montages;
    std::vector<QString> standardElectrodes;
    const void *clarvoMainHandle = nullptr;
    const void *initDSHandle = nullptr;
    std::unique_ptr<TFPlotCalculation> calculation;
    QPointer<TFPlotConfigWindow> config;
    QPointer<TFPlotWindow> window;

    // The open recording as the data access described it.
    double samplingRate = 0.0;
    QStringList labels;
    std::vector<ElecType> types;
    // The recording's first sample and its current end (the time after its last sample).
    boost::posix_time::ptime recordingBegin;
    boost::posix_time::ptime recordingEnd;
    // The running analysis.
    s_viewerparams request;
    s_viewerparams chosenRequest;   // the selection the channel dialog is open for
    bool awaitingReply = false;     // a block request of the running analysis is unanswered
    int staleReplies = 0;           // answers still to come to requests of earlier analyses
    std::vector<int> columns;   // columns of the chosen channels in the delivered blocks
    qint64 samplesTotal = 0;
    qint64 samplesRead = 0;
    bool running = false;
    bool processorReset = false;
    bool dataReset = false;
};
