// The calculation core on the real pipeline runner, with the runner's pass-through module as the
// source stage (six input channels read as two sources' three components) and as the montage:
// created, configured and acknowledged, then fed block by block; the results are the marker's
// rows of the input, their magnitudes computed from the samples sent. Then the installation's
// algorithm files: the spike pipeline's filters and delays, the seizure file as the reader sees it.
#include "Algorithm.h"
#include "Helvic.h"
#include "Mavrel.h"
#include "QuorvexTest.h"
#include "TamrixCalcCore.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QSignalSpy>
#include <QXmlStreamReader>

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

namespace {

// The delay of an output configuration, as "num/den".
QString delayOf(const char *text)
{
    QXmlStreamReader reader(QByteArray(text ? text : ""));
    while (!reader.atEnd() && !reader.hasError())
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == QLatin1String("EffectiveDelay"))
            return reader.attributes().value(QLatin1String("num")) + QLatin1Char('/') +
                   reader.attributes().value(QLatin1String("den"));
    return QString();
}

}  // namespace

// The installation's spike pipeline at several rates, with its referential filter read as an
// output besides Output_SL and Output_Montage: an impulse on Fp1 comes out of the referential
// filter as scipy's firwin band-pass of the length the montage filter's transition needs, and
// out of the derivation Fp1-F3 as the same response at the same samples; Output_SL declares the
// delay of Output_Montage, so the plug-in's one offset cuts both streams alike.
TEST(TamrixCoreOnTheRunner, SpikeAlgorithmKeepsTheSourceAndMontageStreamsInStep)
{
    QDir::setCurrent(QStringLiteral(QUORVEX_APP_DIR));
    const QStringList labels = {"Fp1", "F3", "C3", "P3", "O1", "Fp2", "F4", "C4", "P4", "O2", "Fz", "Cz", "Pz"};
    for (const int rate : {256, 500}) {
        SCOPED_TRACE(rate);
        QString setup = Helvic::processorSetupXml(QStringLiteral("Spike"), Rational::Rational<int>(1, 4),
                                                  QStringLiteral(QUORVEX_APP_DIR "/Resources/"),
                                                  QStringLiteral(QUORVEX_APP_DIR "/Modules/"));
        setup.insert(setup.indexOf(QLatin1String("<ModulePath")),
                     QStringLiteral("<Output Name=\"Referential\" Type=\"TSuBM_FC\"><ModuleName>Filter</ModuleName>"
                                    "<ConnectorName>Output</ConnectorName></Output>"));
        void *processor = orvCreateOrvProcessor(setup.toUtf8().constData(), 0);
        ASSERT_NE(processor, nullptr);
        std::vector<QByteArray> pos, neg, types;
        std::vector<const char *> p, n, t;
        for (const QString &label : labels) {
            pos.push_back(label.toUtf8());
            neg.push_back("Avg");
            types.push_back("EEG");
        }
        for (size_t i = 0; i < labels.size(); ++i) {
            p.push_back(pos[i].constData());
            n.push_back(neg[i].constData());
            t.push_back(types[i].constData());
        }
        const int fs[2] = {rate, 1};
        ASSERT_GE(orvConfigureInput(processor, "Source", fs, int(labels.size()), p.data(), n.data(), t.data(), 0), 0);
        ASSERT_GE(orvSetStartTime(processor, "2020-01-01T10:00:00"), 0);
        ASSERT_GE(orvInit(processor), 0);
        const QString delay = delayOf(orvGetOutputConfig(processor, "Output_SL"));
        EXPECT_FALSE(delay.isEmpty());
        EXPECT_EQ(delay, delayOf(orvGetOutputConfig(processor, "Output_Montage")));
        EXPECT_EQ(delay, delayOf(orvGetOutputConfig(processor, "Referential")));

        // 3 s, the impulse 100 samples in, sent a cycle at a time.
        const int spc = rate / 4, total = 3 * rate, impulseAt = 100;
        std::vector<float> referential, derivation;
        for (int first = 0; first < total; first += spc) {
            std::vector<float> block(size_t(spc) * size_t(labels.size()), 0.0f);
            if (impulseAt >= first && impulseAt < first + spc)
                block[size_t(impulseAt - first)] = 1.0f;  // channel 0, Fp1
            ASSERT_GE(orvSend(processor, "Source", spc, int(labels.size()), block.data(), nullptr, 0), 0);
            float *data = nullptr, *second = nullptr;
            int rows = 0, columns = 0;
            ASSERT_EQ(orvGetOutputStream(processor, "Referential", &data, &second, &rows, &columns), 0);
            referential.insert(referential.end(), data, data + rows);
            ASSERT_EQ(orvGetOutputStream(processor, "Output_Montage", &data, &second, &rows, &columns), 0);
            derivation.insert(derivation.end(), data, data + rows);  // the first derivation: Fp1-F3
        }
        orvDestroyOrvProcessor(processor);

        QByteArray out, err;
        ASSERT_EQ(QuorvexTest::runProgram(QStringLiteral("/usr/bin/python3"),
                                          {QStringLiteral(QUORVEX_SOURCE_DIR
                                                          "/tests/ORVPluginSystem/Tamrix/Helvic/firwin_reference.py"),
                                           QString::number(rate), "1", "45", "2"},
                                          QByteArray(), &out, &err),
                  0)
            << err.toStdString();
        const QList<QByteArray> h = out.trimmed().split(' ');
        ASSERT_LT(impulseAt + h.size(), int(referential.size()));
        for (int i = 0; i < int(referential.size()); ++i) {
            const int j = i - impulseAt;
            const double expected = j >= 0 && j < h.size() ? h[j].toDouble() : 0.0;
            ASSERT_NEAR(referential[size_t(i)], expected, 1e-5) << "sample " << i;
            ASSERT_NEAR(derivation[size_t(i)], expected, 1e-5) << "sample " << i;
        }
    }
}

// The installation's seizure algorithm file, deciphered and read by the algorithm-file reader as
// the window's time-frequency plot reads it: the phase and wave module "PWA" of the library
// Vandrel with its period grid in whole numbers, and the source stage on its complex fundamental.
TEST(TamrixAlgorithmFiles, SeizureFileNamesThePeriodGridOfThePhaseAndWaveModule)
{
    // The reader finds its schema in the Resources folder of the application folder or the
    // current one.
    QDir::setCurrent(QStringLiteral(QUORVEX_APP_DIR));
    Algorithm algorithm;
    ASSERT_EQ(algorithm.readFromXMLfile(QStringLiteral(QUORVEX_APP_DIR "/Resources/algorithm_plugin_Seizure.enc")), 0);
    ASSERT_EQ(algorithm.modules.size(), 2u);
    const struct_algmodule &pwa = algorithm.modules[0];
    EXPECT_EQ(pwa.name, QStringLiteral("PWA"));
    EXPECT_EQ(pwa.library, QStringLiteral("Vandrel"));
    EXPECT_EQ(pwa.params.at(QStringLiteral("PerPerWin")), QStringLiteral("16"));
    EXPECT_EQ(pwa.params.at(QStringLiteral("nTauPerOkt")), QStringLiteral("1"));
    EXPECT_EQ(pwa.params.at(QStringLiteral("FreqLimits")), QStringLiteral("2,32"));
    const struct_algmodule &sl = algorithm.modules[1];
    EXPECT_EQ(sl.library, QStringLiteral("Rastel"));
    EXPECT_EQ(sl.connections.at(QStringLiteral("Input")).source, QStringLiteral("PWCdom_real"));
    EXPECT_EQ(sl.dynamicInputs.at(QStringLiteral("Input_imag")).source, QStringLiteral("PWCdom_imag"));
}
