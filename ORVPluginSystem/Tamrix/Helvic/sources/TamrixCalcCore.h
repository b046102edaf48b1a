#pragma once
// TamrixCalcCore: the source-localisation plug-in's calculation thread. It owns one processor of
// the pipeline runner, made from the processor set-up the plug-in class wrote, feeds it the EEG
// blocks that arrive from outside and turns its outputs into one result array per block: source
// magnitudes (both modes) and, in seizure mode, phase-wave power and dominant indexes.
//
// The object is a QThread moved into itself: its slots run one after another on its own event
// loop. The plug-in class reads `processor`, `montageChannels` and `montageLabels` after the
// signal that announces them and sets `exitRequested` directly; everything else goes through
// queued signals.
//
// Which blocks give results: the analysed marker starts `leadCycles` + `delayCycles` cycles into
// the EEG sent and lasts `windowCycles` cycles. Cycles are counted from the samples received, so
// blocks of any length land on the same output rows.
#include "PluginXMLParserBase.h"
#include "channelListUI.h"
#include "Rational.h"
#include "ViewerRecords.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QString>
#include <QThread>

#include <boost/date_time/posix_time/ptime.hpp>

#include <vector>


class TamrixCalcCore : public QThread
{
    Q_OBJECT

public:
    TamrixCalcCore(QString setupXml, const PluginXMLParserBase *config);
    ~TamrixCalcCore() override;

    // One output of the runner as read after a block: the call's result (0 = read) and the
    // buffer with its dimensions (the first fastest).
    struct Stream
    {
        int result = -1;
        const float *data = nullptr;
        int dims[3] = {0, 0, 0};
    };
    // The outputs of one block that the mode reads.
    struct BlockOutputs
    {
        Stream montage;  // Output_Montage (spike)
        Stream sl;       // Output_SL
        Stream taudom;   // ITaudom (seizure)
        Stream real;     // PWC_all_real (seizure, three dimensions)
        Stream imag;     // PWC_all_imag (seizure, three dimensions)
    };

    // True for "Spike" in any letter case; every other accepted mode is seizure.
    static bool isSpikeMode(const QString &mode);
    // Samples per cycle: a quarter of a second of the input rounded half up; 0 for no rate.
    static int samplesPerCycleOf(const Rational::Rational<int> &samplesPerSecond);

    int createORVProcessor(QString setupXml);
    // 0, or -1 on an XML error (what was read before it stands).
    int parseOutputConfigConfig(QString outputName, QString configText, int &delayNum, int &delayDen, int &rateNum,
                                int &rateDen);
    // Derives the range of result blocks from the Output_SL delay and rate; false (nothing
    // changed) when the input or the output has no rate or the delay no denominator.
    bool setCycleValues(int delayNum, int delayDen, int rateNum, int rateDen);
    // The work of one block after the runner has taken it: range test, checks, trims, result
    // array and acknowledgement. samples: the block's input samples.
    void takeOutputs(int samples, const BlockOutputs &outputs);

signals:
    void sig_stopThreadOnFinish();
    void sig_processorStarted(bool success);
    // The processor could not be configured: it will take no block.
    void sig_configurationFailed();
    void sig_SendAcknowledge(QString type);
    void sig_SendError(QString text);
    void sig_statusChange(QString status);
    void sig_sendDataUpdateForUI(QByteArray result, int offset);
    void sig_sendDataOffsetEEGPlot(int offset);
    void sig_sendEEGDataForUI(int channels, int samples, ublas_matrix_fc mat);
    void sig_sendResult(QByteArray result);

public slots:
    void slot_exit();
    void slot_sendData(int samples, int channels, QByteArray data);
    void slot_configureProcessor();
    void slot_createProcessor();

private:
    void report(const QString &text);
    void refuseConfiguration(const QString &text);
    void release();
    // Rows first .. T - 1 of a runner output, at most limit of them; all of them for a negative
    // limit. A marker whose samples are all sent has a limit of 0: nothing more of it is sent.
    static ublas_matrix_fc rowsOf(const Stream &s, int first, int limit);
    // Drops from the front what offset still asks for; the offset shrinks by the block's rows.
    static int frontCut(int &offset, int rows);

public:
    QMutex mutex;
    void *processor = nullptr;
    QString setupXml;
    const PluginXMLParserBase *config = nullptr;
    std::vector<float> realValues;
    std::vector<float> imagValues;
    int sourceCount = 0;
    int pwcCount = 0;
    QList<QByteArray> slResults;
    QList<QByteArray> pwcResults;
    int blockCount = 0;
    qint64 receivedSamples = 0;
    int samplesPerCycle = 0;
    double delayCycles = 0.0;
    double leadCycles = 0.0;
    int windowCycles = 0;
    int plotOffset = 0;
    int montageOffset = 0;
    int slOffset = 0;
    int remainingSamples = 0;
    bool exitRequested = false;
    QList<channelListUI> montageChannels;
    QMap<QString, QString> montageLabels;
};

Q_DECLARE_METATYPE(channelListUI)
