// The roads by which the viewer ends, each taken by a child process (this test program started
// again by GoogleTest's death tests): its exit code, the window geometry in the per-user
// settings and the application log with nothing held back.
#include "MainWindow.h"

#include "ApplicationLogger.h"
#include "EncryptedJsonSettings.h"
#include "ErrorCodesMsg.h"
#include "SettingsPaths.h"
#include "ViewerRunningMode.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// A plug-in thread caught in a call that does not return: asking it to quit changes nothing.
class HungThread : public QThread
{
protected:
    void run() override { QThread::sleep(60); }
};

enum class Road {
    FatalReport,          // a time-frequency failure in a normal run
    StudyFileFailure,     // a file that cannot be loaded in the study-file mode
    SilentReport,         // a file that cannot be loaded in a silent run
    SilentTermination,    // an internal error in a silent run
    ExitSlot,             // the immediate exit
    CloseQuestionYes,     // the user confirms the close question
    SilentEndWithHungPlugin,  // the last plug-in of a silent run finished, its thread hangs
};

// The folder parent and child share: the child finds it in the environment the parent set.
QString sharedFolder(const char *name, QTemporaryDir &own)
{
    const QByteArray key = QByteArray("QUORVEX_EXIT_ROAD_") + name;
    const QByteArray inherited = qgetenv(key.constData());
    if (!inherited.isEmpty())
        return QString::fromLocal8Bit(inherited);
    qputenv(key.constData(), own.path().toLocal8Bit());
    return own.path();
}

void useFolder(const QString &folder)
{
    QDir().mkpath(folder + QStringLiteral("/user"));
    QDir().mkpath(folder + QStringLiteral("/machine"));
    qputenv("XDG_DATA_HOME", (folder + QStringLiteral("/user")).toLocal8Bit());
    qputenv("XDG_DATA_DIRS", (folder + QStringLiteral("/machine")).toLocal8Bit());
}

// Runs in the child: a viewer window with a log and a run of one log text held back, then the
// road. Roads through the event loop end as the program does: the window and the logger go
// with the loop's result.
[[noreturn]] void takeRoad(const QString &folder, Road road)
{
    useFolder(folder);
    auto *logger = new ApplicationLogger(QStringLiteral("quorvex"));
    if (!logger->init(false))
        std::exit(90);
    ErrorCodesMsg::setBoxPresenter([](QMessageBox::Icon, QWidget *, const QString &, const QString &) {});
    runningMode = ViewerRunningMode::PatientDatabase;
    auto *window = new MainWindow(folder);
    window->show();
    // The last lines before the end: a run of one text whose count the logger still holds.
    auto holdBackARun = [] {
        qWarning("Plot page skipped");
        qWarning("Plot page skipped");
        qWarning("Plot page skipped");
    };
    const bool endsInTheLoop = road == Road::CloseQuestionYes || road == Road::SilentEndWithHungPlugin;
    if (!endsInTheLoop)
        holdBackARun();

    switch (road) {
    case Road::FatalReport:
        window->slot_gotError(401, QStringLiteral("0"), QString());
        break;
    case Road::StudyFileFailure:
        runningMode = ViewerRunningMode::StudyFile;
        window->slot_gotError(100, QStringLiteral("0"), QString());
        break;
    case Road::SilentReport:
        window->isSilentMode = true;
        window->slot_gotError(100, QStringLiteral("0"), QString());
        break;
    case Road::SilentTermination:
        window->isSilentMode = true;
        window->slot_terminateApplicationDueCriticalError();
        break;
    case Road::ExitSlot:
        window->slot_exit();
        break;
    case Road::CloseQuestionYes:
    case Road::SilentEndWithHungPlugin: {
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
                box->button(QMessageBox::Yes)->click();
        });
        answer.start(20);
        if (road == Road::SilentEndWithHungPlugin) {
            window->isSilentMode = true;
            MainWindow::pluginThreadExitWaitMs = 300;
            window->pluginManagerThread = new HungThread;
            window->pluginManagerThread->start();
            QTimer::singleShot(0, window, &MainWindow::slot_finishExiting);
        } else {
            QTimer::singleShot(0, window, &MainWindow::slot_exitWithQuestion);
        }
        const int result = QApplication::exec();
        delete window;
        holdBackARun();
        delete logger;
        std::exit(result);
    }
    }
    std::exit(91);  // the road did not end the process
}

QString applicationLog(const QString &folder)
{
    QString text;
    for (QDirIterator it(folder, {QStringLiteral("*.log")}, QDir::Files, QDirIterator::Subdirectories);
         it.hasNext();) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly))
            text += QString::fromUtf8(f.readAll());
    }
    return text;
}

bool geometryStored(const QString &folder)
{
    const QByteArray previous = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", (folder + QStringLiteral("/user")).toLocal8Bit());
    EncryptedJsonSettings settings(userConfigFilePath(QStringLiteral("ORVViewer_V2_1")));
    qputenv("XDG_DATA_HOME", previous);
    return !QByteArray::fromBase64(settings.value(QStringLiteral("UserSettings/geometry")).toByteArray()).isEmpty() &&
           !QByteArray::fromBase64(settings.value(QStringLiteral("UserSettings/windowState")).toByteArray()).isEmpty();
}

struct Case
{
    const char *name;
    Road road;
    int exitCode;
    bool storesGeometry;
};

class ExitRoads : public ::testing::TestWithParam<Case>
{
};

TEST_P(ExitRoads, EndWithTheirCodeAndLeaveTheLogComplete)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Case c = GetParam();
    QTemporaryDir own;
    const QString folder = sharedFolder(c.name, own);
    QElapsedTimer clock;
    clock.start();
    EXPECT_EXIT(takeRoad(folder, c.road), ::testing::ExitedWithCode(c.exitCode), "");
    // A hung plug-in thread holds the end up for the bounded wait only, not for its minute.
    EXPECT_LT(clock.elapsed(), 30000);
    EXPECT_EQ(geometryStored(folder), c.storesGeometry);
    const QString log = applicationLog(folder);
    EXPECT_TRUE(log.contains(QStringLiteral("Plot page skipped")));
    // The summary names the folded text on its own line before the count.
    EXPECT_TRUE(log.contains(QStringLiteral("Plot page skipped\nLast message repeated 2 times(s)"))) << log.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    MainWindow, ExitRoads,
    ::testing::Values(Case{"FatalReport", Road::FatalReport, MainWindow::fatalExitCode, true},
                      Case{"StudyFileFailure", Road::StudyFileFailure, MainWindow::fatalExitCode, true},
                      Case{"SilentReport", Road::SilentReport, MainWindow::silentFailureExitCode, false},
                      Case{"SilentTermination", Road::SilentTermination, MainWindow::silentFailureExitCode, false},
                      Case{"ExitSlot", Road::ExitSlot, 0, true},
                      Case{"CloseQuestionYes", Road::CloseQuestionYes, 0, true},
                      Case{"SilentEndWithHungPlugin", Road::SilentEndWithHungPlugin, 0, true}),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

TEST(CloseQuestion, NoKeepsTheWindowOpenAndWritesNothing)
{
    QTemporaryDir own;
    const QByteArray previousHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", own.path().toLocal8Bit());
    {
        MainWindow window(own.path());
        window.show();
        QStringList asked;
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&asked] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                asked << box->windowTitle() + QLatin1Char('|') + box->text();
                box->button(QMessageBox::No)->click();
            }
        });
        answer.start(20);
        window.slot_exitWithQuestion();
        EXPECT_EQ(asked, QStringList{QStringLiteral("Close application|Do you really want to exit the application?")});
        EXPECT_TRUE(window.isVisible());
    }
    EXPECT_FALSE(QFileInfo::exists(userConfigFilePath(QStringLiteral("ORVViewer_V2_1"))));
    qputenv("XDG_DATA_HOME", previousHome);
}

}  // namespace
