#pragma once
// The library object behind the C exports: the model runner, the recording's start time, the
// number of units per result block and the count of result blocks written. The exports only
// test the object for null and forward here.
#include "CavrelAlg.h"

#include "AES_Encrypt.h"

#include <QByteArray>
#include <QString>

#include <boost/date_time/posix_time/ptime.hpp>

// The cipher of the result texts: AES_Encrypt with the installation's result key.
class AES_Encrypt_Lib : public AES_Encrypt
{
public:
    unsigned char keyByte(int i) const override;
};

class Lomvar
{
public:
    Lomvar();

    int initializeWrapper(const char **channelLabels, int channelCount, int samplesPerCycle, const char *startTime);
    int calculateWrapper(float *samples, int sampleCount, char **result, int *resultLength);
    QString writeResultXml(const CavrelAlgResult &result);
    static QByteArray deviceIdentification();

private:
    // A cycle position as wall-clock text: "YYYY-MM-DD HH:MM:SS", with ".uuuuuu" when the
    // microseconds are not zero.
    QString timeText(const s_Cyple &position) const;

    CavrelAlg cavrelAlg;
    boost::posix_time::ptime startTimeValue;  // not-a-date-time until an initialisation parses it
    qint32 blockStep = 0;
    // The unit of the EEG a block's index names for the first block: a run's new units are
    // W ... T - 1 of its window and the first window begins with L units of zeros, so the first
    // block begins with unit W - L (0 when W = L). The event times count from the same units.
    qint32 firstUnit = 0;
    qint32 resultCounter = 0;  // never reset by a new initialisation
    // The blocks of runs that failed: no result text, but their units of the EEG passed, so the
    // blocks after them begin that many blocks later. Never reset, as the result counter.
    qint64 failedBlocks = 0;
    bool initialised = false;
};
