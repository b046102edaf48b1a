#pragma once
// EEGViewerProvider: the one object per process that opens the current recording and serves
// blocks of samples to whoever asks (the plots, the time-frequency plot, the plug-in programs'
// loader). It lives on a worker thread named "DataProvider"; every request reaches it as a
// queued signal, and a process-wide one-token semaphore makes the executions of its slots that
// touch the loader mutually exclusive. Signals are emitted while the token is held.
#include "EEGLoader.h"
#include "Singleton.h"
#include "ViewerRecords.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <memory>
#include <vector>

class EEGViewerProvider : public QObject, public Singleton<EEGViewerProvider>
{
    Q_OBJECT
    friend class Singleton<EEGViewerProvider>;

public:
    ~EEGViewerProvider() override;

signals:
    // The answers: references, so that emitting a page of full-rate samples copies it at most
    // once, into each queued receiver, and not first into the signal's own arguments. The
    // provider gives the block of sig_sendData up with the emission: the one receiver of the
    // page's plot id, connected directly, may take it (swap it out) instead of copying it.
    void sig_sendInitialData(const ublas_matrix_fc &data, const Rational::Rational<int> &sps,
                             const s_channelSetup &channelSetup, const std::vector<ElecType> &channelTypes,
                             const boost::posix_time::ptime &startTime, const boost::posix_time::ptime &endTime,
                             const FileMontagesMap &patientMontages, quint64 plotID);
    void sig_sendData(const ublas_matrix_fc &data, const s_channelSetup &channelSetup,
                      const std::vector<ElecType> &channelTypes, quint64 plotID);
    void sig_sendError(int errorVal, quint64 plotID, QString errorMsg = QString());
    void sig_patientMarkers(viewerMarkerVector patientMarkers, QString currentDataFormat);
    void sig_impedanceMeasurements(impedanceMeasurementsVector impedanceMeasurements);
    void sig_patientVideoInformation(viewerVideoInfoVector videoInfos);
    void sig_sendUpdateFileEndTime(boost::posix_time::ptime endTime);
    void sig_showWarning(QString warning);
    void sig_resetFinished(quint64 plotID);
    void done();
    void sig_reset(quint64 plotID);
    void sig_getData(s_viewerparams params, quint64 plotID);

public slots:
    void slot_getData(s_viewerparams params, quint64 plotID);
    void slot_reset(quint64 plotID);
    void slot_resetFinished(quint64 plotID);
    void slot_sendData(ublas_matrix_fc data, s_channelSetup channelSetup, std::vector<ElecType> channelTypes,
                       quint64 plotID);
    void slot_sendInitialData(ublas_matrix_fc data, Rational::Rational<int> sps, s_channelSetup channelSetup,
                              std::vector<ElecType> channelTypes, boost::posix_time::ptime startTime,
                              boost::posix_time::ptime endTime, FileMontagesMap patientMontages, quint64 plotID);
    void slot_sendMetaData(QStringList allFiles, QStringList modalities);
    void slot_getClarvoInformation(std::vector<QString> standardElectrodes, const void *unused);
    void slot_sendUpdateFileEndTime();
    void slot_checkForPaused();

private:
    friend class EEGViewerProviderTestAccess;
    EEGViewerProvider();

    void initialise(const s_viewerparams &params, quint64 plotID);
    void readBlock(const s_viewerparams &params, quint64 plotID);
    bool ensureLoader();
    void setUpChannels();
    // The signal type a channel is shown with: an ECG where the recording says so by its type
    // or by its label, EEG otherwise.
    static ElecType signalTypeOf(const QString &label, ElecType recorded);
    static QString signalTypeText(ElecType type);

    std::unique_ptr<EEGLoader> loader;
    // The block of the read in progress (the answers carry no reliability, so none is read).
    // The loader swaps its finished block with the storage it is given; once the answer is
    // emitted (the receivers of sig_sendData have their own copy, took it, or read it during the
    // emission) it goes back to the heap: between reads the provider holds no page.
    ublas_matrix_fc block;
    void releaseBlocks();
    bool initialised = true;
    std::vector<QString> labels;
    std::vector<QString> references;
    std::vector<ElecType> channelTypes;
    s_channelSetup channelSetup;
    std::vector<QString> standardElectrodes;
    boost::posix_time::time_duration maxRecordingLength;
};

// One instance in the whole process, however many libraries and programs use it.
template <>
EEGViewerProvider &Singleton<EEGViewerProvider>::instance();
