// The default settings written at every start: complete on a first start, never changing a key
// that is present, and no rewrite of a complete file.
#include "EncryptedJsonSettings.h"
#include "ORVViewerApp.h"
#include "SettingsPaths.h"
#include "QuorvexTest.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

namespace {

// Runs the viewer's two default writers on settings files that are absent, partly filled, already
// complete or unreadable, then checks what lies on disk. Each test finds the files through the
// same path functions and reads values back through EncryptedJsonSettings objects opened after the
// writers have run. The expected totals count leaf values, so they hold only while nothing else
// has put extra keys into these files.
int countKeys(const EncryptedJsonSettings &settings, const QString &path)
{
    int n = 0;
    for (const QString &child : settings.childKeys(path)) {
        // The root path is empty, so its children get no leading slash: "PlotConfig" at the top,
        // then "PlotConfig/MaximumChannelAllocation" below it.
        const QString key = path.isEmpty() ? child : path + QLatin1Char('/') + child;
        const int below = countKeys(settings, key);
        // A key with nothing below it is a value and counts as one; a group counts only as the sum
        // of its leaves. A group holding two values adds 2, not 3. A group without children would
        // count as 1.
        n += below == 0 ? 1 : below;
    }
    return n;
}

}  // namespace

TEST(ViewerDefaults, FirstStartWritesEveryKeyOfBothFiles)
{
    ORVViewerApp::writeViewerUserDefaults();
    ASSERT_TRUE(ORVViewerApp::writeCommonConfigDefaults());
    EncryptedJsonSettings user(userConfigFilePath(QStringLiteral("ORVViewer_V2_1")));
    EncryptedJsonSettings common(machineSettingsFilePath(QStringLiteral("CommonConfig_V2_1")));
    // Adding or removing a default changes these totals, which are repeated in the last test here
    // and in ViewerSettingsFilesTest.cpp.
    EXPECT_EQ(countKeys(user, QString()), 72);
    EXPECT_EQ(countKeys(common, QString()), 52);
    EXPECT_EQ(user.value(QStringLiteral("MarkerTypes/Micromed/Note/SelectionType")).toString(),
              QStringLiteral("allChannels__;__N"));
    EXPECT_EQ(user.value(QStringLiteral("UserSettings/DefaultPlotSettings/DefaultMontage")).toString(),
              QStringLiteral("Longitudinal L-R"));
    EXPECT_EQ(common.value(QStringLiteral("DatabaseStoredConfigs/StoredConfigMySQL/DatabasePort")).toString(),
              QStringLiteral("3306"));
    // This default depends on the data folders in use, so the expected text is worked out at run
    // time.
    EXPECT_EQ(common.value(QStringLiteral("DatabaseStoredConfigs/StoredConfigFirebird/DatabaseLocation")).toString(),
              settingsIniDirectory(QStringLiteral("ORVViewer_V2_1")));
    EXPECT_EQ(common.value(QStringLiteral("PlotConfig/MaximumChannelAllocation")).toString(), QStringLiteral("260"));
}

TEST(ViewerDefaults, PresentKeysKeepTheirValuesAndMissingHalvesAreAdded)
{
    {
        // The inner block ends both objects before the writers run. Nothing calls sync() here, so
        // the test relies on the values having reached the files by then.
        EncryptedJsonSettings common(machineSettingsFilePath(QStringLiteral("CommonConfig_V2_1")));
        common.setValue(QStringLiteral("Dorirazedud/port"), QStringLiteral("7010"));
        common.setValue(QStringLiteral("DatabaseConfig/storageMode"), QStringLiteral(""));
        common.setValue(QStringLiteral("Localisation/isGerman"), QStringLiteral("true"));
        EncryptedJsonSettings user(userConfigFilePath(QStringLiteral("ORVViewer_V2_1")));
        user.setValue(QStringLiteral("MarkerTypes/Micromed/Note/Color"), QStringLiteral("1,2,3"));
    }
    ORVViewerApp::writeViewerUserDefaults();
    ORVViewerApp::writeCommonConfigDefaults();
    EncryptedJsonSettings common(machineSettingsFilePath(QStringLiteral("CommonConfig_V2_1")));
    EncryptedJsonSettings user(userConfigFilePath(QStringLiteral("ORVViewer_V2_1")));
    EXPECT_EQ(common.value(QStringLiteral("Dorirazedud/port")).toString(), QStringLiteral("7010"));
    EXPECT_EQ(common.value(QStringLiteral("DatabaseConfig/storageMode")).toString(), QString());
    EXPECT_EQ(common.value(QStringLiteral("Localisation/isGerman")).toString(), QStringLiteral("true"));
    // Defaults are filled in key by key, not group by group: isGerman was present, yet its missing
    // neighbour is still added.
    EXPECT_EQ(common.value(QStringLiteral("Localisation/isEnglish")).toString(), QStringLiteral("true"));
    EXPECT_EQ(user.value(QStringLiteral("MarkerTypes/Micromed/Note/Color")).toString(), QStringLiteral("1,2,3"));
    EXPECT_EQ(user.value(QStringLiteral("MarkerTypes/Micromed/Note/SelectionType")).toString(),
              QStringLiteral("allChannels__;__N"));
}

TEST(ViewerDefaults, CompleteFilesAreNotRewritten)
{
    ORVViewerApp::writeViewerUserDefaults();
    ORVViewerApp::writeCommonConfigDefaults();
    const QString userPath = userConfigFilePath(QStringLiteral("ORVViewer_V2_1"));
    const QString commonPath = machineSettingsFilePath(QStringLiteral("CommonConfig_V2_1"));
    const QByteArray userBefore = QuorvexTest::readFile(userPath);
    const QDateTime userTime = QFileInfo(userPath).lastModified();
    const QDateTime commonTime = QFileInfo(commonPath).lastModified();
    // Without the pause, a rewrite could fall within the same timestamp step and go unnoticed.
    QThread::msleep(20);
    ORVViewerApp::writeViewerUserDefaults();
    ORVViewerApp::writeCommonConfigDefaults();
    // The time shows a rewrite with identical bytes, which comparing the content alone would miss.
    EXPECT_EQ(QFileInfo(userPath).lastModified(), userTime);
    EXPECT_EQ(QFileInfo(commonPath).lastModified(), commonTime);
    EXPECT_EQ(QuorvexTest::readFile(userPath), userBefore);
}

// Settings that do not decipher with the installation's keys are kept aside, not overwritten,
// and the start goes on from the defaults.
TEST(ViewerDefaults, AFileThatCannotBeDecipheredIsMovedAsideAndTheDefaultsWritten)
{
    const QString commonPath = machineSettingsFilePath(QStringLiteral("CommonConfig_V2_1"));
    const QString userPath = userConfigFilePath(QStringLiteral("ORVViewer_V2_1"));
    const QByteArray damaged("this is no enciphered settings file");
    for (const QString &path : {commonPath, userPath}) {
        // The damaged bytes are written directly, so the folder has to exist first.
        QDir().mkpath(QFileInfo(path).absolutePath());
        ASSERT_TRUE(QuorvexTest::writeFile(path, damaged));
    }
    ORVViewerApp::writeViewerUserDefaults();
    EXPECT_TRUE(ORVViewerApp::writeCommonConfigDefaults());
    for (const QString &path : {commonPath, userPath}) {
        const QFileInfo file(path);
        const QStringList aside =
            file.dir().entryList({file.fileName() + QStringLiteral(".undecipherable-*")}, QDir::Files);
        // Exactly one copy is expected per file; stopping here also keeps first() from being
        // called on an empty list.
        ASSERT_EQ(aside.size(), 1) << path.toStdString();
        EXPECT_EQ(QuorvexTest::readFile(file.dir().filePath(aside.first())), damaged);
    }
    EXPECT_EQ(countKeys(EncryptedJsonSettings(userPath), QString()), 72);
    EXPECT_EQ(countKeys(EncryptedJsonSettings(commonPath), QString()), 52);
}
