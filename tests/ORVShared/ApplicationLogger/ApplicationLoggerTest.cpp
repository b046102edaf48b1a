// Start-up of a program's logging: file names and folders, the first entries, the configured log
// folder, removal of old log files, and what the end of the application logger leaves behind.
#include "ApplicationLogger.h"
#include "PlatformSystem.h"

#include "EncryptedJsonSettings.h"
#include "LogTestSupport.h"
#include "Logger.h"
#include "QuorvexTest.h"
#include "SettingsPaths.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDir>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace LogTestSupport;

namespace {

class ApplicationLoggerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Logger::instance().resetForTesting();
        clearMachineFolder();
        defaultLogDir = QuorvexTest::machineDataDir() + QStringLiteral("/ORV/Log");
        setNow(QDateTime(QDate(2024, 5, 6), QTime(14, 23, 11)));
        Logger::setClockForTesting([this] { return now; });
        qputenv("USER", "alice");
        qputenv("USERNAME", "bob");
    }

    void TearDown() override
    {
        Logger::instance().resetForTesting();
        Logger::setClockForTesting(nullptr);
        qInstallMessageHandler(nullptr);
        clearMachineFolder();
    }

    // Every test starts without log files or log settings of an earlier one.
    static void clearMachineFolder()
    {
        const QString folder = QuorvexTest::machineDataDir() + QStringLiteral("/ORV");
        QFile::remove(folder);
        QDir(folder).removeRecursively();
    }

    void setNow(const QDateTime &time) { now = time; }

    static void writeLogPath(const QString &path)
    {
        EncryptedJsonSettings settings(machineSettingsFilePath(QStringLiteral("Logsettings")));
        ASSERT_TRUE(settings.setValue(QStringLiteral("LogPath"), path));
        ASSERT_TRUE(settings.sync());
    }

    // Starts and ends one run of a program, the way its start-up function does.
    bool runProgram(const QString &name, bool keepsAuditLog, bool keepOldLogFiles = false)
    {
        ApplicationLogger logger(name);
        logger.transactionLogEnabled = keepsAuditLog;
        return logger.init(keepOldLogFiles);
    }

    QString defaultLogDir;
    QDateTime now;
};

const QString kAdminRights = geteuid() == 0 ? QStringLiteral("true") : QStringLiteral("false");

TEST_F(ApplicationLoggerTest, ViewerStartWritesApplicationAndAuditLog)
{
    ConsoleCapture::install();
    {
        ApplicationLogger logger(QStringLiteral("quorvex"));
        logger.transactionLogEnabled = true;
        ASSERT_TRUE(logger.init(false));
        qInfo("Main window shown");
    }

    const QString log = readText(defaultLogDir + QStringLiteral("/quorvex_2.1.2_build_61927_20240506T142311.log"));
    EXPECT_TRUE(consistsOf(log, {entryMatching("INFO", "[^\\n]*; kernel: [^\\n]*; cpu: [^\\n]*; machine hostname: [^\\n]*"),
                                 entry("INFO", "Main window shown")}))
        << log.toStdString();

    const QString audit = decipherFile(defaultLogDir + QStringLiteral("/quorvex_2.1.2_build_61927_20240506_transaction.log"));
    EXPECT_TRUE(consistsOf(audit, {entry("INFO", QStringLiteral("Transaction: Quorvex version: 2.1.2; User: alice; has admin rights: ")
                                                     + kAdminRights)}))
        << audit.toStdString();

    // The platform line is given before the log file takes over.
    ASSERT_FALSE(ConsoleCapture::messages().isEmpty());
    const QString platform = ConsoleCapture::messages().first();
    EXPECT_TRUE(platform.startsWith(QStringLiteral("Detected operating system is Linux "))) << platform.toStdString();
#if defined(Q_PROCESSOR_X86_64)
    EXPECT_TRUE(platform.endsWith(QStringLiteral("). Architecture x64"))) << platform.toStdString();
#endif
    EXPECT_FALSE(log.contains(QStringLiteral("Detected operating system")));
}

TEST_F(ApplicationLoggerTest, ProgramWithoutAuditLogKeepsTheUserLineInItsLog)
{
    struct Case
    {
        QByteArray user;
        QByteArray userName;
        QString shown;
    };
    // With neither value set (services, cron) the account comes from the operating system.
    const Case cases[] = {{"alice", "bob", QStringLiteral("alice")},
                          {"", "bob", QStringLiteral("bob")},
                          {"", "", PlatformSystem::currentAccountName()}};
    int second = 0;
    for (const Case &c : cases) {
        Logger::instance().resetForTesting();
        setNow(QDateTime(QDate(2024, 5, 6), QTime(9, 0, second++)));
        qputenv("USER", c.user);
        qputenv("USERNAME", c.userName);
        ASSERT_TRUE(runProgram(QStringLiteral("Veltri"), false));

        const QString log = readText(defaultLogDir + QStringLiteral("/Veltri_2.1.2_build_61927_")
                                     + now.toString(QStringLiteral("yyyyMMdd'T'HHmmss")) + QStringLiteral(".log"));
        EXPECT_TRUE(log.contains(QStringLiteral("\nTransaction: Quorvex version: 2.1.2; User: ") + c.shown
                                 + QStringLiteral("; has admin rights: ") + kAdminRights + QStringLiteral("\n\n")))
            << log.toStdString();
    }
    EXPECT_TRUE(QDir(defaultLogDir).entryList({QStringLiteral("*_transaction.log")}, QDir::Files).isEmpty());
}

TEST_F(ApplicationLoggerTest, EndRemovesEmptyFilesAndDetachesTheLogger)
{
    const QString logPath = defaultLogDir + QStringLiteral("/Kestane_2.1.2_build_61927_20240506T142311.log");
    const QString auditPath = defaultLogDir + QStringLiteral("/Kestane_2.1.2_build_61927_20240506_transaction.log");
    {
        ApplicationLogger logger(QStringLiteral("Kestane"));
        logger.transactionLogEnabled = true;
        ASSERT_TRUE(logger.init(false));
        // As if nothing had reached either file.
        ASSERT_TRUE(QFile::resize(logPath, 0));
        ASSERT_TRUE(QFile::resize(auditPath, 0));
    }
    EXPECT_FALSE(QFileInfo::exists(logPath));
    EXPECT_FALSE(QFileInfo::exists(auditPath));
    EXPECT_NE(qInstallMessageHandler(nullptr), &Logger::logToFile);
}

TEST_F(ApplicationLoggerTest, ConfiguredLogFolderReceivesTheLogsButIsNeverCleanedUp)
{
    const QString configured = QuorvexTest::newScratchDir(QStringLiteral("configured"));
    writeLogPath(configured);
    const QString oldDefault = defaultLogDir + QStringLiteral("/Jorlan_2.1.2_build_61927_20240101T080000.log");
    const QString oldConfigured = configured + QStringLiteral("/Log/Jorlan_2.1.2_build_61927_20240101T080000.log");
    ASSERT_TRUE(QuorvexTest::writeFile(oldDefault, "old"));
    ASSERT_TRUE(QuorvexTest::writeFile(oldConfigured, "old"));

    setNow(QDateTime::currentDateTime().addMonths(2));
    ASSERT_TRUE(runProgram(QStringLiteral("Jorlan"), true));

    const QString stamp = now.toString(QStringLiteral("yyyyMMdd"));
    EXPECT_TRUE(QFileInfo::exists(configured + QStringLiteral("/Log/Jorlan_2.1.2_build_61927_") + stamp
                                  + now.toString(QStringLiteral("'T'HHmmss")) + QStringLiteral(".log")));
    EXPECT_TRUE(QFileInfo::exists(configured + QStringLiteral("/Log/Jorlan_2.1.2_build_61927_") + stamp
                                  + QStringLiteral("_transaction.log")));
    EXPECT_FALSE(QFileInfo::exists(oldDefault));
    EXPECT_TRUE(QFileInfo::exists(oldConfigured));
    EXPECT_EQ(QDir(defaultLogDir).entryList(QDir::Files), QStringList());
}

// The demo reads a program's audit log where the logger wrote it: in the configured log folder
// where the installation names one, not in the default folder, which holds no log then.
TEST_F(ApplicationLoggerTest, TheDemoShowsTheAuditLogOfTheConfiguredLogFolder)
{
    const QString configured = QuorvexTest::newScratchDir(QStringLiteral("configured"));
    writeLogPath(configured);
    setNow(QDateTime::currentDateTime());
    {
        ApplicationLogger logger(QStringLiteral("ConfiguredLog"));
        logger.transactionLogEnabled = true;
        ASSERT_TRUE(logger.init(false));
        qInfo("Transaction: ConfiguredLog: an entry of the day");
    }
    Logger::instance().resetForTesting();
    const QString name = QStringLiteral("ConfiguredLog_2.1.2_build_61927_") + now.toString(QStringLiteral("yyyyMMdd"))
                         + QStringLiteral("_transaction.log");
    ASSERT_TRUE(QFileInfo::exists(configured + QStringLiteral("/Log/") + name));

    QByteArray out, err;
    EXPECT_EQ(QuorvexTest::runProgram(QStringLiteral(QUORVEX_APP_DIR "/quorvexdemo"),
                                      {QStringLiteral("--audit-log"), QStringLiteral("ConfiguredLog")}, QByteArray(),
                                      &out, &err),
              0)
        << out.constData();
    EXPECT_TRUE(out.contains("an entry of the day")) << out.constData();
    EXPECT_TRUE(out.contains((configured + QStringLiteral("/Log/") + name).toUtf8())) << out.constData();
}

TEST_F(ApplicationLoggerTest, MissingConfiguredFolderFallsBackToTheDefaultWithAWarning)
{
    const QString missing = QuorvexTest::scratchRoot() + QStringLiteral("/not-there");
    writeLogPath(missing);
    ConsoleCapture::install();
    ASSERT_TRUE(runProgram(QStringLiteral("quorvex"), true));

    const QString warning = QStringLiteral("ApplicationLogger::init - the configured log path does not exists: ")
                            + missing + QStringLiteral(" Using default log file location.");
    EXPECT_TRUE(ConsoleCapture::messages().contains(warning)) << ConsoleCapture::messages().join('\n').toStdString();
    const QString log = readText(defaultLogDir + QStringLiteral("/quorvex_2.1.2_build_61927_20240506T142311.log"));
    EXPECT_FALSE(log.isEmpty());
    EXPECT_FALSE(log.contains(QStringLiteral("configured log path")));
    EXPECT_FALSE(QFileInfo::exists(missing));
}

// Each program of an installation starts in a folder of its own, so a log folder named from the
// working directory is not taken, even where that name leads to a usable folder from there.
TEST_F(ApplicationLoggerTest, AConfiguredFolderNamedFromTheWorkingDirectoryIsNotUsed)
{
    const QString configured = QuorvexTest::newScratchDir(QStringLiteral("configured"));
    const QString relative = QDir::current().relativeFilePath(configured);
    ASSERT_TRUE(QDir::isRelativePath(relative));
    ASSERT_TRUE(QDir(relative).exists());
    writeLogPath(relative);
    ConsoleCapture::install();
    ASSERT_TRUE(runProgram(QStringLiteral("quorvex"), true));

    EXPECT_TRUE(ConsoleCapture::messages().contains(
        QStringLiteral("ApplicationLogger::init - the configured log path is no absolute path: ") + relative
        + QStringLiteral(" Using default log file location.")))
        << ConsoleCapture::messages().join('\n').toStdString();
    EXPECT_TRUE(QDir(configured).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_FALSE(QDir(defaultLogDir).entryList({QStringLiteral("quorvex_*.log")}, QDir::Files).isEmpty());
    EXPECT_EQ(ApplicationLogger::logFolderInUse().toStdString(), QFileInfo(defaultLogDir).absolutePath().toStdString());
}

// A folder everybody may write in (such as /tmp) is not trusted with the logs, even when it is
// the account's own: anybody could take the log folder's name there first.
TEST_F(ApplicationLoggerTest, AConfiguredFolderEverybodyMayWriteInIsNotUsed)
{
    for (const mode_t mode : {mode_t(0777), mode_t(01777)}) {
        SCOPED_TRACE(mode);
        const QString open = QuorvexTest::newScratchDir(QStringLiteral("open"));
        ASSERT_EQ(::chmod(QFile::encodeName(open).constData(), mode), 0);
        writeLogPath(open);
        ConsoleCapture::install();
        ASSERT_TRUE(runProgram(QStringLiteral("quorvex"), true));
        EXPECT_TRUE(ConsoleCapture::messages().contains(
            QStringLiteral("ApplicationLogger::init - everybody may write in the configured log path: ") + open +
            QStringLiteral(" Using default log file location.")))
            << ConsoleCapture::messages().join('\n').toStdString();
        EXPECT_TRUE(QDir(open).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
        EXPECT_FALSE(QDir(defaultLogDir).entryList({QStringLiteral("quorvex_*.log")}, QDir::Files).isEmpty());
    }
}

TEST_F(ApplicationLoggerTest, OldFilesOfThisProgramAreRemovedAfterOneCalendarMonth)
{
    ASSERT_TRUE(QDir().mkpath(defaultLogDir));
    const QString boundary = defaultLogDir + QStringLiteral("/Veltri_2.1.2_build_61927_20240101T000000.log");
    ASSERT_TRUE(QuorvexTest::writeFile(boundary, "entry"));
    // Only whole names of the program's log pattern count, of any version and with the suffix of
    // a name that was taken; files that merely hold the name are somebody else's.
    const QStringList ownFiles = {QStringLiteral("Veltri_2.1.2_build_61927_20240101_transaction.log"),
                                  QStringLiteral("Veltri_2.0.9_build_60111_20240101T000000-2.log")};
    const QStringList otherFiles = {QStringLiteral("VeltriICU_2.1.2_build_61927_20240101T000000.log"),
                                    QStringLiteral("MyVeltri_2.1.2_build_61927_20240101T000000.log"),
                                    QStringLiteral("Veltri.log"),
                                    QStringLiteral("my_Veltri_notes.txt"),
                                    QStringLiteral("Kalvo_Veltri_notes.txt"),
                                    QStringLiteral("Veltri_2.1.2_build_61927_20240101T000000.log.bak"),
                                    QStringLiteral("Veltri_2.1.2_build_61927_20240101_transaction.log.undecipherable-20240101T000000")};
    for (const QString &name : ownFiles + otherFiles)
        ASSERT_TRUE(QuorvexTest::writeFile(defaultLogDir + QLatin1Char('/') + name, "entry"));
    ASSERT_TRUE(QDir().mkpath(defaultLogDir + QStringLiteral("/Veltri_folder")));
    const QString target = QuorvexTest::newScratchDir(QStringLiteral("elsewhere")) + QStringLiteral("/kept.log");
    ASSERT_TRUE(QuorvexTest::writeFile(target, "entry"));
    ASSERT_TRUE(QFile::link(target, defaultLogDir + QStringLiteral("/Veltri_link.log")));

    // The time the file system gives as the file's making: its birth time where it keeps one.
    const QFileInfo info(boundary);
    const QDateTime made = info.birthTime().isValid() ? info.birthTime() : info.lastModified();

    setNow(made.addMonths(2));
    ASSERT_TRUE(runProgram(QStringLiteral("Veltri"), false, true));
    EXPECT_TRUE(QFileInfo::exists(boundary)) << "kept when asked to keep old files";

    setNow(made.addMonths(1));
    ASSERT_TRUE(runProgram(QStringLiteral("Veltri"), false));
    EXPECT_TRUE(QFileInfo::exists(boundary)) << "exactly one month old is kept";

    setNow(made.addMonths(1).addSecs(1));
    ASSERT_TRUE(runProgram(QStringLiteral("Veltri"), false));
    EXPECT_FALSE(QFileInfo::exists(boundary)) << "a second older is removed";

    setNow(QDateTime::currentDateTime().addMonths(2));
    ASSERT_TRUE(runProgram(QStringLiteral("Veltri"), false));
    for (const QString &name : ownFiles)
        EXPECT_FALSE(QFileInfo::exists(defaultLogDir + QLatin1Char('/') + name)) << name.toStdString();
    for (const QString &name : otherFiles)
        EXPECT_TRUE(QFileInfo::exists(defaultLogDir + QLatin1Char('/') + name)) << name.toStdString();
    EXPECT_TRUE(QFileInfo(defaultLogDir + QStringLiteral("/Veltri_folder")).isDir());
    EXPECT_TRUE(QFileInfo(defaultLogDir + QStringLiteral("/Veltri_link.log")).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(target));
}

// A hub that has run for longer than a month may still be writing the log it made at its start;
// another start of the same program must not remove it under it.
TEST_F(ApplicationLoggerTest, OldFileThatIsStillBeingWrittenIsKept)
{
    ASSERT_TRUE(QDir().mkpath(defaultLogDir));
    const QString running = defaultLogDir + QStringLiteral("/Dorirazedud_2.1.2_build_61927_20240101T000000.log");
    const QString ended = defaultLogDir + QStringLiteral("/Dorirazedud_2.1.2_build_61927_20240102T000000.log");
    ASSERT_TRUE(QuorvexTest::writeFile(running, "entry"));
    ASSERT_TRUE(QuorvexTest::writeFile(ended, "entry"));
    const QFileInfo info(running);
    const QDateTime made = info.birthTime().isValid() ? info.birthTime() : info.lastModified();
    setNow(made.addMonths(2));

    // Its last entry was written an hour ago.
    const QDateTime lastEntry = now.addSecs(-3600);
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = time_t(lastEntry.toSecsSinceEpoch());
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(running).constData(), times, 0), 0);

    ASSERT_TRUE(runProgram(QStringLiteral("Dorirazedud"), false));
    EXPECT_TRUE(QFileInfo::exists(running)) << "made two months ago, written an hour ago";
    EXPECT_FALSE(QFileInfo::exists(ended)) << "made and last written two months ago";
}

TEST_F(ApplicationLoggerTest, SharedInstallationKeepsWhatItMakesGroupReadWriteAndClosedToOthers)
{
    // The folder's group stands in for the installation's group: the account is a member.
    const QString folder = QuorvexTest::machineDataDir() + QStringLiteral("/ORV");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 02770), 0);
    struct stat info;
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &info), 0);
    const QString group = PlatformSystem::groupName(info.st_gid);
    ASSERT_FALSE(group.isEmpty());
    qputenv("QUORVEX_INSTALLATION_GROUP", group.toLocal8Bit());
    const mode_t before = ::umask(022);

    const bool started = runProgram(QStringLiteral("quorvex"), true);
    const mode_t during = ::umask(before);
    qunsetenv("QUORVEX_INSTALLATION_GROUP");
    ASSERT_TRUE(started);
    EXPECT_EQ(during, mode_t(007));
    for (const QFileInfo &file : QDir(defaultLogDir).entryInfoList(QDir::Files) + QFileInfoList{QFileInfo(defaultLogDir)}) {
        ASSERT_EQ(::stat(QFile::encodeName(file.absoluteFilePath()).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 0007, 0u) << file.fileName().toStdString();
        EXPECT_EQ(info.st_mode & 0060, 0060u) << file.fileName().toStdString();
    }

    // A folder of one account alone (no installation group) leaves the umask as it was.
    Logger::instance().resetForTesting();
    setNow(now.addSecs(1));
    qputenv("QUORVEX_INSTALLATION_GROUP", "no-such-installation-group");
    ::umask(022);
    const bool alone = runProgram(QStringLiteral("quorvex"), true);
    const mode_t afterwards = ::umask(before);
    qunsetenv("QUORVEX_INSTALLATION_GROUP");
    EXPECT_TRUE(alone);
    EXPECT_EQ(afterwards, mode_t(022));
}

TEST_F(ApplicationLoggerTest, LogFolderReplacedByALinkIsNeitherWrittenNorCleanedUp)
{
    // Whoever could write the machine-wide folder put a link where the "Log" folder belongs.
    const QString elsewhere = QuorvexTest::newScratchDir(QStringLiteral("elsewhere"));
    const QString oldLog = elsewhere + QStringLiteral("/Veltri_2.1.2_build_61927_20240101T000000.log");
    ASSERT_TRUE(QuorvexTest::writeFile(oldLog, "entry"));
    ASSERT_TRUE(QDir().mkpath(QuorvexTest::machineDataDir() + QStringLiteral("/ORV")));
    ASSERT_TRUE(QFile::link(elsewhere, defaultLogDir));

    setNow(QDateTime::currentDateTime().addMonths(2));
    EXPECT_FALSE(runProgram(QStringLiteral("Veltri"), false));
    EXPECT_EQ(QDir(elsewhere).entryList(QDir::Files), QStringList{QFileInfo(oldLog).fileName()});
}

TEST_F(ApplicationLoggerTest, InitFailsWhenTheLogFolderCannotBeMade)
{
    // A plain file where the machine-wide "ORV" folder belongs.
    ASSERT_TRUE(QuorvexTest::writeFile(QuorvexTest::machineDataDir() + QStringLiteral("/ORV"), "not a folder"));
    EXPECT_FALSE(runProgram(QStringLiteral("quorvex"), true));
    EXPECT_FALSE(runProgram(QStringLiteral("Tamrix"), false));
}

// The "Log" folder that cannot be made (a folder the account may not write in, a full or
// read-only volume, a plain file under its name) is reported as such, so that the administrator
// is sent to the real cause and not to links or owners that are not there.
TEST_F(ApplicationLoggerTest, LogFolderThatCannotBeMadeIsReportedWithItsReason)
{
    ASSERT_TRUE(QDir().mkpath(QuorvexTest::machineDataDir() + QStringLiteral("/ORV")));
    ASSERT_TRUE(QuorvexTest::writeFile(defaultLogDir, "not a folder"));
    ConsoleCapture::install();
    EXPECT_FALSE(runProgram(QStringLiteral("quorvex"), true));

    const QStringList messages = ConsoleCapture::messages();
    EXPECT_TRUE(messages.contains(QStringLiteral("ApplicationLogger::createLogFile - cannot create the log folder: ")
                                  + defaultLogDir + QStringLiteral(" (File exists)")))
        << messages.join('\n').toStdString();
    for (const QString &message : messages)
        EXPECT_FALSE(message.contains(QStringLiteral("is a link or belongs to another account"))) << message.toStdString();
    EXPECT_EQ(QuorvexTest::readFile(defaultLogDir), QByteArray("not a folder"));
}

TEST_F(ApplicationLoggerTest, ProgramWithAuditLogDoesNotStartWithUnusableKeys)
{
    QByteArray output;
    EXPECT_TRUE(runChildTest(QStringLiteral("ApplicationLoggerChild.DISABLED_StartWithUnusableKeys"),
                             {{"QUORVEX_KEY_FILE", (QuorvexTest::scratchRoot() + QStringLiteral("/missing-key-file")).toUtf8()}},
                             &output))
        << output.toStdString();
}

// Run by the test above in a child process whose key file is missing.
TEST(ApplicationLoggerChild, DISABLED_StartWithUnusableKeys)
{
    const QString logDir = QuorvexTest::machineDataDir() + QStringLiteral("/ORV/Log");
    Logger::setClockForTesting([] { return QDateTime(QDate(2024, 5, 6), QTime(14, 23, 11)); });
    {
        ApplicationLogger viewer(QStringLiteral("quorvex"));
        viewer.transactionLogEnabled = true;
        EXPECT_FALSE(viewer.init(false));
    }
    const QString log = readText(logDir + QStringLiteral("/quorvex_2.1.2_build_61927_20240506T142311.log"));
    EXPECT_TRUE(log.contains(QStringLiteral("CRITICAL"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("the cipher keys are unusable"))) << log.toStdString();
    EXPECT_TRUE(QDir(logDir).entryList({QStringLiteral("*_transaction.log")}, QDir::Files).isEmpty());

    // A program without an audit log does not need the keys.
    Logger::instance().resetForTesting();
    Logger::setClockForTesting([] { return QDateTime(QDate(2024, 5, 6), QTime(14, 23, 12)); });
    ApplicationLogger plugin(QStringLiteral("Tamrix"));
    EXPECT_TRUE(plugin.init(false));
}

}  // namespace

// The demo's audit-log view names a day's audit log that cannot be read, or that does not
// decipher with the installation's keys (damaged, or enciphered with other keys), and fails
// instead of showing it as a day without entries.
TEST(QuorvexDemoAuditLog, AnAuditLogThatCannotBeReadIsAFailure)
{
    const QString logDir = settingsIniDirectory(QStringLiteral("Temp")) + QStringLiteral("/Log/");
    ASSERT_TRUE(QDir().mkpath(logDir));
    const auto todaysLog = [&](const QString &program) {
        return logDir + QStringLiteral("%1_%2_build_%3_%4_transaction.log")
                            .arg(program, ApplicationLogger::version, ApplicationLogger::buildNumber,
                                 QDate::currentDate().toString(QStringLiteral("yyyyMMdd")));
    };
    const struct {
        const char *program;
        QByteArray stored;  // null: no file
        const char *said;
    } cases[] = {
        {"NoSuchProgram", QByteArray(), "not readable"},
        {"DamagedLog", QByteArray("Tm90IGFuIGF1ZGl0IGxvZyBhdCBhbGwh"), "cannot be deciphered"},
        {"CutLog", QByteArray(), "cannot be deciphered"},
    };
    // A log the demo itself kept, cut inside its last block.
    {
        ApplicationLogger logger(QStringLiteral("CutLog"));
        logger.transactionLogEnabled = true;
        ASSERT_TRUE(logger.init(false));
        qInfo("Transaction: CutLog: an entry of the day");
    }
    Logger::instance().resetForTesting();
    QByteArray whole = QuorvexTest::readFile(todaysLog(QStringLiteral("CutLog")));
    ASSERT_GT(whole.size(), 8);
    ASSERT_TRUE(QuorvexTest::writeFile(todaysLog(QStringLiteral("CutLog")), whole.left(whole.size() - 8)));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.program);
        if (!c.stored.isNull()) {
            ASSERT_TRUE(QuorvexTest::writeFile(todaysLog(QString::fromLatin1(c.program)), c.stored));
        }
        QByteArray out, err;
        EXPECT_EQ(QuorvexTest::runProgram(QStringLiteral(QUORVEX_APP_DIR "/quorvexdemo"),
                                          {QStringLiteral("--audit-log"), QString::fromLatin1(c.program)}, QByteArray(),
                                          &out, &err),
                  1);
        EXPECT_TRUE(out.contains(c.said)) << out.constData();
    }
    // The whole log reads back with its entry.
    ASSERT_TRUE(QuorvexTest::writeFile(todaysLog(QStringLiteral("CutLog")), whole));
    QByteArray out, err;
    EXPECT_EQ(QuorvexTest::runProgram(QStringLiteral(QUORVEX_APP_DIR "/quorvexdemo"),
                                      {QStringLiteral("--audit-log"), QStringLiteral("CutLog")}, QByteArray(), &out, &err),
              0);
    EXPECT_TRUE(out.contains("an entry of the day")) << out.constData();
    // A name is a program's, never a path: one that leads out of the Log folder is refused, even
    // where a log lies at its end.
    const QString elsewhere = settingsIniDirectory(QStringLiteral("Temp")) + QStringLiteral("/Elsewhere/");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    ASSERT_TRUE(QuorvexTest::writeFile(elsewhere + QFileInfo(todaysLog(QStringLiteral("CutLog"))).fileName(), whole));
    for (const QString &name : {QStringLiteral("../Elsewhere/CutLog"), elsewhere + QStringLiteral("CutLog")}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(QuorvexTest::runProgram(QStringLiteral(QUORVEX_APP_DIR "/quorvexdemo"),
                                          {QStringLiteral("--audit-log"), name}, QByteArray(), &out, &err),
                  2);
        EXPECT_FALSE(out.contains("an entry of the day")) << out.constData();
        EXPECT_TRUE(err.contains("usage: quorvexdemo [--audit-log NAME]")) << err.constData();
    }
}

// The demo finds the day's audit log by the name the logger gave it, in ASCII digits, whatever
// digits the user's language writes: under Arabic or Persian it looked for the date in that
// language's digits ("..._٢٠٢٦١٢٣١_transaction.log") and reported the day's log as not readable.
TEST(QuorvexDemoAuditLog, TheDaysAuditLogIsFoundInEveryLanguage)
{
    {
        ApplicationLogger logger(QStringLiteral("DigitsLog"));
        logger.transactionLogEnabled = true;
        ASSERT_TRUE(logger.init(false));
        qInfo("Transaction: DigitsLog: an entry of the day");
    }
    Logger::instance().resetForTesting();
    const QByteArray previous = qgetenv("LC_ALL");
    const bool wasSet = qEnvironmentVariableIsSet("LC_ALL");
    for (const char *language : {"C.UTF-8", "ar_EG.UTF-8", "fa_IR.UTF-8"}) {
        SCOPED_TRACE(language);
        qputenv("LC_ALL", language);
        QByteArray out, err;
        const int code = QuorvexTest::runProgram(QStringLiteral(QUORVEX_APP_DIR "/quorvexdemo"),
                                                 {QStringLiteral("--audit-log"), QStringLiteral("DigitsLog")}, QByteArray(),
                                                 &out, &err);
        if (wasSet)
            qputenv("LC_ALL", previous);
        else
            qunsetenv("LC_ALL");
        EXPECT_EQ(code, 0) << out.constData();
        EXPECT_TRUE(out.contains("an entry of the day")) << out.constData();
    }
}

// A command line the demo does not know is refused before it writes anything: without the name
// after --audit-log, or with more or other arguments, it is no request for the foundation check.
TEST(QuorvexDemoAuditLog, AnUnknownCommandLineIsAUsageError)
{
    const QStringList cases[] = {
        {QStringLiteral("--audit-log")},
        {QStringLiteral("--audit-log"), QString()},
        {QStringLiteral("--audit-log"), QStringLiteral("Quorvex"), QStringLiteral("Tamrix")},
        {QStringLiteral("--audit")},
        {QStringLiteral("Quorvex"), QStringLiteral("--audit-log")},
    };
    for (const QStringList &args : cases) {
        SCOPED_TRACE(args.join(QLatin1Char(' ')).toStdString());
        QByteArray out, err;
        EXPECT_EQ(QuorvexTest::runProgram(QStringLiteral(QUORVEX_APP_DIR "/quorvexdemo"), args, QByteArray(), &out, &err),
                  2);
        EXPECT_TRUE(err.contains("usage: quorvexdemo [--audit-log NAME]")) << err.constData();
        EXPECT_FALSE(out.contains("foundation check")) << out.constData();
    }
}
