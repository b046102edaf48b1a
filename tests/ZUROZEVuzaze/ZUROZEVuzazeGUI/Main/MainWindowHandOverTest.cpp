// Opening between real processes on an X server (Xvfb): the main window's own command line opens
// a Micromed recording read-only in the temporary session and names its patient in the title the
// X server holds; a program's second start hands "/FNAME:" over, ends with 0, and the running window shows
// the second recording.
#include "CommonConfig.h"
#include "PatientTestSupport.h"
#include "ViewerProcess.h"

#include <QFile>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Waits until the host has written a line that holds every one of `parts`; returns that line.
QString waitForLine(QProcess &host, QString &seen, const QStringList &parts, int timeoutMs = 30000)
{
    for (int waited = 0; waited < timeoutMs; waited += 100) {
        host.waitForReadyRead(100);
        seen += QString::fromUtf8(host.readAllStandardOutput());
        for (const QString &line : seen.split(QLatin1Char('\n'))) {
            bool all = true;
            for (const QString &p : parts)
                all = all && line.contains(p);
            if (all)
                return line;
        }
        if (host.state() == QProcess::NotRunning)
            break;
    }
    return QString();
}

TEST(MainWindowHandOver, CommandLineThenSecondStartUnderXvfb)
{
    ViewerProcess::Xvfb xvfb;
    if (!xvfb.start(96))
        GTEST_SKIP() << "Xvfb is not installed or does not start; the hand-over test needs it";
    PatientTestSupport::useTestKeys();
    QString dbFolder;
    const DBConnectionArgs args = DatabaseTestSupport::firebirdArgs(QStringLiteral("viewer.FDB"), &dbFolder);
    const QString empty = QuorvexTest::emptyFirebirdTemplate();
    ASSERT_FALSE(empty.isEmpty());
    ASSERT_TRUE(QFile::copy(empty, dbFolder + QStringLiteral("viewer.FDB")));
    {
        CommonConfig config(QStringLiteral("CommonConfig_V2_1"));
        config.setValue(QStringLiteral("DatabaseConfig/storageMode"), QStringLiteral("singleuser"));
        config.setValue(QStringLiteral("DatabaseConfig/DatabaseLocation"), args.hostOrFolder);
        config.setValue(QStringLiteral("DatabaseConfig/DatabaseName"), args.databaseName);
        ASSERT_TRUE(config.sync());
    }
    const QString dir = QuorvexTest::newScratchDir(QStringLiteral("hand-over"));
    const QString first = ViewerProcess::makeRecording(dir + QStringLiteral("/first.TRC"),
                                                       {QStringLiteral("--kind"), QStringLiteral("demo"),
                                                        QStringLiteral("--seconds"), QStringLiteral("10")});
    const QString second = ViewerProcess::makeRecording(dir + QStringLiteral("/second.TRC"),
                                                        {QStringLiteral("--kind"), QStringLiteral("demo"),
                                                         QStringLiteral("--seconds"), QStringLiteral("10")});
    ASSERT_TRUE(QFile::exists(first)) << first.toStdString();
    ASSERT_TRUE(QFile::exists(second)) << second.toStdString();

    QProcessEnvironment env =
        ViewerProcess::environment(ViewerProcess::newRuntimeDir(QStringLiteral("run")), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), xvfb.display);
    QProcess host;
    host.setProcessEnvironment(env);
    host.start(QStringLiteral(QUORVEX_HOST_PROGRAM), {first});
    ASSERT_TRUE(host.waitForStarted(10000));
    QString seen;
    const QString readOnlyTitle =
        QStringLiteral("Quorvex 2.1.2 - not for clinical use - Recording - Read-only - : Erika - Muster");
    const QString opened = waitForLine(host, seen, {readOnlyTitle, QStringLiteral("files: ") + first});
    ASSERT_FALSE(opened.isEmpty()) << seen.toStdString() << host.readAllStandardError().toStdString();

    // The title is the one the X server shows for the window.
    QByteArray tree;
    ASSERT_EQ(QuorvexTest::runProgram(QStringLiteral("xwininfo"),
                                      {QStringLiteral("-root"), QStringLiteral("-tree"), QStringLiteral("-display"),
                                       xvfb.display},
                                      QByteArray(), &tree),
              0);
    EXPECT_TRUE(QString::fromUtf8(tree).contains(readOnlyTitle)) << tree.toStdString();

    // A program's second start in another folder: its relative "/FNAME:" names its own file, the
    // start ends at once with 0 and the running window opens that file without asking (silent).
    QProcess secondStart;
    secondStart.setProcessEnvironment(env);
    secondStart.setWorkingDirectory(dir);
    secondStart.start(QStringLiteral(QUORVEX_HOST_PROGRAM),
                      {QStringLiteral("/TID:42"), QStringLiteral("/SILENT:TRUE"), QStringLiteral("/FNAME:second.TRC")});
    ASSERT_TRUE(secondStart.waitForFinished(30000));
    EXPECT_EQ(secondStart.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(secondStart.exitCode(), 0);
    const QString handedOver = waitForLine(host, seen, {readOnlyTitle, QStringLiteral("files: ") + second});
    EXPECT_FALSE(handedOver.isEmpty()) << seen.toStdString() << host.readAllStandardError().toStdString();
    EXPECT_EQ(host.state(), QProcess::Running);

    host.terminate();
    if (!host.waitForFinished(10000)) {
        host.kill();
        host.waitForFinished(5000);
    }
}

}  // namespace
