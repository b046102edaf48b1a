#pragma once
// A spike run on each engine for the review's tests: session 17 of patient 3, the run row and
// parameter block of the plug-in (electrodes L1-L4, R1-R4, 256 Hz, factor 10) and spikes written
// by the plug-in's own result storage.
#include "CindorDatabase.h"
#include "KalvoResults.h"
#include "ParamBlock.h"
#include "PluginDBManager.h"

#include "QuorvexTest.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <random>

namespace SpikeReviewTest {

const QStringList kLabels{"L1", "L2", "L3", "L4", "R1", "R2", "R3", "R4"};
constexpr float kFactor = 10.0f;
constexpr int kSamples = 128;

class SpikeRunTest : public CindorTest::EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        if (!ready())
            return;
        QDir::setCurrent(QStringLiteral(QUORVEX_APP_DIR));
        db.exec(QStringLiteral("INSERT INTO patients (patientID) VALUES (3)"));
        db.exec(QStringLiteral("INSERT INTO sessions (sessionID, patientID) VALUES (17, 3)"));
        ASSERT_TRUE(manager.connectToDB(db.args(), 44));
        boost::posix_time::ptime begin, end;
        ProcessedRangeMap ranges;
        bool created = false, calculating = false;
        int rangeID = -1;
        QString version;
        ASSERT_TRUE(manager.initSession(QStringLiteral("17"), QStringLiteral("Gorvane"),
                                        QStringLiteral("2026-03-01T12:00:00"), QString(), begin, end, ranges, created,
                                        calculating, runID, rangeID, version));
        s_ParamBlockType1 block;
        block.samplesPerSecond = 256.0;
        block.EEGMultiFactor = kFactor;
        for (const QString &l : kLabels)
            block.electrodes.push_back(l);
        QByteArray xml;
        param2xml(block, xml);
        ASSERT_TRUE(manager.storeParameterBlock(QString::fromUtf8(xml), runID));
    }

    // Stores `count` spikes of `label` beginning at `first` s, 1 s apart and 0.3 s long, with
    // random snippets (and `extraBytes` more); their bytes are appended to `stored`.
    void storeSpikes(const QString &label, int count, float first, QByteArray *stored = nullptr, int extraBytes = 0,
                     const QString &type = QStringLiteral("singleSpike"))
    {
        std::vector<s_KalvoResultMarker> results;
        for (int i = 0; i < count; ++i) {
            s_KalvoResultMarker r;
            r.spikeType = type;
            r.clusterLabel = label;
            r.clusterIdx = 1;
            r.beginSeconds = first + float(i);
            r.endSeconds = r.beginSeconds + 0.3f;
            const auto t = boost::posix_time::time_from_string("2026-03-01 12:00:00") +
                           boost::posix_time::milliseconds(qint64(double(r.beginSeconds) * 1000));
            r.beginTimeText = KalvoResultConverter::resultTimeText(t);
            r.endTimeText = KalvoResultConverter::resultTimeText(t + boost::posix_time::milliseconds(300));
            std::uniform_int_distribution<int> amplitude(-3000, 3000);
            for (int v = 0; v < kLabels.size() * kSamples; ++v) {
                const quint16 sample = quint16(qint16(amplitude(random)));
                r.rawEEG.append(char(sample & 0xff)).append(char(sample >> 8));
            }
            r.rawEEG.append(QByteArray(extraBytes, '\x01'));
            if (stored)
                stored->append(r.rawEEG);
            results.push_back(r);
        }
        ASSERT_TRUE(manager.storeResult(results, runID)) << manager.m_lastError.toStdString();
    }
    // `clusters` clusters of random electrodes of `electrodes`, each with 1 to `maxSpikes` spikes
    // 1 s apart; the review range runs from `begin` s to `beforeEnd` s before the last cluster's
    // end. numpy's texts of the range's single spikes (total, left, right, midline) in `expected`.
    void storeRandomClusters(const QStringList &electrodes, int clusters, int maxSpikes, float begin,
                             float beforeEnd, float &end, QStringList &expected)
    {
        QJsonArray labels, begins, ends;
        float next = 1.0f;
        std::uniform_int_distribution<int> pick(0, electrodes.size() - 1), size(1, maxSpikes);
        for (int cluster = 0; cluster < clusters; ++cluster) {
            const QString label = electrodes[pick(random)];
            const int count = size(random);
            storeSpikes(label, count, next);
            for (int i = 0; i < count; ++i) {
                labels.append(label);
                begins.append(double(next + float(i)));
                ends.append(double(next + float(i) + 0.3f));
            }
            next += float(count) + 0.5f;
        }
        end = next - beforeEnd;
        const QString file = QuorvexTest::newScratchDir(QStringLiteral("statistics")) + QStringLiteral("/spikes.json");
        QuorvexTest::writeFile(file, QJsonDocument(QJsonObject{{"labels", labels},
                                                               {"begins", begins},
                                                               {"ends", ends},
                                                               {"range", QJsonArray{double(begin), double(end)}}})
                                         .toJson());
        QByteArray out, err;
        ASSERT_EQ(QuorvexTest::runProgram(
                      QStringLiteral("/usr/bin/python3"),
                      {QStringLiteral(QUORVEX_SOURCE_DIR "/tests/fixtures/spike_statistics_reference.py"), file},
                      QByteArray(), &out, &err),
                  0)
            << err.toStdString();
        expected = QString::fromUtf8(out).trimmed().split(QLatin1Char('\n'));
        ASSERT_EQ(expected.size(), 4);
    }
    int clusterID(const QString &label)
    {
        return db.rows(QStringLiteral("SELECT clusterID FROM KalvoClusters WHERE clusterLabel = ") + db.literal(label))
            .value(0)
            .toInt();
    }

    PluginDBManager manager;
    int runID = -1;
    std::mt19937 random{4404};
};

}  // namespace SpikeReviewTest
