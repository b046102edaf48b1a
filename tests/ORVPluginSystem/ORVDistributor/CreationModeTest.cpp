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
    };
    const Case cases[] = {
        // Nothing is done without "create" in the first argument.
        {{QStringLiteral("update"), QStringLiteral("firebird"), folder, QStringLiteral("x.FDB")}, 0, nullptr},
        // An unknown dialect is a failure, whose code survives the 0..255 exit codes as 255.
        {{QStringLiteral("createsilent"), QStringLiteral("oracle"), folder, QStringLiteral("x.FDB")},
         255,
         "createDatabase: Unknown database type: oracle."},
    };
    for (const Case &c : cases) {
        QDir(DistributorTest::logFolder()).removeRecursively();
        const RunResult run = runDorirazedud(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << qPrintable(c.arguments.join(QLatin1Char(' ')))
                                            << run.standardError.constData();
        EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("x.FDB")));
        const QString log = DistributorTest::applicationLogText();
        if (c.logged)
            EXPECT_TRUE(log.contains(QString::fromLatin1(c.logged))) << qPrintable(log);
        else
            EXPECT_TRUE(log.isEmpty()) << qPrintable(log);
    }
}
