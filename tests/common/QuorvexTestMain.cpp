#include "QuorvexTest.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

namespace {
QTemporaryDir *g_scratch = nullptr;
}

namespace QuorvexTest {

QString scratchRoot() { return g_scratch->path(); }
QString userDataDir() { return g_scratch->path() + "/user"; }
QString machineDataDir() { return g_scratch->path() + "/machine"; }

QString newScratchDir(const QString &name)
{
    static int counter = 0;
    const QString path = g_scratch->path() + "/scratch/" + name + "_" + QString::number(++counter);
    QDir().mkpath(path);
    return path;
}

int runProgram(const QString &program, const QStringList &args, const QByteArray &stdinData,
               QByteArray *stdoutData, QByteArray *stderrData, int timeoutMs)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted(timeoutMs)) return -1;
    if (!stdinData.isEmpty()) p.write(stdinData);
    p.closeWriteChannel();
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return -1;
    }
    if (stdoutData) *stdoutData = p.readAllStandardOutput();
    if (stderrData) *stderrData = p.readAllStandardError();
    if (p.exitStatus() != QProcess::NormalExit) return -1;
    return p.exitCode();
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QByteArray();
    return f.readAll();
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return f.write(data) == data.size();
}

}  // namespace QuorvexTest

int main(int argc, char **argv)
{
    QTemporaryDir scratch;
    g_scratch = &scratch;
    QDir().mkpath(QuorvexTest::userDataDir());
    QDir().mkpath(QuorvexTest::machineDataDir());
    qputenv("XDG_DATA_HOME", QuorvexTest::userDataDir().toUtf8());
    qputenv("XDG_DATA_DIRS", QuorvexTest::machineDataDir().toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The embedded Firebird engine as the installation runs it: the build's own configuration
    // (SuperClassic), and a lock folder of this test process's own, which the programs and
    // isql-fb it starts inherit, so that all of them share the same database files at once.
    if (qEnvironmentVariableIsEmpty("FIREBIRD")) qputenv("FIREBIRD", QUORVEX_APP_DIR "/firebird");
    if (qEnvironmentVariableIsEmpty("FIREBIRD_LOCK"))
        qputenv("FIREBIRD_LOCK", QuorvexTest::newScratchDir(QStringLiteral("firebird-lock")).toUtf8());

    // Whatever a test, a driver or an engine writes relative to the working folder lands in the
    // test's own scratch folder and goes with it; nothing is left in the build tree.
    QDir::setCurrent(QuorvexTest::newScratchDir(QStringLiteral("cwd")));

    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
