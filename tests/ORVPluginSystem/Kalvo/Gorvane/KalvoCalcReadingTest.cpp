// The spike plug-in controller reading its session's recording itself, in the test process on
// the real runner and an embedded Firebird run, with the recording data provider played by the
// test: it sees every request of the plug-in's loader and answers it when it chooses. Also the
// controller's initial configuration with its review window.
#include "CindorDatabase.h"
#include "KalvoCalc.h"
#include "KalvoCalcCore.h"
#include "KalvoResults.h"
#include "KalvoWindow.h"
#include "PluginEEGLoader.h"
#include "PluginTestSupport.h"
#include "QuorvexTest.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <functional>
#include <memory>
#include <random>
#include <utility>

namespace {

using boost::posix_time::ptime;
using boost::posix_time::seconds;

const QStringList kElectrodes{"Fp1", "Fp2", "F7", "F3", "Fz", "F4", "F8", "T7", "C3", "Cz",
                              "C4",  "T8",  "P7", "P3", "Pz", "P4", "P8", "O1", "O2"};
const ptime kRecordingBegin = boost::posix_time::time_from_string("2020-01-01 00:00:01");
const ptime kRecordingEnd = kRecordingBegin + boost::posix_time::minutes(10);

QString timeText(const ptime &t)
{
    return PluginEEGLoader::timeText(t);
}

// The plug-in as the program makes it, its records written to `output` instead of standard
// output.
class ReadingKalvo : public KalvoCalc
{
public:
    ReadingKalvo()
        : KalvoCalc({QStringLiteral("Gorvane"), QStringLiteral("5"), QStringLiteral("7")})
    {}
    bool start(const QString &output)
    {
        if (!init())
            return false;
        outputChannel.close();
        outputChannel.setFileName(output);
        return outputChannel.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }
    PluginEEGLoader *loader() const { return eegLoader; }
    void acknowledge(const QString &type) { slot_SendAcknowledge(type); }
    // The range the plug-in stores into now: its begin and end in seconds.
    std::pair<float, float> openRange() const
    {
        for (const auto &entry : processedRanges)
            if (entry.second.procRangeID == currentProcRangeID)
                return {entry.second.rangeBegin, entry.second.rangeEnd};
        return {-1.0f, -1.0f};
    }
};

bool waitUntil(const std::function<bool()> &done, int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > milliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

// Ends the plug-in as the exit record does and deletes it with its calculation thread and its
// window.
struct EndKalvo
{
    void operator()(ReadingKalvo *calc) const
    {
        const std::unique_ptr<KalvoWindow> window(calc->kalvoWindow);
        calc->slot_exitPlugin();
        KalvoCalcCore *core = calc->calcThread;
        if (core && waitUntil([core] { return core->isFinished(); }, 60000)) {
            calc->calcThread = nullptr;
            delete core;
        }
        delete calc;
    }
};

// 120 s of noise at 256 per second, the same for the same begin.
ublas_matrix_fc blockAt(const ptime &begin)
{
    ublas_matrix_fc block(120 * 256, size_t(kElectrodes.size()));
    std::mt19937 random(unsigned((begin - kRecordingBegin).total_seconds()) + 1u);
    std::normal_distribution<float> noise(0.0f, 25.0f);
    for (size_t c = 0; c < block.size2(); ++c)
        for (size_t i = 0; i < block.size1(); ++i)
            block(i, c) = noise(random);
    return block;
}

QByteArray bytesOf(const ublas_matrix_fc &block)
{
    return QByteArray(reinterpret_cast<const char *>(&block.data()[0]), int(block.size1() * block.size2() * 4));
}

// A spike as the calculation reports it, `at` seconds after the recording's begin.
s_KalvoResultMarker spikeAt(float at)
{
    s_KalvoResultMarker r;
    r.spikeType = QStringLiteral("singleSpike");
    r.clusterLabel = QStringLiteral("Fp1");
    r.beginSeconds = at;
    r.endSeconds = at + 0.3f;
    const ptime t = kRecordingBegin + boost::posix_time::microseconds(qint64(double(at) * 1e6));
    r.beginTimeText = KalvoResultConverter::resultTimeText(t);
    r.endTimeText = KalvoResultConverter::resultTimeText(t + boost::posix_time::milliseconds(300));
    r.rawEEG = QByteArray(128 * 2, '\1');
    return r;
}

QString rangeMessage(const ptime &from, const ptime &to)
{
    return PluginTestSupport::message(QStringLiteral("KalvoAnalysisTimeRangeConfig"),
                                      QStringLiteral("<BeginTime>%1</BeginTime><EndTime>%2</EndTime>")
                                          .arg(timeText(from), timeText(to)));
}

enum class LateBlock
{
    AtTheProvider,     // its request not answered yet
    WithTheCalculation,  // handed on, its results and acknowledgement not back yet
    RefusedByTheCalculation  // handed on and refused (reported): no acknowledgement ever comes
};

// The patient and session 17 that the runs of these tests belong to.
bool addSession(CindorTest::CindorDatabase &db)
{
    return db.exec(QStringLiteral("INSERT INTO patients (patientID) VALUES (3)")) &&
           db.exec(QStringLiteral("INSERT INTO sessions (sessionID, patientID) VALUES (17, 3)"));
}

// The configuration of a run of session 17 over the whole recording, stored in `db`, with the
// review window on or off.
PluginTestSupport::InitialConfig runConfig(const CindorTest::CindorDatabase &db, const QString &gui)
{
    PluginTestSupport::InitialConfig config;
    config.pluginType = QStringLiteral("Kalvo");
    config.sessionID = QStringLiteral("17");
    config.storageLocation = db.args().hostOrFolder;
    config.databaseName = db.args().databaseName;
    config.port = config.user = QStringLiteral("");
    config.guiEnabled = gui;
    config.beginTime = timeText(kRecordingBegin);
    config.endTime = timeText(kRecordingEnd);
    return config;
}

// The recording's electrodes as the configuration's channel list.
QString electrodeChannels()
{
    QString channels;
    for (const QString &e : kElectrodes)
        channels += QStringLiteral("<Channel posLabel=\"%1\" negLabel=\"\" channelType=\"EEG\"/>").arg(e);
    return channels;
}

// A calculating run of session 17: the plug-in works in the application folder, where it finds
// the spike network, on a fresh embedded Firebird database holding the session. Skipped where the
// network is not built.
class CalculatingRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!QFileInfo::exists(QStringLiteral(QUORVEX_APP_DIR "/Resources/fyrel.dat")))
            GTEST_SKIP() << "the spike network is not built";
        QDir::setCurrent(QStringLiteral(QUORVEX_APP_DIR));
        QString error;
        ASSERT_TRUE(db.create(CindorTest::Engine::Firebird, error)) << error.toStdString();
        ASSERT_TRUE(addSession(db));
    }
    // The run's configuration over the whole recording and its electrodes.
    PluginTestSupport::InitialConfig calculationConfig(const QString &gui) const
    {
        PluginTestSupport::InitialConfig config = runConfig(db, gui);
        config.channels = electrodeChannels();
        return config;
    }

    CindorTest::CindorDatabase db;
};

class KalvoCalcOwnReading : public CalculatingRun, public ::testing::WithParamInterface<LateBlock>
{
};

class KalvoCalcWithWindow : public CalculatingRun
{
};

}  // namespace

// While the plug-in reads a 10-minute recording in blocks of 120 s, a second analysis range (from
// minute 5) arrives with the second block under way, and that block takes longer than the 60 s
// the plug-in waits for it. When it comes back after all, it belongs to the first range: it is not
// analysed as the new range's block, its progress does not count for the new range, and its
// acknowledgement fetches nothing, and the spikes the calculation found in it are not stored (the
// new range's deletion has already passed: a range over that block would hold them besides its own
// finding them again). A block the calculation refused (its error reported) is no
// longer under way: no acknowledgement of it is awaited, so the new range's first one is not taken
// for it. The new range is read from its begin, one block after the other, and holds the seconds
// of its own blocks, and only those.
TEST_P(KalvoCalcOwnReading, ABlockComingBackAfterTheWaitForItIsNotTakenForTheNewRange)
{
    const QString dir = QuorvexTest::newScratchDir(QStringLiteral("own-reading"));
    const QString recording = dir + QStringLiteral("/recording.bsf");
    ASSERT_TRUE(QuorvexTest::writeFile(recording, "played by the test"));
    ASSERT_TRUE(db.exec(QStringLiteral("INSERT INTO fileassociations (fileassocid, sessionid, filepath, startTime, "
                                       "modality) VALUES (5, 17, ") +
                        db.literal(recording) + QStringLiteral(", '2020-01-01 00:00:01', 'EEG')")));
    PluginTestSupport::InitialConfig config = calculationConfig(QStringLiteral("off"));
    config.eegFromOutside = QStringLiteral("off");

    const QString recordsFile = dir + QStringLiteral("/records");
    std::vector<s_viewerparams> requests;
    const std::unique_ptr<ReadingKalvo, EndKalvo> calc(new ReadingKalvo);
    ASSERT_TRUE(calc->start(recordsFile));
    PluginEEGLoader *loader = calc->loader();
    // The test is the provider.
    QObject::disconnect(loader, &PluginEEGLoader::sig_getData, nullptr, nullptr);
    QObject::connect(loader, &PluginEEGLoader::sig_getData,
                     [&requests](s_viewerparams params, quint64) { requests.push_back(params); });
    const auto answerHeader = [loader] {
        loader->slot_sendInitialData(ublas_matrix_fc(), Rational::Rational<int>(256, 1), s_channelSetup(), {},
                                     kRecordingBegin, kRecordingEnd, FileMontagesMap(), 0);
    };
    const auto answerBlock = [loader](const ptime &begin) {
        loader->slot_sendData(blockAt(begin), s_channelSetup(), {}, 0);
    };
    QSignalSpy handedOn(loader, &PluginEEGLoader::sig_dataToPlugin);

    calc->slot_pluginSpecificMessage(QStringLiteral("pluginConfig"), config.text());
    ASSERT_TRUE(waitUntil([&calc] { return calc->processorConfigured; }, 120000));
    KalvoCalcCore *core = calc->calcThread;
    int acknowledged = 0;
    QObject context;
    QObject::connect(core, &KalvoCalcCore::sig_SendAcknowledge, &context, [&acknowledged](const QString &type) {
        acknowledged += type == QLatin1String("sendData") ? 1 : 0;
    }, Qt::QueuedConnection);

    calc->slot_pluginSpecificMessage(QStringLiteral("pluginAnalysisTimeRangeConfig"),
                                     rangeMessage(kRecordingBegin, kRecordingEnd));
    ASSERT_EQ(requests.size(), 1u);
    ASSERT_FALSE(requests[0].isDataRequest);
    answerHeader();
    ASSERT_EQ(requests.size(), 2u);
    ASSERT_EQ(requests[1].beginTime, kRecordingBegin);
    answerBlock(kRecordingBegin);
    ASSERT_TRUE(waitUntil([&] { return requests.size() == 3; }, 60000));
    const ptime late = kRecordingBegin + seconds(120);
    ASSERT_EQ(requests[2].beginTime, late);
    const float firstRangeProcessed = calc->lastDataAlreadyProcessed;
    ASSERT_GT(firstRangeProcessed, 0.0f);
    const auto toCore = [&] {
        return QObject::connect(loader, &PluginEEGLoader::sig_dataToPlugin, core, &KalvoCalcCore::slot_sendData,
                                Qt::QueuedConnection);
    };
    if (GetParam() == LateBlock::WithTheCalculation) {
        // The block is handed on, and the calculation takes its time with it.
        QObject::disconnect(loader, &PluginEEGLoader::sig_dataToPlugin, core, &KalvoCalcCore::slot_sendData);
        answerBlock(late);
    } else if (GetParam() == LateBlock::RefusedByTheCalculation) {
        // A block whose channels do not fit the configured ones.
        loader->slot_sendData(ublas_matrix_fc(120 * 256, size_t(kElectrodes.size() - 1)), s_channelSetup(), {}, 0);
        ASSERT_TRUE(waitUntil([&] { return QuorvexTest::readFile(recordsFile).contains("Error: "); }, 60000));
    }

    // The client's marker message of the late block's spikes.
    const QString lateMarkers = KalvoResultConverter::getResultXml({spikeAt(150.0f), spikeAt(200.0f)});
    ASSERT_TRUE(lateMarkers.contains(QLatin1String("Marker Id")));
    const ptime later = kRecordingBegin + seconds(300);
    const int handedOnBefore = handedOn.count(), acknowledgedBefore = acknowledged;
    calc->slot_pluginSpecificMessage(QStringLiteral("pluginAnalysisTimeRangeConfig"), rangeMessage(later, kRecordingEnd));
    ASSERT_EQ(requests.size(), 4u);
    ASSERT_FALSE(requests[3].isDataRequest);
    const std::pair<float, float> opened = calc->openRange();
    ASSERT_EQ(opened.first, 300.0f);
    // The late block comes back now, before the new range's header.
    if (GetParam() == LateBlock::AtTheProvider) {
        answerBlock(late);
    } else if (GetParam() == LateBlock::WithTheCalculation) {
        // What the calculation reports after the block.
        calc->slot_storeMarkerInDatabase({spikeAt(150.0f), spikeAt(200.0f)});
        calc->slot_sendSpikeMarkers(lateMarkers);
        calc->slot_updateActProcEnd(firstRangeProcessed + 120.0f);
        calc->acknowledge(QStringLiteral("sendData"));
        toCore();
    }
    // Nothing of the new range is read yet: the range stays as it was opened.
    EXPECT_EQ(calc->openRange(), opened);
    answerHeader();
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_TRUE(requests[4].isDataRequest);
    EXPECT_EQ(requests[4].beginTime, later);
    answerBlock(later);
    // Every block handed on since is analysed and acknowledged.
    ASSERT_TRUE(waitUntil(
        [&] { return acknowledged - acknowledgedBefore >= handedOn.count() - handedOnBefore && requests.size() >= 6; },
        120000));
    waitUntil([] { return false; }, 500);

    QStringList blocks;
    for (int i = handedOnBefore; i < handedOn.count(); ++i)
        blocks << (handedOn[i][2].toByteArray() == bytesOf(blockAt(late))    ? QStringLiteral("late")
                   : handedOn[i][2].toByteArray() == bytesOf(blockAt(later)) ? QStringLiteral("later")
                                                                              : QStringLiteral("other"));
    EXPECT_EQ(blocks, QStringList{QStringLiteral("later")});
    // One request at a time, each where the one before ended.
    EXPECT_EQ(requests.size(), 6u);
    EXPECT_EQ(requests[5].beginTime, later + seconds(120));
    // The range open now holds at most its one block, stored so too.
    EXPECT_EQ(calc->openRange().first, 300.0f);
    EXPECT_GT(calc->openRange().second, 300.0f);
    EXPECT_LE(calc->openRange().second, 420.0f);
    EXPECT_EQ(db.rows(QStringLiteral("SELECT COUNT(*) FROM ProcessedRanges WHERE rangeEnd > 420.5")),
              QStringList{QStringLiteral("0")});
    // Nothing of the late block is stored.
    EXPECT_EQ(db.rows(QStringLiteral("SELECT COUNT(*) FROM KalvoMarkers WHERE beginTime >= 120 AND beginTime < 240")),
              QStringList{QStringLiteral("0")});
    EXPECT_EQ(db.rows(QStringLiteral("SELECT COUNT(*) FROM markers WHERE beginTime >= ") + db.literal(timeText(late)) +
                      QStringLiteral(" AND beginTime < ") + db.literal(timeText(late + seconds(120)))),
              QStringList{QStringLiteral("0")});
    const QByteArray records = QuorvexTest::readFile(recordsFile);
    EXPECT_EQ(records.count("Error: "), GetParam() == LateBlock::RefusedByTheCalculation ? 1 : 0) << records.toStdString();
    // Nor sent to the client; with no replaced block under way the same message goes out.
    EXPECT_FALSE(records.contains(lateMarkers.toUtf8())) << records.toStdString();
    calc->slot_sendSpikeMarkers(lateMarkers);
    EXPECT_TRUE(QuorvexTest::readFile(recordsFile).contains(lateMarkers.toUtf8()));
}

INSTANTIATE_TEST_SUITE_P(Where, KalvoCalcOwnReading,
                         ::testing::Values(LateBlock::AtTheProvider, LateBlock::WithTheCalculation,
                                           LateBlock::RefusedByTheCalculation),
                         [](const ::testing::TestParamInfo<LateBlock> &info) {
                             return std::string(info.param == LateBlock::AtTheProvider        ? "AtTheProvider"
                                                : info.param == LateBlock::WithTheCalculation ? "WithTheCalculation"
                                                                                              : "RefusedByTheCalculation");
                         });

// The initial configuration with the review window: the database refuses the run's row (a trigger
// on the inserts into SessionsWorkedUp), the configuration is refused and the window is told the
// database is lost. Once the database takes the row, the client's retry sets the run up, and the
// window no longer counts the database as lost (it would refuse the review's requests).
TEST_F(KalvoCalcWithWindow, ARetriedInitialConfigurationSetsTheRunUpAndEndsTheWindowsLoss)
{
    ASSERT_TRUE(db.exec(QStringLiteral("CREATE EXCEPTION insert_refused 'insert refused'")));
    ASSERT_TRUE(db.exec(QStringLiteral("SET TERM ^ ;\nCREATE TRIGGER refuse_insert FOR SessionsWorkedUp BEFORE "
                                       "INSERT AS BEGIN EXCEPTION insert_refused; END^\nSET TERM ; ^")));
    PluginTestSupport::InitialConfig config = calculationConfig(QStringLiteral("on"));

    const QString dir = QuorvexTest::newScratchDir(QStringLiteral("window-state"));
    const std::unique_ptr<ReadingKalvo, EndKalvo> calc(new ReadingKalvo);
    ASSERT_TRUE(calc->start(dir + QStringLiteral("/records")));
    EXPECT_NE(calc->slot_pluginSpecificMessage(QStringLiteral("pluginConfig"), config.text()), 0);
    const KalvoWindow *window = calc->kalvoWindow;
    ASSERT_TRUE(window);
    EXPECT_TRUE(calc->databaseLost);
    EXPECT_TRUE(window->databaseLost);

    ASSERT_TRUE(db.exec(QStringLiteral("DROP TRIGGER refuse_insert")));
    ASSERT_EQ(calc->slot_pluginSpecificMessage(QStringLiteral("pluginConfig"), config.text()), 0)
        << QuorvexTest::readFile(dir + QStringLiteral("/records")).toStdString();
    EXPECT_EQ(db.rows(QStringLiteral("SELECT COUNT(*) FROM SessionsWorkedUp")), QStringList{QStringLiteral("1")});
    EXPECT_FALSE(calc->databaseLost);
    EXPECT_FALSE(window->databaseLost) << "the window still shows the database as lost";
}

namespace {

// Closes the window with the Escape key as the user does and answers "No" to a question it asks;
// whether it asked.
bool closeAnsweringNo(KalvoWindow *window)
{
    bool asked = false;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&asked, window] {
        for (QMessageBox *box : window->findChildren<QMessageBox *>())
            if (box->isVisible()) {
                asked = true;
                QTest::mouseClick(box->button(QMessageBox::No), Qt::LeftButton);
            }
    });
    answer.start(50);
    QTest::keyClick(window, Qt::Key_Escape);
    return asked;
}

// The message that starts this instance's calculation anew once the analysis was reported
// finished.
struct CalculationStart
{
    const char *what;
    QString type;
    QString xml;
};

void PrintTo(const CalculationStart &start, std::ostream *os)
{
    *os << start.what;
}

class KalvoCalcAfterFinished : public CalculatingRun, public ::testing::WithParamInterface<CalculationStart>
{
};

}  // namespace

// Once the viewer reports the analysis finished, closing the window ends the plug-in without a
// question. A range the viewer then has calculated again (its Recalculate, a range chosen from
// its menu) or a new begin time starts this instance's calculation anew: closing the window now
// aborts it, and the window asks first as during the first calculation, instead of ending the
// plug-in and its calculation at once. (One start per test program run: the end of a plug-in
// quits the application, whose windows then take no close any more.)
TEST_P(KalvoCalcAfterFinished, TheWindowAsksBeforeItsCloseAbortsTheNewCalculation)
{
    PluginTestSupport::InitialConfig config = calculationConfig(QStringLiteral("on"));

    const QString records = QuorvexTest::newScratchDir(QStringLiteral("window-finished")) + QStringLiteral("/records");
    const std::unique_ptr<ReadingKalvo, EndKalvo> calc(new ReadingKalvo);
    ASSERT_TRUE(calc->start(records));
    ASSERT_EQ(calc->slot_pluginSpecificMessage(QStringLiteral("pluginConfig"), config.text()), 0)
        << QuorvexTest::readFile(records).toStdString();
    KalvoWindow *window = calc->kalvoWindow;
    ASSERT_TRUE(window);
    ASSERT_TRUE(waitUntil([&] { return calc->processorConfigured && window->initDone; }, 120000));
    QSignalSpy exits(window, &KalvoWindow::sig_exitPluginKalvo);
    ASSERT_TRUE(closeAnsweringNo(window)) << "the first calculation was aborted without a question";

    ASSERT_EQ(calc->slot_pluginSpecificMessage(QStringLiteral("pluginIsFinished"),
                                               PluginTestSupport::message(QStringLiteral("KalvoIsFinished"),
                                                                          QStringLiteral("<isFinished>yes</isFinished>"))),
              0);
    ASSERT_TRUE(window->exitWithoutQuestions);

    const CalculationStart &start = GetParam();
    ASSERT_EQ(calc->slot_pluginSpecificMessage(start.type, start.xml), 0) << QuorvexTest::readFile(records).toStdString();
    EXPECT_TRUE(closeAnsweringNo(window)) << "the new calculation was aborted without a question";
    EXPECT_EQ(exits.count(), 0);
    EXPECT_FALSE(QuorvexTest::readFile(records).contains("Error")) << QuorvexTest::readFile(records).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Start, KalvoCalcAfterFinished,
    ::testing::Values(
        CalculationStart{"AnalysisRange", QStringLiteral("pluginAnalysisTimeRangeConfig"),
                         rangeMessage(kRecordingBegin, kRecordingEnd)},
        CalculationStart{"BeginTime", QStringLiteral("pluginBeginTimeConfig"),
                         PluginTestSupport::message(QStringLiteral("KalvoBeginTimeConfig"),
                                                    QStringLiteral("<BeginTime>%1</BeginTime>")
                                                        .arg(timeText(kRecordingBegin + seconds(20))))}),
    [](const ::testing::TestParamInfo<CalculationStart> &info) { return std::string(info.param.what); });

// A run stored by an older version of the plug-in is only reviewed: no calculation thread is
// made. A second initial configuration after the one that set the review up is refused as for a
// calculating run, instead of setting the review up twice (a second poll for new results, every
// connection doubled, the configuration acknowledged again).
TEST(KalvoCalcReviewOnly, ASecondInitialConfigurationIsRefused)
{
    QDir::setCurrent(QStringLiteral(QUORVEX_APP_DIR));
    CindorTest::CindorDatabase db;
    QString error;
    ASSERT_TRUE(db.create(CindorTest::Engine::Firebird, error)) << error.toStdString();
    ASSERT_TRUE(addSession(db));
    ASSERT_TRUE(db.exec(QStringLiteral("INSERT INTO SessionsWorkedUp (sessionIDString, pluginName, pluginInfoVersionID) "
                                       "VALUES ('17', 'Gorvane', '1.4.0')")));
    ASSERT_TRUE(db.exec(QStringLiteral("INSERT INTO ProcessedRanges (sessionWorkUpID, rangeBeginStr, rangeEndStr, "
                                       "rangeBegin, rangeEnd) SELECT sessionWorkUpID, ") +
                        db.literal(timeText(kRecordingBegin)) + QStringLiteral(", ") +
                        db.literal(timeText(kRecordingBegin + seconds(60))) +
                        QStringLiteral(", 0, 60 FROM SessionsWorkedUp")));
    PluginTestSupport::InitialConfig config = runConfig(db, QStringLiteral("off"));

    const QString records = QuorvexTest::newScratchDir(QStringLiteral("review-only")) + QStringLiteral("/records");
    const std::unique_ptr<ReadingKalvo, EndKalvo> calc(new ReadingKalvo);
    ASSERT_TRUE(calc->start(records));
    ASSERT_EQ(calc->slot_pluginSpecificMessage(QStringLiteral("pluginConfig"), config.text()), 0)
        << QuorvexTest::readFile(records).toStdString();
    ASSERT_TRUE(calc->reviewOnly);
    ASSERT_FALSE(calc->calcThread);
    const int timers = calc->findChildren<QTimer *>().size();
    const QByteArray first = QuorvexTest::readFile(records);

    EXPECT_NE(calc->slot_pluginSpecificMessage(QStringLiteral("pluginConfig"), config.text()), 0);
    const QByteArray second = QuorvexTest::readFile(records).mid(first.size());
    EXPECT_TRUE(second.contains("Plugin is already initialized.")) << second.toStdString();
    EXPECT_FALSE(second.contains("pluginSpecificMessageAck")) << second.toStdString();
    EXPECT_EQ(calc->findChildren<QTimer *>().size(), timers) << "a second poll for new results";
}

// A review-only run (stored by an older version) has no calculation whose processor could be
// awaited: a begin time or an analysis range from the client is answered at once, changing
// neither the stored ranges nor the review's poll for new results, instead of waiting a minute
// for a processor that is never made and then reporting its silence as an error.
TEST(KalvoCalcReviewOnly, TimeMessagesAreAnsweredAtOnceAndChangeNothing)
{
    QDir::setCurrent(QStringLiteral(QUORVEX_APP_DIR));
    const struct
    {
        const char *what;
        QString type;
        QString xml;
    } cases[] = {
        {"begin time", QStringLiteral("pluginBeginTimeConfig"),
         PluginTestSupport::message(QStringLiteral("KalvoBeginTimeConfig"),
                                    QStringLiteral("<BeginTime>%1</BeginTime>").arg(timeText(kRecordingBegin + seconds(20))))},
        {"analysis range", QStringLiteral("pluginAnalysisTimeRangeConfig"),
         rangeMessage(kRecordingBegin + seconds(20), kRecordingBegin + seconds(40))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        CindorTest::CindorDatabase db;
        QString error;
        ASSERT_TRUE(db.create(CindorTest::Engine::Firebird, error)) << error.toStdString();
        ASSERT_TRUE(addSession(db));
        ASSERT_TRUE(db.exec(QStringLiteral("INSERT INTO SessionsWorkedUp (sessionIDString, pluginName, "
                                           "pluginInfoVersionID) VALUES ('17', 'Gorvane', '1.4.0')")));
        ASSERT_TRUE(db.exec(QStringLiteral("INSERT INTO ProcessedRanges (sessionWorkUpID, rangeBeginStr, rangeEndStr, "
                                           "rangeBegin, rangeEnd) SELECT sessionWorkUpID, ") +
                            db.literal(timeText(kRecordingBegin)) + QStringLiteral(", ") +
                            db.literal(timeText(kRecordingBegin + seconds(60))) +
                            QStringLiteral(", 0, 60 FROM SessionsWorkedUp")));
        const QString ranges = QStringLiteral("SELECT rangeBeginStr, rangeEndStr FROM ProcessedRanges");
        const QStringList rangesBefore = db.rows(ranges);

        const QString records = QuorvexTest::newScratchDir(QStringLiteral("review-only")) + QStringLiteral("/records");
        const std::unique_ptr<ReadingKalvo, EndKalvo> calc(new ReadingKalvo);
        ASSERT_TRUE(calc->start(records));
        ASSERT_EQ(calc->slot_pluginSpecificMessage(QStringLiteral("pluginConfig"),
                                                   runConfig(db, QStringLiteral("off")).text()),
                  0)
            << QuorvexTest::readFile(records).toStdString();
        ASSERT_TRUE(calc->reviewOnly);
        ASSERT_TRUE(calc->newResultsTimer && calc->newResultsTimer->isActive());
        const QByteArray first = QuorvexTest::readFile(records);

        EXPECT_EQ(calc->slot_pluginSpecificMessage(c.type, c.xml), 0);
        const QByteArray answer = QuorvexTest::readFile(records).mid(first.size());
        EXPECT_TRUE(answer.contains("pluginSpecificMessageAck")) << answer.toStdString();
        EXPECT_FALSE(answer.contains("Error")) << answer.toStdString();
        EXPECT_TRUE(calc->newResultsTimer->isActive()) << "the review's poll for new results stopped";
        EXPECT_EQ(db.rows(ranges), rangesBefore);
    }
}

// Once the calculation thread has reported that its processor could not be made, no processor
// comes until another is asked for: a begin time or a block from the client is refused at once,
// before any queued call runs, instead of holding the messages behind it back for the minute the
// plug-in waits for a processor and only then being refused. The processor's creation fails here
// because the installation seen from the run's folder has no Modules folder.
TEST(KalvoCalcFailedProcessor, ABeginTimeOrABlockIsRefusedAtOnce)
{
    const struct
    {
        const char *what;
        bool block;  // otherwise a begin time
    } cases[] = {
        {"begin time", false},
        {"data block", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString dir = QuorvexTest::newScratchDir(QStringLiteral("failed-processor"));
        ASSERT_TRUE(QFile::link(QStringLiteral(QUORVEX_APP_DIR "/Resources"), dir + QStringLiteral("/Resources")));
        QDir::setCurrent(dir);
        CindorTest::CindorDatabase db;
        QString error;
        ASSERT_TRUE(db.create(CindorTest::Engine::Firebird, error)) << error.toStdString();
        ASSERT_TRUE(addSession(db));
        PluginTestSupport::InitialConfig config = runConfig(db, QStringLiteral("off"));
        config.eegFromOutside = QStringLiteral("on");

        const QString records = dir + QStringLiteral("/records");
        const std::unique_ptr<ReadingKalvo, EndKalvo> calc(new ReadingKalvo);
        ASSERT_TRUE(calc->start(records));
        ASSERT_EQ(calc->slot_pluginSpecificMessage(QStringLiteral("pluginConfig"), config.text()), 0)
            << QuorvexTest::readFile(records).toStdString();
        ASSERT_TRUE(waitUntil([&records] { return QuorvexTest::readFile(records).contains("creation of Mavrel failed"); },
                              60000))
            << QuorvexTest::readFile(records).toStdString();
        const QByteArray before = QuorvexTest::readFile(records);

        bool waitedOn = false;
        QTimer::singleShot(0, calc.get(), [&waitedOn] { waitedOn = true; });
        const int result =
            c.block ? calc->slot_sendData(QStringLiteral("float"), {256, 1}, QByteArray(1024, '\0'))
                    : calc->slot_pluginSpecificMessage(
                          QStringLiteral("pluginBeginTimeConfig"),
                          PluginTestSupport::message(QStringLiteral("KalvoBeginTimeConfig"),
                                                     QStringLiteral("<BeginTime>%1</BeginTime>")
                                                         .arg(timeText(kRecordingBegin + seconds(20)))));
        EXPECT_NE(result, 0);
        EXPECT_FALSE(waitedOn) << "waited for a processor that does not come";
        const QByteArray answer = QuorvexTest::readFile(records).mid(before.size());
        EXPECT_TRUE(answer.contains("creation of Mavrel failed")) << answer.toStdString();
        EXPECT_FALSE(answer.contains("no answer from Kalvo Core")) << answer.toStdString();
        QDir::setCurrent(QStringLiteral(QUORVEX_APP_DIR));
    }
}
