#pragma once
// PreProcSpikeEEG: prepares what the spike EEG plot of the review window shows, on the review
// pre-processing thread and through its own database connection. One request takes the stored
// snippets of the enabled spikes of one cluster wholly inside the review range, bounds included
// (at most 500; above that nothing is prepared), converts them to physical values, optionally
// re-references them into a montage, zeroes frequency bins (notch, high-pass, low-pass) of one
// batched 128-point transform and optionally averages them.
//
// The result travels as a copy of `spikeData`, one column per snippet (channel after channel,
// 128 samples each): the window reads it while this thread may already prepare the next request
// or end.
#include "DBConnectionArgs.h"
#include "DatabaseConn.h"
#include "Montage.h"
#include "ViewerCommonRecords.h"
#include "ViewerRecords.h"

#include "Orlane.h"

#include <Eigen/Dense>

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <map>
#include <utility>
#include <vector>

Q_DECLARE_METATYPE(double *)

class PreProcSpikeEEG : public QObject
{
    Q_OBJECT
public:
    PreProcSpikeEEG() = default;
    ~PreProcSpikeEEG() override;

    static constexpr int kSamplesPerSpike = 128;
    static constexpr int kMaximumSpikes = 500;
    static constexpr int kKeysPerFetch = 256;

signals:
    void sigErrorPreProcSpikeEEG(int severity, QString description);
    void sigInitPreProcSpikeEEGFinished();
    void sigPreProcSpikeEEGFinished(int samplesPerSpike, QVector<int> spikesResultIDs, float samplesPerSecond,
                                    QVector<double> data, s_channelSetup channelSetup);

public slots:
    void slotInitPreProcSpikeEEG(int sessionsWorkedUpID, const DBConnectionArgs &connectionArgs,
                                 QString connectionBaseName);
    void slotDoPreProcSpikeEEG(float beginReviewTimeRange, float endReviewTimeRange, int spikeCluster, bool clarvo,
                               bool notch, float hp, float lp, bool averaged, QString montage);

private:
    // The run's parameter block; false when the statement failed (`error` holds the database's
    // text); `found` tells whether the run has a row.
    bool readParameterBlock(QString &parameterBlock, bool &found, QString &error);
    // The readers log a failure and leave its text in `error` (empty when the block was read);
    // the request reports it.
    void readChannelSetupFromDB(QStringList &labels, QString &error);
    bool readSamplesPerSecondAndEEGMultiFactorFromDB(QString &error);
    static void parseChannelLabels(const QString &parameterBlock, QStringList &labels);
    // The last element's Value attribute as a float; false on an XML error or a value of 0 or below
    // (a sampling rate or amplitude factor of 0 would divide by zero or zero every bin).
    static bool parseValue(const QString &parameterBlock, const QString &element, float &value);
    void initChannelSetups(const QStringList &labels);
    int getNumberOfChannels() const;

    bool readRawEEGFromDBAndStoreInMemory(QString &error);
    bool spikeKeys(bool countOnly, int &count, std::vector<int> &keys, QString &error);
    // The snippets of the spikes that `conditions` (on KalvoMarkers k, bound to `values`) select,
    // kept only for the keys in `wanted` (ascending).
    bool fetchSnippets(const QString &conditions, const QList<QVariant> &values, const std::vector<int> &wanted,
                       QString &error);
    static QString requestConditions();
    QList<QVariant> requestValues() const;
    void createMontageXMLs(std::map<QString, s_montage> &montages);
    bool applyMontage(QString &error);

    bool computeForwardFFT(QString &error);
    bool zeroBins(bool (*zeroed)(float frequency, float hp, float lp));
    bool applyNotchFilter();
    bool applyHighPassFilter();
    bool applyLowPassFilter();
    bool computeBackwardFFT(QString &error);
    void releaseTransforms();
    bool makeAveraging();
    void fail(int severity, const QString &description);

    DatabaseConn dbConnection;
    int sessionsWorkedUpID = -1;
    DBConnectionArgs connectionArgs;
    QString connectionName;
    float beginReviewTimeRange = -1.0f;
    float endReviewTimeRange = -1.0f;
    int spikeCluster = -1;
    bool clarvo = false;
    bool notch = false;
    float hp = 0.0f;
    float lp = 0.0f;
    bool averaged = false;
    QString montage;
    float eegMultiFactor = -1.0f;
    int samplesPerSpike = kSamplesPerSpike;
    int numberOfSpikes = -1;
    QVector<int> spikesResultIDs;
    float samplesPerSecond = -1.0f;
    s_channelSetup channelSetup;
    s_channelSetup recordedChannelSetup;
    Eigen::MatrixXd spikeData;  // valuesPerSpike x snippets, column-major
    Eigen::MatrixXd montageBuffer;  // the montage's output, swapped with spikeData
    int valuesPerSpike = 0;
    int numberOfLoadedSpikes = 0;
    Montage montageEngine;
    int numberOfRecordedChannels = 0;
    ORV_DFTI_DESCRIPTOR_HANDLE forwardDescriptor = nullptr;
    ORV_DFTI_DESCRIPTOR_HANDLE backwardDescriptor = nullptr;
    double *spectrum = nullptr;  // interleaved complex bins, 64-byte aligned; set while transforming
    double *spectrumMemory = nullptr;  // kept between requests
    size_t spectrumBytes = 0;
    int numberOfBins = 0;
    // Snippets kept between requests, keyed by the spike's result ID (kalvoResultID): its
    // physical values.
    std::map<int, std::vector<double>> spikeCache;
    bool isInitialised = false;
};
