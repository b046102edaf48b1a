// Command lines of the Dorirazedud's creation mode that end before any database is touched.
#include "DistributorTestSupport.h"
#include "QuorvexTest.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

using DistributorTest::RunResult;
using DistributorTest::runDorirazedud;

TEST(CreationMode, UnknownDialectAndModesWithoutCreate)
{
    const QString folder = QuorvexTest::newScratchDir(QStringLiteral("fdb")) + QLatin1Char('/');
    struct Case
    {
        QStringList arguments;
        int exitCode;
        const char *logged;  // in the application log, or nullptr for no log at all
        const char *reported = nullptr;  // on standard error
        QMap<QString, QString> environment = {};
    };
    // A log folder below a plain file cannot be made.
    const QString plainFile = QuorvexTest::newScratchDir(QStringLiteral("file")) + QStringLiteral("/plain");
    ASSERT_TRUE(QuorvexTest::writeFile(plainFile, QByteArray("x")));
    const Case cases[] = {
        // Nothing is done without "create" in the first argument.
        {{QStringLiteral("update"), QStringLiteral("firebird"), folder, QStringLiteral("x.FDB")}, 0, nullptr},
        // An unknown dialect is a failure, whose code survives the 0..255 exit codes as 255.
        {{QStringLiteral("createsilent"), QStringLiteral("oracle"), folder, QStringLiteral("x.FDB")},
         255,
         "createDatabase: Unknown database type: oracle."},
        // Without a log the run fails; the box that says so cannot be shown on the offscreen
        // platform of an unattended run, so its text goes to standard error instead of waiting.
        {{QStringLiteral("createsilent"), QStringLiteral("oracle"), folder, QStringLiteral("x.FDB")},
         255,
         nullptr,
         "Application terminate: Application must be terminated due a critical internal error",
         {{QStringLiteral("XDG_DATA_DIRS"), plainFile}}},
        // The interactive mode begins with a question. Without a screen nobody can answer it, and
        // the run must end instead of waiting for ever; nothing is created.
        {{QStringLiteral("create"), QStringLiteral("firebird"), folder, QStringLiteral("x.FDB")},
         255,
         nullptr,
         "Dorirazedud: the database-creation mode asks before it creates anything, and there is no "
         "screen to answer on; nothing was created (an unattended run uses createsilent)."},
    };
    for (const Case &c : cases) {
        QDir(DistributorTest::logFolder()).removeRecursively();
        const RunResult run = runDorirazedud(c.arguments, QByteArray(), c.environment);
        EXPECT_EQ(run.exitCode, c.exitCode) << qPrintable(c.arguments.join(QLatin1Char(' ')))
                                            << run.standardError.constData();
        EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("x.FDB")));
        const QString log = DistributorTest::applicationLogText();
        if (c.logged)
            EXPECT_TRUE(log.contains(QString::fromLatin1(c.logged))) << qPrintable(log);
        else
            EXPECT_TRUE(log.isEmpty()) << qPrintable(log);
        if (c.reported) {
            EXPECT_TRUE(run.standardError.contains(c.reported)) << run.standardError.constData();
        }
    }
}
