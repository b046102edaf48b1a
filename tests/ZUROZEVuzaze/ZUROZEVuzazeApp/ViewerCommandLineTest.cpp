// The files of a viewer's own command line as a real start reads them: a name relative to the
// folder the start was made in is the file of that folder, although the viewer works in its
// application folder once it runs.
#include "ViewerProcess.h"

#include <QDir>

#include <gtest/gtest.h>

TEST(ViewerCommandLine, RelativeFileNameOfAProgramsStartIsTheFileOfTheFolderItWasStartedIn)
{
    const QString dir = QuorvexTest::newScratchDir(QStringLiteral("relative-start"));
    const QString recording = ViewerProcess::makeRecording(dir + QStringLiteral("/relative.TRC"),
                                                           {QStringLiteral("--kind"), QStringLiteral("demo"),
                                                            QStringLiteral("--seconds"), QStringLiteral("10")});
    ASSERT_TRUE(QFile::exists(recording)) << recording.toStdString();
    // Data folders of this start alone, so that the logs hold nothing of other starts.
    QString user, machine;
    ASSERT_TRUE(ViewerProcess::configureOwnDataFolders(QStringLiteral("relative"), user, machine));
    const QDir logs(machine + QStringLiteral("/ORV/Log"));

    QProcess viewer;
    QProcessEnvironment env = ViewerProcess::environment(ViewerProcess::newRuntimeDir(QStringLiteral("relative-run")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), user);
    env.insert(QStringLiteral("XDG_DATA_DIRS"), machine);
    viewer.setProcessEnvironment(env);
    viewer.setWorkingDirectory(dir);
    viewer.start(ViewerProcess::program(),
                 ViewerProcess::startedByProgram(QStringLiteral("relative.TRC"), QStringLiteral("relative")));
    ASSERT_TRUE(viewer.waitForStarted(10000));

    // Either the session of the registered recording is opened, or the plain log tells that the
    // files named could not be read.
    QString audit;
    QString plain;
    const auto readLogs = [&] {
        audit.clear();
        plain.clear();
        for (const QString &name : logs.entryList({QStringLiteral("Quorvex_*.log")}, QDir::Files)) {
            if (name.endsWith(QStringLiteral("_transaction.log")))
                audit += QString::fromUtf8(ViewerProcess::decipher(logs.filePath(name)));
            else
                plain += QString::fromUtf8(QuorvexTest::readFile(logs.filePath(name)));
        }
    };
    for (int i = 0; i < 600 && !audit.contains(QStringLiteral("Transaction: opening session: "))
                    && !plain.contains(QStringLiteral("files cannot be read"));
         ++i) {
        QTest::qWait(100);
        readLogs();
    }
    viewer.terminate();
    viewer.waitForFinished(10000);
    EXPECT_TRUE(audit.contains(QStringLiteral("Transaction: opening session: "))) << plain.toStdString();
    EXPECT_FALSE(plain.contains(QStringLiteral("files cannot be read"))) << plain.toStdString();
    EXPECT_FALSE(plain.contains(QStringLiteral(QUORVEX_APP_DIR "/relative.TRC"))) << plain.toStdString();
}

// A start whose main window cannot be initialised (here the common settings file is a folder, so
// the first-run configuration cannot read it) where nobody could close a box (no screen): it tells
// on its error output that the initialisation failed and ends as a failure, instead of waiting on
// the box for good.
TEST(ViewerCommandLine, FailedInitialisationWithoutScreenEndsWithItsNoticeOnTheErrorOutput)
{
    QString user, machine;
    ASSERT_TRUE(ViewerProcess::configureOwnDataFolders(QStringLiteral("failed-init"), user, machine));
    const QString common = machine + QStringLiteral("/ORV/CommonConfig_V2_1.cfg");
    ASSERT_TRUE(QFile::remove(common));
    ASSERT_TRUE(QDir().mkpath(common));

    QProcess viewer;
    QProcessEnvironment env = ViewerProcess::environment(ViewerProcess::newRuntimeDir(QStringLiteral("failed-init-run")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), user);
    env.insert(QStringLiteral("XDG_DATA_DIRS"), machine);
    viewer.setProcessEnvironment(env);
    viewer.start(ViewerProcess::program(), {QStringLiteral("/TID:failed-init")});
    ASSERT_TRUE(viewer.waitForStarted(10000));
    const bool ended = viewer.waitForFinished(60000);
    if (!ended) {
        viewer.kill();
        viewer.waitForFinished(5000);
    }
    EXPECT_TRUE(ended);
    EXPECT_EQ(viewer.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(viewer.exitCode(), 255);
    const QString errors = QString::fromUtf8(viewer.readAllStandardError());
    EXPECT_TRUE(errors.contains(QStringLiteral("Initialization of main window failed."))) << errors.toStdString();
}
