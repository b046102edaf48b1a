// The manager's rules that need no hub: time and progress texts, message keys with the
// acknowledgement each message is owed, and the screen calibration handed to the plug-ins.
#include "EncryptedJsonSettings.h"
#include "PluginManagerHarness.h"
#include "PluginXMLParser.h"
#include "PluginXMLWriter.h"
#include "SettingsPaths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <cmath>

using boost::posix_time::time_from_string;

TEST(PluginManagerRules, TimeAndProgressTexts)
{
    EXPECT_EQ(PluginManager::timeText(time_from_string("2021-03-04 05:06:07.25")).toStdString(),
              "2021-03-04 05:06:07.250000");
    EXPECT_EQ(PluginManager::timeText(time_from_string("2021-03-04 05:06:07")).toStdString(), "2021-03-04 05:06:07");
    EXPECT_EQ(PluginManager::timeText(time_from_string("1999-12-31 23:59:59.000001")).toStdString(),
              "1999-12-31 23:59:59.000001");
    EXPECT_TRUE(PluginManager::timeText(boost::posix_time::ptime()).isEmpty());

    const struct {
        double percent;
        const char *text;
    } progress[] = {{42.7, "42 %"}, {0, "0 %"}, {99.99, "99 %"}, {100, "100 %"}, {250, "100 %"}, {33.333333, "33 %"}};
    for (const auto &p : progress)
        EXPECT_EQ(PluginManager::percentText(p.percent).toStdString(), p.text) << p.percent;
}

TEST(PluginManagerRules, MessageKeysAndOwedAcknowledgements)
{
    const struct {
        const char *type;
        const char *key;
        const char *ack;
    } cases[] = {
        {"VeltriBeginTimeConfig", "pluginBeginTimeConfig", "beginTimeConfig"},
        {"veltriicubegintimeconfig", "pluginBeginTimeConfig", "beginTimeConfig"},
        {"KalvoAnalysisTimeRangeConfig", "pluginAnalysisTimeRangeConfig", "analysisTimeRangeConfig"},
        {"TamrixWindowConfig", "pluginWindowConfig", "windowConfig"},
        {"OssingUIWindowConfig", "pluginWindowConfig", "windowConfig"},
        {"OssingUIIsFinishedConfig", "pluginIsFinished", "isFinishedConfig"},
        {"KalvoSelectMarker", "pluginSelectMarker", "selectMarkerConfig"},
        {"VeltriICUShowResults", "pluginShowResults", "showResultsConfig"},
        {"OssingUIShowResults", "pluginShowResults", "showResultsConfig"},
        {"KalvoInitialConfig", "pluginConfig", "initialConfig"},
        {"OssingCalcInitialConfig", "pluginConfig", "initialConfig"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(PluginManager::messageKey(QString::fromLatin1(c.type)).toStdString(), c.key);
        EXPECT_EQ(PluginManager::expectedAckFor(QString::fromLatin1(c.type)).toStdString(), c.ack);
    }
}

namespace {

void writeCalibration(const QVariant &y, const QVariant &x)
{
    const QString path = machineSettingsFilePath(QStringLiteral("ScreenCalibration"));
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile::remove(path);
    EncryptedJsonSettings settings(path);
    if (y.isValid())
        settings.setValue(QStringLiteral("UserSettings/ScreenCalibration/dotsPerCm_Y"), y);
    if (x.isValid())
        settings.setValue(QStringLiteral("UserSettings/ScreenCalibration/dotsPerCm_X"), x);
    settings.sync();
}

struct Calibration
{
    float x = 0;
    float y = 0;
};

Calibration calibrationOf(PluginManager &m)
{
    Calibration c;
    c.x = PluginManagerTestAccess::dotsPerCm(m).first;
    c.y = PluginManagerTestAccess::dotsPerCm(m).second;
    return c;
}

}  // namespace

// Stored values are used; a missing value takes the screen's resolution; a value that is not a
// number is reported to the user, takes the screen's resolution and does not stop the viewer.
TEST(PluginManagerRules, ScreenCalibration)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const float screenX = float(screen->physicalDotsPerInchX() / 2.54);
    const float screenY = float(screen->physicalDotsPerInchY() / 2.54);
    PluginManager manager;
    QSignalSpy terminate(&manager, &PluginManager::sig_terminateApplicationDueCriticalError);
    QSignalSpy warnings(&manager, &PluginManager::sig_showWarning);

    writeCalibration(QVariant(41.5), QVariant(QStringLiteral("38.25")));
    manager.slot_updateScrenCalibration();
    EXPECT_FLOAT_EQ(calibrationOf(manager).y, 41.5f);
    EXPECT_FLOAT_EQ(calibrationOf(manager).x, 38.25f);

    writeCalibration(QVariant(40.0), QVariant());
    manager.slot_updateScrenCalibration();
    EXPECT_FLOAT_EQ(calibrationOf(manager).y, 40.0f);
    EXPECT_FLOAT_EQ(calibrationOf(manager).x, screenX);
    EXPECT_EQ(warnings.count(), 0);

    writeCalibration(QVariant(QStringLiteral("forty")), QVariant(QStringLiteral("37,8")));
    manager.slot_updateScrenCalibration();
    EXPECT_FLOAT_EQ(calibrationOf(manager).y, screenY);
    EXPECT_FLOAT_EQ(calibrationOf(manager).x, screenX);
    ASSERT_EQ(warnings.count(), 2);
    EXPECT_TRUE(warnings.at(0).at(0).toString().contains(QStringLiteral("dotsPerCm_Y seems not to be a floating point number.")));
    EXPECT_TRUE(warnings.at(1).at(0).toString().contains(QStringLiteral("dotsPerCm_X seems not to be a floating point number.")));
    EXPECT_EQ(terminate.count(), 0);
}

// The client library is taken by absolute path only; a library that cannot be loaded puts the
// manager into its exit state, after which every plug-in operation does nothing.
TEST(PluginManagerRules, ClientLibraryOnlyByAbsolutePath)
{
    const struct {
        const char *what;
        QString path;
    } cases[] = {
        {"relative name", QStringLiteral("libPellor.so")},
        {"relative path", QStringLiteral("./libPellor.so")},
        {"missing file", QStringLiteral(QUORVEX_APP_DIR "/libPellorMissing.so")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        PluginManager manager(c.path);
        QSignalSpy terminate(&manager, &PluginManager::sig_terminateApplicationDueCriticalError);
        QSignalSpy autoStart(&manager, &PluginManager::sig_autoStartUpPluginsZORidarCMD);
        QSignalSpy errors(&manager, &PluginManager::sig_sendError);
        QSignalSpy started(&manager, &PluginManager::sig_startedUpForTarget);
        manager.slot_connectToORVDistributorFirstTime();
        EXPECT_EQ(terminate.count(), 1);
        EXPECT_EQ(autoStart.count(), 0);
        manager.slot_startUpPlugin(QStringLiteral("VeltriICU"), QString(), {}, {}, boost::posix_time::ptime(),
                                   boost::posix_time::ptime());
        manager.slot_pollResult();
        EXPECT_EQ(errors.count(), 0);
        EXPECT_EQ(started.count(), 0);
        EXPECT_FALSE(PluginManagerTestAccess::libraryLoaded(manager));
    }
}

// Blocks stepped one after another begin on whole samples from the first one, for half an hour
// of blocks: the first sample of every block, read as the loader reads it (the sample nearest
// to the begin), is the one after the previous block's last, none read twice and none skipped.
// At 333/s a quarter-second block is 84 samples, 252252.25 microseconds.
TEST(PluginManagerRules, BlockBeginsStayOnWholeSamples)
{
    const struct {
        int numerator, denominator, samples, blocks;
    } cases[] = {
        {333, 1, 84, 7200},     // source localisation, 30 minutes
        {1000, 3, 84, 7200},    // 252000 microseconds a block
        {200, 1, 50, 7200},
        {256, 1, 64, 7200},
        {512, 1, 128, 7200},
        {333, 1, 3330, 360},    // ten-second blocks of the other plug-ins, an hour
        {1000, 3, 3333, 360},
    };
    const boost::posix_time::ptime first = time_from_string("2021-03-04 17:05:22.5");
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.numerator << "/" << c.denominator << " " << c.samples);
        const Rational::Rational<int> sps(c.numerator, c.denominator);
        boost::posix_time::ptime begin = first;
        bool offTime = false;
        for (int n = 1; n <= c.blocks; ++n) {
            begin = PluginManager::nextBlockBegin(first, begin, sps, c.samples);
            const long long us = (begin - first).total_microseconds();
            const long long exact = std::llround(double(n) * c.samples * 1e6 * c.denominator / c.numerator);
            const long long nearest =
                (us * c.numerator * 2 + 1000000LL * c.denominator) / (2000000LL * c.denominator);
            if (nearest != (long long)n * c.samples) {
                ADD_FAILURE() << "block " << n << " begins at sample " << nearest << " (" << us << " us), not "
                              << (long long)n * c.samples << " (" << exact << " us)";
                break;
            }
            if (us != exact && !offTime) {
                ADD_FAILURE() << "block " << n << " begins " << us << " us, not " << exact;
                offTime = true;
            }
        }
    }
}

// The provider's answer to a plug-in's first data request can come after the viewer told the
// plug-in to exit (its recording was closed meanwhile). The exiting plug-in stays closing: it
// is sent no initial configuration, so no stored results of it reach the main window and no
// block is fed to it.
TEST(PluginManagerRules, FirstDataOfAPluginToldToExitSendsItNothing)
{
    const boost::posix_time::ptime begin = time_from_string("2021-03-04 17:00:00");
    for (const char *product : {"Veltri", "Kalvo", "Tamrix"}) {
        SCOPED_TRACE(product);
        PluginManager manager(QStringLiteral("/nonexistent/libPellor.so"));
        std::map<int, ViewerPluginEntry> &targets = PluginManagerTestAccess::targets(manager);
        ViewerPluginEntry entry;
        entry.targetID = 7;
        entry.productName = QString::fromLatin1(product);
        entry.parser.reset(new PluginXMLParser());
        entry.writer.reset(new PluginXMLWriter());
        entry.analysisBegin = begin + boost::posix_time::seconds(20);
        entry.analysisEnd = begin + boost::posix_time::seconds(30);
        entry.closing = true;  // as after slot_exitPlugin
        targets[7] = std::move(entry);
        QSignalSpy terminate(&manager, &PluginManager::sig_terminateApplicationDueCriticalError);
        QSignalSpy errors(&manager, &PluginManager::sig_sendError);

        manager.slot_sendInitialData(ublas_matrix_fc(256, 3), Rational::Rational<int>(256, 1), s_channelSetup(), {},
                                     begin, begin + boost::posix_time::minutes(10), FileMontagesMap(), 7);

        ASSERT_EQ(targets.count(7), 1u);
        EXPECT_TRUE(targets.at(7).closing);
        EXPECT_TRUE(targets.at(7).expectedAcks.empty());
        // No message was attempted (without a client library an attempt ends the viewer).
        EXPECT_EQ(terminate.count() + errors.count(), 0);
    }
}
