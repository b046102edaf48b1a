// Marker messages of the trend plug-in and the seizure marker handler's merging. The ACNS and
// background documents are checked against the installed schema with xmllint as well.
#include "LogCapture.h"
#include "QuorvexTest.h"
#include "SeizureMarkerHandler.h"
#include "VeltriCalcCore.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QSignalSpy>

#include <boost/date_time/posix_time/posix_time.hpp>

using boost::posix_time::ptime;
using boost::posix_time::time_from_string;

namespace {

// QUORVEX_APP_DIR is joined to the path by literal concatenation, so it has to be a string literal
// at compile time. SetUp uses the same macro for the working folder.
const QString schema = QStringLiteral(QUORVEX_APP_DIR "/Resources/ACNSICU_PD_RA_marker.xsd");

// xmllint's verdict on a document: 0 valid.
int xmllint(const QString &document)
{
    // The document goes to a file because xmllint runs as a separate program on a path. With
    // --noout it does not print the parsed document, and its exit code alone is the verdict.
    const QString file = QuorvexTest::newScratchDir(QStringLiteral("marker")) + QStringLiteral("/marker.xml");
    QuorvexTest::writeFile(file, document.toUtf8());
    QByteArray out, err;
    return QuorvexTest::runProgram(QStringLiteral("xmllint"), {QStringLiteral("--noout"), QStringLiteral("--schema"), schema, file},
                                   QByteArray(), &out, &err);
}

// The builders that check their own documents depend on the working folder to find the schema, and
// that folder is a setting of the whole process, so the fixture fixes it for its tests.
class MarkerMessagesTest : public ::testing::Test
{
protected:
    // Runs before each test of the fixture and so also undoes documentFailingTheSchemaGivesNoText,
    // which leaves the process in a scratch folder. The plain TEST cases further down get no such
    // reset.
    void SetUp() override { QDir::setCurrent(QStringLiteral(QUORVEX_APP_DIR)); }
};

TEST_F(MarkerMessagesTest, mainTermAndBackgroundDocumentsPassTheSchema)
{
    VeltriCalcCore core;
    dorvikMarkerMap acns;
    // Three codes and the ACNSMT1 text they must give. With mt1 2 and side 1 the predominance
    // picks Gf, Gm, Go or G. With mt1 1 the side decides: 3 gives R, 2 gives L and 1 an empty
    // text. With mt1 0 the text is empty even though side is 3.
    const struct
    {
        int mt1, side, predominance;
        const char *text;
    } codes[] = {{2, 1, 2, "Gf"}, {2, 1, 3, "Gm"}, {2, 1, 4, "Go"}, {2, 1, 5, "G"}, {1, 3, 1, "R"},
                 {1, 2, 1, "L"},  {1, 1, 1, ""},   {0, 3, 2, ""}};
    // The id doubles as the map key, so the marker with id 10 has the lowest key and comes first
    // in the document, which the startsWith check below relies on.
    int id = 10;
    for (const auto &c : codes) {
        s_DorvikMarker m;
        m.markerID = id;
        // The quarter second is there to be dropped: the Period is expected to begin at 05:06:07,
        // in whole seconds.
        m.beginTime = time_from_string("2021-03-04 05:06:07.25");
        m.endTime = time_from_string("2021-03-04 05:06:09");
        // Expected back as 0.123457, six significant digits; the frequency 12.0 must come out as
        // 12, without a decimal point.
        m.amplitude = 0.1234567f;
        m.frequency = 12.0f;
        m.ACNSMT1 = c.mt1;
        m.orientationSide = c.side;
        m.orientationArea = c.predominance;
        // Written raw, the ampersand and the angle brackets would break the document; they must
        // arrive as entities, which the last check on this text looks for.
        m.ACNSMT2 = QStringLiteral("PD & <RDA>");
        acns[id++] = m;
    }
    const QString text = core.buildICUMainTermPluginMarker(acns);
    // The builder hands back an empty text when its own validation fails, so going on would only
    // add follow-up failures.
    ASSERT_FALSE(text.isEmpty());
    EXPECT_EQ(xmllint(text), 0) << text.toStdString();
    EXPECT_TRUE(text.startsWith(QStringLiteral("<?xml version=\"1.0\"?>\n<getResult plugin=\"Veltri\">\n    <Marker Id=\"10\" "
                                               "Type=\"ACNSICU_PD_RA-Veltri\">\n        <Period Begin=\"2021-03-04 05:06:07\" "
                                               "End=\"2021-03-04 05:06:09\"/>\n        <Attribute name=\"Amplitude\">0.123457</Attribute>\n"
                                               "        <Attribute name=\"Frequency\">12</Attribute>\n")))
        << text.toStdString();
    // The closing tag belongs to the searched text: without it the marker with Gf would also
    // satisfy the check for G.
    for (const auto &c : codes)
        EXPECT_TRUE(text.contains(QStringLiteral("<Attribute name=\"ACNSMT1\">%1</Attribute>").arg(QLatin1String(c.text))) ||
                    (QLatin1String(c.text).isEmpty() && text.contains(QStringLiteral("<Attribute name=\"ACNSMT1\"></Attribute>"))))
            << c.text;
    EXPECT_TRUE(text.contains(QStringLiteral("PD &amp; &lt;RDA&gt;")));

    dorvikBGEEGMap bg;
    // Begin and end are left unset on purpose. They must appear as not-a-date-time, and the schema
    // has to accept that text.
    s_BGEEGMarker b;
    b.markerID = 3;
    b.voltage = 1234567.0f;
    b.suppressionFlag = true;
    b.ampThetaIndex = -4;
    bg[3] = b;
    const QString bgText = core.buildBGEEGPluginMarker(bg);
    ASSERT_FALSE(bgText.isEmpty());
    EXPECT_EQ(xmllint(bgText), 0) << bgText.toStdString();
    EXPECT_TRUE(bgText.contains(QStringLiteral("<Period Begin=\"not-a-date-time\" End=\"not-a-date-time\"/>")));
    // 1234567 needs seven digits and the output keeps six, so the number switches to exponent
    // form; a schema type without exponents would reject it.
    EXPECT_TRUE(bgText.contains(QStringLiteral("<Attribute name=\"Voltage_VoltageVal\">1.23457e+06</Attribute>")));
    EXPECT_TRUE(bgText.contains(QStringLiteral("<Attribute name=\"FreqDist_ThetaAmplitude\">-4</Attribute>")));
    EXPECT_TRUE(bgText.contains(QStringLiteral("<Attribute name=\"Continuity_Suppression\">1</Attribute>")));
    // One marker gives 16 attributes although just three values were set, so unset ones are
    // written too. The space after the element name restricts the count to opening tags.
    EXPECT_EQ(bgText.count(QStringLiteral("<Attribute ")), 16);

    // Empty batches are documents without markers, and valid.
    dorvikMarkerMap none;
    EXPECT_EQ(xmllint(core.buildICUMainTermPluginMarker(none)), 0);
}

TEST_F(MarkerMessagesTest, documentFailingTheSchemaGivesNoText)
{
    VeltriCalcCore core;
    // Connected before the builder is called, because the error is emitted during that call.
    QSignalSpy errors(&core, &VeltriCalcCore::sig_SendError);
    LogCapture log;
    QDir::setCurrent(QuorvexTest::newScratchDir(QStringLiteral("noschema")));
    dorvikMarkerMap acns{{0, s_DorvikMarker()}};
    // The schema is looked up beside the program and then in the working folder; the test
    // program's folder has none, so the check fails.
    EXPECT_TRUE(core.buildICUMainTermPluginMarker(acns).isEmpty());
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(errors.at(0).at(0).toString(), QStringLiteral("VeltriCalcCore::buildICUMainTermPluginMarker - Error - "
                                                           "Validation of resultmarker-xml against schema file failed."));
}

TEST_F(MarkerMessagesTest, valueBlocksTakeRunningNumbers)
{
    VeltriCalcCore core;
    // The counter holds the last number given out: starting from 4, the first block gets 5.
    core.markerCounter = 4;
    // The index is a column of the result matrix and the label becomes the attribute name, so
    // column 0 is written under Fp1-F3 and column 1 under F3-C3.
    core.aeegOutputConfig.channelMap = {{0, QStringLiteral("Fp1-F3")}, {1, QStringLiteral("F3-C3")}};
    core.hrOutputConfig.channelMap = {{0, QStringLiteral("BPM")}};
    // Three rows of two channels. Each column is joined with semicolons into one attribute: column
    // 0 gives 1;2;3 and column 1 gives 0.5;1;1.5.
    const auto block = [](int timeIdx) {
        s_AEEGMarker m;
        m.timeIdx = timeIdx;
        m.result.resize(3, 2);
        for (int r = 0; r < 3; ++r) {
            m.result(r, 0) = r + 1;
            m.result(r, 1) = 0.5 * (r + 1);
        }
        return m;
    };
    // Both batches use the keys 0 and 1, so the numbers checked below cannot come from the map
    // keys.
    dorvikAEEGMap first{{0, block(0)}, {1, block(6)}};
    dorvikAEEGMap second{{0, block(12)}, {1, block(18)}};
    // The builder writes the number it gives each block into the caller's map, which is why
    // resultID can be read from first and second afterwards. The counter runs on between calls: 5
    // and 6, then 7 and 8.
    const QString a = core.buildAEEGPluginMarker(first);
    const QString b = core.buildAEEGPluginMarker(second);
    EXPECT_EQ(first.at(0).resultID, 5);
    EXPECT_EQ(first.at(1).resultID, 6);
    EXPECT_EQ(second.at(0).resultID, 7);
    EXPECT_EQ(second.at(1).resultID, 8);
    EXPECT_TRUE(a.contains(QStringLiteral("<Marker Id=\"5\" Type=\"AEEG-Veltri\">\n        <TimeIDx idx=\"0\"/>\n"
                                          "        <Attribute name=\"Fp1-F3\">1;2;3</Attribute>\n"
                                          "        <Attribute name=\"F3-C3\">0.5;1;1.5</Attribute>\n    </Marker>")))
        << a.toStdString();
    EXPECT_TRUE(b.contains(QStringLiteral("<Marker Id=\"8\" Type=\"AEEG-Veltri\">")));

    s_heartRateResults hr;
    // This value must show up in TimeIDx. The Id is expected to be 9 as well, one past the 8 that
    // the last aEEG block took.
    hr.timeIdx = 9;
    hr.heartRateResult.resize(2, 1);
    hr.heartRateResult(0, 0) = 72;
    hr.heartRateResult(1, 0) = 73.5;
    dorvikHRMap hrs{{0, hr}};
    EXPECT_TRUE(core.buildHRPluginMarker(hrs).contains(QStringLiteral(
        "<Marker Id=\"9\" Type=\"HeartRate-Veltri\">\n        <TimeIDx idx=\"9\"/>\n        <Attribute name=\"BPM\">72;73.5</Attribute>")));

    dorvikSeizureMap seizures{{0, s_SeizureMarker()}};
    // The Id comes from markerID and not from the map key, which is 0 here.
    seizures[0].markerID = 12;
    seizures[0].markerType = QStringLiteral("Seizure-tonic");
    // Compared as a whole text, so the layout counts too: the Period of a seizure has a Begin but
    // no End attribute.
    EXPECT_EQ(VeltriCalcCore::buildSeizurePluginMarker(seizures),
              QStringLiteral("<?xml version=\"1.0\"?>\n<getResult plugin=\"Veltri\">\n    <Marker Id=\"12\" Type=\"Seizure-tonic\">\n"
                             "        <Period Begin=\"not-a-date-time\"/>\n    </Marker>\n</getResult>\n"));
}

// Builds a detection lasting 60 s. The merge cases vary type and begin only; the re-report test
// replaces the end.
s_SeizureMarker detection(const char *type, const char *begin)
{
    s_SeizureMarker m;
    m.markerType = QString::fromLatin1(type);
    m.beginTime = time_from_string(begin);
    m.endTime = m.beginTime + boost::posix_time::seconds(60);
    return m;
}

// Each case feeds its detections one map at a time; the table names what was inserted and what
// was retyped.
TEST(SeizureMarkerHandler, mergeWindowsAsATable)
{
    // One row of the merge table. An empty updated list demands that no marker was retyped, not
    // that retyping is left unchecked.
    struct Case
    {
        const char *name;
        std::vector<std::pair<const char *, const char *>> detections;  // type, begin
        QStringList inserted;   // "type@begin"
        QStringList updated;    // "new type@begin of the stored marker"
    };
    // Measured from the high-sensitivity begin, a typed begin merges from under 30 s before to
    // under 90 s after, both bounds excluded and whichever arrives first. With high sensitivity at
    // 10:00:30, the typed ones at 10:00:05 (-25 s) and 10:00:40 (+10 s) both fit, and the later
    // one wins. A merge keeps the stored begin and swaps the Seizure prefix for Tovrane with the
    // typed name; unknown stays as it is. At 10:20:01 the detection of 10:00:00 is 1201 s behind
    // and dropped, so 10:00:30 finds no partner.
    const Case cases[] = {
        {"typed detection 89.9 s after a high-sensitivity one is merged",
         {{"Seizure-highSens", "2026-03-01 10:00:00"}, {"Seizure-rhythmic", "2026-03-01 10:01:29.9"}},
         {"Seizure-highSens@10:00:00"}, {"Tovrane-rhythmic@10:00:00"}},
        {"exactly 90 s after: two markers",
         {{"Seizure-highSens", "2026-03-01 10:00:00"}, {"Seizure-rhythmic", "2026-03-01 10:01:30"}},
         {"Seizure-highSens@10:00:00", "Seizure-rhythmic@10:01:30"}, {}},
        {"29.9 s before: merged", {{"Seizure-highSens", "2026-03-01 10:00:00"}, {"Seizure-tachycardia", "2026-03-01 09:59:30.1"}},
         {"Seizure-highSens@10:00:00"}, {"Tovrane-tachycardia@10:00:00"}},
        {"exactly 30 s before: two markers", {{"Seizure-highSens", "2026-03-01 10:00:00"}, {"Seizure-rhythmic", "2026-03-01 09:59:30"}},
         {"Seizure-highSens@10:00:00", "Seizure-rhythmic@09:59:30"}, {}},
        {"a high-sensitivity detection 20 s after a tonic one retypes the tonic marker",
         {{"Seizure-tonic", "2026-03-01 10:00:00"}, {"Seizure-highSens", "2026-03-01 10:00:20"}},
         {"Seizure-tonic@10:00:00"}, {"Tovrane-tonic@10:00:00"}},
        {"two typed detections in one window: the later one merges",
         {{"Seizure-rhythmic", "2026-03-01 10:00:05"}, {"Seizure-tonic", "2026-03-01 10:00:40"}, {"Seizure-highSens", "2026-03-01 10:00:30"}},
         {"Seizure-rhythmic@10:00:05", "Seizure-tonic@10:00:40"}, {"Tovrane-tonic@10:00:40"}},
        {"an unknown detection keeps its type", {{"unknown", "2026-03-01 10:00:00"}, {"Seizure-highSens", "2026-03-01 10:00:10"}},
         {"unknown@10:00:00"}, {"unknown@10:00:00"}},
        {"a detection 20 minutes behind the newest is forgotten",
         {{"Seizure-highSens", "2026-03-01 10:00:00"}, {"Seizure-tonic", "2026-03-01 10:20:01"}, {"Seizure-rhythmic", "2026-03-01 10:00:30"}},
         {"Seizure-highSens@10:00:00", "Seizure-tonic@10:20:01", "Seizure-rhythmic@10:00:30"}, {}},
        {"a merged marker merges no more",
         {{"Seizure-highSens", "2026-03-01 10:00:00"}, {"Seizure-rhythmic", "2026-03-01 10:00:10"}, {"Seizure-tonic", "2026-03-01 10:00:20"}},
         {"Seizure-highSens@10:00:00", "Seizure-tonic@10:00:20"}, {"Tovrane-rhythmic@10:00:00"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new handler for each case, since it remembers earlier detections and would otherwise
        // merge across rows of the table.
        SeizureMarkerHandler handler(true, true);
        QSignalSpy inserts(&handler, &SeizureMarkerHandler::sig_sendSeizureMarkerToInsert);
        QSignalSpy updates(&handler, &SeizureMarkerHandler::sig_sendSeizureMarkerToUpdate);
        QSignalSpy messages(&handler, &SeizureMarkerHandler::sig_sendMarker);
        int key = 0;
        for (const auto &d : c.detections) {
            s_SeizureMarker m = detection(d.first, d.second);
            m.markerID = key;
            // The key rises with each detection, as the feeding order matters: a detection can
            // merge only with what the handler has already seen.
            handler.slot_sendSeizureMarkerToInsert({{key++, m}});
        }
        // Gives the form used in the table. The time of day gets fractional digits when there are
        // any, so stored begins in the table are whole seconds; the fractional ones belong to
        // detections that are merged away.
        const auto text = [](const s_SeizureMarker &m) {
            return m.markerType + QLatin1Char('@') +
                   QString::fromStdString(boost::posix_time::to_simple_string(m.beginTime.time_of_day()));
        };
        QStringList inserted, updated;
        for (const QList<QVariant> &args : inserts) {
            const dorvikSeizureMap map = args.at(0).value<dorvikSeizureMap>();
            ASSERT_EQ(map.size(), 1u);
            // The handler files the marker under key 0 whatever key it came with; a second
            // detection arrives here under key 1 and still leaves under 0.
            ASSERT_EQ(map.begin()->first, 0);
            inserted << text(map.begin()->second);
        }
        for (const QList<QVariant> &args : updates)
            updated << text(args.at(0).value<s_SeizureMarker>());
        EXPECT_EQ(inserted, c.inserted);
        EXPECT_EQ(updated, c.updated);
        // A stored marker brings one message with it, while a merge goes out through the update
        // signal alone.
        EXPECT_EQ(messages.count(), inserts.count());
    }
}

TEST(SeizureMarkerHandler, flagsChooseWhereNewMarkersGo)
{
    // The first flag turns the insert signal off and the second leaves the message on, so the same
    // detection must appear in one and not in the other.
    SeizureMarkerHandler handler(false, true);
    QSignalSpy inserts(&handler, &SeizureMarkerHandler::sig_sendSeizureMarkerToInsert);
    QSignalSpy messages(&handler, &SeizureMarkerHandler::sig_sendMarker);
    s_SeizureMarker m = detection("Seizure-highSens", "2026-03-01 10:00:00.5");
    m.markerID = 7;
    handler.slot_sendSeizureMarkerToInsert({{7, m}});
    // An empty map must pass without a signal; the count of one message below includes this call.
    handler.slot_sendSeizureMarkerToInsert({});
    EXPECT_EQ(inserts.count(), 0);
    ASSERT_EQ(messages.count(), 1);
    EXPECT_TRUE(messages.at(0).at(0).toString().contains(
        QStringLiteral("<Marker Id=\"7\" Type=\"Seizure-highSens\">\n        <Period Begin=\"2026-03-01 10:00:00\"/>")));
    // The detection is kept for matching even though no insert was sent, and the empty map added
    // nothing.
    EXPECT_EQ(handler.pendingMarkers().size(), 1u);
}


// The deep-learning model reports a seizure in every run while it lasts, with the same begin and a
// later end; the core numbers every report anew. One marker, whether the first report was stored
// or merged into a typed detection's marker. Another begin, or a report after a restart, is a
// seizure of its own.
TEST(SeizureMarkerHandler, aSeizureReportedAgainWhileItLastsIsOneMarker)
{
    // Sends one report with a chosen key, begin and length, so that the calls below can repeat a
    // begin with a later end and a new id.
    const auto report = [](SeizureMarkerHandler &handler, int key, const char *begin, int seconds) {
        s_SeizureMarker m = detection("Seizure-highSens", begin);
        m.markerID = key;
        m.endTime = m.beginTime + boost::posix_time::seconds(seconds);
        handler.slot_sendSeizureMarkerToInsert({{key, m}});
    };
    {
        SeizureMarkerHandler handler(true, true);
        QSignalSpy inserts(&handler, &SeizureMarkerHandler::sig_sendSeizureMarkerToInsert);
        QSignalSpy messages(&handler, &SeizureMarkerHandler::sig_sendMarker);
        report(handler, 1, "2026-03-01 10:00:00", 0);
        report(handler, 2, "2026-03-01 10:00:00", 30);
        report(handler, 3, "2026-03-01 10:00:00", 57);
        EXPECT_EQ(inserts.count(), 1);
        EXPECT_EQ(messages.count(), 1);
        // A begin five minutes later is another seizure, although the first one's reports have
        // just been swallowed.
        report(handler, 4, "2026-03-01 10:05:00", 10);
        EXPECT_EQ(inserts.count(), 2);
        // Clears the memory of reported begins. The report that follows repeats the begin and end
        // of the third one and is stored again, giving the third insert.
        handler.forgetReportedDetections();
        report(handler, 0, "2026-03-01 10:00:00", 57);
        EXPECT_EQ(inserts.count(), 3);
    }
    {
        SeizureMarkerHandler handler(true, true);
        QSignalSpy inserts(&handler, &SeizureMarkerHandler::sig_sendSeizureMarkerToInsert);
        QSignalSpy updates(&handler, &SeizureMarkerHandler::sig_sendSeizureMarkerToUpdate);
        // Half a second off the reports' begin on purpose. The marker keeps 10:00:00.5 after the
        // merge, so the later reports at 10:00:00 are recognised by the begin they report, not by
        // the stored marker's.
        s_SeizureMarker typed = detection("Seizure-rhythmic", "2026-03-01 10:00:00.5");
        typed.markerID = 1;
        handler.slot_sendSeizureMarkerToInsert({{1, typed}});
        report(handler, 2, "2026-03-01 10:00:00", 0);
        report(handler, 3, "2026-03-01 10:00:00", 30);
        report(handler, 4, "2026-03-01 10:00:00", 57);
        EXPECT_EQ(inserts.count(), 1);
        // Only the first report retypes the marker; those with keys 3 and 4 must cause neither an
        // update nor an insert.
        ASSERT_EQ(updates.count(), 1);
        EXPECT_EQ(updates.at(0).at(0).value<s_SeizureMarker>().markerType, QStringLiteral("Tovrane-rhythmic"));
    }
}

// A restart at a begin time deletes the stored seizure markers from its point on and detects
// them again: the detections kept for matching from that point on are gone with their rows, and
// those before it stay. Each case: the detections before the restart, the restart point, the
// detections after it; the table names what was inserted and retyped after the restart.
TEST(SeizureMarkerHandler, aRestartForgetsTheDetectionsFromItsPointOn)
{
    struct Case
    {
        const char *name;
        std::vector<std::pair<const char *, const char *>> before;  // type, begin
        const char *restart;
        std::vector<std::pair<const char *, const char *>> after;
        QStringList inserted;  // "type@begin", after the restart
        QStringList updated;
    };
    // In the first case the repeated 10:00:00 report must count again after the restart and retype
    // the new rhythmic marker. In the second, a remembered 10:30:00 would put 10:00:05 nearly 30
    // minutes behind the newest, past the 20-minute limit, and it would be dropped before its
    // partner came. In the third, 09:54:50 lies before the restart point, so 09:55:10, 20 s later,
    // merges into it and nothing is inserted.
    const Case cases[] = {
        {"a typed detection after the restart is not merged into a deleted marker",
         {{"Seizure-highSens", "2026-03-01 10:00:00"}},
         "2026-03-01 09:55:00",
         {{"Seizure-rhythmic", "2026-03-01 10:00:10"}, {"Seizure-highSens", "2026-03-01 10:00:00"}},
         {"Seizure-rhythmic@10:00:10"},
         {"Tovrane-rhythmic@10:00:10"}},
        {"a detection far behind a deleted one is still matched",
         {{"Seizure-highSens", "2026-03-01 10:30:00"}},
         "2026-03-01 10:00:00",
         {{"Seizure-rhythmic", "2026-03-01 10:00:05"}, {"Seizure-highSens", "2026-03-01 10:00:00"}},
         {"Seizure-rhythmic@10:00:05"},
         {"Tovrane-rhythmic@10:00:05"}},
        {"a detection before the restart point is still matched",
         {{"Seizure-highSens", "2026-03-01 09:54:50"}},
         "2026-03-01 09:55:00",
         {{"Seizure-rhythmic", "2026-03-01 09:55:10"}},
         {},
         {"Tovrane-rhythmic@09:54:50"}},
    };
    const auto text = [](const s_SeizureMarker &m) {
        return m.markerType + QLatin1Char('@') +
               QString::fromStdString(boost::posix_time::to_simple_string(m.beginTime.time_of_day()));
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SeizureMarkerHandler handler(true, false);
        int key = 0;
        for (const auto &d : c.before) {
            s_SeizureMarker m = detection(d.first, d.second);
            m.markerID = key;
            handler.slot_sendSeizureMarkerToInsert({{key++, m}});
        }
        handler.restartAt(time_from_string(c.restart));
        // The spies are created after the restart, so signals from the detections before it do not
        // enter the lists.
        QSignalSpy inserts(&handler, &SeizureMarkerHandler::sig_sendSeizureMarkerToInsert);
        QSignalSpy updates(&handler, &SeizureMarkerHandler::sig_sendSeizureMarkerToUpdate);
        for (const auto &d : c.after) {
            s_SeizureMarker m = detection(d.first, d.second);
            m.markerID = key;
            handler.slot_sendSeizureMarkerToInsert({{key++, m}});
        }
        QStringList inserted, updated;
        for (const QList<QVariant> &args : inserts)
            inserted << text(args.at(0).value<dorvikSeizureMap>().begin()->second);
        for (const QList<QVariant> &args : updates)
            updated << text(args.at(0).value<s_SeizureMarker>());
        EXPECT_EQ(inserted, c.inserted);
        EXPECT_EQ(updated, c.updated);
    }
}
}  // namespace
