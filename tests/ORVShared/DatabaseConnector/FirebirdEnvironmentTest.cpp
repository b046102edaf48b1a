// The installation's Firebird engine named at a program's start: the configuration folder of the
// application folder and the lock folder in the machine-wide "ORV" folder, made group read-write
// (and setgid in a shared installation's folder); values set already stay, and a link or a missing
// configuration is reported instead of being used.
#include "FirebirdEnvironment.h"
#include "QuorvexTest.h"
#include "SettingsPaths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <sys/stat.h>

namespace {

// The test process names its own engine; each case starts from a program's empty environment
// and the test's values come back afterwards.
class FirebirdEnvironmentTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        firebird = qgetenv("FIREBIRD");
        lock = qgetenv("FIREBIRD_LOCK");
        qunsetenv("FIREBIRD");
        qunsetenv("FIREBIRD_LOCK");
        application = QuorvexTest::newScratchDir(QStringLiteral("app"));
        orv = machineDataLocation() + QStringLiteral("/ORV");
        ASSERT_TRUE(QDir().mkpath(orv));
    }
    void TearDown() override
    {
        qputenv("FIREBIRD", firebird);
        qputenv("FIREBIRD_LOCK", lock);
    }
    void installConfiguration()
    {
        ASSERT_TRUE(QuorvexTest::writeFile(application + QStringLiteral("/firebird/firebird.conf"), "ServerMode = SuperClassic\n"));
    }
    static unsigned mode(const QString &path)
    {
        struct stat info;
        return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
    }

    QByteArray firebird, lock;
    QString application, orv;
};

TEST_F(FirebirdEnvironmentTest, NamesTheInstallationsConfigurationAndMakesTheSharedLockFolder)
{
    installConfiguration();
    for (bool sharedFolder : {false, true}) {
        SCOPED_TRACE(sharedFolder ? "setgid ORV folder" : "ORV folder of one account");
        QDir(orv + QStringLiteral("/FirebirdLock")).removeRecursively();
        ASSERT_EQ(::chmod(QFile::encodeName(orv).constData(), sharedFolder ? 02770 : 0700), 0);
        qunsetenv("FIREBIRD");
        qunsetenv("FIREBIRD_LOCK");
        const mode_t umask = ::umask(022);  // a program's umask before the shared one is set
        QString error;
        EXPECT_TRUE(FirebirdEnvironment::useInstallationEngine(application, error)) << error.toStdString();
        ::umask(umask);
        EXPECT_EQ(qEnvironmentVariable("FIREBIRD"), application + QStringLiteral("/firebird"));
        EXPECT_EQ(qEnvironmentVariable("FIREBIRD_LOCK"), orv + QStringLiteral("/FirebirdLock"));
        EXPECT_EQ(mode(orv + QStringLiteral("/FirebirdLock")), sharedFolder ? 02770u : 0770u);
    }

    // Values named already (a test, an administrator) stay as they are; nothing is made.
    QDir(orv + QStringLiteral("/FirebirdLock")).removeRecursively();
    qputenv("FIREBIRD", "/elsewhere/firebird");
    qputenv("FIREBIRD_LOCK", "/elsewhere/locks");
    QString error;
    EXPECT_TRUE(FirebirdEnvironment::useInstallationEngine(application, error)) << error.toStdString();
    EXPECT_EQ(qEnvironmentVariable("FIREBIRD"), QStringLiteral("/elsewhere/firebird"));
    EXPECT_EQ(qEnvironmentVariable("FIREBIRD_LOCK"), QStringLiteral("/elsewhere/locks"));
    EXPECT_FALSE(QFileInfo::exists(orv + QStringLiteral("/FirebirdLock")));
}

TEST_F(FirebirdEnvironmentTest, MissingConfigurationAndPlantedLinkAreReportedNotUsed)
{
    // No configuration beside the programs: the engine's defaults would hold the file for one
    // process, so FIREBIRD stays unset and the path is named.
    ASSERT_TRUE(QFile::link(QuorvexTest::newScratchDir(QStringLiteral("elsewhere")), orv + QStringLiteral("/FirebirdLock")));
    QString error;
    EXPECT_FALSE(FirebirdEnvironment::useInstallationEngine(application, error));
    EXPECT_TRUE(error.contains(application + QStringLiteral("/firebird/firebird.conf"))) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("is no folder"))) << error.toStdString();
    EXPECT_TRUE(qEnvironmentVariableIsEmpty("FIREBIRD"));
    EXPECT_TRUE(qEnvironmentVariableIsEmpty("FIREBIRD_LOCK"));
}

}  // namespace
