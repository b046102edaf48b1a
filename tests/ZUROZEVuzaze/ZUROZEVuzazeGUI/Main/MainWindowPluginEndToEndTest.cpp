// The main window with its plug-in manager made by initPluginManager against a private
// Dorirazedud: the type the hub offers becomes available, "/PLUGINS:" starts a real plug-in
// program (the framework's test plug-in in the place of the acute-care trend plug-in), its
// button follows the run; a plug-in that crashes and a hub that goes away are reported and
// take the buttons back, and the window's event loop keeps turning throughout.
#include "MainWindow.h"

#include "CommonConfig.h"
#include "ErrorCodesMsg.h"
#include "PluginManager.h"
#include "PluginManagerHarness.h"
#include "QuorvexTest.h"
#include "ViewerRunningMode.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMessageBox>
#include <QMutex>
#include <QMutexLocker>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <sys/types.h>

namespace {

// Measures the longest time the test's event loop went without a turn while it lives.
class LoopWatch
{
public:
    LoopWatch()
    {
        timer.setInterval(1);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 now = clock.nsecsElapsed();
            longestMs = std::max(longestMs, double(now - last) / 1e6);
            last = now;
        });
        clock.start();
        timer.start();
    }
    double longestMs = 0;

private:
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = 0;
};

QList<qint64> programsIn(const QString &folder, const QString &name)
{
    QList<qint64> found;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (number && QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget() == folder + QLatin1Char('/') + name)
            found << pid;
    }
    return found;
}

// Collects Qt's complaints about timers used from a thread they do not live in (the manager
// and its session connection run on the plug-in thread); every message still reaches the
// handler that was installed before.
class TimerThreadWarnings
{
public:
    TimerThreadWarnings()
    {
        {
            QMutexLocker lock(&mutex);
            seen.clear();
        }
        previous = qInstallMessageHandler(&TimerThreadWarnings::handle);
    }
    ~TimerThreadWarnings() { qInstallMessageHandler(previous); }
    static QStringList taken()
    {
        QMutexLocker lock(&mutex);
        return seen;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        if (text.contains(QLatin1String("Timers cannot")) || text.contains(QLatin1String("QObject::startTimer"))
            || text.contains(QLatin1String("QObject::killTimer"))) {
            QMutexLocker lock(&mutex);
            seen << text;
        }
        if (previous)
            previous(type, context, text);
    }
    static inline QtMessageHandler previous = nullptr;
    static inline QMutex mutex;
    static inline QStringList seen;
};

class WindowWithHub : public ::testing::Test
{
protected:
    void SetUp() override
    {
        timerWarnings = std::make_unique<TimerThreadWarnings>();
        registerViewerCommonMetaTypes();
        runningMode = ViewerRunningMode::PatientDatabase;
        previousPresenter = ErrorCodesMsg::setBoxPresenter(
            [this](QMessageBox::Icon, QWidget *, const QString &title, const QString &) { errorBoxes << title; });
        previousEnder = MainWindow::setProcessEnder([this](int code) { exitCodes << code; });
        // Other boxes (the lost-connection question) are answered "No" at once.
        boxTimer.setInterval(5);
        QObject::connect(&boxTimer, &QTimer::timeout, [this] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                otherBoxes << box->windowTitle();
                box->done(QMessageBox::No);
            }
        });
        boxTimer.start();

        CommonConfig config(QStringLiteral("CommonConfig_V2_1"));
        config.setValue(QStringLiteral("Dorirazedud/hostname"), QStringLiteral("127.0.0.1"));
        // A port nobody listens on: the hub's published port must win.
        config.setValue(QStringLiteral("Dorirazedud/port"), QStringLiteral("9"));

        hub = std::make_unique<HubInstallation>(QuorvexTest::newScratchDir(QStringLiteral("hub")),
                                                QuorvexTest::userDataDir(), QuorvexTest::machineDataDir());
        QString error;
        ASSERT_TRUE(hub->prepare({{QStringLiteral(PELLOR_TEST_PLUGIN), QStringLiteral("Ambrel")}}, error))
            << error.toStdString();
        ASSERT_TRUE(hub->start(error)) << error.toStdString();

        provider.start = boost::posix_time::time_from_string("2021-03-04 17:05:09");
        provider.end = provider.start + boost::posix_time::minutes(10);
        provider.moveToThread(&providerThread);
        providerThread.start();

        window = std::make_unique<MainWindow>(home.path());
        for (const char *type : {"Kalvo", "Veltri", "Tamrix", "VeltriICU"}) {
            auto *entry = new PluginMenuEntry;
            entry->pluginType = QString::fromLatin1(type);
            entry->action = new QAction(MainWindow::pluginMenuText(entry->pluginType), window.get());
            entry->action->setCheckable(true);
            window->pluginActions.append(entry);
        }
        window->currentFiles = QStringList{QStringLiteral("/recordings/test.bsf")};
        window->sessionId = 7;
        TestProvider *data = &provider;
        window->pluginManagerFactory = [data] {
            return new PluginManager(QStringLiteral(QUORVEX_APP_DIR "/libPellor.so"), data);
        };
    }
    void TearDown() override
    {
        window.reset();
        providerThread.quit();
        providerThread.wait();
        if (hub)
            hub->stop();
        ErrorCodesMsg::setBoxPresenter(previousPresenter);
        MainWindow::setProcessEnder(previousEnder);
        // From the manager's start to the window's end, no timer was used across threads.
        const QStringList timerWarningsSeen = TimerThreadWarnings::taken();
        EXPECT_TRUE(timerWarningsSeen.isEmpty()) << timerWarningsSeen.join(QLatin1Char('\n')).toStdString();
        timerWarnings.reset();
    }

    PluginMenuEntry *entryOf(const QString &type)
    {
        for (PluginMenuEntry *entry : window->pluginActions)
            if (entry->pluginType == type)
                return entry;
        return nullptr;
    }

    bool waitFor(const std::function<bool()> &predicate, int timeoutMs = 60000)
    {
        QElapsedTimer clock;
        clock.start();
        while (!predicate()) {
            if (clock.elapsed() > timeoutMs)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return true;
    }

    // Starts the acute-care plug-in as "/PLUGINS:" does once the manager has connected, with the
    // session the opening of a recording hands over; its target identifier.
    int startFromCommandLine()
    {
        window->pluginCommandLine = QStringList{QStringLiteral("viewer"), QStringLiteral("/TID:test"),
                                                QStringLiteral("/PLUGINS:VeltriICU")};
        window->isStartedWithTargetID = true;
        window->delayedPluginStartStepMs = 50;
        window->initPluginManager();
        if (!QObject::connect(window->pluginManager, &PluginManager::sig_resultsAvailableVeltriICU, window.get(),
                              [this] { ++resultsReported; }))
            return 0;
        emit window->sig_sendSessionInfo(QStringLiteral("7"), sessionDatabase(QStringLiteral("pw")), {}, {});
        PluginMenuEntry *icu = entryOf(QStringLiteral("VeltriICU"));
        if (!waitFor([&] { return icu->targetID > 0; }))
            return 0;
        return icu->targetID;
    }

    // Once the plug-in has reported what it holds, the window's signal of the user's "Continue"
    // from the recording begin. (The test plug-in's reports carry no processed period, on which
    // the window itself decides nothing.)
    void continueCalculation(int target)
    {
        ASSERT_TRUE(waitFor([&] { return resultsReported > 0; }, 30000));
        emit window->sig_calculateVeltriICUFromLastResult(target, provider.start, PluginManager::timeText(provider.start));
    }
    int resultsReported = 0;

    QTemporaryDir home;
    QStringList errorBoxes;
    QStringList otherBoxes;
    QList<int> exitCodes;
    QTimer boxTimer;
    ErrorCodesMsg::BoxPresenter previousPresenter;
    MainWindow::ProcessEnder previousEnder;
    std::unique_ptr<HubInstallation> hub;
    TestProvider provider;
    QThread providerThread;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<TimerThreadWarnings> timerWarnings;
};

}  // namespace

TEST_F(WindowWithHub, CommandLineStartReachesARealPlugin)
{
    LoopWatch loop;
    const int target = startFromCommandLine();
    ASSERT_GT(target, 0) << hub->output().toStdString();
    PluginMenuEntry *icu = entryOf(QStringLiteral("VeltriICU"));
    EXPECT_TRUE(icu->isAvailable);
    EXPECT_TRUE(icu->action->isChecked());
    // Only the type the hub offers is available.
    EXPECT_FALSE(entryOf(QStringLiteral("Veltri"))->isAvailable);
    EXPECT_TRUE(window->pluginManager->isConnectedToDistributor());
    // The hub runs the program of the offered type from its own folder.
    ASSERT_TRUE(waitFor([&] { return programsIn(hub->applicationFolder(), QStringLiteral("Ambrel")).size() == 1; }, 20000))
        << hub->output().toStdString();
    // The user goes on from the stored results: the recording flows to the plug-in, and the
    // button shows the progress.
    continueCalculation(target);
    ASSERT_TRUE(waitFor([&] { return provider.blocksSent() > 0; })) << hub->output().toStdString();
    ASSERT_TRUE(waitFor([&] { return icu->action->text().endsWith(QStringLiteral(" %")); }))
        << icu->action->text().toStdString();
    EXPECT_TRUE(icu->action->text().startsWith(QStringLiteral("Acute Care Trends ")));

    // A click on a type the hub does not offer, while connected, is refused.
    QAction *veltri = entryOf(QStringLiteral("Veltri"))->action;
    veltri->setChecked(true);
    QSignalSpy started(window.get(), &MainWindow::sig_startUpPlugin);
    window->slot_startUpPlugin(veltri);
    EXPECT_FALSE(veltri->isChecked());
    EXPECT_EQ(started.size(), 0);
    EXPECT_TRUE(otherBoxes.contains(QStringLiteral("Plugin not available")));
    EXPECT_TRUE(exitCodes.isEmpty());
    EXPECT_LT(loop.longestMs, 2000.0) << "the window's event loop stood still";
}

TEST_F(WindowWithHub, CrashedPluginTakesItsButtonBack)
{
    const int target = startFromCommandLine();
    ASSERT_GT(target, 0) << hub->output().toStdString();
    continueCalculation(target);
    ASSERT_TRUE(waitFor([&] { return provider.blocksSent() > 0; }));
    ASSERT_TRUE(waitFor([&] { return !programsIn(hub->applicationFolder(), QStringLiteral("Ambrel")).isEmpty(); }, 20000));
    LoopWatch loop;
    for (qint64 pid : programsIn(hub->applicationFolder(), QStringLiteral("Ambrel")))
        ::kill(pid_t(pid), SIGKILL);
    PluginMenuEntry *icu = entryOf(QStringLiteral("VeltriICU"));
    ASSERT_TRUE(waitFor([&] { return icu->targetID == -2; }, 30000)) << errorBoxes.join(',').toStdString();
    EXPECT_FALSE(icu->action->isChecked());
    EXPECT_EQ(icu->action->text(), QStringLiteral("Acute Care Trends"));
    EXPECT_FALSE(errorBoxes.isEmpty());
    // The viewer goes on: no end of the process, and the hub is still connected.
    EXPECT_TRUE(exitCodes.isEmpty());
    EXPECT_TRUE(window->pluginManager->isConnectedToDistributor());
    EXPECT_LT(loop.longestMs, 2000.0) << "the window's event loop stood still";
}

TEST_F(WindowWithHub, HubThatGoesAwayIsReported)
{
    const int target = startFromCommandLine();
    ASSERT_GT(target, 0) << hub->output().toStdString();
    continueCalculation(target);
    ASSERT_TRUE(waitFor([&] { return provider.blocksSent() > 0; }));
    LoopWatch loop;
    ::kill(pid_t(hub->processId()), SIGKILL);
    PluginMenuEntry *icu = entryOf(QStringLiteral("VeltriICU"));
    ASSERT_TRUE(waitFor([&] { return otherBoxes.contains(QStringLiteral("Lost connection to Dorirazedud")); }, 30000))
        << otherBoxes.join(',').toStdString() << errorBoxes.join(',').toStdString();
    EXPECT_EQ(icu->targetID, -2);
    EXPECT_FALSE(icu->action->isChecked());
    EXPECT_FALSE(window->pluginManager->isConnectedToDistributor());
    EXPECT_TRUE(exitCodes.isEmpty());
    EXPECT_LT(loop.longestMs, 2000.0) << "the window's event loop stood still";
}
