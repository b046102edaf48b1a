#include "FreeSpaceChecker.h"
#include "QuorvexTest.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QSignalSpy>
#include <QTimer>
#include <QWidget>

#include <limits>
#include <vector>

namespace {

constexpr qint64 MB = 1024 * 1024;
constexpr qint64 kCritical = 1073741824;
constexpr qint64 kWarning = 3221225472;

struct Shown {
    QMessageBox::Icon icon;
    QWidget *parent;
    QString title;
    QString text;
};

QStringList g_critical;

void captureMessages(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtCriticalMsg) g_critical << message;
}

// Replaces the volume, the message boxes and the end of the process for the duration of a test.
class FreeSpaceCheckerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QGuiApplication::setApplicationDisplayName("Quorvex Viewer");
        folder = QCoreApplication::applicationDirPath();
        previousProbe = FreeSpaceChecker::setVolumeProbe([this](const QString &path, qint64 &bytes) {
            probedPaths << path;
            bytes = available;
            return volumeReadable;
        });
        previousPresenter = FreeSpaceChecker::setBoxPresenter(
            [this](QMessageBox::Icon icon, QWidget *parent, const QString &title, const QString &text) {
                events << (icon == QMessageBox::Critical ? "critical box" : "warning box");
                shown.push_back({icon, parent, title, text});
                if (duringBox) duringBox();
            });
        previousTerminator = FreeSpaceChecker::setProcessTerminator(
            [this](int code) { events << QString("exit %1").arg(code); });
        g_critical.clear();
        previousHandler = qInstallMessageHandler(captureMessages);
    }

    void TearDown() override
    {
        FreeSpaceChecker::deleteInstance();
        qInstallMessageHandler(previousHandler);
        FreeSpaceChecker::setVolumeProbe(previousProbe);
        FreeSpaceChecker::setBoxPresenter(previousPresenter);
        FreeSpaceChecker::setProcessTerminator(previousTerminator);
    }

    QString warningText() const
    {
        return "Free space on drive where the application is located ('" + folder
               + "') is below 3072 MB. Please free some space!";
    }
    QString criticalText() const
    {
        return "Free space on drive where the application is located ('" + folder
               + "') is below 1024 MB. Please free some space! Quorvex Viewer will finish now.";
    }

    QString folder;
    qint64 available = 10240 * MB;
    bool volumeReadable = true;
    QStringList probedPaths;
    QStringList events;
    std::vector<Shown> shown;
    std::function<void()> duringBox;

    FreeSpaceChecker::VolumeProbe previousProbe;
    FreeSpaceChecker::BoxPresenter previousPresenter;
    FreeSpaceChecker::ProcessTerminator previousTerminator;
    QtMessageHandler previousHandler = nullptr;
};

TEST_F(FreeSpaceCheckerTest, BandsAtCreation)
{
    enum Outcome { Nothing, Warning, Critical };
    const struct {
        qint64 bytes;
        Outcome outcome;
    } cases[] = {
        {0, Critical},
        {kCritical - 1, Critical},
        {kCritical, Warning},
        {2048 * MB, Warning},
        {kWarning - 1, Warning},
        {kWarning, Nothing},
        {qint64(1) << 50, Nothing},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bytes);
        events.clear();
        shown.clear();
        probedPaths.clear();
        available = c.bytes;
        // The first check runs at creation, not only when the first minute is over.
        FreeSpaceChecker *checker = FreeSpaceChecker::getInstance(nullptr, false);
        ASSERT_NE(checker, nullptr);
        EXPECT_EQ(probedPaths, QStringList{folder});
        switch (c.outcome) {
        case Nothing:
            EXPECT_TRUE(events.isEmpty()) << events.join(", ").toStdString();
            break;
        case Warning:
            EXPECT_EQ(events, QStringList{"warning box"});
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0].title, "Quorvex Viewer");
            EXPECT_EQ(shown[0].text, warningText());
            break;
        case Critical:
            // The process ends only once the user has confirmed the box.
            EXPECT_EQ(events, (QStringList{"critical box", "exit -1"}));
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0].title, "Quorvex Viewer");
            EXPECT_EQ(shown[0].text, criticalText());
            break;
        }
        FreeSpaceChecker::deleteInstance();
    }
}

// Without a screen the checker's own boxes could never be closed: it logs their text and goes on,
// and a critical shortage still ends the process.
TEST_F(FreeSpaceCheckerTest, WithoutAScreenTheTextIsLoggedAndNoBoxWaits)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("offscreen"));
    FreeSpaceChecker::setBoxPresenter(nullptr);
    bool boxShown = false;
    QTimer guard;
    guard.setInterval(200);
    QObject::connect(&guard, &QTimer::timeout, [&boxShown] {
        if (QWidget *box = QApplication::activeModalWidget()) {
            boxShown = true;
            box->close();
        }
    });
    guard.start();
    available = kCritical - 1;
    FreeSpaceChecker::getInstance(nullptr, false);
    EXPECT_FALSE(boxShown);
    EXPECT_EQ(events, QStringList{"exit -1"});
    ASSERT_EQ(g_critical.size(), 1);
    EXPECT_EQ(g_critical.first(), "Quorvex Viewer: " + criticalText());
}

TEST_F(FreeSpaceCheckerTest, WarnsOncePerPeriodOfLowSpace)
{
    FreeSpaceChecker *checker = FreeSpaceChecker::getInstance(nullptr, false);
    const struct {
        qint64 bytes;
        bool warns;
    } steps[] = {
        {2048 * MB, true},       // first check in the band
        {2048 * MB, false},      // still low: no second warning
        {kCritical, false},      // lower, still the same period
        {kWarning - 1, false},
        {kWarning, false},       // enough again: the period ends
        {kWarning - 1, true},    // a new period warns again
        {10240 * MB, false},
        {kCritical + 1, true},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.bytes);
        shown.clear();
        available = s.bytes;
        checker->timerEvent(nullptr);
        EXPECT_EQ(shown.size(), s.warns ? 1u : 0u);
    }
}

TEST_F(FreeSpaceCheckerTest, ChecksThatComeDueWhileABoxIsOpen)
{
    FreeSpaceChecker *checker = FreeSpaceChecker::getInstance(nullptr, false);

    // The boxes keep the event loop running, so the timer can fire while one is shown.
    duringBox = [&] { checker->timerEvent(nullptr); };
    available = 2048 * MB;
    checker->timerEvent(nullptr);
    EXPECT_EQ(events, QStringList{"warning box"});

    events.clear();
    available = 512 * MB;
    checker->timerEvent(nullptr);
    EXPECT_EQ(events, (QStringList{"critical box", "exit -1"}));
}

TEST_F(FreeSpaceCheckerTest, SilentModeSignalsChangesOnly)
{
    available = 10240 * MB;
    FreeSpaceChecker *checker = FreeSpaceChecker::getInstance(nullptr, true);
    QSignalSpy spy(checker, &FreeSpaceChecker::sig_sendFreeSpaceInfo);
    ASSERT_TRUE(spy.isValid());

    const struct {
        qint64 bytes;
        std::vector<bool> sent;
    } steps[] = {
        {10240 * MB, {}},        // the state starts as "enough"
        {kWarning - 1, {false}},
        {2048 * MB, {}},
        {512 * MB, {}},          // critical is only "not enough" in silent mode
        {0, {}},
        {kWarning, {true}},
        {kWarning + 1, {}},
        {kCritical - 1, {false}},
        {kCritical, {}},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.bytes);
        spy.clear();
        available = s.bytes;
        checker->timerEvent(nullptr);
        std::vector<bool> sent;
        for (const QList<QVariant> &args : spy) sent.push_back(args.at(0).toBool());
        EXPECT_EQ(sent, s.sent);
    }
    // Nothing shown, and the program goes on.
    EXPECT_TRUE(events.isEmpty()) << events.join(", ").toStdString();
}

TEST_F(FreeSpaceCheckerTest, OneWatchPerProcess)
{
    available = 10240 * MB;
    FreeSpaceChecker *first = FreeSpaceChecker::getInstance(nullptr, false);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isActive());
    EXPECT_EQ(first->interval(), 60000);

    // A second call returns the same watch and checks again at once.
    available = 2048 * MB;
    EXPECT_EQ(FreeSpaceChecker::getInstance(nullptr, false), first);
    EXPECT_EQ(events, QStringList{"warning box"});

    // It also switches the existing watch to silent mode: no box, and the signal reports the
    // change from the last state sent.
    events.clear();
    QSignalSpy spy(first, &FreeSpaceChecker::sig_sendFreeSpaceInfo);
    available = 512 * MB;
    EXPECT_EQ(FreeSpaceChecker::getInstance(nullptr, true), first);
    EXPECT_TRUE(events.isEmpty());
    ASSERT_EQ(spy.count(), 1);
    EXPECT_FALSE(spy.at(0).at(0).toBool());

    QPointer<FreeSpaceChecker> old(first);
    FreeSpaceChecker::deleteInstance();
    EXPECT_TRUE(old.isNull());
    FreeSpaceChecker::deleteInstance();  // nothing left to delete

    available = 10240 * MB;
    FreeSpaceChecker *second = FreeSpaceChecker::getInstance(nullptr, false);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->isActive());
}

TEST_F(FreeSpaceCheckerTest, ParentOwnsTheWatchAndTheBoxes)
{
    auto *window = new QWidget;
    available = 2048 * MB;
    FreeSpaceChecker *checker = FreeSpaceChecker::getInstance(window, false);
    EXPECT_EQ(checker->parent(), window);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].parent, window);

    // When the parent goes first the watch goes with it, and the next call makes a new one
    // instead of using the deleted one.
    QPointer<FreeSpaceChecker> old(checker);
    delete window;
    ASSERT_TRUE(old.isNull());
    available = 10240 * MB;
    FreeSpaceChecker *next = FreeSpaceChecker::getInstance(nullptr, false);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->parent(), nullptr);
}

TEST_F(FreeSpaceCheckerTest, UnreadableVolumeIsLoggedAndRetried)
{
    volumeReadable = false;
    FreeSpaceChecker *checker = FreeSpaceChecker::getInstance(nullptr, true);
    QSignalSpy spy(checker, &FreeSpaceChecker::sig_sendFreeSpaceInfo);
    available = 0;
    checker->timerEvent(nullptr);
    const QString expected = "FreeSpaceChecker: Error by receiving disk information about root path: " + folder;
    EXPECT_EQ(g_critical, (QStringList{expected, expected}));
    EXPECT_EQ(spy.count(), 0);
    EXPECT_TRUE(events.isEmpty());

    // The next check tries again.
    volumeReadable = true;
    checker->timerEvent(nullptr);
    EXPECT_EQ(spy.count(), 1);
}

// The real volume probe against df's figure for the same folder. Other processes write to the
// disk meanwhile, so the two are compared loosely.
TEST_F(FreeSpaceCheckerTest, VolumeProbeAgreesWithDf)
{
    FreeSpaceChecker::VolumeProbe fake = FreeSpaceChecker::setVolumeProbe(nullptr);
    FreeSpaceChecker::VolumeProbe storage = FreeSpaceChecker::setVolumeProbe(fake);

    qint64 bytes = -1;
    ASSERT_TRUE(storage(folder, bytes));
    QByteArray out;
    ASSERT_EQ(QuorvexTest::runProgram("df", {"--output=avail", "-B1", folder}, QByteArray(), &out), 0);
    const QList<QByteArray> lines = out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 2) << out.toStdString();
    bool ok = false;
    const qint64 dfBytes = lines.at(1).trimmed().toLongLong(&ok);
    ASSERT_TRUE(ok) << out.toStdString();
    EXPECT_NEAR(double(bytes), double(dfBytes), double(512 * MB));
}

// The real volume probe on volumes of a chosen size (tmpfs and ramfs, mounted where the test may
// mount). A volume beyond 8 EiB, as network and FUSE file systems report that set no real limit,
// has more bytes than a qint64 holds, and a volume without any size (ramfs, a tmpfs without a
// limit) reports no free blocks: both count as the most there can be, never as a full drive.
TEST_F(FreeSpaceCheckerTest, VolumeProbeOnSmallHugeAndUnlimitedVolumes)
{
    FreeSpaceChecker::VolumeProbe fake = FreeSpaceChecker::setVolumeProbe(nullptr);
    FreeSpaceChecker::VolumeProbe storage = FreeSpaceChecker::setVolumeProbe(fake);

    const qint64 most = std::numeric_limits<qint64>::max();
    const struct {
        const char *type;
        const char *options;
        qint64 bytes;
    } cases[] = {
        {"tmpfs", "size=2M", 2 * MB},
        {"tmpfs", "size=9E", most},
        {"tmpfs", "size=0", most},
        {"ramfs", "mode=0755", most},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.options);
        const QString mountPoint = QuorvexTest::newScratchDir("volume");
        QByteArray out, err;
        if (QuorvexTest::runProgram("mount", {"-t", c.type, "-o", c.options, c.type, mountPoint},
                                    QByteArray(), &out, &err)
            != 0)
            GTEST_SKIP() << "this account cannot mount a volume: " << err.toStdString();
        qint64 bytes = -1;
        const bool readable = storage(mountPoint, bytes);
        QuorvexTest::runProgram("umount", {mountPoint}, QByteArray(), &out);
        EXPECT_TRUE(readable);
        EXPECT_EQ(bytes, c.bytes);
    }
}

}  // namespace
