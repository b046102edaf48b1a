#pragma once
// VeltriICUCalcCore: the ICU trend plug-in's calculation thread. What is built of it so far
// collects the results of a processed block from the pipeline runner's six outputs and turns
// them into result records and result messages: ACNS pattern and background segments, the aEEG,
// heart-rate and seizure-probability blocks with their running time indices, and the deep-
// learning module's seizure markers, whose identity holds from block to block.
#include "DorvikSeg.h"
#include "SegmentBGV1.h"
#include "VeltriICUResultTypes.h"

#include <QString>
#include <QThread>

#include <map>
#include <vector>

class VeltriICUCalcCore : public QThread
{
    Q_OBJECT

public:
    // The flags of the initial configuration that decide where results go.
    struct Delivery
    {
        bool resultStorageInDB = true;
        bool transferMarker = false;
        bool transferACNS = true;
        bool transferBGFrequency = true;
        bool transferAEEG = true;
        bool transferHeartRate = false;
        bool transferSeizureICU = true;
    };

    VeltriICUCalcCore();

    // Results of the last block sent, read from the runner `processorHandle`: 0 when done (also
    // when the runner refuses the output), -1 when the reply holders cannot be allocated.
    int obtainACNSResult();
    int obtainBGEEGResult();
    int obtainAEEGResult();
    int obtainHeartRateResult();
    int obtainCavrelResult();
    int obtainCavrelMarkerResult();

    // The same from replies already in hand (what the obtain operations do after the runner
    // answered): packets back to back with their sizes, or rows x columns floats column by column.
    void acnsFromPackets(int packetCount, const char *packets, const unsigned *sizes);
    void bgEEGFromPackets(int packetCount, const char *packets, const unsigned *sizes);
    void seizureMarkersFromPackets(int packetCount, const char *packets, const unsigned *sizes);
    void aEEGFromReply(const float *data, int rows, int columns);
    void heartRateFromReply(const float *data, int rows, int columns);
    void seizureICUFromReply(const float *data, int rows, int columns);

    QString buildICUMainTermPluginMarker(dorvikMarkerMap &markers);
    QString buildBGEEGPluginMarker(dorvikBGEEGMap &markers);
    // A segment position's time: referenceTime + o / n x secondsPerCycle + c x secondsPerCycle.
    boost::posix_time::ptime timeOf(const s_Cyple &position) const;

signals:
    void sig_SendError(QString error);
    void sig_sendMarker(QString marker);
    void sig_sendACNSMarkerToInsert(dorvikMarkerMap acnsMarker);
    void sig_sendBGEEGMarkerToInsert(dorvikBGEEGMap bgEEGMarker);
    void sig_sendAEEGMarkerToInsert(dorvikAEEGMap aEEGMarker);
    void sig_sendHRMarkerToInsert(dorvikHRMap hrMarkerMap);
    void sig_sendSeizureMarkerToInsert(dorvikSeizureMap seizureMarker);
    void sig_sendTovraneICUToInsert(seizuresICUMap seizureMarker);

private:
    // One output read from the runner and handed to its decoder; 0 also when the runner refuses.
    int obtainBinary(const char *output, void (VeltriICUCalcCore::*decode)(int, const char *, const unsigned *));
    int obtainSeries(const char *output, void (VeltriICUCalcCore::*decode)(const float *, int, int));
    void report(const QString &text);
    void deliverTimeSeries(const QString &type, int timeIdx, const ublas_matrix_dc &values,
                           const std::map<int, QString> &labels, bool transfer);
    // Rows of a reply still to skip after a start offset; false when the whole reply is skipped.
    static bool skipRows(int &skip, int &firstRow, int rows);

public:
    // The schemas and data files: the Resources folder beside the program, never the current
    // folder.
    QString resourcesFolder;
    void *processorHandle = nullptr;
    Delivery delivery;
    int markerCounter = -1;
    QString labelList;  // electrode labels of the parameter block, each followed by ","
    Rational::Rational<int> secondsPerCycle;
    boost::posix_time::ptime referenceTime;
    s_OutputConfig outConfAEEG;
    s_OutputConfig outConfHR;
    s_OutputConfig outConfSeizuresICU;
    int aeegSkip = 0;
    int hrSkip = 0;
    int seizureTsSkip = 0;
    int aeegTimeIdx = 0;
    int hrTimeIdx = 0;
    int seizureTsTimeIdx = 0;
    std::map<int, int> seizureIdMap;
};
