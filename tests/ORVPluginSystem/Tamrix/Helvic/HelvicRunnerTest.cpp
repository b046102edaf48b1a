// The calculation core on the real pipeline runner, with the runner's pass-through module as the
// source stage (six input channels read as two sources' three components) and as the montage:
// created, configured and acknowledged, then fed block by block; the results are the marker's
// rows of the input, their magnitudes computed from the samples sent.
#include "Helvic.h"
#include "TamrixCalcCore.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <cmath>
#include <cstring>

namespace {

QString standInSetup()
{
    QString xml = Helvic::processorSetupXml(QStringLiteral("Spike"), Rational::Rational<int>(1, 4),
                                            QStringLiteral(QUORVEX_APP_DIR "/Resources/"),
                                            QStringLiteral(QUORVEX_APP_DIR "/Modules/"));
    const int from = xml.indexOf(QLatin1String("<AlgorithmDefinition"));
    const int to = xml.indexOf(QLatin1String("</AlgorithmDefinition>")) + int(strlen("</AlgorithmDefinition>"));
    return xml.replace(from, to - from,
                       QStringLiteral("<AlgorithmDefinition Inline=\"true\"><Algorithm>"
                                      "<Module name=\"SL\" library=\"PassThrough\">"
                                      "<Connect module=\"Engine\" source=\"Source\" destination=\"Input\"/></Module>"
                                      "<Module name=\"FilterBipolar\" library=\"PassThrough\">"
                                      "<Connect module=\"Engine\" source=\"Source\" destination=\"Input\"/></Module>"
                                      "</Algorithm></AlgorithmDefinition>"));
}

float sample(int channel, int i)
{
    return float(std::sin(0.01 * i * (channel + 1)) * (channel + 2));
}

}  // namespace

TEST(TamrixCoreOnTheRunner, SpikeRunReportsTheMarkersRows)
{
    PluginXMLParserBase config;
    config.calculationMode = QStringLiteral("spike");
    config.samplesPerSecond = Rational::Rational<int>(256, 1);
    config.recordingBeginTime = QStringLiteral("2020-01-01T10:00:00.000");
    config.recordingEndTime = QStringLiteral("2020-01-01T10:00:10.000");
    for (const char *label : {"Fp1", "F3", "C3", "P3", "O1", "T3"})
        config.channelList.push_back({QLatin1String(label), QStringLiteral("Avg"), QStringLiteral("EEG")});
    qRegisterMetaType<ublas_matrix_fc>("ublas_matrix_fc");

    TamrixCalcCore core(standInSetup(), &config);
    QSignalSpy started(&core, &TamrixCalcCore::sig_processorStarted);
    QSignalSpy acks(&core, &TamrixCalcCore::sig_SendAcknowledge);
    QSignalSpy errors(&core, &TamrixCalcCore::sig_SendError);
    QSignalSpy offsets(&core, &TamrixCalcCore::sig_sendDataOffsetEEGPlot);
    QSignalSpy results(&core, &TamrixCalcCore::sig_sendDataUpdateForUI);
    QSignalSpy eeg(&core, &TamrixCalcCore::sig_sendEEGDataForUI);
    core.slot_createProcessor();
    ASSERT_EQ(started.count(), 1);
    core.slot_configureProcessor();
    ASSERT_EQ(errors.count(), 0) << errors.at(0).at(0).toString().toStdString();
    ASSERT_EQ(acks.count(), 1);
    EXPECT_EQ(acks.at(0).at(0).toString(), QStringLiteral("pluginSpecificMessage"));
    ASSERT_EQ(offsets.count(), 1);
    EXPECT_EQ(offsets.at(0).at(0).toInt(), 0);

    // 10 s in blocks of 96 samples (one and a half cycles).
    const int block = 96;
    for (int first = 0; first < 2560; first += block) {
        QByteArray bytes(block * 6 * 4, Qt::Uninitialized);
        float *v = reinterpret_cast<float *>(bytes.data());
        for (int c = 0; c < 6; ++c)
            for (int i = 0; i < block; ++i)
                v[c * block + i] = sample(c, first + i);
        core.slot_sendData(block, 6, bytes);
    }
    ASSERT_EQ(errors.count(), 0) << errors.at(0).at(0).toString().toStdString();
    EXPECT_EQ(acks.count(), 1 + (2560 + block - 1) / block);

    // The marker: 3 s in, 4 s long.
    int row = 3 * 256;
    for (const QList<QVariant> &r : results) {
        const QByteArray bytes = r.at(0).toByteArray();
        qint16 n, s;
        std::memcpy(&n, bytes.constData(), 2);
        std::memcpy(&s, bytes.constData() + 2, 2);
        ASSERT_EQ(s, 2);
        ASSERT_EQ(bytes.size(), 4 + 8 * n);
        for (int t = 0; t < n; ++t, ++row)
            for (int src = 0; src < 2; ++src) {
                double sum = 0.0;
                for (int k = 0; k < 3; ++k)
                    sum += std::pow(double(sample(3 * src + k, row)), 2);
                float m;
                std::memcpy(&m, bytes.constData() + 4 + 4 * (2 * t + src), 4);
                ASSERT_NEAR(m, std::sqrt(sum), 1e-5) << "row " << row << " source " << src;
            }
    }
    EXPECT_EQ(row, 7 * 256);
    int eegRows = 0;
    for (const QList<QVariant> &e : eeg) {
        EXPECT_EQ(e.at(0).toInt(), 6);
        eegRows += e.at(1).toInt();
    }
    EXPECT_EQ(eegRows, 4 * 256);
    core.slot_exit();
    EXPECT_EQ(core.processor, nullptr);
}
