// The ICU calculation core on the real runner with the shipped ICU algorithm file: created,
// configured (output configurations, parameter block, acknowledgement), fed block by block with
// every block acknowledged after its results, progress counted in samples, and the commands
// after an exit ignored.
#include "Ambrel.h"
#include "LogCapture.h"
#include "QuorvexTest.h"
#include "VeltriICUCalcCore.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <cmath>

namespace {

QString setupXml(bool withSeizureBurden = true, const Rational::Rational<int> &cycle = Rational::Rational<int>(1, 2))
{
    QString xml = QStringLiteral("<?xml version=\"1.0\"?>\n<ORVProcessorSetup>\n<Input Name=\"EEG\" Type=\"TSuBM_FC\"/>\n"
                                 "<AlgorithmDefinition Inline=\"false\">" QUORVEX_APP_DIR
                                 "/Resources/veltriicu_algorithm_ICU.enc</AlgorithmDefinition>\n"
                                 "<SecondsPerCycle num=\"%1\" den=\"%2\" />\n")
                      .arg(cycle.numerator())
                      .arg(cycle.denominator());
    for (const char *o : {"Output|Hovrin|Output|Bin", "Output2|Sabrel|Output|Bin", "OutputICU|Cavrel|Output|Bin",
                          "OutputICU_TS|Cavrel|Output_TS|TSuBM_FC", "Output3|BG_AEEG|Output|TSuBM_FC",
                          "Output4|Ulvane|OutputCont|TSuBM_FC", "OutputFilter|Filter_Standard_Bip|Output|TSuBM_FC"}) {
        const QStringList f = QString::fromLatin1(o).split(QLatin1Char('|'));
        if (!withSeizureBurden && f[1] == QLatin1String("Cavrel"))
            continue;
        xml += QStringLiteral("<Output Name=\"%1\" Type=\"%4\"><ModuleName>%2</ModuleName><ConnectorName>%3"
                              "</ConnectorName></Output>\n")
                   .arg(f[0], f[1], f[2], f[3]);
    }
    return xml + QStringLiteral("</ORVProcessorSetup>");
}

PluginXMLParserBase recording()
{
    PluginXMLParserBase config;
    config.samplesPerSecond = Rational::Rational<int>(256, 1);
    config.recordingBeginTime = QStringLiteral("2024-03-01T08:00:00");
    for (const char *name : {"Fp1", "Fp2", "F7", "F3", "Fz", "F4", "F8", "T3", "C3", "Cz", "C4", "T4", "T5", "P3", "Pz",
                             "P4", "T6", "O1", "O2", "ECG"})
        config.channelList.push_back({QString::fromLatin1(name), QStringLiteral("Avg"),
                                      QString::fromLatin1(name) == QLatin1String("ECG") ? QStringLiteral("ECG")
                                                                                        : QStringLiteral("EEG")});
    return config;
}

// 10 s of 20 channels: a 10 Hz sine of 40 µV on the EEG, ECG beats at 60 per minute.
QByteArray block(int first, int samples)
{
    QByteArray bytes(samples * 20 * 4, Qt::Uninitialized);
    float *v = reinterpret_cast<float *>(bytes.data());
    for (int c = 0; c < 20; ++c)
        for (int i = 0; i < samples; ++i) {
            const double t = double(first + i) / 256.0;
            v[c * samples + i] = c == 19 ? float(1000.0 * std::exp(-0.5 * std::pow((std::fmod(t, 1.0) - 0.5) / 0.01, 2)))
                                         : float(20.0 * std::sin(2 * M_PI * 10.0 * t + c));
        }
    return bytes;
}

}  // namespace

TEST(CalcCoreRunner, ConfiguredFedAndAcknowledgedBlockByBlock)
{
    if (!QFileInfo::exists(QStringLiteral(QUORVEX_APP_DIR "/Resources/seizure_burden_c_api.dat")) ||
        !QFileInfo::exists(QStringLiteral(QUORVEX_APP_DIR "/Modules/libCavrel.so")))
        GTEST_SKIP() << "the seizure-burden network or module is not built";
    registerICUResultMetaTypes();
    // The runner finds its files in the installation, whatever the working folder is.
    QDir::setCurrent(QuorvexTest::newScratchDir(QStringLiteral("elsewhere")));
    const PluginXMLParserBase config = recording();
    VeltriICUCalcCore core(setupXml(), &config);
    core.secondsPerCycle = Rational::Rational<int>(1, 2);
    QSignalSpy started(&core, &VeltriICUCalcCore::sig_processorStarted);
    QSignalSpy acks(&core, &VeltriICUCalcCore::sig_SendAcknowledge);
    QSignalSpy errors(&core, &VeltriICUCalcCore::sig_SendError);
    QSignalSpy blocks(&core, &VeltriICUCalcCore::sig_storeParameterBlock);
    QSignalSpy aeeg(&core, &VeltriICUCalcCore::sig_sendAEEGMarkerToInsert);
    QSignalSpy hr(&core, &VeltriICUCalcCore::sig_sendHRMarkerToInsert);
    QSignalSpy probability(&core, &VeltriICUCalcCore::sig_sendCavrelToInsert);
    QSignalSpy progress(&core, &VeltriICUCalcCore::sig_updateActProcEnd);
    core.slot_createProcessor();
    ASSERT_EQ(started.count(), 1);
    ASSERT_TRUE(started[0][0].toBool()) << errors.count();
    core.slot_configureProcessor();
    QString errorTexts;
    for (const auto &e : errors)
        errorTexts += e[0].toString() + QLatin1Char('\n');
    ASSERT_EQ(acks.count(), 1) << errorTexts.toStdString();
    EXPECT_EQ(acks[0][0].toString(), QStringLiteral("pluginSpecificMessage"));
    ASSERT_EQ(blocks.count(), 1);
    EXPECT_EQ(blocks[0][0].toString().split(QStringLiteral("__SEP__")).size(), 3);
    EXPECT_FALSE(core.outConfAEEG.channelMap.empty());
    EXPECT_FALSE(core.outConfSeizuresICU.channelMap.empty());
    EXPECT_EQ(core.outConfHR.channelMap.at(0), QStringLiteral("BPM"));
    EXPECT_FALSE(core.labelList.isEmpty());

    const int seconds = 60;
    for (int s = 0; s < seconds; s += 10)
        core.slot_sendData(2560, 20, block(s * 256, 2560));
    EXPECT_EQ(errors.count(), 0) << errorTexts.toStdString();
    EXPECT_EQ(acks.count(), 1 + seconds / 10);
    EXPECT_FLOAT_EQ(core.processedSeconds, float(seconds));
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_FLOAT_EQ(progress.last()[0].toFloat(), float(seconds));
    // Each stream's time index is the sum of the rows it delivered (two per aEEG step).
    int aeegValues = 0;
    for (const auto &b : aeeg) {
        const s_AEEGMarker m = b[0].value<dorvikAEEGMap>().at(0);
        EXPECT_EQ(m.timeIdx, aeegValues);
        aeegValues += int(m.result.size1());
    }
    EXPECT_EQ(core.aeegTimeIdx, aeegValues);
    EXPECT_GT(aeegValues, 0);
    int hrRows = 0;
    for (const auto &b : hr)
        hrRows += int(b[0].value<dorvikHRMap>().at(0).heartRateResult.size1());
    EXPECT_EQ(core.hrTimeIdx, hrRows);
    int probabilityRows = 0;
    for (const auto &b : probability)
        probabilityRows += int(b[0].value<seizuresICUMap>().at(0).result.size1());
    EXPECT_EQ(core.seizureTsTimeIdx, probabilityRows);

    // After the exit every command is ignored; blocks are dropped unacknowledged.
    core.slot_exit();
    core.slot_sendData(2560, 20, block(0, 2560));
    core.slot_createProcessor();
    EXPECT_EQ(acks.count(), 1 + seconds / 10);
    EXPECT_EQ(started.count(), 1);
    EXPECT_EQ(core.processorHandle, nullptr);
}

// The sender feeds zeros for 240 s past the recording's end so that the pipeline's delays give
// out the last values. With the recorded end named in the configuration, the three value streams
// reach exactly to it and give nothing for the time after it (the seizure probability of flat
// zeros is no result), also after a restart later in the recording and after a begin moved
// before any result, whose values count from the new begin; without it every value is handed on,
// as before. The processed end that the core reports stops at the recorded end too: the padding
// is no EEG that was processed.
TEST(CalcCoreRunner, TheZerosPastTheRecordedEndGiveNoTrendValues)
{
    if (!QFileInfo::exists(QStringLiteral(QUORVEX_APP_DIR "/Resources/seizure_burden_c_api.dat")) ||
        !QFileInfo::exists(QStringLiteral(QUORVEX_APP_DIR "/Modules/libCavrel.so")))
        GTEST_SKIP() << "the seizure-burden network or module is not built";
    registerICUResultMetaTypes();
    QDir::setCurrent(QuorvexTest::newScratchDir(QStringLiteral("elsewhere")));
    const int recorded = 60, padding = 240;
    struct Case
    {
        const char *name;
        QString endTime;
        bool endsAtTheRecordedEnd;
        int restartAt;  // seconds; 0: from the begin
        bool beginMoves;  // the restart comes before any result: the values count from it
    };
    const Case cases[] = {{"recorded end named", QStringLiteral("2024-03-01 08:01:00"), true, 0, false},
                          {"restarted 30 s in", QStringLiteral("2024-03-01 08:01:00"), true, 30, false},
                          {"begin moved 30 s in", QStringLiteral("2024-03-01 08:01:00"), true, 30, true},
                          {"no end named", QString(), false, 0, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PluginXMLParserBase config = recording();
        config.recordingEndTime = c.endTime;
        VeltriICUCalcCore core(setupXml(), &config);
        core.secondsPerCycle = Rational::Rational<int>(1, 2);
        QSignalSpy errors(&core, &VeltriICUCalcCore::sig_SendError);
        QSignalSpy aeeg(&core, &VeltriICUCalcCore::sig_sendAEEGMarkerToInsert);
        QSignalSpy hr(&core, &VeltriICUCalcCore::sig_sendHRMarkerToInsert);
        QSignalSpy probability(&core, &VeltriICUCalcCore::sig_sendCavrelToInsert);
        QSignalSpy background(&core, &VeltriICUCalcCore::sig_sendBGEEGMarkerToInsert);
        QSignalSpy progress(&core, &VeltriICUCalcCore::sig_updateActProcEnd);
        core.slot_createProcessor();
        core.slot_configureProcessor();
        ASSERT_EQ(errors.count(), 0);
        if (c.restartAt) {
            // As a begin-time message restarts it: the begin moves, the EEG comes from there.
            config.recordingBeginTime = QStringLiteral("2024-03-01T08:00:%1").arg(c.restartAt);
            core.setStartOffset(c.beginMoves ? 0.0f : float(c.restartAt));
        }
        // Where the value streams count their steps from, in seconds from the recording's begin.
        const int origin = c.beginMoves ? c.restartAt : 0;
        for (int s = c.restartAt; s < recorded; s += 10)
            core.slot_sendData(2560, 20, block(s * 256, 2560));
        for (int s = 0; s < padding; s += 10)
            core.slot_sendData(2560, 20, QByteArray(2560 * 20 * 4, '\0'));
        EXPECT_EQ(errors.count(), 0);
        EXPECT_FLOAT_EQ(core.processedSeconds, float(recorded + padding - origin));
        ASSERT_FALSE(progress.isEmpty());
        float furthest = 0;
        for (const auto &p : progress)
            furthest = std::max(furthest, p[0].toFloat());
        EXPECT_FLOAT_EQ(progress.last()[0].toFloat(), furthest);
        EXPECT_FLOAT_EQ(furthest, float((c.endsAtTheRecordedEnd ? recorded : recorded + padding) - origin));
        // The step after the last one handed on, in seconds from the recording's begin.
        const auto endOf = [origin](const QSignalSpy &spy, const s_OutputConfig &out, auto steps) {
            int end = 0;
            for (const auto &b : spy)
                end = std::max(end, steps(b[0]));
            return origin +
                   double(end) * double(out.samplesPerSecond.denominator()) / double(out.samplesPerSecond.numerator());
        };
        const double ends[] = {
            endOf(aeeg, core.outConfAEEG,
                  [](const QVariant &v) {
                      const s_AEEGMarker m = v.value<dorvikAEEGMap>().at(0);
                      return (m.timeIdx + int(m.result.size1())) / 2;
                  }),
            endOf(hr, core.outConfHR,
                  [](const QVariant &v) {
                      const s_heartRateResults m = v.value<dorvikHRMap>().at(0);
                      return m.timeIdx + int(m.heartRateResult.size1());
                  }),
            endOf(probability, core.outConfSeizuresICU, [](const QVariant &v) {
                const s_SeizureICUResult m = v.value<seizuresICUMap>().at(0);
                return m.timeIdx + int(m.result.size1());
            })};
        // The background segments of the padding begin at or after the end; none is handed on.
        const boost::posix_time::ptime end = boost::posix_time::time_from_string("2024-03-01 08:01:00");
        int before = 0, after = 0;
        for (const auto &b : background)
            for (const auto &entry : b[0].value<dorvikBGEEGMap>())
                ++(entry.second.beginTime < end ? before : after);
        EXPECT_GT(before, 0);
        if (c.endsAtTheRecordedEnd)
            EXPECT_EQ(after, 0);
        else
            EXPECT_GT(after, 0);
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i == 0 ? "aEEG" : i == 1 ? "heart rate" : "seizure probability");
            if (c.endsAtTheRecordedEnd)
                EXPECT_DOUBLE_EQ(ends[i], double(recorded));
            else
                EXPECT_GT(ends[i], double(recorded + 60));
        }
        core.slot_exit();
    }
}

// Configurations the seizure-burden module cannot serve stop without an acknowledgement, and the
// error before the fixed text says why: a set-up without its outputs names what is missing; a
// module that cannot initialise (EEG of two references) gives its own reason through the runner.
// A rate the bipolar filter's band cannot be served at (125/s, in its cycle of 63 samples) leaves
// the runner without the filter's output: the electrodes were never judged, so the failure is the
// initialisation's, with the filter's reason, not the electrode text.
TEST(CalcCoreRunner, ConfigurationsTheSeizureModuleCannotServeStopWithTheirReason)
{
    if (!QFileInfo::exists(QStringLiteral(QUORVEX_APP_DIR "/Resources/seizure_burden_c_api.dat")) ||
        !QFileInfo::exists(QStringLiteral(QUORVEX_APP_DIR "/Modules/libCavrel.so")))
        GTEST_SKIP() << "the seizure-burden network or module is not built";
    registerICUResultMetaTypes();
    // The runner finds its files in the installation, whatever the working folder is.
    QDir::setCurrent(QuorvexTest::newScratchDir(QStringLiteral("elsewhere")));
    struct Case
    {
        const char *name;
        bool withSeizureBurden;
        bool twoReferences;
        int rate;
        QStringList errors;
    };
    const Case cases[] = {
        {"no seizure-burden outputs", false, false, 256,
         {QStringLiteral("VeltriICUCalcCore::slot_configureProcessor : the processor gives no configuration for the "
                         "output OutputICU_TS; the set-up names no module for it."),
          QStringLiteral("VeltriICUCalcCore::slot_configureProcessor : parseOutputConfigSeizureICU() failed.")}},
        {"EEG of two references", true, true, 256,
         {QStringLiteral("VeltriICUCalcCore::slot_configureProcessor : module Cavrel failed in init: Module "
                         "CavrelCavrel::assertReferentialInput - Input must have a common reference. Cavrel::init - "
                         "failed."),
          QStringLiteral("VeltriICUCalcCore::slot_configureProcessor : initializing of Mavrel failed.")}},
        {"125 samples per second", true, false, 125,
         {QStringLiteral("VeltriICUCalcCore::slot_configureProcessor : module Filter_Standard_Bip failed in init: "
                         "Module Filter_Standard_Bip: band 0.5-70 Hz cannot be served at 125 samples per second."),
          QStringLiteral("VeltriICUCalcCore::slot_configureProcessor : initializing of Mavrel failed.")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PluginXMLParserBase config = recording();
        if (c.twoReferences)
            for (size_t i = 0; i < config.channelList.size(); i += 2)
                config.channelList[i].negLabel = QStringLiteral("A1");
        config.samplesPerSecond = Rational::Rational<int>(c.rate, 1);
        const Rational::Rational<int> cycle = Ambrel::cycleOf(config.samplesPerSecond);
        VeltriICUCalcCore core(setupXml(c.withSeizureBurden, cycle), &config);
        core.secondsPerCycle = cycle;
        QSignalSpy acks(&core, &VeltriICUCalcCore::sig_SendAcknowledge);
        QSignalSpy errors(&core, &VeltriICUCalcCore::sig_SendError);
        QSignalSpy blocks(&core, &VeltriICUCalcCore::sig_storeParameterBlock);
        LogCapture log;
        core.slot_createProcessor();
        ASSERT_NE(core.processorHandle, nullptr);
        core.slot_configureProcessor();
        EXPECT_EQ(acks.count(), 0);
        EXPECT_EQ(blocks.count(), 0);
        QStringList texts;
        for (const auto &e : errors)
            texts << e[0].toString();
        EXPECT_EQ(texts, c.errors) << texts.join(QLatin1Char('\n')).toStdString();
        core.slot_exit();
    }
}

// A block without a processor (after a clean-up, before the next creation) is an error: it is
// neither counted nor acknowledged.
TEST(CalcCoreRunner, ABlockWithoutAProcessorIsAnError)
{
    registerICUResultMetaTypes();
    PluginXMLParserBase config = recording();
    config.samplesPerSecond = Rational::Rational<int>(1000, 3);
    VeltriICUCalcCore core(QString(), &config);
    QSignalSpy errors(&core, &VeltriICUCalcCore::sig_SendError);
    QSignalSpy acks(&core, &VeltriICUCalcCore::sig_SendAcknowledge);
    LogCapture log;
    core.slot_sendData(1000, 20, QByteArray(1000 * 20 * 4, '\0'));
    EXPECT_EQ(acks.count(), 0);
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(errors[0][0].toString(),
              QStringLiteral("VeltriICUCalcCore::slot_sendData : no processor; the block is not processed."));
    EXPECT_EQ(core.processedSeconds, 0.0f);
    EXPECT_EQ(core.referenceTime, boost::posix_time::time_from_string("2024-03-01 08:00:00"));
}

TEST(CalcCoreRunner, ParameterBlocksAndSkipCounts)
{
    VeltriICUCalcCore core;
    LogCapture log;
    QSignalSpy errors(&core, &VeltriICUCalcCore::sig_SendError);
    double delay = 7, length = 9;
    QString labels = QStringLiteral("old,");
    QString block = QStringLiteral("<P><a><maxSegmentDelay Value=\"30.5\"/></a><maxSegmentLength/><Electrode Label=\"Fp1\"/>"
                                   "<Electrode/><Electrode Label=\"F3\"/><Electrode Label=\"C3\"/></P>");
    EXPECT_EQ(core.parseParamBlock(block, delay, length, labels), 0);
    EXPECT_EQ(delay, 30.5);
    EXPECT_EQ(length, 9.0);
    EXPECT_EQ(labels, QStringLiteral("old,Fp1,F3,C3,"));
    QString broken = QStringLiteral("<P><maxSegmentDelay Value=\"x\"/><Electrode Label=\"O1\"/><");
    EXPECT_EQ(core.parseParamBlock(broken, delay, length, labels), -1);
    EXPECT_EQ(delay, 0.0);
    EXPECT_EQ(labels, QStringLiteral("old,Fp1,F3,C3,O1,"));
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(errors[0][0].toString(), QStringLiteral("VeltriICUCalcCore::parseParamBlock => error parsing ParamBlock."));

    struct Case
    {
        int delayNum, delayDen, rateNum, rateDen, cycleNum, cycleDen;
        bool ok;
        int count;
    };
    const Case cases[] = {{30, 1, 1, 1, 1, 2, true, 60}, {0, 1, 1, 1, 1, 2, true, 0},   {7, 2, 2, 1, 1, 1, true, 1},
                          {-3, 1, 1, 1, 1, 1, true, -3}, {30, 1, 0, 1, 1, 2, false, -9}, {30, 1, 1, 1, 0, 1, false, -9}};
    for (const Case &c : cases) {
        s_OutputConfig config;
        config.effectiveDelay = Rational::Rational<int>(c.delayNum, c.delayDen);
        config.samplesPerSecond = Rational::Rational<int>(c.rateNum, c.rateDen);
        core.secondsPerCycle = Rational::Rational<int>(c.cycleNum, c.cycleDen);
        int count = -9;
        EXPECT_EQ(core.skipCount(config, count), c.ok) << c.delayNum << "/" << c.rateNum;
        EXPECT_EQ(count, c.count);
    }
}

// A run resumed after a day of recording starts its processed seconds at the offset to the
// microsecond: taken in 24 bits, 86400.512 s began as 86400.515625 s, the processed end stored
// at the restart and every one after it milliseconds past the data processed.
TEST(CalcCoreStartOffset, AnOffsetAfterADayIsKeptToTheMicrosecond)
{
    const double offsets[] = {86400.512, 172801.003, 3600.5};
    for (const double offset : offsets) {
        SCOPED_TRACE(offset);
        PluginXMLParserBase config = recording();
        config.samplesPerSecond = Rational::Rational<int>(256, 1);
        VeltriICUCalcCore core(QString(), &config);
        core.outConfAEEG.samplesPerSecond = Rational::Rational<int>(1, 1);
        core.outConfHR.samplesPerSecond = Rational::Rational<int>(1, 1);
        core.outConfSeizuresICU.samplesPerSecond = Rational::Rational<int>(1, 4);
        QSignalSpy ends(&core, &VeltriICUCalcCore::sig_updateActProcEnd);
        core.setStartOffset(offset);
        EXPECT_NEAR(core.processedSeconds, offset, 1e-6);
        ASSERT_EQ(ends.count(), 1);
        EXPECT_NEAR(ends.at(0).at(0).toDouble(), offset, 1e-6);
    }
}

// A restart at an offset: the time indices of the three value streams from the offset and the
// output rates (expected values from python3 fractions with numpy float32, the aEEG's kept even),
// then the processed end and the deletion; before the rates are known only 0 applies.
TEST(CalcCoreStartOffset, TimeIndicesProcessedEndAndDeletion)
{
    registerICUResultMetaTypes();
    struct Case
    {
        Rational::Rational<int> fs, aeeg, hr, seizure;
        float seconds;
        int aeegIdx, hrIdx, seizureIdx;
    };
    using R = Rational::Rational<int>;
    const Case cases[] = {
        {R(256, 1), R(1, 1), R(1, 1), R(1, 4), 3601.7f, 7202, 3601, 900},
        {R(255, 1), R(1, 1), R(2, 1), R(1, 4), 1.6f, 2, 3, 0},
        {R(1000, 3), R(3, 2), R(2, 1), R(1, 2), 7.9f, 22, 15, 3},
        {R(256, 1), R(1, 1), R(2, 1), R(1, 4), 0.0005f, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.seconds);
        PluginXMLParserBase config = recording();
        config.samplesPerSecond = c.fs;
        config.recordingBeginTime = QStringLiteral("2024-03-01 09:30:00");
        VeltriICUCalcCore core(QString(), &config);
        core.outConfAEEG.samplesPerSecond = c.aeeg;
        core.outConfHR.samplesPerSecond = c.hr;
        core.outConfSeizuresICU.samplesPerSecond = c.seizure;
        core.aeegTimeIdx = core.hrTimeIdx = core.seizureTsTimeIdx = 99;
        core.seizureIdMap[4] = 7;
        QSignalSpy ends(&core, &VeltriICUCalcCore::sig_updateActProcEnd);
        QSignalSpy deletions(&core, &VeltriICUCalcCore::sig_deleteResults);
        core.setStartOffset(c.seconds);
        EXPECT_EQ(core.aeegTimeIdx, c.aeegIdx);
        EXPECT_EQ(core.hrTimeIdx, c.hrIdx);
        EXPECT_EQ(core.seizureTsTimeIdx, c.seizureIdx);
        EXPECT_FLOAT_EQ(core.processedSeconds, c.seconds);
        ASSERT_EQ(ends.count(), 1);
        EXPECT_FLOAT_EQ(ends[0][0].toFloat(), c.seconds);
        EXPECT_EQ(deletions.count(), 1);
        EXPECT_EQ(core.referenceTime, boost::posix_time::time_from_string("2024-03-01 09:30:00"));
        EXPECT_EQ(core.seizureIdMap.size(), 1u);
    }

    // Rates not known yet: an offset is refused with a text and changes nothing; 0 applies.
    const PluginXMLParserBase config = recording();
    VeltriICUCalcCore core(QString(), &config);
    QSignalSpy errors(&core, &VeltriICUCalcCore::sig_SendError);
    QSignalSpy deletions(&core, &VeltriICUCalcCore::sig_deleteResults);
    core.aeegTimeIdx = 10;
    core.setStartOffset(30.0f);
    EXPECT_EQ(errors.count(), 1);
    EXPECT_EQ(deletions.count(), 0);
    EXPECT_EQ(core.aeegTimeIdx, 10);
    core.setStartOffset(0.0f);
    EXPECT_EQ(core.aeegTimeIdx, 0);
    EXPECT_EQ(deletions.count(), 1);
}
