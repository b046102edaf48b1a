// The spike plug-in's conversion of the spike module's binary output into spike records and the
// getResult document, with packets built by the segment encoder the module uses.
#include "DorvikSeg.h"
#include "KalvoResults.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <QtEndian>

#include <cmath>
#include <limits>

using boost::posix_time::ptime;
using boost::posix_time::time_from_string;

namespace {

// Builds a segment whose begin and end lie 38.4 samples apart, which is 0.3 s at 128 samples per
// cycle and one second per cycle. The id, type and cluster are one-element vectors of doubles, so
// a test can clear one to make the value missing, or pass a fraction or NaN.
DorvikSeg spike(double id, quint32 cycle, double offset, double type = 1.0, double cluster = 0.0, int electrodes = 2)
{
    DorvikSeg s;
    s.Begin = {cycle, offset, 128};
    s.End = {cycle, offset + 38.4, 128};
    s.Id = {id};
    s.spikeType = {type};
    s.ClusterId = {cluster};
    // The ramp gives each sample of a two-electrode snippet its own value on both sides of zero,
    // from -200 at index 0 to 55 at index 255, so a wrong byte order, sign or sample order shows
    // up.
    for (int i = 0; i < electrodes * kSpikeSnippetSamples; ++i)
        s.RawEEGofSpike.push_back(qint16(i - 200));
    return s;
}

// Lays out a packet as a 4-byte little-endian segment count followed by the encoded segments. The
// count is passed separately from the segments so that a test can write one that does not match
// them.
QByteArray packet(const std::vector<DorvikSeg> &segments, quint32 count)
{
    // The buffer gets its full size before anything is encoded, because encode() writes through a
    // bare pointer into it. The loop relies on encode() to move that pointer on to the next
    // segment.
    int size = 4;
    for (const DorvikSeg &s : segments)
        size += s.encodedSize();
    QByteArray bytes(size, '\0');
    qToLittleEndian<quint32>(count, bytes.data());
    char *out = bytes.data() + 4;
    for (const DorvikSeg &s : segments)
        s.encode(out);
    return bytes;
}
QByteArray packet(const std::vector<DorvikSeg> &segments) { return packet(segments, quint32(segments.size())); }

// Joins the packets without separators, so the list of sizes is the only thing that tells the
// converter where each one begins. The sizes are taken from the packets as they are, which keeps
// the later ones in place even when an earlier one was cut short.
std::vector<s_KalvoResultMarker> convert(KalvoResultConverter &c, const std::vector<QByteArray> &packets)
{
    QByteArray all;
    std::vector<unsigned> sizes;
    for (const QByteArray &p : packets) {
        all += p;
        sizes.push_back(unsigned(p.size()));
    }
    return c.convert(int(packets.size()), all.constData(), sizes.data());
}

// A converter for two electrodes with one second per cycle. The start time that cycles count from
// is 08:00, the begin text that seconds count from is 07:00, so a spike's seconds are 3600 more
// than its offset from the start time.
KalvoResultConverter converter()
{
    KalvoResultConverter c;
    c.startTime = time_from_string("2020-01-01 08:00:00");
    c.secondsPerCycleNum = 1;
    c.secondsPerCycleDen = 1;
    c.beginTimeText = QStringLiteral("2020-01-01T07:00:00");
    // EXPECT rather than ASSERT, since a fatal assertion needs a function that returns void.
    EXPECT_EQ(c.readParameterBlock(QStringLiteral(
                  "<?xml version=\"1.0\" encoding=\"utf-8\"?><ParameterBlock><Electrode Label=\"Fp1\"/>"
                  "<Electrode Label=\"Fp2\"/><Electrodes4Clusters Name=\"Fp1\"/><Electrodes4Clusters/>"
                  "<Electrodes4Clusters Name=\"Fp2\"/><Electrodes4Clusters Name=\"Cz\"/></ParameterBlock>")),
              0);
    return c;
}

}  // namespace

TEST(SpikeConversion, TimesTextsSecondsClustersAndSnippetOfASingleSpike)
{
    KalvoResultConverter c = converter();
    // Only the Electrode entries count here, not the three named Electrodes4Clusters ones. The
    // snippet length is held against this number: 2 electrodes x 128 samples = 256 values, which
    // is what spike() makes by default.
    EXPECT_EQ(c.electrodeCount, 2);
    // An Electrodes4Clusters entry without a name takes no number.
    EXPECT_EQ(c.clusterLabels, (std::map<int, QString>{{0, "Fp1"}, {1, "Fp2"}, {2, "Cz"}}));

    // The first spike begins at cycle 10 plus 64/128, so 10.5 s after 08:00, and ends at offset
    // 102.4, so at 10.8 s. The second begins on the whole second and names cluster 5, which the
    // parameter block does not have.
    const auto records = convert(c, {packet({spike(7.9, 10, 64, 1.0, 1), spike(8, 10, 0, 1.0, 5)})});
    ASSERT_EQ(records.size(), 2u);
    const s_KalvoResultMarker &r = records[0];
    // The id arrives as a double and its fraction is cut off, not rounded: 7.9 becomes 7.
    EXPECT_EQ(r.id, 7);
    EXPECT_EQ(r.spikeType, QStringLiteral("singleSpike"));
    EXPECT_EQ(r.beginTimeText, QStringLiteral("2020-01-01 08:00:10.500000"));
    EXPECT_EQ(r.endTimeText, QStringLiteral("2020-01-01 08:00:10.800000"));
    EXPECT_FLOAT_EQ(r.beginSeconds, 3610.5f);  // the time base is the recording's begin, 07:00
    EXPECT_FLOAT_EQ(r.endSeconds, 3610.8f);
    EXPECT_EQ(r.clusterIdx, 1);
    EXPECT_EQ(r.clusterLabel, QStringLiteral("Fp2"));
    // 2 electrodes x 128 samples x 2 bytes. Fatal on a mismatch, because the lines below index
    // into the bytes.
    ASSERT_EQ(r.rawEEG.size(), 2 * 128 * 2);
    // Little-endian 16-bit values in vector order: -200 is 0x38 0xFF.
    EXPECT_EQ(quint8(r.rawEEG[0]), 0x38);
    EXPECT_EQ(quint8(r.rawEEG[1]), 0xFF);
    EXPECT_EQ(qFromLittleEndian<qint16>(r.rawEEG.constData() + 2 * 255), qint16(55));

    // A whole second has no fraction; a cluster number without a name gets an empty label and an
    // empty entry of its own.
    EXPECT_EQ(records[1].beginTimeText, QStringLiteral("2020-01-01 08:00:10"));
    EXPECT_EQ(records[1].clusterIdx, 5);
    EXPECT_TRUE(records[1].clusterLabel.isEmpty());
    EXPECT_EQ(c.clusterLabels.count(5), 1u);
}

TEST(SpikeConversion, FaultySegmentsAndPacketsAreLeftOutAndTheRestConverted)
{
    struct Case
    {
        const char *what;
        DorvikSeg segment;
        // Whether the converter must log that it skipped the segment. Other spike types and a
        // segment without an id are dropped silently; the remaining cases must leave a message.
        bool logged;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<Case> cases;
    cases.push_back({"poly-spike", spike(1, 3, 0, 2.0), false});
    cases.push_back({"unknown type", spike(1, 3, 0, nan), false});
    DorvikSeg noType = spike(1, 3, 0);
    noType.spikeType.clear();
    cases.push_back({"no spike type", noType, true});
    DorvikSeg noCluster = spike(1, 3, 0);
    noCluster.ClusterId.clear();
    cases.push_back({"no cluster", noCluster, true});
    cases.push_back({"cluster NaN", spike(1, 3, 0, 1.0, nan), true});
    // One electrode gives 128 values where the converter expects 256. The long snippet below
    // misses by a single value (257), so the length has to match exactly.
    cases.push_back({"short snippet", spike(1, 3, 0, 1.0, 0, 1), true});
    DorvikSeg longSnippet = spike(1, 3, 0);
    longSnippet.RawEEGofSpike.push_back(1);
    cases.push_back({"long snippet", longSnippet, true});
    DorvikSeg noRate = spike(1, 3, 0);
    noRate.Begin.samplesPerCycle = 0;
    cases.push_back({"no samples per cycle", noRate, true});
    DorvikSeg noId = spike(1, 3, 0);
    noId.Id.clear();
    cases.push_back({"no id", noId, false});

    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        KalvoResultConverter c = converter();
        LogCapture log;
        // The faulty segment comes first, so the good one with id 2 is only reached if decoding
        // goes on at the right position after it. A new converter and log for each case keep one
        // case's messages out of the next.
        const auto records = convert(c, {packet({k.segment, spike(2, 4, 0)})});
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].id, 2);
        EXPECT_EQ(log.anyContains(QStringLiteral("skipped")), k.logged) << log.all().toStdString();
    }

    // Whole packets: a count above 1000, a segment cut short, and a bare count of 0 give nothing;
    // the packets after them are still converted.
    KalvoResultConverter c = converter();
    LogCapture log;
    // Ten bytes are missing from the second segment only. Spike 3 is still complete in this packet
    // but is not expected in the result: a packet that cannot be decoded to its end gives no
    // records at all.
    QByteArray cut = packet({spike(3, 5, 0), spike(4, 5, 0)});
    cut.chop(10);
    const auto records = convert(c, {packet({spike(1, 5, 0)}, 1001), cut, packet({}), packet({spike(5, 6, 0)})});
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].id, 5);
    EXPECT_TRUE(log.contains(QtCriticalMsg, QStringLiteral("DorvikCommon / bin2structarray_DorvikSeg => invalid segmant "
                                                            "count in data block, nSegCount=1001")));
    EXPECT_TRUE(log.anyContains(QStringLiteral("decodeSeg() failed at position")));
}

TEST(SpikeConversion, CycleTimesAtFractionalCyclesAndTheTimeBaseSetOnce)
{
    KalvoResultConverter c;
    c.startTime = time_from_string("2026-03-01 10:00:00");
    c.secondsPerCycleNum = 167;
    c.secondsPerCycleDen = 333;
    // 333 Hz: cycle 3 offset 83.5 of 167 samples is (3.5 x 167/333) s.
    const double seconds = 3.5 * 167.0 / 333.0;
    // 3.5 x 167/333 is 1.755255255... s, which must come out as 1755255 whole microseconds with
    // the rest cut off.
    EXPECT_EQ(c.cycleTime(3, 83.5, 167),
              c.startTime + boost::posix_time::microseconds(qint64(std::floor(seconds * 1e6))));
    // Positions that have no time give not_a_date_time: a cycle of zero samples, an offset far
    // beyond what a time can hold, and a converter whose start time was never set.
    EXPECT_TRUE(c.cycleTime(3, 0, 0).is_not_a_date_time());
    EXPECT_TRUE(c.cycleTime(3, 1e300, 1).is_not_a_date_time());
    EXPECT_TRUE(KalvoResultConverter().cycleTime(1, 0, 1).is_not_a_date_time());

    // The time base is read once from the begin text (either separator) and then kept.
    c.beginTimeText = QStringLiteral("2026-03-01 09:59:59.5");
    // With no electrodes the expected snippet length is zero, so the empty snippet of this spike
    // passes the length check.
    c.electrodeCount = 0;
    DorvikSeg s = spike(1, 0, 0, 1.0, 0, 0);
    s.Begin.samplesPerCycle = s.End.samplesPerCycle = 167;
    // The spike lies at cycle 0, offset 0, which is the start time 10:00:00, half a second after
    // the begin text.
    EXPECT_FLOAT_EQ(convert(c, {packet({s})}).at(0).beginSeconds, 0.5f);
    c.beginTimeText = QStringLiteral("2026-03-01T09:00:00");
    // Reading the new begin text would give 3600 s here; the unchanged 0.5 s shows that the first
    // time base was kept.
    EXPECT_FLOAT_EQ(convert(c, {packet({s})}).at(0).beginSeconds, 0.5f);
}

TEST(SpikeConversion, SampleTimesAtARateThatIsNoPowerOfTwoLieOnTheirMicrosecond)
{
    // 200 samples per second in cycles of 128: every sample lies on a whole 5 ms, which the double
    // arithmetic of the position only approximates, from either side.
    KalvoResultConverter c;
    c.startTime = time_from_string("2020-01-01 08:00:00");
    c.secondsPerCycleNum = 128;
    c.secondsPerCycleDen = 200;
    // One cycle lasts 128/200 = 0.64 s and one sample 5 ms. Cycle 10 offset 7 is 6.4 s + 0.035 s =
    // 6435000 microseconds, and the half sample of the last case adds 2.5 ms to 1.28 s. Merely
    // cutting off the fraction, as the test above might suggest, could land one microsecond low
    // when the double falls just under the whole value.
    const struct
    {
        quint32 cycle;
        double offset;
        qint64 micro;
    } cases[] = {{3, 0, 1920000}, {0, 1, 5000}, {10, 7, 6435000}, {1, 64, 960000}, {7, 0, 4480000},
                 {99, 121, 63965000}, {2, 0.5, 1282500}};
    for (const auto &k : cases) {
        SCOPED_TRACE(testing::Message() << "cycle " << k.cycle << " offset " << k.offset);
        EXPECT_EQ(c.cycleTime(k.cycle, k.offset, 128) - c.startTime, boost::posix_time::microseconds(k.micro));
    }

    // The record's text of the spike at 1.92 s.
    c.beginTimeText = QStringLiteral("2020-01-01 08:00:00");
    c.electrodeCount = 0;
    DorvikSeg s = spike(1, 3, 0, 1.0, 0, 0);
    const auto records = convert(c, {packet({s})});
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].beginTimeText.toStdString(), "2020-01-01 08:00:01.920000");
}

// Compares the whole document as text, so indentation, element order and the missing line break at
// the end all count. Elements without a value are written as a start and an end tag, while Period
// closes itself.
TEST(SpikeConversion, GetResultDocumentListsTheMarkersInOrderThroughAnXmlWriter)
{
    s_KalvoResultMarker a;
    a.id = 12;
    a.spikeType = QStringLiteral("singleSpike");
    a.beginTimeText = QStringLiteral("2020-01-01 08:00:10.500000");
    a.endTimeText = QStringLiteral("2020-01-01 08:00:10.800000");
    // Holds three characters that XML text output must replace here: the expected label reads
    // F&lt;&amp;&quot;z.
    a.clusterLabel = QStringLiteral("F<&\"z");
    s_KalvoResultMarker b = a;
    b.id = 13;
    b.clusterLabel = QStringLiteral("Cz");
    // The Type attribute is the same fixed name for both markers; the marker's own spikeType
    // appears only in the SpikeType element.
    const QString expected = QStringLiteral(
        "<?xml version=\"1.0\"?>\n"
        "<getResult plugin=\"Kalvo\">\n"
        "    <Marker Id=\"12\" Type=\"Spike-Kalvo\">\n"
        "        <Period Begin=\"2020-01-01 08:00:10.500000\" End=\"2020-01-01 08:00:10.800000\"/>\n"
        "        <SpikeType>singleSpike</SpikeType>\n"
        "        <PlusWave></PlusWave>\n"
        "        <Amplitude></Amplitude>\n"
        "        <Electrodes></Electrodes>\n"
        "        <Clusterlabel>F&lt;&amp;&quot;z</Clusterlabel>\n"
        "    </Marker>\n"
        "    <Marker Id=\"13\" Type=\"Spike-Kalvo\">\n"
        "        <Period Begin=\"2020-01-01 08:00:10.500000\" End=\"2020-01-01 08:00:10.800000\"/>\n"
        "        <SpikeType>singleSpike</SpikeType>\n"
        "        <PlusWave></PlusWave>\n"
        "        <Amplitude></Amplitude>\n"
        "        <Electrodes></Electrodes>\n"
        "        <Clusterlabel>Cz</Clusterlabel>\n"
        "    </Marker>\n"
        "</getResult>");
    EXPECT_EQ(KalvoResultConverter::getResultXml({a, b}).toStdString(), expected.toStdString());
    // An empty list must give a document without a marker, not one with an empty entry.
    EXPECT_FALSE(KalvoResultConverter::getResultXml({}).contains(QStringLiteral("Marker Id")));
}
