#pragma once
// Recordings for the recording-access tests: BSF files written by tests/fixtures/bsf_fixture.py
// into this process's scratch folder, the values a reader must deliver for them (its expected
// side file), and a real embedded Firebird database holding cached file facts.
#include "DBConnectionArgs.h"
#include "QuorvexTest.h"

#include <QString>
#include <QStringList>
#include <QtMessageHandler>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <vector>

namespace RecordingFixture {

// What a reader must deliver for one file: per channel, per sample.
struct Expected
{
    qint64 samples = 0;
    int channels = 0;
    std::vector<float> data;         // channel after channel
    std::vector<float> reliability;  // same order
    float value(int channel, qint64 sample) const { return data[static_cast<size_t>(channel * samples + sample)]; }
    float reliab(int channel, qint64 sample) const
    {
        return reliability[static_cast<size_t>(channel * samples + sample)];
    }
};

// A BSF file with the generator's options (e.g. --channels 3 --cycles 10); cycles of one second
// at 256 samples unless the options say otherwise. Fails the current test when the generator
// fails. expected receives the side file when given.
QString writeBsf(const QString &folder, const QString &name, const QStringList &options, Expected *expected = nullptr);

// The start time the BSF reader reports for a file of the generator: its reference time plus
// firstCycle x secondPerCycle whole seconds.
boost::posix_time::ptime bsfStart(const QString &referenceTime, qint64 firstCycle, int secondsPerCycleNum = 1,
                                  int secondsPerCycleDen = 1);
QString referenceText(const boost::posix_time::ptime &t);

// A Firebird database with the version row and the file-association tables of both layouts.
DBConnectionArgs createCacheDatabase();

struct CachedRow
{
    int sessionId = -1;
    int patientId = -1;
    QString modality = QStringLiteral("EEG");
    QString filePath;
    QString startTime;
    qint64 numberOfSamples = 0;
    QString samplingRate;
    QString channelLabels;
    QString referenceLabels;
    QString channelTypes;
    int cacheState = 0;
    int calculationState = 0;
};
// Rows of fileassociations (sessionId set) or marwel_fileassociations (patientId set).
void insertCachedRows(const DBConnectionArgs &args, const std::vector<CachedRow> &rows);
// Makes the cached row of filePath unreadable (see QuorvexTest::unreadableRowStatements), in
// marwel_fileassociations when patientLayout, else in fileassociations.
void makeCachedRowUnreadable(const DBConnectionArgs &args, bool patientLayout, const QString &filePath);

// Collects every log message of the process while alive.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    static QStringList messages();
    static bool contains(const QString &part);

private:
    QtMessageHandler previous = nullptr;
};

}  // namespace RecordingFixture
