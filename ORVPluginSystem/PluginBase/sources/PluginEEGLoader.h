#pragma once
// PluginEEGLoader: the plug-in's own reader of its recording, for a plug-in whose initial
// configuration says that the EEG data does not come from outside. It asks the process-wide
// recording data provider, which runs on the "DataProvider" thread, for the recording's header
// and then for one block of 10 seconds after the other, each only after the calculation has
// acknowledged the previous one, and hands every block to the plug-in with the same arguments as
// a block from outside.
//
// The loader lives in the GUI thread; it meets the provider only through queued connections.
// Every plug-in creates it; only one that reads the recording itself fills fileList and starts it
// (initializeDataSet, then loadNextDataChunk).
#include "ViewerRecords.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <vector>

class PluginEEGLoader : public QObject
{
    Q_OBJECT

public:
    explicit PluginEEGLoader(QObject *parent = nullptr);
    ~PluginEEGLoader() override;

    // Starts the "DataProvider" thread and connects the loader to the provider.
    bool init();
    // Back to the initial request state; always true.
    bool reset();
    // Sends the header request for fileList; false when a file does not exist.
    bool initializeDataSet();
    // 0: the next block is requested (or noted until the header has arrived); 1: the end of the
    // data is reached; -1: called again before the header arrived.
    int loadNextDataChunk();

    // Log form of a time stamp: "2021-03-04 17:05:09" with ".250000" when there are microseconds.
    static QString timeText(const boost::posix_time::ptime &time);

    QThread *dataProviderThread = nullptr;
    QStringList fileList;
    boost::posix_time::ptime requestedBegin;  // not a date time: the recording's begin
    boost::posix_time::ptime requestedEnd;    // not a date time: the recording's end
    qint64 blockDuration = 10000000;          // microseconds
    qint64 endTolerance = 0;                  // microseconds
    s_viewerparams params;
    // Where the reading's first block began and the samples requested since: every later begin
    // is that start plus those samples at the rate, cut to the microsecond only at the end, so
    // the begins stay on the recording's samples however long the reading goes on.
    boost::posix_time::ptime readingBegin;
    qint64 samplesRequested = 0;
    bool isDataSetInitialized = false;
    bool isLoadPending = false;
    // Requests of the provider not answered yet plus blocks handed on and not yet acknowledged
    // (blockAcknowledged). While `held`, an answered header and an acknowledged block fetch no
    // further block, so a caller can wait until nothing of the old reading is under way.
    int outstanding = 0;
    bool held = false;
    bool stalled = false;  // a block or header came back while held: the reading waits for a new start
    // The acknowledgement of a block handed on: false when the block belongs to a reading that a
    // new start has replaced since, whose acknowledgement fetches nothing.
    bool blockAcknowledged();
    // A block handed on that the calculation refused (and reported): it is no longer under way,
    // and fetches nothing.
    void blockRefused();
    // A new start (initializeDataSet) while part of the reading before is still under way: the
    // answers carry nothing that tells the readings apart, but the provider answers in the order
    // asked, so the next `staleAnswers` answers and `staleBlocks` acknowledgements are the old
    // reading's. Its answers are dropped, never handed on as the new reading's blocks.
    int requested = 0;  // the part of `outstanding` that the provider has not answered yet
    int staleAnswers = 0;
    int staleBlocks = 0;
    boost::posix_time::ptime dataSetBeginTime;
    boost::posix_time::ptime dataSetEndTime;
    // The recording's end as its header gives it, whatever end was requested: the provider fills
    // what a block holds past it with zeros.
    boost::posix_time::ptime recordingEndTime;
    double sampleRate = 0.0;
    Rational::Rational<int> samplesPerSecond;
    s_channelSetup channelSetup;

signals:
    void sig_reset(quint64 plotID);
    void sig_getData(s_viewerparams params, quint64 plotID);
    void sig_dataToPlugin(int samples, int channels, QByteArray data);
    void sig_sendError(QString errorMsg);
    void sig_requestPluginExit();

public slots:
    void slot_resetFinished(quint64 plotID);
    void slot_sendInitialData(ublas_matrix_fc data, Rational::Rational<int> sps, s_channelSetup channelSetup,
                              std::vector<ElecType> channelTypes, boost::posix_time::ptime startTime,
                              boost::posix_time::ptime endTime, FileMontagesMap patientMontages, quint64 plotID);
    void slot_sendData(ublas_matrix_fc data, s_channelSetup channelSetup, std::vector<ElecType> channelTypes,
                       quint64 plotID);
    void slot_sendError(int errorVal, quint64 plotID, QString errorMsg = QString());

private:
    // Takes up an answer of a replaced reading (logged as `what`): true when it is one.
    bool dropStaleAnswer(const QString &what);
};
