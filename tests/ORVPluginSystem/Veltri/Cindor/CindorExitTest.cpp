// The trend plug-in ended by the hub while its window's close question is open: the question is
// turned down and the window goes after it, not under it; and its window opened on a stored run
// that begins after the recording. Runs the real plug-in object in a child of this test program,
// whose standard input is the plug-in's record pipe.
#include "Cindor.h"
#include "ResultDBManager.h"
#include "VeltriWindow.h"

#include "FirebirdTemplate.h"
#include "PluginHarness.h"
#include "PluginTestSupport.h"
#include "QuorvexTest.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QSignalSpy>
#include <QTimer>

#include <qwt_plot_curve.h>

#include <gtest/gtest.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

const char *const kChildVariable = "CINDOR_EXIT_TEST_CHILD";
const QByteArray kSeparator = ";-;";

QString element(const QString &name, const QString &text)
{
    return QLatin1Char('<') + name + QLatin1Char('>') + text.toHtmlEscaped() + QStringLiteral("</") + name +
           QLatin1Char('>');
}

QByteArray initialConfig(const QString &folder)
{
    QString channels;
    for (const char *label : {"Fp1", "F3", "C3", "P3", "O1", "Fp2", "F4", "C4", "P4", "O2"})
        channels += QStringLiteral("<Channel posLabel=\"%1\" negLabel=\"\" channelType=\"EEG\"/>").arg(QLatin1String(label));
    const QString xml =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PluginSpecificMessage messageType=\"VeltriInitialConfig\">")
        + QStringLiteral("<SessionInformation>") + element("SessionID", "77") + element("ResultStorageLocation", folder)
        + element("DatabaseName", "results.FDB") + element("DatabasePort", "") + element("DatabaseUserName", "")
        + element("DatabasePassword", "") + element("TrustServerCertificate", "false")
        + QStringLiteral("</SessionInformation><PluginControl>") + element("GUIEnabled", "on")
        + element("ShowGUIOnStartUp", "on") + element("WindowTitle", "Review") + element("ResultStorageInDBEnabled", "on")
        + element("TransferMarkerEnabled", "on") + element("dotsPerCmX", "37.7953") + element("dotsPerCmY", "37.7953")
        + QStringLiteral("</PluginControl><PatientSourceDataInformation>") + element("PatientFirstName", "Erika")
        + element("PatientLastName", "Mustermann") + element("SamplesPerSecond", "256/1")
        + element("BeginTime", "2024-05-06 09:38:00") + QStringLiteral("<ChannelSetup>") + channels
        + QStringLiteral("</ChannelSetup></PatientSourceDataInformation></PluginSpecificMessage>");
    return "5" + kSeparator + "7" + kSeparator + "pluginConfig" + kSeparator + xml.toUtf8() + kSeparator;
}

// Runs the named test again in a child process, where the plug-in ends its process itself, and
// hands back what the child printed on its way; the child is the same test with kChildVariable set.
void runAsChild(const char *name, QByteArray &output)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kChildVariable), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + QLatin1String(name)});
    ASSERT_TRUE(child.waitForStarted(10000));
    const bool ended = child.waitForFinished(120000);
    output = child.readAll();
    ASSERT_TRUE(ended) << output.toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
}

// The child's side: the installation's folder as the working folder (its Resources), an empty
// results database in a scratch folder, the plug-in's records through a pipe on standard input
// (written to `records[1]`) and its answers to the file `answers`.
struct ChildSetUp
{
    QString dir;
    QByteArray answers;
    int records[2] = {-1, -1};
};

void setUpChild(const QString &scratchName, ChildSetUp &c)
{
    QDir::setCurrent(QStringLiteral(QUORVEX_APP_DIR));
    c.dir = QuorvexTest::newScratchDir(scratchName);
    const QString empty = QuorvexTest::emptyFirebirdTemplate();
    ASSERT_FALSE(empty.isEmpty());
    ASSERT_TRUE(QFile::copy(empty, c.dir + QStringLiteral("/results.FDB")));
    QFile::setPermissions(c.dir + QStringLiteral("/results.FDB"), QFile::ReadOwner | QFile::WriteOwner);
    ASSERT_EQ(::pipe(c.records), 0);
    ASSERT_GE(::dup2(c.records[0], 0), 0);
    c.answers = QFile::encodeName(c.dir + QStringLiteral("/answers.txt"));
    const int out = ::open(c.answers.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(out, 0);
    ASSERT_GE(::dup2(out, 1), 0);
}

}  // namespace

TEST(CindorExit, AnExitWhileTheCloseQuestionIsOpenEndsThePluginCleanly)
{
    if (qEnvironmentVariableIsEmpty(kChildVariable)) {
        QByteArray output;
        ASSERT_NO_FATAL_FAILURE(runAsChild("CindorExit.AnExitWhileTheCloseQuestionIsOpenEndsThePluginCleanly", output));
        // The plug-in ends its process itself; the child says what it saw on its way.
        EXPECT_TRUE(output.contains("question open at the exit: yes")) << output.toStdString();
        EXPECT_TRUE(output.contains("window destroyed inside its close: no")) << output.toStdString();
        return;
    }

    // The child: the plug-in's records come through a pipe on standard input, its answers go to a
    // file; its Resources are the installation's.
    ChildSetUp child;
    ASSERT_NO_FATAL_FAILURE(setUpChild(QStringLiteral("cindor-exit"), child));
    const QString dir = child.dir;
    const QByteArray answers = child.answers;
    const auto send = [&child](const QByteArray &record) {
        ASSERT_EQ(::write(child.records[1], record.constData(), size_t(record.size())), ssize_t(record.size()));
    };

    auto *plugin = new Cindor(QStringList{QStringLiteral("Cindor"), QStringLiteral("5"), QStringLiteral("7")});
    ASSERT_TRUE(plugin->init());
    send(initialConfig(dir + QLatin1Char('/')));
    bool inClose = false;
    QTimer poll;
    int ticks = 0;
    QObject::connect(&poll, &QTimer::timeout, [&]() {
        QFile f(QString::fromLocal8Bit(answers));
        f.open(QIODevice::ReadOnly);
        if (++ticks > 300) {
            ADD_FAILURE() << "no acknowledgement: " << f.readAll().toStdString();
            QCoreApplication::exit(1);
            return;
        }
        if (!f.readAll().contains("pluginSpecificMessage"))
            return;
        poll.stop();
        VeltriWindow *window = plugin->trendWindow();
        ASSERT_NE(window, nullptr);
        QObject::connect(window, &QObject::destroyed, [&] {
            std::fprintf(stderr, "window destroyed inside its close: %s\n", inClose ? "yes" : "no");
        });
        // The hub's exit comes while the close question waits for its answer.
        QTimer::singleShot(500, [&] {
            const bool open = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()) != nullptr;
            std::fprintf(stderr, "question open at the exit: %s\n", open ? "yes" : "no");
            send("7" + kSeparator + "exitPlugin" + kSeparator);
        });
        QTimer::singleShot(0, [&, window] {
            inClose = true;
            window->close();
            inClose = false;
        });
    });
    poll.start(100);
    QApplication::exec();
}

// A run stored from 09:48 of a recording that begins at 09:38 (its begin moved by an earlier begin
// time before any result): the plug-in started again for the recording opens its window on the
// stored run, whose aEEG and heart-rate values count from the run's begin, as the patterns do.
TEST(CindorExit, AWindowOnAStoredRunDrawsItsCurvesFromTheRunsBegin)
{
    const char *const name = "CindorExit.AWindowOnAStoredRunDrawsItsCurvesFromTheRunsBegin";
    if (qEnvironmentVariableIsEmpty(kChildVariable)) {
        QByteArray output;
        ASSERT_NO_FATAL_FAILURE(runAsChild(name, output));
        EXPECT_TRUE(output.contains("heart rate from 09:48:00, aEEG from 09:48:00")) << output.toStdString();
        return;
    }

    ChildSetUp child;
    ASSERT_NO_FATAL_FAILURE(setUpChild(QStringLiteral("cindor-stored-run"), child));
    const QString dir = child.dir;
    const QByteArray answers = child.answers;
    const boost::posix_time::ptime runBegin = boost::posix_time::time_from_string("2024-05-06 09:48:00");
    {
        // Ten minutes of the run, stored as the calculation core hands them on; the run released.
        ResultDBManager stored;
        QSignalSpy errors(&stored, &ResultDBManager::sig_sendError);
        stored.slot_initDatabaseAndSession(QStringLiteral("Cindor"), QStringLiteral("77"),
                                           DBConnectionArgs(dir + QLatin1Char('/'), QStringLiteral("results.FDB"),
                                                            QString(), QString(), QString(), false),
                                           runBegin, boost::posix_time::ptime(), 7);
        ASSERT_TRUE(stored.dbConn.isOpen);
        stored.slot_storeParameterBlock(QStringLiteral("<O><SamplesPerSecond num=\"1\" den=\"1\"/><Channel "
                                                       "Pos=\"Fp1-F3_min\"/><Channel Pos=\"Fp1-F3_max\"/></O>__SEP__"
                                                       "<O><SamplesPerSecond num=\"1\" den=\"1\"/><Channel Pos=\"HR\"/></O>"));
        s_AEEGMarker aeeg;
        aeeg.timeIdx = 0;
        aeeg.result = ublas_matrix_dc(1200, 1, 50.0);
        stored.slot_sendAEEGMarkerToInsert({{0, aeeg}});
        s_heartRateResults heartRate;
        heartRate.timeIdx = 0;
        heartRate.heartRateResult = ublas_matrix_dc(600, 1, 120.0);
        stored.slot_sendHRMarkerToInsert({{0, heartRate}});
        stored.slot_updateActProcEnd(600);
        stored.slot_updatePluginIsCalculatingState(false, boost::posix_time::second_clock::universal_time(), 0, 0);
        ASSERT_EQ(errors.count(), 0);
        stored.slot_exit();
    }

    const auto send = [&child](const QByteArray &record) {
        ASSERT_EQ(::write(child.records[1], record.constData(), size_t(record.size())), ssize_t(record.size()));
    };

    auto *plugin = new Cindor(QStringList{QStringLiteral("Cindor"), QStringLiteral("5"), QStringLiteral("7")});
    ASSERT_TRUE(plugin->init());
    send(initialConfig(dir + QLatin1Char('/')));
    QTimer poll;
    int ticks = 0;
    // The time on the plots' axis of a curve's first value.
    const auto firstTime = [](const PlotBase *plot, const QwtPlotCurve *curve, const boost::posix_time::ptime &begin) {
        const double seconds = curve->sample(0).x() - plot->xOffset;
        return QString::fromStdString(boost::posix_time::to_simple_string(
                                          (begin + boost::posix_time::milliseconds(qint64(std::llround(seconds * 1000))))
                                              .time_of_day()));
    };
    QObject::connect(&poll, &QTimer::timeout, [&]() {
        VeltriWindow *window = plugin->trendWindow();
        VeltriWidget *w = window ? window->plot : nullptr;
        const bool drawn = w && w->heartRatePlot && w->heartRatePlot->curve && !w->aEEGPlots.empty() &&
                           w->heartRatePlot->curve->dataSize() > 0 && w->aEEGPlots.front()->curve->dataSize() > 0;
        if (!drawn && ++ticks <= 300)
            return;
        poll.stop();
        if (drawn)
            std::fprintf(stderr, "heart rate from %s, aEEG from %s\n",
                         qPrintable(firstTime(w->heartRatePlot, w->heartRatePlot->curve, w->rangeBegin)),
                         qPrintable(firstTime(w->aEEGPlots.front(), w->aEEGPlots.front()->curve, w->rangeBegin)));
        else
            std::fprintf(stderr, "no curve drawn\n");
        send("7" + kSeparator + "exitPlugin" + kSeparator);
    });
    poll.start(100);
    QApplication::exec();
}

// The viewer pauses the calculation (to restart it at another begin) and continues it: while it is
// paused, closing the window aborts nothing and asks nothing; once it continues, closing asks
// again, also after the analysis was reported finished before the restart.
TEST(CindorExit, TheCloseQuestionFollowsAPauseAndAContinue)
{
    const char *const name = "CindorExit.TheCloseQuestionFollowsAPauseAndAContinue";
    if (qEnvironmentVariableIsEmpty(kChildVariable)) {
        QByteArray output;
        ASSERT_NO_FATAL_FAILURE(runAsChild(name, output));
        for (const char *line : {"set up: asks", "paused: closes without asking", "continued: asks",
                                 "reported finished: closes without asking", "paused again: closes without asking",
                                 "continued again: asks"})
            EXPECT_TRUE(output.contains(line)) << line << "\n" << output.toStdString();
        return;
    }

    ChildSetUp child;
    ASSERT_NO_FATAL_FAILURE(setUpChild(QStringLiteral("cindor-pause-close"), child));
    const QString dir = child.dir;
    const QByteArray answers = child.answers;
    const auto send = [&child](const QByteArray &record) {
        ASSERT_EQ(::write(child.records[1], record.constData(), size_t(record.size())), ssize_t(record.size()));
    };
    using PluginHarness::controlRecord;
    using PluginHarness::messageRecord;
    const QByteArray pause = controlRecord("5", "7", "pausePlugin");
    const QByteArray restart =
        messageRecord("5", "7", QStringLiteral("pluginBeginTimeConfig"),
                      PluginTestSupport::message(QStringLiteral("VeltriBeginTimeConfig"),
                                                 QStringLiteral("<BeginTime>2024-05-06 09:40:00</BeginTime>"))) +
        controlRecord("5", "7", "continuePlugin");
    const QByteArray finished =
        messageRecord("5", "7", QStringLiteral("pluginIsFinished"),
                      PluginTestSupport::message(QStringLiteral("VeltriIsFinished"),
                                                 QStringLiteral("<isFinished>yes</isFinished>")));
    // Each step: what the viewer sends, and the state the window is then expected to reach.
    struct Step {
        const char *name;
        QByteArray records;
        bool closesWithoutAsking;
    };
    const std::vector<Step> steps{{"paused", pause, true},
                                  {"continued", restart, false},
                                  {"reported finished", finished, true},
                                  {"paused again", pause, true},
                                  {"continued again", restart, false}};

    auto *plugin = new Cindor(QStringList{QStringLiteral("Cindor"), QStringLiteral("5"), QStringLiteral("7")});
    ASSERT_TRUE(plugin->init());
    send(initialConfig(dir + QLatin1Char('/')));
    const auto report = [](const char *step, bool withoutAsking) {
        std::fprintf(stderr, "%s: %s\n", step, withoutAsking ? "closes without asking" : "asks");
    };
    QTimer poll;
    int ticks = 0;
    size_t next = 0;
    bool setUp = false;
    QObject::connect(&poll, &QTimer::timeout, [&]() {
        VeltriWindow *window = plugin->trendWindow();
        const bool timedOut = ++ticks > 100;
        if (!setUp) {
            QFile f(QString::fromLocal8Bit(answers));
            f.open(QIODevice::ReadOnly);
            if (!window || !f.readAll().contains("pluginSpecificMessage")) {
                if (ticks > 300) {
                    std::fprintf(stderr, "no acknowledgement of the set-up\n");
                    poll.stop();
                    send("7" + kSeparator + "exitPlugin" + kSeparator);
                }
                return;
            }
            setUp = true;
            report("set up", window->closeWithoutAsking);
        } else {
            // A step is waited for until the window reaches its state; one it never reaches is
            // reported as the state the window kept.
            const Step &step = steps[next - 1];
            if (window->closeWithoutAsking != step.closesWithoutAsking && !timedOut)
                return;
            report(step.name, window->closeWithoutAsking);
        }
        if (next == steps.size()) {
            poll.stop();
            send("7" + kSeparator + "exitPlugin" + kSeparator);
            return;
        }
        ticks = 0;
        send(steps[next++].records);
    });
    poll.start(50);
    QApplication::exec();
}

// A pause that comes before the window is set up (the viewer restarts the calculation at another
// begin right after the start): the set-up, which still runs for the acknowledgements it holds,
// leaves the window of the paused calculation closing without the two questions, and the
// continue brings them back.
TEST(CindorExit, APauseBeforeTheWindowsSetUpKeepsTheCloseQuestionOff)
{
    const char *const name = "CindorExit.APauseBeforeTheWindowsSetUpKeepsTheCloseQuestionOff";
    if (qEnvironmentVariableIsEmpty(kChildVariable)) {
        QByteArray output;
        ASSERT_NO_FATAL_FAILURE(runAsChild(name, output));
        for (const char *line : {"set up while paused: closes without asking", "continued: asks"})
            EXPECT_TRUE(output.contains(line)) << line << "\n" << output.toStdString();
        return;
    }

    ChildSetUp child;
    ASSERT_NO_FATAL_FAILURE(setUpChild(QStringLiteral("cindor-pause-setup"), child));
    const QString dir = child.dir;
    const QByteArray answers = child.answers;
    const auto send = [&child](const QByteArray &record) {
        ASSERT_EQ(::write(child.records[1], record.constData(), size_t(record.size())), ssize_t(record.size()));
    };
    using PluginHarness::controlRecord;
    using PluginHarness::messageRecord;
    const QByteArray restart =
        messageRecord("5", "7", QStringLiteral("pluginBeginTimeConfig"),
                      PluginTestSupport::message(QStringLiteral("VeltriBeginTimeConfig"),
                                                 QStringLiteral("<BeginTime>2024-05-06 09:40:00</BeginTime>"))) +
        controlRecord("5", "7", "continuePlugin");

    auto *plugin = new Cindor(QStringList{QStringLiteral("Cindor"), QStringLiteral("5"), QStringLiteral("7")});
    ASSERT_TRUE(plugin->init());
    // In one write: the pause is taken before the processor has answered, so before the set-up.
    send(initialConfig(dir + QLatin1Char('/')) + controlRecord("5", "7", "pausePlugin"));
    const auto report = [](const char *step, bool withoutAsking) {
        std::fprintf(stderr, "%s: %s\n", step, withoutAsking ? "closes without asking" : "asks");
    };
    QTimer poll;
    int ticks = 0;
    bool continued = false;
    QObject::connect(&poll, &QTimer::timeout, [&]() {
        VeltriWindow *window = plugin->trendWindow();
        ++ticks;
        if (!continued) {
            QFile f(QString::fromLocal8Bit(answers));
            f.open(QIODevice::ReadOnly);
            if (!window || !window->isInitialised || !f.readAll().contains("pluginSpecificMessage")) {
                if (ticks > 300) {
                    std::fprintf(stderr, "no acknowledgement of the set-up\n");
                    poll.stop();
                    send("7" + kSeparator + "exitPlugin" + kSeparator);
                }
                return;
            }
            report("set up while paused", window->closeWithoutAsking);
            continued = true;
            ticks = 0;
            send(restart);
            return;
        }
        if (window->closeWithoutAsking && ticks <= 100)
            return;
        report("continued", window->closeWithoutAsking);
        poll.stop();
        send("7" + kSeparator + "exitPlugin" + kSeparator);
    });
    poll.start(50);
    QApplication::exec();
}
