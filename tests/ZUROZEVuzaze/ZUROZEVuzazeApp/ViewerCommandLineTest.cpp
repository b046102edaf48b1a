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
