// The settings files as real viewer starts leave them, read with tools of their own: openssl
// deciphers them with the installation's settings key and python3 reads the JSON. A first start
// completes both files; a second start leaves them byte for byte as they were.
#include "EncryptedJsonSettings.h"
#include "SettingsPaths.h"
#include "ViewerProcess.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// python3's reading of the JSON: the number of leaves, how many of them are strings, and the
// leaves' "/"-joined keys.
QJsonObject leavesOf(const QByteArray &json)
{
    static const char *script = R"(
import json, sys
leaves = {}
def walk(prefix, value):
    if isinstance(value, dict):
        for k, v in value.items():
            walk(prefix + '/' + k if prefix else k, v)
    else:
        leaves[prefix] = value
walk('', json.load(sys.stdin))
print(json.dumps({'count': len(leaves), 'strings': sum(isinstance(v, str) for v in leaves.values()),
                  'keys': sorted(leaves)}))
)";
    QByteArray out;
    if (QuorvexTest::runProgram(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(script)},
                                json, &out)
        != 0)
        return QJsonObject();
    return QJsonDocument::fromJson(out).object();
}

struct Folders
{
    QString user;
    QString machine;
};

// One start of the real viewer with these data folders, ended once its start-up has written what
// it writes (the files are complete and the main window has been up for a moment).
bool startAndEnd(const Folders &folders, const QString &userFile, const QString &commonFile)
{
    QProcessEnvironment env = ViewerProcess::environment(ViewerProcess::newRuntimeDir(QStringLiteral("settings-run")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), folders.user);
    env.insert(QStringLiteral("XDG_DATA_DIRS"), folders.machine);
    QProcess viewer;
    viewer.setProcessEnvironment(env);
    viewer.start(ViewerProcess::program(), {QStringLiteral("/TID:settings")});
    if (!viewer.waitForStarted(10000))
        return false;
    for (int i = 0; i < 200 && !(QFileInfo::exists(userFile) && QFileInfo::exists(commonFile)); ++i)
        QTest::qWait(50);
    QTest::qWait(3000);
    const bool running = viewer.state() == QProcess::Running;
    viewer.terminate();
    viewer.waitForFinished(10000);
    return running;
}

}  // namespace

TEST(ViewerSettingsFiles, FirstStartCompletesBothFilesAndASecondStartLeavesThemByteIdentical)
{
    const Folders folders{QuorvexTest::newScratchDir(QStringLiteral("settings-user")),
                          QuorvexTest::newScratchDir(QStringLiteral("settings-machine"))};
    const QString userFile = folders.user + QStringLiteral("/ORV/ORVViewer_V2_1.cfg");
    const QString commonFile = folders.machine + QStringLiteral("/ORV/CommonConfig_V2_1.cfg");
    {
        // The database the installation uses, already configured (and the Dorirazedud not started
        // by the viewer), so the start is the one of a configured installation; every key written
        // here is one of the common defaults.
        const QByteArray home = qgetenv("XDG_DATA_HOME");
        const QByteArray dirs = qgetenv("XDG_DATA_DIRS");
        qputenv("XDG_DATA_HOME", folders.user.toUtf8());
        qputenv("XDG_DATA_DIRS", folders.machine.toUtf8());
        ASSERT_TRUE(ViewerProcess::configureDatabase());
        ASSERT_EQ(machineSettingsFilePath(QStringLiteral("CommonConfig_V2_1")), commonFile);
        qputenv("XDG_DATA_HOME", home);
        qputenv("XDG_DATA_DIRS", dirs);
    }
    ASSERT_TRUE(startAndEnd(folders, userFile, commonFile));

    const QByteArray userJson = ViewerProcess::decipher(userFile);
    const QByteArray commonJson = ViewerProcess::decipher(commonFile);
    ASSERT_FALSE(userJson.isEmpty());
    ASSERT_FALSE(commonJson.isEmpty());
    const QJsonObject user = leavesOf(userJson);
    const QJsonObject common = leavesOf(commonJson);
    EXPECT_EQ(user.value(QStringLiteral("count")).toInt(), 72) << userJson.constData();
    EXPECT_EQ(user.value(QStringLiteral("strings")).toInt(), 72);
    EXPECT_EQ(common.value(QStringLiteral("count")).toInt(), 52) << commonJson.constData();
    EXPECT_EQ(common.value(QStringLiteral("strings")).toInt(), 52);
    const QJsonDocument commonDoc = QJsonDocument::fromJson(commonJson);
    EXPECT_EQ(commonDoc.object().value(QStringLiteral("Dorirazedud")).toObject().value(QStringLiteral("port")).toString(),
              QStringLiteral("7000"));

    const QByteArray userBefore = QuorvexTest::readFile(userFile);
    const QByteArray commonBefore = QuorvexTest::readFile(commonFile);
    const QDateTime commonTime = QFileInfo(commonFile).lastModified();
    ASSERT_TRUE(startAndEnd(folders, userFile, commonFile));
    EXPECT_EQ(QuorvexTest::readFile(userFile), userBefore);
    EXPECT_EQ(QuorvexTest::readFile(commonFile), commonBefore);
    // Not rewritten with the same text either: the machine-wide file is written only when a key
    // was added.
    EXPECT_EQ(QFileInfo(commonFile).lastModified(), commonTime);
}
