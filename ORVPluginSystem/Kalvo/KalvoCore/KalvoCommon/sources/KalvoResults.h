#pragma once
// The spike plug-in's results: one detected single spike as the calculation core hands it to the
// database and to the client, and the conversion of the spike module's binary output (packets of
// pattern segments) into such records, with the time arithmetic and the getResult document that
// announces new spikes.
#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QtGlobal>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <map>
#include <utility>
#include <vector>

// Every EEG snippet holds this many samples per electrode around its spike.
constexpr int kSpikeSnippetSamples = 128;

struct s_KalvoResultMarker
{
    qint32 id = 0;                 // the spike's number in the module
    QString spikeType;             // "singleSpike" for every record that leaves the conversion
    qint32 plusWave = 0;
    QString clusterLabel;          // electrode name of the cluster; empty when the module named none
    qint32 clusterIdx = 0;         // the module's cluster number
    float beginSeconds = 0.0f;     // after the run's time base
    float endSeconds = 0.0f;
    QString beginTimeText;         // absolute, "yyyy-MM-dd hh:mm:ss" with ".ffffff" for a fraction
    QString endTimeText;
    QByteArray rawEEG;             // 16-bit little-endian, channel-major, 128 samples per electrode
    QString comment;
};

Q_DECLARE_METATYPE(s_KalvoResultMarker)
Q_DECLARE_METATYPE(std::vector<s_KalvoResultMarker>)

// Registers the record and its vector for queued signals (once per process is enough; repeated
// calls are harmless).
void registerKalvoResultMetaTypes();

// The state the conversion reads and keeps between blocks. The calculation core owns one and
// changes it only under its mutex.
class KalvoResultConverter
{
public:
    boost::posix_time::ptime startTime;  // the time that cycle startCycle of the runner stands for
    double startCycle = 0.0;             // the runner's cycles before the current start time
    // Earlier start times on the same runner (a new begin while it runs), oldest first, each with
    // the runner's cycles before it: a spike the module reports late keeps the time of the
    // stretch whose samples it was found in.
    std::vector<std::pair<double, boost::posix_time::ptime>> earlierStarts;
    // The seconds each new start on the same runner analyses again (a new analysis range over
    // seconds already sent), with the runner's cycles before it; `to` not-a-date-time: open. A
    // spike found in samples sent before such a start that lies in its seconds (begins at `from`
    // or later and before `to`, however far it runs past `to`, as the range's deletion takes
    // them) is found again by the new stretch, so a late report of it is left out.
    struct Reanalysed
    {
        double cycle = 0.0;
        boost::posix_time::ptime from;
        boost::posix_time::ptime to;
    };
    std::vector<Reanalysed> reanalysed;
    boost::posix_time::ptime timeBase;   // zero of the result seconds; set from beginTimeText when unset
    qint32 secondsPerCycleNum = 0;       // one runner cycle in seconds, as a ratio
    qint32 secondsPerCycleDen = 1;
    QString beginTimeText;               // the recording's begin as the initial configuration gave it
    std::map<int, QString> clusterLabels;  // cluster number -> electrode name
    int electrodeCount = 0;              // Electrode entries of the parameter block

    // Reads a parameter block: the Electrodes4Clusters names numbered 0, 1, ... in document
    // order (entries with higher numbers from an earlier block stay) and the number of Electrode
    // entries. -1 (logged) when the XML is not well-formed; what was read before stays.
    int readParameterBlock(const QString &text);

    // The single spikes of one reply of the runner's binary output: packets back to back in
    // `data`, packet i being sizes[i] bytes long. A packet that does not decode yields nothing;
    // a segment without an Id, spike type or cluster value, with a position that gives no time,
    // or with a snippet whose length is not electrodes x 128 is left out and logged.
    std::vector<s_KalvoResultMarker> convert(int packetCount, const char *data, const unsigned *sizes);

    // The start of the stretch the position lies in, plus (offset / samplesPerCycle + cycle - the
    // stretch's first cycle) x seconds per cycle, to the microsecond; not-a-date-time when the
    // start time is unset or the position gives no finite time.
    boost::posix_time::ptime cycleTime(quint32 cycle, double offset, quint32 samplesPerCycle) const;

    // A new start time from the runner's `cycles` on; the one before stays for earlier positions.
    // The new stretch analyses the seconds from `start` to `end` (not-a-date-time: open) again.
    void restartAt(double cycles, const boost::posix_time::ptime &start,
                   const boost::posix_time::ptime &end = boost::posix_time::ptime());
    // A new runner: `start` stands for its cycle 0.
    void startRunner(const boost::posix_time::ptime &start);

    // "yyyy-MM-dd hh:mm:ss", then "." and six digits when the microseconds are not zero.
    static QString resultTimeText(const boost::posix_time::ptime &time);
    // A date-time text "yyyy-MM-dd hh:mm:ss" or with "T" at index 10, with an optional fraction;
    // not-a-date-time when it does not read.
    static boost::posix_time::ptime timeFromText(const QString &text);
    // The seconds from `from` to `to` as the records give them (beginSeconds, endSeconds): whole
    // seconds and fraction summed as a double, then the float nearest to that. Whatever compares
    // a time with the records' seconds converts it here, so equal times give equal floats.
    static float resultSeconds(const boost::posix_time::ptime &from, const boost::posix_time::ptime &to);
    // The getResult document announcing the records to the client.
    static QString getResultXml(const std::vector<s_KalvoResultMarker> &records);

private:
    bool ensureTimeBase();
    // Whether a spike at the runner's position `position`, beginning at `begin`, lies in the
    // seconds that a later start analyses again.
    bool analysedAgain(double position, const boost::posix_time::ptime &begin) const;
};
