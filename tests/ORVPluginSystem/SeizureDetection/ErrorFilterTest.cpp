// The plug-in's error filter in the test process: only a database failure switches the program
// into the loss state and stops its timers; any other error is forwarded and changes nothing.
#include "Istrel.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

namespace {

// The plug-in without its reader thread and output channel: the records it would write are
// logged, which is what the test reads.
struct TestedIstrel : Istrel
{
    using Istrel::Istrel;
    using Istrel::configureDatabaseIsRecovered;
};

class ErrorFilter : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // The plug-in's end ends the program's event loop, which in this process would end every
        // later test's wait at once: an event loop run here takes that end.
        delete owned;
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        QCoreApplication::exec();
    }

    TestedIstrel *owned = new TestedIstrel(QStringList{QStringLiteral("Istrel"), QStringLiteral("5"), QStringLiteral("7")});
    TestedIstrel &plugin = *owned;
};

TEST_F(ErrorFilter, OnlyDatabaseFailuresStopTheTimers)
{
    const struct
    {
        const char *text;
        bool databaseFailure;
    } cases[] = {
        {"unknownError: PluginBase::slot_sendData : a refused block", false},
        {"query failed in lower case", false},
        {"SeizureDetection - Query failed. Error: lost", true},
        {"OPEN DATABASE FAILED.", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        plugin.stillAliveTimer.start();
        plugin.procRangeTimer.start();
        LogCapture log;
        plugin.slot_SendError(QLatin1String(c.text));
        EXPECT_EQ(plugin.stillAliveTimer.isActive(), !c.databaseFailure);
        EXPECT_EQ(plugin.procRangeTimer.isActive(), !c.databaseFailure);
        EXPECT_EQ(plugin.pluginDBManager.dbError, c.databaseFailure);
        EXPECT_TRUE(LogCapture::contains(QtCriticalMsg, QLatin1String(c.text)));
        if (c.databaseFailure) {
            // Once lost, a further statement failure is dropped without a word.
            LogCapture again;
            plugin.slot_SendError(QStringLiteral("SeizureDetection - Query failed. - Error: again"));
            EXPECT_TRUE(LogCapture::entries().isEmpty()) << LogCapture::all().toStdString();
            EXPECT_EQ(plugin.configureDatabaseIsRecovered(), 0);
            EXPECT_FALSE(plugin.pluginDBManager.dbError);
        }
    }
}

}  // namespace
