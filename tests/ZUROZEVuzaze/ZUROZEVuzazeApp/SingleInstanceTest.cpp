// One viewer per user: real viewer processes hand their arguments over through the user's
// runtime folder, intact, and never to another user's listener.
#include "SingleInstance.h"
#include "ViewerProcess.h"

#include <QDirIterator>
#include <QLocalServer>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

int runToEnd(QProcess &process, int timeoutMs)
{
    QSignalSpy finished(&process, static_cast<void (QProcess::*)(int, QProcess::ExitStatus)>(&QProcess::finished));
    if (process.state() != QProcess::NotRunning && !finished.wait(timeoutMs))
        return -1;
    return process.exitCode();
}

}  // namespace

TEST(SingleInstance, SecondStartHandsNonAsciiEmptyAndSeparatorArgumentsOverIntact)
{
    const QString runtime = ViewerProcess::newRuntimeDir(QStringLiteral("runtime"));
    qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
    SingleInstance first(QStringLiteral("ZurOZEVuzaze.0"));
    ASSERT_EQ(first.start({}), SingleInstance::Role::First) << first.errorText().toStdString();
    QFileInfo folder(runtime + QStringLiteral("/quorvex"));
    EXPECT_EQ(QFile::permissions(folder.absoluteFilePath()) & 0x0077, 0);

    QStringList received;
    QObject::connect(&first, &SingleInstance::sig_eventData, [&](QStringList list) { received = list; });
    const QStringList arguments{QStringLiteral("Ärger ЭЭГ 脑电.TRC"), QString(), QStringLiteral("a__;__b"),
                                QStringLiteral("/TID:7")};
    QProcess second;
    second.setProcessEnvironment(ViewerProcess::environment(runtime));
    second.start(ViewerProcess::program(), arguments);
    ASSERT_TRUE(second.waitForStarted(10000));
    EXPECT_EQ(runToEnd(second, 30000), 0) << second.readAllStandardError().constData();
    const QStringList expected{QString(), QStringLiteral("Ärger ЭЭГ 脑电.TRC"), QString(), QStringLiteral("a"),
                               QStringLiteral("b"), QStringLiteral("/TID:7")};
    EXPECT_EQ(received, expected);
}

TEST(SingleInstance, TwoRealViewersTheSecondWaitsUntilTheFirstHasTakenTheFile)
{
    const QString runtime = ViewerProcess::newRuntimeDir(QStringLiteral("runtime"));
    const QString dir = QuorvexTest::newScratchDir(QStringLiteral("files"));
    const QString recording = ViewerProcess::makeRecording(dir + QStringLiteral("/Überwachung ЭЭГ.TRC"),
                                                           {QStringLiteral("--kind"), QStringLiteral("demo"),
                                                            QStringLiteral("--seconds"), QStringLiteral("10")});
    ASSERT_TRUE(QFile::exists(recording));
    ASSERT_TRUE(ViewerProcess::configureDatabase());
    QProcess first;
    first.setProcessEnvironment(ViewerProcess::environment(runtime));
    first.start(ViewerProcess::program(), {QStringLiteral("/TID:test")});
    ASSERT_TRUE(first.waitForStarted(10000));
    const QString socket = runtime + QStringLiteral("/quorvex/ZurOZEVuzaze.0");
    for (int i = 0; i < 100 && !QFile::exists(socket); ++i)
        QTest::qWait(100);
    ASSERT_TRUE(QFile::exists(socket));

    QProcess second;
    second.setProcessEnvironment(ViewerProcess::environment(runtime));
    second.start(ViewerProcess::program(), {recording});
    ASSERT_TRUE(second.waitForStarted(10000));
    EXPECT_EQ(runToEnd(second, 30000), 0) << second.readAllStandardError().constData();

    // The first viewer opens the handed-over file: its log names it.
    bool opened = false;
    for (int i = 0; i < 100 && !opened; ++i) {
        QDirIterator logs(QuorvexTest::machineDataDir() + QStringLiteral("/ORV/Log"), {QStringLiteral("Quorvex_*.log")},
                          QDir::Files);
        while (logs.hasNext() && !opened)
            opened = QString::fromUtf8(QuorvexTest::readFile(logs.next())).contains(recording);
        if (!opened)
            QTest::qWait(100);
    }
    EXPECT_TRUE(opened);
    EXPECT_EQ(first.state(), QProcess::Running);
    first.terminate();
    first.waitForFinished(10000);
}

TEST(SingleInstance, ListenerOfAnotherUserIsRefused)
{
    const struct passwd *nobody = ::getpwnam("nobody");
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (::geteuid() != 0 || !nobody || setpriv.isEmpty())
        GTEST_SKIP() << "needs root, the account nobody and setpriv to act as another user";

    // nobody's runtime folder, in which this (root) process listens under the viewer's name.
    QTemporaryDir base(QStringLiteral("/tmp/quorvex-foreign-XXXXXX"));
    ASSERT_TRUE(base.isValid());
    const QByteArray root = QFile::encodeName(base.path());
    const QByteArray folder = root + "/quorvex";
    ASSERT_EQ(::mkdir(folder.constData(), 0700), 0);
    ASSERT_EQ(::chown(root.constData(), nobody->pw_uid, nobody->pw_gid), 0);
    ASSERT_EQ(::chmod(root.constData(), 0700), 0);
    ASSERT_EQ(::chown(folder.constData(), nobody->pw_uid, nobody->pw_gid), 0);
    QLocalServer listener;
    ASSERT_TRUE(listener.listen(QString::fromUtf8(folder) + QStringLiteral("/ZurOZEVuzaze.0")));
    const QByteArray lock = folder + "/ZurOZEVuzaze.0.lock";
    const int lockFd = ::open(lock.constData(), O_RDONLY | O_CREAT, 0644);
    ASSERT_GE(lockFd, 0);
    ::fchmod(lockFd, 0644);
    ASSERT_EQ(::flock(lockFd, LOCK_EX | LOCK_NB), 0);

    QProcess second;
    QProcessEnvironment env = ViewerProcess::environment(QString::fromUtf8(root));
    env.insert(QStringLiteral("HOME"), QString::fromUtf8(root));
    env.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromUtf8(root) + QStringLiteral("/share"));
    env.insert(QStringLiteral("XDG_DATA_DIRS"), QString::fromUtf8(root) + QStringLiteral("/machine"));
    second.setProcessEnvironment(env);
    second.start(setpriv, {QStringLiteral("--reuid=") + QString::number(nobody->pw_uid),
                           QStringLiteral("--regid=") + QString::number(nobody->pw_gid), QStringLiteral("--clear-groups"),
                           QStringLiteral("--"), ViewerProcess::program(), QStringLiteral("secret-patient.TRC")});
    ASSERT_TRUE(second.waitForStarted(10000));
    const int code = runToEnd(second, 30000);
    const QByteArray err = second.readAllStandardError();
    EXPECT_EQ(code, 255) << err.constData();
    EXPECT_TRUE(err.contains("refused")) << err.constData();
    QTest::qWait(200);
    EXPECT_FALSE(listener.hasPendingConnections());
    ::close(lockFd);
}
